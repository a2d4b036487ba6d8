/*
 * Fills the shared student form from an existing record and sends the changes back as a PUT to
 * that student's path. The constructor keeps the record, which later supplies the id.
 * updateStudent() returns early while a save is running or when validation fails, and otherwise
 * hands the request and its messages to send().
 */
#include "edit_student_screen.h"

#include "core/json_util.h"
#include "ui/navigator.h"

#include <QUrl>

namespace korvane {

EditStudentScreen::EditStudentScreen(ApiService &api, QJsonObject student, Reload reload,
                                     QWidget *parent)
    : StudentFormScreen(api, StudentFormKind::Edit, QStringLiteral("Edit Student"),
                        QStringLiteral("Save Changes"), std::move(reload), parent),
      m_student(std::move(student))
{
    setObjectName(QStringLiteral("editStudentScreen"));
    // Reads the member, because the `student` parameter has already been moved from.
    fill(studentFormFromRecord(m_student));
}

QCoro::Task<void> EditStudentScreen::updateStudent()
{
    if (isSaving())
        co_return;
    if (!validate()) {
        if (Navigator *nav = navigator())
            nav->showToast(QStringLiteral("Please fill in required fields"), ToastKind::Warning,
                           4000);
        co_return;
    }
    // Percent-encoded below so that the id stays one path segment: "a/b" gives students/a%2Fb/.
    const QString id = jsonText(m_student.value(QLatin1String("id")));
    // Named first: an aggregate built inside a co_await is destroyed twice by GCC 12.
    const Outcome outcome{QStringLiteral("✅ Student updated successfully"),
                          ToastKind::Success,
                          2000,
                          QStringLiteral("Failed to update student"),
                          3000,
                          QStringLiteral("Error updating student: ")};
    co_await send("PUT",
                  QStringLiteral("students/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
                      QLatin1Char('/'),
                  outcome);
}

} // namespace korvane
