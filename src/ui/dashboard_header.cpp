/*
 * Lays out a dashboard header as one row: an optional menu button, a column of titles that takes
 * the spare width, then the trailing actions. The look given to the constructor is kept, because
 * the later add calls choose sizes, alignment and the subtitle's place by it. Clicks are passed on
 * as signals, so the header itself does nothing with them. The row beside the subtitle is made
 * only when something first needs it.
 */
#include "ui/dashboard_header.h"

#include "theme_colors.h"
#include "theme_roles.h"
#include "ui/glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

constexpr int bandHeight = 72;
constexpr int bandIcon = 24;
constexpr int plainIcon = 22;
constexpr int plainMenuSide = 44;

// A dynamic property that style sheet selectors can match, so parts of the same widget class can
// be told apart without object names.
void setPart(QWidget *widget, const char *part)
{
    widget->setProperty("part", QString::fromLatin1(part));
}

} // namespace

DashboardHeader::DashboardHeader(Look look, const QString &title, QWidget *parent)
    : QFrame(parent), m_look(look)
{
    role::setRole(this, look == Look::Band ? role::dashboardBand : role::dashboardHeader);
    setAttribute(Qt::WA_StyledBackground);
    m_row = new QHBoxLayout(this);
    m_titles = new QVBoxLayout;
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    setPart(m_title, "title");
    m_titles->addWidget(m_title);
    if (look == Look::Band) {
        setFixedHeight(bandHeight);
        m_row->setContentsMargins(24, 0, 16, 0);
        m_row->setSpacing(10);
        m_titles->setSpacing(0);
    } else {
        m_row->setContentsMargins(24, 16, 24, 8);
        m_row->setSpacing(14);
        m_titles->setSpacing(4);
    }
    // The stretch gives the titles the spare width, which pushes whatever addTrailing() appends to
    // the far end.
    m_row->addLayout(m_titles, 1);
}

QToolButton *DashboardHeader::addMenuButton(const QIcon &icon, const QString &toolTip)
{
    auto *menu = new QToolButton(this);
    setPart(menu, "menu");
    menu->setIcon(icon);
    menu->setToolTip(toolTip);
    menu->setAccessibleName(toolTip);
    if (m_look == Look::Band) {
        menu->setIconSize(QSize(bandIcon, bandIcon));
        // The glyph stands where the title's margin was.
        m_row->setContentsMargins(12, 0, 16, 0);
        // Index 0 puts the button before the titles, whichever parts were added earlier.
        m_row->insertWidget(0, menu);
    } else {
        menu->setIconSize(QSize(plainIcon, plainIcon));
        menu->setFixedSize(plainMenuSide, plainMenuSide);
        m_row->insertWidget(0, menu, 0, Qt::AlignTop);
    }
    connect(menu, &QToolButton::clicked, this, &DashboardHeader::menuRequested);
    return menu;
}

QHBoxLayout *DashboardHeader::subtitleRow()
{
    if (!m_subtitleRow) {
        m_subtitleRow = new QHBoxLayout;
        m_subtitleRow->setSpacing(10);
        // The stretch stays last in the row; the insertions at count() - 1 rely on that. With two
        // widgets and the stretch, count() is 3, so the next widget goes in at index 2, right
        // after the others.
        m_subtitleRow->addStretch(1);
        m_titles->addLayout(m_subtitleRow);
    }
    return m_subtitleRow;
}

QLabel *DashboardHeader::addSubtitle(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    setPart(label, "subtitle");
    // On the band the subtitle is a line of its own in the title column; in the plain look it
    // shares its row with widgets from addToSubtitleRow().
    if (m_look == Look::Band)
        m_titles->addWidget(label);
    else
        subtitleRow()->insertWidget(subtitleRow()->count() - 1, label);
    return label;
}

void DashboardHeader::addToSubtitleRow(QWidget *widget)
{
    QHBoxLayout *row = subtitleRow();
    row->insertWidget(row->count() - 1, widget);
}

QToolButton *DashboardHeader::addRefreshButton(const QString &toolTip)
{
    auto *refresh = new QToolButton(this);
    refresh->setIcon(glyphIcon(Glyph::Refresh, Qt::white, bandIcon));
    refresh->setIconSize(QSize(bandIcon, bandIcon));
    refresh->setToolTip(toolTip);
    refresh->setAccessibleName(QStringLiteral("Refresh"));
    connect(refresh, &QToolButton::clicked, this, &DashboardHeader::refreshRequested);
    addTrailing(refresh);
    return refresh;
}

void DashboardHeader::addTrailing(QWidget *widget)
{
    // The band centres its actions in its fixed height; the plain header keeps them level with the
    // top of the title.
    if (m_look == Look::Band)
        m_row->addWidget(widget);
    else
        m_row->addWidget(widget, 0, Qt::AlignTop);
}

} // namespace korvane
