#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace korvane {

// Small icons drawn with QPainter, so the application ships no image files of its own.
enum class IconKind { Bank, Person, Lock, Check, Info, Error, Back };

QPixmap paintIcon(IconKind kind, const QColor &color, int size);
QIcon themedIcon(IconKind kind, const QColor &color, int size = 20);

} // namespace korvane
