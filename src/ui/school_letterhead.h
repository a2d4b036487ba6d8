#pragma once

#include "core/school_details.h"

#include <QCoroTask>

namespace korvane {

class ApiService;

// The school's details as last read from the server, kept in a small file in the program's data
// folder beside the local store, so that a document printed offline, or before any page asked,
// still names the school.

// The details last kept; empty (not set) when none ever were.
SchoolDetails lastKnownSchool();
// Keeps `details` for the next document; false when the file could not be written.
bool rememberSchool(const SchoolDetails &details);
// Asks the server for the school settings and keeps them. A failed read keeps what was known:
// the school did not change because the network went away.
QCoro::Task<void> refreshSchool(ApiService &api);

} // namespace korvane
