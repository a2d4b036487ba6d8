#pragma once

#include "ui/glyphs.h"

#include <QCoroTask>
#include <QDialog>
#include <QStringList>

class QVBoxLayout;

namespace korvane {

// A small modal dialog: an optional icon beside the title, a column of content and a row of
// text buttons. ask() opens it and yields the text of the button pressed (empty when it was
// closed otherwise). Buttons are found by tests as "dialogButton:<text>".
class AlertDialog : public QDialog {
    Q_OBJECT
public:
    AlertDialog(const QString &title, const QStringList &buttons, QWidget *parent,
                std::optional<std::pair<Glyph, QColor>> icon = std::nullopt);

    QVBoxLayout *content() const { return m_content; }
    // Adds a plain-text paragraph.
    void addText(const QString &text, const QString &style = {});
    QCoro::Task<QString> ask();
    QString pressed() const { return m_pressed; }

private:
    QVBoxLayout *m_content;
    QString m_pressed;
};

} // namespace korvane
