/*
 * Checks how the text of a rates file becomes a preview, with an action and a detail for each row,
 * or one error for the whole file. The currency, the fallback source, today's date and the rates
 * already recorded are all passed in, so the fixed values below make the results independent of
 * the clock. The first table follows readable files on to toSend, with and without replacing. The
 * second covers files that can't be used and a line that lacks a source.
 */
#include "core/rate_import.h"

#include <QTest>

using namespace korvane;

using Action = RateImportRow::Action;
Q_DECLARE_METATYPE(QList<int>)

class TestRateImport : public QObject {
    Q_OBJECT
private slots:
    void preview_data();
    void preview();
    void unreadableFiles_data();
    void unreadableFiles();
};

namespace {
// One day after the newest recorded rate; 4 January is therefore the first day still to come.
const QDate kToday(2027, 1, 3);
// Rates are whole numbers of millionths: 27'000'000 is the 27.00 that a Replace row names in its
// detail.
const QList<RecordedRate> kRecorded{
    {QDate(2027, 1, 2), {CurrencyCode::zwg(), 27'000'000}, QStringLiteral("RBZ")},
    {QDate(2027, 1, 1), {CurrencyCode::zwg(), 26'900'000}, QStringLiteral("RBZ")},
    // Another currency's day does not count against ZiG's.
    {QDate(2026, 12, 31), {CurrencyCode{QStringLiteral("ZAR")}, 1'450'000}, QStringLiteral("SARB")},
};
} // namespace

// Each line's fate, as the preview shows it before anything is sent.
void TestRateImport::preview_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("actions");
    QTest::addColumn<QString>("lastDetail");
    QTest::addColumn<int>("sentWithReplace");

    // The column holds ints, so the actions are cast here, and preview() casts the ones it gets in
    // the same way.
    const auto a = [](std::initializer_list<Action> l) {
        QList<int> out;
        for (Action x : l)
            out << int(x);
        return out;
    };
    // The header gives no row. The second rate has no source of its own and must take the fallback
    // passed by preview().
    QTest::newRow("header, new days, default source")
        << QByteArray("date,rate,source\n2026-12-31,26.85,RBZ interbank\n2026-12-30,26.8\n")
        << a({Action::Record, Action::Record}) << "" << 2;
    // 26.90 equals the recorded 26'900'000 and is left alone; 27.05 differs from 27'000'000 and
    // would replace it. So one row is sent. The CRLF line ends must not become part of the rate.
    QTest::newRow("a recorded day, same and other rate")
        << QByteArray("2027-01-01,26.90\r\n2027-01-02,27.05\r\n")
        << a({Action::Same, Action::Replace}) << "Replaces 27.00" << 1;
    QTest::newRow("another currency's day is new")
        << QByteArray("2026-12-31,26.85\n") << a({Action::Record}) << "" << 1;
    // A refused line doesn't hold back the others: the good one before it is still sent.
    QTest::newRow("bad date") << QByteArray("2026-12-30,26.8\n30/12/2026,26.8\n")
                              << a({Action::Record, Action::Refuse})
                              << "\"30/12/2026\" is not a date (YYYY-MM-DD)" << 1;
    QTest::newRow("a day to come") << QByteArray("2027-01-04,27.1\n") << a({Action::Refuse})
                                   << "2027-01-04 is a day still to come" << 0;
    QTest::newRow("zero rate") << QByteArray("2026-12-30,0\n") << a({Action::Refuse})
                               << "\"0\" is not a rate above zero with at most six places" << 0;
    QTest::newRow("seven places") << QByteArray("2026-12-30,26.1234567\n") << a({Action::Refuse})
                                  << "\"26.1234567\" is not a rate above zero with at most six "
                                     "places"
                                  << 0;
    // The first line for a day stands and the later one is refused, even though its rate differs.
    QTest::newRow("a day twice") << QByteArray("2026-12-30,26.8\n2026-12-30,26.9\n")
                                 << a({Action::Record, Action::Refuse})
                                 << "2026-12-30 is given already on line 1" << 1;
    // Inside quotes the comma belongs to the source and doesn't start a fourth field.
    QTest::newRow("quoted with a comma in the source")
        << QByteArray("2026-12-30,\"26.80\",\"RBZ, interbank\"\n") << a({Action::Record}) << ""
        << 1;
}

void TestRateImport::preview()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, actions);
    QFETCH(QString, lastDetail);
    QFETCH(int, sentWithReplace);
    const RateImportPreview p = previewRateImport(
        file, CurrencyCode::zwg(), QStringLiteral("RBZ interbank"), kToday, kRecorded);
    QCOMPARE(p.error, QString());
    QList<int> got;
    for (const RateImportRow &r : p.rows)
        got << int(r.action);
    QCOMPARE(got, actions);
    // last() needs a list that is not empty. The comparison above ends the test when the rows
    // don't match, and each table row expects at least one action.
    QCOMPARE(p.rows.last().detail, lastDetail);
    QCOMPARE(p.toSend(true).size(), sentWithReplace);
    // Without leave to replace, just the new days go out; for the recorded days that means 0
    // instead of 1.
    QCOMPARE(p.toSend(false).size(), p.count(Action::Record));
    for (const RateImportRow &r : p.rows)
        if (r.action != Action::Refuse)
            QVERIFY(!r.rate.source.isEmpty());
}

void TestRateImport::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("rowDetail");
    // The bytes ff and fe can't occur in UTF-8. The error is for the whole file, so the good first
    // line isn't sent either.
    QTest::newRow("not utf-8") << QByteArray("2026-12-30,26.8\n\xff\xfe") << "RBZ"
                               << "The file is not UTF-8 text"
                               << "";
    QTest::newRow("empty") << QByteArray("") << "RBZ"
                           << "The file holds no rates"
                           << "";
    QTest::newRow("header only") << QByteArray("Date,Rate\n") << "RBZ"
                                 << "The file holds no rates"
                                 << "";
    // A source of one blank counts as none. The file itself is readable, so the message is on the
    // row and the file's error stays empty.
    QTest::newRow("no source anywhere") << QByteArray("2026-12-30,26.8\n") << " "
                                        << ""
                                        << "No source: say where the rate was published";
}

void TestRateImport::unreadableFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, source);
    QFETCH(QString, error);
    QFETCH(QString, rowDetail);
    const RateImportPreview p =
        previewRateImport(file, CurrencyCode::zwg(), source, kToday, kRecorded);
    QCOMPARE(p.error, error);
    // A file without rows counts as an empty detail, which avoids calling first() on an empty
    // list.
    QCOMPARE(p.rows.isEmpty() ? QString() : p.rows.first().detail, rowDetail);
    QVERIFY(p.toSend(true).isEmpty());
}

QTEST_GUILESS_MAIN(TestRateImport)
#include "tst_rate_import.moc"
