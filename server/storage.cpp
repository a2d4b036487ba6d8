#include "storage.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

namespace korvane::server {

// The keys of a per-user table (idempotency_keys) copied into its per-school successor
// (idempotency_keys_new), then swapped in; the same SQL on both back ends.
const char *const kSchoolWideKeys = R"SQL(
INSERT INTO idempotency_keys_new (school_id, scope, key, user_id, fingerprint, record_id, answer,
                                  created_at)
    SELECT school_id, scope, key, user_id, fingerprint, record_id, answer, created_at FROM (
        SELECT COALESCE(u.school_id, 1) AS school_id, k.scope, k.key, k.user_id, k.fingerprint,
               k.record_id, k.answer, k.created_at,
               ROW_NUMBER() OVER (PARTITION BY COALESCE(u.school_id, 1), k.scope, k.key
                                  ORDER BY k.record_id IS NULL, k.record_id, k.created_at) AS n
        FROM idempotency_keys k LEFT JOIN users u ON u.id = k.user_id) ranked
    WHERE n = 1;
INSERT INTO idempotency_keys_new (school_id, scope, key, user_id, fingerprint, record_id, answer,
                                  created_at)
    SELECT school_id, 'deposit', client_ref, COALESCE(created_by, 0), '', id, '', created_at
    FROM bank_deposits WHERE client_ref IS NOT NULL;
INSERT INTO idempotency_keys_new (school_id, scope, key, user_id, fingerprint, record_id, answer,
                                  created_at)
    SELECT school_id, 'slip', client_ref, COALESCE(created_by, 0), sha256, id, '', created_at
    FROM uploads WHERE client_ref IS NOT NULL;
DROP TABLE idempotency_keys;
ALTER TABLE idempotency_keys_new RENAME TO idempotency_keys;
)SQL";

// The ledger's indexes and the day of every void, after its tables; the same SQL on both back
// ends. The statements read the lines' index alone (it holds every column they sum by).
const char *const kLedgerIndexesAndVoidDays = R"SQL(
CREATE INDEX ledger_entries_source ON ledger_entries (school_id, source_type, source_id);
CREATE INDEX ledger_entries_date ON ledger_entries (school_id, entry_date);
CREATE INDEX ledger_entries_reverses ON ledger_entries (reverses);
CREATE INDEX ledger_lines_account
    ON ledger_lines (school_id, account_id, entry_date, source_type, fee_code, amount_cents);
CREATE INDEX ledger_lines_entry ON ledger_lines (entry_id);
ALTER TABLE invoices ADD COLUMN voided_on TEXT;
ALTER TABLE receipts ADD COLUMN voided_on TEXT;
UPDATE invoices SET voided_on = invoice_date WHERE status = 'VOID';
UPDATE receipts SET voided_on = paid_date
    WHERE status IN ('void', 'voided', 'canceled', 'cancelled');
CREATE INDEX receipts_standing ON receipts (school_id, paid_date, status, voided_on,
    payment_method, bank_id, student_id, amount_cents, number);
)SQL";

// Who voided a receipt or an invoice, when and why, and a receipt's latest request for its
// void (a clerk's, decided by a manager); at most one request of a receipt is pending. The same
// SQL on both back ends, after the request table and the columns.
const char *const kVoidsWithReasons = R"SQL(
CREATE UNIQUE INDEX IF NOT EXISTS void_requests_pending ON void_requests (receipt_id)
    WHERE state = 'pending';
CREATE INDEX IF NOT EXISTS void_requests_school ON void_requests (school_id, state, id);
)SQL";

namespace {

// The step that makes the ledger: after its SQL, the records it finds are booked.
const QString kLedgerStepMarker = QStringLiteral("CREATE TABLE ledger_entries");
void (*g_ledgerBooking)(Storage &) = nullptr;

void bookLedger(Storage &db)
{
    if (!g_ledgerBooking)
        throw std::runtime_error("the ledger step needs the program's booking of the records");
    g_ledgerBooking(db);
}

// Each step brings the schema from version i to i+1; steps are never edited once released.
const QStringList kSchemaSteps = {
    QStringLiteral(R"SQL(
CREATE TABLE users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    name TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    role TEXT NOT NULL,
    school_id TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL,
    settings TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL
);
CREATE TABLE school_settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    data TEXT NOT NULL
);
CREATE TABLE students (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    surname TEXT NOT NULL,
    name TEXT NOT NULL,
    grade TEXT NOT NULL DEFAULT '',
    admission_number TEXT UNIQUE,
    data TEXT NOT NULL,
    client_ref TEXT UNIQUE,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX students_grade ON students(grade);
CREATE TABLE fee_type_categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT ''
);
CREATE TABLE fee_types (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    default_amount_cents INTEGER,
    is_active INTEGER NOT NULL DEFAULT 1,
    category_id INTEGER REFERENCES fee_type_categories(id) ON DELETE SET NULL
);
CREATE TABLE invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    number INTEGER NOT NULL UNIQUE,
    student_id INTEGER NOT NULL REFERENCES students(id),
    invoice_date TEXT NOT NULL,
    due_date TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'PENDING',
    total_cents INTEGER NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    reference TEXT NOT NULL DEFAULT '',
    generation_id INTEGER,
    created_by INTEGER,
    created_at TEXT NOT NULL
);
CREATE INDEX invoices_student ON invoices(student_id, invoice_date, id);
CREATE TABLE invoice_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL REFERENCES invoices(id),
    position INTEGER NOT NULL,
    fee_type_id INTEGER,
    description TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    unit_price_cents INTEGER NOT NULL,
    amount_cents INTEGER NOT NULL
);
CREATE INDEX invoice_lines_invoice ON invoice_lines(invoice_id);
CREATE TABLE invoice_generations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    client_ref TEXT UNIQUE,
    answer TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE banks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    account_number TEXT NOT NULL DEFAULT '',
    branch TEXT NOT NULL DEFAULT '',
    deleted INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE bank_deposits (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bank_id INTEGER NOT NULL REFERENCES banks(id),
    deposit_date TEXT NOT NULL,
    amount_cents INTEGER NOT NULL,
    reference TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    client_ref TEXT UNIQUE,
    created_by INTEGER,
    created_at TEXT NOT NULL
);
CREATE TABLE receipts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    number INTEGER NOT NULL UNIQUE,
    student_id INTEGER NOT NULL REFERENCES students(id),
    amount_cents INTEGER NOT NULL,
    payment_method TEXT NOT NULL,
    bank_id INTEGER REFERENCES banks(id),
    bank_reference TEXT NOT NULL DEFAULT '',
    receipt_type TEXT NOT NULL,
    date_paid TEXT NOT NULL,
    paid_date TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'used',
    deposit_id INTEGER REFERENCES bank_deposits(id),
    breakdown TEXT NOT NULL DEFAULT '[]',
    data TEXT NOT NULL,
    client_ref TEXT UNIQUE,
    created_by INTEGER,
    created_at TEXT NOT NULL
);
CREATE INDEX receipts_student ON receipts(student_id);
CREATE INDEX receipts_paid_date ON receipts(paid_date);
CREATE INDEX receipts_deposit ON receipts(deposit_id);
CREATE TABLE expense_categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT ''
);
CREATE TABLE cashbook_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_number TEXT NOT NULL,
    transaction_type TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT '',
    amount_cents INTEGER NOT NULL,
    entry_date TEXT NOT NULL,
    payment_method TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    balance_after_cents INTEGER NOT NULL DEFAULT 0,
    data TEXT NOT NULL,
    client_ref TEXT UNIQUE,
    deleted INTEGER NOT NULL DEFAULT 0,
    created_by INTEGER,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX cashbook_date ON cashbook_entries(entry_date);
CREATE TABLE uploads (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    stored_name TEXT NOT NULL UNIQUE,
    original_name TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    client_ref TEXT UNIQUE,
    created_by INTEGER,
    created_at TEXT NOT NULL
);
INSERT INTO expense_categories (name, description) VALUES
    ('Salaries', 'Staff salaries and wages'),
    ('Utilities', 'Water, electricity, etc.'),
    ('Supplies', 'Office and school supplies'),
    ('Maintenance', 'Building and equipment maintenance'),
    ('Transport', 'Transportation costs'),
    ('Other', 'Other expenses');
)SQL"),
    // An invoice's status comes from the money; only a void is stored, with its reason.
    QStringLiteral(R"SQL(
ALTER TABLE invoices ADD COLUMN void_reason TEXT NOT NULL DEFAULT '';
UPDATE invoices SET status = 'PENDING' WHERE status <> 'VOID';
)SQL"),
    // Client references become per user and remember what the first request held; records
    // keep the reference they were made under in `ref`, no longer unique across users.
    QStringLiteral(R"SQL(
CREATE TABLE idempotency_keys (
    user_id INTEGER NOT NULL,
    scope TEXT NOT NULL,
    key TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    record_id INTEGER,
    answer TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    PRIMARY KEY (user_id, scope, key)
);
ALTER TABLE receipts ADD COLUMN ref TEXT;
ALTER TABLE cashbook_entries ADD COLUMN ref TEXT;
INSERT OR IGNORE INTO idempotency_keys
    SELECT COALESCE(created_by, 0), 'receipt', client_ref, '', id, '', created_at
    FROM receipts WHERE client_ref IS NOT NULL;
INSERT OR IGNORE INTO idempotency_keys
    SELECT COALESCE(created_by, 0), 'expense', client_ref, '', id, '', created_at
    FROM cashbook_entries WHERE client_ref IS NOT NULL;
INSERT OR IGNORE INTO idempotency_keys
    SELECT 0, 'invoice', client_ref, '', id, answer, created_at
    FROM invoice_generations WHERE client_ref IS NOT NULL;
UPDATE receipts SET ref = client_ref;
UPDATE cashbook_entries SET ref = client_ref;
)SQL"),
    // Sign-in sessions: the one refresh token of each that may still be used.
    QStringLiteral(R"SQL(
CREATE TABLE refresh_sessions (
    id TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL,
    current_jti TEXT NOT NULL,
    ended INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
)SQL"),
    // Many schools on one server. Every record belongs to a school; what the file held so far
    // is school 1, named after its settings. Tables are rebuilt rather than altered so that
    // school_id has no default (an insert that forgets it fails) and so that numbers, client
    // references and admission numbers become unique per school. Numbers are taken from a
    // counter row per school, moved in the transaction that stores the record.
    QStringLiteral(R"SQL(
CREATE TABLE schools (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    created_at TEXT NOT NULL
);
INSERT INTO schools (id, name, created_at) VALUES (1,
    COALESCE((SELECT NULLIF(trim(json_extract(data, '$.name')), '') FROM school_settings
              WHERE id = 1 AND json_valid(data)), 'School'),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
CREATE TABLE counters (
    school_id INTEGER NOT NULL REFERENCES schools(id),
    name TEXT NOT NULL,
    value INTEGER NOT NULL,
    PRIMARY KEY (school_id, name)
);
INSERT INTO counters (school_id, name, value)
    SELECT 1, 'receipt', COALESCE(MAX(number), 0) FROM receipts;
INSERT INTO counters (school_id, name, value)
    SELECT 1, 'invoice', COALESCE(MAX(number), 0) FROM invoices;

CREATE TABLE users_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    name TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    role TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    settings TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL
);
INSERT INTO users_new (id, school_id, username, name, email, role, password_hash, settings,
                       created_at)
    SELECT id, 1, username, name, email, role, password_hash, settings, created_at FROM users;
DROP TABLE users;
ALTER TABLE users_new RENAME TO users;
CREATE INDEX users_school ON users(school_id);

CREATE TABLE school_settings_new (
    school_id INTEGER PRIMARY KEY REFERENCES schools(id),
    data TEXT NOT NULL
);
INSERT INTO school_settings_new (school_id, data) SELECT 1, data FROM school_settings WHERE id = 1;
DROP TABLE school_settings;
ALTER TABLE school_settings_new RENAME TO school_settings;

CREATE TABLE students_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    surname TEXT NOT NULL,
    name TEXT NOT NULL,
    grade TEXT NOT NULL DEFAULT '',
    admission_number TEXT,
    data TEXT NOT NULL,
    client_ref TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE (school_id, admission_number),
    UNIQUE (school_id, client_ref)
);
INSERT INTO students_new (id, school_id, surname, name, grade, admission_number, data, client_ref,
                          created_at, updated_at)
    SELECT id, 1, surname, name, grade, admission_number, data, client_ref, created_at, updated_at
    FROM students;
DROP TABLE students;
ALTER TABLE students_new RENAME TO students;
CREATE INDEX students_grade ON students(school_id, grade);

CREATE TABLE fee_type_categories_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT ''
);
INSERT INTO fee_type_categories_new (id, school_id, name, description)
    SELECT id, 1, name, description FROM fee_type_categories;
DROP TABLE fee_type_categories;
ALTER TABLE fee_type_categories_new RENAME TO fee_type_categories;

CREATE TABLE fee_types_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    default_amount_cents INTEGER,
    is_active INTEGER NOT NULL DEFAULT 1,
    category_id INTEGER REFERENCES fee_type_categories(id) ON DELETE SET NULL
);
INSERT INTO fee_types_new (id, school_id, name, description, default_amount_cents, is_active,
                           category_id)
    SELECT id, 1, name, description, default_amount_cents, is_active, category_id FROM fee_types;
DROP TABLE fee_types;
ALTER TABLE fee_types_new RENAME TO fee_types;

CREATE TABLE invoice_generations_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    client_ref TEXT,
    answer TEXT NOT NULL,
    created_at TEXT NOT NULL,
    UNIQUE (school_id, client_ref)
);
INSERT INTO invoice_generations_new (id, school_id, client_ref, answer, created_at)
    SELECT id, 1, client_ref, answer, created_at FROM invoice_generations;
DROP TABLE invoice_generations;
ALTER TABLE invoice_generations_new RENAME TO invoice_generations;

CREATE TABLE invoices_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    number INTEGER NOT NULL,
    student_id INTEGER NOT NULL REFERENCES students(id),
    invoice_date TEXT NOT NULL,
    due_date TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'PENDING',
    total_cents INTEGER NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    reference TEXT NOT NULL DEFAULT '',
    generation_id INTEGER,
    created_by INTEGER,
    created_at TEXT NOT NULL,
    void_reason TEXT NOT NULL DEFAULT '',
    UNIQUE (school_id, number)
);
INSERT INTO invoices_new (id, school_id, number, student_id, invoice_date, due_date, status,
                          total_cents, title, description, notes, reference, generation_id,
                          created_by, created_at, void_reason)
    SELECT id, 1, number, student_id, invoice_date, due_date, status, total_cents, title,
           description, notes, reference, generation_id, created_by, created_at, void_reason
    FROM invoices;
DROP TABLE invoices;
ALTER TABLE invoices_new RENAME TO invoices;
CREATE INDEX invoices_student ON invoices(student_id, invoice_date, id);
CREATE INDEX invoices_school_date ON invoices(school_id, invoice_date);

CREATE TABLE banks_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    name TEXT NOT NULL,
    account_number TEXT NOT NULL DEFAULT '',
    branch TEXT NOT NULL DEFAULT '',
    deleted INTEGER NOT NULL DEFAULT 0
);
INSERT INTO banks_new (id, school_id, name, account_number, branch, deleted)
    SELECT id, 1, name, account_number, branch, deleted FROM banks;
DROP TABLE banks;
ALTER TABLE banks_new RENAME TO banks;

CREATE TABLE bank_deposits_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    bank_id INTEGER NOT NULL REFERENCES banks(id),
    deposit_date TEXT NOT NULL,
    amount_cents INTEGER NOT NULL,
    reference TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    client_ref TEXT,
    created_by INTEGER,
    created_at TEXT NOT NULL,
    UNIQUE (school_id, client_ref)
);
INSERT INTO bank_deposits_new (id, school_id, bank_id, deposit_date, amount_cents, reference,
                               notes, client_ref, created_by, created_at)
    SELECT id, 1, bank_id, deposit_date, amount_cents, reference, notes, client_ref, created_by,
           created_at FROM bank_deposits;
DROP TABLE bank_deposits;
ALTER TABLE bank_deposits_new RENAME TO bank_deposits;

CREATE TABLE receipts_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    number INTEGER NOT NULL,
    student_id INTEGER NOT NULL REFERENCES students(id),
    amount_cents INTEGER NOT NULL,
    payment_method TEXT NOT NULL,
    bank_id INTEGER REFERENCES banks(id),
    bank_reference TEXT NOT NULL DEFAULT '',
    receipt_type TEXT NOT NULL,
    date_paid TEXT NOT NULL,
    paid_date TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'used',
    deposit_id INTEGER REFERENCES bank_deposits(id),
    breakdown TEXT NOT NULL DEFAULT '[]',
    data TEXT NOT NULL,
    client_ref TEXT,
    created_by INTEGER,
    created_at TEXT NOT NULL,
    ref TEXT,
    UNIQUE (school_id, number),
    UNIQUE (school_id, client_ref)
);
INSERT INTO receipts_new (id, school_id, number, student_id, amount_cents, payment_method,
                          bank_id, bank_reference, receipt_type, date_paid, paid_date, status,
                          deposit_id, breakdown, data, client_ref, created_by, created_at, ref)
    SELECT id, 1, number, student_id, amount_cents, payment_method, bank_id, bank_reference,
           receipt_type, date_paid, paid_date, status, deposit_id, breakdown, data, client_ref,
           created_by, created_at, ref FROM receipts;
DROP TABLE receipts;
ALTER TABLE receipts_new RENAME TO receipts;
CREATE INDEX receipts_student ON receipts(student_id);
CREATE INDEX receipts_paid_date ON receipts(school_id, paid_date);
CREATE INDEX receipts_deposit ON receipts(deposit_id);

CREATE TABLE expense_categories_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT ''
);
INSERT INTO expense_categories_new (id, school_id, name, description)
    SELECT id, 1, name, description FROM expense_categories;
DROP TABLE expense_categories;
ALTER TABLE expense_categories_new RENAME TO expense_categories;

CREATE TABLE cashbook_entries_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    entry_number TEXT NOT NULL,
    transaction_type TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT '',
    amount_cents INTEGER NOT NULL,
    entry_date TEXT NOT NULL,
    payment_method TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    balance_after_cents INTEGER NOT NULL DEFAULT 0,
    data TEXT NOT NULL,
    client_ref TEXT,
    deleted INTEGER NOT NULL DEFAULT 0,
    created_by INTEGER,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    ref TEXT,
    UNIQUE (school_id, client_ref)
);
INSERT INTO cashbook_entries_new (id, school_id, entry_number, transaction_type, category,
                                  amount_cents, entry_date, payment_method, description,
                                  balance_after_cents, data, client_ref, deleted, created_by,
                                  created_at, updated_at, ref)
    SELECT id, 1, entry_number, transaction_type, category, amount_cents, entry_date,
           payment_method, description, balance_after_cents, data, client_ref, deleted,
           created_by, created_at, updated_at, ref FROM cashbook_entries;
DROP TABLE cashbook_entries;
ALTER TABLE cashbook_entries_new RENAME TO cashbook_entries;
CREATE INDEX cashbook_date ON cashbook_entries(school_id, entry_date);

CREATE TABLE uploads_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    stored_name TEXT NOT NULL UNIQUE,
    original_name TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    client_ref TEXT,
    created_by INTEGER,
    created_at TEXT NOT NULL,
    UNIQUE (school_id, client_ref)
);
INSERT INTO uploads_new (id, school_id, stored_name, original_name, content_type, size, sha256,
                         client_ref, created_by, created_at)
    SELECT id, 1, stored_name, original_name, content_type, size, sha256, client_ref, created_by,
           created_at FROM uploads;
DROP TABLE uploads;
ALTER TABLE uploads_new RENAME TO uploads;
)SQL"),
    // A client reference names one record within the school, whoever sends it: a payment sent
    // again under another user's session on the same computer is the same payment. Where one
    // school already holds a reference under two users, the earliest record keeps it (the later
    // stays in the ledger, as it was stored). Deposits and slips keep their references here
    // too, a slip's fingerprint being its file's SHA-256; a deposit kept from before has none
    // and answers as before. A payment records who sent it beside who took it (`created_by`).
    QStringLiteral(R"SQL(
CREATE TABLE idempotency_keys_new (
    school_id INTEGER NOT NULL REFERENCES schools(id),
    scope TEXT NOT NULL,
    key TEXT NOT NULL,
    user_id INTEGER NOT NULL,
    fingerprint TEXT NOT NULL,
    record_id INTEGER,
    answer TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    PRIMARY KEY (school_id, scope, key)
);
)SQL") + QString::fromLatin1(kSchoolWideKeys) +
        QStringLiteral(R"SQL(
ALTER TABLE receipts ADD COLUMN sent_by INTEGER;
ALTER TABLE cashbook_entries ADD COLUMN sent_by INTEGER;
UPDATE receipts SET sent_by = created_by;
UPDATE cashbook_entries SET sent_by = created_by;
)SQL"),
    // The general ledger: every money event as a balanced entry of dated lines on the school's
    // accounts. Voids keep their day. What the records hold is then booked in date order
    // (bookUnbooked), and the step commits only if every student's balance is unchanged.
    QStringLiteral(R"SQL(
CREATE TABLE ledger_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    kind TEXT NOT NULL,
    ref_id INTEGER NOT NULL,
    code TEXT NOT NULL,
    created_at TEXT NOT NULL,
    UNIQUE (school_id, kind, ref_id)
);
CREATE TABLE ledger_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    entry_date TEXT NOT NULL,
    source_type TEXT NOT NULL,
    source_id INTEGER NOT NULL,
    number TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    reverses INTEGER REFERENCES ledger_entries(id),
    created_by INTEGER,
    created_at TEXT NOT NULL
);
CREATE TABLE ledger_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_id INTEGER NOT NULL REFERENCES ledger_entries(id),
    school_id INTEGER NOT NULL REFERENCES schools(id),
    account_id INTEGER NOT NULL REFERENCES ledger_accounts(id),
    entry_date TEXT NOT NULL,
    source_type TEXT NOT NULL,
    amount_cents INTEGER NOT NULL,
    fund TEXT NOT NULL DEFAULT '',
    fee_code TEXT NOT NULL DEFAULT ''
);
)SQL") + QString::fromLatin1(kLedgerIndexesAndVoidDays),
    // Users can be disabled (and enabled again) by their school's administrator.
    QStringLiteral(R"SQL(
ALTER TABLE users ADD COLUMN is_active INTEGER NOT NULL DEFAULT 1;
)SQL"),
    // Lists read a page at a time, newest first, by date then id, within one school; a
    // student's balance and the cashbook's opening balance summed from an index alone. Indexes
    // only, safe to run again.
    QStringLiteral(R"SQL(
CREATE INDEX IF NOT EXISTS receipts_school_paid ON receipts(school_id, paid_date, id);
CREATE INDEX IF NOT EXISTS receipts_school_student ON receipts(school_id, student_id, status, amount_cents);
CREATE INDEX IF NOT EXISTS receipts_deposit_paid ON receipts(deposit_id, paid_date, id);
CREATE INDEX IF NOT EXISTS invoices_school_date_id ON invoices(school_id, invoice_date, id);
CREATE INDEX IF NOT EXISTS cashbook_school_date_id ON cashbook_entries(school_id, entry_date, id, deleted, transaction_type, amount_cents);
CREATE INDEX IF NOT EXISTS deposits_school_date_id ON bank_deposits(school_id, deposit_date, id);
CREATE INDEX IF NOT EXISTS students_school_name ON students(school_id, lower(surname), lower(name), id);
)SQL"),
    // A clerk's day close: the drawer counted against the day's cash. One close in force per
    // user and day (a reopened one stays beside the close that follows it). Safe to run again.
    QStringLiteral(R"SQL(
CREATE TABLE IF NOT EXISTS day_closes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    user_id INTEGER NOT NULL,
    close_date TEXT NOT NULL,
    state TEXT NOT NULL DEFAULT 'closed',
    counts TEXT NOT NULL,
    summary TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT '',
    ref TEXT,
    closed_at TEXT NOT NULL,
    reopened_by INTEGER,
    reopen_reason TEXT NOT NULL DEFAULT '',
    reopened_at TEXT,
    confirmed_by INTEGER,
    confirmed_at TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS day_closes_in_force ON day_closes(school_id, user_id, close_date) WHERE state <> 'reopened';
CREATE INDEX IF NOT EXISTS day_closes_school_date ON day_closes(school_id, close_date, id);
)SQL"),
    // Closed periods (each close and reopening a row; the latest is the lock) and the audit
    // trail, which no statement may change or delete. Safe to run again.
    QStringLiteral(R"SQL(
CREATE TABLE IF NOT EXISTS closed_periods (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    up_to TEXT,
    reason TEXT NOT NULL,
    action TEXT NOT NULL,
    user_id INTEGER NOT NULL,
    at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS closed_periods_school ON closed_periods(school_id, id);
CREATE TABLE IF NOT EXISTS audit_trail (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER,
    at TEXT NOT NULL,
    user_id INTEGER,
    user_name TEXT NOT NULL DEFAULT '',
    address TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL,
    record_type TEXT NOT NULL DEFAULT '',
    record_id TEXT NOT NULL DEFAULT '',
    record_label TEXT NOT NULL DEFAULT '',
    before_json TEXT NOT NULL DEFAULT '',
    after_json TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS audit_trail_school_at ON audit_trail(school_id, at, id);
CREATE TRIGGER IF NOT EXISTS audit_trail_no_update BEFORE UPDATE ON audit_trail
BEGIN SELECT RAISE(ABORT, 'The audit trail is append-only.'); END;
CREATE TRIGGER IF NOT EXISTS audit_trail_no_delete BEFORE DELETE ON audit_trail
BEGIN SELECT RAISE(ABORT, 'The audit trail is append-only.'); END;
)SQL"),
    // The invoice register's figures run each student's invoices in the order payments settle
    // them, from an index alone. Safe to run again.
    QStringLiteral(R"SQL(
CREATE INDEX IF NOT EXISTS invoices_school_settling ON invoices(school_id, student_id, due_date, invoice_date, id, total_cents, status);
)SQL"),
    // Voids with their reason and who made them; requests for a receipt's void.
    QStringLiteral(R"SQL(
CREATE TABLE void_requests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    receipt_id INTEGER NOT NULL REFERENCES receipts(id),
    reason TEXT NOT NULL,
    state TEXT NOT NULL DEFAULT 'pending',
    requested_by INTEGER NOT NULL,
    requested_at TEXT NOT NULL,
    decided_by INTEGER,
    decided_at TEXT,
    decision_note TEXT NOT NULL DEFAULT ''
);
ALTER TABLE receipts ADD COLUMN void_reason TEXT NOT NULL DEFAULT '';
ALTER TABLE receipts ADD COLUMN voided_by INTEGER;
ALTER TABLE receipts ADD COLUMN voided_at TEXT;
ALTER TABLE receipts ADD COLUMN void_request_id INTEGER;
ALTER TABLE invoices ADD COLUMN voided_by INTEGER;
ALTER TABLE invoices ADD COLUMN voided_at TEXT;
)SQL") + QString::fromLatin1(kVoidsWithReasons),
    // Two currencies: the school's own (US dollars) and those it accepts, the official rate of
    // each day per currency (units per dollar, six places as an integer), and on a receipt the
    // money handed over in its currency with the rate it was taken at; `amount_cents` stays
    // the dollar value. A receipt from before was taken in dollars.
    QStringLiteral(R"SQL(
ALTER TABLE schools ADD COLUMN currency TEXT NOT NULL DEFAULT 'USD';
ALTER TABLE schools ADD COLUMN accepted_currencies TEXT NOT NULL DEFAULT '[]';
CREATE TABLE exchange_rates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    currency TEXT NOT NULL,
    rate_date TEXT NOT NULL,
    rate_micros INTEGER NOT NULL,
    source TEXT NOT NULL,
    created_by INTEGER,
    created_at TEXT NOT NULL,
    UNIQUE (school_id, currency, rate_date)
);
ALTER TABLE receipts ADD COLUMN currency TEXT NOT NULL DEFAULT 'USD';
ALTER TABLE receipts ADD COLUMN tendered_amount_cents INTEGER;
ALTER TABLE receipts ADD COLUMN exchange_rate_micros INTEGER;
UPDATE receipts SET tendered_amount_cents = amount_cents WHERE tendered_amount_cents IS NULL;
)SQL"),
    // Money in more than one currency: a bank and its deposits are in one currency, a cashbook
    // entry in its own with its dollar value, and the ledger keeps cash and bank accounts per
    // currency, each line of a foreign account carrying its foreign amount beside the dollars.
    QStringLiteral(R"SQL(
ALTER TABLE banks ADD COLUMN currency TEXT NOT NULL DEFAULT 'USD';
ALTER TABLE bank_deposits ADD COLUMN currency TEXT NOT NULL DEFAULT 'USD';
ALTER TABLE cashbook_entries ADD COLUMN currency TEXT NOT NULL DEFAULT 'USD';
ALTER TABLE cashbook_entries ADD COLUMN exchange_rate TEXT;
ALTER TABLE cashbook_entries ADD COLUMN base_amount_cents INTEGER;
CREATE TABLE ledger_accounts_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    school_id INTEGER NOT NULL REFERENCES schools(id),
    kind TEXT NOT NULL,
    ref_id INTEGER NOT NULL,
    code TEXT NOT NULL,
    created_at TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'USD',
    UNIQUE (school_id, kind, ref_id, currency)
);
INSERT INTO ledger_accounts_new (id, school_id, kind, ref_id, code, created_at)
    SELECT id, school_id, kind, ref_id, code, created_at FROM ledger_accounts;
DROP TABLE ledger_accounts;
ALTER TABLE ledger_accounts_new RENAME TO ledger_accounts;
ALTER TABLE ledger_lines ADD COLUMN foreign_cents INTEGER;
)SQL"),
};

// Schema changes on PostgreSQL wait for this lock, so server processes starting together on
// one database step the schema once.
constexpr qint64 kSchemaLock = 0x4b6f7276616e65; // "Korvane"

// Splits a step at its semicolons, except those inside a trigger's BEGIN ... END or a
// PostgreSQL function's $$ body.
QStringList splitStatements(const QString &script)
{
    QStringList out;
    QString pending;
    for (const QString &part : script.split(QLatin1Char(';'))) {
        pending += part;
        const QString stmt = pending.trimmed();
        const bool openTrigger =
            stmt.startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive) &&
            stmt.contains(QLatin1String("BEGIN"), Qt::CaseInsensitive) &&
            !stmt.endsWith(QLatin1String("END"), Qt::CaseInsensitive);
        if (openTrigger || stmt.count(QLatin1String("$$")) % 2 == 1) {
            pending += QLatin1Char(';');
            continue;
        }
        if (!stmt.isEmpty())
            out.append(stmt);
        pending.clear();
    }
    return out;
}

} // namespace

void setLedgerBooking(void (*book)(Storage &))
{
    g_ledgerBooking = book;
}

// Gives text such as 2024-03-05T07:08:09.123Z. The width is fixed and the zone is UTC, so
// comparing two of these as text compares them in time. The school step of the schema writes the
// same form with strftime().
QString nowIsoUtc()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A database's version is the number of steps it has been through, so the five steps above make
// this 5. migratePostgres() holds a PostgreSQL database to the same number: adding a step here
// calls for the PostgreSQL schema to follow.
int sqliteSchemaVersion()
{
    return int(kSchemaSteps.size());
}

// The comparison is case-sensitive and looks at nothing behind the scheme.
bool isPostgresUrl(const QString &url)
{
    return url.startsWith(QLatin1String("postgresql://")) ||
           url.startsWith(QLatin1String("postgres://"));
}

// The target in a form fit for messages: neither the password nor the connection options are in
// it.
QString PostgresTarget::display() const
{
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

// Checks the URL from the outside in: scheme, overall syntax, required parts, characters of the
// names, then the options. Each refusal sets the error and returns nothing, without quoting the
// URL, which may hold a password. Parts are tested after percent-decoding, so an '=' written as
// %3D is caught like a plain one.
std::optional<PostgresTarget> parsePostgresUrl(const QString &text, QString *error)
{
    if (!isPostgresUrl(text)) {
        *error = QStringLiteral("the database must be empty (SQLite in the data folder) or a "
                                "postgresql:// URL");
        return std::nullopt;
    }
    // Strict mode refuses malformed input, where the default mode would try to repair it and might
    // connect to something other than what was written.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        *error = QStringLiteral("the postgresql:// URL does not read");
        return std::nullopt;
    }
    PostgresTarget t;
    t.user = url.userName(QUrl::FullyDecoded);
    t.password = url.password(QUrl::FullyDecoded);
    t.host = url.host(QUrl::FullyDecoded);
    // 5432, PostgreSQL's usual port, stands in when the URL names none.
    t.port = url.port(5432);
    // The path begins with a slash: /school gives the database school. With no path this is empty
    // and is refused below.
    t.database = url.path(QUrl::FullyDecoded).mid(1);
    // A missing user is allowed here and skips the name check below; the PostgreSQL client library
    // then chooses one.
    if (t.host.isEmpty() || t.database.isEmpty()) {
        *error = QStringLiteral("the postgresql:// URL needs a host and a database name");
        return std::nullopt;
    }
    // Plain names only: pg_dump and pg_restore would read a database "name" holding '=' as a
    // whole connection string, and a name starting with '-' as an option.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.@-]*$"));
    if (!name.match(t.database).hasMatch() ||
        (!t.user.isEmpty() && !name.match(t.user).hasMatch()) ||
        t.host.startsWith(QLatin1Char('-'))) {
        *error = QStringLiteral("the database, user and host of the postgresql:// URL may hold "
                                "letters, digits and _ . @ - only");
        return std::nullopt;
    }
    // Only these libpq keywords pass, and only with plain values: the options are joined into
    // the connection string as they are.
    static const QStringList allowed = {QStringLiteral("sslmode"), QStringLiteral("passfile"),
                                        QStringLiteral("connect_timeout"),
                                        QStringLiteral("application_name")};
    // Leaves out blanks, quotes, ';' and '=', with which one value could end and start a further
    // option in the joined string.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:-]+$"));
    QStringList options;
    // Options come out joined by blanks, for example "sslmode=require connect_timeout=5". A URL
    // without a query gives none, and the text stays empty.
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (!allowed.contains(key) || !plain.match(value).hasMatch()) {
            *error = QStringLiteral("the postgresql:// URL may only add sslmode, passfile, "
                                    "connect_timeout or application_name, with plain values");
            return std::nullopt;
        }
        options << key + QLatin1Char('=') + value;
    }
    t.options = options.join(QLatin1Char(' '));
    // A password in the URL wins over the environment. If both are empty the target still stands,
    // and openPostgres() leaves the search to the client library.
    if (t.password.isEmpty())
        t.password = qEnvironmentVariable("KORVANE_DATABASE_PASSWORD");
    return t;
}

// Only remembers the name; the connection is added when it is opened. The name is the key in Qt's
// list of connections, so two living objects must not share one: adding the second would replace
// the first.
Storage::Storage(const QString &connectionName) : m_name(connectionName) {}

// The order matters: Qt requires that no query and no handle of a connection remain when it is
// removed, and warns that it is still in use otherwise.
Storage::~Storage()
{
    // The kept statements belong to the connection, so they go before it is closed.
    m_scalars.clear();
    m_kept.clear();
    {
        // The handle lives in a block of its own so that it is gone before removeDatabase() runs.
        QSqlDatabase d = db();
        if (d.isValid())
            d.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

// Opens the SQLite file, sets the connection up and runs the missing schema steps. A negative
// lastVersion means every step; another value stops the schema at that version. After a failure
// the connection stays registered until the destructor removes it.
bool Storage::open(const QString &path, QString *error, int lastVersion)
{
    // Set before the first statement, since begin() and the recovery after a failure choose by it.
    m_backend = Backend::Sqlite;
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    d.setDatabaseName(path);
    if (!d.open()) {
        *error = d.lastError().text();
        return false;
    }
    try {
        // Write-ahead logging lets readers go on while one writer works. It is a property of the
        // file, whereas the three settings below hold for this connection only and must be made at
        // each opening.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // Each commit waits until its log is on disk, so a committed receipt outlasts a power cut
        // at the price of slower writes.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // SQLite leaves foreign keys unenforced unless a connection asks for them; without this
        // the REFERENCES clauses of the schema would check nothing.
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        // A statement that meets another connection's lock waits up to 5 seconds before it fails
        // as busy.
        exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return migrate(error, lastVersion);
}

// Connects with the parts parsePostgresUrl() has checked, makes the session settings, then sees to
// the schema. As with open(), the answer is false with the reason in the error text, and nothing
// is thrown for a failed statement.
bool Storage::openPostgres(const PostgresTarget &target, QString *error)
{
    m_backend = Backend::Postgres;
    // Asked first so that the message names the missing driver, not just a connection that did not
    // open.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *error = QStringLiteral("the Qt PostgreSQL driver (QPSQL) is not installed");
        return false;
    }
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    d.setHostName(target.host);
    d.setPort(target.port);
    d.setDatabaseName(target.database);
    d.setUserName(target.user);
    // Empty: libpq looks in its passfile (PGPASSFILE or ~/.pgpass, or passfile= in the URL).
    d.setPassword(target.password);
    d.setConnectOptions(target.options);
    // Sums over BIGINT come back as NUMERIC: read them as exact text, never as a double.
    d.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!d.open()) {
        *error = d.lastError().text();
        return false;
    }
    try {
        // Comes before the schema work so that the lock timeout also limits the wait for the
        // schema lock.
        applySessionSettings();
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return migratePostgres(error);
}

bool Storage::migratePostgres(QString *error)
{
    try {
        Transaction tx(*this);
        scalar(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kSchemaLock});
        command(
            QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)"));
        const auto current = scalar(QStringLiteral("SELECT MAX(version) FROM schema_version"));
        int version = current && !current->isNull() ? current->toInt() : 0;
        if (version == 0) {
            for (const QString &stmt : splitStatements(QString::fromUtf8(kPostgresSchema)))
                command(stmt);
            version = kPostgresSchemaVersion;
            exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {version});
        }
        if (version > sqliteSchemaVersion())
            throw std::runtime_error("the database was made by a newer korvane-server");
        // The records are booked once the schema is whole: the posting rules read the columns
        // of the steps after the ledger's.
        bool booking = false;
        for (; version >= kPostgresSchemaVersion && version < sqliteSchemaVersion() &&
               version - kPostgresSchemaVersion < kPostgresSteps.size();
             ++version) {
            const QString &step = kPostgresSteps[version - kPostgresSchemaVersion];
            for (const QString &stmt : splitStatements(step))
                command(stmt);
            booking = booking || step.contains(kLedgerStepMarker);
            exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {version + 1});
        }
        if (booking)
            bookLedger(*this);
        if (version < sqliteSchemaVersion())
            throw std::runtime_error(QStringLiteral("no PostgreSQL schema step from version %1")
                                         .arg(version)
                                         .toStdString());
        tx.commit();
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

bool Storage::migrate(QString *error, int lastVersion)
{
    // A step may rebuild a table others refer to (create anew, copy, drop, rename), which
    // SQLite allows only with foreign keys off; they are off for the steps, which are each
    // checked whole before they commit, and on again afterwards whatever happened.
    const int target = lastVersion < 0 ? int(kSchemaSteps.size())
                                       : std::min(lastVersion, int(kSchemaSteps.size()));
    bool ok = true;
    try {
        const int version = scalar(QStringLiteral("PRAGMA user_version"))->toInt();
        if (version < target)
            exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
        // From the ledger's step on, the steps and the booking of the records are one
        // transaction: the posting rules read the columns of the later steps, and nothing
        // commits unless every student's balance stands.
        std::optional<Transaction> tx;
        bool booking = false;
        for (int v = version; v < target; ++v) {
            if (!tx)
                tx.emplace(*this);
            for (const QString &stmt : splitStatements(kSchemaSteps[v]))
                exec(stmt);
            booking = booking || kSchemaSteps[v].contains(kLedgerStepMarker);
            if (booking && v + 1 == target)
                bookLedger(*this);
            QSqlQuery broken = exec(QStringLiteral("PRAGMA foreign_key_check"));
            if (broken.next())
                throw std::runtime_error(
                    QStringLiteral("schema step %1 leaves a row of %2 referring to a missing %3")
                        .arg(v + 1)
                        .arg(broken.value(0).toString(), broken.value(2).toString())
                        .toStdString());
            exec(QStringLiteral("PRAGMA user_version=%1").arg(v + 1));
            if (!booking || v + 1 == target) {
                tx->commit();
                tx.reset();
            }
        }
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        ok = false;
    }
    try {
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    } catch (const std::exception &e) {
        if (ok)
            *error = QString::fromUtf8(e.what());
        ok = false;
    }
    return ok;
}

namespace {

// A failed statement as an exception: what another writer caused is a StorageConflict (by the
// SQLSTATE on PostgreSQL, the extended result code on SQLite), anything else a plain fault.
[[noreturn]] void throwFailure(const char *what, const QSqlError &e)
{
    const std::string text = what + e.text().toStdString();
    const QString code = e.nativeErrorCode();
    using Kind = StorageConflict::Kind;
    if (code == QLatin1String("40001") || code == QLatin1String("40P01"))
        throw StorageConflict(Kind::Retry, text);
    if (code == QLatin1String("23505"))
        throw StorageConflict(Kind::Duplicate, text);
    if (code == QLatin1String("55P03"))
        throw StorageConflict(Kind::Busy, text);
    bool numeric = false;
    const int sqlite = code.toInt(&numeric);
    if (numeric) {
        if (sqlite == 2067 || sqlite == 1555) // SQLITE_CONSTRAINT_UNIQUE, _PRIMARYKEY
            throw StorageConflict(Kind::Duplicate, text);
        if ((sqlite & 0xff) == 5 || (sqlite & 0xff) == 6) // SQLITE_BUSY, SQLITE_LOCKED
            throw StorageConflict(Kind::Busy, text);
    }
    throw std::runtime_error(text);
}

// A null QString would be stored as NULL; text columns hold empty text instead. NULL is bound
// with a typed null of another type (see sqlNull()). Flags are stored as 0/1 on both back ends.
QVariant bindable(const QVariant &b)
{
    if (b.typeId() == QMetaType::QString && b.toString().isNull())
        return QVariant(QStringLiteral(""));
    // The flag columns are integers, which PostgreSQL will not fill from a Boolean. A null Boolean
    // stays NULL but takes an integer type for the same reason.
    if (b.typeId() == QMetaType::Bool)
        return b.isNull() ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(b.toBool() ? 1 : 0);
    return b;
}

} // namespace

QSqlQuery Storage::exec(const QString &sql, const QVariantList &binds)
{
    const FailureGuard guard(*this);
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throwFailure("prepare failed: ", q.lastError());
    for (const QVariant &b : binds)
        q.addBindValue(bindable(b));
    if (!q.exec())
        throwFailure("query failed: ", q.lastError());
    return q;
}

namespace {

QSqlQuery &prepareOnce(QHash<QString, QSqlQuery> &cache, const QSqlDatabase &db, const QString &sql)
{
    auto it = cache.find(sql);
    if (it == cache.end()) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throwFailure("prepare failed: ", q.lastError());
        it = cache.insert(sql, q);
    }
    return *it;
}

void bindAndRun(QSqlQuery &q, const QVariantList &binds)
{
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, bindable(binds[i]));
    if (!q.exec())
        throwFailure("query failed: ", q.lastError());
}

} // namespace

// Returns the shared statement itself, not a copy. The caller reads its rows at once and then
// calls finish(): the next use of the same SQL discards what was left unread. takeNumber() and
// insertKept() show the pattern.
QSqlQuery &Storage::execKept(const QString &sql, const QVariantList &binds)
{
    const FailureGuard guard(*this);
    QSqlQuery &q = prepareOnce(m_kept, db(), sql);
    q.finish(); // a previous use left unread must not hold its read lock into this one
    bindAndRun(q, binds);
    return q;
}

// Answers with the first column of the first row. No row gives an empty optional, while a row
// holding NULL gives an optional with a null value in it, and callers that care must test both.
// Its statements have a cache apart from execKept(), so a lookup here cannot reset a result being
// read there, even with the same SQL.
std::optional<QVariant> Storage::scalar(const QString &sql, const QVariantList &binds)
{
    const FailureGuard guard(*this);
    QSqlQuery &q = prepareOnce(m_scalars, db(), sql);
    bindAndRun(q, binds);
    std::optional<QVariant> out;
    // The value is copied out before finish() discards the row.
    if (q.next())
        out = q.value(0);
    q.finish(); // frees the statement's read lock and leaves it prepared
    return out;
}

// Appends the RETURNING clause itself, so the SQL must be an INSERT with no RETURNING and no
// closing semicolon, into a table with an id column. One statement both stores the row and gives
// its id, on either back end. An insert that stores nothing, such as one with ON CONFLICT DO
// NOTHING that meets a conflict, ends in the exception.
qint64 Storage::insertKept(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &q = execKept(sql + QStringLiteral(" RETURNING id"), binds);
    if (!q.next())
        throw std::runtime_error("an insert gave back no id");
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    return id;
}

// Must directly follow the insert it asks about. On PostgreSQL the query passed in is not used:
// lastval() gives the number most recently drawn from a sequence in this session, so an insert
// into another table in between would change the answer.
qint64 Storage::lastInsertId(const QSqlQuery &q)
{
    if (m_backend == Backend::Postgres)
        return scalar(QStringLiteral("SELECT lastval()"))->toLongLong();
    return q.lastInsertId().toLongLong();
}

void Storage::command(const QString &sql)
{
    const FailureGuard guard(*this);
    QSqlQuery q(db());
    if (!q.exec(sql))
        throwFailure("query failed: ", q.lastError());
}

// Makes transactions that use the same name run one after another. It must be called inside a
// transaction, since the lock ends with it; outside one it would be gone as soon as the statement
// finished. SQLite needs nothing here, as BEGIN IMMEDIATE already admits one writer at a time.
void Storage::serialise(const QString &name)
{
    if (m_backend != Backend::Postgres)
        return;
    // The lock takes a number, so the name is hashed. Two names may share a hash, which only makes
    // their transactions wait for each other needlessly.
    scalar(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), {name});
}

// On SQLite the write lock is taken at the start. A transaction that first read and then wrote
// could otherwise fail at its first write, because another connection had written in between.
// Transactions do not nest: SQLite refuses a second BEGIN.
void Storage::begin()
{
    command(m_backend == Backend::Postgres ? QStringLiteral("BEGIN")
                                           : QStringLiteral("BEGIN IMMEDIATE"));
    // Set only after BEGIN succeeded, so a failed start leaves nothing for rollback() to undo.
    m_inTx = true;
}

// If COMMIT throws, the flag stays set, and a rollback() that follows still closes the
// transaction.
void Storage::commit()
{
    command(QStringLiteral("COMMIT"));
    m_inTx = false;
}

// Does nothing when no transaction is open, so it may be called after a commit as well. A failed
// ROLLBACK is swallowed, since this may run while another exception is already on its way.
void Storage::rollback()
{
    if (!m_inTx)
        return;
    // Cleared before the statement is sent: if ROLLBACK fails on a dead connection, afterFailure()
    // then sees no transaction and may reconnect.
    m_inTx = false;
    try {
        command(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

// Runs when the guarded call is left, by return or by exception, and so notices failures without a
// catch block in each method.
Storage::FailureGuard::~FailureGuard()
{
    // Counts are compared because a call may start while an exception is already in flight, as a
    // rollback does. With one in flight before, only a second means that this call failed; asking
    // merely whether there is an exception would blame it for the earlier one.
    if (std::uncaught_exceptions() > m_exceptions)
        m_s.afterFailure();
}

// A PostgreSQL server that restarted, or a connection cut, leaves this connection dead, and Qt
// does not open it again by itself: after a failed statement outside a transaction (inside one,
// the rollback that follows is the probe) a plain "SELECT 1" tells, and a dead connection is
// opened anew. The request that met the failure is answered 500; the next one works.
void Storage::afterFailure()
{
    // Inside a failed transaction PostgreSQL refuses every statement but its end, so the probe
    // would fail on a live connection too. The last flag stops recursion: the session settings
    // below go through command(), whose own guard leads back here.
    if (m_backend != Backend::Postgres || m_inTx || m_recovering)
        return;
    m_recovering = true;
    QSqlQuery probe(db());
    if (!probe.exec(QStringLiteral("SELECT 1"))) {
        // The probe and the kept statements belong to the lost connection; the server no longer
        // knows them after reconnecting. They are dropped before closing and are prepared again at
        // their next use.
        probe = QSqlQuery();
        m_scalars.clear();
        m_kept.clear();
        QSqlDatabase d = db();
        d.close();
        // If opening fails, nothing is reported here: the caller already gets the exception of its
        // own statement, and the next statement to fail tries again.
        if (d.open()) {
            // A failure is swallowed because this runs from a destructor during another exception,
            // where a second one escaping would end the program.
            try {
                applySessionSettings();
            } catch (...) {
            }
        }
    }
    m_recovering = false;
}

// These settings belong to the session, not the database, so they are made after each opening, the
// first and any reconnection alike.
void Storage::applySessionSettings()
{
    // Text compares byte by byte and dates stay ISO text, as on SQLite.
    command(QStringLiteral("SET client_encoding = 'UTF8'"));
    // Silences notices, such as the one CREATE TABLE IF NOT EXISTS gives when the table is already
    // there.
    command(QStringLiteral("SET client_min_messages = warning"));
    command(QStringLiteral("SET TIME ZONE 'UTC'"));
    // A lock held by a stuck writer must not hang every request behind it for ever.
    command(QStringLiteral("SET lock_timeout = '30s'"));
}

} // namespace korvane::server
