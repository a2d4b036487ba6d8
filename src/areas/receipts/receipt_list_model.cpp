#include "receipt_list_model.h"

#include "core/receipt_voids.h"

#include "core/json_util.h"
#include "core/receipts_list.h"

namespace korvane {

QString receiptPaymentLine(const QJsonObject &r)
{
    QString method = jsonText(r.value(QLatin1String("payment_method"))).toUpper();
    if (method.isEmpty())
        method = QStringLiteral("CASH");
    const QString icon =
        method == QLatin1String("CASH") ? QStringLiteral("💵")
        : (method == QLatin1String("BANK_TRANSFER") || method == QLatin1String("BANK"))
            ? QStringLiteral("🏦")
            : QStringLiteral("📱");
    QString text = icon + QLatin1Char(' ') +
                   (method == QLatin1String("BANK_TRANSFER") ? QStringLiteral("BANK") : method);
    if (method != QLatin1String("CASH")) {
        // The name when the server sends it; `bank` alone is the bank's id.
        QString bank = jsonText(r.value(QLatin1String("bank_name")));
        if (bank.isEmpty())
            bank = jsonText(r.value(QLatin1String("bank")));
        QString ref = jsonText(r.value(QLatin1String("bank_reference")));
        if (ref.isEmpty())
            ref = jsonText(r.value(QLatin1String("reference")));
        if (!bank.isEmpty())
            text += QStringLiteral(" (") + bank + QLatin1Char(')');
        if (!ref.isEmpty())
            text += QStringLiteral(" | Ref: ") + ref;
    }
    return text;
}

QVariant ReceiptListModel::data(const QModelIndex &index, int role) const
{
    if (role == RecordRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return PagedRecordModel::data(index, role);
    const QJsonObject r = recordAt(index.row());
    const QJsonObject student = r.value(QLatin1String("student")).toObject();
    const bool refused = r.contains(QLatin1String("sync_error"));
    switch (role) {
    case Qt::AccessibleTextRole:
        if (isVoided(r))
            return receiptCardStudentName(r) + QStringLiteral(", void");
        return receiptCardStudentName(r);
    case Qt::DisplayRole:
    case NameRole:
        return receiptCardStudentName(r);
    case GradeRole: {
        const QString grade = jsonText(student.value(QLatin1String("grade")));
        return grade.isEmpty() ? QString() : QStringLiteral("Grade: ") + grade;
    }
    case AddressRole: {
        const QString address = jsonText(student.value(QLatin1String("address")));
        return address.isEmpty() ? QString() : QStringLiteral("Address: ") + address;
    }
    case PaymentRole:
        return receiptPaymentLine(r);
    case PendingRole:
        if (!r.value(QLatin1String("pending")).toBool())
            return QString();
        return refused ? QStringLiteral("Refused by the server: ") +
                             jsonText(r.value(QLatin1String("sync_error")))
                       : QStringLiteral("PENDING — waiting to sync");
    case RefusedRole:
        return refused;
    case AmountRole:
        return receiptShownAmount(r, m_fund).display();
    case VoidedRole:
        return isVoided(r);
    case VoidRole:
        if (isVoided(r))
            return voidedLine(r);
        return voidRequestState(r) == QLatin1String("pending") ? voidRequestLine(r) : QString();
    default:
        return {};
    }
}

void ReceiptListModel::setFund(std::optional<Fund> fund)
{
    if (fund == m_fund)
        return;
    m_fund = fund;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {AmountRole});
}

} // namespace korvane
