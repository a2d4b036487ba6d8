#pragma once

#include "http.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace korvane::server {

struct FormPart {
    QString name;
    QString fileName; // empty for plain fields
    bool isFile = false;
    QByteArray data;
};

// The parts of a multipart/form-data body; 400 when the body is not one.
QList<FormPart> parseMultipart(const HttpRequest &req);
std::optional<FormPart> findPart(const QList<FormPart> &parts, const QString &name);

// A file name reduced to a safe base name (no folders, no control characters).
QString safeBaseName(const QString &name);

} // namespace korvane::server
