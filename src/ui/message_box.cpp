/*
 * Shows one message as an icon and text in a tinted frame. The wording picks the colour and icon
 * unless the caller passes a style, and both ways end in the two-argument setMessage, which renews
 * the style sheet, the icon and the text together. The constructor builds and names the widgets;
 * the style sheet finds them by those object names, so a name and its selector must change
 * together.
 */
#include "message_box.h"
#include "theme_colors.h"
#include "theme_roles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace korvane {

MessageStyle messageStyleFor(const QString &message)
{
    const QColor green = QColor(tone::positiveBright);
    const QColor orange = QColor(tone::cautionLight);
    const QColor red = QColor(tone::negativeSystem);
    if (message.contains(QLatin1String("successful")))
        return {green, IconKind::Check};
    if (message.contains(QLatin1String("Backend not available")))
        return {orange, IconKind::Info};
    if (message.contains(QLatin1String("offline")))
        return {orange, IconKind::Info};
    // The empty message lands here too, so a new box reports red and the error icon until its
    // first setMessage.
    return {red, IconKind::Error};
}

MessageBox::MessageBox(QWidget *parent)
    : QFrame(parent), m_frame(nullptr), m_icon(new QLabel), m_text(new QLabel),
      m_style(messageStyleFor({}))
{
    setObjectName(QStringLiteral("messageBox"));
    m_icon->setObjectName(QStringLiteral("messageIcon"));
    m_text->setObjectName(QStringLiteral("messageText"));
    // Markup in a message is shown literally instead of being rendered.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_icon->setFixedSize(20, 20);

    // The box sits below the button; its top margin is part of it so that no gap is left
    // while it is hidden.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 16, 0, 0);
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("messageFrame"));
    outer->addWidget(m_frame);
    auto *row = new QHBoxLayout(m_frame);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    // Both labels were created without a parent; adding them to this layout makes m_frame their
    // owner.
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
}

void MessageBox::setMessage(const QString &message)
{
    setMessage(message, messageStyleFor(message));
}

void MessageBox::setMessage(const QString &message, const MessageStyle &style)
{
    m_style = style;
    const QColor &c = m_style.color;
    // Scales an opacity to the 0 to 255 alpha used here: 0.10 gives 25.5, rounded to 26, and 0.30
    // gives 76.5, rounded to 77.
    const auto rgba = [&c](double alpha) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(qRound(alpha * 255));
    };
    // The first arg call fills %1 to %3 at once; each later one fills the lowest number left, so
    // the radius lands in %4 and the font in %5. The latter stands between two declarations and
    // must bring its own semicolon.
    setStyleSheet(QStringLiteral("QFrame#messageFrame { background-color: %1; border: 1px solid %2;"
                                 " border-radius: %4px; }"
                                 "QLabel#messageText { color: %3; %5"
                                 " font-weight: 600; background: transparent; border: none; }"
                                 "QLabel#messageIcon { background: transparent; border: none; }")
                      .arg(rgba(0.10), rgba(0.30), c.name())
                      .arg(radius::card)
                      .arg(type::body.size()));
    m_icon->setPixmap(paintIcon(m_style.icon, c, 20));
    m_text->setText(message);
}

QString MessageBox::message() const
{
    return m_text->text();
}

} // namespace korvane
