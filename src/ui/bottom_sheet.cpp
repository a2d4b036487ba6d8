/*
 * Two overlays that cover a host widget as its children and follow its size by filtering its
 * resize events. The sheet is built hidden: the caller fills content(), then open() places it,
 * shows it, moves the focus and slides the panel in. Escape and a press outside the panel both end
 * in dismiss(). The busy overlay has no such steps, as its constructor already shows it, and it
 * offers no way to close itself.
 */
#include "bottom_sheet.h"
#include "theme_colors.h"
#include "theme_roles.h"

#include "ui/navigator.h"
#include "ui/spinner.h"

#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace korvane {

BottomSheet::BottomSheet(QWidget *host) : QWidget(host)
{
    setObjectName(QStringLiteral("bottomSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("bottomSheetPanel"));
    // Each arg() fills the lowest-numbered marker left, so the four values go to %1 through %4 in
    // turn, although %4 stands before %3 in the text.
    m_panel->setStyleSheet(
        QStringLiteral("QFrame#bottomSheetPanel { background: white; border-top-left-radius: %1px;"
                       " border-top-right-radius: %2px; }"
                       "QFrame#bottomSheetHandle { background: %4; border-radius: %3px; }"
                       "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
            .arg(radius::large)
            .arg(radius::large)
            .arg(radius::handle)
            .arg(tone::fieldLine.css()));
    auto *handle = new QFrame(m_panel);
    handle->setObjectName(QStringLiteral("bottomSheetHandle"));
    handle->setFixedSize(40, 4);

    m_scroll = new QScrollArea(m_panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto *body = new QWidget(m_scroll);
    m_content = new QVBoxLayout(body);
    m_content->setContentsMargins(24, 8, 24, 24);
    m_content->setSpacing(12);
    m_scroll->setWidget(body);

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 10, 0, 0);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addWidget(m_scroll, 1);

    host->installEventFilter(this);
    // Live only while the sheet is shown.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &BottomSheet::dismiss);
    // An explicit hide keeps the sheet from appearing along with its host before open() is called.
    hide();
}

QRect BottomSheet::panelRect() const
{
    // The content's own height (the scroll area would only ask for a token height).
    const QWidget *body = m_scroll->widget();
    // Top margin 10, handle 4, the gap under the handle, the content and 8 to spare; the first two
    // must match the constructor's values. In an 1000 by 800 host a wanted height of 400 gives a
    // panel 720 wide at (140, 400); a wanted 900 is cut to 680 and the content scrolls.
    const int wanted = 10 + 4 + m_panel->layout()->spacing() + body->sizeHint().height() + 8;
    const int h = std::min(wanted, int(height() * 0.85));
    const int w = std::min(width(), 720);
    return QRect((width() - w) / 2, height() - h, w, h);
}

void BottomSheet::place()
{
    if (QWidget *host = parentWidget())
        setGeometry(host->rect());
    // Comes after the sheet's own resize, since panelRect() measures from the sheet's current
    // width and height.
    m_panel->setGeometry(panelRect());
}

void BottomSheet::open()
{
    place();
    show();
    raise();
    // The keyboard moves into the sheet: its first control, else the sheet itself.
    QWidget *first = nullptr;
    // The scroll area takes Tab focus itself, so it is passed over in favour of a real control
    // inside it.
    for (QWidget *w : m_panel->findChildren<QWidget *>()) {
        if (w != m_scroll && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) &&
            w->isEnabled()) {
            first = w;
            break;
        }
    }
    (first ? first : m_panel)->setFocus(Qt::OtherFocusReason);
    if (Navigator::animationsEnabled()) {
        const QRect end = panelRect();
        auto *anim = new QPropertyAnimation(m_panel, "pos", this);
        anim->setDuration(220);
        // Starts just below the sheet's lower edge, at the final x, so the panel only moves
        // upwards.
        anim->setStartValue(QPoint(end.x(), height()));
        anim->setEndValue(end.topLeft());
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void BottomSheet::dismiss()
{
    // Sent before close(), while the sheet and its content still exist for the listeners.
    emit dismissed();
    close();
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::mousePressEvent(QMouseEvent *event)
{
    // A press that the panel's children leave unhandled travels up to here too, so the position
    // decides whether it fell on the backdrop.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), tone::scrim.color());
}

BusyOverlay::BusyOverlay(QWidget *host) : QWidget(host)
{
    setObjectName(QStringLiteral("busyOverlay"));
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("busyBox"));
    box->setStyleSheet(QStringLiteral("QFrame#busyBox { background: white; border-radius: %1px; }")
                           .arg(radius::sheet));
    box->setFixedSize(96, 96);
    auto *spinner = new Spinner(QColor(tone::action), 36, box);
    auto *inner = new QVBoxLayout(box);
    inner->addWidget(spinner, 0, Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box, 0, Qt::AlignCenter);
    // Sized by hand because the host's layout does not manage the overlay; later host resizes
    // arrive through the event filter.
    setGeometry(host->rect());
    host->installEventFilter(this);
    show();
    raise();
}

bool BusyOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void BusyOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), tone::scrimLight.color());
}

void BusyOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept(); // a click outside the box does not close it
}

} // namespace korvane
