#pragma once

#include "exchange_rate.h"

#include <QByteArray>
#include <QList>

namespace korvane {

// One line of a file of published rates, and what importing it would do.
struct RateImportRow {
    enum class Action { Record, Replace, Same, Refuse };
    int line = 0; // in the file, 1-based
    RecordedRate rate;
    Action action = Action::Refuse;
    QString detail; // why it is refused, or the rate it replaces
};

struct RateImportPreview {
    QString error; // the file cannot be read at all
    QList<RateImportRow> rows;
    int count(RateImportRow::Action a) const;
    // The rows to send: those recorded anew, and those replacing a recorded rate when asked.
    QList<RecordedRate> toSend(bool replace) const;
};

// Reads a CSV of published rates, "date, rate[, source]" per line (an optional header line),
// in `currency` per US dollar, against the rates already recorded. A line without a source
// takes `defaultSource`; a day after `today`, a date that does not read (YYYY-MM-DD), a rate
// that does not (zero or less, more than six places), a day twice in the file, and a line
// without a source are refused, each with its reason. Nothing is guessed.
RateImportPreview previewRateImport(const QByteArray &file, const CurrencyCode &currency,
                                    const QString &defaultSource, QDate today,
                                    const QList<RecordedRate> &recorded);

} // namespace korvane
