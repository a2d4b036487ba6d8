#pragma once

#include "app/page.h"
#include "core/clock.h"
#include "core/receipt_books.h"

#include <QCoroTask>
#include <QJsonArray>

class QFrame;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace korvane {

class ApiService;

// The receipts of one receipt book, filtered by state, and the book's CSV export.
class ReceiptBookDetailsScreen : public Page {
    Q_OBJECT
public:
    ReceiptBookDetailsScreen(ApiService &api, ReceiptBook book, Clock clock = {},
                             QWidget *parent = nullptr);

    QCoro::Task<void> loadBanks();
    void setFilter(StateFilter filter);
    QList<QJsonObject> filteredReceipts() const { return filterBookReceipts(m_book, m_filter); }
    // Writes the whole book as CSV into the documents folder; the path, or empty on failure.
    QString exportToCsv();
    const QJsonArray &banks() const { return m_banks; }

protected:
    void beginLoading() override;

private:
    void renderList();
    QWidget *receiptCard(const QJsonObject &receipt, QWidget *parent);

    ApiService &m_api;
    ReceiptBook m_book;
    Clock m_clock;
    QJsonArray m_banks;
    StateFilter m_filter = StateFilter::All;
    QWidget *m_noMatch;
    QWidget *m_listHost;
    QVBoxLayout *m_listLayout;
    QFrame *m_exportBar;
    QLabel *m_exportText;
    QString m_exportPath;
};

} // namespace korvane
