/*
 * Checks a CSV of exchange rates against those already recorded and tells, line by line, what
 * importing it would do, without recording anything itself. previewRateImport decodes and parses
 * the file, then makes a row of each rate line; the first check that fails writes the row's detail
 * and leaves it refused. Rows that pass are compared with the recorded rate of that day, and
 * toSend later picks out the ones to send.
 */
#include "rate_import.h"

#include "csv_reader.h"

#include <QHash>

namespace korvane {

int RateImportPreview::count(RateImportRow::Action a) const
{
    return int(std::count_if(rows.cbegin(), rows.cend(),
                             [a](const RateImportRow &r) { return r.action == a; }));
}

QList<RecordedRate> RateImportPreview::toSend(bool replace) const
{
    QList<RecordedRate> out;
    for (const RateImportRow &r : rows)
        if (r.action == RateImportRow::Action::Record ||
            (replace && r.action == RateImportRow::Action::Replace))
            out.append(r.rate);
    return out;
}

RateImportPreview previewRateImport(const QByteArray &file, const CurrencyCode &currency,
                                    const QString &defaultSource, QDate today,
                                    const QList<RecordedRate> &recorded)
{
    RateImportPreview out;
    QString text;
    if (!decodeUtf8Strict(file, &text)) {
        out.error = QStringLiteral("The file is not UTF-8 text");
        return out;
    }
    const CsvParseResult csv = parseCsv(text);
    if (!csv.ok) {
        out.error = csv.error;
        return out;
    }
    // Only rates of the imported currency count, keyed by day; a later entry for the same day
    // overwrites an earlier one.
    QHash<QDate, ExchangeRate> known;
    for (const RecordedRate &r : recorded)
        if (r.rate.currency == currency)
            known.insert(r.date, r.rate);
    QHash<QDate, int> seen; // day -> line first giving it
    for (qsizetype i = 0; i < csv.rows.size(); ++i) {
        const QStringList &cells = csv.rows[i];
        const int line = csv.lineNumbers.value(i, int(i) + 1);
        const QString dateText = cells.value(0).trimmed();
        const QDate date = QDate::fromString(dateText, Qt::ISODate);
        // A first line naming its columns is a header, not a refused rate.
        if (i == 0 && !date.isValid() &&
            dateText.compare(QLatin1String("date"), Qt::CaseInsensitive) == 0)
            continue;
        RateImportRow row;
        row.line = line;
        row.rate.date = date;
        row.rate.rate.currency = currency;
        row.rate.source = cells.value(2).trimmed();
        if (row.rate.source.isEmpty())
            row.rate.source = defaultSource.trimmed();
        const auto rate = ExchangeRate::parse(cells.value(1), currency);
        // The length test matters because Qt's ISO reading can accept a date with a time after it;
        // only the bare ten characters pass.
        if (!date.isValid() || dateText.size() != 10)
            row.detail = QStringLiteral("\"%1\" is not a date (YYYY-MM-DD)").arg(dateText);
        else if (date > today)
            row.detail = QStringLiteral("%1 is a day still to come").arg(dateText);
        else if (!rate)
            row.detail = QStringLiteral("\"%1\" is not a rate above zero with at most six places")
                             .arg(cells.value(1).trimmed());
        else if (row.rate.source.isEmpty())
            row.detail = QStringLiteral("No source: say where the rate was published");
        else if (seen.contains(date))
            row.detail = QStringLiteral("%1 is given already on line %2")
                             .arg(dateText)
                             .arg(seen.value(date));
        // A rate that parsed is kept even on a refused row, so the row still carries it.
        if (rate)
            row.rate.rate = *rate;
        // An empty detail means that every check passed, so the date is valid and rate holds a
        // value that can be dereferenced below. Only such a line marks its day as seen: a refused
        // line does not block a later good one for the same day.
        if (row.detail.isEmpty()) {
            seen.insert(date, line);
            if (!known.contains(date)) {
                row.action = RateImportRow::Action::Record;
            } else if (known.value(date) == *rate) {
                row.action = RateImportRow::Action::Same;
            } else {
                row.action = RateImportRow::Action::Replace;
                row.detail = QStringLiteral("Replaces %1").arg(known.value(date).toText());
            }
        }
        out.rows.append(row);
    }
    if (out.rows.isEmpty() && out.error.isEmpty())
        out.error = QStringLiteral("The file holds no rates");
    return out;
}

} // namespace korvane
