/*
 * Builds the whole page in the constructor: an app bar on top and, centred below it, a heading, an
 * explanation and two buttons. Back finishes the page with false, while Sign Out has the navigator
 * replace all pages with the login route. Whether Back is visible is settled in showEvent, not
 * here.
 */
#include "placeholder_screen.h"

#include "core/roles.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

PlaceholderScreen::PlaceholderScreen(const QString &pageName, QWidget *parent)
    : Page(pageName, parent)
{
    setObjectName(QStringLiteral("placeholderScreen"));
    auto *bar = new AppBar(pageName, this);

    auto *heading = new QLabel(QStringLiteral("%1 — not built yet").arg(pageName), this);
    heading->setObjectName(QStringLiteral("placeholderHeading"));
    // Keeps a page name that contains markup characters from being read as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("heading", true);
    heading->setAlignment(Qt::AlignCenter);

    auto *text = new QLabel(
        QStringLiteral("This page is not built yet in this version of Korvane. Go back, or sign "
                       "out to return to the sign-in page."),
        this);
    text->setObjectName(QStringLiteral("placeholderText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);

    auto *back = new QPushButton(QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("placeholderBack"));
    back->setProperty("secondary", true);
    connect(back, &QPushButton::clicked, this, [this] { finish(false); });

    auto *signOut = new QPushButton(QStringLiteral("Sign Out"), this);
    signOut->setObjectName(QStringLiteral("placeholderSignOut"));
    signOut->setProperty("primary", true);
    connect(signOut, &QPushButton::clicked, this, [this] {
        // Without a navigator the click does nothing.
        if (Navigator *nav = navigator())
            nav->replaceAllNamed(QString::fromLatin1(routes::login));
    });

    // Has no parent yet; addLayout below hands it to the body layout. The stretches at both ends
    // centre the pair of buttons.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(back);
    buttons->addWidget(signOut);
    buttons->addStretch();

    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(16);
    // Together with the stretch at the end, this centres the block vertically.
    body->addStretch();
    body->addWidget(heading);
    body->addWidget(text);
    body->addLayout(buttons);
    body->addStretch();

    auto *layout = new QVBoxLayout(this);
    // No margins here, so the bar reaches the page's edges; the 24 pixels apply to the body alone.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addLayout(body, 1);

    // "Back" only where there is a page to go back to.
    connect(this, &Page::titleChanged, bar, &AppBar::setTitle);
    // showEvent dereferences this pointer, so it has to be set before the page is first shown.
    m_back = back;
}

void PlaceholderScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    // Asked at each show, as the answer may have changed since the page was built.
    m_back->setVisible(canGoBack());
}

} // namespace korvane
