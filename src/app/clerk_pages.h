#pragma once

namespace korvane {

class ClerkDashboard;

// Sets on a clerk's dashboard the factories of the other areas' pages it opens, each built over
// the services the dashboard was given. The route table and pages built alone use this one set.
ClerkDashboard *installClerkPages(ClerkDashboard *dashboard);

} // namespace korvane
