/*
 * Lists the server's audit entries, shows the detail of the current one and writes the matching
 * ones to CSV. The filter fields are the shared input: filters() turns them into a query, load()
 * puts the first page in the model, and the model asks for further pages through the callback
 * load() gave it. Choosing a row leads to showEntry(), which works from the record already held
 * and makes no request. exportCsv() takes the model's rows when the list is complete and otherwise
 * reads the pages itself. Reads are coroutines, so each checks after a wait that the screen still
 * exists.
 */
#include "audit_trail_screen.h"

#include "areas/reports/financial_statements_export.h"
#include "core/audit_trail.h"
#include "net/api_service.h"
#include "platform/documents.h"
#include "ui/app_bar.h"
#include "ui/list_page.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The kind values as the server receives them in the "kind" filter. The combo box shows
// auditKindLabel() of each and keeps the raw value as item data, so rewording a label does not
// alter the query.
const char *const kKinds[] = {"create",         "change", "void",    "void_request", "approve",
                              "refuse",         "close",  "reopen",  "confirm",      "sign_in",
                              "sign_in_failed", "user",   "settings"};

// Turns the server's ISO time into the reader's local time: "2024-03-01T09:05:00Z" reads
// "2024-03-01 11:05:00" two hours east of UTC. Text that does not parse is shown as it came, so
// the entry still carries something.
QString when(const QJsonObject &e)
{
    const QDateTime at =
        QDateTime::fromString(e.value(QLatin1String("at")).toString(), Qt::ISODateWithMs);
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                        : e.value(QLatin1String("at")).toString();
}

// Joins the kind's label, the record and its own label, leaving out empty parts. Type "receipt",
// id "17" and label "Term fees" give "receipt 17 · Term fees" after the kind; with no id and no
// label only "receipt" follows it.
QString what(const QJsonObject &e)
{
    QString record = e.value(QLatin1String("record_type")).toString();
    if (const QString id = e.value(QLatin1String("record_id")).toString(); !id.isEmpty())
        record += QLatin1Char(' ') + id;
    const QString label = e.value(QLatin1String("record_label")).toString();
    return auditKindLabel(e.value(QLatin1String("kind")).toString(),
                          e.value(QLatin1String("record_type")).toString()) +
           QStringLiteral(" · ") + record +
           (label.isEmpty() ? QString() : QStringLiteral(" · ") + label);
}

// The address goes in brackets after the name, and the brackets are dropped when there is no
// address.
QString who(const QJsonObject &e)
{
    const QString address = e.value(QLatin1String("address")).toString();
    return e.value(QLatin1String("user_name")).toString() +
           (address.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(address));
}

// An empty field passes because it means no limit on that side. "2024-02-30" fails, being no real
// day. Callers trim the text first.
bool isDay(const QString &text)
{
    return text.isEmpty() || QDate::fromString(text, Qt::ISODate).isValid();
}

} // namespace

QVariant AuditTrailModel::data(const QModelIndex &index, int role) const
{
    // One item holds two lines, when and who above what, so the list needs neither columns nor a
    // delegate.
    if (role == Qt::DisplayRole && index.isValid()) {
        const QJsonObject e = recordAt(index.row());
        return QStringLiteral("%1 — %2\n%3").arg(when(e), who(e), what(e));
    }
    // The same three parts joined by commas, without the dash and line break that serve only the
    // eye.
    if (role == Qt::AccessibleTextRole && index.isValid()) {
        const QJsonObject e = recordAt(index.row());
        return QStringLiteral("%1, %2, %3").arg(when(e), who(e), what(e));
    }
    return PagedRecordModel::data(index, role);
}

// m_model is a value member that also has this screen as its parent. Members are destroyed before
// the QObject base deletes its children, so the model has left the child list by then and is not
// deleted twice.
AuditTrailScreen::AuditTrailScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Audit Trail"), parent), m_api(api), m_books(api), m_model(this)
{
    setObjectName(QStringLiteral("auditTrailScreen"));
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    auto *exportAction = addBarAction(bar, QStringLiteral("exportAction"),
                                      QStringLiteral("Export CSV"), Glyph::File);
    // The returned task is dropped here and in the other handlers: a QCoro task starts at once and
    // runs on without its handle.
    connect(exportAction, &QToolButton::clicked, this, [this] { exportCsv(); });
    addCommand(PageCommand::Export, exportAction);
    auto *refresh = addBarAction(bar, QStringLiteral("refreshAction"), QStringLiteral("Refresh"),
                                 Glyph::Refresh);
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    addCommand(PageCommand::Refresh, refresh);

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 12);
    auto *filters = new QGridLayout;
    // Each call fills two grid columns, the label at `col` and the edit at `col + 1`, so fields on
    // one row are placed at 0, 2 and 4. The reference capture is good only during the constructor;
    // the connection inside captures just `this`.
    const auto field = [&](const QString &name, const QString &label, const QString &hint, int row,
                           int col) {
        auto *edit = new QLineEdit(body);
        edit->setObjectName(name);
        edit->setPlaceholderText(hint);
        edit->setAccessibleName(label);
        edit->setClearButtonEnabled(true);
        auto *l = new QLabel(label, body);
        l->setBuddy(edit);
        filters->addWidget(l, row, col);
        filters->addWidget(edit, row, col + 1);
        connect(edit, &QLineEdit::returnPressed, this, [this] { load(); });
        return edit;
    };
    m_user = field(QStringLiteral("filterUser"), QStringLiteral("User"),
                   QStringLiteral("user name"), 0, 0);
    m_recordType = field(QStringLiteral("filterRecordType"), QStringLiteral("Record type"),
                         QStringLiteral("e.g. receipt"), 0, 2);
    m_record = field(QStringLiteral("filterRecord"), QStringLiteral("Record"),
                     QStringLiteral("its id"), 0, 4);
    m_from = field(QStringLiteral("filterFrom"), QStringLiteral("From"),
                   QStringLiteral("YYYY-MM-DD"), 1, 0);
    m_to =
        field(QStringLiteral("filterTo"), QStringLiteral("To"), QStringLiteral("YYYY-MM-DD"), 1, 2);
    m_kind = new QComboBox(body);
    m_kind->setObjectName(QStringLiteral("filterKind"));
    m_kind->setAccessibleName(QStringLiteral("Kind"));
    // The data of this entry is an empty string, which filters() leaves out, so no kind is asked
    // for.
    m_kind->addItem(QStringLiteral("Every kind"), QString());
    for (const char *k : kKinds)
        m_kind->addItem(auditKindLabel(QLatin1String(k)), QLatin1String(k));
    auto *kindLabel = new QLabel(QStringLiteral("Kind"), body);
    kindLabel->setBuddy(m_kind);
    filters->addWidget(kindLabel, 1, 4);
    filters->addWidget(m_kind, 1, 5);
    auto *apply = new QPushButton(QStringLiteral("Apply"), body);
    apply->setObjectName(QStringLiteral("applyFilters"));
    apply->setProperty("primary", true);
    connect(apply, &QPushButton::clicked, this, [this] { load(); });
    filters->addWidget(apply, 1, 6);
    column->addLayout(filters);

    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setWordWrap(true);
    role::setRole(m_status, role::mutedText);
    column->addWidget(m_status);

    auto *split = new QSplitter(Qt::Horizontal, body);
    m_list = new QListView(split);
    m_list->setObjectName(QStringLiteral("auditList"));
    m_list->setAccessibleName(QStringLiteral("Audit trail entries"));
    m_list->setModel(&m_model);
    m_list->setAlternatingRowColors(true);
    // Lets the view measure one item and reuse the size, which matters as the list grows page by
    // page.
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(2);
    m_detail = new QPlainTextEdit(split);
    m_detail->setObjectName(QStringLiteral("entryDetail"));
    m_detail->setAccessibleName(QStringLiteral("The entry chosen"));
    m_detail->setReadOnly(true);
    m_detail->setPlaceholderText(QStringLiteral("Choose an entry to see what it changed."));
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    column->addWidget(split, 1);
    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &index) { showEntry(index); });
    // Concerns the later pages the model fetches itself; a failed first page is reported by
    // load().
    connect(&m_model, &PagedRecordModel::fetchFailed, this, [this](const QString &error) {
        m_status->setText(QStringLiteral("Could not read more entries: ") + error);
    });

    stackPage(this, {bar}, body, new QHBoxLayout);
    setFirstFocus(m_user);
}

void AuditTrailScreen::beginLoading()
{
    load();
}

// Only filled fields become parameters, with outer spaces removed: " alice " in User and nothing
// else gives just user=alice. The fields are read at the moment of the call, so whoever needs the
// same filters over several requests must keep the result.
QUrlQuery AuditTrailScreen::filters() const
{
    QUrlQuery q;
    const auto put = [&q](const char *key, const QString &value) {
        if (!value.trimmed().isEmpty())
            q.addQueryItem(QLatin1String(key), value.trimmed());
    };
    put("user", m_user->text());
    put("kind", m_kind->currentData().toString());
    put("record_type", m_recordType->text());
    put("record", m_record->text());
    put("date_from", m_from->text());
    put("date_to", m_to->text());
    return q;
}

QCoro::Task<void> AuditTrailScreen::load()
{
    // Checked before anything is sent, so a mistyped day leaves the list as it is and costs no
    // request.
    if (!isDay(m_from->text().trimmed()) || !isDay(m_to->text().trimmed())) {
        m_status->setText(QStringLiteral("Type the days as YYYY-MM-DD."));
        co_return;
    }
    // The screen can be closed while the answer is awaited. The coroutine then resumes with a dead
    // `this`, so no member may be touched until `self` has been checked.
    QPointer self(this);
    const QUrlQuery query = filters();
    m_status->setText(QStringLiteral("Reading the audit trail…"));
    const QString firstPage;
    const ApiResult<ListPage> first = co_await m_books.auditPage(query, firstPage);
    if (!self)
        co_return;
    if (!first) {
        // The list shown stays as it was.
        m_status->setText(QStringLiteral("Could not load the audit trail: ") + first.error);
        co_return;
    }
    QList<QJsonObject> rows;
    for (const QJsonValue &v : first->rows)
        rows << v.toObject();
    // The model keeps this callback after load() has ended, so it must not refer to locals. The
    // query is copied, which keeps later pages on the filters of the first even if the fields are
    // edited meanwhile. The pointer stays good because m_books is declared before m_model and so
    // is destroyed after it.
    BooksClient *books = &m_books;
    m_model.reset(std::move(rows), first->next, [books, query](QString cursor) {
        return books->auditPage(query, std::move(cursor));
    });
    // The text belonged to an entry of the list just replaced.
    m_detail->clear();
    // A total is given only when the model is complete; before that rowCount() is merely what has
    // been read so far.
    m_status->setText(m_model.rowCount() == 0 ? QStringLiteral("No entries match.")
                      : m_model.isComplete()
                          ? QStringLiteral("%1 entries.").arg(m_model.rowCount())
                          : QStringLiteral("The newest entries; scroll for more."));
}

void AuditTrailScreen::showEntry(const QModelIndex &index)
{
    if (!index.isValid()) {
        m_detail->clear();
        return;
    }
    const QJsonObject e = m_model.recordAt(index.row());
    QStringList lines{QStringLiteral("When: ") + when(e), QStringLiteral("Who: ") + who(e),
                      QStringLiteral("What: ") + what(e), QString()};
    // A missing or null side becomes an empty object. An empty `before` with a change means the
    // record was new, hence "Recorded:" below; an entry with no change lines, such as one carrying
    // neither side, says that no record was changed.
    const QJsonObject before = e.value(QLatin1String("before")).toObject();
    const QJsonObject after = e.value(QLatin1String("after")).toObject();
    const QStringList change = auditChangeLines(before, after);
    if (change.isEmpty())
        lines << QStringLiteral("No record was changed.");
    else
        lines << (before.isEmpty() ? QStringLiteral("Recorded:") : QStringLiteral("Changed:"))
              << change;
    m_detail->setPlainText(lines.join(QLatin1Char('\n')));
}

QCoro::Task<QString> AuditTrailScreen::exportCsv()
{
    // A second request while pages are still being read ends here with an empty path, so two
    // exports do not run side by side.
    if (m_exporting)
        co_return QString();
    QPointer self(this);
    m_exporting = true;
    // What the file holds is the whole filtered list, not only what was scrolled to.
    QList<QJsonObject> entries = m_model.records();
    QString cursor;
    // A complete model already holds every matching row and needs no request. Otherwise its rows
    // are dropped and the list is read again from the start, 500 at a time: 1,200 matches take
    // three requests. Keeping the model's rows as well would write them twice.
    if (!m_model.isComplete()) {
        entries.clear();
        const QUrlQuery query = filters();
        int pages = 0;
        do {
            m_status->setText(
                QStringLiteral("Reading the entries to export… %1").arg(entries.size()));
            const ApiResult<ListPage> page = co_await m_books.auditPage(query, cursor, 500);
            if (!self)
                co_return QString();
            // What was read so far is discarded, so a partial list is not written as if it were
            // whole. The flag is lowered first, or no later export could start.
            if (!page) {
                m_exporting = false;
                m_status->setText(QStringLiteral("Nothing was exported: ") + page.error);
                showToast(QStringLiteral("Nothing was exported: ") + page.error, ToastKind::Error);
                co_return QString();
            }
            for (const QJsonValue &v : page->rows)
                entries << v.toObject();
            // A page that hands back the cursor it was asked with would repeat for ever, so that
            // counts as the end. The page count bounds the loop as well.
            cursor = page->next == cursor ? QString() : page->next;
        } while (!cursor.isEmpty() && ++pages < 10000);
    }
    // Nothing below waits, so no other export can begin before the file is written.
    m_exporting = false;
    QString error;
    // Local time down to the second, such as audit_trail_20240301_110500.csv, which sets apart
    // exports made at different seconds.
    const QString name =
        QStringLiteral("audit_trail_%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path =
        writeStatementFile(documentsDir(), name, auditTrailCsv(entries).toUtf8(), &error);
    // An empty path is the sign of failure, with the reason in `error`. m_exportPath is left
    // alone, so it still names the last export that succeeded.
    if (path.isEmpty()) {
        m_status->setText(QStringLiteral("Nothing was exported: ") + error);
        showToast(QStringLiteral("Nothing was exported: ") + error, ToastKind::Error);
        co_return QString();
    }
    m_exportPath = path;
    m_status->setText(QStringLiteral("%1 entries exported to %2")
                          .arg(entries.size())
                          .arg(QFileInfo(path).fileName()));
    showToast(QStringLiteral("CSV exported successfully"), ToastKind::Success);
    co_return path;
}

} // namespace korvane
