// The audit trail as the office reads it: the change of an entry line by line, and the export.
#include "core/audit_trail.h"
#include "core/csv_reader.h"

#include <QJsonArray>
#include <QTest>

using namespace korvane;

// Both data-driven tests take plain values and compare text, while the CSV test builds its own
// entries. Nothing is shared between them.
class TstAuditTrail : public QObject {
    Q_OBJECT

private slots:
    void changeLines_data();
    void changeLines();
    void csvHoldsEveryEntryAsText();
    void kindLabels_data();
    void kindLabels();
};

void TstAuditTrail::changeLines_data()
{
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<QJsonObject>("after");
    QTest::addColumn<QStringList>("lines");
    // An empty "before" stands for a record just made: every field is listed with its value and no
    // arrow.
    QTest::newRow("made") << QJsonObject() << QJsonObject{{"amount", 25.5}, {"status", "used"}}
                          << QStringList{"amount: 25.5", "status: used"};
    // The description is equal on both sides and gives no line, so the reader sees only the date.
    QTest::newRow("changed, the same left out")
        << QJsonObject{{"date", "2026-12-01"}, {"description", "Chalk"}}
        << QJsonObject{{"date", "2026-12-02"}, {"description", "Chalk"}}
        << QStringList{"date: 2026-12-01 → 2026-12-02"};
    // A key missing from "after" is reported as removed, while a key still there with an empty
    // text shows a dash. The two cases must stay distinct.
    QTest::newRow("removed and emptied")
        << QJsonObject{{"bank", "CBZ"}, {"notes", "x"}} << QJsonObject{{"notes", ""}}
        << QStringList{"bank: CBZ (removed)", "notes: x → —"};
    // Flags read as yes and no, and a nested list is written as compact JSON. "lines" is new, so
    // it has no arrow.
    QTest::newRow("nested and flags")
        << QJsonObject{{"is_active", true}}
        << QJsonObject{{"is_active", false}, {"lines", QJsonArray{1, 2}}}
        << QStringList{"is_active: yes → no", "lines: [1,2]"};
    // No change gives an empty list, not a list with one empty line.
    QTest::newRow("nothing changed")
        << QJsonObject{{"a", 1}} << QJsonObject{{"a", 1}} << QStringList();
}

void TstAuditTrail::changeLines()
{
    QFETCH(QJsonObject, before);
    QFETCH(QJsonObject, after);
    QFETCH(QStringList, lines);
    // The order of the lines is checked too: the rows expect the keys in alphabetical order, which
    // is how QJsonObject keeps them.
    QCOMPARE(auditChangeLines(before, after), lines);
}

void TstAuditTrail::csvHoldsEveryEntryAsText()
{
    // The second entry has no address and no record id, so absent fields must not shift the
    // columns after them.
    const QList<QJsonObject> entries{
        QJsonObject{{"at", "2027-01-03T10:00:00.000Z"},
                    {"user_name", "Senior Bursar"},
                    {"address", "127.0.0.1"},
                    {"kind", "close"},
                    {"record_type", "closed_period"},
                    {"record_id", "4"},
                    {"record_label", "Up to 2026-12-31"},
                    {"before", QJsonObject{{"closed_up_to", QJsonValue()}}},
                    {"after", QJsonObject{{"closed_up_to", "2026-12-31"}, {"reason", "Reported"}}}},
        QJsonObject{{"at", "2027-01-03T09:00:00.000Z"},
                    {"user_name", "clerk"},
                    {"kind", "sign_in_failed"},
                    {"record_type", "user"},
                    {"record_label", "=HYPERLINK(\"x\")"},
                    {"before", QJsonValue()},
                    {"after", QJsonValue()}}};
    // Reading the export back tests the quoting as well, since one label contains quotation marks.
    const CsvParseResult table = parseCsv(auditTrailCsv(entries));
    // One heading row and two entries, so the entries start at index 1, in the order given.
    QCOMPARE(table.rows.size(), 3);
    QCOMPARE(table.rows[1].value(1), QStringLiteral("Senior Bursar"));
    QCOMPARE(table.rows[1].value(3), QStringLiteral("Books closed"));
    QCOMPARE(table.rows[1].value(6), QStringLiteral("Up to 2026-12-31"));
    // A null value shows as a dash, like an empty one, and the lines of one entry share a cell,
    // joined by "; ".
    QCOMPARE(table.rows[1].value(7),
             QStringLiteral("closed_up_to: — → 2026-12-31; reason: Reported"));
    QCOMPARE(table.rows[2].value(3), QStringLiteral("Failed sign-in"));
    // A name typed at sign-in as a formula stays text in a spreadsheet.
    QCOMPARE(table.rows[2].value(6), QStringLiteral("'=HYPERLINK(\"x\")"));
    // Nulls on both sides mean there is no change to tell, so the cell is empty.
    QCOMPARE(table.rows[2].value(7), QString());
}

void TstAuditTrail::kindLabels_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("recordType");
    QTest::addColumn<QString>("label");
    // A close is worded by what was closed, so the kind alone is not enough for a label.
    QTest::newRow("a clerk's day closed") << "close"
                                          << "day_close"
                                          << "Day closed";
    QTest::newRow("a clerk's day reopened") << "reopen"
                                            << "day_close"
                                            << "Day reopened";
    QTest::newRow("the books closed") << "close"
                                      << "closed_period"
                                      << "Books closed";
    QTest::newRow("the books reopened") << "reopen"
                                        << "closed_period"
                                        << "Books reopened";
    // Without a record type the label falls back to the general word, which suits a filter
    // covering every sort of record.
    QTest::newRow("a close of anything (the filter)") << "close"
                                                      << ""
                                                      << "Closed";
    QTest::newRow("other kinds whatever the record") << "approve"
                                                     << "receipt"
                                                     << "Approved";
    // An unknown kind is passed through unchanged, so an entry of a new kind still has a readable
    // label.
    QTest::newRow("a kind not known stays as sent") << "merge"
                                                    << "student"
                                                    << "merge";
}

void TstAuditTrail::kindLabels()
{
    QFETCH(QString, kind);
    QFETCH(QString, recordType);
    QFETCH(QString, label);
    QCOMPARE(auditKindLabel(kind, recordType), label);
}

QTEST_GUILESS_MAIN(TstAuditTrail)
#include "tst_audit_trail.moc"
