#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvane {

class ApiService;
class FormDialog;

// The fee types: figures, search and status filter, add and edit, archive and activate.
class FeeTypesScreen : public Page {
    Q_OBJECT
public:
    explicit FeeTypesScreen(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> loadFeeTypes();
    QCoro::Task<void> loadCategories();
    void applyFilters();
    // Reloads the categories, then opens the dialog; `feeType` empty for a new one.
    QCoro::Task<void> showAddEditDialog(QJsonObject feeType = {});
    QCoro::Task<void> toggleFeeTypeStatus(QJsonObject feeType);

    const QJsonArray &allFeeTypes() const { return m_all; }
    const QList<QJsonObject> &shownFeeTypes() const { return m_shown; }
    bool isLoading() const { return m_loading; }
    QDialog *openDialog() const { return m_dialog; }

    // true or absent counts as active.
    static bool isActive(const QJsonObject &feeType);

protected:
    void beginLoading() override;

private:
    QCoro::Task<void> saveDialog(QPointer<FormDialog> dialog, QString id);
    void rebuild();
    QWidget *buildHeader();
    QWidget *buildStatCard(const QString &label, const QString &name, const QColor &color);
    QWidget *buildFilters();
    QWidget *buildFeeTypeCard(const QJsonObject &feeType);
    QWidget *buildEmptyState();

    ApiService &m_api;
    QJsonArray m_all;
    QList<QJsonObject> m_shown;
    QJsonArray m_categories;
    QString m_search;
    QString m_status = QStringLiteral("ALL");
    bool m_loading = true;
    QLineEdit *m_searchField;
    QComboBox *m_statusFilter;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QPointer<QDialog> m_dialog;
};

} // namespace korvane
