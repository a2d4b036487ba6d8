#pragma once

#include "core/waiting_work.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace korvane {

class OfflineFirstSyncService;

// Asks whether to take a refused item off this computer, showing what it was and why the server
// refused it; clears it on "Clear". Yields whether it was cleared. The dialog is the parent's.
QCoro::Task<bool> askToClearSetAside(QWidget *parent, OfflineFirstSyncService &sync,
                                     SetAsideItem item);

// The work the server refused, one row each: what it was and the server's reason, with "Clear"
// (which asks first). Rows are "setAside:<n>", their buttons "clearSetAside:<n>".
class SetAsideList : public QWidget {
    Q_OBJECT
public:
    SetAsideList(OfflineFirstSyncService &sync, QWidget *parent = nullptr);

    // Reads the refused work afresh.
    void refresh();
    qsizetype count() const { return m_items.size(); }

signals:
    // One item was cleared; `line` said what it was.
    void cleared(const QString &line);

private:
    QCoro::Task<void> clear(int index);

    OfflineFirstSyncService &m_sync;
    QVBoxLayout *m_rows;
    QList<SetAsideItem> m_items;
    bool m_asking = false;
};

} // namespace korvane
