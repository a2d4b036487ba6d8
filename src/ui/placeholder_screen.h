#pragma once

#include "ui/page.h"

namespace korvane {

// Stands in for a page that is not built yet, saying so plainly, with a way back and a way to
// sign out so the application stays usable end to end.
class PlaceholderScreen : public Page {
    Q_OBJECT
public:
    explicit PlaceholderScreen(const QString &pageName, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_back;
};

} // namespace korvane
