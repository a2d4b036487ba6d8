/*
 * Builds the two pages that turn a user away, each an app bar over one message and one button.
 * Both constructors pass their wording, button name and route to one shared builder, which fills
 * the page once during construction. After that the only thing that happens is the button click,
 * which asks the page's navigator to replace the notice with the given route.
 */
#include "guard_pages.h"

#include "core/roles.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"
#include "ui/theme_roles.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// App bar, then a centred text with one button below it that replaces the page with `route`.
void buildCentredPage(Page *page, const QString &text, const QString &buttonText,
                      const QString &buttonName, const char *route)
{
    auto *bar = new AppBar(page->title(), page);
    auto *label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("guardText"));
    // Keeps the message literal: the role names joined into it are shown as written, even if they
    // contain markup characters.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(type::subheading.size());

    auto *button = new QPushButton(buttonText, page);
    button->setObjectName(buttonName);
    button->setProperty("primary", true);
    button->setCursor(Qt::PointingHandCursor);
    // The navigator is looked up at click time, and without one the click does nothing. Only the
    // pointer `route` is captured, so the string must outlive the page, as the route constants do.
    QObject::connect(button, &QPushButton::clicked, page, [page, route] {
        if (Navigator *nav = page->navigator())
            nav->replaceNamed(QString::fromLatin1(route));
    });

    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(16);
    body->addStretch();
    body->addWidget(label);
    body->addWidget(button, 0, Qt::AlignHCenter);
    body->addStretch();

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addLayout(body, 1);
}

} // namespace

SignInPromptScreen::SignInPromptScreen(QWidget *parent)
    : Page(QStringLiteral("Authentication Required"), parent)
{
    setObjectName(QStringLiteral("signInPromptScreen"));
    buildCentredPage(this,
                     QStringLiteral("You must be signed in with the appropriate role to access "
                                    "this page."),
                     QStringLiteral("Sign In"), QStringLiteral("signInButton"), routes::login);
}

UnauthorizedScreen::UnauthorizedScreen(const QString &requiredRole, QWidget *parent)
    : Page(QStringLiteral("Unauthorized"), parent), m_requiredRole(requiredRole)
{
    setObjectName(QStringLiteral("unauthorizedScreen"));
    // Alternatives are separated by a bar in the role string, so "admin|teacher" reads "admin or
    // teacher"; a single role passes through unchanged.
    buildCentredPage(this,
                     QStringLiteral("This section requires the role: ") +
                         requiredRole.split(QLatin1Char('|')).join(QStringLiteral(" or ")),
                     QStringLiteral("Go to Dashboard"), QStringLiteral("goToDashboardButton"),
                     routes::dashboard);
}

} // namespace korvane
