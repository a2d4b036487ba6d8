#pragma once

#include "areas/students/student_form_screen.h"

namespace korvane {

// Creates a student: every particular the office needs is required.
class AddStudentScreen : public StudentFormScreen {
    Q_OBJECT
public:
    AddStudentScreen(ApiService &api, Reload reload, QWidget *parent = nullptr);

    QCoro::Task<void> save() override { return saveStudent(); }
    QCoro::Task<void> saveStudent();
};

} // namespace korvane
