#include "ui/page_read.h"

#include <QTest>

#include <memory>

using namespace korvane;

class TestPageRead : public QObject {
    Q_OBJECT
private slots:
    void aNewerReadOvertakesAnOlder();
    void claimShowsAnOlderAnswerOnlyBeforeANewerOne();
    void nothingIsShownOnAGonePage();
};

void TestPageRead::aNewerReadOvertakesAnOlder()
{
    QObject page;
    PageRead read(&page);
    QVERIFY(!read.started());
    PageRead::Ticket first = read.start();
    QVERIFY(first.current());
    PageRead::Ticket second = read.start();
    QVERIFY(read.started());
    // The first answer arrives, in either order, after the second read began: it is stale.
    QVERIFY(!first.current());
    QVERIFY(second.current());
    // Reads of another kind on the same page do not overtake each other.
    PageRead other(&page);
    PageRead::Ticket elsewhere = other.start();
    QVERIFY(second.current());
    QVERIFY(elsewhere.current());
}

void TestPageRead::claimShowsAnOlderAnswerOnlyBeforeANewerOne()
{
    QObject page;
    PageRead read(&page);
    PageRead::Ticket first = read.start();
    PageRead::Ticket second = read.start();
    PageRead::Ticket third = read.start();
    QVERIFY(second.claim()); // the second answers first: shown
    QVERIFY(!first.claim()); // the first then has nothing newer to say
    QVERIFY(third.claim());
    QVERIFY(third.claim()); // asked again by the same read
}

void TestPageRead::nothingIsShownOnAGonePage()
{
    auto page = std::make_unique<QObject>();
    auto read = std::make_unique<PageRead>(page.get());
    PageRead::Ticket ticket = read->start();
    page.reset(); // the page is deleted while its read waits for the server
    QVERIFY(!ticket.current());
    QVERIFY(!ticket.claim());
    read.reset(); // and its members with it: the ticket outlives them safely
    QVERIFY(!ticket.current());
    QVERIFY(!ticket.claim());
}

QTEST_GUILESS_MAIN(TestPageRead)
#include "tst_page_read.moc"
