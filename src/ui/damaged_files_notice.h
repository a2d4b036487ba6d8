#pragma once

#include <QFrame>

class QLabel;

namespace korvane {

// A red band that tells the user which of the program's files were found damaged, how many
// waiting payments could not be read and where the damaged file was kept, with "I have read
// this" to put it away. Hidden when nothing was found; shown on the sign-in page and the
// dashboards until read.
class DamagedFilesNotice : public QFrame {
    Q_OBJECT
public:
    explicit DamagedFilesNotice(QWidget *parent = nullptr);

    // Reads the reports afresh.
    void refresh();

private:
    QLabel *m_text;
};

} // namespace korvane
