// The catalogue of requests to the school-finance server: path, query, body, time-outs, cache
// entry, local records and the value each operation yields when its request fails.

#include "net/api_service.h"
#include "net/upload_parts.h"

#include "core/json_util.h"
#include "core/local_ids.h"
#include "core/log.h"
#include "core/money.h"
#include "net/auth_service.h"
#include "store/box/local_store_service.h"
#include "store/box/offline_user_service.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QPointer>

namespace korvane {

namespace {

// The format is fixed, so the server gets the same digits whatever the locale of the machine. An
// invalid date comes out as an empty string, which is why addDate tests the date before calling
// this.
QString dateText(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// "/api/banks/" + id + "/" + tail, with the id percent-encoded.
QString idPath(const char *prefix, const QString &id, const char *tail = "")
{
    // Encoding keeps the id inside one path segment: an id of "a/b" becomes "a%2Fb", so
    // "/api/banks/" gives "/api/banks/a%2Fb/" and not a path one level deeper. With the default
    // tail the path ends in the slash that follows the id.
    return QLatin1String(prefix) + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
           QLatin1Char('/') + QLatin1String(tail);
}

// Sets method, path and query and leaves the other fields of HttpRequest at their defaults.
// Callers that need a header, a multipart body or their own time-outs set them on the result
// before sending it.
HttpRequest request(const char *method, QString path, QUrlQuery query = {})
{
    HttpRequest r;
    r.method = method;
    r.path = std::move(path);
    r.query = std::move(query);
    return r;
}

void addDate(QUrlQuery &q, const char *key, const std::optional<QDate> &d)
{
    // Two kinds of "not given" are left out: an empty optional and an optional holding an invalid
    // date. The second matters for callers such as getBankDeposits, whose plain QDate converts to
    // an optional that has a value even when the date is null.
    if (d && d->isValid())
        q.addQueryItem(QLatin1String(key), dateText(*d));
}

// "start_date" and "end_date", each when given.
QUrlQuery dateRange(const std::optional<QDate> &start, const std::optional<QDate> &end)
{
    // The parameter names differ between endpoints and are not interchangeable: these are
    // start_date and end_date, reportQuery writes date_from and date_to, periodQuery writes start
    // and end, and getExpenses uses date__gte and date__lte.
    QUrlQuery q;
    addDate(q, "start_date", start);
    addDate(q, "end_date", end);
    return q;
}

// Answers of the expected kind; anything else counts as a failure.
std::optional<QJsonObject> objectOf(const HttpResponse &r)
{
    // Both tests are needed: a 2xx whose body is a list or is not JSON also gives nullopt. The
    // creates and updates below rely on that to tell a record they can store from an answer
    // without one.
    if (r.ok() && r.json.isObject())
        return r.json.toObject();
    return std::nullopt;
}

QJsonArray toArray(const QList<QJsonObject> &records)
{
    QJsonArray out;
    for (const QJsonObject &o : records)
        out.append(o);
    return out;
}

QList<QJsonObject> objectsOf(const QJsonArray &list)
{
    // Entries that are not objects are dropped without a word, so the result can be shorter than
    // the input: [{...}, 5, {...}] gives two records. The space is reserved for the full length,
    // which is the upper bound.
    QList<QJsonObject> out;
    out.reserve(list.size());
    for (const QJsonValue &v : list)
        if (v.isObject())
            out.append(v.toObject());
    return out;
}

// Server records stored locally are known to match the server.
QList<QJsonObject> markedSynced(const QJsonArray &list)
{
    // Works on a new list, so the array passed in keeps its records as the server sent them;
    // mirroredList depends on this to cache the plain answer. A "synced" value that came with a
    // record is overwritten.
    QList<QJsonObject> out = objectsOf(list);
    for (QJsonObject &o : out)
        o.insert(QStringLiteral("synced"), true);
    return out;
}

// A list the local store keeps a copy of, and where that copy lives. A list without a cache key
// is always asked of the server.
struct MirroredList {
    // The same text serves as the request path for the list getters, which add their own query
    // where they have one.
    const char *path;
    // Null means the list has no cache entry. mirroredList tests this before both reading and
    // writing the cache, so a null never reaches the QLatin1String conversion there.
    const char *cacheKey;
    // Handed to setCache as the lifetime of the entry; it has no effect when cacheKey is null,
    // which is why such lists carry 0.
    int cacheSeconds;
    // Pointers to members of the store, so that one coroutine can serve the five lists. A new
    // mirrored list needs a pair of store methods with exactly these signatures.
    StoreRead<QList<QJsonObject>> (LocalStoreService::*read)();
    // Takes the list by non-const reference, so the caller must pass a named list, not a
    // temporary, and must expect it to be changed.
    StoreResult (LocalStoreService::*save)(QList<QJsonObject> &);
};
constexpr MirroredList kStudentList{"/api/students/", "students", 60,
                                    &LocalStoreService::getStudents,
                                    &LocalStoreService::saveStudents};
constexpr MirroredList kReceiptList{"/api/receipts/", "receipts", 30,
                                    &LocalStoreService::getReceipts,
                                    &LocalStoreService::saveReceipts};
constexpr MirroredList kBankList{"/api/banks/", nullptr, 0, &LocalStoreService::getBanks,
                                 &LocalStoreService::saveBanks};
constexpr MirroredList kFeeTypeList{"/api/fee-types/", "fee_types", 300,
                                    &LocalStoreService::getFeeTypes,
                                    &LocalStoreService::saveFeeTypes};
// The path is that of cashbook transactions in general; getExpenses adds the transaction_type
// filter that narrows the answer to expenses before it is saved as such.
constexpr MirroredList kExpenseList{"/api/cashbook/transactions/", nullptr, 0,
                                    &LocalStoreService::getExpenses,
                                    &LocalStoreService::saveExpenses};

// This machine's copy of a mirrored list; nullopt when the store cannot be read.
std::optional<QJsonArray> localCopyOf(const StoreRead<QList<QJsonObject>> &read)
{
    // An unreadable store and an empty one stay distinct: the first gives nullopt, the second an
    // empty array, which is a real answer saying that there are no records here.
    if (!read.ok())
        return std::nullopt;
    return toArray(read.value);
}

// What a read that was never sent yields: the program knows it is offline.
ApiResult<QJsonArray> offlineRead()
{
    ApiResult<QJsonArray> r =
        ApiResult<QJsonArray>::failure(QStringLiteral("The server cannot be reached"), 0, true);
    // No HttpResponse exists from which the kind of error could be taken, so it is set by hand.
    // Callers then see the same kind as for a request that failed to connect.
    r.kind = HttpErrorKind::ConnectionError;
    return r;
}

// The server's answer to `req`, stored as synced and cached; while the server cannot be reached,
// the local copy (orLocalCopy). `readCache` lets a cached answer stand in for the request.
QCoro::Task<MirroredListResult> mirroredList(ApiService &api, const MirroredList &kind,
                                             HttpRequest req, bool readCache)
{
    // The service may be destroyed while the request is on its way, and a plain reference would
    // not show it. `kind` can stay a reference across the await because the lists passed in are
    // constants that live as long as the program.
    QPointer<ApiService> self(&api);
    LocalStoreService &store = api.localStore();
    // A lambda, so the store is read when the copy is needed and not before. It refers to the
    // store of the service, so it must not be called after the await unless `self` has been
    // checked.
    auto local = [&store, &kind] { return localCopyOf((store.*kind.read)()); };
    // This test comes before the cache: offline, the answer is built from the local copy even if a
    // cached answer is still held.
    if (!api.isOnline())
        co_return orLocalCopy(offlineRead(), local());
    // Both conditions must hold, and the cached value must be an array; otherwise the request goes
    // out as if nothing were cached. With readCache false the entry is still refreshed below, so a
    // forced refresh also serves later cached reads.
    if (readCache && kind.cacheKey) {
        if (auto cached = api.getCache(QLatin1String(kind.cacheKey)); cached && cached->isArray())
            co_return orLocalCopy(ApiResult<QJsonArray>::success(cached->toArray()), {});
    }
    const HttpResponse r = co_await api.send(std::move(req));
    // From here on `store`, `api` and `local` may refer to a destroyed object, so this return
    // touches none of them and offers no local copy.
    if (!self)
        co_return orLocalCopy(ApiResult<QJsonArray>::failure(QStringLiteral("Shut down")), {});
    const ApiResult<QJsonArray> answer = listResult(r);
    // A failed answer may still be covered by the local copy, which is read now, after the
    // request, so it includes records saved while the request was on its way.
    if (!answer)
        co_return orLocalCopy(answer, local());
    // Named because save takes a non-const reference. The store gets the records flagged as
    // synced, while the cache and the caller get the answer without that flag.
    QList<QJsonObject> records = markedSynced(*answer);
    (store.*kind.save)(records);
    if (kind.cacheKey)
        api.setCache(QLatin1String(kind.cacheKey), *answer, kind.cacheSeconds);
    co_return orLocalCopy(answer, {});
}

} // namespace

// ---- Students -------------------------------------------------------------------------------

QCoro::Task<MirroredListResult> ApiService::getStudents(bool forceRefresh)
{
    // Not a coroutine itself: it hands on the task of mirroredList. forceRefresh only skips the
    // cached answer; offline, the caller gets the local copy either way.
    return mirroredList(*this, kStudentList, request("GET", QLatin1String(kStudentList.path)),
                        !forceRefresh);
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getStudentReport(QString studentId)
{
    // The object is not touched after the await, so no QPointer guard is needed here. The same
    // holds for the other methods that do nothing but turn the response into a result; one that
    // uses a member after its await must add the guard.
    HttpRequest req = request("GET", idPath("/api/students/", studentId, "report/"));
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonArray>> ApiService::getStudentInvoices(QString studentId)
{
    return readList(idPath("/api/students/", studentId, "invoices/"));
}

QJsonObject ApiService::uploadReport(const ApiResult<QJsonObject> &upload)
{
    // On success the object from uploadStudentsCsv passes through unchanged. On failure an object
    // with "success" set to false takes its place, so one reader can handle both: "error" has the
    // prefix "Upload failed: " and "message" the bare text.
    if (upload)
        return *upload;
    return QJsonObject{{QStringLiteral("success"), false},
                       {QStringLiteral("error"), QStringLiteral("Upload failed: ") + upload.error},
                       {QStringLiteral("message"), upload.error}};
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::uploadStudentsCsv(QString filePath, QString grade)
{
    using Result = ApiResult<QJsonObject>;
    // Opening the file first turns a missing or unreadable file into a failure with the system's
    // own text, and no request is sent. The handle is closed again because the form part works
    // from the path.
    QFile probe(filePath);
    if (!probe.open(QIODevice::ReadOnly))
        co_return Result::failure(probe.errorString());
    probe.close();

    HttpRequest r = request("POST", QStringLiteral("/api/students/upload-csv/"));
    // A function that builds the body, not a finished body: each call makes a new QHttpMultiPart,
    // and its caller receives the pointer. Path and grade are captured by value because the
    // function is run after it has been handed to send.
    r.multipart = [filePath, grade]() -> QHttpMultiPart * {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        multi->append(formFilePart(filePath, QStringLiteral("text/csv")));
        multi->append(formFieldPart(QStringLiteral("grade"), grade.toUtf8()));
        return multi;
    };
    const HttpResponse resp = co_await send(std::move(r));
    // Any 2xx means the server took the file: calling a 201 a failure would invite the user
    // to import the class a second time.
    if (resp.ok()) {
        // If the body is not an object, this is an empty object and each value read from it below
        // takes its default. The upload still counts as a success, since the status decides that.
        const QJsonObject a = resp.json.toObject();
        // Missing and null are treated alike. An answer of {"created": 12, "errors": null} gives
        // created 12, updated 0, errors as an empty list and success_rate "0%". A value of an
        // unexpected type is passed on as it is.
        auto orDefault = [&](const char *key, const QJsonValue &fallback) {
            const QJsonValue v = a.value(QLatin1String(key));
            return (v.isUndefined() || v.isNull()) ? fallback : v;
        };
        // "success" and "assigned_grade" do not come from the answer: the first follows from the
        // 2xx status, the second is the grade the caller asked for.
        co_return Result::success(QJsonObject{
            {QStringLiteral("success"), true},
            {QStringLiteral("created"), orDefault("created", 0)},
            {QStringLiteral("updated"), orDefault("updated", 0)},
            {QStringLiteral("errors"), orDefault("errors", QJsonArray())},
            {QStringLiteral("total_rows"), orDefault("total_rows", 0)},
            {QStringLiteral("success_rate"), orDefault("success_rate", QStringLiteral("0%"))},
            {QStringLiteral("message"), orDefault("message", QStringLiteral("Upload successful"))},
            {QStringLiteral("assigned_grade"), grade},
        });
    }
    // Built from the response first, so that the other details of the failure are kept, and only
    // the text is then replaced.
    Result failed = Result::failure(resp);
    failed.error = resp.message(); // the server's own words, as the page has always shown them
    co_return failed;
}

// ---- Fee setup ------------------------------------------------------------------------------

QCoro::Task<MirroredListResult> ApiService::getFeeTypes(bool forceRefresh)
{
    // The same path through mirroredList as for students, with a cache lifetime of 300 instead of
    // 60.
    return mirroredList(*this, kFeeTypeList, request("GET", QLatin1String(kFeeTypeList.path)),
                        !forceRefresh);
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::createFeeType(QJsonObject record)
{
    HttpRequest req = jsonRequest("POST", QStringLiteral("/api/fee-types/"), record);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::updateFeeType(QString id, QJsonObject changes)
{
    // A PATCH, so the body needs to hold only the fields that change. This goes for the other
    // update methods here too.
    HttpRequest req = jsonRequest("PATCH", idPath("/api/fee-types/", id), changes);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonArray>> ApiService::getFeeTypeCategories()
{
    return readList(QStringLiteral("/api/fee-type-categories/"));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::createFeeTypeCategory(QJsonObject record)
{
    HttpRequest req = jsonRequest("POST", QStringLiteral("/api/fee-type-categories/"), record);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::updateFeeTypeCategory(QString id,
                                                                      QJsonObject changes)
{
    HttpRequest req = jsonRequest("PATCH", idPath("/api/fee-type-categories/", id), changes);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<bool>> ApiService::deleteFeeTypeCategory(QString id)
{
    HttpRequest req = request("DELETE", idPath("/api/fee-type-categories/", id));
    co_return doneResult(co_await send(std::move(req)));
}

// ---- Invoices -------------------------------------------------------------------------------

QCoro::Task<ApiResult<QJsonArray>> ApiService::getInvoices(std::optional<QDate> endDate,
                                                           std::optional<QDate> startDate)
{
    // The end date comes first in this signature and the start date first in dateRange. Both are
    // optionals of the same type, so the compiler would not notice a swap.
    return readList(QStringLiteral("/api/invoices/"), dateRange(startDate, endDate));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getInvoice(QString id)
{
    HttpRequest req = request("GET", idPath("/api/invoices/", id));
    co_return objectResult(co_await send(std::move(req)));
}

// Reads the invoices in groups and joins the answers in the order of the groups. The result is
// complete or a failure: if one group fails, the groups already read are discarded. An empty list
// of ids sends nothing and succeeds with an empty array.
QCoro::Task<ApiResult<QJsonArray>> ApiService::getInvoicesInFull(QStringList ids)
{
    constexpr qsizetype kPerRequest = 200; // the server's limit for one read
    QPointer<ApiService> self(this);
    QJsonArray all;
    // With 450 ids the loop runs for 0, 200 and 400 and asks for 200, 200 and 50 of them; mid
    // stops at the end of the list. The requests follow one another, each sent after the previous
    // answer has arrived.
    for (qsizetype from = 0; from < ids.size(); from += kPerRequest) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("ids"),
                           ids.mid(from, kPerRequest).join(QLatin1Char(',')));
        query.addQueryItem(QStringLiteral("detail"), QStringLiteral("full"));
        const ApiResult<QJsonArray> part =
            listResult(co_await send(request("GET", QStringLiteral("/api/invoices/"), query)));
        // The next turn of the loop calls send on this object again, so the loop must end here if
        // the object is gone.
        if (!self)
            co_return ApiResult<QJsonArray>::failure(QStringLiteral("Closed"));
        if (!part)
            co_return part;
        for (const QJsonValue &v : *part)
            all.append(v);
    }
    co_return ApiResult<QJsonArray>::success(all);
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::updateInvoiceStatus(QString id, QString status,
                                                                    QString reason)
{
    QJsonObject changes{{QStringLiteral("status"), status}};
    // The reason goes out under void_reason whenever it is given, whatever the status; an empty
    // one is left out, so the server does not receive a blank text.
    if (!reason.isEmpty())
        changes.insert(QStringLiteral("void_reason"), reason);
    HttpRequest req = jsonRequest("PATCH", idPath("/api/invoices/", id), changes);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::generateInvoices(QJsonObject body,
                                                                 std::chrono::milliseconds limit)
{
    HttpRequest r = jsonRequest("POST", QStringLiteral("/api/invoices/generate/"), body);
    HttpTimeouts t;
    t.connectMs = 30000;
    t.sendMs = 30000;
    // A limit of zero or less means "not given" and becomes 120000 ms, two minutes. A positive one
    // is narrowed to int, which holds a little over 24 days in milliseconds. Connecting and
    // sending keep their 30 seconds in both cases.
    t.receiveMs = limit.count() > 0 ? int(limit.count()) : 120000;
    r.timeouts = t;
    co_return objectResult(co_await send(std::move(r)));
}

// ---- Receipts and expenses: creates with a local fallback -------------------------------------

namespace {

// The words that differ between the receipt and the expense flavour of a create.
struct CreateKind {
    const char *path;
    const char *prefix;
    // Written as "type" into the sync queue entry, so whatever processes the queue has to know
    // these words; changing one would also affect entries already queued.
    const char *journalType;
    bool receipt;
};
constexpr CreateKind kReceiptCreate{"/api/receipts/", "receipt_", "create_receipt", true};
constexpr CreateKind kExpenseCreate{"/api/cashbook/transactions/", "expense_", "create_expense",
                                    false};

} // namespace

QCoro::Task<ApiResult<QJsonObject>> ApiService::createReceipt(QJsonObject record)
{
    co_return co_await createWithLocalFallback(record, true);
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::createExpense(QJsonObject record)
{
    co_return co_await createWithLocalFallback(record, false);
}

// Shared by receipts and expenses. The record is stored locally first and then sent if the program
// is online. A server record replaces the copy, a refusal removes it, and in the remaining cases
// the copy stays and is queued for a later sync. The caller therefore gets success both for a
// record on the server and for one kept only here.
QCoro::Task<ApiResult<QJsonObject>> ApiService::createWithLocalFallback(QJsonObject record,
                                                                        bool receipt)
{
    const CreateKind &kind = receipt ? kReceiptCreate : kExpenseCreate;
    QPointer<ApiService> self(this);
    // The client reference is made before the first attempt and travels with the local copy,
    // so an attempt whose answer was lost and the later sync of the copy name the same record.
    QString ref = jsonText(record.value(QLatin1String("client_ref")));
    // A reference the caller already supplied is kept, so that a repeated attempt with the same
    // record still names the same one.
    if (ref.isEmpty()) {
        ref = newClientReference();
        record.insert(QStringLiteral("client_ref"), ref);
    }

    // Kept here, in one commit, before the first attempt: a program that dies while the send
    // is on its way finds the record at its next start and sends it again under the same
    // reference, which the server answers with the record it first made.
    const QString localId = receipt ? m_localStore.newReceiptKey() : m_localStore.newExpenseKey();
    // The local fields go into a copy, not into `record`, because `record` is the body of the
    // request and should not carry a local id or the sync flags to the server.
    QJsonObject copy = record;
    copy.insert(QStringLiteral("id"), localId);
    copy.insert(QStringLiteral("localId"), localId);
    copy.insert(QStringLiteral("synced"), false);
    copy.insert(QStringLiteral("offline_created"), true);
    // A failure to store does not stop the send: the server may still take the record. It matters
    // again further down, where there would be nothing to queue.
    const StoreResult kept =
        receipt ? m_localStore.saveReceipt(copy) : m_localStore.saveExpense(copy);
    if (!kept.ok())
        qCWarning(lcNet).noquote()
            << QStringLiteral("⚠️ Could not keep the record before sending it: ") + kept.error;

    if (isOnline()) {
        HttpRequest req = jsonRequest("POST", QLatin1String(kind.path), record);
        // Marks the reference as being sent for exactly the time of the await. It must be set
        // before send and removed after it, or the reference would stay marked once the answer is
        // in.
        m_sending.insert(ref);
        const HttpResponse r = co_await send(std::move(req));
        if (!self)
            co_return ApiResult<QJsonObject>::failure(QStringLiteral("Shut down"));
        m_sending.remove(ref);
        if (auto answer = objectOf(r)) {
            QJsonObject stored = *answer;
            stored.insert(QStringLiteral("synced"), true);
            // Empty if the copy was never stored, because localId then names no record in the
            // store.
            const QString replaced = kept.ok() ? localId : QString();
            const StoreResult saved = receipt ? m_localStore.replaceReceipt(replaced, stored)
                                              : m_localStore.replaceExpense(replaced, stored);
            // Should that fail, the copy stays and its next send is answered as a repeat.
            if (!saved.ok())
                qCWarning(lcNet).noquote()
                    << QStringLiteral("⚠️ Could not store the server's record: ") + saved.error;
            if (receipt)
                clearCacheKey(QStringLiteral("receipts"));
            else
                clearExpenseCaches();
            // The caller gets the server's record without the "synced" flag that was added for the
            // store. The success at the end of the method differs: it carries the local id,
            // "synced" false and "offline_created" true.
            co_return ApiResult<QJsonObject>::success(*answer);
        }
        // A refusal is final: keeping it locally would show a refused payment as saved.
        if (r.answered() && !r.unreachable() && !r.ok()) {
            // Only a copy that was really stored has to be taken back. Nothing has been queued at
            // this point, so there is no queue entry to undo.
            if (kept.ok())
                receipt ? m_localStore.deleteReceipt(localId) : m_localStore.deleteExpense(localId);
            co_return ApiResult<QJsonObject>::failure(r);
        }
    }

    // Reached when offline, when the server could not be reached, and when a 2xx came without an
    // object in its body. Without a stored copy there is nothing left to sync later, so the caller
    // must hear of the failure.
    if (!kept.ok())
        co_return ApiResult<QJsonObject>::failure(kept.error, 0, true);
    // The entry carries the copy with its client_ref, so the later send names the same record as
    // an attempt whose answer was lost.
    m_localStore.addToSyncQueue(QJsonObject{
        {QStringLiteral("type"), QLatin1String(kind.journalType)}, {QStringLiteral("data"), copy}});
    co_return ApiResult<QJsonObject>::success(copy);
}

QCoro::Task<MirroredListResult> ApiService::getReceipts()
{
    // Always asks the server; the cached copy is not read back here.
    return mirroredList(*this, kReceiptList, request("GET", QLatin1String(kReceiptList.path)),
                        false);
}

QCoro::Task<ApiResult<QJsonArray>> ApiService::getUnmatchedReceipts(QString bank,
                                                                    std::optional<QDate> date)
{
    QUrlQuery q;
    // An empty bank name means no filter, so the parameter is left out and not sent blank.
    if (!bank.isEmpty())
        q.addQueryItem(QStringLiteral("bank"), bank);
    addDate(q, "date", date);
    return readList(QStringLiteral("/api/receipts/unmatched/"), q);
}

QCoro::Task<ApiResult<QJsonArray>> ApiService::getMasterReceiptBook(std::optional<QDate> startDate,
                                                                    std::optional<QDate> endDate)
{
    return readList(QStringLiteral("/api/reports/master-receipt-book/"),
                    dateRange(startDate, endDate));
}

QCoro::Task<ApiResult<ListPage>> ApiService::getMasterReceiptBookPage(std::optional<Fund> fund,
                                                                      QString cursor, int limit)
{
    QUrlQuery q;
    if (fund)
        q.addQueryItem(QStringLiteral("fund"), fundKey(*fund));
    QPointer<ApiService> self(this);
    // The guard above is needed because the store is used after this await. `q` is copied into the
    // call, and the cursor is moved since it is not used again.
    ApiResult<ListPage> page = co_await readPage(
        QStringLiteral("/api/reports/master-receipt-book/"), q, limit, std::move(cursor));
    // What the pages read is kept, so offline the list goes on with what was seen; a page
    // costs its own rows, whatever the box holds. Of a whole list from a server without
    // paging, the rows of a first page.
    if (self && page) {
        QJsonArray kept;
        // With a limit of 50 and a server that answers with 900 rows and no paging, the first 50
        // are stored; a paged answer is stored in full. This trims what is stored and not what is
        // returned: the page still has its 900 rows.
        for (qsizetype i = 0; i < page->rows.size() && (page->paged || i < limit); ++i)
            kept.append(page->rows.at(i));
        QList<QJsonObject> records = markedSynced(kept);
        // A failed save is logged and nothing more, because the rows themselves were read and the
        // page can still be shown.
        if (const StoreResult saved = m_localStore.saveReceipts(records); !saved.ok())
            qCWarning(lcNet).noquote()
                << QStringLiteral("Receipts read could not be kept on this computer: ") +
                       saved.error;
    }
    co_return page;
}

// ---- Cashbook and expenses --------------------------------------------------------------------

QCoro::Task<MirroredListResult> ApiService::getExpenses(std::optional<QDate> startDate,
                                                        std::optional<QDate> endDate,
                                                        QString categoryId)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("transaction_type"), QStringLiteral("EXPENSE"));
    addDate(q, "date__gte", startDate);
    addDate(q, "date__lte", endDate);
    if (!categoryId.isEmpty())
        q.addQueryItem(QStringLiteral("category"), categoryId);
    HttpRequest req = request("GET", QLatin1String(kExpenseList.path), q);
    // Asks caches along the way to check with the server first, so that an expense just added or
    // removed is not hidden by an older answer.
    req.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")});
    // Offline, every expense kept here, whatever the filters: the page narrows it as the server
    // would.
    QPointer<ApiService> self(this);
    MirroredListResult answer = co_await mirroredList(*this, kExpenseList, std::move(req), false);
    // Noted only if the server itself answered and no category was set: a list narrowed to one
    // category does not show that the whole range has been read. An end that was not given is
    // noted as a null date, meaning open on that side.
    if (self && answer.ok() && !answer.fromLocalCopy && categoryId.isEmpty())
        m_expenseRangesRead.append(ExpenseRangeRead{startDate.value_or(QDate()),
                                                    endDate.value_or(QDate()), m_clock.now()});
    co_return answer;
}

// The result has three forms: a record, from the server or merged locally; a failure; and success
// without a record, which means offline with no local copy of the expense to change.
QCoro::Task<ApiResult<std::optional<QJsonObject>>> ApiService::updateExpense(QString id,
                                                                             QJsonObject changes)
{
    using Result = ApiResult<std::optional<QJsonObject>>;
    QPointer<ApiService> self(this);
    // Outlives the block below, so that an attempt which got no usable answer can still be
    // reported if no local record turns up. Untouched, it means that no request was sent.
    HttpResponse failure;
    if (isOnline()) {
        HttpRequest req = jsonRequest("PATCH", idPath("/api/expenses/", id), changes);
        const HttpResponse r = co_await send(std::move(req));
        if (!self)
            co_return Result::failure(QStringLiteral("Shut down"));
        if (auto answer = objectOf(r)) {
            QJsonObject stored = *answer;
            stored.insert(QStringLiteral("synced"), true);
            // The server's full record is stored, not the changes, so that values the server
            // worked out itself arrive here too. The cached expense answers are dropped because
            // they predate the change.
            m_localStore.updateExpense(id, stored);
            clearExpenseCaches();
            co_return Result::success(*answer);
        }
        // A refusal will not pass later either: it reaches the page.
        if (r.answered() && !r.unreachable() && !r.ok())
            co_return Result::failure(r);
        failure = r;
    }
    const auto local = m_localStore.getExpense(id);
    if (!local.value) {
        // The connection state may have changed during the send, so isOnline alone does not tell
        // whether an attempt was made. The saved response does: it has an error or an answer if
        // the request went out.
        if (isOnline() || failure.error != HttpErrorKind::None || failure.answered())
            co_return Result::failure(failure);
        co_return Result::success(std::nullopt);
    }
    // Starts from the stored record and overwrites just the keys in `changes`. With {amount: 100,
    // note: "x"} stored and {amount: 120} given, the result has amount 120 and still has the note.
    QJsonObject merged = *local.value;
    for (auto it = changes.begin(); it != changes.end(); ++it)
        merged.insert(it.key(), it.value());
    // The change is not on the server yet, whatever the local record said before.
    merged.insert(QStringLiteral("synced"), false);
    m_localStore.updateExpense(id, merged);
    // The entry holds the whole merged record and not just the changed fields; the id stands
    // beside it to name the expense.
    m_localStore.addToSyncQueue(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("update_expense")},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("data"), merged}});
    co_return Result::success(merged);
}

QCoro::Task<ApiResult<bool>> ApiService::deleteExpense(QString id)
{
    QPointer<ApiService> self(this);
    // The starting value is what an offline caller receives. In that case the local record is
    // removed and the deletion queued, yet the result remains this failure, so it says that the
    // server has not confirmed the deletion.
    ApiResult<bool> answer = ApiResult<bool>::failure(QStringLiteral("Offline"), 0, true);
    if (isOnline()) {
        HttpRequest req = request("DELETE", idPath("/api/cashbook/transactions/", id));
        answer = doneResult(co_await send(std::move(req)));
        if (!self)
            co_return answer;
        if (answer) {
            // The local record goes only after the server has confirmed, and nothing is queued
            // because nothing remains to be sent.
            m_localStore.deleteExpense(id);
            clearExpenseCaches();
            co_return answer;
        }
    }
    m_localStore.deleteExpense(id);
    m_localStore.addToSyncQueue(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("delete_expense")}, {QStringLiteral("id"), id}});
    clearExpenseCaches();
    co_return answer;
}

QJsonArray ApiService::builtInExpenseCategories()
{
    // Builds the records with the keys id, name and description. The text goes through
    // QLatin1String, so names and descriptions added here must stay within Latin-1.
    auto cat = [](int id, const char *name, const char *description) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("name"), QLatin1String(name)},
                           {QStringLiteral("description"), QLatin1String(description)}};
    };
    // The ids are fixed numbers from 1 to 6. Expenses may refer to a category by its id, so add
    // new entries with new numbers and do not renumber these.
    return QJsonArray{cat(1, "Salaries", "Staff salaries and wages"),
                      cat(2, "Utilities", "Water, electricity, etc."),
                      cat(3, "Supplies", "Office and school supplies"),
                      cat(4, "Maintenance", "Building and equipment maintenance"),
                      cat(5, "Transport", "Transportation costs"),
                      cat(6, "Other", "Other expenses")};
}

QCoro::Task<ApiResult<QJsonArray>> ApiService::getExpenseCategories()
{
    return readList(QStringLiteral("/api/expense-categories/"));
}

QCoro::Task<ApiResult<QJsonArray>> ApiService::getCashbook(QDate endDate,
                                                           std::optional<QDate> startDate)
{
    // As in getInvoices, the end comes first here and the start first in dateRange. The end is a
    // plain QDate; if it is invalid, dateRange leaves it out.
    return readList(QStringLiteral("/api/cashbook/"), dateRange(startDate, endDate));
}

// ---- Banks and deposits -----------------------------------------------------------------------

QCoro::Task<ApiResult<QJsonArray>> ApiService::getUsers()
{
    return readList(QStringLiteral("/api/users/"));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::setUserActive(QString id, bool active)
{
    // Sends the one field that changes, and the same call serves for switching an account on and
    // off.
    HttpRequest req = jsonRequest("PATCH", idPath("/api/users/", id),
                                  QJsonObject{{QStringLiteral("is_active"), active}});
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<MirroredListResult> ApiService::getBanks()
{
    // The bank list has no cache entry, so passing false for readCache changes nothing; online,
    // the server is asked on each call.
    return mirroredList(*this, kBankList, request("GET", QLatin1String(kBankList.path)), false);
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::createBank(QJsonObject record)
{
    HttpRequest req = jsonRequest("POST", QStringLiteral("/api/banks/"), record);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::updateBank(QString id, QJsonObject changes)
{
    HttpRequest req = jsonRequest("PATCH", idPath("/api/banks/", id), changes);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<bool>> ApiService::deleteBank(QString id)
{
    HttpRequest req = request("DELETE", idPath("/api/banks/", id));
    co_return doneResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonArray>> ApiService::getBankDeposits(QDate startDate, QDate endDate)
{
    return readList(QStringLiteral("/api/bank-deposits/"), dateRange(startDate, endDate));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::createBankDeposit(QJsonObject record)
{
    HttpRequest req = jsonRequest("POST", QStringLiteral("/api/bank-deposits/"), record);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonArray>> ApiService::getDepositReceipts(QString depositId)
{
    return readList(idPath("/api/bank-deposits/", depositId, "receipts/"));
}

QCoro::Task<ApiResult<bool>> ApiService::matchReceiptsToDeposit(QString depositId,
                                                                QList<qint64> receiptIds)
{
    QJsonArray ids;
    for (qint64 id : receiptIds)
        ids.append(id);
    // The deposit is named in the path and the receipts in the body, so a single request covers
    // the whole selection.
    HttpRequest req =
        jsonRequest("POST", idPath("/api/bank-deposits/", depositId, "match-receipts/"),
                    QJsonObject{{QStringLiteral("receipt_ids"), ids}});
    const HttpResponse r = co_await send(std::move(req));
    // Success rests on the status alone; the body is not looked at, so an answer without one is
    // fine.
    if (r.ok())
        co_return ApiResult<bool>::success(true);
    co_return ApiResult<bool>::failure(r);
}

// ---- Reports --------------------------------------------------------------------------------

namespace {
QUrlQuery reportQuery(const std::optional<QDate> &from, const std::optional<QDate> &to,
                      const char *format = nullptr)
{
    QUrlQuery q;
    // Null leaves the format out, so the server picks its default. The annexures use this to get
    // "json" or "csv" from one and the same path.
    if (format)
        q.addQueryItem(QStringLiteral("format"), QLatin1String(format));
    addDate(q, "date_from", from);
    addDate(q, "date_to", to);
    return q;
}
} // namespace

// The common path of the plain list reads: no cache, no local copy and no check for being online.
// Path and query are taken by value because a coroutine may outlive the caller's variables once it
// is suspended.
QCoro::Task<ApiResult<QJsonArray>> ApiService::readList(QString path, QUrlQuery query)
{
    co_return listResult(co_await send(request("GET", std::move(path), std::move(query))));
}

QCoro::Task<ApiResult<ListPage>> ApiService::readPage(QString path, QUrlQuery query, int limit,
                                                      QString cursor)
{
    // The limit goes out with each page; the cursor is left out for the first page, where it is
    // empty. The caller passes back the cursor it got with one page to read the next.
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    if (!cursor.isEmpty())
        query.addQueryItem(QStringLiteral("cursor"), cursor);
    co_return pageResult(co_await send(request("GET", std::move(path), std::move(query))));
}

QCoro::Task<ApiResult<QJsonArray>> ApiService::getOutstandingBalances()
{
    return readList(QStringLiteral("/api/reports/outstanding-balances/"));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getTrialBalance(std::optional<QDate> from,
                                                                std::optional<QDate> to)
{
    co_return objectResult(co_await send(
        request("GET", QStringLiteral("/api/reports/trial-balance/"), reportQuery(from, to))));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getCashFlow(std::optional<QDate> from,
                                                            std::optional<QDate> to)
{
    co_return objectResult(co_await send(
        request("GET", QStringLiteral("/api/reports/cash-flow/"), reportQuery(from, to))));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getAnnexures(std::optional<QDate> from,
                                                             std::optional<QDate> to)
{
    // Names the json format explicitly because the same path also serves the csv that
    // getAnnexuresCsv and readAnnexuresCsv ask for.
    co_return objectResult(co_await send(
        request("GET", QStringLiteral("/api/reports/annexures/"), reportQuery(from, to, "json"))));
}

namespace {

QUrlQuery periodQuery(const QDate &start, const QDate &end)
{
    QUrlQuery q;
    // Unlike addDate this writes both parameters without a test, and an invalid date would go out
    // as an empty value. Callers therefore need two valid dates; readReport, whose dates are
    // optional, builds its period with addDate instead.
    q.addQueryItem(QStringLiteral("start"), start.toString(Qt::ISODate));
    q.addQueryItem(QStringLiteral("end"), end.toString(Qt::ISODate));
    return q;
}

} // namespace

QCoro::Task<ApiResult<QJsonObject>> ApiService::getLedgerStatement(ReportKind kind, QDate start,
                                                                   QDate end)
{
    QString path;
    // No default branch, so a compiler that warns about unhandled enumerators points here when a
    // ReportKind is added; without a case of its own the path would stay empty.
    switch (kind) {
    case ReportKind::TrialBalance:
        path = QStringLiteral("/api/ledger/trial-balance/");
        break;
    case ReportKind::FinancialPosition:
        path = QStringLiteral("/api/ledger/financial-position/");
        break;
    case ReportKind::Income:
        path = QStringLiteral("/api/ledger/income-statement/");
        break;
    case ReportKind::CashFlow:
        path = QStringLiteral("/api/ledger/cash-flow/");
        break;
    case ReportKind::Notes:
        path = QStringLiteral("/api/ledger/notes/");
        break;
    }
    QUrlQuery query;
    // coversAllToDate decides which question is put to the server. If it is true, only the end
    // date is sent, as as_at, and the start is ignored; otherwise both ends of the period are
    // sent.
    if (coversAllToDate(kind))
        query.addQueryItem(QStringLiteral("as_at"), end.toString(Qt::ISODate));
    else
        query = periodQuery(start, end);
    HttpRequest req = request("GET", path, query);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getLedgerAccounts(QString kind)
{
    QUrlQuery query;
    // An empty kind sends no filter.
    if (!kind.isEmpty())
        query.addQueryItem(QStringLiteral("kind"), kind);
    co_return objectResult(
        co_await send(request("GET", QStringLiteral("/api/ledger/accounts/"), query)));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getAccountRegister(qint64 accountId, QDate start,
                                                                   QDate end)
{
    // The account id is a number and cannot contain characters that need encoding, so it is put
    // into the path directly and not through idPath.
    co_return objectResult(co_await send(
        request("GET", QStringLiteral("/api/ledger/accounts/%1/register/").arg(accountId),
                periodQuery(start, end))));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getStatementOfAccount(QString studentId,
                                                                      QDate start, QDate end)
{
    HttpRequest req = request("GET", idPath("/api/students/", studentId, "statement-of-account/"),
                              periodQuery(start, end));
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QString>> ApiService::getAnnexuresCsv(std::optional<QDate> from,
                                                            std::optional<QDate> to)
{
    const HttpResponse r = co_await send(
        request("GET", QStringLiteral("/api/reports/annexures/"), reportQuery(from, to, "csv")));
    // Checks the status only, since the body is CSV and not JSON, and objectResult or listResult
    // would not fit it.
    if (!r.ok())
        co_return ApiResult<QString>::failure(r);
    // Decoded as UTF-8 for use as text; bytes that are not valid UTF-8 are replaced on the way.
    // Use readAnnexuresCsv where the exact bytes matter, as when writing a file.
    co_return ApiResult<QString>::success(QString::fromUtf8(r.body));
}

QCoro::Task<ApiResult<QJsonObject>>
ApiService::readReport(QString reportType, std::optional<QDate> from, std::optional<QDate> to)
{
    // Stays empty until one of the known names below fills it; an unknown name returns a failure
    // before anything is sent.
    HttpRequest req;
    // The statements come from the general ledger: a balance as at the last day, a flow for the
    // days chosen (the server fills an end not given with today, a start with the year's first).
    QUrlQuery asAt;
    // Both queries are built up front and one of them is used, depending on the report. For the
    // as_at reports `from` is ignored, and a missing `to` leaves the query empty.
    addDate(asAt, "as_at", to);
    QUrlQuery period;
    addDate(period, "start", from);
    addDate(period, "end", to);
    if (reportType == QLatin1String("trial_balance"))
        req = request("GET", QStringLiteral("/api/ledger/trial-balance/"), asAt);
    else if (reportType == QLatin1String("sfp"))
        req = request("GET", QStringLiteral("/api/ledger/financial-position/"), asAt);
    else if (reportType == QLatin1String("cash_flow"))
        req = request("GET", QStringLiteral("/api/ledger/cash-flow/"), period);
    else if (reportType == QLatin1String("annexures"))
        req = request("GET", QStringLiteral("/api/reports/annexures/"),
                      reportQuery(from, to, "json"));
    else
        co_return ApiResult<QJsonObject>::failure(QStringLiteral("Unknown report: ") + reportType);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QByteArray>> ApiService::readAnnexuresCsv(std::optional<QDate> from,
                                                                std::optional<QDate> to)
{
    const HttpResponse r = co_await send(
        request("GET", QStringLiteral("/api/reports/annexures/"), reportQuery(from, to, "csv")));
    if (!r.ok())
        co_return ApiResult<QByteArray>::failure(r);
    // The body exactly as received, without decoding.
    co_return ApiResult<QByteArray>::success(r.body);
}

// ---- Dashboards -----------------------------------------------------------------------------

QJsonObject ApiService::localAdminSummary()
{
    // The three lists are taken by value from whatever the reads returned, without looking at
    // their status, so the summary describes what is held on this machine and reports no failure
    // of its own.
    const QList<QJsonObject> students = m_localStore.getStudents().value;
    const QList<QJsonObject> receipts = m_localStore.getReceipts().value;
    const QList<QJsonObject> expenses = m_localStore.getExpenses().value;
    // Summed as Money and turned into JSON only at the end, so that each addition works on amounts
    // of the program's own money type and not on JSON numbers.
    Money received, spent, outstanding;
    for (const QJsonObject &r : receipts)
        received += Money::fromJson(r.value(QLatin1String("amount")));
    for (const QJsonObject &e : expenses)
        spent += Money::fromJson(e.value(QLatin1String("amount")));
    for (const QJsonObject &s : students)
        outstanding += Money::fromJson(s.value(QLatin1String("outstanding_balance")));
    // The names mislead a little: total_students is a count, while total_receipts and
    // total_expenses are sums of money. Receipts of 100 and 250 give a total_receipts of 350, not
    // 2.
    return QJsonObject{{QStringLiteral("total_students"), int(students.size())},
                       {QStringLiteral("total_receipts"), received.toJson()},
                       {QStringLiteral("total_expenses"), spent.toJson()},
                       {QStringLiteral("outstanding_balance"), outstanding.toJson()},
                       {QStringLiteral("offline_mode"), true}};
}

QJsonObject ApiService::localBursarSummary()
{
    // Reuses the totals of the admin summary and takes out the student count, so a change to the
    // keys there shows up here as well.
    QJsonObject summary = localAdminSummary();
    summary.remove(QStringLiteral("total_students"));
    const QList<QJsonObject> receipts = m_localStore.getReceipts().value;
    const QList<QJsonObject> expenses = m_localStore.getExpenses().value;
    // The first five in the order in which the store returns them; no sorting is done here. With
    // fewer than five, mid returns what there is.
    summary.insert(QStringLiteral("recent_receipts"), toArray(receipts.mid(0, 5)));
    summary.insert(QStringLiteral("recent_expenses"), toArray(expenses.mid(0, 5)));
    return summary;
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::cachedDashboard(QString key, QString path)
{
    // The cache comes before the online test, so a dashboard read shortly before the connection
    // was lost can still be shown. mirroredList does it the other way round, because it has a
    // local copy to fall back on.
    if (auto cached = getCache(key); cached && cached->isObject())
        co_return ApiResult<QJsonObject>::success(cached->toObject());
    if (!isOnline())
        co_return ApiResult<QJsonObject>::failure(QStringLiteral("Offline"), 0, true);
    QPointer<ApiService> self(this);
    HttpRequest req = request("GET", path);
    ApiResult<QJsonObject> answer = objectResult(co_await send(std::move(req)));
    // Only a good answer is cached, so a failure does not hide the server from the next call. The
    // result is returned even if the object is gone, since it lives in this coroutine.
    if (answer && self)
        setCache(key, *answer, 120);
    co_return answer;
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getAdminDashboard()
{
    return cachedDashboard(QStringLiteral("admin_dashboard"),
                           QStringLiteral("/api/dashboard/admin/"));
}

namespace {

// The dashboard reads the server only: offline, each list is a failure at once.
QCoro::Task<ApiResult<QJsonArray>> onlineListRead(ApiService &api, HttpRequest req)
{
    // Tested before sending, so the page does not have to wait for a connection attempt to time
    // out. `api` is not used after the await, which is why it needs no guard.
    if (!api.isOnline())
        co_return ApiResult<QJsonArray>::failure(QStringLiteral("Offline"), 0, true);
    co_return listResult(co_await api.send(std::move(req)));
}

} // namespace

// Reads in two rounds. The first gets the summary and the students side by side; the second asks
// just for the lists that the summary does not make unnecessary. A list that was not needed keeps
// the default value it has in AdminDashboardReads.
QCoro::Task<ApiService::AdminDashboardReads> ApiService::readAdminDashboard()
{
    QPointer<ApiService> self(this);
    // Started together; each runs to its own end whatever the other does.
    auto summary = getAdminDashboard();
    auto students = onlineListRead(*this, request("GET", QStringLiteral("/api/students/")));
    // One await per statement: awaits inside one initialiser are not safe with every compiler.
    AdminDashboardReads reads;
    reads.summary = co_await summary;
    reads.students = co_await students;
    // The second round would use this object again, so it must not start if the object is gone;
    // what the first round brought is still returned.
    if (!self)
        co_return reads;
    // A failed summary becomes an empty object, in which the keys asked for below are all missing.
    // The three lists are then requested and the dashboard can be worked out from them.
    const QJsonObject said = reads.summary ? *reads.summary : QJsonObject();
    // True if the summary has a value for each of the keys; a null counts as missing. A zero is a
    // value, so a total of 0 does not cause a further request.
    const auto gives = [&said](std::initializer_list<const char *> keys) {
        for (const char *key : keys)
            if (said.value(QLatin1String(key)).isUndefined() ||
                said.value(QLatin1String(key)).isNull())
                return false;
        return true;
    };
    // Two separate reasons: the figures are missing, or there are no receipts to list. A summary
    // with total_income and monthly but neither "receipts" nor "recent_receipts" as an array still
    // needs the receipts; one of the two arrays is enough.
    const bool needReceipts = !gives({"total_income", "monthly"}) ||
                              (!said.value(QLatin1String("receipts")).isArray() &&
                               !said.value(QLatin1String("recent_receipts")).isArray());
    const bool needExpenses = !gives({"total_expenses", "monthly"});
    const bool needOutstanding = !gives({"total_outstanding"});
    // Optionals, because a task runs from the moment it is created: an empty one stands for a
    // request that was not made.
    std::optional<QCoro::Task<ApiResult<QJsonArray>>> outstanding, receipts, expenses;
    if (needOutstanding)
        outstanding = onlineListRead(
            *this, request("GET", QStringLiteral("/api/reports/outstanding-balances/")));
    if (needReceipts)
        receipts = onlineListRead(*this, request("GET", QStringLiteral("/api/receipts/")));
    if (needExpenses) {
        QUrlQuery expenseQuery;
        expenseQuery.addQueryItem(QStringLiteral("transaction_type"), QStringLiteral("EXPENSE"));
        expenses = onlineListRead(
            *this, request("GET", QStringLiteral("/api/cashbook/transactions/"), expenseQuery));
    }
    // The requests are already running, so awaiting them one by one takes about as long as the
    // slowest and not the sum. Only local values are used from here on, so no further check of
    // `self` is needed.
    if (outstanding)
        reads.outstanding = co_await *outstanding;
    if (receipts)
        reads.receipts = co_await *receipts;
    if (expenses)
        reads.expenses = co_await *expenses;
    co_return reads;
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getBursarDashboard()
{
    QPointer<ApiService> self(this);
    ApiResult<QJsonObject> answer = co_await cachedDashboard(
        QStringLiteral("bursar_dashboard"), QStringLiteral("/api/dashboard/bursar/"));
    if (answer && self)
        m_bursarSummaryReadAt = m_clock.now();
    co_return answer;
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getClerkDashboard()
{
    // Does not test for being online: without a cached answer the request goes to send, and an
    // offline caller gets the failure that comes from there. cachedDashboard returns early in that
    // case.
    if (auto cached = getCache(QStringLiteral("clerk_dashboard")); cached && cached->isObject())
        co_return ApiResult<QJsonObject>::success(cached->toObject());
    QPointer<ApiService> self(this);
    HttpRequest req = request("GET", QStringLiteral("/api/dashboard/clerk/"));
    ApiResult<QJsonObject> answer = objectResult(co_await send(std::move(req)));
    if (answer && self)
        setCache(QStringLiteral("clerk_dashboard"), *answer, 120);
    co_return answer;
}

// ---- Staff accounts -------------------------------------------------------------------------

QCoro::Task<ApiResult<QString>> ApiService::registerUser(QJsonObject record)
{
    using Result = ApiResult<QString>;
    // The fields that may be sent; other keys in the record stay behind. A field missing from the
    // record is also missing from the body and not sent as an empty text.
    static const char *const keys[] = {"username", "name", "email", "password", "role", "school"};
    QJsonObject body;
    for (const char *k : keys) {
        if (record.contains(QLatin1String(k)))
            body.insert(QLatin1String(k), record.value(QLatin1String(k)));
    }
    QPointer<ApiService> self(this);
    const PlainResponse r = co_await post(QStringLiteral("api/users/"), body);
    if (!self)
        co_return Result::failure(QString());
    if (r.status == 201 || r.status == 200)
        co_return Result::success(QStringLiteral("User registered"));

    // Counts as "no backend here": a 404, or no status together with a failed or timed-out
    // connection. Other errors without a status, and refusals such as a 400, do not lead to an
    // offline account but are reported further down.
    const bool unreachable =
        r.status == 404 || (r.status == 0 && (r.error == HttpErrorKind::ConnectionError ||
                                              r.error == HttpErrorKind::ConnectionTimeout));
    if (unreachable) {
        qCInfo(lcNet).noquote() << QStringLiteral(
            "📱 Backend unavailable, registering user offline");
        // A missing field, or one that is not a string, gives an empty text here.
        const auto textOf = [&record](const char *k) {
            return record.value(QLatin1String(k)).toString();
        };
        QString role = textOf("role");
        // Only a missing or null role becomes "clerk". A role given as an empty text is passed on
        // unchanged.
        if (!record.contains(QLatin1String("role")) || record.value(QLatin1String("role")).isNull())
            role = QStringLiteral("clerk");
        // Lives in the coroutine's own frame, so it remains valid while registerUser is awaited.
        OfflineUserService users(m_secureStore, m_clock);
        const OfflineUserService::Result kept =
            co_await users.registerUser(textOf("email"), textOf("name"), textOf("password"), role,
                                        textOf("school"), textOf("username"));
        if (kept.success)
            co_return Result::success(QStringLiteral("User registered (offline mode)"));
        // Carries the status of the online attempt, so 404 or 0, although the text comes from the
        // offline registration.
        co_return Result::failure(kept.message.isEmpty() ? QStringLiteral("Registration failed")
                                                         : kept.message,
                                  r.status, true);
    }
    if (r.status == 0) {
        Result failed =
            Result::failure(QStringLiteral("Registration failed: ") + r.transportError, 0, true);
        // Sets the kind of the error from the response, because this failure is made from a text
        // and a status of 0 and would not carry it otherwise.
        failed.kind = r.error;
        co_return failed;
    }
    // The server did answer, so the text shows its status and body: a 400 gives "Registration
    // failed: 400 " followed by the body. The last argument is true only for statuses from 500 up.
    co_return Result::failure(QStringLiteral("Registration failed: ") + QString::number(r.status) +
                                  QLatin1Char(' ') + r.body,
                              r.status, r.status >= 500);
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::postSettings(QJsonObject body)
{
    HttpRequest req = jsonRequest("POST", QStringLiteral("/settings/"), body);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getMySettings()
{
    const HttpResponse r = co_await send(request("GET", QStringLiteral("/settings/me/")));
    // A 404 is a normal answer here: nothing is stored for this user yet. It becomes an empty
    // object, so the caller can apply its defaults without treating the first use as an error.
    if (r.status == 404)
        co_return ApiResult<QJsonObject>::success(QJsonObject());
    co_return objectResult(r);
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::saveMySettings(QJsonObject settings)
{
    HttpRequest req = jsonRequest("POST", QStringLiteral("/settings/"), settings);
    co_return objectResult(co_await send(std::move(req)));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getSchoolSettings()
{
    co_return objectResult(co_await send(request("GET", QStringLiteral("/api/school-settings/"))));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::getMyProfile()
{
    co_return objectResult(co_await send(request("GET", QStringLiteral("/api/users/me/"))));
}

QCoro::Task<ApiResult<bool>> ApiService::changePassword(QString currentPassword,
                                                        QString newPassword)
{
    // Needed because m_auth is used after the await.
    QPointer<ApiService> self(this);
    HttpRequest req = jsonRequest("POST", QStringLiteral("/api/users/me/password/"),
                                  QJsonObject{{QStringLiteral("current_password"), currentPassword},
                                              {QStringLiteral("new_password"), newPassword}});
    const HttpResponse r = co_await send(std::move(req));
    if (!self)
        co_return ApiResult<bool>::failure(QStringLiteral("Shut down"));
    // The local sign-in data must not change unless the server took the new password, or this
    // machine and the server would expect different ones.
    if (!r.ok())
        co_return ApiResult<bool>::failure(r);
    // The server ended the sessions opened with the old password: take a new one, and keep
    // the new digest so that this machine signs in offline with the new password only.
    co_await m_auth->passwordChanged(newPassword);
    // Success whatever came of the new session: the server has already changed the password, and
    // reporting a failure would suggest that the old one still works.
    co_return ApiResult<bool>::success(true);
}

} // namespace korvane
