/*
 * Builds a plain text report from the facts it is handed: the state of the program, the items set
 * aside and the latest error lines of the log. diagnosticsReport gathers the lines, takes the
 * errors from errorLines and redacts everything at the end.
 */
#include "diagnostics_report.h"

#include "log.h"

namespace korvane {

QStringList errorLines(const QStringList &logLines, int count)
{
    QStringList errors;
    for (const QString &line : logLines) {
        if (line.contains(QStringLiteral("❌")) || line.contains(QStringLiteral("⚠️")) ||
            line.contains(QLatin1String("error"), Qt::CaseInsensitive) ||
            line.contains(QLatin1String("failed"), Qt::CaseInsensitive))
            errors.append(line);
    }
    // Keeps the last `count` matches in log order: of 30 matches and a count of 20, the first 10
    // are dropped. With fewer matches the start would be negative, so it is held at 0.
    return errors.mid(std::max<qsizetype>(0, errors.size() - count));
}

QString diagnosticsReport(const DiagnosticsFacts &facts)
{
    QStringList lines{
        QStringLiteral("Korvane diagnostics, ") +
            facts.at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
            QStringLiteral(" UTC"),
        QStringLiteral("Version: ") + facts.version,
        QStringLiteral("Server: ") + facts.serverAddress,
        QStringLiteral("Online: ") + (facts.online ? QStringLiteral("yes") : QStringLiteral("no")),
        QStringLiteral("Signed in as: ") +
            (facts.signedInRole.isEmpty() ? QStringLiteral("nobody") : facts.signedInRole),
        QStringLiteral("Waiting to be sent: ") +
            (facts.waiting.isEmpty() ? QStringLiteral("nothing") : facts.waiting),
    };
    lines.append(QStringLiteral("Refused and set aside: %1").arg(facts.setAside.size()));
    for (const QString &item : facts.setAside)
        lines.append(QStringLiteral("  ") + item);
    const QStringList errors = errorLines(facts.logLines);
    lines.append(QStringLiteral("Last errors: %1").arg(errors.size()));
    for (const QString &error : errors)
        lines.append(QStringLiteral("  ") + error);
    // Redaction waits until the list is complete, so a line appended after this loop would bypass
    // it.
    for (QString &line : lines)
        line = redactSecrets(line);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace korvane
