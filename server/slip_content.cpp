#include "slip_content.h"

#include "core/slip_file.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace korvane::server {

namespace {

QString unreadable(const QString &kind, const QImageReader &reader)
{
    QString why =
        QStringLiteral("The file is not a readable %1 picture")
            .arg(kind == QLatin1String("png") ? QStringLiteral("PNG") : QStringLiteral("JPEG"));
    // The decoder's own reason where it gives one.
    if (reader.error() != QImageReader::UnknownError && !reader.errorString().isEmpty())
        why += QStringLiteral(" (%1)").arg(reader.errorString());
    return why + QLatin1Char('.');
}

} // namespace

QString slipContentProblem(const QString &kind, const QByteArray &data)
{
    if (kind == QLatin1String("pdf"))
        return pdfStructureProblem(data);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, kind == QLatin1String("png") ? "png" : "jpeg");
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return unreadable(kind, reader);
    if (qint64(size.width()) * size.height() > kMaxSlipPixels)
        return QStringLiteral("The image is %1 × %2 pixels; a slip may have at most %3 million.")
            .arg(size.width())
            .arg(size.height())
            .arg(kMaxSlipPixels / 1'000'000);
    // Room for the decoded picture, and no more. A JPEG is decoded whole at a quarter of its
    // size (every byte is still read), which keeps a large photograph to a few megabytes.
    QImageReader::setAllocationLimit(int(kMaxSlipPixels * 4 / (1024 * 1024)) + 1);
    if (kind == QLatin1String("jpg"))
        reader.setScaledSize(QSize(std::max(1, size.width() / 4), std::max(1, size.height() / 4)));
    const QImage image = reader.read();
    if (image.isNull())
        return unreadable(kind, reader);
    // A JPEG cut short still decodes (the rest painted grey): its end marker must be there.
    if (kind == QLatin1String("jpg") && !data.contains("\xFF\xD9"))
        return QStringLiteral("The image is cut short: its end is missing.");
    return {};
}

} // namespace korvane::server
