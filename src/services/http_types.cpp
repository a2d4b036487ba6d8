/*
 * Picks the one text shown for a response: the server's own words first, then the transport error,
 * then the bare status.
 */
#include "services/http_types.h"

#include <QJsonObject>

namespace korvane {

QString HttpResponse::message() const
{
    if (json.isObject()) {
        const QJsonObject o = json.toObject();
        // Blank texts are passed over: an empty `detail` beside `error` "Closed" gives "Closed".
        for (const char *key : {"detail", "error", "message"}) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isString() && !v.toString().isEmpty())
                return v.toString();
        }
    }
    if (!errorText.isEmpty())
        return errorText;
    if (answered() && !ok())
        return QStringLiteral("The server answered with status %1").arg(status);
    return {};
}

} // namespace korvane
