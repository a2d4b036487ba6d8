/*
 * Hashes text and builds, checks and reads HS256 tokens: base64url header, payload and signature
 * joined by dots. Encoding signs the first two parts exactly as written, and verification
 * recomputes the signature over the received bytes instead of over JSON written anew. Verification
 * gives out the payload only once the algorithm, signature and expiry have passed, in that order.
 * jwtPayload and jwtExpiry skip those checks, so what they return is a claim and not proof.
 */
#include "crypto.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace korvane {

namespace {
constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

std::optional<QByteArray> b64Decode(const QByteArray &part)
{
    auto r = QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding |
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}

std::optional<QJsonObject> decodeObject(const QByteArray &part)
{
    const auto raw = b64Decode(part);
    if (!raw)
        return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(*raw, &err);
    // An array parses without error too, so the object test is what turns it away.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}
} // namespace

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString jwtEncodeHs256(const QJsonObject &payload, const QByteArray &secret)
{
    const QByteArray header =
        QJsonDocument(QJsonObject{{QStringLiteral("alg"), QStringLiteral("HS256")},
                                  {QStringLiteral("typ"), QStringLiteral("JWT")}})
            .toJson(QJsonDocument::Compact)
            .toBase64(kB64);
    const QByteArray body = QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(kB64);
    const QByteArray signingInput = header + '.' + body;
    const QByteArray sig =
        QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256)
            .toBase64(kB64);
    return QString::fromLatin1(signingInput + '.' + sig);
}

std::optional<QJsonObject> jwtVerifyHs256(const QString &token, const QByteArray &secret,
                                          const QDateTime &now)
{
    const QByteArray raw = token.toLatin1();
    const QList<QByteArray> parts = raw.split('.');
    // HMAC accepts an empty key, so an unset secret has to be refused before a signature is
    // computed with it.
    if (parts.size() != 3 || secret.isEmpty())
        return std::nullopt;
    const auto header = decodeObject(parts[0]);
    if (!header || header->value(QLatin1String("alg")).toString() != QLatin1String("HS256"))
        return std::nullopt;
    const QByteArray expected = QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret,
                                                                 QCryptographicHash::Sha256)
                                    .toBase64(kB64);
    if (!constantTimeEquals(expected, parts[2]))
        return std::nullopt;
    auto payload = decodeObject(parts[1]);
    if (!payload)
        return std::nullopt;
    const QJsonValue exp = payload->value(QLatin1String("exp"));
    // A missing or non-numeric exp is refused. The fraction is cut off and the bound is exclusive:
    // 1000.9 becomes 1000, which passes at second 999 and fails at 1000.
    if (!exp.isDouble() || qint64(exp.toDouble()) <= now.toSecsSinceEpoch())
        return std::nullopt;
    return payload;
}

std::optional<QJsonObject> jwtPayload(const QString &token)
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return std::nullopt;
    return decodeObject(parts[1]);
}

std::optional<QDateTime> jwtExpiry(const QString &token)
{
    const auto payload = jwtPayload(token);
    if (!payload)
        return std::nullopt;
    const QJsonValue exp = payload->value(QLatin1String("exp"));
    if (!exp.isDouble())
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(qint64(exp.toDouble()));
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered with OR over the full length, so the time taken does not depend on
    // where the arrays differ; only unequal lengths return early.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace korvane
