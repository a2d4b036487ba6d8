#pragma once

#include "ui/icons.h"

#include <QColor>
#include <QFrame>

class QLabel;

namespace korvane {

struct MessageStyle {
    QColor color;
    IconKind icon;
};

// Colour and icon of the sign-in message, by case-sensitive substring tests in this order:
// "successful" green check; "Backend not available" or "offline" orange info; else red error.
MessageStyle messageStyleFor(const QString &message);

// A rounded, lightly tinted box with a thin border, an icon and a plain-text message.
class MessageBox : public QFrame {
    Q_OBJECT
public:
    explicit MessageBox(QWidget *parent = nullptr);

    void setMessage(const QString &message);
    // For pages whose messages follow other colour rules.
    void setMessage(const QString &message, const MessageStyle &style);
    QString message() const;
    QColor color() const { return m_style.color; }
    IconKind icon() const { return m_style.icon; }

private:
    QFrame *m_frame;
    QLabel *m_icon;
    QLabel *m_text;
    MessageStyle m_style;
};

} // namespace korvane
