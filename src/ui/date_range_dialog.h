#pragma once

#include <QCoroTask>
#include <QDate>
#include <QString>

#include <optional>
#include <utility>

class QWidget;

namespace korvane {

// Asks for a range of days in a small dialog ("From", "To", OK/Cancel), each day between
// `earliest` and `latest`. The chosen days as picked (possibly reversed), or nothing when
// cancelled or when `parent` closed meanwhile.
QCoro::Task<std::optional<std::pair<QDate, QDate>>> askDateRange(QWidget *parent, QDate from,
                                                                 QDate to, QDate earliest,
                                                                 QDate latest,
                                                                 QString displayFormat);

// Asks for one day on a calendar (named "calendar") in a dialog named `objectName`, the day
// between `earliest` and `latest`. The chosen day, or nothing when cancelled or when `parent`
// closed meanwhile.
QCoro::Task<std::optional<QDate>> askDay(QWidget *parent, QString objectName, QString title,
                                         QDate selected, QDate earliest, QDate latest);

} // namespace korvane
