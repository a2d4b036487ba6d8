#include "store_banks.h"

#include "json_input.h"
#include "paging.h"
#include "storage.h"

namespace korvane::server {

namespace {

// A row of `id, name, account_number, branch, currency`.
QJsonObject bankRow(const QSqlQuery &q)
{
    return QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                       {QStringLiteral("name"), q.value(1).toString()},
                       {QStringLiteral("account_number"), q.value(2).toString()},
                       {QStringLiteral("branch"), q.value(3).toString()},
                       {QStringLiteral("currency"), q.value(4).toString()}};
}

} // namespace

QJsonArray BankStore::banks() const
{
    QSqlQuery q = exec(QStringLiteral("SELECT id, name, account_number, branch, currency FROM "
                                      "banks WHERE %school AND deleted = 0 ORDER BY id"));
    QJsonArray out;
    while (q.next())
        out.append(bankRow(q));
    return out;
}

std::optional<QJsonObject> BankStore::bank(qint64 id) const
{
    QSqlQuery q = exec(QStringLiteral("SELECT id, name, account_number, branch, currency FROM "
                                      "banks WHERE %school AND deleted = 0 AND id = ?"),
                       {id});
    if (!q.next())
        return std::nullopt;
    return bankRow(q);
}

std::optional<qint64> BankStore::byIdOrName(const QString &idOrName) const
{
    bool numeric = false;
    const qint64 id = idOrName.toLongLong(&numeric);
    const auto found =
        numeric ? scalar(QStringLiteral("SELECT id FROM banks WHERE id = ? AND %school AND "
                                        "deleted = 0"),
                         {id})
                : scalar(QStringLiteral("SELECT id FROM banks WHERE lower(name) = lower(?) AND "
                                        "%school AND deleted = 0"),
                         {idOrName});
    if (!found)
        return std::nullopt;
    return found->toLongLong();
}

std::optional<QString> BankStore::currencyOf(qint64 bank) const
{
    const auto c = scalar(
        QStringLiteral("SELECT currency FROM banks WHERE id = ? AND %school AND deleted = 0"),
        {bank});
    if (!c)
        return std::nullopt;
    return c->toString();
}

bool BankStore::holdsMoney(qint64 bank) const
{
    return scalar(QStringLiteral("SELECT 1 FROM bank_deposits WHERE bank_id = ? AND %school"),
                  {bank}) ||
           scalar(QStringLiteral("SELECT 1 FROM receipts WHERE bank_id = ? AND %school"), {bank}) ||
           scalar(QStringLiteral("SELECT 1 FROM ledger_lines l JOIN ledger_accounts a ON "
                                 "a.id = l.account_id WHERE %school(a) AND a.kind = "
                                 "'bank' AND a.ref_id = ?"),
                  {bank});
}

bool BankStore::nameTaken(const QString &name, qint64 except) const
{
    return scalar(QStringLiteral("SELECT 1 FROM banks WHERE %school AND deleted = 0 AND "
                                 "lower(trim(name)) = lower(trim(?)) AND id <> ?"),
                  {name, except})
        .has_value();
}

qint64 BankStore::addBank(const BankFields &b) const
{
    return insert(QStringLiteral("INSERT INTO banks (school_id, name, account_number, branch, "
                                 "currency) VALUES (%school_id, ?, ?, ?, ?)"),
                  {b.name, b.accountNumber, b.branch, b.currency});
}

void BankStore::changeBank(qint64 id, const BankFields &b) const
{
    exec(QStringLiteral("UPDATE banks SET name = ?, account_number = ?, branch = ?, "
                        "currency = ? WHERE id = ? AND %school"),
         {b.name, b.accountNumber, b.branch, b.currency, id});
}

void BankStore::hideBank(qint64 id) const
{
    exec(QStringLiteral("UPDATE banks SET deleted = 1 WHERE id = ? AND %school"), {id});
}

QString BankStore::depositCondition(const DepositFilter &filter, QVariantList &binds)
{
    QString where = QStringLiteral("1 = 1");
    if (filter.start) {
        where += QStringLiteral(" AND d.deposit_date >= ?");
        binds << isoDate(*filter.start);
    }
    if (filter.end) {
        where += QStringLiteral(" AND d.deposit_date <= ?");
        binds << isoDate(*filter.end);
    }
    if (!filter.bank.isEmpty()) {
        bool numeric = false;
        const qint64 bid = filter.bank.toLongLong(&numeric);
        where += numeric ? QStringLiteral(" AND d.bank_id = ?")
                         : QStringLiteral(" AND lower(b.name) = lower(?)");
        binds << (numeric ? QVariant(bid) : QVariant(filter.bank));
    }
    if (!filter.search.isEmpty())
        where += searchCondition(filter.search,
                                 {QStringLiteral("d.reference"), QStringLiteral("d.notes")}, binds);
    return where;
}

qint64 BankStore::addDeposit(const DepositFields &d) const
{
    return insert(
        QStringLiteral("INSERT INTO bank_deposits (school_id, bank_id, deposit_date, amount_cents, "
                       "reference, notes, client_ref, created_by, created_at, currency) "
                       "VALUES (%school_id, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {d.bank, isoDate(d.day), d.amount.cents(), d.reference, d.notes,
         d.clientRef.isEmpty() ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(d.clientRef),
         d.createdBy, nowIsoUtc(), d.currency});
}

DepositHead BankStore::depositHead(qint64 deposit) const
{
    QSqlQuery d = exec(QStringLiteral("SELECT d.bank_id, d.deposit_date, b.name, d.currency FROM "
                                      "bank_deposits d "
                                      "JOIN banks b ON b.id = d.bank_id WHERE d.id = ? AND "
                                      "%school(d)"),
                       {deposit});
    d.next();
    return {d.value(0).toLongLong(), d.value(1).toString(), d.value(2).toString(),
            d.value(3).toString()};
}

std::optional<MatchCandidate> BankStore::matchCandidate(qint64 receipt) const
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT r.deposit_id, r.status, r.number, r.bank_id, r.paid_date, b.name, "
                       "r.currency "
                       "FROM receipts r LEFT JOIN banks b ON b.id = r.bank_id WHERE r.id = ? AND "
                       "%school(r)"),
        {receipt});
    if (!q.next())
        return std::nullopt;
    MatchCandidate c;
    if (!q.value(0).isNull())
        c.deposit = q.value(0).toLongLong();
    c.status = q.value(1).toString();
    c.number = q.value(2).toLongLong();
    if (!q.value(3).isNull())
        c.bank = q.value(3).toLongLong();
    c.paidDate = q.value(4).toString();
    c.bankName = q.value(5).toString();
    c.currency = q.value(6).toString();
    return c;
}

bool BankStore::match(qint64 deposit, qint64 receipt) const
{
    return exec(QStringLiteral("UPDATE receipts SET deposit_id = ? WHERE id = ? AND %school AND "
                               "status = 'used' AND (deposit_id IS NULL OR deposit_id = ?)"),
                {deposit, receipt, deposit})
               .numRowsAffected() == 1;
}

std::optional<qint64> BankStore::receiptNumber(qint64 receipt) const
{
    const auto n =
        scalar(QStringLiteral("SELECT number FROM receipts WHERE id = ? AND %school"), {receipt});
    if (!n)
        return std::nullopt;
    return n->toLongLong();
}

} // namespace korvane::server
