#pragma once

#include <QDate>
#include <QString>

namespace korvane {

// The days the books may carry, checked by the pages before sending and by the server on
// every write. `today` comes from the caller's clock.
//
// Every entry lies from 1 January 2000 to a year after today; a receipt, being money taken,
// no later than tomorrow (a day's grace for clocks and time zones).
enum class DatedRecord { Receipt, Entry };

inline const QDate kFirstBookDay{2000, 1, 1};

// Why `day` cannot be the date of such a record, beginning with the field's name (for example
// "date_paid cannot be after 2027-01-04"); empty when it can. An invalid day is not judged.
QString recordDateProblem(const QString &field, const QDate &day, DatedRecord kind,
                          const QDate &today);

} // namespace korvane
