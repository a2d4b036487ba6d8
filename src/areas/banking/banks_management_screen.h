#pragma once

#include "core/currency.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace korvane {

class ApiService;

// The add/edit dialog of one bank. "Save" asks the page to send; the dialog closes only when
// the page reports success, so a failed save keeps what was typed.
class BankEditDialog : public QDialog {
    Q_OBJECT
public:
    // `currencies`: those the school keeps money in (its own first); a bank keeps one.
    BankEditDialog(const std::optional<QJsonObject> &bank, const QList<CurrencyCode> &currencies,
                   QWidget *parent);
    std::optional<QJsonObject> bank() const { return m_bank; }
    // {name, account_number, branch, currency}, each trimmed.
    QJsonObject body() const;
    QLineEdit *nameField() const { return m_name; }

signals:
    void saveRequested();

private:
    std::optional<QJsonObject> m_bank;
    QLineEdit *m_name;
    QLineEdit *m_account;
    QLineEdit *m_branch;
    QComboBox *m_currency;
};

// The school's banks and payment institutions: list, add, edit, delete, and the built-in list
// loaded into an empty list.
class BanksManagementScreen : public Page {
    Q_OBJECT
public:
    explicit BanksManagementScreen(ApiService &api, QWidget *parent = nullptr);

    // The fourteen institutions offered for an empty list, in creation order.
    static const QStringList &defaultBankNames();

    QCoro::Task<void> loadBanks();
    BankEditDialog *showAddEditDialog(const std::optional<QJsonObject> &bank = std::nullopt);
    // Asks for confirmation; the deletion runs when the user confirms.
    void deleteBank(const QJsonObject &bank);
    QCoro::Task<void> loadDefaultBanks();

    const QJsonArray &banks() const { return m_banks; }
    bool isLoading() const { return m_loading; }

protected:
    void beginLoading() override;

private:
    QCoro::Task<void> saveFromDialog(BankEditDialog *dialog);
    QCoro::Task<void> confirmedDelete(QJsonObject bank);
    void render();
    QWidget *makeCard(const QJsonObject &bank);

    ApiService &m_api;
    QJsonArray m_banks;
    // The school's own currency and those it accepts, as its settings last said.
    QList<CurrencyCode> m_currencies{CurrencyCode::usd()};
    bool m_loading = true;
    bool m_loadFailed = false;
    QLabel *m_loadError = nullptr;
    bool m_busy = false;
    QToolButton *m_defaultsAction;
    QStackedWidget *m_body;
    QWidget *m_listHost;
    QVBoxLayout *m_listLayout;
    QPushButton *m_addButton;
};

} // namespace korvane
