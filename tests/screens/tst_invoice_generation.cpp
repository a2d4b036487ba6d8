// Invoice generation against the real korvane-server: each mode makes the invoices it should,
// and an unanswered request retried bills nobody twice.
#include "screen_fixture.h"

#include "areas/invoices/invoice_generation_screen.h"
#include "core/json_util.h"
#include "server/server_process.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace korvane;
using namespace korvane::test;

namespace {

// A loopback proxy in front of the server. While `holdGeneration` is set, a generation request
// reaches the server, but its answer is either cut off (the connection is dropped) or never
// delivered (the connection is kept silent).
class GenerationProxy : public QObject {
public:
    // Both faults let the server do its work: DropAnswer fails the client at once, while
    // HoldAnswer leaves it waiting until its own time limit ends the request.
    enum class Fault { None, DropAnswer, HoldAnswer };

    explicit GenerationProxy(quint16 upstream) : m_upstream(upstream)
    {
        // Port 0 lets the system pick a free one, which url() reads back afterwards.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is drained.
            while (QTcpSocket *client = m_server.nextPendingConnection())
                pipe(client);
        });
    }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
    }

    // Read whenever data arrives, so a test can switch it between two requests without building a
    // new proxy.
    Fault fault = Fault::None;
    int faulted = 0; // generation answers the server gave that the client never got

private:
    void pipe(QTcpSocket *client)
    {
        // Each client gets its own upstream socket as a child, so deleting the client deletes both
        // ends.
        auto *upstream = new QTcpSocket(client);
        // Shared by the two handlers below: the request side marks the connection and the answer
        // side decides by that mark. It is kept per connection, so other requests running at the
        // same time pass untouched.
        auto faulty = std::make_shared<bool>(false);
        // Connecting is asynchronous, but the socket buffers what is written meanwhile, so a
        // request that arrives early is not lost.
        upstream->connectToHost(QHostAddress::LocalHost, m_upstream);
        connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream, faulty] {
            const QByteArray data = client->readAll();
            // Only the piece that opens with the request line matches. The mark stays on while the
            // rest of the body follows in further pieces.
            if (fault != Fault::None && data.startsWith("POST /api/invoices/generate/"))
                *faulty = true;
            // The request is forwarded even when marked. This is the point of the proxy: the
            // invoices get made and only the news of it is lost.
            upstream->write(data);
        });
        connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream, faulty] {
            const QByteArray data = upstream->readAll();
            if (!*faulty) {
                client->write(data);
                return;
            }
            // Only 2xx answers count, so a request the server refused cannot pass for one that
            // made invoices.
            if (data.startsWith("HTTP/1.1 2"))
                ++faulted;
            *faulty = false;
            // abort() closes at once and discards anything unsent, which the client sees as a
            // broken connection.
            if (fault == Fault::DropAnswer)
                client->abort();
            // HoldAnswer: the answer is swallowed and the client waits.
        });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // disconnectFromHost() first sends what is still buffered, so an answer followed by the
        // server closing arrives whole.
        connect(upstream, &QTcpSocket::disconnected, client,
                [client] { client->disconnectFromHost(); });
    }

    QTcpServer m_server;
    quint16 m_upstream;
};

} // namespace

// The tests share one server, so each case picks its own due date, counted in days from today, and
// finds its invoices again by that date. The results are read through m_client and not from the
// page, which keeps the check independent of what the page claims.
class TestInvoiceGeneration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void eachMode_data();
    void eachMode();
    void secondBillingListsWhoHasOneAndBillsTheOthers();
    void studentChoiceIsSearchable();
    void unansweredRetryBillsOnce_data();
    void unansweredRetryBillsOnce();

private:
    // The page, opened over a root page, with its lists loaded.
    InvoiceGenerationScreen *open(ServiceFixture &fx, Navigator &nav, std::optional<bool> *closed);
    // Invoices the server holds with this due date, by student id.
    QMultiHash<qint64, QJsonObject> invoicesDue(const QDate &due);
    // An empty grade selects every student.
    QList<qint64> studentIds(const QString &grade = {});

    ServerProcess m_server;
    // Talks to the server directly, never through the proxy, so it sees the true state even while
    // answers to the page are being lost. It is created once the server has started, because it
    // needs the base URL.
    std::unique_ptr<ApiClient> m_client;
};

void TestInvoiceGeneration::initTestCase()
{
    Navigator::setAnimationsEnabled(false);
    QVERIFY2(m_server.start(), m_server.output().constData());
    m_client = std::make_unique<ApiClient>(m_server.baseUrl());
    // Checks for a token because the tests rely on this login for their own requests.
    QVERIFY(!m_client->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword())
                 .value(QLatin1String("access"))
                 .toString()
                 .isEmpty());
}

// Gives null when the login fails or the lists do not load, so callers check the pointer before
// anything else. The closed flag stays empty while the page is open and then takes the page's
// result, which tells "still open" from "closed without success".
InvoiceGenerationScreen *TestInvoiceGeneration::open(ServiceFixture &fx, Navigator &nav,
                                                     std::optional<bool> *closed)
{
    if (!QCoro::waitFor(
             fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
             .ok())
        return nullptr;
    nav.resize(1000, 900);
    nav.push(new Page(QStringLiteral("Root")));
    auto *page = new InvoiceGenerationScreen(*fx.api);
    nav.push(page, [closed](bool result) { *closed = result; });
    nav.show();
    // QTest::qWaitFor is used because the QTRY macros contain a bare return, which does not
    // compile in a function that returns a pointer.
    if (!QTest::qWaitFor(
            [page] {
                return !page->isLoadingFeeTypes() && !page->isLoadingStudents() &&
                       !page->feeTypes().isEmpty() && !page->students().isEmpty();
            },
            10000))
        return nullptr;
    return page;
}

QMultiHash<qint64, QJsonObject> TestInvoiceGeneration::invoicesDue(const QDate &due)
{
    // A multi-hash, because one student can hold several invoices with the same due date when each
    // fee type is billed separately.
    QMultiHash<qint64, QJsonObject> out;
    // The query narrows the list to start from today, which covers invoices made during this run.
    // The due date is then compared here as ISO text.
    const QJsonArray all = m_client
                               ->get(QStringLiteral("/api/invoices/?start_date=") +
                                     QDate::currentDate().toString(Qt::ISODate))
                               .array();
    for (const QJsonValue &v : all) {
        const QJsonObject o = v.toObject();
        if (o.value(QLatin1String("due_date")).toString() == due.toString(Qt::ISODate))
            out.insert(qint64(o.value(QLatin1String("student_id")).toDouble()), o);
    }
    return out;
}

QList<qint64> TestInvoiceGeneration::studentIds(const QString &grade)
{
    QList<qint64> ids;
    for (const QJsonValue &v : m_client->get(QStringLiteral("/api/students/")).array()) {
        const QJsonObject s = v.toObject();
        if (grade.isEmpty() || jsonText(s.value(QLatin1String("grade"))) == grade)
            ids << qint64(s.value(QLatin1String("id")).toDouble());
    }
    return ids;
}

void TestInvoiceGeneration::eachMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("separate");
    QTest::addColumn<int>("dueInDays"); // keeps each row's invoices apart on the server

    QTest::newRow("single student, one combined invoice")
        << int(GenerationMode::Individual) << false << 40;
    QTest::newRow("a grade, one invoice per fee type") << int(GenerationMode::Grade) << true << 41;
    QTest::newRow("all students, combined") << int(GenerationMode::Bulk) << false << 42;
}

void TestInvoiceGeneration::eachMode()
{
    QFETCH(int, mode);
    QFETCH(bool, separate);
    QFETCH(int, dueInDays);
    ServiceFixture fx({}, m_server.baseUrl());
    Navigator nav;
    std::optional<bool> closed;
    // The page closes itself on success and may be destroyed, which the guarded pointer notices.
    QPointer<InvoiceGenerationScreen> page = open(fx, nav, &closed);
    QVERIFY(page);

    page->findChild<QPushButton *>(QStringLiteral("mode:") +
                                   generationModeText(GenerationMode(mode)))
        ->click();
    // Changing the mode can load the students again, so this waits before reading the list.
    QTRY_VERIFY(!page->isLoadingStudents());
    QList<qint64> billed;
    if (mode == int(GenerationMode::Individual)) {
        // Needs at least six students in the list.
        const QJsonObject student = page->students().at(5).toObject();
        page->selectStudent(jsonText(student.value(QLatin1String("id"))));
        billed << qint64(student.value(QLatin1String("id")).toDouble());
    } else if (mode == int(GenerationMode::Grade)) {
        auto *grades = page->findChild<QComboBox *>(QStringLiteral("gradeCombo"));
        QVERIFY(grades);
        // Looked up by the item's data and not by its label, which also carries the head count. A
        // missing grade gives -1 and an empty text, so the comparison below fails.
        const int i = grades->findData(QStringLiteral("3"));
        // The expected students come from the server, so the count in the label is checked against
        // a second source.
        billed = studentIds(QStringLiteral("3"));
        QCOMPARE(grades->itemText(i), QStringLiteral("3 (%1 students)").arg(billed.size()));
        page->selectGrade(QStringLiteral("3"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("targetNotice"))->text(),
                 QStringLiteral("Invoices will be generated for all students in 3"));
    } else {
        billed = studentIds();
    }
    QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("generateButton"))->text(),
             generateButtonLabel(GenerationMode(mode)));

    // Nothing is sent while the form is incomplete.
    page->findChild<QPushButton *>(QStringLiteral("generateButton"))->click();
    QCOMPARE(nav.toast()->text(), QStringLiteral("Please add at least one line item"));
    page->findChild<QPushButton *>(QStringLiteral("addItemButton"))->click();
    page->findChild<QPushButton *>(QStringLiteral("generateButton"))->click();
    QCOMPARE(nav.toast()->text(), QStringLiteral("Line item 1: Please select a fee type"));
    // The payload is logged when a request is made, so the absence of this heading shows that both
    // clicks stopped at validation.
    QVERIFY(!fx.log.contains(QStringLiteral("=== Invoice Generation Payload ===")));
    QVERIFY(!closed.has_value());
    // Drops the incomplete line, so the two added next have the indexes 0 and 1.
    page->removeLineItem(0);

    // Two lines: the first typed through its fields, the second at the fee type's own price.
    page->findChild<QPushButton *>(QStringLiteral("addItemButton"))->click();
    page->findChild<QPushButton *>(QStringLiteral("addItemButton"))->click();
    const QJsonObject tuition = page->feeTypes().at(0);
    const QJsonObject second = page->feeTypes().at(1);
    // withFeeType builds a changed copy of the line, and updateLineItem puts it back into the
    // form.
    page->updateLineItem(0, withFeeType(page->form().lines.at(0), tuition));
    page->updateLineItem(1, withFeeType(page->form().lines.at(1), second));
    // Lets the page handle what the updates have posted before its input fields are looked up.
    QCoreApplication::processEvents();
    const QList<QLineEdit *> prices =
        page->findChildren<QLineEdit *>(QStringLiteral("unitPriceField"));
    const QList<QLineEdit *> quantities =
        page->findChildren<QLineEdit *>(QStringLiteral("quantityField"));
    QCOMPARE(prices.size(), 2);
    // The field already holds the fee type's price, so it is emptied first; otherwise the typed
    // digits would join the old ones. The quantity is selected for the same reason.
    prices[0]->clear();
    QTest::keyClicks(prices[0], QStringLiteral("120.25"));
    quantities[0]->selectAll();
    QTest::keyClicks(quantities[0], QStringLiteral("2"));
    const Money secondPrice = feeTypeDefaultAmount(second);
    // A price of zero would leave the total the same with or without the second line, and the sum
    // below would prove nothing.
    QVERIFY(secondPrice > Money());
    // The first line is 2 × 120.25 = 240.50, written as 24050 cents so that no floating-point
    // rounding enters the expected value.
    const Money combined = Money::fromCents(24050) + secondPrice;
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("totalText"))->text(), combined.display());

    auto *check = page->findChild<QCheckBox *>(QStringLiteral("separateInvoicesCheck"));
    // isVisibleTo asks whether the box would show whenever the page does, whatever the state of
    // the window above it.
    QVERIFY(check->isVisibleTo(page));
    check->setChecked(separate);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("separateSubtitle"))->text(),
             separate ? QStringLiteral("Will generate 2 separate invoices")
                      : QStringLiteral("Will generate 1 combined invoice with 2 line items"));
    const QDate due = QDate::currentDate().addDays(dueInDays);
    page->setDueDate(due);

    QCoro::waitFor(page->generateInvoices());
    QCOMPARE(closed.value_or(false), true);
    // Separate billing makes one invoice per line, so 10 students with 2 lines give 20 invoices,
    // and a combined one gives 10.
    const int expected = int(billed.size()) * (separate ? 2 : 1);
    QCOMPARE(nav.toast()->text(), QStringLiteral("✓ Successfully generated %1 invoice%2")
                                      .arg(expected)
                                      .arg(expected > 1 ? QStringLiteral("s") : QString()));

    // The server holds exactly the invoices asked for, each student billed the full amount.
    const QMultiHash<qint64, QJsonObject> made = invoicesDue(due);
    QCOMPARE(made.size(), expected);
    for (const qint64 id : std::as_const(billed)) {
        Money total;
        const QList<QJsonObject> own = made.values(id);
        // In both layouts a student's invoices have to add up to the same sum. This would expose a
        // line billed twice, or left out, even when the number of invoices is right.
        QCOMPARE(own.size(), separate ? 2 : 1);
        for (const QJsonObject &inv : own)
            total += Money::fromJson(inv.value(QLatin1String("total_amount")));
        QCOMPARE(total, combined);
    }
}

// A grade billed again (a second bursar, or one without the retry reference): the page lists
// the student who already has the invoice, and going on bills only the others.
void TestInvoiceGeneration::secondBillingListsWhoHasOneAndBillsTheOthers()
{
    ServiceFixture fx({}, m_server.baseUrl());
    Navigator nav;
    std::optional<bool> closed;
    QPointer<InvoiceGenerationScreen> page = open(fx, nav, &closed);
    QVERIFY(page);
    const QList<qint64> grade = studentIds(QStringLiteral("4"));
    // With a single student there would be no others left to bill.
    QVERIFY(grade.size() >= 2);
    const QDate due = QDate::currentDate().addDays(60);
    const QJsonObject feeType = page->feeTypes().at(0);
    // Posted past the page and without a client_ref, so the server cannot take the page's later
    // request for a repeat of this one.
    QCOMPARE(m_client
                 ->post(QStringLiteral("/api/invoices/generate/"),
                        QJsonObject{{"generation_mode", "INDIVIDUAL"},
                                    {"student_id", grade.first()},
                                    {"due_date", due.toString(Qt::ISODate)},
                                    {"line_items",
                                     QJsonArray{QJsonObject{{"fee_type_id", feeType.value("id")},
                                                            {"description", "Tuition"},
                                                            {"unit_price", 100}}}}})
                 .status,
             201);

    page->setMode(GenerationMode::Grade);
    QTRY_VERIFY(!page->isLoadingStudents());
    page->selectGrade(QStringLiteral("4"));
    page->findChild<QPushButton *>(QStringLiteral("addItemButton"))->click();
    page->updateLineItem(0, withFeeType(page->form().lines.at(0), feeType));
    page->setDueDate(due);
    // Clicked and not awaited: generation pauses for the dialog, and the test has to stay free to
    // answer it.
    page->findChild<QPushButton *>(QStringLiteral("generateButton"))->click();
    QPointer<AlertDialog> ask;
    // The assignment sits inside the condition, so the search is repeated until the dialog appears
    // and the pointer is then ready for use.
    QTRY_VERIFY_WITH_TIMEOUT(
        (ask = page->findChild<AlertDialog *>(QStringLiteral("alreadyBilledDialog"))), 10000);
    auto *list = ask->findChild<QListWidget *>(QStringLiteral("alreadyBilledList"));
    QCOMPARE(list->count(), 1);
    QVERIFY(list->item(0)->text().contains(QStringLiteral(" — INV-")));
    QCOMPARE(invoicesDue(due).size(), 1); // nothing made yet
    ask->findChild<QPushButton *>(QStringLiteral("dialogButton:Bill the Others"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(closed.has_value(), 10000);
    QCOMPARE(*closed, true);
    const QMultiHash<qint64, QJsonObject> made = invoicesDue(due);
    // The one posted directly plus one for each of the others gives the size of the grade. The
    // loop then makes sure that nobody has two while somebody else has none.
    QCOMPARE(made.size(), grade.size());
    for (const qint64 id : grade)
        QCOMPARE(made.count(id), 1);
}

void TestInvoiceGeneration::studentChoiceIsSearchable()
{
    ServiceFixture fx({}, m_server.baseUrl());
    Navigator nav;
    std::optional<bool> closed;
    QPointer<InvoiceGenerationScreen> page = open(fx, nav, &closed);
    QVERIFY(page);
    auto *combo = page->findChild<QComboBox *>(QStringLiteral("studentCombo"));
    QVERIFY(combo && combo->isEditable());
    const QJsonObject wanted = page->students().at(7).toObject();
    const QString name = studentDisplayName(wanted);
    combo->lineEdit()->setFocus();
    // Types the name without its first and last letter, so "Moyo" would become "oy". A completer
    // that matches only from the start of the text would not find it.
    QTest::keyClicks(combo->lineEdit(), name.left(name.size() - 1).mid(1));
    QCompleter *completer = combo->completer();
    QTRY_VERIFY(completer->popup()->isVisible());
    QVERIFY(completer->completionCount() >= 1);
    // Fewer matches than students shows that the typed text really filters the list.
    QVERIFY(completer->completionCount() < page->students().size());
    int row = 0;
    // Several students may contain the typed letters, so the matches are walked until the wanted
    // one is current. Running off the end leaves row equal to the count, which the next check
    // catches.
    for (; row < completer->completionCount(); ++row) {
        completer->setCurrentRow(row);
        if (completer->currentCompletion() == studentChoiceText(wanted))
            break;
    }
    QVERIFY(row < completer->completionCount());
    // The popup shows the completer's filtered model, so it needs the completer's own index and
    // not a row of the combo box.
    completer->popup()->setCurrentIndex(completer->currentIndex());
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    // Compares the id kept in the form and not the visible text, since the id is what says who
    // gets billed.
    QTRY_COMPARE(page->form().studentId.value_or(QString()),
                 jsonText(wanted.value(QLatin1String("id"))));
}

void TestInvoiceGeneration::unansweredRetryBillsOnce_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("dueInDays");
    QTest::newRow("answer lost on the way") << int(GenerationProxy::Fault::DropAnswer)
                                            << QStringLiteral("Error generating invoices") << 50;
    QTest::newRow("answer later than the page waits")
        << int(GenerationProxy::Fault::HoldAnswer)
        << QStringLiteral("Invoice generation timed out. Please check:") << 51;
}

void TestInvoiceGeneration::unansweredRetryBillsOnce()
{
    QFETCH(int, fault);
    QFETCH(QString, message);
    QFETCH(int, dueInDays);
    GenerationProxy proxy(m_server.port());
    // The page goes through the proxy, while m_client keeps its direct line to the server.
    ServiceFixture fx({}, proxy.url());
    Navigator nav;
    std::optional<bool> closed;
    QPointer<InvoiceGenerationScreen> page = open(fx, nav, &closed);
    QVERIFY(page);
    // Cut to 1.5 seconds, so the case in which the answer never comes does not hold up the run.
    page->setTimeLimit(std::chrono::milliseconds(1500));

    page->setMode(GenerationMode::Grade);
    QTRY_VERIFY(!page->isLoadingStudents());
    page->selectGrade(QStringLiteral("5"));
    page->addLineItem();
    page->updateLineItem(0, withFeeType(page->form().lines.at(0), page->feeTypes().at(0)));
    const QDate due = QDate::currentDate().addDays(dueInDays);
    page->setDueDate(due);
    const QList<qint64> grade = studentIds(QStringLiteral("5"));

    // Switched on only now, after the page has opened and its lists have loaded.
    proxy.fault = GenerationProxy::Fault(fault);
    QString shown;
    // generateInvoices does not finish until the failure dialog is answered, and the test is then
    // inside waitFor. A timer on the same event loop looks for the dialog every 50 ms and presses
    // Retry from there.
    QTimer retry;
    retry.setInterval(50);
    connect(&retry, &QTimer::timeout, this, [&] {
        auto *dialog =
            page ? page->findChild<AlertDialog *>(QStringLiteral("generationFailedDialog"))
                 : nullptr;
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped first, so that a later tick cannot press the button a second time.
        retry.stop();
        // The text is collected now because the dialog may be gone by the time the wait ends.
        for (const QLabel *l : dialog->findChildren<QLabel *>())
            shown += l->text() + QLatin1Char('\n');
        // Cleared before the click, so the answer to the second attempt gets through.
        proxy.fault = GenerationProxy::Fault::None;
        dialog->findChild<QPushButton *>(QStringLiteral("dialogButton:Retry"))->click();
    });
    retry.start();
    QCoro::waitFor(page->generateInvoices());

    QVERIFY2(shown.contains(message), qPrintable(shown));
    QVERIFY(proxy.faulted >= 1); // the server did act on the first request
    QCOMPARE(closed.value_or(false), true);
    // The toast names the whole grade although the first attempt had already made the invoices, so
    // the bursar sees the same result as after an undisturbed run.
    QCOMPARE(nav.toast()->text(),
             QStringLiteral("✓ Successfully generated %1 invoices").arg(grade.size()));
    const QMultiHash<qint64, QJsonObject> made = invoicesDue(due);
    // Two full billings would give twice the size of the grade here.
    QCOMPARE(made.size(), grade.size());
    for (const qint64 id : grade)
        QCOMPARE(made.count(id), 1);

    // Both attempts carried one reference.
    QStringList refs;
    // The reference is read from the logged requests. At least two entries are required, as a
    // single one would trivially equal itself, and all of them must match the first.
    for (const QString &line : std::as_const(fx.log)) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\"client_ref\": \"([^\"]+)\"")).match(line);
        if (m.hasMatch())
            refs << m.captured(1);
    }
    QVERIFY(refs.size() >= 2);
    QCOMPARE(refs.count(refs.first()), refs.size());
}

// Q_OBJECT is used on a class defined in this .cpp, so the generated moc file has to be included
// after it.
QTEST_MAIN(TestInvoiceGeneration)
#include "tst_invoice_generation.moc"
