/*
 * Writes rows as CSV text: encodeCsv passes each value through csvCell, which first marks formulas
 * with an apostrophe and then quotes what needs it. A signed value counts as a formula unless
 * isPlainNumber accepts it.
 */
#include "csv_writer.h"

namespace korvane {

namespace {

// One optional sign, then digits with at most one dot, and at least one digit: "-3.00" passes, "-"
// and "-1+2" do not.
bool isPlainNumber(const QString &v)
{
    qsizetype i = 0;
    if (i < v.size() && (v[i] == u'-' || v[i] == u'+'))
        ++i;
    bool digits = false;
    bool dot = false;
    for (; i < v.size(); ++i) {
        const char16_t c = v[i].unicode();
        if (c >= u'0' && c <= u'9') {
            digits = true;
        } else if (c == u'.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    return digits;
}

// Judged on the text as a spreadsheet reads it, which drops leading blanks: " =1" runs too.
bool looksLikeFormula(const QString &v)
{
    if (v.isEmpty())
        return false;
    // Looked at before trimming, which would strip the tab or CR.
    if (v.front() == u'\t' || v.front() == u'\r')
        return true;
    const QString t = v.trimmed();
    if (t.isEmpty())
        return false;
    const char16_t c = t.front().unicode();
    const bool risky = c == u'=' || c == u'+' || c == u'-' || c == u'@';
    return risky && !isPlainNumber(t);
}

} // namespace

QString csvCell(const QString &value)
{
    // Marking comes before quoting so that the apostrophe lands inside the quotes: =A1,B1 becomes
    // "'=A1,B1".
    QString v = looksLikeFormula(value) ? QLatin1Char('\'') + value : value;
    const bool quote =
        v.contains(u',') || v.contains(u'"') || v.contains(u'\r') || v.contains(u'\n');
    if (!quote)
        return v;
    // Inner quotes are doubled before the enclosing pair is added, which must stay single.
    v.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

QString encodeCsv(const QList<QStringList> &rows)
{
    QString out;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r > 0)
            out += QLatin1String("\r\n");
        const QStringList &row = rows[r];
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                out += QLatin1Char(',');
            out += csvCell(row[c]);
        }
    }
    return out;
}

} // namespace korvane
