/*
 * Shares one payment among invoices, oldest first, and derives an invoice's status from its money.
 * allocatePayment sorts its own copy of the list with settlesBefore, then walks it until the money
 * is spent. The applied shares and the unapplied rest together equal the payment.
 */
#include "invoice_allocation.h"

#include <algorithm>

namespace korvane {

namespace {

int compareDates(const QDate &a, const QDate &b)
{
    if (a.isValid() != b.isValid())
        return a.isValid() ? -1 : 1;
    // Two invalid dates tie, which leaves the decision to the next key.
    if (!a.isValid() || a == b)
        return 0;
    return a < b ? -1 : 1;
}

int compareIds(const QString &a, const QString &b)
{
    bool aNum = false, bNum = false;
    const qint64 an = a.toLongLong(&aNum);
    const qint64 bn = b.toLongLong(&bNum);
    // Comparing as numbers puts "9" before "10"; as text it would come after.
    if (aNum && bNum)
        return an < bn ? -1 : (an > bn ? 1 : 0);
    return a.compare(b);
}

} // namespace

bool settlesBefore(const AllocationInvoice &a, const AllocationInvoice &b)
{
    if (const int due = compareDates(a.dueDate, b.dueDate); due != 0)
        return due < 0;
    if (const int issued = compareDates(a.issueDate, b.issueDate); issued != 0)
        return issued < 0;
    return compareIds(a.id, b.id) < 0;
}

Allocation allocatePayment(QList<AllocationInvoice> invoices, Money payment)
{
    Allocation out;
    if (payment <= Money()) {
        out.unapplied = payment;
        return out;
    }
    std::stable_sort(invoices.begin(), invoices.end(), settlesBefore);
    Money left = payment;
    for (const AllocationInvoice &inv : invoices) {
        if (left <= Money())
            break;
        // A negative debt would otherwise add money to `left`. With a payment of 50 and debts of
        // 30 and 40, the shares are 30 and 20.
        const Money owed = std::max(inv.owed, Money());
        const Money applied = std::min(owed, left);
        left -= applied;
        out.shares.append({inv.id, owed, applied});
    }
    out.unapplied = left;
    return out;
}

QString invoiceStatusFromMoney(bool isVoid, Money total, Money allocated, const QDate &dueDate,
                               const QDate &today)
{
    if (isVoid)
        return QStringLiteral("VOID");
    if (allocated >= total)
        return QStringLiteral("PAID");
    // Tested before PARTIAL, so a part-paid invoice past its date is OVERDUE. One due today is
    // not.
    if (dueDate.isValid() && dueDate < today)
        return QStringLiteral("OVERDUE");
    if (allocated > Money())
        return QStringLiteral("PARTIAL");
    return QStringLiteral("PENDING");
}

} // namespace korvane
