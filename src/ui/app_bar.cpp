/*
 * Builds a title bar whose back arrow acts on the page around it. The bar holds no pointer to that
 * page: the click handler and showEvent both climb the parent chain to the nearest Page. The arrow
 * starts hidden, and whether it appears is settled again each time the bar is shown.
 */
#include "app_bar.h"

#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace korvane {

AppBar::AppBar(const QString &title, QWidget *parent)
    : QFrame(parent), m_title(new QLabel(title, this)), m_back(new QToolButton(this)),
      m_actions(new QHBoxLayout)
{
    setObjectName(QStringLiteral("appBar"));
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_back->setObjectName(QStringLiteral("appBarBack"));
    m_back->setIcon(themedIcon(IconKind::Back, Qt::white, 22));
    m_back->setIconSize(QSize(22, 22));
    m_back->setToolTip(tr("Back"));
    m_back->setAccessibleName(tr("Back"));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->hide();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(m_back);
    row->addWidget(m_title, 1);
    m_actions->setSpacing(4);
    row->addLayout(m_actions);

    connect(m_back, &QToolButton::clicked, this, [this] {
        emit backClicked();
        // The page holding this bar closes without a result.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *page = qobject_cast<Page *>(w)) {
                page->finish(false);
                break;
            }
        }
    });
}

void AppBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString AppBar::title() const
{
    return m_title->text();
}

void AppBar::addAction(QWidget *action)
{
    m_actions->addWidget(action);
}

// Turning it off hides the arrow at once; turning it on is only recorded, and showEvent then
// combines it with the page's canGoBack().
void AppBar::setBackAllowed(bool allowed)
{
    m_backAllowed = allowed;
    if (!allowed)
        m_back->hide();
}

void AppBar::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Asked at show time because the bar can be built before it is placed in its page. With no
    // Page above it, the arrow stays hidden.
    bool canGoBack = false;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<Page *>(w)) {
            canGoBack = page->canGoBack();
            break;
        }
    }
    m_back->setVisible(m_backAllowed && canGoBack);
}

} // namespace korvane
