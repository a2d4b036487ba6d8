#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace korvane {

class ApiService;
class FormDialog;

// The fee type categories: list, add, edit, delete, and the five default categories for an
// empty list.
class FeeCategoriesScreen : public Page {
    Q_OBJECT
public:
    struct DefaultCategory {
        const char *name;
        const char *description;
    };
    static const QList<DefaultCategory> &defaultCategories();

    explicit FeeCategoriesScreen(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> loadCategories();
    // Opens the dialog; `category` empty for a new one. The dialog saves on its own.
    QDialog *showAddEditDialog(const QJsonObject &category = {});
    QCoro::Task<void> deleteCategory(QJsonObject category);
    QCoro::Task<void> loadDefaultCategories();

    const QJsonArray &categories() const { return m_categories; }
    bool isLoading() const { return m_loading; }
    QDialog *openDialog() const { return m_dialog; }

protected:
    void beginLoading() override;

private:
    QCoro::Task<void> saveDialog(QPointer<FormDialog> dialog, QString id);
    void rebuild();
    QWidget *buildCard(const QJsonObject &category);
    QWidget *buildEmptyState();

    ApiService &m_api;
    QJsonArray m_categories;
    bool m_loading = true;
    bool m_defaultsRunning = false;
    QToolButton *m_defaultsAction;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QPushButton *m_fab;
    QPointer<QDialog> m_dialog;
};

} // namespace korvane
