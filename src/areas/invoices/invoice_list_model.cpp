/*
 * Turns invoice JSON records into the texts and flags a view asks for by role, and feeds the list
 * in two stages. Rows already on hand are revealed first; once they run out, fetchMore emits
 * serverPageWanted. The receiver has to answer through setInvoices or appendInvoices, because
 * these clear m_asked, and until then no further page is requested.
 */
#include "invoice_list_model.h"

#include "core/invoice_rules.h"
#include "core/json_util.h"
#include "core/money.h"
#include "core/receipt_voids.h"

namespace korvane {

namespace {

QString text(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key)));
}

QString orNa(const QString &v, const QString &fallback = QStringLiteral("N/A"))
{
    return v.isEmpty() ? fallback : v;
}

QString statusIcon(const QString &status)
{
    if (status == QLatin1String("PAID"))
        return QStringLiteral("✓");
    if (status == QLatin1String("OVERDUE"))
        return QStringLiteral("⚠");
    if (status == QLatin1String("VOID"))
        return QStringLiteral("✕");
    return QStringLiteral("⌛");
}

QString dateOrNa(const QJsonObject &o, const char *key)
{
    // Tests the formatted result rather than the raw field, so whatever formatInvoiceDate turns
    // into an empty string also shows as N/A.
    const QString f = formatInvoiceDate(text(o, key));
    return f.isEmpty() ? QStringLiteral("N/A") : f;
}

} // namespace

InvoiceListModel::InvoiceListModel(QObject *parent) : PagedRowsModel(parent) {}

QVariant InvoiceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QJsonObject inv = recordAt(index.row());
    switch (role) {
    case RecordRole:
        return inv;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case NumberRole:
        return orNa(text(inv, "invoice_number"));
    case StatusRole:
        return normalisedInvoiceStatus(inv);
    case BadgeRole: {
        // The icon follows the normalised status, but the word is the record's own string; a
        // missing or non-string status reads PENDING.
        const QJsonValue s = inv.value(QLatin1String("status"));
        return statusIcon(normalisedInvoiceStatus(inv)) + QLatin1Char(' ') +
               (s.isString() ? s.toString() : QStringLiteral("PENDING"));
    }
    case ReferenceRole:
        return text(inv, "reference").trimmed();
    case StudentRole:
        return orNa(text(inv, "student_name"), QStringLiteral("Unknown Student"));
    case AdmissionRole:
        return QStringLiteral("Admission #: ") + orNa(text(inv, "admission_number"));
    case AmountRole:
        return Money::fromJson(inv.value(QLatin1String("total_amount"))).display();
    case IssuedRole:
        return QStringLiteral("Issued: ") + dateOrNa(inv, "invoice_date");
    case DueRole:
        return QStringLiteral("Due: ") + dateOrNa(inv, "due_date");
    case CanVoidRole:
        return invoiceCanBeVoided(inv);
    case VoidRole:
        return voidedLine(inv);
    default:
        return {};
    }
}

bool InvoiceListModel::canFetchMore(const QModelIndex &parent) const
{
    // The flag makes this false while a page is awaited, unless the base class still has rows to
    // reveal.
    return PagedRowsModel::canFetchMore(parent) ||
           (!parent.isValid() && m_moreOnServer && !m_asked);
}

void InvoiceListModel::fetchMore(const QModelIndex &parent)
{
    // Leaving before m_asked is set means a call made during a change does not use up the request.
    if (parent.isValid() || changing())
        return;
    if (moreOnHand()) {
        PagedRowsModel::fetchMore(parent);
        return;
    }
    if (m_moreOnServer && !m_asked) {
        // One request at a time: the view asks again on every scroll step.
        m_asked = true;
        // Emitted after the flag is set, so a slot that answers at once can clear it; the other
        // order would leave it stuck at true.
        emit serverPageWanted();
    }
}

void InvoiceListModel::setInvoices(QList<QJsonObject> invoices, int keepRows)
{
    m_asked = false;
    setRows(std::move(invoices), keepRows);
}

void InvoiceListModel::appendInvoices(const QList<QJsonObject> &invoices)
{
    // An empty page ends the wait too.
    m_asked = false;
    appendRows(invoices);
}

} // namespace korvane
