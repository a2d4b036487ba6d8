// Fee categories and fee types against the real korvane-server.
#include "screen_fixture.h"

#include "areas/fees/fee_categories_screen.h"
#include "areas/fees/fee_types_screen.h"
#include "core/json_util.h"
#include "core/money.h"
#include "server/server_process.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace korvane;
using namespace korvane::test;

namespace {

// A shown navigator with a root page under the page being tested. Tests also read the toast from
// its nav to learn what the page told the user.
struct Window {
    Navigator nav;
    Page *root = new Page(QStringLiteral("Root"));
    Window()
    {
        nav.resize(1000, 760);
        nav.push(root);
        nav.show();
    }
};

// An entry without a name gives an empty string rather than being skipped, so the result is as
// long as the array and its size can be checked as the number of stored records.
QStringList names(const QJsonArray &list)
{
    QStringList out;
    for (const QJsonValue &v : list)
        out << v.toObject().value(QLatin1String("name")).toString();
    return out;
}

// QVERIFY2 returns from this helper and not from the test that called it: a missing button marks
// the test failed under the button's name, but the caller's next lines still run.
void press(QWidget *in, const QString &name)
{
    auto *b = in->findChild<QPushButton *>(name);
    QVERIFY2(b, qPrintable(name));
    b->click();
}

} // namespace

// One server serves all the tests, and Qt Test runs them in the order declared, so records left by
// one are seen by the next. Tests therefore take their counts at the start and compare against
// those. The first test empties the categories and leaves five behind, which the fee type dialog
// in the last test relies on.
class TestFeeScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { Navigator::setAnimationsEnabled(false); }
    void defaultCategoriesNeverTwice();
    void categoryDialogAndDelete();
    void feeTypesFiguresFiltersAndEmptyState();
    void feeTypeDialogCreatesEditsAndArchives();

private:
    void login(ServiceFixture &fx);
    ServerProcess m_server;
    // A second session that goes round the page: it prepares records and reads back what the
    // server really stored, whatever the page is showing.
    ApiClient *m_client = nullptr;
};

void TestFeeScreens::initTestCase()
{
    // If this fails, Qt Test runs none of the tests, so they can count on a started server and a
    // client that exists.
    QVERIFY2(m_server.start(), m_server.output().constData());
    m_client = new ApiClient(m_server.baseUrl());
    m_client->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
}

void TestFeeScreens::login(ServiceFixture &fx)
{
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
}

void TestFeeScreens::defaultCategoriesNeverTwice()
{
    // Start from an empty list.
    for (const QJsonValue &v : m_client->get(QStringLiteral("/api/fee-type-categories/")).array())
        m_client->del(QStringLiteral("/api/fee-type-categories/%1/")
                          .arg(v.toObject().value(QLatin1String("id")).toVariant().toString()));
    // The counts of five below hold only if nothing was left over from the server's own start.
    QVERIFY(m_client->get(QStringLiteral("/api/fee-type-categories/")).array().isEmpty());

    ServiceFixture fx({}, m_server.baseUrl());
    login(fx);
    Window w;
    auto *page = new FeeCategoriesScreen(*fx.api);
    w.nav.push(page);
    QTRY_VERIFY(!page->isLoading());
    // With nothing stored the page offers to load the defaults and hides the add button. The end
    // of this test checks the reverse.
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("emptyState")));
    QVERIFY(
        page->findChild<QToolButton *>(QStringLiteral("loadDefaultsAction"))->isVisibleTo(page));
    QVERIFY(
        !page->findChild<QPushButton *>(QStringLiteral("addCategoryButton"))->isVisibleTo(page));

    // One made by hand already: the default load skips it and creates the other four once,
    // even when pressed twice.
    m_client->post(QStringLiteral("/api/fee-type-categories/"),
                   QJsonObject{{"name", " sdc "}, {"description", "by hand"}});
    // The task is not awaited, so the next call starts while this one is under way: that is the
    // double press. The page read its list before " sdc " was posted, so the skip cannot come from
    // what it was showing. The match ignores case and outer spaces: " sdc " stands for SDC, and 1
    // + 4 gives 5.
    page->loadDefaultCategories();
    QCoro::waitFor(page->loadDefaultCategories());
    QTRY_COMPARE(page->categories().size(), 5);
    QTRY_VERIFY(!page->isLoading());
    // A further load once everything has settled must add nothing either; the stored count below
    // is read after it.
    QCoro::waitFor(page->loadDefaultCategories());
    const QStringList stored =
        names(m_client->get(QStringLiteral("/api/fee-type-categories/")).array());
    QCOMPARE(stored.size(), 5);
    QVERIFY(stored.contains(QStringLiteral("SSF")));
    QVERIFY(stored.contains(QStringLiteral("Sports & Activities")));
    QVERIFY(!stored.contains(QStringLiteral("SDC")));
    QVERIFY(
        !page->findChild<QToolButton *>(QStringLiteral("loadDefaultsAction"))->isVisibleTo(page));
    QVERIFY(page->findChild<QPushButton *>(QStringLiteral("addCategoryButton"))->isVisibleTo(page));
    // Setting the variable saves a picture of the page for looking at. The result of save() is
    // ignored, so a directory that does not exist fails no test.
    if (qEnvironmentVariableIsSet("KORVANE_GRAB"))
        page->grab().save(QStringLiteral("/tmp/inv/fee_categories.png"));
}

void TestFeeScreens::categoryDialogAndDelete()
{
    ServiceFixture fx({}, m_server.baseUrl());
    login(fx);
    Window w;
    auto *page = new FeeCategoriesScreen(*fx.api);
    w.nav.push(page);
    QTRY_VERIFY(!page->isLoading());
    const int before = page->categories().size();

    // The call returns with the dialog open, so the test can fill it in. A name of three spaces
    // counts as empty, and the refusal is shown at once, without waiting for a reply.
    QDialog *dialog = page->showAddEditDialog();
    dialog->findChild<QLineEdit *>(QStringLiteral("categoryNameField"))
        ->setText(QStringLiteral("   "));
    press(dialog, QStringLiteral("dialogButton:Save"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogError"))->text(),
             QStringLiteral("Category name is required"));
    QVERIFY(dialog->isVisible());
    // The outer spaces are trimmed, while the comma and the quotes inside must survive: the record
    // is looked up below as Boarding, "B".
    dialog->findChild<QLineEdit *>(QStringLiteral("categoryNameField"))
        ->setText(QStringLiteral("  Boarding, \"B\"  "));
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("categoryDescriptionField"))
        ->setPlainText(QStringLiteral("Hostel"));
    press(dialog, QStringLiteral("dialogButton:Save"));
    QTRY_COMPARE(page->categories().size(), before + 1);
    QTRY_VERIFY(!page->isLoading());
    QJsonObject made;
    for (const QJsonValue &v : page->categories())
        if (v.toObject().value(QLatin1String("name")) == QStringLiteral("Boarding, \"B\""))
            made = v.toObject();
    // Stops here if the lookup found nothing, since the editing and deleting below need the id of
    // the record just made.
    QVERIFY(!made.isEmpty());

    // Editing sends both keys: a cleared description is stored empty.
    QPointer<QDialog> edit = page->showAddEditDialog(made);
    edit->findChild<QPlainTextEdit *>(QStringLiteral("categoryDescriptionField"))->clear();
    press(edit, QStringLiteral("dialogButton:Save"));
    QTRY_VERIFY(!edit);
    QTRY_VERIFY(!page->isLoading());
    // Goes through QVariant because QJsonValue::toString() gives an empty string for a numeric id.
    const QString id = made.value(QLatin1String("id")).toVariant().toString();
    QCOMPARE(m_client->get(QStringLiteral("/api/fee-type-categories/%1/").arg(id))
                 .object()
                 .value(QLatin1String("description"))
                 .toString(),
             QString());

    // Delete: cancel keeps it; confirm removes it and says so.
    auto answer = [page](const QString &button) {
        // deleteCategory() does not finish until its dialog is answered, so the answer has to be
        // queued before the call. The zero timer fires once waitFor runs the event loop, when the
        // dialog is already open. With page as its context the callback is dropped if the page
        // goes first.
        QTimer::singleShot(0, page, [page, button] {
            auto *d = page->findChild<AlertDialog *>(QStringLiteral("deleteConfirm"));
            QVERIFY(d);
            d->findChild<QPushButton *>(QStringLiteral("dialogButton:") + button)->click();
        });
    };
    answer(QStringLiteral("Cancel"));
    QCoro::waitFor(page->deleteCategory(made));
    // Compared without polling: when the awaited task is done, the page's list is already up to
    // date.
    QCOMPARE(page->categories().size(), before + 1);
    answer(QStringLiteral("Delete"));
    QCoro::waitFor(page->deleteCategory(made));
    QCOMPARE(page->categories().size(), before);
    QCOMPARE(w.nav.toast()->text(), QStringLiteral("Category deleted successfully"));
    // Deleting what is already gone is refused, and said.
    answer(QStringLiteral("Delete"));
    // The object still carries the id of the deleted record, so the question is asked again and
    // the refusal comes after the confirmation.
    QCoro::waitFor(page->deleteCategory(made));
    QCOMPARE(w.nav.toast()->text(), QStringLiteral("Category could not be deleted"));
}

void TestFeeScreens::feeTypesFiguresFiltersAndEmptyState()
{
    ServiceFixture fx({}, m_server.baseUrl());
    login(fx);
    // One without is_active counts as active; one archived.
    m_client->post(QStringLiteral("/api/fee-types/"), QJsonObject{{"name", "Zeta Levy"},
                                                                  {"description", "Marimba BAND"},
                                                                  {"default_amount", 1500}});
    m_client->post(QStringLiteral("/api/fee-types/"),
                   QJsonObject{{"name", "Old Fee"}, {"is_active", false}});
    // Built after the two posts, so that its first load includes them.
    Window w;
    auto *page = new FeeTypesScreen(*fx.api);
    w.nav.push(page);
    QTRY_VERIFY(!page->isLoading());
    // The expected figures are worked out from the server's own list, not written as constants,
    // because the shared server may hold other fee types.
    const QJsonArray all = m_client->get(QStringLiteral("/api/fee-types/")).array();
    int archived = 0;
    for (const QJsonValue &v : all)
        archived += FeeTypesScreen::isActive(v.toObject()) ? 0 : 1;
    // Old Fee guarantees at least one. With none, a label that is not a number would pass as well,
    // since toInt() gives 0 for it.
    QVERIFY(archived >= 1);
    auto stat = [page](const char *name) {
        return page->findChild<QLabel *>(QLatin1String(name))->text().toInt();
    };
    QCOMPARE(stat("statTotal"), int(all.size()));
    QCOMPARE(stat("statArchived"), archived);
    QCOMPARE(stat("statActive"), int(all.size()) - archived);

    auto *search = page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    // The words are in the description of Zeta Levy, not in its name, and in another case
    // ("Marimba BAND"), so a hit shows that the search covers descriptions and ignores case.
    search->setText(QStringLiteral("marimba band"));
    QCOMPARE(page->shownFeeTypes().size(), 1);
    auto cards = page->findChildren<QLabel *>(QStringLiteral("feeTypeAmount"));
    // The filtered list is right at once, but the cards are polled, as widgets may need a turn of
    // the event loop to be replaced.
    QTRY_COMPARE(page->findChildren<QWidget *>(QStringLiteral("feeTypeCard")).size(), 1);
    // The amount was posted as the whole number 1500 and is shown with two decimals.
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("feeTypeAmount"))
                ->text()
                .endsWith(QStringLiteral("$1500.00")));

    auto *status = page->findChild<QComboBox *>(QStringLiteral("statusFilter"));
    // The two filters combine: the search still matches Zeta Levy, but that one is active, so
    // nothing is left. Clearing the search then brings back all the archived ones.
    status->setCurrentIndex(2); // Archived Only
    QCOMPARE(page->shownFeeTypes().size(), 0);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(),
             QStringLiteral("No fee types found"));
    search->clear();
    QCOMPARE(page->shownFeeTypes().size(), archived);
    search->setText(QStringLiteral("no such thing"));
    status->setCurrentIndex(0);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(),
             QStringLiteral("No fee types found"));
    search->clear();
    if (qEnvironmentVariableIsSet("KORVANE_GRAB"))
        page->grab().save(QStringLiteral("/tmp/inv/fee_types.png"));
}

void TestFeeScreens::feeTypeDialogCreatesEditsAndArchives()
{
    ServiceFixture fx({}, m_server.baseUrl());
    login(fx);
    Window w;
    auto *page = new FeeTypesScreen(*fx.api);
    w.nav.push(page);
    QTRY_VERIFY(!page->isLoading());
    const int before = page->allFeeTypes().size();

    // This task ends when the dialog is open, not when it is closed, so the dialog is fetched from
    // the page afterwards.
    QCoro::waitFor(page->showAddEditDialog());
    QPointer<QDialog> dialog = page->openDialog();
    QVERIFY(dialog);
    // Nothing has been typed yet. The missing name is what gets reported; an empty amount is
    // allowed, as the edit further down shows.
    press(dialog, QStringLiteral("dialogButton:Save"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogError"))->text(),
             QStringLiteral("Fee type name is required"));
    dialog->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral(" Bus "));
    dialog->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(QStringLiteral("12x"));
    press(dialog, QStringLiteral("dialogButton:Save"));
    QVERIFY(dialog->isVisible()); // nothing sent for an amount that is not a number
    QCOMPARE(page->allFeeTypes().size(), before);
    auto *category = dialog->findChild<QComboBox *>(QStringLiteral("categoryField"));
    // Entry 0 is "No Category", so at least two entries are needed for index 1 to be a real
    // category.
    QVERIFY(category->count() >= 2);
    category->setCurrentIndex(1);
    // The item data holds the category's id, kept here to compare with what the new fee type comes
    // back with.
    const QString categoryId = category->currentData().toString();
    dialog->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(QStringLiteral("45.50"));
    press(dialog, QStringLiteral("dialogButton:Save"));
    QTRY_VERIFY(!dialog);
    QTRY_COMPARE(page->allFeeTypes().size(), before + 1); // the cached list was dropped
    QTRY_VERIFY(!page->isLoading());
    QJsonObject bus;
    for (const QJsonValue &v : page->allFeeTypes())
        if (v.toObject().value(QLatin1String("name")) == QStringLiteral("Bus"))
            bus = v.toObject();
    // Compared as whole cents, so 45.50 must come back as exactly 4550 with no rounding in
    // between.
    QCOMPARE(Money::fromJson(bus.value(QLatin1String("default_amount"))).cents(), 4550);
    QCOMPARE(jsonText(bus.value(QLatin1String("category"))), categoryId);

    // Clearing the amount and choosing "No Category" send nulls.
    QCoro::waitFor(page->showAddEditDialog(bus));
    dialog = page->openDialog();
    // The button reads "Update" when editing but keeps the object name "dialogButton:Save", so
    // press() finds it in both modes.
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("dialogButton:Save"))->text(),
             QStringLiteral("Update"));
    if (qEnvironmentVariableIsSet("KORVANE_GRAB"))
        dialog->grab().save(QStringLiteral("/tmp/inv/fee_type_dialog.png"));
    dialog->findChild<QLineEdit *>(QStringLiteral("amountField"))->clear();
    dialog->findChild<QComboBox *>(QStringLiteral("categoryField"))->setCurrentIndex(0);
    press(dialog, QStringLiteral("dialogButton:Save"));
    QTRY_VERIFY(!dialog);
    QTRY_VERIFY(!page->isLoading());
    const QString id = jsonText(bus.value(QLatin1String("id")));
    QJsonObject stored = m_client->get(QStringLiteral("/api/fee-types/%1/").arg(id)).object();
    // isNull() is true for an explicit JSON null and false for a missing key, so this also checks
    // that the server's answer still has the key.
    QVERIFY(stored.value(QLatin1String("default_amount")).isNull());
    QVERIFY(stored.value(QLatin1String("category")).isNull());

    QCoro::waitFor(page->toggleFeeTypeStatus(stored));
    QCOMPARE(w.nav.toast()->text(), QStringLiteral("Fee type archived"));
    stored = m_client->get(QStringLiteral("/api/fee-types/%1/").arg(id)).object();
    // The default is true, so a missing is_active would count as active and fail here: archiving
    // has to store an explicit false.
    QCOMPARE(stored.value(QLatin1String("is_active")).toBool(true), false);
    // Given the copy just read back, with is_active false, the same call goes the other way and
    // activates the fee type.
    QCoro::waitFor(page->toggleFeeTypeStatus(stored));
    QCOMPARE(w.nav.toast()->text(), QStringLiteral("Fee type activated"));
}

QTEST_MAIN(TestFeeScreens)
#include "tst_fee_screens.moc"
