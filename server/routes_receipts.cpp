// Receipts: taking payments (one at a time or in a batch, idempotent by client reference),
// the lists and the receipts still to be matched to a deposit. Voids are in routes_voids.cpp.
#include "idempotency.h"
#include "json_input.h"
#include "ledger.h"
#include "paging.h"
#include "receipt_store.h"
#include "routes.h"
#include "storage.h"

#include "core/deposits.h"
#include "core/entry_dates.h"
#include "core/funds.h"

#include <QDateTime>
#include <QSqlQuery>

namespace korvane::server {

namespace {

// Checked before the batch's transaction opens: 500 entries pass, while 501 are answered with 413
// and nothing is stored.
constexpr int kMaxBatch = 500;

// The reference carried by the receipt data itself, trimmed; client_ref wins over localId. An
// empty result is no error but leaves the choice to the caller: createOne then asks clientRef, and
// createBatch takes the entry's temp_id.
QString refOf(const QJsonObject &data)
{
    QString ref = text(data, QStringLiteral("client_ref"), 200).trimmed();
    if (ref.isEmpty()) {
        // A receipt first kept on the client while offline carries its local id; a second
        // delivery of it is the same payment.
        const QString local = text(data, QStringLiteral("localId"), 200).trimmed();
        // Only a local id with this prefix counts. "receipt_17" becomes the reference, while "17"
        // is passed over and ref stays empty, so that the caller's fallback applies.
        if (local.startsWith(QLatin1String("receipt_")))
            ref = local;
    }
    return ref;
}

// Stores one receipt in a transaction of its own. storeReceipt tells through `created` whether the
// receipt is new: a new one answers 201, one already there answers 200 with the replay mark, and
// both carry the receipt as body.
HttpResponse createOne(ServerContext &ctx, HttpRequest &req)
{
    const QJsonObject body = objectBody(req);
    QString ref = refOf(body);
    if (ref.isEmpty())
        ref = clientRef(req, body);
    Transaction tx(ctx.db);
    const ReceiptOutcome o = storeReceipt(ctx.db, req, body, ref);
    // The commit stands before the answer is built, so that a 201 is not given for a receipt that
    // is still uncommitted. When storeReceipt throws, this line is not reached.
    tx.commit();
    HttpResponse r = HttpResponse::json(o.receipt, o.created ? 201 : 200);
    if (!o.created)
        r.markReplay();
    return r;
}

// Stores {temp_id, data} entries and reports on them one by one, in the order they came. An
// ApiError of one entry becomes a "refused" result and the loop goes on, so good entries are kept
// beside bad ones. Each entry reported ends in exactly one of the three counters, so created +
// already_present + refused equals total.
HttpResponse createBatch(ServerContext &ctx, HttpRequest &req)
{
    const QJsonArray entries = arrayBody(req);
    if (entries.size() > kMaxBatch)
        throw ApiError(413, QStringLiteral("At most %1 entries per batch.").arg(kMaxBatch));
    QJsonArray results;
    int created = 0, present = 0, refused = 0;
    // One commit for the whole batch (each commit is a sync to disk); an entry refused is
    // undone alone by its savepoint. A fault of the server undoes the batch, which the
    // client sends again under the same references.
    Transaction tx(ctx.db);
    for (const QJsonValue &v : entries) {
        QJsonObject result;
        // A value that is not an object converts to an empty one. That lets temp_id be read before
        // the shape is checked, and the refusal still gets its result.
        const QJsonObject entry = v.toObject();
        const QJsonValue tempId = entry.value(QStringLiteral("temp_id"));
        // Inserting an undefined value into a QJsonObject removes the key, so a missing temp_id is
        // written as an explicit null to keep the key in the result.
        result.insert(QStringLiteral("temp_id"), tempId.isUndefined() ? QJsonValue() : tempId);
        // Only ApiError is caught below. Another exception leaves the function before tx.commit()
        // is reached, which is what makes a server fault count for the batch and not for one
        // entry.
        try {
            if (!v.isObject() || !entry.value(QStringLiteral("data")).isObject())
                badRequest(
                    QStringLiteral("Each entry must be {\"temp_id\": text, \"data\": receipt}."));
            const QJsonObject data = entry.value(QStringLiteral("data")).toObject();
            QString ref = refOf(data);
            // As the last source of the reference, temp_id has to stay the same when the client
            // sends the entry again; a fresh one would make the same payment look new.
            if (ref.isEmpty())
                ref = text(entry, QStringLiteral("temp_id"), 200).trimmed();
            // Declared inside the try block, so when storeReceipt throws, sp is destroyed
            // unreleased before the catch block runs and before the next entry starts.
            Savepoint sp(ctx.db);
            const ReceiptOutcome o = storeReceipt(ctx.db, req, data, ref);
            sp.release();
            result.insert(QStringLiteral("status"), o.created ? QStringLiteral("created")
                                                              : QStringLiteral("already_present"));
            result.insert(QStringLiteral("receipt"), o.receipt);
            result.insert(QStringLiteral("id"), o.id);
            (o.created ? created : present)++;
        } catch (const ApiError &e) {
            // The refusal keeps the status and detail of the error that was thrown, so the client
            // can tell from the entry alone why it failed.
            result.insert(QStringLiteral("status"), QStringLiteral("refused"));
            result.insert(QStringLiteral("error"), e.detail());
            result.insert(QStringLiteral("code"), e.status());
            ++refused;
        }
        results.append(result);
    }
    tx.commit();
    return HttpResponse::json(QJsonObject{{QStringLiteral("results"), results},
                                          {QStringLiteral("created"), created},
                                          {QStringLiteral("already_present"), present},
                                          {QStringLiteral("refused"), refused},
                                          {QStringLiteral("total"), results.size()}});
}

} // namespace

// The filters every receipt list takes, as a condition over `r` (and `s`, the student).
QString receiptFilters(const HttpRequest &req, QVariantList &binds, bool byBank)
{
    // A condition that is true for every row lets each filter start with AND, and leaves valid SQL
    // when no filter is given. Placeholders are positional: each filter must append its values to
    // binds in the order its question marks appear, and a caller that has already bound values
    // must put this text after its own.
    QString where = QStringLiteral("1 = 1");
    // Both ends of the range are inclusive, so the same day as start_date and end_date gives the
    // receipts of that one day.
    if (const auto d = queryDate(req, QStringLiteral("start_date"))) {
        where += QStringLiteral(" AND r.paid_date >= ?");
        binds << isoDate(*d);
    }
    if (const auto d = queryDate(req, QStringLiteral("end_date"))) {
        where += QStringLiteral(" AND r.paid_date <= ?");
        binds << isoDate(*d);
    }
    if (const QString s = req.queryValue(QStringLiteral("student")); !s.isEmpty()) {
        where += QStringLiteral(" AND r.student_id = ?");
        binds << s.toLongLong();
    }
    // searchCondition's text is appended as it comes, so it has to bring its own leading AND, and
    // it adds its values to binds itself.
    if (const QString s = req.queryValue(QStringLiteral("search")).trimmed(); !s.isEmpty()) {
        // "RCT-000123", "rct123" and "123" all name receipt 123.
        where += searchCondition(s,
                                 {QStringLiteral("s.surname"), QStringLiteral("s.name"),
                                  QStringLiteral("s.admission_number"),
                                  QStringLiteral("r.bank_reference")},
                                 binds, QStringLiteral("r.number"));
    }
    // Without a status no condition is added, so this function does not hold back void or
    // cancelled receipts. An unknown word is refused, since an empty list would look like a true
    // answer.
    if (const QString st = req.queryValue(QStringLiteral("status")).trimmed().toLower();
        !st.isEmpty()) {
        // Older records spell the states both ways.
        if (st == QLatin1String("used"))
            where += QStringLiteral(" AND ") + liveReceiptCondition();
        else if (st == QLatin1String("void") || st == QLatin1String("voided"))
            where += QStringLiteral(" AND r.status IN ('void','voided')");
        else if (st == QLatin1String("cancelled") || st == QLatin1String("canceled"))
            where += QStringLiteral(" AND r.status IN ('canceled','cancelled')");
        else
            badRequest(QStringLiteral("status: Choose used, void or cancelled."));
    }
    if (const QString f = req.queryValue(QStringLiteral("fund")).trimmed(); !f.isEmpty()) {
        const auto fund = fundFromKey(f);
        if (!fund)
            badRequest(QStringLiteral("fund: Choose sff, sdc or gpf."));
        // A receipt is of a fund when its type, or one line of its breakdown, is a fee of it.
        QStringList either;
        // Each fee code of the fund adds two alternatives and two values, type first and breakdown
        // second. A fund with two codes thus gives four conditions joined by OR and four binds in
        // the same order.
        for (const QString &code : feeTypeCodes()) {
            if (fundOfFeeCode(code) != fund)
                continue;
            either << QStringLiteral("r.receipt_type = ?")
                   << QStringLiteral("r.breakdown LIKE ? ESCAPE '!'");
            // The pattern takes in the quotes around the code, so a code does not match a longer
            // one that begins alike. It also relies on the breakdown being stored as compact JSON:
            // a space after the colon would not match.
            binds << code << containsPattern(QStringLiteral("\"type\":\"%1\"").arg(code));
        }
        where += QStringLiteral(" AND (") + either.join(QStringLiteral(" OR ")) + u')';
    }
    if (const QString m = req.queryValue(QStringLiteral("payment_method")).trimmed().toLower();
        !m.isEmpty()) {
        // "bank" is accepted as a short form and turned into the stored word before the check
        // against receiptMethods.
        const QString method = m == QLatin1String("bank") ? QStringLiteral("bank_transfer") : m;
        if (!receiptMethods().contains(method))
            badRequest(
                QStringLiteral("payment_method: Choose cash, bank_transfer, ecocash or cheque."));
        where += QStringLiteral(" AND r.payment_method = ?");
        binds << method;
    }
    // With byBank false the parameter is ignored. The unmatched list needs that: it keeps receipts
    // without a bank, and the equality used here would drop them, as NULL equals nothing in SQL.
    if (const QString b = req.queryValue(QStringLiteral("bank")).trimmed();
        byBank && !b.isEmpty()) {
        bool numeric = false;
        const qint64 bid = b.toLongLong(&numeric);
        // Text that reads as a number is taken as an id, anything else as a name without regard to
        // case. The name is looked up within the receipt's own school, and IN accepts several
        // banks of one name.
        if (numeric) {
            where += QStringLiteral(" AND r.bank_id = ?");
            binds << bid;
        } else {
            where += QStringLiteral(" AND r.bank_id IN (SELECT id FROM banks WHERE school_id = "
                                    "r.school_id AND lower(name) = lower(?))");
            binds << b;
        }
    }
    // Both bounds are inclusive: 120 to 125 covers six numbers. Only the operator from this fixed
    // pair goes into the SQL text, while the number is bound. Plain digits are required, so
    // "RCT-000120" is refused here although the search takes it.
    for (const auto &[key, op] : {std::pair{QStringLiteral("number_from"), QStringLiteral(">=")},
                                  std::pair{QStringLiteral("number_to"), QStringLiteral("<=")}}) {
        if (const QString n = req.queryValue(key).trimmed(); !n.isEmpty()) {
            bool ok = false;
            const qint64 number = n.toLongLong(&ok);
            if (!ok)
                badRequest(key + QStringLiteral(": Give a receipt number."));
            where += QStringLiteral(" AND r.number %1 ?").arg(op);
            binds << number;
        }
    }
    return where;
}

// The receipts of `where`: every one in `order` without `limit`, else one page, newest first
// (or in number order with `order=number`).
HttpResponse receiptList(ServerContext &ctx, const HttpRequest &req, QString where,
                         QVariantList binds, const QString &order)
{
    // Without paging parameters the whole list is answered, and only then does the caller's
    // `order` apply; a page has its own order, because its cursor depends on it.
    const auto page = pageRequest(req);
    if (!page)
        return HttpResponse::json(receiptsJson(ctx.db, req.user.school, where, binds, order));
    // Several receipts can share a paid_date, so the id is passed as second key to give each row
    // one fixed place between pages.
    if (req.queryValue(QStringLiteral("order")) != QLatin1String("number"))
        return HttpResponse::json(
            newestFirstPage(*page, where, binds, QStringLiteral("r.paid_date"),
                            QStringLiteral("r.id"), QStringLiteral("date"),
                            [&](const QString &w, const QVariantList &b, const QString &pageOrder) {
                                return receiptsJson(ctx.db, req.user.school, w, b, pageOrder);
                            }));
    // In book order: the key is the last receipt's number.
    if (!page->after.isEmpty()) {
        // The cursor comes back from the client, so its shape is checked before its value is
        // bound: exactly one element, and that a number.
        if (page->after.size() != 1 || !page->after.at(0).isDouble())
            badRequest(QStringLiteral("cursor: Not a cursor of this list; ask for the first "
                                      "page again."));
        where += QStringLiteral(" AND r.number > ?");
        // Strictly greater, so the last receipt of the previous page is not repeated: after number
        // 40 the next page starts at the first number above 40.
        binds << page->after.at(0).toInteger();
    }
    return HttpResponse::json(pageAnswer(
        receiptsJson(ctx.db, req.user.school, where, binds,
                     QStringLiteral("r.number") + pageLimit(*page)),
        page->limit, [](const QJsonObject &r) {
            // The cursor is read back from the receipt number in the answer, "RCT-000123" giving
            // 123, and must stay the same quantity that the list is sorted and compared by.
            return QJsonArray{
                numberSought(r.value(QStringLiteral("receipt_number")).toString()).value_or(0)};
        }));
}

// The suggested match of a deposit, sought on the unmatched receipts of its bank that were
// paid on or before its day. The fewest days back win, so a window of days that holds an exact
// set holds the best one: the search reads a week first and widens only when it must, and a
// school of years reads years only when no nearer set exists.
QJsonObject suggestedMatch(ServerContext &ctx, const HttpRequest &req)
{
    const SchoolId school = req.user.school;
    const QString bankText = req.queryValue(QStringLiteral("bank")).trimmed();
    if (bankText.isEmpty())
        badRequest(QStringLiteral("bank: This field is required."));
    // The text may be an id or a name, and both are tried at once. If "7" is the id of one bank
    // and the name of another with id 2, ORDER BY id picks bank 2. Deleted banks are not found.
    const auto bank = ctx.db.scalar(
        QStringLiteral("SELECT id FROM banks WHERE school_id = ? AND deleted = 0 AND "
                       "(CAST(id AS TEXT) = ? OR lower(name) = lower(?)) ORDER BY id LIMIT 1"),
        {school.id, bankText, bankText});
    if (!bank)
        badRequest(QStringLiteral("bank: No such bank."));
    const auto day = queryDate(req, QStringLiteral("date"));
    if (!day)
        badRequest(QStringLiteral("date: Give the deposit's day as an ISO 8601 date."));
    // The checks here rely on badRequest throwing: the optionals are dereferenced further down
    // without another test.
    const auto lacking = Money::parse(req.queryValue(QStringLiteral("amount")).trimmed());
    if (!lacking)
        badRequest(QStringLiteral("amount: Give what the deposit still lacks."));
    SuggestionScope scope{QString::number(bank->toLongLong()), *day, {}, std::nullopt};
    if (const QString k = req.queryValue(QStringLiteral("kind")).trimmed().toLower();
        k == QLatin1String("cash"))
        scope.kind = ReceiptKind::Cash;
    else if (k == QLatin1String("bank"))
        scope.kind = ReceiptKind::Bank;
    else if (!k.isEmpty())
        badRequest(QStringLiteral("kind: Choose cash or bank."));

    // What holds for a candidate whatever the window: no deposit yet, live, taken at this bank or
    // at none, in the bank's currency (USD when the bank has none), and paid by the deposit's day.
    const QString base =
        QStringLiteral("r.deposit_id IS NULL AND ") + liveReceiptCondition() +
        QStringLiteral(" AND (r.bank_id = ? OR r.bank_id IS NULL) AND r.currency = "
                       "COALESCE((SELECT currency FROM banks WHERE id = ?), 'USD') AND "
                       "r.paid_date <= ?");
    // The bank id stands twice because the text has two placeholders for it, first for the
    // receipt's bank and then for the currency lookup.
    const QVariantList baseBinds{bank->toLongLong(), bank->toLongLong(), isoDate(*day)};
    MatchSuggestion found;
    found.lacking = *lacking;
    QList<QJsonObject> candidates;
    // For a deposit of 31 March the first pass reads receipts from 24 March on, and later passes
    // go further back. The -1 at the end drops the lower bound, so the last pass reads the whole
    // past.
    for (const int daysBack : {7, 31, 92, 366, -1}) {
        QString where = base;
        QVariantList binds = baseBinds;
        if (daysBack >= 0) {
            where += QStringLiteral(" AND r.paid_date >= ?");
            binds << isoDate(day->addDays(-daysBack));
        }
        // A wider window reads the rows of the narrower one again, so keeping the old candidates
        // would offer the same receipt twice.
        candidates.clear();
        for (const QJsonValue &v : receiptsJson(ctx.db, school, where, binds,
                                                QStringLiteral("r.paid_date DESC, r.id DESC")))
            candidates << v.toObject();
        // Only NoExactSet leads to a wider window; any other outcome ends the search. If the last
        // pass finds no set either, its result is what gets answered, together with the candidates
        // of that same pass.
        found = suggestMatch(*lacking, candidates, scope);
        if (found.outcome != MatchSuggestion::Outcome::NoExactSet)
            break;
    }
    return matchSuggestionJson(found, candidates);
}

void registerReceiptRoutes(Router &router, ServerContext &ctx)
{
    // One handler serves both the receipt list and the master receipt book. It holds ctx by
    // reference, as the other handlers do, so ctx must outlive the router.
    const auto list = [&ctx](HttpRequest &req) {
        QVariantList binds;
        const QString where = receiptFilters(req, binds);
        return receiptList(ctx, req, where, binds);
    };
    router.add(QStringLiteral("GET"), QStringLiteral("/api/receipts/"), AnyRole, list);
    router.add(QStringLiteral("GET"), QStringLiteral("/api/reports/master-receipt-book/"), AnyRole,
               list);
    router.add(QStringLiteral("POST"), QStringLiteral("/api/receipts/"), AnyRole,
               [&ctx](HttpRequest &req) { return createOne(ctx, req); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/receipts/batch/"), AnyRole,
               [&ctx](HttpRequest &req) { return createBatch(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/receipts/{}/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   const QJsonObject o = receiptJson(ctx.db, req.user.school,
                                                     pathId(req, 0, QStringLiteral("Receipt")));
                   if (o.isEmpty())
                       notFound(QStringLiteral("Receipt"));
                   return HttpResponse::json(o);
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/receipts/unmatched/suggestion/"),
               AnyRole,
               [&ctx](HttpRequest &req) { return HttpResponse::json(suggestedMatch(ctx, req)); });
    // Receipts not yet matched to a deposit: those taken at the given bank, or with no bank
    // (cash and cheques are banked anywhere), paid on or before the given day.
    router.add(QStringLiteral("GET"), QStringLiteral("/api/receipts/unmatched/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   QString where =
                       QStringLiteral("r.deposit_id IS NULL AND ") + liveReceiptCondition();
                   // Grows in step with `where`: a condition added here needs its values appended
                   // at the same point, before receiptFilters adds its own at the end.
                   QVariantList binds;
                   const QString bank = req.queryValue(QStringLiteral("bank")).trimmed();
                   if (!bank.isEmpty()) {
                       bool ok = false;
                       const qint64 bid = bank.toLongLong(&ok);
                       if (ok) {
                           where += QStringLiteral(" AND (r.bank_id = ? OR r.bank_id IS NULL)");
                           binds << bid;
                       } else {
                           where += QStringLiteral(" AND (r.bank_id IS NULL OR r.bank_id IN "
                                                   "(SELECT id FROM banks WHERE school_id = ? AND "
                                                   "lower(name) = lower(?)))");
                           binds << req.user.school.id << bank;
                       }
                       // Only money of the bank's currency goes on its slip.
                       where += QStringLiteral(
                           " AND r.currency = COALESCE((SELECT currency FROM banks WHERE "
                           "school_id = ? AND (CAST(id AS TEXT) = ? OR lower(name) = lower(?)) "
                           "ORDER BY id LIMIT 1), 'USD')");
                       // Three values for the currency lookup: the school, then the text once as
                       // id and once as name. When no bank fits, the lookup is NULL and COALESCE
                       // falls back to USD.
                       binds << req.user.school.id << bank << bank;
                   }
                   // Comes on top of the bank's currency and does not replace it: a bank in USD
                   // together with currency=zar, bound as "ZAR", gives an empty list.
                   if (const QString c = req.queryValue(QStringLiteral("currency")).trimmed();
                       !c.isEmpty()) {
                       where += QStringLiteral(" AND r.currency = ?");
                       binds << c.toUpper();
                   }
                   if (const auto d = queryDate(req, QStringLiteral("date"))) {
                       where += QStringLiteral(" AND r.paid_date <= ?");
                       binds << isoDate(*d);
                   }
                   // The bank was chosen above: cash and cheques with no bank stay in.
                   where += QStringLiteral(" AND ") + receiptFilters(req, binds, false);
                   return receiptList(ctx, req, where, binds);
               });
}

} // namespace korvane::server
