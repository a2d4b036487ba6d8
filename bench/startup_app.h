#pragma once

#include <QString>

namespace korvane::bench {

// Fills the boxes of a documents folder with `students` generated students (fixed seed).
bool prepareStartupData(const QString &documentsDir, int students);

// The application's own start-up, up to the sign-in page shown.
int childStartupApp(int argc, char **argv);

} // namespace korvane::bench
