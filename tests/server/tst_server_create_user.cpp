// `korvane-server create-user`: the first administrator of a real install, made without a
// demo password. The password comes on standard input only, follows the rules of a changed
// password, and is never printed.
#include "server_command.h"
#include "server_process.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace korvane::test;

class TstServerCreateUser : public QObject {
    Q_OBJECT

private slots:
    void createdUserSignsIn();
    void refused_data();
    void refused();
    void disableAndEnableUser();
};

namespace {
// A password made for this run, with a blank inside as people write them; none is kept in code.
QByteArray freshPassword()
{
    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The text is 36 characters long with a hyphen at index 18. Taking 18 characters, a blank and
    // the rest from 19 swaps that hyphen for the blank, so the length stays 36 and the blank is
    // not at either end, where the command would refuse it.
    return id.left(18) + ' ' + id.mid(19);
}
} // namespace

void TstServerCreateUser::createdUserSignsIn()
{
    ServerProcess server;
    const QByteArray password = freshPassword();
    // The command works on the server's data directory before start, so the account has to be
    // there when the server first opens it.
    const CommandRun made = runServerCommand(
        {QStringLiteral("create-user"), QStringLiteral("--data"), server.dataDir(),
         QStringLiteral("--username"), QStringLiteral("head.bursar"), QStringLiteral("--role"),
         QStringLiteral("admin"), QStringLiteral("--name"), QStringLiteral("Ada Head")},
        password + "\n");
    QVERIFY2(made.exitCode == 0, made.output.constData());
    QVERIFY2(!made.output.contains(password), made.output.constData());

    // No --demo: the only account is the one just made.
    QVERIFY2(server.start({}), server.output().constData());
    ApiClient api(server.baseUrl());
    QVERIFY(api.login(QStringLiteral("head.bursar"), QString::fromUtf8(password))
                .contains(QStringLiteral("access")));
    const QJsonObject me = api.get(QStringLiteral("/api/users/me/")).object();
    QCOMPARE(me.value(QStringLiteral("username")).toString(), QStringLiteral("head.bursar"));
    QCOMPARE(me.value(QStringLiteral("role")).toString(), QStringLiteral("admin"));
    QCOMPARE(me.value(QStringLiteral("name")).toString(), QStringLiteral("Ada Head"));
    // An administrator made here may make the others over HTTP.
    QCOMPARE(api.get(QStringLiteral("/api/users/")).status, 200);
    QVERIFY(!server.output().contains(password));

    // A second one while the server runs, with a password that ends at the end of input.
    const QByteArray clerkPassword = freshPassword();
    // Without a line end the input stops right after the password, and --name is left out, so both
    // must be optional.
    const CommandRun clerk =
        runServerCommand({QStringLiteral("create-user"), QStringLiteral("--data"), server.dataDir(),
                          QStringLiteral("--username"), QStringLiteral("clerk2"),
                          QStringLiteral("--role"), QStringLiteral("clerk")},
                         clerkPassword);
    QVERIFY2(clerk.exitCode == 0, clerk.output.constData());
    ApiClient clerkApi(server.baseUrl());
    QVERIFY(clerkApi.login(QStringLiteral("clerk2"), QString::fromUtf8(clerkPassword))
                .contains(QStringLiteral("access")));
    // The same list gave the administrator 200, so the refusal comes from the clerk role.
    QCOMPARE(clerkApi.get(QStringLiteral("/api/users/")).status, 403);
}

void TstServerCreateUser::refused_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("password too short")
        << "ada"
        << "admin" << QByteArray("Sh0rt!\n") << QByteArray("at least 8 characters");
    QTest::newRow("password with a blank at its end")
        << "ada"
        << "admin" << QByteArray("long enough pass \n") << QByteArray("blank");
    // Input that ends at once holds no line, which is a different refusal from the empty line
    // below: that one is a password of length 0 and fails the length rule.
    QTest::newRow("no password at all") << "ada"
                                        << "admin" << QByteArray() << QByteArray("no password");
    QTest::newRow("empty password line") << "ada"
                                         << "admin" << QByteArray("\n") << QByteArray("at least 8");
    QTest::newRow("unknown role") << "ada"
                                  << "superuser" << QByteArray("long-enough-1\n")
                                  << QByteArray("--role: admin, bursar or clerk");
    QTest::newRow("name with a blank")
        << "ada lovelace"
        << "clerk" << QByteArray("long-enough-1\n") << QByteArray("--username");
    // refused() makes the user existing first. The lookup ignores letter case, while the message
    // repeats the name as typed.
    QTest::newRow("name taken, in other letters")
        << "ExistinG"
        << "clerk" << QByteArray("long-enough-1\n")
        << QByteArray("a user named ExistinG exists already");
}

void TstServerCreateUser::refused()
{
    QFETCH(QString, username);
    QFETCH(QString, role);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QStringList base{QStringLiteral("create-user"), QStringLiteral("--data"), dir.path()};
    QCOMPARE(runServerCommand(
                 base + QStringList{QStringLiteral("--username"), QStringLiteral("existing"),
                                    QStringLiteral("--role"), QStringLiteral("bursar")},
                 "first-passw0rd\n")
                 .exitCode,
             0);
    const CommandRun run = runServerCommand(
        base + QStringList{QStringLiteral("--username"), username, QStringLiteral("--role"), role},
        input);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(message), run.output.constData());
    // Two rows send nothing but an optional line end. Any output contains an empty text, so the
    // check would fail for them without this guard.
    if (!input.trimmed().isEmpty())
        QVERIFY2(!run.output.contains(input.trimmed()), run.output.constData());
}

// `disable-user` while the server runs: the user's token stops at once and sign-in is refused
// until `enable-user`.
void TstServerCreateUser::disableAndEnableUser()
{
    ServerProcess server;
    server.useSqlite();
    QVERIFY2(server.start(), server.output().constData());
    ApiClient clerk(server.baseUrl());
    const QString pw = ServerProcess::defaultDemoPassword();
    QVERIFY(clerk.login(QStringLiteral("clerk"), pw).contains(QStringLiteral("access")));
    QCOMPARE(clerk.get(QStringLiteral("/api/students/")).status, 200);

    const CommandRun unknown =
        runServerCommand({QStringLiteral("disable-user"), QStringLiteral("--data"),
                          server.dataDir(), QStringLiteral("nobody-here")});
    QVERIFY(unknown.exitCode != 0);
    QVERIFY2(unknown.output.contains("no user named nobody-here"), unknown.output.constData());

    const CommandRun off =
        runServerCommand({QStringLiteral("disable-user"), QStringLiteral("--data"),
                          server.dataDir(), QStringLiteral("Clerk")});
    QVERIFY2(off.exitCode == 0, off.output.constData());
    QCOMPARE(clerk.get(QStringLiteral("/api/students/")).status, 401);
    QVERIFY(!ApiClient(server.baseUrl()).login(QStringLiteral("clerk"), pw).contains("access"));

    const CommandRun on = runServerCommand({QStringLiteral("enable-user"), QStringLiteral("--data"),
                                            server.dataDir(), QStringLiteral("clerk")});
    QVERIFY2(on.exitCode == 0, on.output.constData());
    QVERIFY(ApiClient(server.baseUrl()).login(QStringLiteral("clerk"), pw).contains("access"));

    // Both stand in the school's audit trail, made from the command line.
    ApiClient admin(server.baseUrl());
    admin.login(QStringLiteral("admin"), pw);
    QStringList changes;
    for (const QJsonValue &v : admin.get(QStringLiteral("/api/audit-trail/?kind=user")).array()) {
        const QJsonObject e = v.toObject();
        QCOMPARE(e.value(QStringLiteral("address")).toString(), QStringLiteral("command line"));
        changes << e.value(QStringLiteral("record_label")).toString() + QLatin1Char(' ') +
                       QString::fromUtf8(QJsonDocument(e.value(QStringLiteral("after")).toObject())
                                             .toJson(QJsonDocument::Compact));
    }
    QCOMPARE(changes, (QStringList{QStringLiteral("clerk {\"is_active\":true}"),
                                   QStringLiteral("Clerk {\"is_active\":false}")}));
}

QTEST_GUILESS_MAIN(TstServerCreateUser)
#include "tst_server_create_user.moc"
