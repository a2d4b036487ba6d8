/*
 * Builds the band as a frame holding a glyph and an initially empty label, and returns frame and
 * label for the caller to fill and show; `parent` owns the frame, which owns the rest.
 */
#include "ui/offline_banner.h"

#include "theme_colors.h"
#include "theme_roles.h"
#include "ui/glyphs.h"
#include "ui/plain_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace korvane {

OfflineBanner makeOfflineBanner(QWidget *parent, const QString &name, const QString &textName,
                                bool themed)
{
    OfflineBanner b;
    b.frame = new QFrame(parent);
    b.frame->setObjectName(name);
    if (themed)
        role::setRole(b.frame, role::offlineBanner);
    auto *row = new QHBoxLayout(b.frame);
    row->setContentsMargins(14, 10, 14, 10);
    row->addWidget(glyphLabel(Glyph::Offline, QColor(tone::cautionBright), 22, b.frame));
    b.text = plainLabel(
        QString(), b.frame,
        QStringLiteral("color: %1; background: transparent;").arg(tone::cautionDeep.css()),
        textName);
    b.text->setWordWrap(true);
    // The stretch gives the text the width the glyph leaves, and it wraps within that.
    row->addWidget(b.text, 1);
    return b;
}

} // namespace korvane
