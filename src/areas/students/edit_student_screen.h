#pragma once

#include "areas/students/student_form_screen.h"

namespace korvane {

// Changes a student: only surname, name and grade are required. Values the form cannot show
// (a stored date of birth that is not a date, a gender outside the choices) go back unchanged.
class EditStudentScreen : public StudentFormScreen {
    Q_OBJECT
public:
    EditStudentScreen(ApiService &api, QJsonObject student, Reload reload,
                      QWidget *parent = nullptr);

    QJsonObject student() const { return m_student; }
    QCoro::Task<void> save() override { return updateStudent(); }
    QCoro::Task<void> updateStudent();

private:
    QJsonObject m_student;
};

} // namespace korvane
