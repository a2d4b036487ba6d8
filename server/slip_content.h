#pragma once

#include <QByteArray>
#include <QString>

namespace korvane::server {

// The largest picture a slip may be: a phone photograph or an A4 page scanned at 600 dpi fits;
// decoding more would let one upload take hundreds of megabytes.
inline constexpr qint64 kMaxSlipPixels = 36'000'000;

// Why the bytes of a slip of `kind` ("jpg", "png", "pdf") are not one, or empty when they
// are: an image must decode whole within kMaxSlipPixels, a PDF must parse as one.
QString slipContentProblem(const QString &kind, const QByteArray &data);

} // namespace korvane::server
