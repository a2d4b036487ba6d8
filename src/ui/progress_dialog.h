#pragma once

#include <QDialog>

class QLabel;

namespace korvane {

// The progress dialog of a long operation: modal, a spinner and a line of text, and no way for
// the user to dismiss it. The operation closes it with finish().
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(const QString &text, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    // Closes the dialog; the only way it closes.
    void finish();

protected:
    void reject() override; // Escape and the window's close button do nothing
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_text;
    bool m_closing = false;
};

} // namespace korvane
