#pragma once

#include "core/clock.h"
#include "core/receipt_books.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QJsonArray>

class QAbstractItemModel;
class QFrame;
class QListView;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace korvane {

class ApiService;

// The receipts of one receipt book, filtered by state, and the book's CSV export. The cards are
// painted rows of a list view, not widgets, so a full book opens and filters at once.
class ReceiptBookDetailsScreen : public Page {
    Q_OBJECT
public:
    ReceiptBookDetailsScreen(ApiService &api, ReceiptBook book, Clock clock = {},
                             QWidget *parent = nullptr);

    QCoro::Task<void> loadBanks();
    void setFilter(StateFilter filter);
    const ReceiptBook &book() const { return m_book; }
    QList<QJsonObject> filteredReceipts() const { return filterBookReceipts(m_book, m_filter); }
    // Writes the whole book as CSV into the documents folder; the path, or empty on failure.
    QString exportToCsv();
    const QJsonArray &banks() const { return m_banks; }
    // The shown receipts' cards, painted by the page's delegate.
    QAbstractItemModel *listModel() const;

protected:
    void beginLoading() override;

private:
    void renderList();

    class CardModel;

    ApiService &m_api;
    ReceiptBook m_book;
    Clock m_clock;
    QJsonArray m_banks;
    StateFilter m_filter = StateFilter::All;
    QWidget *m_noMatch;
    CardModel *m_cards;
    QListView *m_list;
    QFrame *m_exportBar;
    QLabel *m_exportText;
    QString m_exportPath;
};

} // namespace korvane
