#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace korvane {

// The header over a dashboard: an optional menu button, the title with an optional line under
// it (the date, the sync state), and trailing actions such as refresh. The theme styles it by its
// role: `Band` is the coloured band of the clerk's and the bursar's dashboards, `Plain` sits on
// the page's wash (the administrator's). The page names the parts for its tests and adds what
// is its own; the shape and the type come from the theme.
class DashboardHeader : public QFrame {
    Q_OBJECT

public:
    enum class Look { Band, Plain };

    DashboardHeader(Look look, const QString &title, QWidget *parent = nullptr);

    Look look() const { return m_look; }
    QLabel *title() const { return m_title; }

    // A button before the title that opens the dashboard's menu; emits menuRequested.
    QToolButton *addMenuButton(const QIcon &icon, const QString &toolTip);
    // A line under the title, styled as the header's subtitle.
    QLabel *addSubtitle(const QString &text = {});
    // Beside the subtitle (a status chip); the row keeps its widgets to the left.
    void addToSubtitleRow(QWidget *widget);
    // A white refresh glyph on the band; emits refreshRequested.
    QToolButton *addRefreshButton(const QString &toolTip);
    // Any other action at the end of the header.
    void addTrailing(QWidget *widget);

signals:
    void menuRequested();
    void refreshRequested();

private:
    QHBoxLayout *subtitleRow();

    Look m_look;
    QHBoxLayout *m_row = nullptr;
    QVBoxLayout *m_titles = nullptr;
    QHBoxLayout *m_subtitleRow = nullptr;
    QLabel *m_title = nullptr;
};

} // namespace korvane
