/*
 * Shows a short message over the lower edge of its parent and hides it again by a timer. Each
 * message sets the style and the text before the toast is placed, because its height depends on
 * both. A message that arrives while another is showing replaces it and restarts the timer, so it
 * gets its full duration.
 */
#include "toast.h"

#include "theme.h"
#include "theme_roles.h"

#include <QTimer>

namespace korvane {

Toast::Toast(QWidget *parent) : QLabel(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("toast"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setMinimumHeight(48);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    // An explicit hide keeps the toast from appearing along with its parent.
    hide();
}

void Toast::showMessage(const QString &text, ToastKind kind, int durationMs)
{
    const AppTheme &t = AppThemes::lightTheme();
    m_kind = kind;
    const QColor bg = kind == ToastKind::Success ? t.success
                      : kind == ToastKind::Error ? t.error
                                                 : t.warning;
    setStyleSheet(QStringLiteral("QLabel#toast { background-color: %1; color: white; "
                                 "border-radius: %2px; padding: 12px 18px; %3 }")
                      .arg(bg.name())
                      .arg(radius::small)
                      .arg(type::body.size()));
    setText(text);
    reposition();
    show();
    raise();
    m_timer->start(durationMs);
}

void Toast::reposition()
{
    if (!parentWidget())
        return;
    const int margin = 16;
    const int width = parentWidget()->width() - 2 * margin;
    // The width comes first, since wrapped text takes its height from it. A 400 px parent gives
    // 368; a 120 px one gives 100, not 88.
    setFixedWidth(qMax(width, 100));
    adjustSize();
    move(margin, parentWidget()->height() - height() - margin);
}

} // namespace korvane
