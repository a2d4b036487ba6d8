#pragma once

#include "money.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace korvane {

// The ledger's accounts and their entries as the server gives them: an account's register
// between two days with its running balance, and a student's statement of account for the
// parents. Read, not computed: every balance is the server's.

struct LedgerAccount {
    qint64 id = 0;
    QString code;
    QString name;
    QString kind; // "cash", "bank", "receivable", "advance", "fee_income", "expense", ...
    Money balance;
};
// The accounts of GET /api/ledger/accounts/; nothing, with `error`, for another answer.
std::optional<QList<LedgerAccount>> ledgerAccountsFrom(const QJsonObject &answer,
                                                       QString *error = nullptr);
// "1000 · Cash on hand".
QString accountChoiceText(const LedgerAccount &account);

struct RegisterEntry {
    QDate date;
    QString recordType; // "receipt", "invoice_void", ...
    QString number;     // the record's number
    QString description;
    QString fund;
    bool reversal = false; // the undoing of an earlier entry (a changed or deleted record)
    Money debit;
    Money credit;
    Money balance; // after the entry, signed to the account's nature
};

struct AccountRegister {
    LedgerAccount account;
    QDate start;
    QDate end;
    Money opening;
    QList<RegisterEntry> entries;
    Money closing;
};
std::optional<AccountRegister> accountRegisterFrom(const QJsonObject &answer,
                                                   QString *error = nullptr);
// "Receipt", "Receipt void", "Deposit", "Bank charge", ...: the type as a word; a reversal says
// so ("Expense reversed").
QString recordTypeLabel(const QString &recordType, bool reversal = false);

struct StatementOfAccount {
    qint64 studentId = 0;
    QString studentName;
    QString admissionNumber;
    QString grade;
    QDate start;
    QDate end;
    Money opening; // what the student owed (above zero) or was owed (below) at the start
    QList<RegisterEntry> lines;
    Money closing;
};
std::optional<StatementOfAccount> statementOfAccountFrom(const QJsonObject &answer,
                                                         QString *error = nullptr);
// A balance as a parent reads it: "$20.00 owed", "$80.00 in credit", "Nothing owed".
QString owedText(Money balance);

} // namespace korvane
