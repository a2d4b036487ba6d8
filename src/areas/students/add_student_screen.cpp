/*
 * Sets up the shared student form for adding a student and, on saving, posts it to "students/"
 * with the messages for success and failure.
 */
#include "add_student_screen.h"

namespace korvane {

AddStudentScreen::AddStudentScreen(ApiService &api, Reload reload, QWidget *parent)
    : StudentFormScreen(api, StudentFormKind::Add, QStringLiteral("Add Student"),
                        QStringLiteral("Save"), std::move(reload), parent)
{
    setObjectName(QStringLiteral("addStudentScreen"));
}

QCoro::Task<void> AddStudentScreen::saveStudent()
{
    // isSaving() is asked first, so validate() does not run again while a save is under way.
    if (isSaving() || !validate())
        co_return;
    // Named first: an aggregate built inside a co_await is destroyed twice by GCC 12.
    const Outcome outcome{QStringLiteral("Student added"),
                          ToastKind::Success,
                          4000,
                          QStringLiteral("Failed to add student"),
                          4000,
                          QStringLiteral("Error: ")};
    co_await send("POST", QStringLiteral("students/"), outcome);
}

} // namespace korvane
