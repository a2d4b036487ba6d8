// Bank-slip uploads: JPEG, PNG or PDF, checked by name and content, kept under names the
// server makes. The same bytes sent again are the same slip.
#include "audit.h"
#include "closed_periods.h"
#include "general_ledger.h"
#include "idempotency.h"
#include "json_input.h"
#include "multipart.h"
#include "routes.h"
#include "slip_content.h"
#include "storage.h"
#include "store_uploads.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <optional>

namespace korvane::server {

namespace {

// The limit is inclusive: upload() compares with >, so a file of exactly this size passes and one
// byte more gets a 413.
constexpr qint64 kMaxUploadBytes = 10 * 1024 * 1024; // 10,485,760

// The kind the bytes really are: "jpg", "png", "pdf", or empty.
QString sniff(const QByteArray &data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (data.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (data.startsWith("%PDF-"))
        return QStringLiteral("pdf");
    return {};
}

// Whatever is not jpg or png is called a PDF, so pass only a kind that sniff() recognised. A
// fourth kind needs its own branch here.
QString contentTypeOf(const QString &kind)
{
    if (kind == QLatin1String("jpg"))
        return QStringLiteral("image/jpeg");
    if (kind == QLatin1String("png"))
        return QStringLiteral("image/png");
    return QStringLiteral("application/pdf");
}

QJsonObject uploadJson(Storage &db, SchoolId school, qint64 id)
{
    const auto u = UploadStore(db, school).upload(id);
    if (!u)
        notFound(QStringLiteral("Upload"));
    return *u;
}

// Name and bytes are checked first, then the reference is settled and a known one answered with
// 200. Only a new slip is written to disk and then recorded in one transaction, giving 201. The
// file comes before the record, so each later failure has to remove it again.
HttpResponse upload(ServerContext &ctx, HttpRequest &req)
{
    const QList<FormPart> parts = parseMultipart(req);
    const auto file = findPart(parts, QStringLiteral("file"));
    if (!file || !file->isFile)
        badRequest(QStringLiteral("No file was uploaded (form field \"file\")."));
    if (file->data.isEmpty())
        badRequest(QStringLiteral("The file is empty."));
    if (file->data.size() > kMaxUploadBytes)
        throw ApiError(413, QStringLiteral("The file is larger than 10 MiB (10,485,760 bytes)."));
    // The extension of the name as sent: a long name is shortened below, and must not lose it.
    QString rawName = file->fileName;
    // Some clients send a whole path. With one kind of separator the last section is the bare
    // name: "C:\scans\slip.JPEG" becomes "slip.JPEG".
    rawName.replace(QLatin1Char('\\'), QLatin1Char('/'));
    rawName = rawName.section(QLatin1Char('/'), -1);
    // Without the test for a dot, section() would return the whole name, and a file called just
    // "pdf" would pass as having that extension.
    QString ext = rawName.contains(QLatin1Char('.'))
                      ? rawName.section(QLatin1Char('.'), -1).toLower()
                      : QString();
    // sniff() answers "jpg" for both spellings, and the two are compared below.
    if (ext == QLatin1String("jpeg"))
        ext = QStringLiteral("jpg");
    if (ext != QLatin1String("jpg") && ext != QLatin1String("png") && ext != QLatin1String("pdf"))
        throw ApiError(415,
                       QStringLiteral("Only JPG, JPEG, PNG or PDF files are accepted (by name)."));
    const QString kind = sniff(file->data);
    if (kind.isEmpty())
        throw ApiError(415, QStringLiteral("Only JPG, JPEG, PNG or PDF files are accepted."));
    if (ext != kind)
        throw ApiError(415, QStringLiteral("The file's name says .%1 but its content is %2.")
                                .arg(ext, kind.toUpper()));
    if (const QString problem = slipContentProblem(kind, file->data); !problem.isEmpty())
        badRequest(problem);
    QString original = safeBaseName(rawName);
    // Taken from the name as sent, so ".jpeg" stays ".jpeg". If cleaning lost the ending, the stem
    // is cleaned alone and cut to leave room for it: with ".jpeg" (5 characters) the stem keeps at
    // most 115 of the 120.
    const QString suffix = QLatin1Char('.') + rawName.section(QLatin1Char('.'), -1);
    if (!original.endsWith(suffix, Qt::CaseInsensitive))
        original =
            safeBaseName(rawName.left(rawName.size() - suffix.size())).left(120 - suffix.size()) +
            suffix.toLower();

    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(file->data, QCryptographicHash::Sha256).toHex());
    QString ref;
    // The form field wins over the header, and blanks count as absent. With neither, the hash of
    // the content is the reference, so the same bytes sent again still meet their first record.
    if (const auto field = findPart(parts, QStringLiteral("client_ref")))
        ref = QString::fromUtf8(field->data).trimmed().left(200);
    if (ref.isEmpty())
        ref = QString::fromUtf8(req.header("Idempotency-Key")).trimmed().left(200);
    if (ref.isEmpty())
        ref = QStringLiteral("sha256:") + sha;
    const SchoolId school = req.user.school;
    // A repeat is the same slip when it holds the same bytes, whatever it is called now. Looked
    // up first so that a repeat writes no file; claimed below, with the record.
    // The first slip's answer when the reference is known (422 for other bytes); inside the
    // caller's transaction.
    const auto replayed = [&]() -> std::optional<HttpResponse> {
        const auto first = idempotency::replay(ctx.db, req.user, idempotency::kSlip, ref, sha);
        if (!first)
            return std::nullopt;
        HttpResponse r = HttpResponse::json(uploadJson(ctx.db, school, first->recordId), 200);
        r.markReplay();
        return r;
    };
    if (idempotency::recordOf(ctx.db, req.user, idempotency::kSlip, ref)) {
        Transaction tx(ctx.db);
        if (auto r = replayed())
            return *r;
    }

    // 16 bytes give 32 hex digits, so a stored name has 36 characters with its dot and kind. No
    // part of the sent name enters the path.
    QByteArray random(16, Qt::Uninitialized);
    for (char &c : random)
        c = char(QRandomGenerator::system()->bounded(256));
    const QString stored = QString::fromLatin1(random.toHex()) + QLatin1Char('.') + kind;
    const QString path = QDir(ctx.dataDir).filePath(QStringLiteral("uploads/") + stored);
    QFile out(path);
    // NewOnly makes open() fail if the name is taken, so an existing slip is not overwritten.
    // QFile creates no directories: "uploads" must already exist under dataDir.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw ApiError(500, QStringLiteral("The file could not be stored."));
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // write() may only fill a buffer; flush() brings a full disk to light here, while the partial
    // file can still be removed.
    if (out.write(file->data) != file->data.size() || !out.flush()) {
        out.remove();
        throw ApiError(500, QStringLiteral("The file could not be stored."));
    }
    out.close();
    qint64 id = 0;
    // The database transaction does not cover the file. Whatever throws in this block, a closed
    // period or a full quota included, reaches the catch, which removes the file and passes the
    // same error on.
    try {
        Transaction tx(ctx.db);
        // An early return does not go through the catch, so this branch removes the file itself.
        if (auto r = replayed()) {
            // Another delivery of the same slip committed while this one was being written.
            QFile::remove(path);
            return *r;
        }
        const UploadStore store(ctx.db, school);
        // Comes before the sum and the insert: the quota check holds only if no other upload of
        // the school adds bytes between them.
        store.holdSchool();
        // A slip is filed on the day it arrives.
        refuseIfClosed(ctx.db, school, schoolToday(ctx.db, school));
        const qint64 used = store.bytesUsed();
        // A file may fill the quota exactly. With 104,857,600 bytes allowed and 104,000,000 used,
        // 857,600 more fit and 857,601 do not.
        if (used + file->data.size() > ctx.slipQuotaBytes)
            throw ApiError(
                413,
                QStringLiteral("The school's slips may take %1 MiB (%2 bytes) in all; %3 bytes "
                               "are taken, and this file needs %4.")
                    .arg(ctx.slipQuotaBytes / (1024 * 1024))
                    .arg(ctx.slipQuotaBytes)
                    .arg(used)
                    .arg(file->data.size()),
                QJsonObject{{QStringLiteral("quota_bytes"), ctx.slipQuotaBytes},
                            {QStringLiteral("used_bytes"), used}});
        id = store.add({stored, original, contentTypeOf(kind), qint64(file->data.size()), sha, ref,
                        req.user.id});
        // Committed together with the slip, so a remembered reference leads to a record that
        // exists.
        idempotency::remember(ctx.db, req.user, idempotency::kSlip, ref, sha, id);
        audit::record(ctx.db, req, audit::kCreate, QStringLiteral("slip"), id, original, {},
                      QJsonObject{{QStringLiteral("original_name"), original},
                                  {QStringLiteral("size"), qint64(file->data.size())},
                                  {QStringLiteral("sha256"), sha}});
        tx.commit();
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    // Outside the try block on purpose: the record is committed by now, and an error while reading
    // it back must not delete its file.
    return HttpResponse::json(uploadJson(ctx.db, school, id), 201);
}

} // namespace

// The handlers hold ctx by reference, so it must outlive the router.
void registerUploadRoutes(Router &router, ServerContext &ctx)
{
    router.add(QStringLiteral("POST"), QStringLiteral("/api/uploads/"), AnyRole,
               [&ctx](HttpRequest &req) { return upload(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/uploads/"), ManagerRoles,
               [&ctx](HttpRequest &req) {
                   QJsonArray out;
                   for (const qint64 id : UploadStore(ctx.db, req.user.school).ids())
                       out.append(uploadJson(ctx.db, req.user.school, id));
                   return HttpResponse::json(out);
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/uploads/{}/"), ManagerRoles,
               [&ctx](HttpRequest &req) {
                   return HttpResponse::json(uploadJson(ctx.db, req.user.school,
                                                        pathId(req, 0, QStringLiteral("Upload"))));
               });
}

} // namespace korvane::server
