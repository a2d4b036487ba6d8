#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace korvane {

// What the desktop offers for a written file. Paths go over as URLs or as one argument of a
// program started without a shell, never as text a shell reads.

// Shows `path` selected in the desktop's file manager (the FileManager1 service of the session
// bus). Where no file manager answers there, the folder holding it is opened instead.
void showInFolder(const QString &path);

// Opens a new e-mail in the desktop's mail program with `path` attached (xdg-email). False,
// with `error` set, when the program could not be started.
bool emailFile(const QString &path, QString *error = nullptr);
// The program and arguments emailFile starts.
std::pair<QString, QStringList> emailCommand(const QString &path);

// Puts the file's full path on the clipboard.
bool copyFilePath(const QString &path, QString *error = nullptr);

// The ways a file is shared from the desktop, in the order a "Share" menu lists them.
struct ShareTarget {
    QString label;      // "E-mail", "Copy file path"
    QString objectName; // for the menu action
    std::function<bool(const QString &path, QString *error)> run;
};
QList<ShareTarget> shareTargets();

} // namespace korvane
