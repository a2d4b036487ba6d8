/*
 * Sets up demonstration schools: their login accounts and a made-up term of students, invoices,
 * receipts, expenses and bank deposits. Accounts come first, because the filling step looks up the
 * school's clerk and bursar by username to name them as the creators of its records. Both steps
 * look for what is already there, so a repeated run adds missing accounts and leaves a filled
 * school alone. Each school is filled and booked to the ledger in one transaction, with amounts
 * and names drawn from a seeded generator and dates counted back from today.
 */
#include "demo.h"

#include "general_ledger.h"

#include "auth.h"
#include "storage.h"

#include "json_input.h"
#include "ledger.h"
#include "schools.h"

#include "core/exchange_rate.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace korvane::server {

namespace {
// Draws 20 characters from the system's generator, not from a seeded one like that of fillSchool,
// whose output can be repeated. The alphabet has no l, I, O, 0 or 1, which are easily misread when
// copied by hand.
QString generatedPassword()
{
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString out;
    QRandomGenerator *rng = QRandomGenerator::system();
    // sizeof counts the string's closing zero byte, hence the minus one; bounded excludes its
    // upper limit, so the last index drawn is that of the 9.
    for (int i = 0; i < 20; ++i)
        out.append(QLatin1Char(alphabet[rng->bounded(int(sizeof(alphabet) - 1))]));
    return out;
}
} // namespace

namespace {

struct Account {
    const char *username;
    const char *role;
    const char *name;
};
// The school's suffix is appended to each username, so "clerk" becomes "clerk2" in school 2.
// fillSchool looks up "clerk" and "bursar" by these names, and after a renaming here it would
// store its records without a creator.
const Account kAccounts[] = {
    {"admin", "admin", "Demo Administrator"},
    {"bursar", "Senior Bursar", "Demo Bursar"},
    {"clerk", "clerk", "Demo Clerk"},
};

// Makes the accounts of each school (usernames with the school's suffix) that do not exist
// yet, all with one password: KORVANE_DEMO_PASSWORD, else one generated and shown once.
void createAccounts(Storage &db, Auth &auth, const QList<std::pair<SchoolId, QString>> &schools)
{
    // The missing names are gathered before anything else happens, so when all accounts exist no
    // password is generated or printed and no transaction is opened.
    QStringList missing;
    for (const auto &[school, suffix] : schools) {
        for (const Account &a : kAccounts) {
            const QString username = QString::fromLatin1(a.username) + suffix;
            // The lookup ignores case: an existing "Admin" counts as "admin" and is left as it is.
            if (!db.scalar(QStringLiteral("SELECT id FROM users WHERE lower(username) = lower(?)"),
                           {username}))
                missing.append(username);
        }
    }
    if (missing.isEmpty())
        return;
    // A variable that is set but empty counts as unset. Accounts that already exist keep their
    // password, whatever this one is.
    const QString fromEnv = qEnvironmentVariable("KORVANE_DEMO_PASSWORD");
    const QString password = fromEnv.isEmpty() ? generatedPassword() : fromEnv;
    QStringList names;
    Transaction tx(db);
    for (const auto &[school, suffix] : schools) {
        for (const Account &a : kAccounts) {
            const QString username = QString::fromLatin1(a.username) + suffix;
            if (!missing.contains(username))
                continue;
            auth.createUser(username, password, QString::fromLatin1(a.role), school,
                            QString::fromLatin1(a.name) +
                                (suffix.isEmpty() ? QString() : u' ' + suffix),
                            QStringLiteral("%1@demo.school").arg(username));
            names.append(username);
        }
    }
    // The commit comes before the password is printed, so the line appears only for accounts that
    // have been stored.
    tx.commit();
    const QString missingText = names.join(QStringLiteral(", "));
    if (fromEnv.isEmpty()) {
        // The one and only time this password is shown; only its hash is kept.
        const QByteArray line = QStringLiteral("🔑 Demo accounts created (%1); password: %2\n")
                                    .arg(missingText, password)
                                    .toUtf8();
        // Written as UTF-8 bytes and flushed at once, so that the line does not wait in the buffer
        // when the output goes to a file or a pipe.
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
}

// What fillSchool needs to know of one school. The suffix must be the one its accounts were
// created with, or the clerk and bursar are not found.
struct DemoSchool {
    SchoolId school;
    QString suffix; // of its accounts' usernames
    QString name;
    int students;
    quint32 seed;
};

// A school with a term of fees, payments, expenses and deposits; made once, while the school
// has neither students nor settings.
void fillSchool(Storage &db, const DemoSchool &demo)
{
    const SchoolId school = demo.school;
    // Either a student or a settings row is enough to stop. The settings row is written below, so
    // a school filled once is not filled again even if its students are later removed.
    if (db.scalar(QStringLiteral("SELECT 1 FROM students WHERE school_id = ? LIMIT 1"),
                  {school.id}) ||
        db.scalar(QStringLiteral("SELECT 1 FROM school_settings WHERE school_id = ?"), {school.id}))
        return;
    // The draws form one sequence: adding, removing or moving a call on the generator changes what
    // comes after it, down to the expenses.
    QRandomGenerator rng(demo.seed); // the same school on every machine
    const QString now = nowIsoUtc();
    const QDate today = QDate::currentDate();
    // Without such an account the value is a null QVariant, and the records are then stored with
    // no creator.
    const QVariant clerk = db.scalar(QStringLiteral("SELECT id FROM users WHERE username = ?"),
                                     {QStringLiteral("clerk") + demo.suffix})
                               .value_or(QVariant());
    const QVariant bursar = db.scalar(QStringLiteral("SELECT id FROM users WHERE username = ?"),
                                      {QStringLiteral("bursar") + demo.suffix})
                                .value_or(QVariant());
    auto insert = [&db](const QString &sql, const QVariantList &binds) {
        return db.lastInsertId(db.exec(sql, binds));
    };

    // Everything from the settings to the ledger bookings lies inside this transaction.
    Transaction tx(db);
    db.exec(
        QStringLiteral("INSERT INTO school_settings (school_id, data) VALUES (?, ?)"),
        {school.id, encodeJson(QJsonObject{
                        {QStringLiteral("name"), demo.name},
                        {QStringLiteral("address"), QStringLiteral("12 Jacaranda Road, Harare")},
                        {QStringLiteral("phone"), QStringLiteral("+263 24 270 0000")},
                        {QStringLiteral("email"), QStringLiteral("office@demo.school")}})});
    db.exec(QStringLiteral("UPDATE schools SET name = ? WHERE id = ?"), {demo.name, school.id});
    // The school accepts ZiG at the official rate of each of its last 90 days: a rate that
    // drifts from about 26.1 to 27.8 ZiG per dollar, worked out without the generator so the
    // rest of the school stays as it was.
    db.exec(QStringLiteral("UPDATE schools SET accepted_currencies = ? WHERE id = ?"),
            {QStringLiteral("[\"ZWG\"]"), school.id});
    // Kept in memory as well as in the table, so that the ZiG receipts further down use exactly
    // the rates recorded here.
    QMap<QDate, ExchangeRate> zigRates;
    for (int back = 89; back >= 0; --back) {
        const int i = 89 - back;
        // A steady rise of 160 hundredths over the 90 days, plus a daily wobble of -5 to +5. The
        // first day gives 2614 + 0 + 0 - 5 = 2609, or 26.09; the last gives 2614 + 160 + 7 - 5 =
        // 2776, or 27.76. Times 10,000 this is the rate in millionths.
        const qint64 hundredths = 2614 + (i * 160) / 89 + (i * 7) % 11 - 5;
        const ExchangeRate rate{CurrencyCode::zwg(), hundredths * 10'000};
        const QDate day = today.addDays(-back);
        zigRates.insert(day, rate);
        db.exec(QStringLiteral("INSERT INTO exchange_rates (school_id, currency, rate_date, "
                               "rate_micros, source, created_by, created_at) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {school.id, rate.currency.code, isoDate(day), rate.micros,
                 QStringLiteral("RBZ interbank"), bursar,
                 day.startOfDay(Qt::UTC).addSecs(7 * 3600).toString(Qt::ISODateWithMs)});
    }

    const QList<std::pair<QString, QString>> categories = {
        {QStringLiteral("SSF"), QStringLiteral("School Support Fund - Tuition and Basic Levies")},
        {QStringLiteral("SDC"), QStringLiteral("School Development Committee - Special Levies")},
        {QStringLiteral("Development Fund"),
         QStringLiteral("General Purpose Fund and Infrastructure")},
        {QStringLiteral("Sports & Activities"),
         QStringLiteral("Sports and Extra-curricular Activities")},
        {QStringLiteral("Examinations"), QStringLiteral("Examination and Registration Fees")},
    };
    // Holds the ids in the order of the list above, because a fee names its category by its place
    // there and not by its id.
    QList<qint64> categoryIds;
    for (const auto &[name, description] : categories)
        categoryIds.append(insert(QStringLiteral("INSERT INTO fee_type_categories (school_id, "
                                                 "name, description) VALUES (?, ?, ?)"),
                                  {school.id, name, description}));
    // The category counts from 1, hence the minus one where it is looked up. The code is what
    // receipt lines carry as their type; fees that are not put on receipts have none.
    struct Fee {
        const char *name;
        const char *description;
        qint64 cents;
        int category;
        bool active;
        const char *code;
    };
    // Invoices and receipts pick the first four by index, so these must stay in front, in this
    // order, and have a code. Together they come to 30000 + 5000 + 4000 + 2000 cents, or 410
    // dollars a student.
    const Fee fees[] = {
        {"Tuition", "Term tuition fees", 30000, 1, true, "TUITION"},
        {"Levy", "Basic term levy", 5000, 1, true, "LEVY"},
        {"Special Levy", "Building fund special levy", 4000, 2, true, "SPECIAL_LEVY"},
        {"General Purpose Fund", "General purpose contribution", 2000, 3, true, "GPF"},
        {"Sports Fee", "Sports and clubs", 1500, 4, true, nullptr},
        {"Exam Registration", "Examination registration (archived)", 2500, 5, false, nullptr},
    };
    QList<qint64> feeIds;
    for (const Fee &f : fees)
        feeIds.append(
            insert(QStringLiteral("INSERT INTO fee_types (school_id, name, description, "
                                  "default_amount_cents, is_active, category_id) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"),
                   {school.id, QString::fromLatin1(f.name), QString::fromLatin1(f.description),
                    f.cents, f.active ? 1 : 0, categoryIds[f.category - 1]}));

    // The order matters, since payments choose banks by position: the first three get an account
    // number and branch and take the transfers, and the twelfth takes the ecocash payments.
    const char *bankNames[] = {
        "CBZ Bank",     "Stanbic Bank", "ZB Bank",  "NMB Bank", "First Capital Bank",
        "Steward Bank", "BancABC",      "FBC Bank", "CABS",     "Agribank",
        "POSB",         "Ecocash",      "OneMoney", "Mukuru"};
    int bankIndex = 0;
    QList<qint64> bankIds;
    for (const char *b : bankNames) {
        ++bankIndex;
        bankIds.append(insert(
            QStringLiteral("INSERT INTO banks (school_id, name, account_number, branch) "
                           "VALUES (?, ?, ?, ?)"),
            {school.id, QString::fromLatin1(b),
             bankIndex <= 3 ? QStringLiteral("0%1-4471-2%2").arg(bankIndex).arg(bankIndex * 37)
                            : QString(),
             bankIndex <= 3 ? QStringLiteral("Harare Central") : QString()}));
    }
    // Turns a bank's place in the list, counted from 1, into its row id. There is no range check,
    // so the number must lie between 1 and 14.
    const auto bankId = [&bankIds](int number) { return bankIds[number - 1]; };

    const QStringList surnames = {
        QStringLiteral("Moyo"),    QStringLiteral("Ncube"),  QStringLiteral("Dube"),
        QStringLiteral("Sibanda"), QStringLiteral("Mpofu"),  QStringLiteral("Ndlovu"),
        QStringLiteral("Chikore"), QStringLiteral("Marufu"), QStringLiteral("Mutasa"),
        QStringLiteral("Chirwa"),  QStringLiteral("Banda"),  QStringLiteral("Zhou"),
        QStringLiteral("Nyathi"),  QStringLiteral("Gumbo"),  QStringLiteral("Mhlanga"),
        QStringLiteral("Tshuma"),  QStringLiteral("Shumba"), QStringLiteral("Makoni"),
    };
    const QStringList boys = {
        QStringLiteral("Tendai"),   QStringLiteral("Farai"),   QStringLiteral("Tatenda"),
        QStringLiteral("Kudzai"),   QStringLiteral("Sipho"),   QStringLiteral("Themba"),
        QStringLiteral("Blessing"), QStringLiteral("Tinashe"), QStringLiteral("Nkosana")};
    const QStringList girls = {
        QStringLiteral("Rudo"),     QStringLiteral("Chipo"),     QStringLiteral("Nyasha"),
        QStringLiteral("Thandiwe"), QStringLiteral("Rumbidzai"), QStringLiteral("Nomsa"),
        QStringLiteral("Tariro"),   QStringLiteral("Precious"),  QStringLiteral("Zanele")};
    const QStringList houses = {QStringLiteral("Eagle"), QStringLiteral("Lion"),
                                QStringLiteral("Kudu")};
    const int studentCount = demo.students;
    // The leading 0 is a placeholder that lets student i be found at index i; it is not the id of
    // a student.
    QList<qint64> studentIds{0}; // by the student's number, from 1
    for (int i = 1; i <= studentCount; ++i) {
        const bool girl = rng.bounded(2) == 1;
        const QString surname = surnames[rng.bounded(int(surnames.size()))];
        // The 9 is the length of both name lists; a shorter list would be read past its end.
        const QString name = (girl ? girls : boys)[rng.bounded(9)];
        // Grades go round with the student's number: 1 to 7 get grades 1 to 7 and student 8 is in
        // grade 1 again. The invoices rely on this when they work out the grade as (s - 1) % 7.
        const QString grade = QString::number(1 + (i - 1) % 7);
        // The age follows the grade: a child in grade 1 was born between 7 years and 7 years 364
        // days ago, one in grade 7 six years earlier.
        const QDate dob = today.addYears(-(6 + grade.toInt())).addDays(-rng.bounded(365));
        const QJsonObject data{
            {QStringLiteral("date_of_birth"), dob.toString(Qt::ISODate)},
            {QStringLiteral("gender"), girl ? QStringLiteral("Girl") : QStringLiteral("Boy")},
            {QStringLiteral("birth_certificate_number"),
             QStringLiteral("63-%1K%2").arg(100000 + i).arg(i % 90 + 10)},
            {QStringLiteral("contact_name"), QStringLiteral("Parent of %1 %2").arg(name, surname)},
            {QStringLiteral("phone_number"), QStringLiteral("+263 77 %1").arg(1000000 + i * 137)},
            {QStringLiteral("address"), QStringLiteral("%1 Acacia Avenue, Harare").arg(i)},
            {QStringLiteral("religion"), QStringLiteral("")},
            {QStringLiteral("sport_house"), houses[i % 3]},
            {QStringLiteral("residential_address"), QStringLiteral("%1 Acacia Avenue").arg(i)},
        };
        studentIds.append(insert(
            QStringLiteral("INSERT INTO students (school_id, surname, name, grade, "
                           "admission_number, data, created_at, updated_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {school.id, surname, name, grade,
             QStringLiteral("ADM%1").arg(i, 5, 10, QLatin1Char('0')), encodeJson(data), now, now}));
    }

    // A term of invoices: four fee lines, issued 45 days ago; grades 1 to 3 were due 15 days
    // ago (unpaid ones are overdue), the others are due in two weeks. Grade 7 gets one invoice
    // per fee type.
    const QDate issued = today.addDays(-45);
    // One generation row is shared by all the invoices below, as if they had been issued in a
    // single run.
    const qint64 generation =
        insert(QStringLiteral("INSERT INTO invoice_generations (school_id, answer, created_at) "
                              "VALUES (?, '{}', ?)"),
               {school.id, now});
    // Stores one invoice with a line for each fee index given. The indexes point into fees and
    // feeIds alike, so the two lists must keep the same order.
    auto addInvoice = [&](int student, const QList<int> &feeIndexes) {
        qint64 total = 0;
        for (int f : feeIndexes)
            total += fees[f].cents;
        const QDate due = (student - 1) % 7 < 3 ? issued.addDays(30) : today.addDays(14);
        // An invoice for a single fee is described by that fee's name, which tells the four
        // invoices of a grade 7 student apart.
        const QString description = feeIndexes.size() == 1
                                        ? QString::fromLatin1(fees[feeIndexes.first()].name)
                                        : QStringLiteral("Term fees");
        const qint64 invoiceId = insert(
            QStringLiteral(
                "INSERT INTO invoices (school_id, number, student_id, invoice_date, due_date, "
                "status, total_cents, title, description, notes, generation_id, created_by, "
                "created_at) VALUES (?, ?, ?, ?, ?, 'PENDING', ?, ?, ?, ?, ?, ?, ?)"),
            {school.id, takeNumber(db, school, kInvoiceCounter), studentIds[student],
             isoDate(issued), isoDate(due), total, QStringLiteral("Term fees"), description,
             QStringLiteral("Payable at the bursary or by bank transfer."), generation, bursar,
             now});
        int position = 0;
        // The quantity is fixed at 1, so unit price and amount are equal and the lines add up to
        // the total stored on the invoice.
        for (int f : feeIndexes)
            db.exec(QStringLiteral("INSERT INTO invoice_lines (invoice_id, position, fee_type_id, "
                                   "description, quantity, unit_price_cents, amount_cents) "
                                   "VALUES (?, ?, ?, ?, 1, ?, ?)"),
                    {invoiceId, position++, feeIds[f], QString::fromLatin1(fees[f].name),
                     fees[f].cents, fees[f].cents});
    };
    for (int s = 1; s <= studentCount; ++s) {
        // A remainder of 6 means grade 7. These students are billed the same 410 dollars as the
        // others, but in four invoices of 300, 50, 40 and 20. With 320 students, 45 are in grade
        // 7, which makes 275 + 180 = 455 invoices.
        if ((s - 1) % 7 == 6) {
            for (int f = 0; f < 4; ++f)
                addInvoice(s, {f});
        } else {
            addInvoice(s, {0, 1, 2, 3});
        }
    }

    // Payments: most students pay all or part, by every method, over the last six weeks.
    struct Pay {
        // Local time. It is stored as a UTC instant, while the day of payment is taken from the
        // local date.
        QDateTime at;
        int student;
        QJsonArray lines;
        qint64 cents;
        QString method;
        // Stays invalid for cash and cheques, which are then stored with neither a bank nor a bank
        // reference.
        QVariant bank;
    };
    QList<Pay> pays;
    const QStringList methods = {QStringLiteral("cash"), QStringLiteral("bank_transfer"),
                                 QStringLiteral("ecocash"), QStringLiteral("cheque")};
    for (int s = 1; s <= studentCount; ++s) {
        // Of 100 equally likely values, 0 to 17 pay nothing, 18 to 54 pay a part and 55 to 99 pay
        // in full.
        const int roll = rng.bounded(100);
        if (roll < 18)
            continue; // nothing paid yet
        const bool full = roll >= 55;
        // About a third of those who pay in full do so with two receipts. The draw is made only
        // for them, because && stops at a false left side.
        const int receiptsForStudent = full && rng.bounded(3) == 0 ? 2 : 1;
        for (int k = 0; k < receiptsForStudent; ++k) {
            Pay p;
            p.student = s;
            // One payment in 46 is put on today outright; the others fall evenly between today and
            // 43 days ago.
            const int daysAgo = rng.bounded(46) == 0 ? 0 : rng.bounded(44);
            p.at = QDateTime(today.addDays(-daysAgo), QTime(8 + rng.bounded(8), rng.bounded(60)));
            if (p.at > QDateTime::currentDateTime()) // today's payments are all in the past
                p.at = QDateTime::currentDateTime().addSecs(-60 * (1 + rng.bounded(120)));
            // Cash has a share of 55 in 100, and the other three methods split the rest evenly.
            p.method = methods[rng.bounded(100) < 55 ? 0 : 1 + rng.bounded(3)];
            if (p.method == QLatin1String("bank_transfer"))
                p.bank = bankId(1 + rng.bounded(3));
            else if (p.method == QLatin1String("ecocash"))
                p.bank = bankId(12);
            QList<std::pair<QString, qint64>> lines;
            // Paying in full means the four billed fees, 410 dollars: either on one receipt with
            // four lines, or as 300 for tuition on one and 50 + 40 + 20 on another. The two are
            // dated independently, so the tuition receipt need not be the earlier one.
            if (full && receiptsForStudent == 1) {
                for (int f = 0; f < 4; ++f)
                    lines.append({QString::fromLatin1(fees[f].code), fees[f].cents});
            } else if (full) {
                if (k == 0)
                    lines = {{QStringLiteral("TUITION"), 30000}};
                else
                    lines = {{QStringLiteral("LEVY"), 5000},
                             {QStringLiteral("SPECIAL_LEVY"), 4000},
                             {QStringLiteral("GPF"), 2000}};
            } else {
                // A part payment covers 50 to 250 dollars of the tuition in steps of 50, so it
                // stays below the 300 billed. Half of these receipts also pay the 20 dollars of
                // GPF.
                lines = {{QStringLiteral("TUITION"), 5000 * (1 + rng.bounded(5))}};
                if (rng.bounded(2))
                    lines.append({QStringLiteral("GPF"), 2000});
            }
            p.cents = 0;
            for (const auto &[code, cents] : lines) {
                p.cents += cents;
                p.lines.append(
                    QJsonObject{{QStringLiteral("type"), code},
                                {QStringLiteral("amount"), Money::fromCents(cents).toJson()}});
            }
            pays.append(p);
        }
    }
    // Sorted by time before numbers are handed out, so that receipt numbers rise with the time of
    // payment across all students.
    std::sort(pays.begin(), pays.end(), [](const Pay &a, const Pay &b) { return a.at < b.at; });
    for (const Pay &p : pays) {
        // A receipt with several lines has the type COMBINED and keeps its lines as the breakdown.
        // One with a single line takes that line's code as its type and stores an empty breakdown.
        const bool combined = p.lines.size() > 1;
        const QString type =
            combined ? QStringLiteral("COMBINED")
                     : p.lines.first().toObject().value(QStringLiteral("type")).toString();
        QStringList codes;
        QStringList notes;
        for (const QJsonValue &l : p.lines) {
            codes << l.toObject().value(QStringLiteral("type")).toString();
            notes << QStringLiteral("%1: $%2").arg(
                codes.last(),
                Money::fromJson(l.toObject().value(QStringLiteral("amount"))).toPlainText());
        }
        QJsonObject data{{QStringLiteral("fee_type_name"), codes.join(QStringLiteral(", "))},
                         {QStringLiteral("term"), QStringLiteral("Term 1")},
                         {QStringLiteral("academic_year"), QString::number(today.year())}};
        if (combined)
            data.insert(QStringLiteral("notes"),
                        QStringLiteral("Fee Breakdown: ") + notes.join(QStringLiteral("; ")));
        const qint64 receiptNumber = takeNumber(db, school, kReceiptCounter);
        // Some of the cash is handed over in ZiG, at the day's rate.
        QString currency = QStringLiteral("USD");
        // The starting point is a dollar receipt: the tender equals the amount and the rate is
        // null, which is also the form readTender gives to one.
        qint64 tendered = p.cents;
        QVariant rateMicros(QMetaType(QMetaType::LongLong));
        // Cash receipts numbered 1, 5, 9 and so on are the ones paid in ZiG. Payments go back 43
        // days and the rates 89, so a rate is normally found; the check keeps a day without one in
        // dollars.
        if (p.method == QLatin1String("cash") && receiptNumber % 4 == 1 &&
            zigRates.contains(p.at.date())) {
            const ExchangeRate rate = zigRates.value(p.at.date());
            currency = rate.currency.code;
            // Only the tender is in ZiG; amount_cents stays in dollars. At a rate of 27.12, a
            // receipt for 50 dollars has a tender of 1356.00 ZiG, stored as 135600.
            tendered = fromBase(Money::fromCents(p.cents), rate).cents;
            rateMicros = rate.micros;
        }
        db.exec(QStringLiteral(
                    "INSERT INTO receipts (school_id, number, student_id, amount_cents, "
                    "payment_method, bank_id, bank_reference, receipt_type, date_paid, paid_date, "
                    "status, breakdown, data, created_by, created_at, currency, "
                    "tendered_amount_cents, exchange_rate_micros) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'used', ?, ?, ?, ?, ?, ?, ?)"),
                {school.id, receiptNumber, studentIds[p.student], p.cents, p.method,
                 p.bank.isValid() ? p.bank : QVariant(QMetaType(QMetaType::LongLong)),
                 p.bank.isValid() ? QStringLiteral("TRX%1").arg(700000 + receiptNumber) : QString(),
                 type, p.at.toUTC().toString(Qt::ISODateWithMs), isoDate(p.at.date()),
                 encodeJson(combined ? p.lines : QJsonArray()), encodeJson(data), clerk,
                 p.at.toUTC().toString(Qt::ISODateWithMs), currency, tendered, rateMicros});
    }
    // Two spoilt receipts, as every real book has.
    db.exec(QStringLiteral("UPDATE receipts SET status = 'void', voided_on = paid_date WHERE "
                           "school_id = ? AND "
                           "number IN (7, 61)"),
            {school.id});

    // Expenses in every category and fund, and one donation.
    const QStringList funds = {QStringLiteral("SFF"), QStringLiteral("SDC"), QStringLiteral("GPF")};
    const QStringList payees = {
        QStringLiteral("ZESA Holdings"), QStringLiteral("City of Harare"),
        QStringLiteral("Office Mart"),   QStringLiteral("BuildRite Hardware"),
        QStringLiteral("Harare Bus Co"), QStringLiteral("Staff payroll")};
    QList<qint64> expenseCategoryIds;
    {
        // The expense categories are not made here but read from the school's rows; their order by
        // id decides which payee goes with which category.
        QSqlQuery q = db.exec(
            QStringLiteral("SELECT id FROM expense_categories WHERE school_id = ? ORDER BY id"),
            {school.id});
        while (q.next())
            expenseCategoryIds.append(q.value(0).toLongLong());
    }
    // Runs from zero downwards in the order the entries are inserted. Their dates are drawn at
    // random, so the balances do not follow the calendar.
    qint64 balance = 0;
    for (int e = 0; e < 48; ++e) {
        // The 48 entries go round the six categories eight times and round the three funds sixteen
        // times.
        const int category = 1 + e % 6;
        const QDate day = today.addDays(-rng.bounded(44));
        // The first category costs 900 to 1,290 dollars in whole tens, the others between 20.00
        // and 419.99.
        const qint64 cents =
            category == 1 ? 90000 + rng.bounded(40) * 1000 : 2000 + rng.bounded(40000);
        // The first category is always paid by bank, and no draw is made for it; of the others,
        // about one in three is.
        const bool byBank = category == 1 || rng.bounded(3) == 0;
        const QString fund = funds[e % 3];
        balance -= cents;
        QJsonObject data{{QStringLiteral("vendor"), payees[category - 1]},
                         {QStringLiteral("reference"), QStringLiteral("PV-%1").arg(1000 + e)},
                         {QStringLiteral("fund_type"), fund},
                         {QStringLiteral("school"), QString::number(school.id)}};
        // Paid from the school's main account, so the books draw on a bank that has money.
        if (byBank)
            data.insert(QStringLiteral("bank"), QString::number(bankId(1)));
        // Where the school has fewer than six categories, the position itself is stored in place
        // of the missing id. The entry number joins the day and a serial number from 1, so it
        // stays unique when two expenses share a day.
        db.exec(
            QStringLiteral(
                "INSERT INTO cashbook_entries (school_id, entry_number, transaction_type, "
                "category, amount_cents, entry_date, payment_method, description, "
                "balance_after_cents, data, created_by, created_at, updated_at) "
                "VALUES (?, ?, 'EXPENSE', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {school.id,
             QStringLiteral("EXP-%1-%2").arg(day.toString(QStringLiteral("yyyyMMdd"))).arg(e + 1),
             QString::number(expenseCategoryIds.value(category - 1, category)), cents, isoDate(day),
             byBank ? QStringLiteral("bank_transfer") : QStringLiteral("cash"),
             QStringLiteral("%1 | Payee: %2 | Ref: PV-%3")
                 .arg(fund, payees[category - 1])
                 .arg(1000 + e),
             balance, encodeJson(data), bursar, now, now});
    }
    // The one income entry, 1,500 dollars. It is inserted last and so builds on the balance left
    // by the expenses, although it is dated 20 days ago.
    db.exec(
        QStringLiteral(
            "INSERT INTO cashbook_entries (school_id, entry_number, transaction_type, category, "
            "amount_cents, entry_date, payment_method, description, balance_after_cents, "
            "data, created_by, created_at, updated_at) "
            "VALUES (?, 'INC-0001', 'INCOME', 'General', 150000, ?, 'bank_transfer', "
            "'Donation from the alumni association', ?, ?, ?, ?, ?)"),
        {school.id, isoDate(today.addDays(-20)), balance + 150000,
         encodeJson(QJsonObject{{QStringLiteral("bank"), QString::number(bankId(1))}}), bursar, now,
         now});

    // Deposits of cash takings: one matched in full, one partly, one not yet.
    auto cashOn = [&](const QDate &from, const QDate &to) {
        // Collects the id and amount of dollar cash receipts not yet deposited, both end days
        // included. ZiG receipts are left out because the deposits are summed in dollars, and
        // voided ones because their money is not counted.
        QList<std::pair<qint64, qint64>> out;
        QSqlQuery q = db.exec(
            QStringLiteral("SELECT id, amount_cents FROM receipts WHERE school_id = ? AND "
                           "payment_method = 'cash' AND currency = 'USD' AND status = 'used' AND "
                           "deposit_id IS NULL AND paid_date BETWEEN ? AND ? "
                           "ORDER BY number"),
            {school.id, isoDate(from), isoDate(to)});
        while (q.next())
            out.append({q.value(0).toLongLong(), q.value(1).toLongLong()});
        return out;
    };
    // The two day numbers count back from today, so fromDays is the larger. When unmatched is set,
    // partial has no effect, because the matching is skipped altogether.
    struct Dep {
        int fromDays, toDays;
        bool partial, unmatched;
        int bank;
    };
    // The three ranges do not overlap, so the takings a deposit leaves unmatched are not counted
    // again in the next one.
    const Dep deps[] = {
        {40, 30, false, false, 1}, {29, 20, true, false, 2}, {19, 12, false, true, 1}};
    int depositIndex = 0;
    for (const Dep &d : deps) {
        const auto receipts = cashOn(today.addDays(-d.fromDays), today.addDays(-d.toDays));
        qint64 total = 0;
        for (const auto &r : receipts)
            total += r.second;
        // A range without cash takings makes no deposit and uses up no reference number; the first
        // deposit made is DEP-5001.
        if (total == 0)
            continue;
        // Banked on the day after the range ends: takings from 40 to 30 days ago are deposited 29
        // days ago.
        const QDate day = today.addDays(-d.toDays + 1);
        const QSqlQuery q = db.exec(
            QStringLiteral(
                "INSERT INTO bank_deposits (school_id, bank_id, deposit_date, amount_cents, "
                "reference, notes, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {school.id, bankId(d.bank), isoDate(day), total,
             QStringLiteral("DEP-%1").arg(++depositIndex + 5000),
             QStringLiteral("Cash takings banked"), bursar, now});
        const qint64 depositId = db.lastInsertId(q);
        if (d.unmatched)
            continue;
        // A partial match links the first half by receipt number, rounded down: of 7 receipts, 3
        // are linked, while the deposit's amount still covers all 7.
        const qsizetype matched = d.partial ? receipts.size() / 2 : receipts.size();
        for (qsizetype i = 0; i < matched; ++i)
            db.exec(QStringLiteral("UPDATE receipts SET deposit_id = ? WHERE id = ? AND "
                                   "school_id = ?"),
                    {depositId, receipts[i].first, school.id});
    }
    // Filled by SQL: the school's records are booked as an upgraded database's are.
    gl::bookUnbooked(db);
    // The records are committed together with their ledger bookings and the settings row that
    // marks the school as filled, so a run that stops earlier can start again from the beginning.
    tx.commit();
}

// School 1 has no suffix, so its accounts are plain "admin" and "clerk"; school 2 has "admin2" and
// "clerk2".
QString suffixOf(int n)
{
    return n == 1 ? QString() : QString::number(n);
}

// The school of demo school n (2, 3, ...): the one its accounts are in, else a new one.
SchoolId demoSchool(Storage &db, int n)
{
    // One remaining account is enough to find the school again. The accounts are its only mark, so
    // createAccounts has to follow for a new school, or the next run would not recognise it.
    for (const Account &a : kAccounts) {
        if (const auto v =
                db.scalar(QStringLiteral("SELECT school_id FROM users WHERE username = ?"),
                          {QString::fromLatin1(a.username) + suffixOf(n)}))
            return SchoolId{v->toLongLong()};
    }
    Transaction tx(db);
    const SchoolId school = createSchool(db, QStringLiteral("Korvane Demo School %1").arg(n));
    tx.commit();
    return school;
}

} // namespace

void createDemoAccounts(Storage &db, Auth &auth)
{
    createAccounts(db, auth, {{SchoolId{1}, QString()}});
}

void fillDemoSchool(Storage &db)
{
    // Expects createDemoAccounts to have run, so that the records have a clerk and a bursar as
    // their creators.
    fillSchool(db,
               {SchoolId{1}, QString(), QStringLiteral("Korvane Demo High School"), 320, 20240105});
}

void createDemoSchools(Storage &db, Auth &auth, int count, bool withData)
{
    QList<std::pair<SchoolId, QString>> schools;
    // The count includes school 1, which is handled by the functions above: a count of 3 makes
    // schools 2 and 3, and a count of 1 or less makes none.
    for (int n = 2; n <= count; ++n)
        schools.append({demoSchool(db, n), suffixOf(n)});
    // All schools go in one call, so the accounts it creates share one password, shown on a single
    // line.
    createAccounts(db, auth, schools);
    if (!withData)
        return;
    // Each further school is small, with 24 students, and adds its id to the seed so that its
    // people and payments differ from those of the others.
    for (const auto &[school, suffix] : schools)
        fillSchool(db, {school, suffix, QStringLiteral("Korvane Demo School %1").arg(suffix), 24,
                        20240105u + quint32(school.id)});
}

} // namespace korvane::server
