/*
 * Writes a school's whole general ledger as one plain-text journal. journalText() first loads the
 * accounts into maps of name and currency by account id, then writes the commodity lines, the
 * recorded rates and finally the entries, taking names and currencies from those maps as it goes
 * through the ledger lines. Names, numbers, descriptions and tag values pass through plain() or
 * tagValue() first, because the format gives meaning to punctuation and to two blanks in a row.
 */
#include "journal_export.h"

#include "general_ledger.h"
#include "ledger_statements.h"
#include "sql_row.h"
#include "storage.h"

#include "core/money.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

namespace korvane::server {

namespace {

// Text fit for a journal field: no line breaks, no characters that start a comment, a tag or
// a virtual posting, no run of blanks (two blanks end an account name).
QString plain(QString s)
{
    static const QRegularExpression unsafe(QStringLiteral("[:;()\\[\\]#|\\t\\r\\n\\x00-\\x1f]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Unsafe characters become blanks before runs of blanks are joined; the other way round would
    // leave new double blanks. "Fees; term 1 (late)" comes out as "Fees term 1 late".
    s.replace(unsafe, QStringLiteral(" "));
    s.replace(blanks, QStringLiteral(" "));
    return s.trimmed();
}

// A comma would end the tag and start the next one, so it is dropped: "Term 1, 2024" becomes
// "Term_1_2024".
QString tagValue(QString s)
{
    return plain(s).remove(QLatin1Char(',')).replace(QLatin1Char(' '), QLatin1Char('_'));
}

} // namespace

// The kind picks the parent account, and an unknown kind goes under "other". plain() takes colons
// out of the leaf, since a colon would open another level: a cash account 1000 named "Petty: cash"
// becomes "assets:cash:1000 Petty cash".
QString journalAccountName(const QString &kind, const QString &code, const QString &name)
{
    static const QHash<QString, QString> places = {
        {gl::kCash, QStringLiteral("assets:cash")},
        {gl::kBank, QStringLiteral("assets:bank")},
        {gl::kReceivable, QStringLiteral("assets:receivable")},
        {gl::kAdvance, QStringLiteral("liabilities:fees received in advance")},
        {gl::kFeeIncome, QStringLiteral("income:fees")},
        {gl::kOtherIncome, QStringLiteral("income:other")},
        {gl::kExpense, QStringLiteral("expenses")},
        {gl::kSurplus, QStringLiteral("equity")},
        {gl::kFx, QStringLiteral("income:exchange")}};
    QString leaf = plain(code + QLatin1Char(' ') + name);
    if (leaf.isEmpty())
        leaf = QStringLiteral("account");
    return places.value(kind, QStringLiteral("other")) + QLatin1Char(':') + leaf;
}

QString journalText(Storage &db, SchoolId school)
{
    QHash<qint64, QString> names, currencies;
    QStringList foreign;
    for (const LedgerAccount &a : ledgerAccounts(db, school)) {
        names.insert(a.id, journalAccountName(a.kind, a.code, a.name));
        currencies.insert(a.id, a.currency);
        if (a.currency != gl::kBaseCurrency && !foreign.contains(a.currency))
            foreign.append(a.currency);
    }
    foreign.sort();
    QString out;
    out += QStringLiteral("; The general ledger of school %1, written by korvane-server.\n"
                          "; Amounts are in the school's currency, exact to the cent; money of "
                          "another currency\n; is written in it at the dollars it was booked "
                          "at, and each recorded rate is a price\n; (dollars in that currency), "
                          "so that valuing at a date gives the statements' figures.\n\n"
                          "commodity $1000.00\n")
               .arg(school.id);
    for (const QString &c : foreign)
        out += QStringLiteral("commodity %1 1000.00\n").arg(c);
    for (const QString &c : foreign) {
        QSqlQuery pq = db.exec(QStringLiteral("SELECT rate_date, rate_micros FROM exchange_rates "
                                              "WHERE school_id = ? AND currency = ? "
                                              "ORDER BY rate_date"),
                               {school.id, c});
        while (pq.next())
            out += QStringLiteral("P %1 $ %2 %3\n")
                       .arg(pq.value(0).toString(), c, gl::rateText(pq.value(1).toLongLong()));
    }
    out += QLatin1Char('\n');
    // One row comes back for each ledger line, with the entry's fields repeated. Ordering by entry
    // id within the date keeps an entry's lines together, which the loop below relies on to start
    // a transaction once. An entry without lines is not written.
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT e.id, e.entry_date, e.source_type, e.number, e.description, "
                               "l.account_id, l.amount_cents, l.fund, l.fee_code, "
                               "l.foreign_cents "
                               "FROM ledger_entries e JOIN ledger_lines l ON l.entry_id = e.id "
                               "WHERE e.school_id = ? ORDER BY e.entry_date, e.id, l.id"),
                {school.id});
    SqlRow r(q);
    qint64 current = -1;
    while (r.next()) {
        const qint64 entry = r.id("id");
        if (entry != current) {
            if (current >= 0)
                out += QLatin1Char('\n');
            current = entry;
            const QString number = plain(r.text("number"));
            // The arg() calls apply to the last literal alone, so a %1 in a description stays
            // plain text. A header looks like "2024-03-01 (RCT-000012) Term fees  ; entry:7,
            // source:receipt", without the brackets when there is no number.
            out += r.text("entry_date") +
                   (number.isEmpty() ? QString() : QStringLiteral(" (") + number + u')') +
                   QLatin1Char(' ') + plain(r.text("description")) +
                   QStringLiteral("  ; entry:%1, source:%2\n")
                       .arg(entry)
                       .arg(tagValue(r.text("source_type")));
        }
        const qint64 dollars = r.id("amount_cents");
        const QString currency = currencies.value(r.id("account_id"), gl::kBaseCurrency);
        // In the foreign form the sign goes with the posted amount, while the cost after @@ is a
        // total without sign: -920 foreign cents booked at -1000 gives "EUR -9.20 @@ $10.00". A
        // line of a foreign account with no foreign_cents stays in dollars.
        QString amount = QStringLiteral("$") + Money::fromCents(dollars).toPlainText();
        // The foreign money with the dollars it is booked at: its cost, by which the entry
        // balances.
        if (currency != gl::kBaseCurrency && !r.isNull("foreign_cents"))
            amount = currency + QLatin1Char(' ') +
                     Money::fromCents(r.id("foreign_cents")).toPlainText() +
                     QStringLiteral(" @@ $") + Money::fromCents(std::abs(dollars)).toPlainText();
        // Two blanks must part the name from the amount, as account names hold single blanks.
        QString line = QStringLiteral("    ") + names.value(r.id("account_id")) +
                       QStringLiteral("  ") + amount;
        QStringList tags;
        if (const QString f = tagValue(r.text("fund")); !f.isEmpty())
            tags << QStringLiteral("fund:") + f;
        if (const QString c = tagValue(r.text("fee_code")); !c.isEmpty())
            tags << QStringLiteral("fee:") + c;
        if (!tags.isEmpty())
            line += QStringLiteral("  ; ") + tags.join(QStringLiteral(", "));
        out += line + QLatin1Char('\n');
    }
    return out;
}

} // namespace korvane::server
