#include "alert_dialog.h"
#include "theme_colors.h"
#include "theme_roles.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

AlertDialog::AlertDialog(const QString &title, const QStringList &buttons, QWidget *parent,
                         std::optional<std::pair<Glyph, QColor>> icon)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(380);
    setStyleSheet(
        QStringLiteral("QDialog { background: white; }"
                       "QLabel#dialogTitle { %4 color: %1; }"
                       "QPushButton[dialogButton=\"true\"] { background: transparent; border: none;"
                       " color: %2; font-weight: 600; padding: 8px 14px; border-radius: %5px; }"
                       "QPushButton[dialogButton=\"true\"]:hover { background: %3; }")
            .arg(tone::ink.css(), tone::brand.css(), tone::brandWash.css())
            .arg(type::figure.css())
            .arg(radius::small));
    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    if (icon) {
        auto *glyph = new QLabel(this);
        glyph->setObjectName(QStringLiteral("dialogIcon"));
        glyph->setPixmap(paintGlyph(icon->first, icon->second, 26));
        heading->addWidget(glyph);
    }
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    heading->addWidget(titleLabel, 1);

    m_content = new QVBoxLayout;
    m_content->setSpacing(8);

    auto *row = new QHBoxLayout;
    row->addStretch();
    for (const QString &text : buttons) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QStringLiteral("dialogButton:") + text);
        b->setProperty("dialogButton", true);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, text] {
            m_pressed = text;
            accept();
        });
        row->addWidget(b);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 16, 12);
    layout->setSpacing(14);
    layout->addLayout(heading);
    layout->addLayout(m_content);
    layout->addLayout(row);
}

void AlertDialog::addText(const QString &text, const QString &style)
{
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    m_content->addWidget(label);
}

QCoro::Task<QString> AlertDialog::ask()
{
    QPointer<AlertDialog> self(this);
    open();
    co_await qCoro(this, &QDialog::finished);
    co_return self ? m_pressed : QString();
}

} // namespace korvane
