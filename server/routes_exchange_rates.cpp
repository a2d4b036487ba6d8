// The official rate of each day per accepted currency: recorded one at a time or imported from
// a published list, listed, and the one in force on a day.
#include "audit.h"
#include "currencies.h"
#include "general_ledger.h"
#include "json_input.h"
#include "routes.h"
#include "storage.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace korvane::server {

namespace {

constexpr int kMaxImportRows = 5000;

const QString kRateColumns = QStringLiteral(
    "SELECT x.id, x.rate_date, x.currency, x.rate_micros, x.source, x.created_at, "
    "u.username, u.name FROM exchange_rates x LEFT JOIN users u ON u.id = x.created_by ");

QJsonObject rateJson(const QSqlQuery &q)
{
    const auto currency = CurrencyCode::parse(q.value(2).toString()).value_or(CurrencyCode{});
    const QString name = q.value(7).toString();
    return {{QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("date"), q.value(1).toString()},
            {QStringLiteral("currency"), currency.code},
            {QStringLiteral("rate"), ExchangeRate{currency, q.value(3).toLongLong()}.toText()},
            {QStringLiteral("source"), q.value(4).toString()},
            {QStringLiteral("created_by_name"), name.isEmpty() ? q.value(6).toString() : name},
            {QStringLiteral("created_at"), q.value(5).toString()}};
}

QJsonObject rateById(Storage &db, SchoolId school, qint64 id)
{
    QSqlQuery q = db.exec(kRateColumns + QStringLiteral("WHERE x.school_id = ? AND x.id = ?"),
                          {school.id, id});
    return q.next() ? rateJson(q) : QJsonObject();
}

// A currency the school accepts beside its own: the only ones a rate is recorded for.
CurrencyCode foreignCurrency(Storage &db, SchoolId school, const QJsonValue &v)
{
    const auto code = CurrencyCode::parse(v.toString());
    if (!code)
        badRequest(QStringLiteral("currency: Give a currency code of three capital letters."));
    const SchoolCurrencies c = schoolCurrencies(db, school);
    if (*code == c.own)
        badRequest(QStringLiteral("currency: Rates are of other currencies per %1.")
                       .arg(displayName(c.own)));
    if (!c.accepted.contains(*code))
        badRequest(
            QStringLiteral("currency: The school does not accept %1.").arg(displayName(*code)));
    return *code;
}

struct RateInput {
    RecordedRate rate;
    bool replace = false;
};

RateInput readRate(Storage &db, SchoolId school, const QJsonObject &o)
{
    const QString dateText = text(o, QStringLiteral("date"), 40).trimmed();
    const QDate day = QDate::fromString(dateText, Qt::ISODate);
    if (!day.isValid() || dateText.size() != 10)
        badRequest(QStringLiteral("date: Use a date as YYYY-MM-DD."));
    if (day > schoolToday(db, school))
        badRequest(QStringLiteral("date: A rate cannot be recorded for a day still to come."));
    const CurrencyCode currency = foreignCurrency(db, school, o.value(QStringLiteral("currency")));
    const QJsonValue rv = o.value(QStringLiteral("rate"));
    const auto rate = rv.isString() ? ExchangeRate::parse(rv.toString(), currency)
                      : rv.isDouble()
                          ? ExchangeRate::parse(QString::number(rv.toDouble(), 'f', 6), currency)
                          : std::nullopt;
    if (!rate)
        badRequest(QStringLiteral("rate: Give the units of %1 per US dollar as a decimal above "
                                  "zero with at most six places.")
                       .arg(displayName(currency)));
    const QString source = text(o, QStringLiteral("source"), 200).trimmed();
    if (source.isEmpty())
        badRequest(QStringLiteral("source: Say where the rate was published."));
    return {{day, *rate, source}, boolean(o, QStringLiteral("replace"), false)};
}

enum class Stored { Created, Replaced, Unchanged };

// Records one day's rate inside the caller's transaction; a day already recorded with another
// rate is changed only when asked to (409 otherwise).
std::pair<Stored, qint64> storeRate(Storage &db, const HttpRequest &req, const RateInput &in)
{
    const AuthUser &user = req.user;
    const SchoolId school = user.school;
    // The trail names a rate by its currency and day: that is how the office speaks of it.
    const QString label = displayName(in.rate.rate.currency) + u' ' + isoDate(in.rate.date);
    const RecordedRate &r = in.rate;
    QSqlQuery q = db.exec(QStringLiteral("SELECT id, rate_micros, source FROM exchange_rates "
                                         "WHERE school_id = ? AND currency = ? AND rate_date = ?"),
                          {school.id, r.rate.currency.code, isoDate(r.date)});
    if (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        const ExchangeRate was{r.rate.currency, q.value(1).toLongLong()};
        // The same rate sent again (a retry, an import run twice) is what is recorded.
        if (was == r.rate && q.value(2).toString() == r.source)
            return {Stored::Unchanged, id};
        if (!in.replace)
            throw ApiError(409,
                           QStringLiteral("A rate of %1 is already recorded for %2 (%3); "
                                          "send it with \"replace\" to change it.")
                               .arg(displayName(r.rate.currency), isoDate(r.date), was.toText()));
        const QJsonObject before = rateById(db, school, id);
        db.exec(QStringLiteral("UPDATE exchange_rates SET rate_micros = ?, source = ?, "
                               "created_by = ?, created_at = ? WHERE id = ? AND school_id = ?"),
                {r.rate.micros, r.source, user.id, nowIsoUtc(), id, school.id});
        audit::record(db, req, audit::kChange, QStringLiteral("exchange_rate"), id, label, before,
                      rateById(db, school, id));
        return {Stored::Replaced, id};
    }
    // A writer racing for the same day leaves this insert nothing to do: it answers as a
    // conflict rather than a fault.
    QSqlQuery ins = db.exec(
        QStringLiteral("INSERT INTO exchange_rates (school_id, currency, rate_date, rate_micros, "
                       "source, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT (school_id, currency, rate_date) DO NOTHING"),
        {school.id, r.rate.currency.code, isoDate(r.date), r.rate.micros, r.source, user.id,
         nowIsoUtc()});
    if (ins.numRowsAffected() != 1)
        throw ApiError(409, QStringLiteral("A rate of %1 was recorded for %2 meanwhile; read it "
                                           "again.")
                                .arg(displayName(r.rate.currency), isoDate(r.date)));
    const auto id = db.scalar(QStringLiteral("SELECT id FROM exchange_rates WHERE school_id = ? "
                                             "AND currency = ? AND rate_date = ?"),
                              {school.id, r.rate.currency.code, isoDate(r.date)});
    const qint64 made = id ? id->toLongLong() : 0;
    audit::record(db, req, audit::kCreate, QStringLiteral("exchange_rate"), made, label, {},
                  rateById(db, school, made));
    return {Stored::Created, made};
}

HttpResponse listRates(ServerContext &ctx, const HttpRequest &req)
{
    QString where = QStringLiteral("WHERE x.school_id = ?");
    QVariantList binds{req.user.school.id};
    if (const QString c = req.queryValue(QStringLiteral("currency")).trimmed(); !c.isEmpty()) {
        const auto code = CurrencyCode::parse(c);
        if (!code)
            badRequest(QStringLiteral("currency: Give a currency code of three capital letters."));
        where += QStringLiteral(" AND x.currency = ?");
        binds << code->code;
    }
    if (const auto d = queryDate(req, QStringLiteral("date_from"))) {
        where += QStringLiteral(" AND x.rate_date >= ?");
        binds << isoDate(*d);
    }
    if (const auto d = queryDate(req, QStringLiteral("date_to"))) {
        where += QStringLiteral(" AND x.rate_date <= ?");
        binds << isoDate(*d);
    }
    QString order = QStringLiteral(" ORDER BY x.rate_date DESC, x.currency, x.id");
    // `limit=1` with `date_to` is the rate in force that day, answered as a list: a client
    // that counts a 404 as the server gone asks this way.
    if (const QString l = req.queryValue(QStringLiteral("limit")).trimmed(); !l.isEmpty()) {
        bool ok = false;
        const int limit = l.toInt(&ok);
        if (!ok || limit < 1 || limit > 1000)
            badRequest(QStringLiteral("limit: Give a number from 1 to 1000."));
        order += QStringLiteral(" LIMIT %1").arg(limit);
    }
    QSqlQuery q = ctx.db.exec(kRateColumns + where + order, binds);
    QJsonArray out;
    while (q.next())
        out.append(rateJson(q));
    return HttpResponse::json(QJsonObject{{QStringLiteral("results"), out}});
}

HttpResponse currentRate(ServerContext &ctx, const HttpRequest &req)
{
    const SchoolId school = req.user.school;
    const QString c = req.queryValue(QStringLiteral("currency")).trimmed();
    if (c.isEmpty())
        badRequest(QStringLiteral("currency: This field is required."));
    const auto code = CurrencyCode::parse(c);
    if (!code)
        badRequest(QStringLiteral("currency: Give a currency code of three capital letters."));
    const QDate day = queryDate(req, QStringLiteral("date")).value_or(schoolToday(ctx.db, school));
    QSqlQuery q = ctx.db.exec(
        kRateColumns + QStringLiteral("WHERE x.school_id = ? AND x.currency = ? AND "
                                      "x.rate_date <= ? ORDER BY x.rate_date DESC LIMIT 1"),
        {school.id, code->code, isoDate(day)});
    if (!q.next())
        throw ApiError(404, QStringLiteral("No rate of %1 is recorded on or before %2.")
                                .arg(displayName(*code), isoDate(day)));
    return HttpResponse::json(rateJson(q));
}

HttpResponse recordRate(ServerContext &ctx, HttpRequest &req)
{
    const QJsonObject body = objectBody(req);
    Transaction tx(ctx.db);
    const RateInput in = readRate(ctx.db, req.user.school, body);
    const auto [stored, id] = storeRate(ctx.db, req, in);
    tx.commit();
    return HttpResponse::json(rateById(ctx.db, req.user.school, id),
                              stored == Stored::Created ? 201 : 200);
}

HttpResponse importRates(ServerContext &ctx, HttpRequest &req)
{
    const QJsonObject body = objectBody(req);
    const QJsonValue rows = body.value(QStringLiteral("rates"));
    if (!rows.isArray())
        badRequest(QStringLiteral("rates: Give a list of {date, currency, rate, source}."));
    if (rows.toArray().size() > kMaxImportRows)
        throw ApiError(413, QStringLiteral("At most %1 rates per import.").arg(kMaxImportRows));
    const bool replaceAll = boolean(body, QStringLiteral("replace"), false);
    int created = 0, replaced = 0, unchanged = 0;
    QJsonArray refused;
    int index = 0;
    for (const QJsonValue &v : rows.toArray()) {
        const int row = index++;
        // Each row is its own transaction: a refused row leaves the others recorded.
        try {
            if (!v.isObject())
                badRequest(QStringLiteral("Each rate must be {date, currency, rate, source}."));
            Transaction tx(ctx.db);
            RateInput in = readRate(ctx.db, req.user.school, v.toObject());
            in.replace = in.replace || replaceAll;
            const Stored stored = storeRate(ctx.db, req, in).first;
            tx.commit();
            (stored == Stored::Created    ? created
             : stored == Stored::Replaced ? replaced
                                          : unchanged)++;
        } catch (const ApiError &e) {
            refused.append(
                QJsonObject{{QStringLiteral("row"), row}, {QStringLiteral("detail"), e.detail()}});
        }
    }
    return HttpResponse::json(QJsonObject{{QStringLiteral("created"), created},
                                          {QStringLiteral("replaced"), replaced},
                                          {QStringLiteral("unchanged"), unchanged},
                                          {QStringLiteral("refused"), refused}});
}

} // namespace

void registerExchangeRateRoutes(Router &router, ServerContext &ctx)
{
    router.add(QStringLiteral("GET"), QStringLiteral("/api/exchange-rates/"), AnyRole,
               [&ctx](HttpRequest &req) { return listRates(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/exchange-rates/current/"), AnyRole,
               [&ctx](HttpRequest &req) { return currentRate(ctx, req); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/exchange-rates/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return recordRate(ctx, req); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/exchange-rates/import/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return importRates(ctx, req); });
}

} // namespace korvane::server
