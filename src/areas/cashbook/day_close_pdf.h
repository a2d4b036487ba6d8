#pragma once

#include "core/day_close.h"
#include "core/school_details.h"

#include <QByteArray>
#include <QString>

class QPagedPaintDevice;

namespace korvane {

// The day close report on A4, laid out in points: the school, whose day and when it was
// closed, the receipts of the day (count, first and last number, voids), the totals per
// payment method, fund and currency, the cash expected, counted and the difference per
// currency (with the notes and coins when counted so), the note, and lines for the clerk's and
// the bursar's signatures.
bool paintDayClose(QPagedPaintDevice &device, const DayCloseRecord &close,
                   const SchoolDetails &school);

// The same as PDF bytes; empty when it could not be made.
QByteArray dayClosePdf(const DayCloseRecord &close, const SchoolDetails &school);

// "Day close <yyyy-MM-dd> <user>" and "DayClose_<yyyy-MM-dd>_<user>.pdf".
QString dayCloseTitle(const DayCloseRecord &close);
QString dayClosePdfFileName(const DayCloseRecord &close);

// "Cash", "Bank Transfer", "EcoCash", "Cheque" for a payment method as stored.
QString paymentMethodLabel(const QString &method);
// A fund key's name; "No fund" for none.
QString dayFundLabel(const QString &fundKey);
// "-5.00 (Short)", "2.00 (Over)", "0.00 (Balanced)".
QString differenceText(Money difference);

} // namespace korvane
