// Staff accounts, each user's own settings, and the school's contact details.
#include "audit.h"
#include "auth.h"
#include "core/password_rules.h"
#include "currencies.h"
#include "json_input.h"
#include "routes.h"
#include "storage.h"

#include "core/contact_rules.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimeZone>

namespace korvane::server {

namespace {

// This list has three uses: the defaults in userSettings(), the keys saveUserSettings() accepts,
// and the choice of handler for POST /settings/. A key added here sends any body that contains it
// to the user's own settings.
const QStringList kUserSettingKeys = {
    QStringLiteral("school_name"), QStringLiteral("logo_url"),       QStringLiteral("term_dates"),
    QStringLiteral("bank_name"),   QStringLiteral("account_number"), QStringLiteral("auto_sync"),
};
// Keys that schoolSettings() fills with empty text when they are missing. time_zone is not among
// them, so it is absent from answers until it has been saved once.
const QStringList kSchoolKeys = {QStringLiteral("name"), QStringLiteral("address"),
                                 QStringLiteral("phone"), QStringLiteral("email")};

// Columns are read by position and must stay in the order of the SELECT in registerUserRoutes().
// The query must already stand on a row. The school's id goes out as text under two keys, while
// the user's own id is a number.
QJsonObject userJson(const QSqlQuery &q)
{
    return QJsonObject{
        {QStringLiteral("id"), q.value(0).toLongLong()},
        {QStringLiteral("username"), q.value(1).toString()},
        {QStringLiteral("name"), q.value(2).toString()},
        {QStringLiteral("email"), q.value(3).toString()},
        {QStringLiteral("role"), q.value(4).toString()},
        {QStringLiteral("school"), QString::number(q.value(5).toLongLong())},
        {QStringLiteral("school_id"), QString::number(q.value(5).toLongLong())},
        {QStringLiteral("date_joined"), q.value(6).toString()},
        {QStringLiteral("is_active"), q.value(7).toLongLong() != 0},
    };
}

// A missing row, or text that is not a JSON object, counts as no settings, so callers can rely on
// the four contact keys being there. Other stored keys pass through untouched.
QJsonObject schoolSettings(Storage &db, SchoolId school)
{
    const auto raw = db.scalar(
        QStringLiteral("SELECT data FROM school_settings WHERE school_id = ?"), {school.id});
    QJsonObject o =
        raw ? QJsonDocument::fromJson(raw->toString().toUtf8()).object() : QJsonObject();
    for (const QString &k : kSchoolKeys) {
        if (!o.contains(k))
            o.insert(k, QString());
    }
    return o;
}

// A partial update: the stored settings are loaded, the keys sent are laid over them, and the
// whole object is written back. All checks on the body come before the transaction, so a refused
// request writes nothing.
HttpResponse saveSchoolSettings(ServerContext &ctx, const HttpRequest &req, const QJsonObject &body)
{
    // Needed although /api/school-settings/ already limits its writers: POST /settings/ admits any
    // role and ends up here too.
    if ((req.user.roleClass & ManagerRoles) == 0)
        throw ApiError(403, QStringLiteral("You do not have permission to perform this action."));
    const SchoolId school = req.user.school;
    QJsonObject current = schoolSettings(ctx.db, school);
    for (const QString &k : kSchoolKeys) {
        if (body.contains(k))
            current.insert(k, text(body, k, 500).trimmed());
    }
    // The merged value is tested, not the body. Leaving the name out is fine once one is stored;
    // sending only blanks is refused, because they were trimmed away above.
    if (current.value(QStringLiteral("name")).toString().isEmpty())
        badRequest(QStringLiteral("name: This field is required."));
    // What is sent is checked; a detail saved before the rule stands until it is changed.
    for (const QString &key : {QStringLiteral("phone"), QStringLiteral("email")}) {
        if (!body.contains(key))
            continue;
        const QString typed = current.value(key).toString();
        refuseIf(key, key == u"phone" ? phoneProblem(key, typed) : emailProblem(key, typed));
    }
    // The zone in which the school's days are cut; empty for the server's own.
    if (body.contains(QStringLiteral("time_zone"))) {
        const QString zone = text(body, QStringLiteral("time_zone"), 100).trimmed();
        // The zone must be one that QTimeZone can load, so what is accepted depends on the zone
        // data available on the server.
        if (!zone.isEmpty() && !QTimeZone(zone.toUtf8()).isValid())
            badRequest(QStringLiteral("time_zone: Unknown time zone."));
        current.insert(QStringLiteral("time_zone"), zone);
    }
    const SchoolCurrencies currencies = currenciesFromBody(body, schoolCurrencies(ctx.db, school));
    Transaction tx(ctx.db);
    // Read before the writes below; afterwards the audit entry would show the new values as the
    // old ones.
    QJsonObject before = schoolSettings(ctx.db, school);
    insertCurrencies(before, schoolCurrencies(ctx.db, school));
    // Currencies are saved by their own call and are not part of this JSON. They go into a copy
    // for the audit entry, because `current` is stored as it stands a few lines below.
    QJsonObject after = current;
    insertCurrencies(after, currencies);
    audit::record(ctx.db, req, audit::kSettings, QStringLiteral("school_settings"), school.id,
                  current.value(QStringLiteral("name")).toString(), before, after);
    saveSchoolCurrencies(ctx.db, school, currencies);
    // The first save inserts the school's row and later ones replace all of `data`. That is why
    // `current` has to carry the keys that were not sent.
    ctx.db.exec(
        QStringLiteral("INSERT INTO school_settings (school_id, data) VALUES (?, ?) "
                       "ON CONFLICT (school_id) DO UPDATE SET data = excluded.data"),
        {school.id, QString::fromUtf8(QJsonDocument(current).toJson(QJsonDocument::Compact))});
    // The name is held in the settings and in the schools table; writing both in one transaction
    // keeps them equal.
    ctx.db.exec(QStringLiteral("UPDATE schools SET name = ? WHERE id = ?"),
                {current.value(QStringLiteral("name")).toString(), school.id});
    tx.commit();
    // Only the answer gets the currencies, now that the settings have been stored without them.
    insertCurrencies(current, currencies);
    return HttpResponse::json(current);
}

// Returns the stored settings completed with defaults, so each key of kUserSettingKeys is present
// even for a user who has never saved any.
QJsonObject userSettings(Storage &db, const AuthUser &user)
{
    const qint64 userId = user.id;
    const auto raw = db.scalar(QStringLiteral("SELECT settings FROM users WHERE id = ?"), {userId});
    QJsonObject o =
        raw ? QJsonDocument::fromJson(raw->toString().toUtf8()).object() : QJsonObject();
    // Has to run before the loop below, which would otherwise fill the missing key with empty
    // text. A school_name the user saved as empty is present and therefore stays empty.
    if (!o.contains(QStringLiteral("school_name")))
        o.insert(QStringLiteral("school_name"),
                 schoolSettings(db, user.school).value(QStringLiteral("name")).toString());
    for (const QString &k : kUserSettingKeys) {
        if (!o.contains(k))
            o.insert(k,
                     k == QLatin1String("auto_sync") ? QJsonValue(false) : QJsonValue(QString()));
    }
    return o;
}

// Starts from the completed settings, so the text written back holds all six keys, defaults
// included. Keys in the body that are not in the list are ignored without an error.
HttpResponse saveUserSettings(ServerContext &ctx, const HttpRequest &req, const QJsonObject &body)
{
    QJsonObject current = userSettings(ctx.db, req.user);
    for (const QString &k : kUserSettingKeys) {
        if (!body.contains(k))
            continue;
        // Two keys get special care. auto_sync is stored as a boolean. term_dates may arrive as a
        // list or an object and is then kept as compact JSON text: the list ["a","b"] becomes a
        // string of nine characters. Strings, numbers and null take the ordinary path through
        // text().
        if (k == QLatin1String("auto_sync"))
            current.insert(k, boolean(body, k, false));
        else if (k == QLatin1String("term_dates") && !body.value(k).isString() &&
                 !body.value(k).isNull() && !body.value(k).isDouble())
            current.insert(k,
                           QString::fromUtf8(QJsonDocument::fromVariant(body.value(k).toVariant())
                                                 .toJson(QJsonDocument::Compact))
                               .left(500));
        else
            current.insert(k, text(body, k, 500));
    }
    Transaction tx(ctx.db);
    // Recorded before the update, because the old state is read from the database again at this
    // point.
    audit::record(ctx.db, req, audit::kSettings, QStringLiteral("user_settings"), req.user.id,
                  req.user.username, userSettings(ctx.db, req.user), current);
    // The id comes from the signed-in user and not from the body, so a request can change only its
    // sender's settings.
    ctx.db.exec(
        QStringLiteral("UPDATE users SET settings = ? WHERE id = ?"),
        {QString::fromUtf8(QJsonDocument(current).toJson(QJsonDocument::Compact)), req.user.id});
    tx.commit();
    return HttpResponse::json(current);
}

// The new password is tested against the rules before the stored hash is looked at. The new hash,
// the end of the other sessions and the audit entry then stand in one transaction, so an error in
// one of them is thrown before commit().
HttpResponse changePassword(ServerContext &ctx, const HttpRequest &req)
{
    const QJsonObject body = objectBody(req);
    // Read as typed: trimming here would accept a password no sign-in could use.
    const QString current = text(body, QStringLiteral("current_password"), 1000);
    const QString next = text(body, QStringLiteral("new_password"), 1000);
    if (current.isEmpty())
        badRequest(QStringLiteral("current_password: This field is required."));
    // newPasswordProblem() returns a phrase without its full stop, or empty text when the password
    // will do; the field name and the stop are added here.
    if (const QString problem = newPasswordProblem(next); !problem.isEmpty())
        badRequest(QStringLiteral("new_password: ") + problem + QLatin1Char('.'));
    // A user row that is gone gets the same answer as a wrong password, and the test for it must
    // come first because `stored` is dereferenced after it.
    const auto stored = ctx.db.scalar(
        QStringLiteral("SELECT password_hash FROM users WHERE id = ?"), {req.user.id});
    // A wrong current password is a refusal of this request (400), not of the session (401).
    if (!stored || !Auth::verifyPassword(current, stored->toString()))
        badRequest(QStringLiteral("current_password: The current password is not correct."));
    Transaction tx(ctx.db);
    ctx.db.exec(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
                {Auth::hashPassword(next), req.user.id});
    // Sessions opened with the old password end here, their access tokens with them; the
    // one that changed it goes on.
    ctx.auth.endOtherSessions(req.user.id, req.user.session);
    // That it changed, never what to.
    audit::record(ctx.db, req, audit::kUser, QStringLiteral("user"), req.user.id, req.user.username,
                  {}, QJsonObject{{QStringLiteral("password_changed"), true}});
    tx.commit();
    return HttpResponse::json(
        QJsonObject{{QStringLiteral("detail"), QStringLiteral("Password changed")}});
}

} // namespace

// Handlers take `select` by value, since it is a local that ends with this function, and ctx by
// reference, since it is shared and must outlive them.
void registerUserRoutes(Router &router, ServerContext &ctx)
{
    // userJson() reads these columns by number, so a change of order here needs the same change
    // there. The password hash is not selected and so cannot slip into an answer or an audit entry
    // built from the row.
    const QString select =
        QStringLiteral("SELECT id, username, name, email, role, school_id, created_at, is_active "
                       "FROM users");

    router.add(QStringLiteral("GET"), QStringLiteral("/api/users/"), AdminRole,
               [&ctx, select](HttpRequest &req) {
                   // The school comes from the signed-in administrator, so the list stays within
                   // it.
                   QSqlQuery q =
                       ctx.db.exec(select + QStringLiteral(" WHERE school_id = ? ORDER BY id"),
                                   {req.user.school.id});
                   QJsonArray out;
                   while (q.next())
                       out.append(userJson(q));
                   return HttpResponse::json(out);
               });

    router.add(QStringLiteral("POST"), QStringLiteral("/api/users/"), AdminRole,
               [&ctx, select](HttpRequest &req) {
                   const QJsonObject body = objectBody(req);
                   const QString username = requiredText(body, QStringLiteral("username"), 150);
                   // Static, so the pattern is compiled once. Without Unicode properties \w covers
                   // ASCII letters, digits and the underscore: "clerk.2" passes, "bürsar" does
                   // not.
                   static const QRegularExpression valid(QStringLiteral("^[\\w.@+-]+$"));
                   if (!valid.match(username).hasMatch())
                       badRequest(QStringLiteral("username: Letters, digits and @/./+/-/_ only."));
                   // Left untrimmed, unlike the name and e-mail below, for the reason given in
                   // changePassword().
                   const QString password = text(body, QStringLiteral("password"), 1000);
                   if (const QString problem = newPasswordProblem(password); !problem.isEmpty())
                       badRequest(QStringLiteral("password: ") + problem + QLatin1Char('.'));
                   QString role = text(body, QStringLiteral("role"), 50).trimmed();
                   // A role left blank means a clerk, the lesser of the two roles that can be
                   // chosen here.
                   if (role.isEmpty())
                       role = QStringLiteral("clerk");
                   const QString email = text(body, QStringLiteral("email"), 254).trimmed();
                   refuseIf(QStringLiteral("email"), emailProblem(QStringLiteral("email"), email));
                   // Administrators are made only by whoever runs the server, never over HTTP.
                   const RoleClass cls = roleClassOf(role);
                   // Only these two classes are let through, so a class added later is refused
                   // here until it is named.
                   if (cls != ClerkRole && cls != BursarRole)
                       badRequest(QStringLiteral("role: Choose clerk or bursar."));
                   // A new user works in the administrator's own school; a "school" sent
                   // along cannot place an account in another.
                   Transaction tx(ctx.db);
                   const qint64 id = ctx.auth.createUser(
                       username, password, role, req.user.school,
                       text(body, QStringLiteral("name"), 200).trimmed(), email);
                   // The row is read back so that the answer and the audit entry show what the
                   // database holds, including columns not given here such as created_at. It was
                   // made in this transaction, so next() finds it.
                   QSqlQuery q = ctx.db.exec(select + QStringLiteral(" WHERE id = ?"), {id});
                   q.next();
                   const QJsonObject made = userJson(q);
                   audit::record(ctx.db, req, audit::kUser, QStringLiteral("user"), id, username,
                                 {}, made);
                   tx.commit();
                   return HttpResponse::json(made, 201);
               });

    // The administrator disables a user of the school (their tokens stop working at once) and
    // enables them again; the only field this changes is `is_active`.
    router.add(QStringLiteral("PATCH"), QStringLiteral("/api/users/{}/"), AdminRole,
               [&ctx, select](HttpRequest &req) {
                   const qint64 id = pathId(req, 0, QStringLiteral("User"));
                   const QJsonObject body = objectBody(req);
                   // Absence is refused explicitly because boolean() below is given true as its
                   // fallback; an empty body must not be taken as a wish to enable the account.
                   if (!has(body, QStringLiteral("is_active")))
                       badRequest(QStringLiteral("is_active: This field is required."));
                   const bool active = boolean(body, QStringLiteral("is_active"), true);
                   // Keeps administrators from locking themselves out. Sending true for one's own
                   // account is allowed.
                   if (id == req.user.id && !active)
                       badRequest(
                           QStringLiteral("is_active: You cannot disable your own account."));
                   Transaction tx(ctx.db);
                   // The later statements go by id alone and depend on this check to stay within
                   // the school. A user of another school gets the same 404 as an id that does not
                   // exist.
                   if (!ctx.db.scalar(
                           QStringLiteral("SELECT id FROM users WHERE id = ? AND school_id = ?"),
                           {id, req.user.school.id}))
                       notFound(QStringLiteral("User"));
                   // Turned into JSON before setUserActive() runs, so `before` keeps the old flag
                   // for the audit entry.
                   QSqlQuery was = ctx.db.exec(select + QStringLiteral(" WHERE id = ?"), {id});
                   was.next();
                   const QJsonObject before = userJson(was);
                   ctx.auth.setUserActive(id, active);
                   QSqlQuery q = ctx.db.exec(select + QStringLiteral(" WHERE id = ?"), {id});
                   q.next();
                   const QJsonObject after = userJson(q);
                   audit::record(ctx.db, req, audit::kUser, QStringLiteral("user"), id,
                                 after.value(QStringLiteral("username")).toString(), before, after);
                   tx.commit();
                   return HttpResponse::json(after);
               });

    router.add(
        QStringLiteral("GET"), QStringLiteral("/api/users/me/"), AnyRole,
        [&ctx, select](HttpRequest &req) {
            QSqlQuery q = ctx.db.exec(select + QStringLiteral(" WHERE id = ?"), {req.user.id});
            if (!q.next())
                throw ApiError(404, QStringLiteral("Not found."));
            QJsonObject me = userJson(q);
            // This is the name in the school's settings. The user's own setting with the same key,
            // returned by /settings/me/, may differ from it.
            me.insert(
                QStringLiteral("school_name"),
                schoolSettings(ctx.db, req.user.school).value(QStringLiteral("name")).toString());
            return HttpResponse::json(me);
        });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/users/me/password/"), AnyRole,
               [&ctx](HttpRequest &req) { return changePassword(ctx, req); });

    // Both routes are registered twice, with and without the prefix: /settings/me/ and
    // /api/settings/me/ give the same answer.
    for (const QString &prefix : {QString(), QStringLiteral("/api")}) {
        router.add(QStringLiteral("GET"), prefix + QStringLiteral("/settings/me/"), AnyRole,
                   [&ctx](HttpRequest &req) {
                       return HttpResponse::json(userSettings(ctx.db, req.user));
                   });
        // One path serves both pages: the school's contact details (name, address, phone,
        // email) and a user's own settings.
        router.add(QStringLiteral("POST"), prefix + QStringLiteral("/settings/"), AnyRole,
                   [&ctx](HttpRequest &req) {
                       const QJsonObject body = objectBody(req);
                       // One user key decides for the whole body. {"name": "X", "bank_name": "Y"}
                       // is saved as user settings and its name is ignored; a body with no user
                       // key, even an empty one, goes to the school's settings.
                       for (const QString &k : kUserSettingKeys) {
                           if (body.contains(k))
                               return saveUserSettings(ctx, req, body);
                       }
                       return saveSchoolSettings(ctx, req, body);
                   });
    }
    // Any signed-in role may read these; changing them is left to managers.
    router.add(QStringLiteral("GET"), QStringLiteral("/api/school-settings/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   QJsonObject o = schoolSettings(ctx.db, req.user.school);
                   insertCurrencies(o, schoolCurrencies(ctx.db, req.user.school));
                   return HttpResponse::json(o);
               });
    // The three methods share one handler, so PUT is a partial update as well: keys that are not
    // sent keep their stored values.
    for (const QString &method :
         {QStringLiteral("POST"), QStringLiteral("PUT"), QStringLiteral("PATCH")}) {
        router.add(
            method, QStringLiteral("/api/school-settings/"), ManagerRoles,
            [&ctx](HttpRequest &req) { return saveSchoolSettings(ctx, req, objectBody(req)); });
    }
}

} // namespace korvane::server
