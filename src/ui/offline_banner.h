#pragma once

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace korvane {

// The band over a dashboard that says its figures are not all the server's: a caution glyph
// and a wrapping text, named `name` and `textName` for the tests. `themed` gives it the theme's
// offline band; a page that draws its own leaves it false and styles the frame by its name.
struct OfflineBanner {
    QFrame *frame = nullptr;
    QLabel *text = nullptr;
};
OfflineBanner makeOfflineBanner(QWidget *parent, const QString &name, const QString &textName,
                                bool themed = true);

} // namespace korvane
