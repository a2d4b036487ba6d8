#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace korvane {

class ApiService;
class FormDialog;

// The bursar's hub for the school's set-up: the school's contact details in a header card
// (edited in a dialog), and the ways to banks, fee type categories and fee types.
class SchoolSettingsScreen : public Page {
    Q_OBJECT
public:
    using PageFactory = std::function<Page *()>;

    explicit SchoolSettingsScreen(ApiService &api, QWidget *parent = nullptr);

    // The entry cards' titles, top to bottom.
    static QStringList entryTitles();
    // The page an entry opens (banks, categories, fee types, rates): the route table hands them
    // over, since they belong to other areas. An entry without one opens nothing.
    void setPageFactory(const QString &title, PageFactory factory);

    QCoro::Task<void> load();
    // Runs an entry card's action.
    void activate(const QString &title);
    // "School Information": the edit dialog, filled with what the server holds (empty fields
    // when it could not be read). The dialog is the page's child and deletes itself.
    FormDialog *showEditDialog();
    // "Currencies": the school's own currency and a box for each it may accept.
    FormDialog *showCurrenciesDialog();

    // The school's details as last read or saved; nothing while unknown.
    const std::optional<QJsonObject> &schoolInfo() const { return m_info; }
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_failed; }

protected:
    void beginLoading() override { load(); }

private:
    QCoro::Task<void> save(FormDialog *dialog, QJsonObject body);
    void renderCard();
    QWidget *makeSection(const QString &heading, const QStringList &titles, QWidget *parent);

    ApiService &m_api;
    std::optional<QJsonObject> m_info;
    bool m_loading = true;
    bool m_failed = false;
    QHash<QString, PageFactory> m_factories;
    QStackedWidget *m_body;
    QLabel *m_name;
    QLabel *m_address;
    QLabel *m_phone;
    QLabel *m_email;
    QLabel *m_currencies;
    QWidget *m_notice;
    QLabel *m_noticeText;
};

} // namespace korvane
