#pragma once

#include <functional>

#include "ui/glyphs.h"

#include <QMargins>
#include <QString>

#include <initializer_list>

class QFrame;
class QLabel;
class QHBoxLayout;
class QLayout;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace korvane {

class ApiService;

class AppBar;

// The parts of the list pages: an app bar, optional bands, a scrolling column of cards and a
// round primary button at the bottom right.

// A white icon action at the right of the app bar.
QToolButton *addBarAction(AppBar *bar, const QString &objectName, const QString &toolTip,
                          Glyph glyph);

struct CardColumn {
    QScrollArea *scroll;
    QWidget *body;
    QVBoxLayout *layout;
};
CardColumn cardColumn(QWidget *parent, const QMargins &margins);

// The round primary button, alone at the right of its row.
QPushButton *floatingButton(const QString &text, const QString &objectName, QWidget *parent,
                            QHBoxLayout **row);

// The page from top to bottom: the bar and bands, the column taking the height, the button row.
void stackPage(QWidget *page, std::initializer_list<QWidget *> top, QWidget *column,
               QLayout *bottom);

// Empties a layout. Widgets go later: one of them may be sending the signal that got us here.
void clearLayout(QLayout *layout);

// The spinner centred in the column while the list loads, with a caption under it if given.
void addLoadingState(QVBoxLayout *layout, QWidget *parent, const QColor &color,
                     const QString &caption = {});

// The light band of figures under the app bar, and the white card of one figure.
QFrame *headerBand(QWidget *parent);
QFrame *statCard(QWidget *parent);

// A list card: white, rounded, named `objectName` for its style and for tests.
QFrame *listCard(QWidget *parent, const QString &objectName);

// The "⋮" button of a card, its menu empty for the caller to fill.
QToolButton *cardMenuButton(QWidget *card, const QString &objectName);

// The empty list: a stretch, the grey tag and a centred title; the caller adds the rest and the
// closing stretch.
QWidget *emptyState(QWidget *parent, const QString &title, QVBoxLayout **layout);

// The list could not be read: the offline sign, `title`, the reason (set by the caller) and
// "Retry" (connected by the caller). Named `loadFailed`, `loadError` and `retryButton`.
struct LoadFailedState {
    QWidget *widget;
    QLabel *reason;
    QPushButton *retry;
};
LoadFailedState loadFailedState(QWidget *parent, const QString &title);

// Connects "Retry" to `load`. While the program holds itself offline, Retry first asks the
// server once (a short probe), so a server back since is read at once rather than after the
// background check next sees it.
void connectRetry(const LoadFailedState &state, QObject *page, ApiService &api,
                  std::function<void()> load);

} // namespace korvane
