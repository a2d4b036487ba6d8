#pragma once

#include "core/clock.h"
#include "core/expense_book.h"
#include "core/financial_statements.h"
#include "core/funds.h"
#include "net/api_result.h"
#include "net/http_types.h"
#include "platform/app_config.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace korvane {

class AuthService;
class ConnectivityService;
class LocalStoreService;
class OfflineCacheService;
class SecureStore;

// The observable role of the signed-in user; null when nobody is signed in.
class RoleNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QString> &value() const { return m_value; }
    void setValue(std::optional<QString> value);
signals:
    void changed();

private:
    std::optional<QString> m_value;
};

// The one gateway to the school-finance server: the shared client with its interceptors, the
// plain requests, the short-lived response cache and the role of the signed-in user. One
// instance per run, made by the composition root; tests make their own.
class ApiService : public QObject {
    Q_OBJECT
public:
    ApiService(const AppConfig &config, SecureStore &secureStore, LocalStoreService &localStore,
               ConnectivityService &connectivity, OfflineCacheService *offlineCache = nullptr,
               Clock clock = {}, QObject *parent = nullptr);
    ~ApiService() override;

    // Creates the auth service and the shared client, runs the local store's init, the
    // connectivity check and the offline cache's init, and publishes a stored role.
    QCoro::Task<void> init();

    const QUrl &baseUrl() const { return m_baseUrl; }
    AuthService &auth() { return *m_auth; }
    LocalStoreService &localStore() { return m_localStore; }
    ConnectivityService &connectivity() { return m_connectivity; }
    bool isOnline() const;
    bool forceOfflineMode() const { return false; }
    // Whether a page's own send of the record with this client reference is on its way; the
    // background sync leaves such a record to that send.
    bool isSending(const QString &clientRef) const { return m_sending.contains(clientRef); }

    RoleNotifier &roleNotifier() { return m_role; }
    std::optional<QString> getRole() const { return m_role.value(); }

    // Signs in; the value is the signed-in role, the failure's text is what the sign-in and
    // registration pages show.
    QCoro::Task<ApiResult<QString>> login(QString username, QString password);

    // The shared client: bearer token, one refresh and one repeat on 401, offline marking on
    // connection failures and 404. Default time-outs: connect 30 s, send 30 s, receive 60 s.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Whether the server answers at all (upgrading a local sign-in on the way); brings the
    // online state back when it does. A short request, for the background sync's probe: done
    // on any answer but "not found", whatever the server thinks of the token; else unreachable.
    QCoro::Task<ApiResult<bool>> probeServer();
    // A GET answered with a JSON list. Every catalogue read yields an ApiResult, so a caller
    // always tells "none" from "could not read"; `orEmpty` and `valueOr` (api_result.h) are
    // the fallbacks for callers that show no failure.
    QCoro::Task<ApiResult<QJsonArray>> readList(QString path, QUrlQuery query = {});

    // A GET of one page: `limit` rows after `cursor` (the previous page's `next`; empty for
    // the first), newest first, with the filters in `query`.
    QCoro::Task<ApiResult<ListPage>> readPage(QString path, QUrlQuery query, int limit,
                                              QString cursor);

    // Plain requests outside the shared client: no interceptors, no time-out, any status.
    // `path` has no leading slash ("students/", "api/users/").
    QCoro::Task<PlainResponse> get(QString path);
    QCoro::Task<PlainResponse> post(QString path, QJsonObject body);
    QCoro::Task<PlainResponse> put(QString path, QJsonObject body);
    // The school's contact details {name, address, phone, email}, sent to "settings/": the
    // saved record, or the server's refusal (a clerk may not change them).
    QCoro::Task<ApiResult<QJsonObject>> postSettings(QJsonObject body);
    // The plain lists and form of the simple invoice and cashbook pages, through the plain
    // requests: a list is a 200 answer with a JSON list, a saved invoice a 201 answer.
    QCoro::Task<ApiResult<QJsonArray>> getPlainInvoices();
    QCoro::Task<ApiResult<QJsonObject>> postPlainInvoice(QJsonObject record);
    QCoro::Task<ApiResult<QJsonArray>> getPlainCashbook();

    // Response cache.
    std::optional<QJsonValue> getCache(const QString &key);
    void setCache(const QString &key, const QJsonValue &answer, int lifetimeSeconds);
    void clearCache();
    void clearCacheKey(const QString &key);
    void clearExpenseCaches();
    // Drops every cached answer a payment or a sync changes: the dashboards, the receipts, the
    // expenses and the cashbook.
    void clearFigureCaches();

    Clock &clock() { return m_clock; }

    // Default time-outs of the shared client (milliseconds).
    static constexpr HttpTimeouts kDefaultTimeouts{30000, 30000, 60000};

    // ---- Endpoint operations ------------------------------------------------------------
    // Declared and defined (api_service_endpoints.cpp) as the catalogue of requests grows.
    // Each yields ApiResult: its failure reaches the caller, whose fallback (an empty list,
    // the local copy) is named where it reads. Records saved from a server answer are stored
    // as synced. Dates go out as "yyyy-MM-dd".

    // Students
    // Students, receipts, expenses, banks and fee types are lists this machine keeps a copy of:
    // while the server cannot be reached they answer with that copy, marked `fromLocalCopy`
    // (orLocalCopy in api_result.h); with no copy, or on a refusal, the failure. The background
    // sync refreshes the copies of students, banks and fee types on every full sync.
    QCoro::Task<MirroredListResult> getStudents(bool forceRefresh = false);
    QCoro::Task<ApiResult<QJsonObject>> getStudentReport(QString studentId);
    QCoro::Task<ApiResult<QJsonArray>> getStudentInvoices(QString studentId);
    // The import's report {success, created, updated, errors, total_rows, success_rate, message,
    // assigned_grade} once the server took the file; uploadReport turns a failure into the
    // report the page shows {success: false, error, message}.
    QCoro::Task<ApiResult<QJsonObject>> uploadStudentsCsv(QString filePath, QString grade);
    static QJsonObject uploadReport(const ApiResult<QJsonObject> &upload);

    // Fee setup
    QCoro::Task<MirroredListResult> getFeeTypes(bool forceRefresh = false);
    QCoro::Task<ApiResult<QJsonObject>> createFeeType(QJsonObject record);
    QCoro::Task<ApiResult<QJsonObject>> updateFeeType(QString id, QJsonObject changes);
    QCoro::Task<ApiResult<QJsonArray>> getFeeTypeCategories();
    QCoro::Task<ApiResult<QJsonObject>> createFeeTypeCategory(QJsonObject record);
    QCoro::Task<ApiResult<QJsonObject>> updateFeeTypeCategory(QString id, QJsonObject changes);
    QCoro::Task<ApiResult<bool>> deleteFeeTypeCategory(QString id);

    // Invoices
    QCoro::Task<ApiResult<QJsonArray>> getInvoices(std::optional<QDate> endDate,
                                                   std::optional<QDate> startDate = std::nullopt);
    QCoro::Task<ApiResult<QJsonObject>> getInvoice(QString id);
    // The chosen invoices in full (lines and student), in as few requests as the server allows.
    QCoro::Task<ApiResult<QJsonArray>> getInvoicesInFull(QStringList ids);
    // `reason` goes with a VOID: the server keeps why an invoice was cancelled.
    QCoro::Task<ApiResult<QJsonObject>> updateInvoiceStatus(QString id, QString status,
                                                            QString reason = {});
    // `limit`: how long to wait for the answer; zero waits as long as a whole school takes.
    QCoro::Task<ApiResult<QJsonObject>>
    generateInvoices(QJsonObject request,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(0));

    // Receipts. createReceipt sends the record with its client reference (`client_ref`, made
    // here when absent); only when the server cannot be reached (connection failure, time-out,
    // 5xx, or offline) does it keep the receipt locally and yield that copy, which carries
    // `offline_created` true. A refusal (4xx) comes back as an error with the server's message.
    // A page that sets `client_ref` itself and, should this fail, queues the same record keeps
    // one reference for the payment on every path.
    QCoro::Task<MirroredListResult> getReceipts();
    QCoro::Task<ApiResult<QJsonObject>> createReceipt(QJsonObject record);
    // The receipts on no deposit that may go on a slip of `bank` (its id) dated `date`.
    QCoro::Task<ApiResult<QJsonArray>>
    getUnmatchedReceipts(QString bank = {}, std::optional<QDate> date = std::nullopt);
    QCoro::Task<ApiResult<QJsonArray>>
    getMasterReceiptBook(std::optional<QDate> startDate = std::nullopt,
                         std::optional<QDate> endDate = std::nullopt);
    // A page of the master receipt book, of one fund's receipts when `fund` is set.
    QCoro::Task<ApiResult<ListPage>> getMasterReceiptBookPage(std::optional<Fund> fund,
                                                              QString cursor, int limit);

    // Cashbook and expenses. createExpense follows createReceipt. updateExpense yields the
    // server's expense, or when the server cannot be reached the locally merged one (nothing
    // when there is no local expense offline); deleteExpense is done when the server
    // confirmed the deletion; on its failure the deletion is journalled for the background sync.
    // Offline, every expense kept here: the caller narrows it to its filters.
    QCoro::Task<MirroredListResult> getExpenses(std::optional<QDate> startDate = std::nullopt,
                                                std::optional<QDate> endDate = std::nullopt,
                                                QString categoryId = {});
    // The date ranges whose expenses this run read whole from the server (no category
    // filter), for pages that must tell a copy covering the range from one that does not.
    const QList<ExpenseRangeRead> &expenseRangesRead() const { return m_expenseRangesRead; }
    QCoro::Task<ApiResult<QJsonObject>> createExpense(QJsonObject record);
    QCoro::Task<ApiResult<std::optional<QJsonObject>>> updateExpense(QString id,
                                                                     QJsonObject changes);
    QCoro::Task<ApiResult<bool>> deleteExpense(QString id);
    QCoro::Task<ApiResult<QJsonArray>> getExpenseCategories();
    static QJsonArray builtInExpenseCategories();
    QCoro::Task<ApiResult<QJsonArray>> getCashbook(QDate endDate,
                                                   std::optional<QDate> startDate = std::nullopt);

    // Banks and deposits
    QCoro::Task<MirroredListResult> getBanks();
    QCoro::Task<ApiResult<QJsonObject>> createBank(QJsonObject record);
    QCoro::Task<ApiResult<QJsonObject>> updateBank(QString id, QJsonObject changes);
    QCoro::Task<ApiResult<bool>> deleteBank(QString id);
    QCoro::Task<ApiResult<QJsonArray>> getBankDeposits(QDate startDate, QDate endDate);
    QCoro::Task<ApiResult<QJsonObject>> createBankDeposit(QJsonObject record);
    QCoro::Task<ApiResult<QJsonArray>> getDepositReceipts(QString depositId);
    QCoro::Task<ApiResult<bool>> matchReceiptsToDeposit(QString depositId,
                                                        QList<qint64> receiptIds);

    // Reports
    QCoro::Task<ApiResult<QJsonArray>> getOutstandingBalances();
    QCoro::Task<ApiResult<QJsonObject>> getTrialBalance(std::optional<QDate> from = {},
                                                        std::optional<QDate> to = {});
    QCoro::Task<ApiResult<QJsonObject>> getCashFlow(std::optional<QDate> from = {},
                                                    std::optional<QDate> to = {});
    QCoro::Task<ApiResult<QJsonObject>> getAnnexures(std::optional<QDate> from = {},
                                                     std::optional<QDate> to = {});
    // The general ledger's statements, one request each: the trial balance and the financial
    // position as at `end`, the others for `start`..`end` (both days included).
    QCoro::Task<ApiResult<QJsonObject>> getLedgerStatement(ReportKind kind, QDate start, QDate end);
    // The ledger's accounts with their balances as at today; `kind` narrows them ("bank").
    QCoro::Task<ApiResult<QJsonObject>> getLedgerAccounts(QString kind = {});
    // One account's entries between two days with the running balance.
    QCoro::Task<ApiResult<QJsonObject>> getAccountRegister(qint64 accountId, QDate start,
                                                           QDate end);
    // A student's statement of account for the parents.
    QCoro::Task<ApiResult<QJsonObject>> getStatementOfAccount(QString studentId, QDate start,
                                                              QDate end);
    QCoro::Task<ApiResult<QString>> getAnnexuresCsv(std::optional<QDate> from = {},
                                                    std::optional<QDate> to = {});
    // The reports page's reads, failures told apart from empty answers. `reportType` is
    // "trial_balance", "cash_flow", "sfp" (the annexures, whose statement of financial
    // position it shows) or "annexures". The CSV comes as the server's bytes (UTF-8).
    QCoro::Task<ApiResult<QJsonObject>>
    readReport(QString reportType, std::optional<QDate> from = {}, std::optional<QDate> to = {});
    QCoro::Task<ApiResult<QByteArray>> readAnnexuresCsv(std::optional<QDate> from = {},
                                                        std::optional<QDate> to = {});

    // Dashboards: the cached answer while valid, else the server's (cached for 120 s); a failure
    // (offline included) reaches the caller, whose figures must not pass for the school's. The
    // bursar's page falls back to localBursarSummary(), a summary of the local boxes.
    QCoro::Task<ApiResult<QJsonObject>> getAdminDashboard();
    QCoro::Task<ApiResult<QJsonObject>> getBursarDashboard();
    // When getBursarDashboard last answered the school's figures; invalid before. Kept here, for
    // the whole run, so that the offline note after a sign-out still says how old they are.
    QDateTime bursarSummaryReadAt() const { return m_bursarSummaryReadAt; }
    QCoro::Task<ApiResult<QJsonObject>> getClerkDashboard();
    QJsonObject localAdminSummary();
    // A dashboard answer: the cached one while valid, else the server's (cached for 120 s).
    QCoro::Task<ApiResult<QJsonObject>> cachedDashboard(QString key, QString path);
    QJsonObject localBursarSummary();

    // The five reads of the administrator's dashboard, sent together and awaited together:
    // the summary, students, outstanding balances, receipts and expenses, each with its own
    // failure. They go to the server every time: figures from the local copies would mix this
    // machine's records with the school's.
    // The summary and the students are always read. The three long lists are read only for the
    // figures the summary does not give (an older server, or a summary that failed): a large
    // school's receipts run to tens of megabytes, too much for a refresh every 30 seconds.
    // A list not read is nothing.
    struct AdminDashboardReads {
        ApiResult<QJsonObject> summary;
        ApiResult<QJsonArray> students;
        std::optional<ApiResult<QJsonArray>> outstanding;
        std::optional<ApiResult<QJsonArray>> receipts;
        std::optional<ApiResult<QJsonArray>> expenses;
    };
    QCoro::Task<AdminDashboardReads> readAdminDashboard();

    // Staff registration (plain POST "api/users/"): "User registered", or "User registered
    // (offline mode)" when the server cannot be reached or answers 404 and the account was kept
    // on this machine; else the failure, whose text is what the page shows ("Registration
    // failed: …"; messageOf in api_result.h). The record's password is never logged.
    QCoro::Task<ApiResult<QString>> registerUser(QJsonObject record);
    // The school's staff accounts (administrator only), each with `is_active`; and disabling
    // or enabling one, which answers the account as it now is. A disabled user's sessions end
    // at once on the server.
    QCoro::Task<ApiResult<QJsonArray>> getUsers();
    QCoro::Task<ApiResult<QJsonObject>> setUserActive(QString id, bool active);

    // Settings and the account. The signed-in user's own settings: a 404 means none kept yet
    // and yields an empty record. The school's contact details {name, address, phone, email}.
    QCoro::Task<ApiResult<QJsonObject>> getMySettings();
    QCoro::Task<ApiResult<QJsonObject>> saveMySettings(QJsonObject settings);
    QCoro::Task<ApiResult<QJsonObject>> getSchoolSettings();
    // The signed-in user as the server keeps them {username, name, email, role, school,
    // school_name}.
    QCoro::Task<ApiResult<QJsonObject>> getMyProfile();
    // Changes the signed-in user's password on the server, then takes the new session the
    // server gives for it and keeps the new password's digest for offline sign-in. Yields
    // whether the server changed it; a refusal carries the server's reason.
    QCoro::Task<ApiResult<bool>> changePassword(QString currentPassword, QString newPassword);

private:
    QCoro::Task<ApiResult<QJsonObject>> createWithLocalFallback(QJsonObject record, bool receipt);

public:
    // ---- End of endpoint operations -------------------------------------------------------

signals:
    // The server refused the credentials of a local sign-in after the fact; the role is
    // already null. `text` is the sign-in failure text for the user.
    void sessionEnded(const QString &text);
    // A local sign-in now holds the server's tokens: figures read meanwhile were local ones.
    void sessionUpgraded();

private:
    QCoro::Task<void> publishStoredRole();
    QCoro::Task<PlainResponse> plain(QByteArray method, std::optional<QJsonObject> body, QUrl url);
    QCoro::Task<HttpResponse> sendOnce(const HttpRequest &request, std::optional<QString> bearer);
    // The bearer token to send: the server's, after upgrading a local sign-in when it can.
    // Nothing, with `failure` set, when the session holds only a token the server refuses.
    QCoro::Task<std::optional<QString>> sessionToken(HttpResponse *failure);

    QList<ExpenseRangeRead> m_expenseRangesRead;
    QDateTime m_bursarSummaryReadAt;
    struct CacheEntry {
        QJsonValue answer;
        QDateTime expiry;
    };

    QUrl m_baseUrl;
    AppConfig m_config;
    SecureStore &m_secureStore;
    LocalStoreService &m_localStore;
    ConnectivityService &m_connectivity;
    OfflineCacheService *m_offlineCache;
    Clock m_clock;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthService> m_auth;
    RoleNotifier m_role;
    QHash<QString, CacheEntry> m_cache;
    QSet<QString> m_sending;
    bool m_initialised = false;
};

} // namespace korvane
