#pragma once

#include <QStringList>

namespace korvane::bench {

// The cashbook page loading one day of 2,000 receipts and 500 expenses out of a year of
// 100,000 receipts on korvane-server, until its figures are drawn, against fetching the same
// two answers with a bare QNetworkAccessManager and parsing them.
int runCashbookDay(const QStringList &args);
// The measuring process: the page needs a QApplication.
int runCashbookDayChild(int argc, char **argv);

} // namespace korvane::bench
