#pragma once

#include <QLabel>

class QTimer;

namespace korvane {

enum class ToastKind { Success, Error, Warning };

// The transient message at the bottom of the window: green for success, red for errors,
// orange for warnings and offline saves. A new message replaces the one shown.
class Toast : public QLabel {
    Q_OBJECT
public:
    static constexpr int defaultDurationMs = 4000;

    explicit Toast(QWidget *parent);

    void showMessage(const QString &text, ToastKind kind, int durationMs = defaultDurationMs);
    ToastKind kind() const { return m_kind; }
    // Keeps the toast at the bottom of its parent.
    void reposition();

private:
    QTimer *m_timer;
    ToastKind m_kind = ToastKind::Success;
};

} // namespace korvane
