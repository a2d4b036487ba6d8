#pragma once

#include "core/funds.h"
#include "ui/paged_record_model.h"

#include <optional>

namespace korvane {

// The receipts list's rows, read page by page, with what each card shows as roles. The amount
// is the receipt's share of the fund the list is narrowed to.
class ReceiptListModel : public PagedRecordModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = RecordRole + 1,
        GradeRole,   // "Grade: 3", or empty
        AddressRole, // "Address: ...", or empty
        PaymentRole, // "💵 CASH", "🏦 BANK (First Bank) | Ref: X"
        PendingRole, // "PENDING — waiting to sync", the server's refusal, or empty
        RefusedRole, // bool: the server refused the waiting payment
        AmountRole,  // "$40.00"
        VoidedRole,  // bool: void or cancelled, shown struck through
        VoidRole,    // who voided it, when and why; or the void asked for; or empty
    };

    using PagedRecordModel::PagedRecordModel;

    QVariant data(const QModelIndex &index, int role) const override;

    void setFund(std::optional<Fund> fund);
    std::optional<Fund> fund() const { return m_fund; }

private:
    std::optional<Fund> m_fund;
};

// "💵 CASH", or the method with its bank and reference.
QString receiptPaymentLine(const QJsonObject &receipt);

} // namespace korvane
