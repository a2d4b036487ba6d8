#pragma once

#include <QByteArray>
#include <QHttpPart>
#include <QString>

namespace korvane {

// Form-data parts of an upload. The file goes in field "file" under its own name, without
// double quotes: one would end the quoted name in the part's header.
QHttpPart formFilePart(const QString &filePath, const QString &contentType);
QHttpPart formFieldPart(const QString &name, const QByteArray &value);

} // namespace korvane
