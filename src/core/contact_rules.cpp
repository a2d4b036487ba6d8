/*
 * Checks typed contact details by their shape alone: each function trims the text, lets an empty
 * one pass, and returns an empty string for acceptance or a sentence opening with the caller's
 * field label.
 */
#include "core/contact_rules.h"

namespace korvane {

QString emailProblem(const QString &field, const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const qsizetype at = t.indexOf(u'@');
    bool blank = false;
    for (const QChar c : t)
        blank |= c.isSpace();
    // The first and last "@" must coincide, so "a@b@c" fails, as do "@b" and "a@".
    if (at > 0 && at == t.lastIndexOf(u'@') && at < t.size() - 1 && !blank)
        return {};
    return field + QStringLiteral(" must be an e-mail address with \"@\"");
}

QString phoneProblem(const QString &field, const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    bool digit = false, other = false;
    for (const QChar c : t) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u' ' && c != u'+' && c != u'-' && c != u'(' && c != u')')
            other = true;
    }
    if (digit && !other)
        return {};
    return field + QStringLiteral(" may hold only digits, blanks and + - ( )");
}

} // namespace korvane
