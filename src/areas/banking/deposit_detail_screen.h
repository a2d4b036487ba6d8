#pragma once

#include "areas/banking/deposit_client.h"
#include "core/deposits.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QTimer;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace korvane {

class ApiService;
class AvailableReceiptModel;

// One deposit: the receipts matched to it, the receipts that may still go on it, and the
// matching of a selection, ticked by hand or suggested.
class DepositDetailScreen : public Page {
    Q_OBJECT
public:
    DepositDetailScreen(ApiService &api, QJsonObject deposit, QWidget *parent = nullptr);

    QCoro::Task<void> loadData();
    QCoro::Task<void> matchReceipts();
    // Ticks the available receipts that make up exactly what the deposit still lacks; ticks
    // nothing and says so when there are none. Over a list read in part it asks the server,
    // which keeps every unmatched receipt.
    QCoro::Task<MatchSuggestion> suggest();
    void setSelected(qint64 receiptId, bool selected);

    const QList<QJsonObject> &matchedReceipts() const { return m_matched; }
    // The available receipts of the first read, whatever the filters: every one, or the first
    // page of a list the server keeps longer (`availableComplete`).
    const QList<QJsonObject> &availableReceipts() const { return m_available; }
    bool availableComplete() const { return m_complete; }
    const QList<qint64> &selection() const { return m_selected; }
    // The deposit amount less the receipts matched on this page.
    Money lacking() const;
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_failed; }
    bool isMatching() const { return m_matching; }
    // The available receipts as shown (after the day and method filters).
    AvailableReceiptModel *availableModel() const { return m_availableModel; }
    QListView *availableView() const { return m_availableView; }

protected:
    void beginLoading() override;

private:
    void render();
    void renderAvailable();
    // The available receipts narrowed on the server, for a list not all read or a search.
    QCoro::Task<void> readFiltered();
    AvailableReceiptQuery filterQuery() const;
    void showAvailableNotes();
    void remember(const QList<QJsonObject> &receipts);
    void renderSelection();
    // The list is as tall as its rows, inside the page's column: more rows come as the column
    // is scrolled to its end.
    void fitAvailableView();
    void fetchMoreAvailable();
    QWidget *receiptCard(QWidget *parent, const QJsonObject &receipt, bool matched);

    ApiService &m_api;
    DepositClient m_deposits;
    QJsonObject m_deposit;
    QList<QJsonObject> m_matched;
    QList<QJsonObject> m_available;
    QString m_availableNext;
    bool m_complete = true;
    // Every available receipt read, by id, for the total of what is ticked.
    QHash<qint64, QJsonObject> m_seen;
    quint64 m_filterGeneration = 0;
    QList<qint64> m_selected; // in the order ticked
    bool m_loading = false;
    bool m_failed = false;
    bool m_matching = false;
    bool m_changed = false;
    quint64 m_generation = 0;

    QStackedWidget *m_body;
    QLabel *m_errorText;
    QLabel *m_matchedFigure;
    QLabel *m_varianceFigure;
    QVBoxLayout *m_matchedList;
    QVBoxLayout *m_availableList;
    AvailableReceiptModel *m_availableModel;
    QListView *m_availableView;
    QScrollArea *m_scroll;
    QLineEdit *m_search;
    QTimer *m_searchTimer;
    QComboBox *m_dayFilter;
    QComboBox *m_methodFilter;
    QFrame *m_matchBar;
    QLabel *m_selectionTotal;
    QPushButton *m_matchButton;
    QPushButton *m_suggestButton;
    QLabel *m_suggestion;
};

} // namespace korvane
