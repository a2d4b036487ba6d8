#pragma once

#include "schools.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvane::server {

class Storage;

// The school's chart as the statements, the register and the journal name it.
struct LedgerAccount {
    qint64 id = 0;
    QString kind;
    qint64 refId = 0;
    QString code;
    QString name;
    QString currency; // a cash or bank account's; dollars for every other
};
QList<LedgerAccount> ledgerAccounts(Storage &db, SchoolId school);

// The statements, read from the ledger's dated lines: as at the end of a day, or for a period
// with both ends included.
QJsonObject trialBalanceJson(Storage &db, SchoolId school, const QDate &asAt);
QJsonObject financialPositionJson(Storage &db, SchoolId school, const QDate &asAt);
QJsonObject incomeStatementJson(Storage &db, SchoolId school, const QDate &start, const QDate &end);
QJsonObject cashFlowJson(Storage &db, SchoolId school, const QDate &start, const QDate &end);
QJsonObject statementNotesJson(Storage &db, SchoolId school, const QDate &start, const QDate &end);

} // namespace korvane::server
