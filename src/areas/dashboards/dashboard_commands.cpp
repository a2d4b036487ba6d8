/*
 * Registers a dashboard's refresh and sign-out callbacks as page commands and adds one destination
 * for each menu label.
 */
#include "areas/dashboards/dashboard_commands.h"

#include "ui/page.h"

namespace korvane {

void addDashboardCommands(Page &page, const QStringList &menu, std::function<void()> refresh,
                          std::function<void()> signOut, std::function<void(const QString &)> open)
{
    page.addCommand(PageCommand::Refresh, std::move(refresh));
    page.addCommand(PageCommand::SignOut, std::move(signOut));
    // Each destination keeps its own copies of `open` and its label.
    for (const QString &label : menu)
        page.addDestination(label, [open, label] {
            if (label != QLatin1String("Dashboard"))
                open(label);
        });
}

} // namespace korvane
