/*
 * Copies the server's database and its uploads folder into a backup, and puts such a backup back,
 * for SQLite files and for PostgreSQL through pg_dump and pg_restore. backupData and restoreData
 * pick the pair of functions by the configured database kind. Both directions write under random
 * temporary names, check the database copy or dump, and use the final names only at the end. A
 * restore also moves the replaced data aside under a free suffix and holds DataFolderLock
 * exclusively until it returns; a backup takes no lock. Functions that fail return false or
 * nothing and explain themselves through the error pointer, which must not be null.
 */
#include "backup.h"

#include "storage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::server {

namespace {

// The folder's name inside the data folder, shared by backup and restore of both database kinds.
// Backups don't carry this name: there the folder is called after the backup file, with ".uploads"
// added.
const QString kUploads = QStringLiteral("uploads");

// 64 random bits as at most 16 hex digits, so 255 gives "ff". It keeps the temporary names and the
// connection names of two runs at the same time apart.
QString randomSuffix()
{
    return QString::number(QRandomGenerator::system()->generate64(), 16);
}

// Makes what was written to a file or a folder's entries survive a power cut.
bool syncPath(const QString &path)
{
    // Read-only, because a folder cannot be opened for writing, and fsync works on such a
    // descriptor too.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Returns true only once the content has reached the disk. On a failure it may leave a partly
// written target behind, which the callers remove in their own clean-up.
bool copyFileDurably(const QString &from, const QString &to, QString *error)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(from, in.errorString());
        return false;
    }
    // NewOnly makes the open fail when the name exists, so the copy never overwrites a file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("cannot create %1: %2").arg(to, out.errorString());
        return false;
    }
    while (!in.atEnd()) {
        // At most 1 MiB is held in memory at a time: a file of 2.5 MiB takes three reads. An empty
        // file skips the loop and still produces an empty copy.
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk alone does not prove a failure, so the error state of the file decides.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            *error = QStringLiteral("cannot read %1: %2").arg(from, in.errorString());
            return false;
        }
        if (out.write(chunk) != chunk.size()) {
            *error = QStringLiteral("cannot write %1: %2").arg(to, out.errorString());
            return false;
        }
    }
    // The order matters: flush hands Qt's buffer to the system, and only what the system holds can
    // be forced to disk by fsync.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(to, out.errorString());
        return false;
    }
    return true;
}

// Copies the regular files of one folder (not below, no links followed) into a new folder.
bool copyFolder(const QString &from, const QString &to, int *count, QString *error)
{
    if (!QDir().mkdir(to)) {
        *error = QStringLiteral("cannot create the folder %1").arg(to);
        return false;
    }
    *count = 0;
    // A missing source counts as an empty one. The new folder is made anyway, so a backup without
    // uploads still has the folder that a restore insists on.
    if (!QFileInfo(from).isDir())
        return syncPath(to);
    // Hidden is named because Qt otherwise leaves out files whose names begin with a dot.
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QFileInfo f = it.nextFileInfo();
        if (!copyFileDurably(f.absoluteFilePath(), to + QLatin1Char('/') + f.fileName(), error))
            return false;
        ++*count;
    }
    // Each file was synced as it was copied; this adds the folder's entries, without which the
    // files could lose their names in a power cut.
    return syncPath(to);
}

bool removeFolder(const QString &path)
{
    // A folder that is not there counts as removed, so clean-up code can call this before the
    // folder was made.
    return !QFileInfo::exists(path) || QDir(path).removeRecursively();
}

// A private connection to one SQLite file, closed and removed with this object.
class SqliteFile {
public:
    // Failure to open is not thrown but kept: callers ask isOpen() first and take the reason from
    // error().
    SqliteFile(const QString &path, bool readOnly)
        : m_name(QStringLiteral("korvane-backup-") + randomSuffix())
    {
        // Qt keeps connections in one registry for the whole process, and adding a name twice
        // replaces the first connection. The random name avoids that.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // The busy timeout is in milliseconds: a statement that meets a lock held by another
        // connection retries for up to 10 seconds before it fails.
        db.setConnectOptions(
            readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000")
                     : QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        m_open = db.open();
        if (!m_open)
            m_error = db.lastError().text();
    }
    ~SqliteFile()
    {
        {
            // The handle lives in its own block because removeDatabase wants no QSqlDatabase
            // object of that connection left. For the same reason the class stores the name and
            // not the handle.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }

    // Runs one statement with its values bound; answers the first column of the first row.
    std::optional<QVariant> run(const QString &sql, const QVariantList &binds, QString *error)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.prepare(sql)) {
            *error = q.lastError().text();
            return std::nullopt;
        }
        for (const QVariant &b : binds)
            q.addBindValue(b);
        if (!q.exec()) {
            *error = q.lastError().text();
            return std::nullopt;
        }
        // Nothing at all means the statement failed, while an empty QVariant means it ran and gave
        // no row. VACUUM INTO ends in the second case, so callers test the optional and not its
        // value.
        return q.next() ? q.value(0) : QVariant();
    }

private:
    QString m_name;
    QString m_error;
    bool m_open = false;
};

// What a restore needs to know of a database file before it takes its place.
struct DatabaseCheck {
    int schemaVersion = 0;
    // Only for the closing report; no decision depends on it.
    qint64 receipts = 0;
};

// Opens the file for writing, so it is given the fresh copy, never the live database or the user's
// backup file. It goes from the general to the particular: readable by SQLite, undamaged, holding
// the expected tables, and of a schema version this program knows.
std::optional<DatabaseCheck> checkKorvaneDatabase(const QString &path, QString *error)
{
    SqliteFile db(path, false);
    if (!db.isOpen()) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, db.error());
        return std::nullopt;
    }
    QString why;
    // SQLite can open a file of another format without complaint and notice only at the first
    // statement, hence this message here and not at the open above.
    const auto integrity = db.run(QStringLiteral("PRAGMA integrity_check"), {}, &why);
    if (!integrity) {
        *error = QStringLiteral("not a SQLite database (%1)").arg(why);
        return std::nullopt;
    }
    // A sound database gives the single row "ok". Otherwise the rows describe the faults, and
    // run() passes on the first one.
    if (integrity->toString() != QLatin1String("ok")) {
        *error = QStringLiteral("the database is damaged: %1").arg(integrity->toString());
        return std::nullopt;
    }
    const auto tables =
        db.run(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                              " AND name IN ('users', 'students', 'receipts', 'invoices')"),
               {}, &why);
    const auto version = db.run(QStringLiteral("PRAGMA user_version"), {}, &why);
    // All four tables must be there, and user_version must have been set: it is 0 in a database
    // where nobody wrote it.
    if (!tables || !version || tables->toInt() != 4 || version->toInt() < 1) {
        *error = QStringLiteral("not a Korvane database");
        return std::nullopt;
    }
    DatabaseCheck out;
    out.schemaVersion = version->toInt();
    // Older versions pass and newer ones don't: with 12 known here, 11 and 12 are accepted and 13
    // is refused.
    if (out.schemaVersion > knownSchemaVersion()) {
        *error = QStringLiteral("the database has schema version %1, newer than this program's "
                                "%2: restore it with the Korvane that made it")
                     .arg(out.schemaVersion)
                     .arg(knownSchemaVersion());
        return std::nullopt;
    }
    // A failure to count leaves 0 in the report and does not reject the database.
    if (const auto n = db.run(QStringLiteral("SELECT count(*) FROM receipts"), {}, &why))
        out.receipts = n->toLongLong();
    return out;
}

// A backup is written to a name that holds nothing yet: not a file, not a folder, and not a
// symbolic link, even one pointing nowhere, which the copy would otherwise write through.
bool freeBackupTarget(const QString &target, const QString &uploadsTarget, QString *error)
{
    for (const QString &path : {target, uploadsTarget}) {
        // Tested before existence, because QFileInfo::exists follows links and answers false for
        // one that points nowhere.
        if (QFileInfo(path).isSymLink()) {
            *error = QStringLiteral("%1 is a symbolic link; name a new file").arg(path);
            return false;
        }
    }
    if (QFileInfo::exists(target) || QFileInfo::exists(uploadsTarget)) {
        *error =
            QStringLiteral("%1 or %2 exists already; choose a new name").arg(target, uploadsTarget);
        return false;
    }
    // Only the last part of the path may be new; a missing parent folder is reported and not
    // created.
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir()) {
        *error =
            QStringLiteral("the folder %1 does not exist").arg(QFileInfo(target).absolutePath());
        return false;
    }
    return true;
}

// Can run beside a working server. The database is copied before the uploads, so a file stored
// between the two steps may be in the backup without the copied database knowing of it.
bool backupSqlite(const QString &dataDir, const QString &file, QString *report, QString *error)
{
    const QString source = sqliteDatabasePath(dataDir);
    if (!QFileInfo::exists(source)) {
        *error = QStringLiteral("there is no database at %1").arg(source);
        return false;
    }
    const QString target = QFileInfo(file).absoluteFilePath();
    const QString uploadsTarget = target + QStringLiteral(".uploads");
    if (!freeBackupTarget(target, uploadsTarget, error))
        return false;
    // The temporary names lie beside the final ones, on the same file system, so that the last
    // step is a rename and not another copy.
    const QString partial = target + QStringLiteral(".partial-") + randomSuffix();
    const QString uploadsPartial = uploadsTarget + QStringLiteral(".partial-") + randomSuffix();
    // Fit for every stage from here on, since removing something that was not made yet does no
    // harm.
    const auto cleanUp = [&] {
        QFile::remove(partial);
        removeFolder(uploadsPartial);
    };

    // VACUUM INTO reads the database in one read transaction: in WAL mode the server goes on
    // writing meanwhile and the copy is the database as it was when that transaction began.
    // The target is a bound value, never SQL text.
    {
        // The surrounding block closes the live connection before the copy is synced and checked.
        SqliteFile live(source, true);
        QString why;
        if (!live.isOpen() ||
            !live.run(QStringLiteral("VACUUM INTO ?"), {QVariant(partial)}, &why)) {
            *error = QStringLiteral("cannot copy the database: %1")
                         .arg(live.isOpen() ? why : live.error());
            cleanUp();
            return false;
        }
    }
    // The content has to be on disk before the rename, or a power cut could leave the final name
    // on an incomplete file.
    if (!syncPath(partial)) {
        *error = QStringLiteral("cannot write %1").arg(partial);
        cleanUp();
        return false;
    }
    // The copy is checked and not the source, so damage stops the backup before it gets its final
    // name. The result also supplies the numbers for the report.
    const auto check = checkKorvaneDatabase(partial, error);
    if (!check) {
        cleanUp();
        return false;
    }
    int uploads = 0;
    if (!copyFolder(dataDir + QLatin1Char('/') + kUploads, uploadsPartial, &uploads, error)) {
        cleanUp();
        return false;
    }
    // The slips first, the database last: FILE exists only once the backup is whole.
    if (!QDir().rename(uploadsPartial, uploadsTarget) || !QFile::rename(partial, target)) {
        *error = QStringLiteral("cannot rename the backup into place at %1").arg(target);
        // When the second rename fails, the uploads already bear their final name. Nothing was
        // there before, as freeBackupTarget made sure, so removing them frees the name for another
        // try.
        removeFolder(uploadsTarget);
        cleanUp();
        return false;
    }
    // Makes both renames last; they are entries of the parent folder and not part of the synced
    // files.
    syncPath(QFileInfo(target).absolutePath());
    *report = QStringLiteral("backup written to %1 (schema version %2, %3 receipts) and %4 "
                             "(%5 uploads)")
                  .arg(target)
                  .arg(check->schemaVersion)
                  .arg(check->receipts)
                  .arg(uploadsTarget)
                  .arg(uploads);
    return true;
}

// The first ".before-restore" suffix under which neither the database nor the uploads exist.
QString freeAsideSuffix(const QString &db, const QString &uploads)
{
    // The suffix must be free for both, so that the two halves of one replaced state can be
    // matched by name. The first restore gives ".before-restore", the next ".before-restore.1",
    // then ".before-restore.2".
    for (int n = 0;; ++n) {
        const QString suffix = n == 0 ? QStringLiteral(".before-restore")
                                      : QStringLiteral(".before-restore.%1").arg(n);
        if (!QFileInfo::exists(db + suffix) && !QFileInfo::exists(uploads + suffix))
            return suffix;
    }
}

// Until the first file is moved aside, a failure leaves the present database and uploads as they
// were. All copying and checking therefore comes before that point.
bool restoreSqlite(const QString &dataDir, const QString &file, QString *report, QString *error)
{
    const QString source = QFileInfo(file).absoluteFilePath();
    const QString uploadsSource = source + QStringLiteral(".uploads");
    if (!QFileInfo(source).isFile()) {
        *error = QStringLiteral("there is no backup file %1").arg(source);
        return false;
    }
    // A backup makes this folder even when there are no uploads, so its absence means that only
    // half of the backup was brought along.
    if (!QFileInfo(uploadsSource).isDir()) {
        *error = QStringLiteral("%1 has no uploads folder beside it (%2); copy it there too")
                     .arg(source, uploadsSource);
        return false;
    }
    if (!QDir().mkpath(dataDir)) {
        *error = QStringLiteral("cannot create the data folder %1").arg(dataDir);
        return false;
    }
    // Owner only (0700), because the folder holds the whole database and the uploads.
    QFile::setPermissions(dataDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Held until the function returns, since the destructor lets go of it. It must come before the
    // work on the database files, which no other holder of the lock may have in use.
    DataFolderLock lock;
    if (!lock.acquire(dataDir, DataFolderLock::Exclusive, error))
        return false;

    const QString db = sqliteDatabasePath(dataDir);
    const QString uploads = dataDir + QLatin1Char('/') + kUploads;
    // Inside the data folder, so that the final step is a rename within one file system.
    const QString incoming = db + QStringLiteral(".restoring-") + randomSuffix();
    const QString uploadsIncoming = uploads + QStringLiteral(".restoring-") + randomSuffix();
    const auto cleanUp = [&] {
        QFile::remove(incoming);
        removeFolder(uploadsIncoming);
    };
    // Copied into the data folder first and checked there: what is checked is what is used.
    if (!copyFileDurably(source, incoming, error)) {
        cleanUp();
        return false;
    }
    const auto check = checkKorvaneDatabase(incoming, error);
    // Verdicts such as "not a Korvane database" don't say which file they mean, so the backup's
    // path is put in front.
    if (!check) {
        *error = source + QStringLiteral(": ") + *error;
        cleanUp();
        return false;
    }
    int uploadCount = 0;
    if (!copyFolder(uploadsSource, uploadsIncoming, &uploadCount, error)) {
        cleanUp();
        return false;
    }

    const QString aside = freeAsideSuffix(db, uploads);
    QStringList keptAside;
    // The journal files go with their database, under the names SQLite looks for.
    for (const QString &part : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        // A journal may be absent, and on a first restore so is the database. One that stayed
        // behind would lie beside the restored database, where SQLite would take it for that one's
        // own.
        if (!QFileInfo::exists(db + part))
            continue;
        // The suffix goes before the journal's ending: "<db>.before-restore" and
        // "<db>.before-restore-wal" still belong together for SQLite, so the kept copy can be
        // opened with its last changes.
        if (!QFile::rename(db + part, db + aside + part)) {
            *error = QStringLiteral("cannot move %1 aside").arg(db + part);
            cleanUp();
            return false;
        }
        keptAside.append(db + aside + part);
    }
    if (QFileInfo::exists(uploads)) {
        if (!QDir().rename(uploads, uploads + aside)) {
            *error = QStringLiteral("cannot move %1 aside").arg(uploads);
            cleanUp();
            return false;
        }
        keptAside.append(uploads + aside);
    }
    if (!QFile::rename(incoming, db) || !QDir().rename(uploadsIncoming, uploads)) {
        *error = QStringLiteral("cannot put the restored database in place in %1").arg(dataDir);
        return false;
    }
    // Makes the renames in the data folder survive a power cut.
    syncPath(dataDir);
    *report = QStringLiteral("restored %1 into %2 (schema version %3, %4 receipts, %5 uploads)")
                  .arg(source, dataDir)
                  .arg(check->schemaVersion)
                  .arg(check->receipts)
                  .arg(uploadCount);
    // Empty when the data folder held neither a database nor uploads.
    if (!keptAside.isEmpty())
        *report += QStringLiteral("; the replaced data is kept as ") +
                   keptAside.join(QStringLiteral(", "));
    return true;
}

// ---- PostgreSQL: pg_dump (custom format) and pg_restore, run without a shell, the password in
// the environment (PGPASSWORD) or libpq's passfile, never on a command line.

QString postgresTool(const QString &name)
{
    // A tool on the PATH wins, whatever its version; the versioned folders are searched only
    // without one.
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    // Debian keeps the versioned tools off the PATH; the newest reads every older server.
    QStringList found;
    QDirIterator it(QStringLiteral("/usr/lib/postgresql"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString candidate = it.next() + QStringLiteral("/bin/") + name;
        if (QFileInfo(candidate).isExecutable())
            found << candidate;
    }
    // .../postgresql/<major>/bin/<name>
    std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) {
        // The third part from the end is the major version, 15 in
        // /usr/lib/postgresql/15/bin/pg_dump. It is compared as a number, because as text "9"
        // would sort after "15".
        return a.section(QLatin1Char('/'), -3, -3).toInt() <
               b.section(QLatin1Char('/'), -3, -3).toInt();
    });
    return found.isEmpty() ? QString() : found.last();
}

// The connection as libpq's tools take it: separate arguments and environment, never a string
// a shell or libpq would parse further.
struct PgInvocation {
    QStringList connection;
    QProcessEnvironment env;
};

// Splits the configured URL into what may be seen in a process list, the arguments, and what may
// not, the password, which goes into the environment.
std::optional<PgInvocation> pgInvocation(const ServerConfig &config, QString *error)
{
    const auto target = parsePostgresUrl(config.database, error);
    if (!target)
        return std::nullopt;
    PgInvocation out;
    // With --no-password a tool fails when the server wants a password it doesn't have, instead of
    // waiting at a prompt nobody answers.
    out.connection << QStringLiteral("--host=") + target->host
                   << QStringLiteral("--port=") + QString::number(target->port)
                   << QStringLiteral("--dbname=") + target->database
                   << QStringLiteral("--no-password");
    if (!target->user.isEmpty())
        out.connection << QStringLiteral("--username=") + target->user;
    out.env = QProcessEnvironment::systemEnvironment();
    // A PGPASSWORD inherited from the caller would otherwise be used in silence when the URL names
    // no password, and would come before the passfile.
    out.env.remove(QStringLiteral("PGPASSWORD"));
    if (!target->password.isEmpty())
        out.env.insert(QStringLiteral("PGPASSWORD"), target->password);
    static const QHash<QString, QString> variables = {
        {QStringLiteral("sslmode"), QStringLiteral("PGSSLMODE")},
        {QStringLiteral("passfile"), QStringLiteral("PGPASSFILE")},
        {QStringLiteral("connect_timeout"), QStringLiteral("PGCONNECT_TIMEOUT")},
        {QStringLiteral("application_name"), QStringLiteral("PGAPPNAME")}};
    // The options arrive as "key=value" separated by spaces: "sslmode=require connect_timeout=5"
    // sets PGSSLMODE to require and PGCONNECT_TIMEOUT to 5. Keys outside the table are passed
    // over.
    for (const QString &option : target->options.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = option.section(QLatin1Char('='), 0, 0);
        // Everything after the first "=" is the value, so "passfile=/a=b" keeps "/a=b" whole.
        if (variables.contains(key))
            out.env.insert(variables.value(key), option.section(QLatin1Char('='), 1));
    }
    return out;
}

// Runs a libpq tool to its end; false with its own words (never the password) on a failure.
bool runPgTool(const QString &tool, const QStringList &args, const PgInvocation &pg,
               QByteArray *output, QString *error)
{
    const QString program = postgresTool(tool);
    if (program.isEmpty()) {
        *error = QStringLiteral("%1 is not installed (Debian: postgresql-client)").arg(tool);
        return false;
    }
    QProcess p;
    p.setProcessEnvironment(pg.env);
    // The tool reads end of file at once and cannot wait for input.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("cannot run %1: %2").arg(program, p.errorString());
        return false;
    }
    // No time limit, unlike the 10 seconds for starting: a dump takes as long as the database is
    // large.
    p.waitForFinished(-1);
    if (output)
        *output = p.readAllStandardOutput();
    // A crash counts as a failure as well as a non-zero exit code. At most 2000 characters of the
    // tool's own message are passed on.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error =
            QStringLiteral("%1 failed: %2")
                .arg(tool, QString::fromLocal8Bit(p.readAllStandardError()).trimmed().left(2000));
        return false;
    }
    return true;
}

// The schema version and whether the dump holds Korvane's tables, read from the dump itself.
std::optional<int> dumpSchemaVersion(const QString &dump, const PgInvocation &pg, QString *error)
{
    // The listing comes from the dump's table of contents, and reading it needs no database
    // server. It also shows whether pg_restore can read the file at all.
    QByteArray list;
    if (!runPgTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), dump}, pg, &list,
                   error)) {
        *error = QStringLiteral("not a PostgreSQL backup (%1)").arg(*error);
        return std::nullopt;
    }
    for (const char *table : {"users", "students", "receipts", "invoices", "schema_version"}) {
        // The space after the name makes it match as a whole: a table "users_old" does not pass
        // for "users".
        if (!list.contains(QByteArray("TABLE public ") + table + ' ')) {
            *error = QStringLiteral("not a Korvane database");
            return std::nullopt;
        }
    }
    // The rows of schema_version as COPY text, to standard output.
    QByteArray rows;
    if (!runPgTool(QStringLiteral("pg_restore"),
                   {QStringLiteral("--data-only"), QStringLiteral("--table=schema_version"),
                    QStringLiteral("--file=-"), dump},
                   pg, &rows, error))
        return std::nullopt;
    // Only lines between "COPY ..." and the closing "\." are rows. With the rows 1, 2 and 3 the
    // result is 3, the highest, in whatever order they come; a line that is no plain integer
    // counts as 0.
    int version = 0;
    bool inCopy = false;
    for (const QByteArray &line : rows.split('\n')) {
        if (line.startsWith("COPY "))
            inCopy = true;
        else if (line == "\\.")
            inCopy = false;
        else if (inCopy)
            version = std::max(version, line.trimmed().toInt());
    }
    if (version < 1) {
        *error = QStringLiteral("not a Korvane database (no schema version)");
        return std::nullopt;
    }
    // Compared with the same number as SQLite's user_version, so both kinds of database have to
    // count their schema versions alike.
    if (version > knownSchemaVersion()) {
        *error = QStringLiteral("the database has schema version %1, newer than this program's "
                                "%2: restore it with the Korvane that made it")
                     .arg(version)
                     .arg(knownSchemaVersion());
        return std::nullopt;
    }
    return version;
}

// The same course as backupSqlite, with pg_dump in place of VACUUM INTO and the version read back
// from the finished dump.
bool backupPostgres(const ServerConfig &config, const QString &dataDir, const QString &file,
                    QString *report, QString *error)
{
    const auto pg = pgInvocation(config, error);
    if (!pg)
        return false;
    const QString target = QFileInfo(file).absoluteFilePath();
    const QString uploadsTarget = target + QStringLiteral(".uploads");
    if (!freeBackupTarget(target, uploadsTarget, error))
        return false;
    const QString partial = target + QStringLiteral(".partial-") + randomSuffix();
    const QString uploadsPartial = uploadsTarget + QStringLiteral(".partial-") + randomSuffix();
    const auto cleanUp = [&] {
        QFile::remove(partial);
        removeFolder(uploadsPartial);
    };
    // pg_dump reads the whole database in one snapshot while the servers go on writing.
    if (!runPgTool(
            QStringLiteral("pg_dump"),
            QStringList{QStringLiteral("--format=custom"), QStringLiteral("--file=") + partial} +
                pg->connection,
            *pg, nullptr, error) ||
        !syncPath(partial)) {
        // syncPath gives no message, so an empty error means that the dump was made but not
        // synced. This relies on the caller passing in an empty string.
        if (error->isEmpty())
            *error = QStringLiteral("cannot write %1").arg(partial);
        cleanUp();
        return false;
    }
    const auto version = dumpSchemaVersion(partial, *pg, error);
    if (!version) {
        cleanUp();
        return false;
    }
    int uploads = 0;
    if (!copyFolder(dataDir + QLatin1Char('/') + kUploads, uploadsPartial, &uploads, error)) {
        cleanUp();
        return false;
    }
    // Uploads first, as in backupSqlite, so the file's final name appears only when its folder is
    // in place.
    if (!QDir().rename(uploadsPartial, uploadsTarget) || !QFile::rename(partial, target)) {
        *error = QStringLiteral("cannot rename the backup into place at %1").arg(target);
        removeFolder(uploadsTarget);
        cleanUp();
        return false;
    }
    syncPath(QFileInfo(target).absolutePath());
    *report = QStringLiteral("backup of the PostgreSQL database written to %1 (schema version "
                             "%2) and %3 (%4 uploads)")
                  .arg(target)
                  .arg(*version)
                  .arg(uploadsTarget)
                  .arg(uploads);
    return true;
}

// Replaces the database's tables by the backup's in one transaction (all or nothing), after a
// dump of what it held is kept in the data folder; the uploads as for SQLite.
bool restorePostgres(const ServerConfig &config, const QString &dataDir, const QString &file,
                     QString *report, QString *error)
{
    const auto pg = pgInvocation(config, error);
    if (!pg)
        return false;
    const QString source = QFileInfo(file).absoluteFilePath();
    const QString uploadsSource = source + QStringLiteral(".uploads");
    if (!QFileInfo(source).isFile()) {
        *error = QStringLiteral("there is no backup file %1").arg(source);
        return false;
    }
    if (!QFileInfo(uploadsSource).isDir()) {
        *error = QStringLiteral("%1 has no uploads folder beside it (%2); copy it there too")
                     .arg(source, uploadsSource);
        return false;
    }
    if (!QDir().mkpath(dataDir)) {
        *error = QStringLiteral("cannot create the data folder %1").arg(dataDir);
        return false;
    }
    DataFolderLock lock;
    if (!lock.acquire(dataDir, DataFolderLock::Exclusive, error))
        return false;
    // Read from the backup file itself, before anything in the database or the data folder is
    // replaced.
    const auto version = dumpSchemaVersion(source, *pg, error);
    if (!version) {
        *error = source + QStringLiteral(": ") + *error;
        return false;
    }
    const QString uploads = dataDir + QLatin1Char('/') + kUploads;
    // The name is used only with the suffix, for example "korvane.pgdump.before-restore".
    const QString keptDump = dataDir + QStringLiteral("/korvane.pgdump");
    const QString aside = freeAsideSuffix(keptDump, uploads);
    const QString uploadsIncoming = uploads + QStringLiteral(".restoring-") + randomSuffix();
    int uploadCount = 0;
    // Copied before the database is touched, so that a full disk or an unreadable file ends the
    // restore with nothing replaced.
    if (!copyFolder(uploadsSource, uploadsIncoming, &uploadCount, error)) {
        removeFolder(uploadsIncoming);
        return false;
    }
    // The way back: without a finished dump of the present database, the restore stops here.
    if (!runPgTool(QStringLiteral("pg_dump"),
                   QStringList{QStringLiteral("--format=custom"),
                               QStringLiteral("--file=") + keptDump + aside} +
                       pg->connection,
                   *pg, nullptr, error)) {
        removeFolder(uploadsIncoming);
        return false;
    }
    // Existing objects are dropped first, and --if-exists tolerates those that are missing.
    // --no-owner gives the new ones to the connecting user, so the roles of the original server
    // need not exist. A failure rolls the transaction back, and so only the incoming uploads have
    // to be removed.
    if (!runPgTool(QStringLiteral("pg_restore"),
                   QStringList{QStringLiteral("--clean"), QStringLiteral("--if-exists"),
                               QStringLiteral("--no-owner"), QStringLiteral("--single-transaction"),
                               QStringLiteral("--exit-on-error")} +
                       pg->connection + QStringList{source},
                   *pg, nullptr, error)) {
        removeFolder(uploadsIncoming);
        return false;
    }
    QStringList keptAside{keptDump + aside};
    // The new database is committed by now, so a failure from here on leaves the incoming uploads
    // where they are instead of deleting what belongs to it.
    if (QFileInfo::exists(uploads)) {
        if (!QDir().rename(uploads, uploads + aside)) {
            *error = QStringLiteral("the database is restored, but %1 cannot be moved aside; the "
                                    "restored uploads are in %2")
                         .arg(uploads, uploadsIncoming);
            return false;
        }
        keptAside.append(uploads + aside);
    }
    if (!QDir().rename(uploadsIncoming, uploads)) {
        *error = QStringLiteral("cannot put the restored uploads in place in %1").arg(dataDir);
        return false;
    }
    syncPath(dataDir);
    *report = QStringLiteral("restored %1 into the PostgreSQL database (schema version %2, %3 "
                             "uploads); the replaced data is kept as %4")
                  .arg(source)
                  .arg(*version)
                  .arg(uploadCount)
                  .arg(keptAside.join(QStringLiteral(", ")));
    return true;
}

} // namespace

// Worked out once and kept for the life of the process.
int knownSchemaVersion()
{
    // The version a new database is brought to, read from one made in memory.
    static const int version = [] {
        Storage probe(QStringLiteral("korvane-schema-probe"));
        QString error;
        // With 0 every backup is refused, because the checks demand a version of at least 1 and
        // none above this one.
        if (!probe.open(QStringLiteral(":memory:"), &error))
            return 0;
        return probe.scalar(QStringLiteral("PRAGMA user_version"))->toInt();
    }();
    return version;
}

bool backupData(const ServerConfig &config, const QString &dataDir, const QString &file,
                QString *report, QString *error)
{
    switch (databaseKind(config)) {
    case DatabaseKind::SQLite:
        return backupSqlite(dataDir, file, report, error);
    case DatabaseKind::PostgreSQL:
        return backupPostgres(config, dataDir, file, report, error);
    }
    return false;
}

bool restoreData(const ServerConfig &config, const QString &dataDir, const QString &file,
                 QString *report, QString *error)
{
    switch (databaseKind(config)) {
    case DatabaseKind::SQLite:
        return restoreSqlite(dataDir, file, report, error);
    case DatabaseKind::PostgreSQL:
        return restorePostgres(config, dataDir, file, report, error);
    }
    return false;
}

DataFolderLock::~DataFolderLock()
{
    // Closing the descriptor releases the lock. The file stays, because deleting it would let two
    // processes lock different files of the same name.
    if (m_fd >= 0)
        ::close(m_fd);
}

// Call it once per object, on a folder that exists: only the lock file is created here.
bool DataFolderLock::acquire(const QString &dataDir, Mode mode, QString *error)
{
    const QString path = dataDir + QStringLiteral("/server.lock");
    // O_CLOEXEC keeps the descriptor from child programs such as pg_dump, since one that outlived
    // the server would go on holding the lock. O_NOFOLLOW makes the open fail if the name is a
    // symbolic link.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  0600);
    if (m_fd < 0) {
        *error =
            QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Any number of shared holders fit together, while an exclusive one tolerates no other.
    // LOCK_NB answers at once instead of waiting for the other process to end.
    if (::flock(m_fd, (mode == Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0)
        return true;
    // Saved first, because close may change errno.
    const int why = errno;
    ::close(m_fd);
    m_fd = -1;
    if (why == EWOULDBLOCK)
        *error = mode == Shared
                     ? QStringLiteral("a restore is running on the data folder %1").arg(dataDir)
                     : QStringLiteral("a korvane-server is running on the data folder %1; stop "
                                      "it first")
                           .arg(dataDir);
    else
        *error =
            QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(strerror(why)));
    return false;
}

// An empty answer means there is no problem. It only describes one; whether to go on is up to the
// caller.
QString dataFolderOwnerProblem(const QString &dataDir)
{
    // Other users cannot create files that belong to root, so only root needs the test.
    if (::geteuid() != 0)
        return {};
    struct stat st {};
    // A folder that cannot be examined, for instance because it does not exist yet, is no problem
    // here, nor is one that belongs to root.
    if (::stat(QFile::encodeName(dataDir).constData(), &st) != 0 || st.st_uid == 0)
        return {};
    // A user id without an account, say 998, is shown as its number.
    const struct passwd *pw = ::getpwuid(st.st_uid);
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st.st_uid);
    return QStringLiteral("the data folder %1 belongs to the user %2; run this as that user "
                          "(sudo -u %2 korvane-server ...) so that the files it makes stay "
                          "theirs")
        .arg(dataDir, user);
}

} // namespace korvane::server
