/*
 * Shows the stored damage reports as one block of text and hides itself when there are none. The
 * constructor and the button both go through refresh(), so text and visibility are set in one
 * place. Reports that turn up later appear only when refresh() is called again.
 */
#include "ui/damaged_files_notice.h"
#include "theme_colors.h"

#include "store/box/sqlite_file.h"
#include "ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace korvane {

DamagedFilesNotice::DamagedFilesNotice(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("damagedFilesNotice"));
    setStyleSheet(QStringLiteral("#damagedFilesNotice { background: %1; border: 1px solid %2; }")
                      .arg(tone::negativeWash.css(), tone::negative.css()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    m_text = wrappedLabel(QString(), this,
                          QStringLiteral("color: %1; font-weight: 600;").arg(tone::negative.css()));
    m_text->setObjectName(QStringLiteral("damagedFilesText"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1);
    auto *read = new QPushButton(QStringLiteral("I have read this"), this);
    read->setObjectName(QStringLiteral("damagedFilesRead"));
    read->setProperty("secondary", true);
    row->addWidget(read, 0, Qt::AlignTop);
    // The reports are acknowledged first, so that the refresh after it reads the list as it then
    // stands.
    connect(read, &QPushButton::clicked, this, [this] {
        acknowledgeDamageReports();
        refresh();
    });
    refresh();
}

void DamagedFilesNotice::refresh()
{
    QStringList notices;
    for (const DamageReport &report : damageReports())
        notices << damageNotice(report);
    // One line for each report; an empty list gives an empty text and a hidden band.
    m_text->setText(notices.join(QLatin1Char('\n')));
    setVisible(!notices.isEmpty());
}

} // namespace korvane
