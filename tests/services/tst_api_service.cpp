/*
 * Drives the API service against a scripted local HTTP server and checks what it sends, what it
 * returns and what it remembers. Requests made with send() carry the stored access token, are
 * repeated once after a 401 if a refresh succeeds, and can turn the service offline; the plain
 * get, post and put do none of the repeating or marking. Each test builds its own ServiceFixture,
 * so stored entries, server script, log and clock are never shared between tests. Entries and
 * handlers are set before the request is sent, since the service reads them while it runs.
 */
#include "core/crypto.h"
#include "support/service_fixture.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kStudents = QStringLiteral("/api/students/");
const QString kRefresh = QStringLiteral("/api/token/refresh/");

HttpRequest getRequest(const QString &path, std::optional<HttpTimeouts> timeouts = {})
{
    HttpRequest r;
    r.path = path;
    r.timeouts = timeouts;
    return r;
}

// A token the client takes as valid (its expiry lies ahead).
QString freshToken()
{
    // Static, because the expiry is taken from the current time: a token encoded a second later
    // would be a different string, and the server's comparison with the bearer would fail.
    static const QString token = jwtEncodeHs256(
        {{"exp", QDateTime::currentSecsSinceEpoch() + 3600}, {"user_id", 1}}, "test-secret");
    return token;
}

// Students answer 200 only to the fresh bearer, which the refresh endpoint hands out.
ScriptedServer::Handler refreshingServer(int refreshDelayMs = 0)
{
    // The delay is captured by value, as the handler outlives this call. Apart from the refresh
    // path the handler looks at the bearer and not at the path, which lets the multipart test use
    // it for bank slips too.
    return [refreshDelayMs](const ScriptedRequest &req) {
        if (req.path == kRefresh)
            return ScriptedResponse::json(200, QJsonObject{{"access", freshToken()}})
                .after(refreshDelayMs);
        if (req.header("Authorization") == "Bearer " + freshToken().toLatin1())
            return ScriptedResponse::json(200, QJsonArray{QJsonObject{{"id", 1}}});
        return ScriptedResponse::json(401, QJsonObject{{"detail", "Token expired"}});
    };
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name without the ending.
class TestApiService : public QObject {
    Q_OBJECT

private slots:
    void repeatsOnceWithTheRefreshedToken()
    {
        ServiceFixture f;
        // Not a JWT, so no expiry can be read from it; the service still tries it first, as
        // reqs[0] shows.
        f.setEntry("access", "old");
        f.setEntry("refresh", "r1");
        f.server.setHandler(refreshingServer());
        const HttpResponse r = QCoro::waitFor(f.api->send(getRequest(kStudents)));
        QVERIFY(r.ok());
        QCOMPARE(r.json, QJsonValue(QJsonArray{QJsonObject{{"id", 1}}}));
        const auto &reqs = f.server.requests();
        // The whole exchange: students with the old token, the refresh, then students again with
        // the new one.
        QCOMPARE(reqs.size(), 3);
        QCOMPARE(reqs[0].header("Authorization"), "Bearer old");
        QCOMPARE(reqs[1].path, kRefresh);
        QCOMPARE(reqs[1].method, "POST");
        QCOMPARE(reqs[1].json(), QJsonValue(QJsonObject{{"refresh", "r1"}}));
        // The refresh token travels in the body; the expired access token must not go along as a
        // bearer.
        QVERIFY(!reqs[1].hasHeader("Authorization"));
        QCOMPARE(reqs[2].header("Authorization"), "Bearer " + freshToken().toLatin1());
        QCOMPARE(f.entry("access"), freshToken());
        QCOMPARE(f.entry("refresh"), "r1"); // the answer held no new refresh token
        QVERIFY(f.api->isOnline());
    }

    void aSecond401ReachesTheCaller()
    {
        ServiceFixture f;
        f.setEntry("access", "old");
        f.setEntry("refresh", "r1");
        f.server.setHandler([](const ScriptedRequest &req) {
            // The refresh itself succeeds, but the token it hands out is refused as well.
            if (req.path == kRefresh)
                return ScriptedResponse::json(200, QJsonObject{{"access", "still-bad"}});
            return ScriptedResponse::json(401, QJsonObject{{"detail", "No"}});
        });
        const HttpResponse r = QCoro::waitFor(f.api->send(getRequest(kStudents)));
        QCOMPARE(r.status, 401);
        // The session's own token was refused: work waits for a sign-in, it is not refused.
        QCOMPARE(r.error, HttpErrorKind::NoSession);
        QVERIFY(r.unreachable());
        QCOMPARE(r.message(), "No");
        // One try and one repeat. The second 401 must not start another refresh, or a server that
        // refuses every token would keep the client going round for ever.
        QCOMPARE(f.server.count(kStudents), 2);
        QCOMPARE(f.server.count(kRefresh), 1);
    }

    void aFailedRefreshLeavesTheFirstFailureAndTheTokens()
    {
        ServiceFixture f;
        f.setEntry("access", "old");
        f.setEntry("refresh", "r1");
        f.server.setHandler([](const ScriptedRequest &req) {
            if (req.path == kRefresh)
                return ScriptedResponse::json(401, QJsonObject{{"detail", "Refresh expired"}});
            return ScriptedResponse::json(401, QJsonObject{{"detail", "Token expired"}});
        });
        const HttpResponse r = QCoro::waitFor(f.api->send(getRequest(kStudents)));
        QCOMPARE(r.status, 401);
        // The caller gets the answer to its own request; the reason the refresh failed goes to the
        // log.
        QCOMPARE(r.message(), "Token expired");
        // Without a new token there is nothing to repeat with, so students is asked just once, and
        // both stored tokens stay as they were.
        QCOMPARE(f.server.count(kStudents), 1);
        QCOMPARE(f.entry("access"), "old");
        QCOMPARE(f.entry("refresh"), "r1");
        QVERIFY(f.log.contains("⚠️ Token refresh failed: Refresh expired"));
    }

    void concurrent401sShareOneRefresh()
    {
        ServiceFixture f;
        f.setEntry("access", "old");
        f.setEntry("refresh", "r1");
        // The 150 ms keep the refresh open while the 401s of the other requests come in, so that
        // they have a running refresh to join.
        f.server.setHandler(refreshingServer(150));
        // QCoro tasks start when called, so all three requests are under way before the first
        // waitFor.
        auto a = f.api->send(getRequest(kStudents));
        auto b = f.api->send(getRequest(kStudents));
        auto c = f.api->send(getRequest(kStudents));
        QVERIFY(QCoro::waitFor(a).ok());
        QVERIFY(QCoro::waitFor(b).ok());
        QVERIFY(QCoro::waitFor(c).ok());
        QCOMPARE(f.server.count(kRefresh), 1);
        // Three first tries and three repeats, with a single refresh between them.
        QCOMPARE(f.server.count(kStudents), 6);
    }

    void tokenPathsNeverRefresh_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in") << "/api/token/";
        QTest::newRow("refresh") << "/api/token/refresh/";
    }
    void tokenPathsNeverRefresh()
    {
        QFETCH(QString, path);
        ServiceFixture f;
        // Both tokens are stored, so a 401 on another path would lead to a refresh. The single
        // request counted below shows that here there is neither a refresh nor a repeat.
        f.setEntry("access", "old");
        f.setEntry("refresh", "r1");
        f.server.setHandler([](const ScriptedRequest &) {
            return ScriptedResponse::json(401, QJsonObject{{"detail", "No"}});
        });
        HttpRequest req = getRequest(path);
        req.method = "POST";
        req.json = QJsonObject{{"x", 1}};
        const HttpResponse r = QCoro::waitFor(f.api->send(req));
        QCOMPARE(r.status, 401);
        QCOMPARE(f.server.requests().size(), 1);
    }

    void offlineMarking_data()
    {
        QTest::addColumn<ScriptedResponse>("answer");
        QTest::addColumn<HttpErrorKind>("kind");
        // The state expected after the request, which starts out online.
        QTest::addColumn<bool>("online");
        const auto json = [](int status) {
            return ScriptedResponse::json(status, QJsonObject{{"detail", "x"}});
        };
        // Of the error statuses listed, 404 alone turns the service offline; 400, 403, 500 and 503
        // show that the server is there.
        QTest::newRow("404") << json(404) << HttpErrorKind::BadResponse << false;
        QTest::newRow("500") << json(500) << HttpErrorKind::BadResponse << true;
        QTest::newRow("503") << json(503) << HttpErrorKind::BadResponse << true;
        QTest::newRow("400") << json(400) << HttpErrorKind::BadResponse << true;
        QTest::newRow("403") << json(403) << HttpErrorKind::BadResponse << true;
        QTest::newRow("no answer in time")
            << ScriptedResponse::hang() << HttpErrorKind::ReceiveTimeout << false;
        // 600 ms is over the 300 ms receive limit set in offlineMarking(); the 100 ms of the last
        // row are within it.
        QTest::newRow("answer too late")
            << json(200).after(600) << HttpErrorKind::ReceiveTimeout << false;
        QTest::newRow("connection closed")
            << ScriptedResponse::close() << HttpErrorKind::ConnectionError << false;
        // Status 200 with a body that cannot be parsed is still a failure for the caller, but the
        // server did answer, so the service stays online.
        QTest::newRow("bad JSON") << ScriptedResponse::text(200, "{oops", "application/json")
                                  << HttpErrorKind::BadResponse << true;
        QTest::newRow("slow but in time") << json(200).after(100) << HttpErrorKind::None << true;
    }
    void offlineMarking()
    {
        QFETCH(ScriptedResponse, answer);
        QFETCH(HttpErrorKind, kind);
        QFETCH(bool, online);
        ServiceFixture f;
        QSignalSpy changes(f.connectivity.get(), &ConnectivityService::onlineChanged);
        f.server.setHandler([answer](const ScriptedRequest &) { return answer; });
        const HttpResponse r =
            QCoro::waitFor(f.api->send(getRequest(kStudents, HttpTimeouts{2000, 2000, 300})));
        QCOMPARE(r.error, kind);
        QCOMPARE(f.api->isOnline(), online);
        // Going offline is signalled exactly once, and a request that leaves the service online
        // signals nothing.
        QCOMPARE(changes.size(), online ? 0 : 1);
    }

    void connectionRefusedTurnsOffline()
    {
        ServiceFixture f({}, closedPortUrl());
        const HttpResponse r = QCoro::waitFor(f.api->send(getRequest(kStudents)));
        QCOMPARE(r.error, HttpErrorKind::ConnectionError);
        // Unlike the refused token in aSecond401ReachesTheCaller, which is answered yet counts as
        // unreachable, here no answer came at all.
        QVERIFY(!r.answered());
        QVERIFY(r.unreachable());
        QVERIFY(!f.api->isOnline());
    }

    // A listener whose accept queue is full drops new connection attempts: the connection is
    // never made.
    void unansweredConnectionIsAConnectionTimeout()
    {
        // A plain socket on which accept is never called. QTcpServer would take connections by
        // itself as soon as the event loop runs, and the queue would not stay full.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname reads it back
        // below.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
        // A backlog of 0 asks for the smallest queue, which a few connections fill.
        QVERIFY(::listen(fd, 0) == 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        const quint16 port = ntohs(addr.sin_port);
        QList<QTcpSocket *> fillers;
        for (int i = 0; i < 4; ++i) {
            // Parented to the test object, so the sockets are freed even if a check below returns
            // early.
            auto *s = new QTcpSocket(this);
            s->connectToHost(QHostAddress::LocalHost, port);
            // The result is not checked: once the queue is full, the later fillers are not
            // expected to connect, and each costs at most 200 ms.
            s->waitForConnected(200);
            fillers.append(s);
        }
        {
            // The inner block ends the fixture while the fillers and the listener are still open.
            ServiceFixture f({}, QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
            const HttpResponse r =
                QCoro::waitFor(f.api->send(getRequest(kStudents, HttpTimeouts{300, 2000, 2000})));
            QCOMPARE(r.error, HttpErrorKind::ConnectionTimeout);
            QVERIFY(!f.api->isOnline());
        }
        qDeleteAll(fillers);
        ::close(fd);
    }

    void requestShape()
    {
        ServiceFixture f;
        f.server.enqueue(ScriptedResponse::json(201, QJsonObject{{"id", 5}}));
        HttpRequest req;
        req.method = "PUT";
        // The slash inside the id has to stay %2F. The raw target is compared below, since a
        // decoded path would hide a lost or doubled encoding.
        req.path = QStringLiteral("/api/students/") +
                   QString::fromLatin1(QUrl::toPercentEncoding("a/b c")) + "/";
        req.query.addQueryItem("grade", "7");
        req.json = QJsonObject{{"name", "Tendai"}};
        const HttpResponse r = QCoro::waitFor(f.api->send(req));
        QVERIFY(r.ok());
        QCOMPARE(r.json.toObject().value("id").toInt(), 5);
        const ScriptedRequest &got = f.server.requests().first();
        QCOMPARE(got.method, "PUT");
        QCOMPARE(got.rawTarget, "/api/students/a%2Fb%20c/?grade=7");
        QCOMPARE(got.header("Content-Type"), "application/json");
        QCOMPARE(got.json(), QJsonValue(QJsonObject{{"name", "Tendai"}}));
        QVERIFY(!got.hasHeader("Authorization")); // nothing stored, nothing sent
    }

    void multipartIsRebuiltForTheRepeat()
    {
        ServiceFixture f;
        f.setEntry("access", "old");
        f.setEntry("refresh", "r1");
        f.server.setHandler(refreshingServer());
        int built = 0;
        HttpRequest req;
        req.method = "POST";
        req.path = "/api/bank-slips/";
        // A function and not a finished body: each try needs a multipart object of its own,
        // because the first has already been sent when the 401 arrives. The counter is captured by
        // reference, which holds because waitFor ends before the function does.
        req.multipart = [&built]() {
            ++built;
            auto *mp = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"note\""));
            part.setBody("slip-body");
            mp->append(part);
            return mp;
        };
        const HttpResponse r = QCoro::waitFor(f.api->send(req));
        QVERIFY(r.ok());
        QCOMPARE(built, 2);
        QCOMPARE(f.server.count("/api/bank-slips/"), 2);
        // The repeat must carry the part again, not an empty body.
        QVERIFY(f.server.requests().last().body.contains("slip-body"));
        QVERIFY(
            f.server.requests().last().header("Content-Type").startsWith("multipart/form-data"));
    }

    void cacheExpiresByTheClock()
    {
        ServiceFixture f;
        f.api->setCache("students", QJsonArray{1, 2}, 60);
        // Exactly at 60 seconds the entry is still served; one millisecond more and it is gone.
        f.now = f.now.addSecs(60);
        QCOMPARE(f.api->getCache("students"), QJsonValue(QJsonArray{1, 2})); // not after expiry
        f.now = f.now.addMSecs(1);
        QVERIFY(!f.api->getCache("students"));
        // This puts the clock 59.999 s before the entry was stored, well ahead of its expiry, so
        // an entry that was only being filtered out would show up again.
        f.now = f.now.addSecs(-120); // the entry was removed, not merely hidden
        QVERIFY(!f.api->getCache("students"));
        QVERIFY(!f.api->getCache("never-set"));
        f.api->setCache("a", 1, 30);
        // Setting a key again replaces its value.
        f.api->setCache("a", 2, 30);
        QCOMPARE(f.api->getCache("a"), QJsonValue(2));
        f.api->clearCacheKey("a");
        QVERIFY(!f.api->getCache("a"));
    }

    void clearExpenseCaches()
    {
        ServiceFixture f;
        const QStringList keys{"students",        "receipts",         "fee_types",
                               "admin_dashboard", "bursar_dashboard", "clerk_dashboard",
                               "expenses_2024",   "cashbook_today"};
        // The test does not move the clock, so a key missing later was cleared and did not expire.
        for (const QString &k : keys)
            f.api->setCache(k, k, 300);
        f.api->clearExpenseCaches();
        QStringList kept;
        for (const QString &k : keys) {
            if (f.api->getCache(k))
                kept.append(k);
        }
        // The dashboards, expenses_2024 and cashbook_today go. The order matches because the loop
        // walks the same list.
        QCOMPARE(kept, (QStringList{"students", "receipts", "fee_types"}));
        f.api->clearCache();
        QVERIFY(!f.api->getCache("students"));
    }

    void plainRequests_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        // The path is given as "students/" and only gains a leading slash; no /api is put in
        // front.
        QTest::newRow("get, no token") << "get" << false << QByteArray("GET") << "/students/";
        QTest::newRow("get, token") << "get" << true << QByteArray("GET") << "/students/";
        QTest::newRow("post, no token") << "post" << false << QByteArray("POST") << "/api/users/";
        QTest::newRow("put, token") << "put" << true << QByteArray("PUT") << "/api/users/";
    }
    void plainRequests()
    {
        QFETCH(QString, op);
        QFETCH(bool, withToken);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        ServiceFixture f;
        if (withToken)
            f.setEntry("access", "tok");
        // An error status on purpose: it must reach the caller with its body unparsed and
        // transportError empty.
        f.server.enqueue(ScriptedResponse::json(500, QJsonObject{{"detail", "boom"}}));
        const QJsonObject body{{"k", "v"}};
        PlainResponse r;
        if (op == "get")
            r = QCoro::waitFor(f.api->get("students/"));
        else if (op == "post")
            r = QCoro::waitFor(f.api->post("api/users/", body));
        else
            r = QCoro::waitFor(f.api->put("api/users/", body));
        QCOMPARE(r.status, 500); // any status comes back as it is
        QCOMPARE(r.body, "{\"detail\":\"boom\"}");
        QVERIFY(r.transportError.isEmpty());
        const ScriptedRequest &got = f.server.requests().first();
        QCOMPARE(got.method, method);
        QCOMPARE(got.path, path);
        QCOMPARE(got.header("Content-Type"), "application/json");
        QCOMPARE(got.hasHeader("Authorization"), withToken);
        if (withToken)
            QCOMPARE(got.header("Authorization"), "Bearer tok");
        if (method != "GET")
            QCOMPARE(got.json(), QJsonValue(body));
        QVERIFY(f.api->isOnline()); // plain requests never mark offline
    }

    void plainRequestTransportFailure()
    {
        ServiceFixture f({}, closedPortUrl());
        const PlainResponse r = QCoro::waitFor(f.api->get("students/"));
        // Status 0 means no HTTP answer, with the reason in transportError. The service stays
        // online, whereas send() to a closed port turns it offline.
        QCOMPARE(r.status, 0);
        QVERIFY(!r.transportError.isEmpty());
        QVERIFY(f.api->isOnline());
    }

    void initPublishesTheStoredRole()
    {
        ServiceFixture f;
        f.setEntry("role", "clerk");
        // The role is in the store already, but getRole() takes no task to wait for, so init() has
        // to finish first.
        QCoro::waitFor(f.api->init());
        QCOMPARE(f.api->getRole(), "clerk");
    }

    void initSurvivesAFailingKeyStore()
    {
        ServiceFixture f;
        f.setEntry("role", "clerk");
        // Set after the role is stored, so there is a value that cannot be read. init() must still
        // finish, leaving the role unset and a line in the log.
        f.secureStore.setFailure("The secret service is locked");
        QCoro::waitFor(f.api->init());
        QCOMPARE(f.api->getRole(), std::nullopt);
        QVERIFY(
            f.log.contains("⚠️ Could not read the stored role: The secret service is locked"));
    }
};

QTEST_GUILESS_MAIN(TestApiService)
#include "tst_api_service.moc"
