/*
 * Runs the Korvane server or one of its administration commands, chosen by the first argument. The
 * server, the account commands and the journal export share one path: parse the options, lay them
 * over the configuration, make the data folder ready, take a shared lock on it, then open the
 * database. Backup and restore stop short of the lock and the database and hand the configuration
 * on instead. Helpers return false and fill an error string; the command functions turn that into
 * a logged message and exit status 1. The server adds the secret, the demo data, the routes and
 * the listening socket, then stays in Qt's event loop until it quits.
 */
#include "api_server.h"
#include "audit.h"
#include "auth.h"
#include "backup.h"
#include "connection_guard.h"
#include "core/log.h"
#include "demo.h"
#include "general_ledger.h"
#include "journal_export.h"
#include "routes.h"
#include "schools.h"
#include "server_config.h"
#include "storage.h"

#include "core/password_rules.h"
#include "core/version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>

#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::server;

namespace {
// The server's start and its commands run from the shell.
Q_LOGGING_CATEGORY(lcServer, "korvane.server")
} // namespace

namespace {
// The execute bit on a folder is what lets its owner enter it and reach the files inside; without
// it the server could not open its own database.
constexpr QFileDevice::Permissions kOwnerDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Logs the message and gives back the exit status, so a caller can end with "return fail(...)".
// The helpers that return bool do not call it: they pass their reason up in *error and leave the
// logging to the command, so a failure is reported once.
int fail(const QString &message)
{
    // noquote() keeps QDebug from putting the whole message in quotes and escaping characters in
    // it.
    qCWarning(lcServer).noquote() << QStringLiteral("❌ korvane-server: ") + message;
    return 1;
}

// Whoever runs the server's commands on its machine: no user of the school, no peer.
audit::Actor commandLine(qint64 school)
{
    return audit::Actor{school, 0, QStringLiteral("korvane-server command"),
                        QStringLiteral("command line")};
}

// ---- Configuration: the file named by --config, then the options given, over the defaults.

struct ConfigOptions {
    // These three options are shared by the server and the commands, so --config, --data and
    // --database mean the same everywhere. A command must call addTo() before it parses:
    // QCommandLineParser answers isSet() and value() only for options it has been given.
    QCommandLineOption config{QStringLiteral("config"),
                              QStringLiteral("Configuration file (see korvane-server.conf)."),
                              QStringLiteral("file")};
    QCommandLineOption data{QStringLiteral("data"),
                            QStringLiteral("Folder of the database and the secret."),
                            QStringLiteral("dir")};
    QCommandLineOption database{
        QStringLiteral("database"),
        QStringLiteral("Empty for the SQLite file in the data folder, or a postgresql:// URL."),
        QStringLiteral("url")};
    void addTo(QCommandLineParser &parser) const { parser.addOptions({config, data, database}); }
};

// A configuration file is read only when one is named: a run from a build folder, a demo or a
// test is never changed by a file that happens to be on the machine. The service names it.
bool readConfig(const QCommandLineParser &parser, const ConfigOptions &opts, ServerConfig *config,
                QString *error)
{
    // The file comes first because the options below overwrite what it set. With a file that names
    // one folder and --data naming another, config->dataDir ends as the one from --data. Without
    // --config the defaults in *config stand until an option replaces them.
    if (parser.isSet(opts.config) &&
        !loadServerConfigFile(parser.value(opts.config), config, error))
        return false;
    // The value is checked before it is stored, so a refused folder does not reach the
    // configuration. The option's name goes in front of the reason to tell the user which argument
    // to correct.
    if (parser.isSet(opts.data)) {
        if (const QString why = dataDirProblem(parser.value(opts.data), false); !why.isEmpty()) {
            *error = QStringLiteral("--data: ") + why;
            return false;
        }
        config->dataDir = parser.value(opts.data);
    }
    if (parser.isSet(opts.database)) {
        if (const QString why = databaseProblem(parser.value(opts.database)); !why.isEmpty()) {
            *error = QStringLiteral("--database: ") + why;
            return false;
        }
        config->database = parser.value(opts.database);
    }
    return true;
}

// The data folder, made if missing, owner-only, with its uploads folder.
bool prepareDataDir(const QString &dataDir, QString *error)
{
    // The owner check has to come before anything is made or changed: a folder refused here keeps
    // its contents and its permissions as they were.
    if (const QString why = dataFolderOwnerProblem(dataDir); !why.isEmpty()) {
        *error = why;
        return false;
    }
    // mkpath() also makes missing parent folders, and succeeds when the folder is there already,
    // so later starts pass through here unchanged.
    if (!QDir().mkpath(dataDir)) {
        *error = QStringLiteral("cannot create the data folder ") + dataDir;
        return false;
    }
    // The umask set in main() only affects what this process creates. A folder that existed before
    // may be open to others, so its permissions are narrowed on each start.
    QFile::setPermissions(dataDir, kOwnerDir);
    QDir(dataDir).mkpath(QStringLiteral("uploads"));
    QFile::setPermissions(dataDir + QStringLiteral("/uploads"), kOwnerDir);
    return true;
}

// The one place the database back end is chosen from the configuration and opened.
bool openStorage(const ServerConfig &config, const QString &dataDir, Storage &storage,
                 QString *error)
{
    // The PostgreSQL case returns from inside the switch, on success as on failure. Only SQLite
    // breaks out of it, so all the code after the switch deals with the database file in the data
    // folder.
    switch (databaseKind(config)) {
    case DatabaseKind::SQLite:
        break;
    case DatabaseKind::PostgreSQL: {
        // The URL may hold a password: only its parts without it are ever shown.
        const auto target = parsePostgresUrl(config.database, error);
        // parsePostgresUrl() has put its reason in *error; the text is built from the old value
        // and then assigned back, which keeps the detail behind the prefix.
        if (!target) {
            *error = QStringLiteral("invalid database URL: ") + *error;
            return false;
        }
        if (!storage.openPostgres(*target, error)) {
            *error =
                QStringLiteral("cannot open the database %1: %2").arg(target->display(), *error);
            return false;
        }
        return true;
    }
    }
    const QString dbPath = sqliteDatabasePath(dataDir);
    if (!storage.open(dbPath, error)) {
        *error = QStringLiteral("cannot open the database: ") + *error;
        return false;
    }
    // SQLite in write-ahead mode keeps recent changes in a "-wal" file and an index to them in
    // "-shm", beside the database. They can hold the same data, so they get the same permissions.
    // Either may be absent, hence the check that each exists.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(dbPath + suffix))
            QFile::setPermissions(dbPath + suffix, kOwnerFile);
    }
    return true;
}

// A command's data folder: its configuration read, the folder ready and held (shared, as a
// running server holds it) for as long as `lock` lives.
bool openDataFolder(const QCommandLineParser &parser, const ConfigOptions &opts,
                    ServerConfig *config, QString *dataDir, DataFolderLock *lock, QString *error)
{
    // The order matters: the configuration decides which folder is meant, and the folder must
    // exist before it can be locked. The lock belongs to the caller, who has to keep it alive
    // while using the database; a lock local to this function would be released on return.
    if (!readConfig(parser, opts, config, error))
        return false;
    *dataDir = resolvedDataDir(*config);
    return prepareDataDir(*dataDir, error) &&
           lock->acquire(*dataDir, DataFolderLock::Shared, error);
}

// ---- korvane-server create-user

// One line of standard input; typed without echo when it is a terminal. The password never
// comes from the command line, where every user of the machine could read it.
std::optional<QString> readSecretLine(const char *prompt)
{
    // Input may also be piped in by a script. Then there is no echo to turn off and no one to
    // prompt, so all the terminal handling is skipped.
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        // The prompt goes to standard error, which leaves standard output free, and is flushed so
        // that it shows before the read blocks.
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        // Works on a copy, so that `saved` can put back exactly the settings the terminal had.
        // Only ECHO is cleared: line editing still works while the password is typed. TCSAFLUSH
        // also drops anything typed before the prompt.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    // An int, not a char: fgetc() returns EOF as a value outside the range of a byte, and a char
    // could not tell the two apart.
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        // Tells an empty line from no input at all. A lone Enter gives an empty string, which the
        // caller's password rules then judge; end of input before the first byte gives nullopt.
        any = true;
        if (c == '\n')
            break;
        line.push_back(char(c));
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter that ended the password was not echoed, so the cursor is still on the prompt's
        // line; this moves what follows to a new one.
        std::fputs("\n", stderr);
    }
    if (!any)
        return std::nullopt;
    // A line piped from a file with Windows line ends arrives as "abc\r\n". The loop stops at \n,
    // and the \r left over would otherwise become part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// Checks what it can before it asks for the password: a bad name, a bad role or a folder in use
// ends the command with nothing typed. The school's existence needs the database, so it is checked
// last, just before the user is created.
int runCreateUser(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Creates a user. The password is read from standard input."));
    parser.addHelpOption();
    const QCommandLineOption usernameOpt(QStringLiteral("username"),
                                         QStringLiteral("The name to sign in with."),
                                         QStringLiteral("name"));
    const QCommandLineOption roleOpt(
        QStringLiteral("role"), QStringLiteral("admin, bursar or clerk."), QStringLiteral("role"));
    const QCommandLineOption nameOpt(QStringLiteral("name"), QStringLiteral("Full name."),
                                     QStringLiteral("text"));
    const QCommandLineOption emailOpt(QStringLiteral("email"), QStringLiteral("E-mail address."),
                                      QStringLiteral("address"));
    const QCommandLineOption schoolOpt(QStringLiteral("school"), QStringLiteral("School id."),
                                       QStringLiteral("id"), QStringLiteral("1"));
    parser.addOptions({usernameOpt, roleOpt, nameOpt, emailOpt, schoolOpt});
    const ConfigOptions configOpts;
    configOpts.addTo(parser);
    // process() itself ends the program on --help or an unknown option. Nothing is open or locked
    // at this point, so there is nothing to release.
    parser.process(arguments);

    const QString username = parser.value(usernameOpt).trimmed();
    // Anchored at both ends, so the whole name must match and not just a part of it: "ann.b"
    // passes, "ann b" does not. The name was trimmed above, so blanks around it do no harm.
    static const QRegularExpression valid(QStringLiteral("^[\\w.@+-]{1,150}$"));
    if (!valid.match(username).hasMatch())
        return fail(QStringLiteral("--username: 1 to 150 letters, digits and @/./+/-/_"));
    // Lower-cased before the comparison and stored in that form: "Bursar" is accepted and becomes
    // "bursar".
    const QString role = parser.value(roleOpt).trimmed().toLower();
    if (role != QLatin1String("admin") && role != QLatin1String("bursar") &&
        role != QLatin1String("clerk"))
        return fail(QStringLiteral("--role: admin, bursar or clerk"));

    ServerConfig config;
    QString dataDir, error;
    // Declared before the storage on purpose: locals are destroyed in reverse order, so the
    // database is closed first and the folder is let go after it.
    DataFolderLock lock;
    if (!openDataFolder(parser, configOpts, &config, &dataDir, &lock, &error))
        return fail(error);

    const auto password = readSecretLine("Password: ");
    if (!password)
        return fail(QStringLiteral("no password on standard input"));
    // Only a person at a terminal is asked twice; a script pipes the password once. The comparison
    // is between optionals, so end of input at the second prompt counts as different too.
    if (::isatty(STDIN_FILENO) && readSecretLine("Repeat it: ") != password)
        return fail(QStringLiteral("the two passwords differ"));
    // The same rules as a password changed by its user.
    if (const QString why = newPasswordProblem(*password); !why.isEmpty())
        return fail(why);

    bool schoolOk = false;
    // toLongLong() gives 0 and sets schoolOk to false for text that is not a number. Ids start at
    // 1, so 0 and negative numbers are refused as well. Without --school the option's default, 1,
    // is read here.
    const SchoolId school{parser.value(schoolOpt).trimmed().toLongLong(&schoolOk)};
    if (!schoolOk || school.id < 1)
        return fail(QStringLiteral("--school: the id of a school"));

    Storage storage;
    if (!openStorage(config, dataDir, storage, &error))
        return fail(error);
    // Only creates a user: no token is signed, so no secret is needed.
    Auth auth(storage, QByteArray(), 60);
    try {
        if (!storage.scalar(QStringLiteral("SELECT 1 FROM schools WHERE id = ?"), {school.id}))
            return fail(QStringLiteral("--school: there is no school %1").arg(school.id));
        // One transaction holds the user and the audit record, so that an account is not left
        // without a trace of who made it. The password is not among the values recorded, only the
        // name and the role.
        Transaction tx(storage);
        const qint64 id =
            auth.createUser(username, *password, role, school, parser.value(nameOpt).trimmed(),
                            parser.value(emailOpt).trimmed());
        audit::record(
            storage, commandLine(school.id), audit::kUser, QStringLiteral("user"),
            QString::number(id), username, {},
            QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("role"), role}});
        tx.commit();
    } catch (const ApiError &) {
        return fail(QStringLiteral("a user named %1 exists already").arg(username));
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    qCInfo(lcServer).noquote()
        << QStringLiteral("✅ user %1 (%2) created in %3").arg(username, role, dataDir);
    return 0;
}

// ---- korvane-server disable-user NAME / enable-user NAME

int runSetUserActive(const QStringList &arguments, bool active)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        active ? QStringLiteral("Enables a disabled user again; they sign in anew.")
               : QStringLiteral("Disables a user: they can no longer sign in, and the tokens "
                                "they hold are refused at once. Their records stay."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("NAME"),
                                 QStringLiteral("The user's sign-in name."));
    const ConfigOptions configOpts;
    configOpts.addTo(parser);
    parser.process(arguments);
    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("name one user"));
    const QString username = parser.positionalArguments().first();

    ServerConfig config;
    QString dataDir, error;
    DataFolderLock lock;
    if (!openDataFolder(parser, configOpts, &config, &dataDir, &lock, &error))
        return fail(error);
    Storage storage;
    if (!openStorage(config, dataDir, storage, &error))
        return fail(error);
    // Setting a flag signs no token either, so an empty secret does here as well.
    Auth auth(storage, QByteArray(), 60);
    try {
        // Compares both sides in lower case, so "Ann" on the command line finds the user stored as
        // "ann". From here on the row is addressed by its id, not by the typed name.
        const auto id = storage.scalar(
            QStringLiteral("SELECT id FROM users WHERE lower(username) = lower(?)"), {username});
        if (!id)
            return fail(QStringLiteral("there is no user named %1").arg(username));
        Transaction tx(storage);
        auth.setUserActive(id->toLongLong(), active);
        // The audit record is filed under the user's own school, which the command line does not
        // give. If the query yields no value, the record goes under 0.
        const auto school = storage.scalar(
            QStringLiteral("SELECT school_id FROM users WHERE id = ?"), {id->toLongLong()});
        audit::record(storage, commandLine(school ? school->toLongLong() : 0), audit::kUser,
                      QStringLiteral("user"), id->toString(), username,
                      QJsonObject{{QStringLiteral("is_active"), !active}},
                      QJsonObject{{QStringLiteral("is_active"), active}});
        tx.commit();
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    qCInfo(lcServer).noquote()
        << (active ? QStringLiteral("✅ user %1 enabled").arg(username)
                   : QStringLiteral("✅ user %1 disabled; their sessions have ended").arg(username));
    return 0;
}

// ---- korvane-server backup FILE / restore FILE

int runBackupOrRestore(const QStringList &arguments, bool backup)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        backup ? QStringLiteral("Writes a consistent copy of the database to FILE and of the "
                                "uploads to FILE.uploads/, while the server runs.")
               : QStringLiteral("Replaces the data folder's database and uploads by a backup's; "
                                "the server must be stopped. The replaced ones are kept as "
                                "*.before-restore."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The backup file."));
    const ConfigOptions configOpts;
    configOpts.addTo(parser);
    parser.process(arguments);
    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("name one backup FILE"));
    const QString file = parser.positionalArguments().first();

    ServerConfig config;
    QString error;
    // Does not go through openDataFolder(): no folder is made and no shared lock is taken. A
    // restore needs the folder free of servers and commands that hold it, and a shared lock of its
    // own would stand in the way. The owner check, elsewhere part of prepareDataDir(), is
    // therefore made here.
    if (!readConfig(parser, configOpts, &config, &error))
        return fail(error);
    const QString dataDir = resolvedDataDir(config);
    if (const QString why = dataFolderOwnerProblem(dataDir); !why.isEmpty())
        return fail(why);
    QString report;
    const bool ok = backup ? backupData(config, dataDir, file, &report, &error)
                           : restoreData(config, dataDir, file, &report, &error);
    if (!ok)
        return fail(error);
    qCInfo(lcServer).noquote() << QStringLiteral("✅ ") + report;
    return 0;
}

// ---- korvane-server export-journal --school N --to FILE

int runExportJournal(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a school's general ledger to FILE as a plain-text accounting "
                       "journal, the server running or not."));
    parser.addHelpOption();
    const QCommandLineOption schoolOpt(QStringLiteral("school"), QStringLiteral("The school's id."),
                                       QStringLiteral("id"));
    const QCommandLineOption toOpt(QStringLiteral("to"), QStringLiteral("The journal file."),
                                   QStringLiteral("file"));
    parser.addOptions({schoolOpt, toOpt});
    const ConfigOptions configOpts;
    configOpts.addTo(parser);
    parser.process(arguments);
    // Unlike create-user, this command gives --school no default. Left out, its value is empty,
    // the conversion fails and the command stops, so a school must be named for its ledger to be
    // exported.
    bool schoolOk = false;
    const SchoolId school{parser.value(schoolOpt).trimmed().toLongLong(&schoolOk)};
    if (!schoolOk || school.id < 1)
        return fail(QStringLiteral("--school: the id of a school"));
    const QString file = parser.value(toOpt);
    if (file.isEmpty())
        return fail(QStringLiteral("--to: name the journal FILE"));

    ServerConfig config;
    QString error, dataDir;
    DataFolderLock lock;
    if (!openDataFolder(parser, configOpts, &config, &dataDir, &lock, &error))
        return fail(error);
    Storage storage;
    if (!openStorage(config, dataDir, storage, &error))
        return fail(error);
    QString text;
    try {
        if (!storage.scalar(QStringLiteral("SELECT 1 FROM schools WHERE id = ?"), {school.id}))
            return fail(QStringLiteral("--school: there is no school %1").arg(school.id));
        // One read transaction: the journal is the ledger at one instant.
        Transaction tx(storage);
        // The whole journal is built in memory and the transaction ended before the file is
        // touched, so a slow disk does not keep the database transaction open.
        text = journalText(storage, school);
        tx.commit();
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // Written whole or not at all: an accountant never reads half a journal.
    QSaveFile out(file);
    // QSaveFile writes to a temporary file and puts it in place only in commit(). The conditions
    // run from left to right and stop at the first failure, so a journal already at that path is
    // replaced only after opening and writing have both succeeded.
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
    qCInfo(lcServer).noquote()
        << QStringLiteral("✅ journal of school %1 written to %2").arg(school.id).arg(file);
    return 0;
}

// ---- korvane-server: the server itself

int runServer(QCoreApplication &app)
{

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Korvane school-finance REST server.\n"
        "Other commands: create-user, disable-user NAME, enable-user NAME, backup FILE, "
        "restore FILE, export-journal (each with --help)."));
    parser.addHelpOption();
    parser.addVersionOption();
    // --port and --host carry no default value in the parser, unlike the limits below. Their
    // absence must stay visible to isSet(), or a parser default would override the configuration
    // file.
    const QCommandLineOption portOpt(QStringLiteral("port"),
                                     QStringLiteral("TCP port (0 picks a free one; default 8000)."),
                                     QStringLiteral("port"));
    const QCommandLineOption hostOpt(QStringLiteral("host"),
                                     QStringLiteral("Address to bind (default 127.0.0.1)."),
                                     QStringLiteral("host"));
    const QCommandLineOption demoOpt(QStringLiteral("demo"),
                                     QStringLiteral("Create demo accounts and a demo school."));
    const QCommandLineOption accountsOnlyOpt(
        QStringLiteral("demo-accounts-only"),
        QStringLiteral("With --demo: create the demo accounts but leave the school empty."));
    const QCommandLineOption ttlOpt(QStringLiteral("access-ttl"),
                                    QStringLiteral("Access token lifetime in seconds."),
                                    QStringLiteral("seconds"), QStringLiteral("900"));
    const QCommandLineOption quietOpt(QStringLiteral("quiet"),
                                      QStringLiteral("Do not log each request."));
    const QCommandLineOption maxConnOpt(QStringLiteral("max-connections"),
                                        QStringLiteral("Open connections allowed in all."),
                                        QStringLiteral("n"), QStringLiteral("128"));
    const QCommandLineOption maxPerAddressOpt(
        QStringLiteral("max-connections-per-address"),
        QStringLiteral("Open connections allowed from one address."), QStringLiteral("n"),
        QStringLiteral("16"));
    const QCommandLineOption headerTimeoutOpt(
        QStringLiteral("header-timeout"),
        QStringLiteral("Seconds a request may take to send its header."), QStringLiteral("seconds"),
        QStringLiteral("10"));
    const QCommandLineOption idleTimeoutOpt(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Seconds a connection may stay open with nothing to do."),
        QStringLiteral("seconds"), QStringLiteral("60"));
    parser.addOptions({portOpt, hostOpt, demoOpt, accountsOnlyOpt, ttlOpt, quietOpt, maxConnOpt,
                       maxPerAddressOpt, headerTimeoutOpt, idleTimeoutOpt});
    const QCommandLineOption demoSchoolsOpt(
        QStringLiteral("demo-schools"),
        QStringLiteral("With --demo: how many demo schools (admin2, bursar2, clerk2, ...)."),
        QStringLiteral("n"), QStringLiteral("1"));
    parser.addOption(demoSchoolsOpt);
    const QCommandLineOption slipQuotaOpt(
        QStringLiteral("slip-quota"),
        QStringLiteral("MiB of bank slips each school may keep (default 2048, 2 GiB)."),
        QStringLiteral("MiB"), QStringLiteral("2048"));
    parser.addOption(slipQuotaOpt);
    const ConfigOptions configOpts;
    configOpts.addTo(parser);
    parser.process(app);
    // main() looks for a command only in the first argument, so "korvane-server --port 9000
    // backup" arrives here with "backup" left over. Refusing it, like a misspelt command, keeps a
    // server from starting when something else was wanted.
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unknown command %1 (commands: create-user, disable-user, "
                                   "enable-user, backup, restore, export-journal)")
                        .arg(parser.positionalArguments().first()));

    ServerConfig config;
    QString error;
    if (!readConfig(parser, configOpts, &config, &error))
        return fail(error);
    // portProblem() does two jobs: it returns the reason for a refusal, and it is handed
    // config.port to receive the number. It runs only when --port was given, so otherwise the
    // configured port stays.
    if (parser.isSet(portOpt) && !portProblem(parser.value(portOpt), &config.port).isEmpty())
        return fail(QStringLiteral("invalid --port"));
    if (parser.isSet(hostOpt)) {
        if (!hostProblem(parser.value(hostOpt)).isEmpty())
            return fail(QStringLiteral("invalid --host"));
        config.host = parser.value(hostOpt);
    }

    bool ok = false;
    // The same `ok` serves each conversion that follows, so it has to be tested before the next
    // one overwrites it. Options left out yield the defaults declared above and pass through the
    // same checks.
    const int accessTtl = parser.value(ttlOpt).toInt(&ok);
    if (!ok || accessTtl < 1)
        return fail(QStringLiteral("invalid --access-ttl"));
    ServerLimits limits;
    limits.maxConnections = parser.value(maxConnOpt).toInt(&ok);
    if (!ok || limits.maxConnections < 1)
        return fail(QStringLiteral("invalid --max-connections"));
    limits.maxConnectionsPerAddress = parser.value(maxPerAddressOpt).toInt(&ok);
    if (!ok || limits.maxConnectionsPerAddress < 1)
        return fail(QStringLiteral("invalid --max-connections-per-address"));
    // Read as a decimal, so fractions of a second work: 2.5 becomes 2500 ms. The limit of 3600
    // seconds gives 3,600,000 ms, well within an int.
    const double headerSeconds = parser.value(headerTimeoutOpt).toDouble(&ok);
    if (!ok || headerSeconds <= 0 || headerSeconds > 3600)
        return fail(QStringLiteral("invalid --header-timeout"));
    limits.headerTimeoutMs = int(headerSeconds * 1000);
    const double idleSeconds = parser.value(idleTimeoutOpt).toDouble(&ok);
    if (!ok || idleSeconds <= 0 || idleSeconds > 3600)
        return fail(QStringLiteral("invalid --idle-timeout"));
    limits.idleTimeoutMs = int(idleSeconds * 1000);
    // The ceiling of 1024 * 1024 MiB is 1 TiB. The quota is turned into bytes further down, and
    // the variable is 64 bits wide for that: the default of 2048 MiB is already 2,147,483,648
    // bytes, one more than a 32-bit int can hold.
    const qint64 slipQuotaMib = parser.value(slipQuotaOpt).toLongLong(&ok);
    if (!ok || slipQuotaMib < 1 || slipQuotaMib > 1024 * 1024)
        return fail(QStringLiteral("invalid --slip-quota"));
    // QHostAddress reads numeric addresses and does not look names up, so "localhost" is
    // translated by hand, to the IPv4 loopback address.
    const QHostAddress host = config.host == QLatin1String("localhost")
                                  ? QHostAddress(QHostAddress::LocalHost)
                                  : QHostAddress(config.host);
    const uint port = config.port;

    const QString dataDir = resolvedDataDir(config);
    if (!prepareDataDir(dataDir, &error))
        return fail(error);
    // Held for the life of the process: a restore waits for every server on the folder to stop.
    DataFolderLock lock;
    if (!lock.acquire(dataDir, DataFolderLock::Shared, &error))
        return fail(error);

    Storage storage;
    if (!openStorage(config, dataDir, storage, &error))
        return fail(error);

    // Has to follow prepareDataDir(), as the secret is kept in the data folder. Without one no
    // token could be signed, so the server does not start.
    const auto secret = Auth::loadOrCreateSecret(dataDir, &error);
    if (!secret)
        return fail(error);
    Auth auth(storage, *secret, accessTtl);

    // Demo data is written before the socket listens, so no client sees a half-filled school. The
    // account and school functions report trouble by throwing, which the handler below turns into
    // an ordinary failed start.
    if (parser.isSet(demoOpt)) {
        try {
            createDemoAccounts(storage, auth);
            if (!parser.isSet(accountsOnlyOpt))
                fillDemoSchool(storage);
            const int demoSchools = parser.value(demoSchoolsOpt).toInt(&ok);
            if (!ok || demoSchools < 1 || demoSchools > 50)
                return fail(QStringLiteral("invalid --demo-schools"));
            createDemoSchools(storage, auth, demoSchools, !parser.isSet(accountsOnlyOpt));
        } catch (const std::exception &e) {
            return fail(QStringLiteral("demo data: ") + QString::fromUtf8(e.what()));
        }
    }

    Router router;
    ServerContext ctx{storage, auth, dataDir, slipQuotaMib * 1024 * 1024};
    // Routes are registered before listening starts, so the router is complete by the time a
    // request can arrive.
    auth.registerRoutes(router);
    registerAllRoutes(router, ctx);

    ApiServer server(auth, router, !parser.isSet(quietOpt));
    // Given the server as its last argument, in Qt's manner of naming a parent that deletes its
    // children; that is why there is no delete here.
    auto *tcp = new GuardedTcpServer(auth, router, limits, &server);
    // From here on the system accepts connections, but Qt hands them over only once the event loop
    // runs in app.exec(). The handler, the spool folder and the binding set up below are therefore
    // in place before the first request is served.
    if (!tcp->listen(host, quint16(port)))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(host.toString())
                        .arg(port)
                        .arg(tcp->errorString()));
    // The lambda holds a reference to `server`, a local of this function. That is sound because
    // the function does not return before the event loop has ended.
    tcp->setSpooledHandler([&server](HttpRequest &req) { return server.dispatchReceived(req); });
    // Upload bodies arriving. They are unnamed files where the file system allows (gone with
    // the process); a named one a stopped process left behind is old enough to go.
    const QString incoming = QDir(dataDir).filePath(QStringLiteral("incoming"));
    QDir().mkpath(incoming);
    for (const QFileInfo &left : QDir(incoming).entryInfoList(QDir::Files)) {
        // The data folder's lock is shared, so another server may be receiving an upload in this
        // same folder. The age tells the two apart: a file last written 90 minutes ago (5400 s) is
        // removed, one written 20 minutes ago (1200 s) is kept.
        if (left.lastModified().secsTo(QDateTime::currentDateTime()) > 3600)
            QFile::remove(left.filePath());
    }
    tcp->setSpoolDir(incoming);
    server.bind(tcp);
    const QString shownHost = host.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                                  : host.toString();
    // Asks the socket for its port instead of printing the configured one: with --port 0 the
    // system picks a free port, and this line is where the user learns which.
    qCInfo(lcServer).noquote() << QStringLiteral("✅ korvane-server listening on http://%1:%2")
                                      .arg(shownHost)
                                      .arg(tcp->serverPort());
    return app.exec();
}

} // namespace

// Sets up what the server and the commands have in common, then picks one of them. The umask comes
// first, ahead of any code that could create a file, and the application object precedes
// QCoreApplication::arguments(), which needs it.
int main(int argc, char **argv)
{
    // Everything this process creates (database, WAL, secret, uploads, backups) is owner-only.
    ::umask(077);
    QCoreApplication app(argc, argv);
    installLogHandler();
    QCoreApplication::setApplicationName(QStringLiteral("korvane-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));

    // Set before the command is chosen, so the ledger's booking function is the same whether the
    // server or a command opens the database.
    setLedgerBooking(&gl::bookUnbooked);
    const QStringList arguments = QCoreApplication::arguments();
    // value(1) gives an empty string when there is no argument, where operator[] would be out of
    // range. An empty or unknown command matches none of the names below and falls through to the
    // server, which refuses leftover words itself.
    const QString command = arguments.value(1);
    // A command's own options follow its name: "korvane-server backup --data DIR FILE".
    const QStringList commandArguments = QStringList{arguments.value(0)} + arguments.mid(2);
    // The command's name has been cut out of the list but the program's name kept, because
    // QCommandLineParser skips the first entry. "korvane-server backup --data DIR FILE" is parsed
    // as "korvane-server --data DIR FILE", leaving FILE as the only positional argument.
    if (command == QLatin1String("create-user"))
        return runCreateUser(commandArguments);
    if (command == QLatin1String("disable-user") || command == QLatin1String("enable-user"))
        return runSetUserActive(commandArguments, command == QLatin1String("enable-user"));
    if (command == QLatin1String("backup"))
        return runBackupOrRestore(commandArguments, true);
    if (command == QLatin1String("restore"))
        return runBackupOrRestore(commandArguments, false);
    if (command == QLatin1String("export-journal"))
        return runExportJournal(commandArguments);
    return runServer(app);
}
