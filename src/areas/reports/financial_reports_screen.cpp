/*
 * Shows one of the school's ledger statements at a time for a chosen period and exports it to PDF
 * or CSV. The report cards and date buttons store their choice in m_kind, m_start and m_end, then
 * call loadReport(), which asks the server and settles m_data, m_failure and m_shownReadAt. It
 * ends in render(), which brings the widgets into line with those members and passes a present
 * statement to renderStatement(), where one build function per kind draws it through
 * StatementBuilder. exportTo() reads the same m_data, so the file and the screen come from one
 * answer.
 */
#include "areas/reports/financial_reports_screen.h"

#include "areas/reports/financial_statements_export.h"
#include "net/api_service.h"
#include "platform/desktop_actions.h"
#include "platform/documents.h"
#include "ui/app_bar.h"
#include "ui/date_range_dialog.h"
#include "ui/glyphs.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/school_letterhead.h"
#include "ui/spinner.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QCalendarWidget>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The lower bound handed to the day pickers, for a period's start and for a balance's as-at day.
// setPeriod() does not apply it.
const QDate kEarliestDay(2020, 1, 1);

// Page indexes of m_area. They must stay in the order in which the constructor adds the pages to
// the stack, because render() switches by number: a page added out of turn would show the spinner
// where the failure belongs, for example.
enum AreaPage { LoadingPage, FailurePage, EmptyPage, StatementPage };

QString longDate(const QDate &d)
{
    // The C locale keeps the month names English whatever the system language is; "dd" pads the
    // day, so the fifth of March reads "March 05" and then the year.
    return QLocale::c().toString(d, QStringLiteral("MMMM dd, yyyy"));
}

QString shortDate(const QDate &d)
{
    return QLocale::c().toString(d, QStringLiteral("MMM dd, yyyy"));
}

// A debit or credit column: the amount with its sign, "-" only when there is none.
QString columnAmount(Money m)
{
    return m.isZero() ? QStringLiteral("-") : m.display();
}

// The icon and its colour for one report card. The constructor and render() both take it from
// cardLook(), so the icon keeps its shape when it is repainted for selection.
struct CardLook {
    Glyph glyph;
    tone::Tone colour;
};

CardLook cardLook(ReportKind kind)
{
    switch (kind) {
    case ReportKind::TrialBalance:
        return {Glyph::Book, tone::info};
    case ReportKind::FinancialPosition:
        return {Glyph::Wallet, tone::positive};
    case ReportKind::Income:
        return {Glyph::Chart, tone::cautionLight};
    case ReportKind::CashFlow:
        return {Glyph::ArrowIn, tone::infoDeep};
    case ReportKind::Notes:
        // Notes leaves the switch and gets the file glyph below, as would a value that matches no
        // case.
        break;
    }
    return {Glyph::File, tone::accent};
}

// The pieces statements are drawn with.
class StatementBuilder {
public:
    // Both pointers are borrowed: the widget tree owns what is drawn, so a builder can be a
    // short-lived local. The layout should be the one installed on the parent widget.
    StatementBuilder(QWidget *parent, QVBoxLayout *layout) : m_parent(parent), m_layout(layout) {}

    void header(const QString &title, const QString &subtitle)
    {
        auto *box = new QWidget(m_parent);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 8);
        v->setSpacing(2);
        // The school's name heads the statement only when its details are set; otherwise the title
        // simply comes first, with no gap left for it.
        if (const SchoolDetails school = lastKnownSchool(); school.isSet()) {
            auto *name = plainLabel(school.name.toUpper(), box,
                                    QStringLiteral("color:%1;font-weight:600;letter-spacing:1px;")
                                        .arg(tone::muted.css()));
            name->setObjectName(QStringLiteral("schoolName"));
            v->addWidget(name, 0, Qt::AlignHCenter);
        }
        v->addWidget(plainLabel(title, box,
                                QStringLiteral("font-size:%1px;font-weight:800;color:%2;")
                                    .arg(type::stat.px)
                                    .arg(tone::ink.css()),
                                QStringLiteral("statementTitle")),
                     0, Qt::AlignHCenter);
        if (!subtitle.isEmpty())
            v->addWidget(
                plainLabel(subtitle, box, role::subtleText, QStringLiteral("statementSubtitle")), 0,
                Qt::AlignHCenter);
        m_layout->addWidget(box);
    }

    // A white card with the title in the accent colour over a rule; its lines go in the layout.
    QVBoxLayout *section(const QString &title, QLayout *into = nullptr)
    {
        // The card starts as a child of the statement widget. When it is added to a layout that
        // sits on another widget, as with the two sides of the financial position, Qt moves it
        // under that widget.
        QFrame *card = listCard(m_parent, QStringLiteral("statementSection"));
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(16, 12, 16, 12);
        v->setSpacing(4);
        v->addWidget(plainLabel(title, card,
                                QStringLiteral("font-size:%1px;font-weight:800;color:%2;")
                                    .arg(type::button.px)
                                    .arg(tone::brand.css())));
        auto *rule = new QFrame(card);
        rule->setFrameShape(QFrame::HLine);
        rule->setStyleSheet(QStringLiteral("color:%1;").arg(tone::line.css()));
        v->addWidget(rule);
        (into ? into : m_layout)->addWidget(card);
        // The caller fills the returned layout through the static helpers below. Since it is
        // installed on the card, its parentWidget() is the card, and that is where the helpers get
        // the parent for their labels.
        return v;
    }

    static void subSection(QVBoxLayout *in, const QString &title)
    {
        in->addWidget(plainLabel(
            title, in->parentWidget(),
            QStringLiteral("font-weight:700;color:%1;margin-top:4px;").arg(tone::body.css())));
    }

    static void line(QVBoxLayout *in, const QString &label, const QString &value,
                     bool total = false)
    {
        auto *row = new QFrame(in->parentWidget());
        // The chained arg() calls fill the lowest number first, so the radius goes to %1 and the
        // colour to %2 although %2 stands earlier in the text. Swapping the calls would put the
        // colour where the radius belongs.
        if (total)
            row->setStyleSheet(QStringLiteral("QFrame{background:%2;border-radius:%1px;}")
                                   .arg(radius::bar)
                                   .arg(tone::wash.css()));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, total ? 6 : 2, 8, total ? 6 : 2);
        const QString weight = total ? QStringLiteral("font-weight:700;") : QString();
        h->addWidget(
            plainLabel(label, row, weight + QStringLiteral("color:%1;").arg(tone::ink.css())), 1);
        // The figure is named after its label, for example "value:Total Assets", so it can be
        // found by name in the widget tree. Rewording a label therefore changes the object name
        // too, and two lines with the same label in one statement share a name.
        h->addWidget(plainLabel(value, row,
                                weight + QStringLiteral("color:%1;").arg(tone::ink.css()),
                                QStringLiteral("value:") + label));
        in->addWidget(row);
    }

    static void money(QVBoxLayout *in, const QString &label, Money m, bool total = false)
    {
        line(in, label, m.display(), total);
    }

    // A coloured panel with a caption over a large figure.
    void panel(const QString &caption, const QString &value, const tone::Tone &colour,
               const QString &objectName)
    {
        auto *box = new QFrame(m_parent);
        box->setObjectName(objectName);
        // The selector is the panel's own object name, which keeps the background off the labels
        // inside. The name must therefore work as a style sheet id, without spaces or colons. The
        // first arg() fills %1, and the two-string call then fills %2 with the name and %3 with
        // the colour.
        box->setStyleSheet(QStringLiteral("#%2{background:%3;border-radius:%1px;}")
                               .arg(radius::tile)
                               .arg(objectName, colour.css()));
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(16, 12, 16, 12);
        v->addWidget(plainLabel(caption, box, QStringLiteral("color:white;font-weight:700;")), 0,
                     Qt::AlignHCenter);
        v->addWidget(
            plainLabel(
                value, box,
                QStringLiteral("color:white;font-size:%1px;font-weight:800;").arg(type::total.px),
                QStringLiteral("value:") + caption),
            0, Qt::AlignHCenter);
        m_layout->addWidget(box);
    }

    QWidget *parent() const { return m_parent; }
    QVBoxLayout *layout() const { return m_layout; }

private:
    QWidget *m_parent;
    QVBoxLayout *m_layout;
};

// What students owe and what the school holds for those in credit, beside the table.
void addReceivablesPanel(StatementBuilder &b, const TrialBalance &t)
{
    // Both amounts must be zero for the panel to be left out. With 500 owed and nothing in advance
    // both rows are still drawn, the second with a zero amount. The student counts play no part in
    // the choice.
    if (t.receivables.isZero() && t.advances.isZero())
        return;
    auto *panel = new QFrame(b.parent());
    panel->setObjectName(QStringLiteral("receivablesSummary"));
    panel->setStyleSheet(
        QStringLiteral("#receivablesSummary{background:%2;border:1px solid %3;border-radius:%1px;}")
            .arg(radius::tile)
            .arg(tone::cautionWash.css(), tone::cautionLight.css()));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 12, 16, 12);
    v->addWidget(
        plainLabel(QStringLiteral("Accounts Receivable Summary"), panel,
                   QStringLiteral("font-weight:800;color:%1;").arg(tone::cautionDeep.css())));
    // Adds one row of equally wide white boxes, each with a caption over its figure. The boxes are
    // children of the panel, while the row layout passes to the panel's layout when it is added at
    // the end.
    const auto boxes = [panel, v](const QList<std::pair<QString, QString>> &items) {
        auto *row = new QHBoxLayout;
        for (const auto &[label, value] : items) {
            auto *box = new QFrame(panel);
            box->setStyleSheet(
                QStringLiteral("QFrame{background:white;border-radius:%1px;}").arg(radius::small));
            auto *bv = new QVBoxLayout(box);
            bv->setContentsMargins(10, 6, 10, 6);
            bv->addWidget(plainLabel(label, box, role::subtleText));
            bv->addWidget(plainLabel(value, box, QStringLiteral("font-weight:800;"),
                                     QStringLiteral("value:") + label));
            row->addWidget(box, 1);
        }
        v->addLayout(row);
    };
    boxes({{QStringLiteral("Total Outstanding"), t.receivables.display()},
           {QStringLiteral("Students Owing"), QString::number(t.receivablesStudents)}});
    boxes({{QStringLiteral("Fees Received in Advance"), t.advances.display()},
           {QStringLiteral("Students in Credit"), QString::number(t.advanceStudents)}});
    b.layout()->addWidget(panel);
}

// Lays the accounts out in a grid of three columns: name, debit and credit. The totals and the
// difference are shown as they came in the statement and are not worked out from the rows.
void buildTrialBalance(StatementBuilder &b, const TrialBalance &t)
{
    b.header(QStringLiteral("TRIAL BALANCE"), QStringLiteral("As at ") + longDate(t.asAt));
    addReceivablesPanel(b, t);

    QFrame *card = listCard(b.parent(), QStringLiteral("trialBalanceTable"));
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    const QString head = QStringLiteral("font-weight:800;color:%1;").arg(tone::brand.css());
    grid->addWidget(plainLabel(QStringLiteral("Account Name"), card, head), 0, 0);
    grid->addWidget(plainLabel(QStringLiteral("Debit"), card, head), 0, 1, Qt::AlignRight);
    grid->addWidget(plainLabel(QStringLiteral("Credit"), card, head), 0, 2, Qt::AlignRight);
    // Row 0 holds the headings, so accounts start at 1 and r is left at the first free row after
    // the loop. With three accounts TOTAL lands in row 4 and the difference in row 5; with none
    // TOTAL follows the headings in row 1.
    int r = 1;
    for (const AccountRow &row : t.accounts) {
        grid->addWidget(plainLabel(row.name, card), r, 0);
        // Debit and credit cells carry different name prefixes because one account has a cell in
        // both columns; "value:" and the name alone would not tell them apart.
        grid->addWidget(
            plainLabel(columnAmount(row.debit), card, {}, QStringLiteral("debit:") + row.name), r,
            1, Qt::AlignRight);
        grid->addWidget(
            plainLabel(columnAmount(row.credit), card, {}, QStringLiteral("credit:") + row.name), r,
            2, Qt::AlignRight);
        ++r;
    }
    const QString bold = QStringLiteral("font-weight:800;");
    grid->addWidget(plainLabel(QStringLiteral("TOTAL"), card, bold), r, 0);
    grid->addWidget(plainLabel(t.totalDebits.display(), card, bold, QStringLiteral("totalDebits")),
                    r, 1, Qt::AlignRight);
    grid->addWidget(
        plainLabel(t.totalCredits.display(), card, bold, QStringLiteral("totalCredits")), r, 2,
        Qt::AlignRight);
    // The line appears only when the statement does not balance, in red. Its amount stands in the
    // debit column whichever side is the larger, with whatever sign it came with.
    if (!t.difference.isZero()) {
        const QString red = QStringLiteral("font-weight:800;color:%1;").arg(tone::negative.css());
        grid->addWidget(plainLabel(QStringLiteral("Unreconciled difference"), card, red), r + 1, 0);
        grid->addWidget(plainLabel(t.difference.display(), card, red,
                                   QStringLiteral("value:Unreconciled difference")),
                        r + 1, 1, Qt::AlignRight);
    }
    b.layout()->addWidget(card);
}

void buildFinancialPosition(StatementBuilder &b, const FinancialPosition &p)
{
    b.header(QStringLiteral("STATEMENT OF FINANCIAL POSITION"),
             QStringLiteral("As at ") + longDate(p.asAt));
    // The two sides as tall as the longer one, their totals level, and no taller.
    auto *sides = new QWidget(b.parent());
    // A vertical Maximum policy makes the size hint the upper limit, so spare height in the page
    // goes to the stretch that renderStatement() adds at the end and not into the two cards.
    sides->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *row = new QHBoxLayout(sides);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The row layout is passed as the target so that the card goes beside its neighbour instead of
    // under the header in the statement's own layout.
    QVBoxLayout *assets = b.section(QStringLiteral("ASSETS"), row);
    StatementBuilder::subSection(assets, QStringLiteral("Current Assets"));
    StatementBuilder::money(assets, QStringLiteral("Cash on Hand"), p.cash);
    // One line for the bank total stands in when no separate banks are listed. When there are
    // some, each gets its own line and the total is not shown as well, since a reader adding up
    // the column would count the money twice.
    if (p.banks.isEmpty())
        StatementBuilder::money(assets, QStringLiteral("Bank Balance"), p.bankTotal);
    for (const AmountLine &bank : p.banks)
        StatementBuilder::money(assets, bank.first, bank.second);
    StatementBuilder::money(assets, QStringLiteral("Accounts Receivable"), p.receivables);
    // The row gives both cards the same height, and the stretch takes up the slack above the last
    // line. With five lines on one side and eight on the other, the shorter card's total is pushed
    // down level with the other one. The equity side does the same.
    assets->addStretch();
    StatementBuilder::money(assets, QStringLiteral("Total Assets"), p.totalAssets, true);
    QVBoxLayout *equity = b.section(QStringLiteral("EQUITY & LIABILITIES"), row);
    StatementBuilder::subSection(equity, QStringLiteral("Current Liabilities"));
    StatementBuilder::money(equity, QStringLiteral("Fees Received in Advance"), p.advances);
    StatementBuilder::money(equity, QStringLiteral("Total Liabilities"), p.totalLiabilities);
    StatementBuilder::subSection(equity, QStringLiteral("Equity"));
    StatementBuilder::money(equity, QStringLiteral("Accumulated Surplus"), p.surplus);
    // The figure is optional: the first test covers a statement without it and must come before
    // the value is read, the second drops a line that would show zero.
    if (p.unrealisedExchange && !p.unrealisedExchange->isZero())
        StatementBuilder::money(equity, QStringLiteral("Exchange gains and losses (unrealised)"),
                                *p.unrealisedExchange);
    // Shown among the equity lines so that a statement whose two sides disagree says by how much.
    // When they agree there is no such line.
    if (!p.difference().isZero())
        StatementBuilder::money(equity, QStringLiteral("Unreconciled difference"), p.difference());
    equity->addStretch();
    StatementBuilder::money(equity, QStringLiteral("Total Equity & Liabilities"),
                            p.totalLiabilitiesAndEquity, true);
    b.layout()->addWidget(sides);
}

QString periodSubtitle(const QDate &start, const QDate &end)
{
    return QStringLiteral("For the period ") + shortDate(start) + QStringLiteral(" to ") +
           shortDate(end);
}

// Draws revenue, then expenses, then the net result in a coloured panel. The sections go into the
// statement's own layout, so they stand one under another in the order of the calls.
void buildIncome(StatementBuilder &b, const IncomeStatement &s)
{
    b.header(QStringLiteral("STATEMENT OF COMPREHENSIVE INCOME"), periodSubtitle(s.start, s.end));
    QVBoxLayout *revenue = b.section(QStringLiteral("REVENUE"));
    for (const AmountLine &l : s.feeIncome)
        StatementBuilder::money(revenue, l.first, l.second);
    StatementBuilder::money(revenue, QStringLiteral("Other Income"), s.otherIncome);
    // One nonzero figure is enough to draw both exchange lines: realised 0 with unrealised 40
    // shows the pair, while two zeros show neither. A statement without a realised figure skips
    // them before any value is read.
    if (s.exchangeRealised && (!s.exchangeRealised->isZero() || !s.exchangeUnrealised->isZero())) {
        StatementBuilder::money(revenue, QStringLiteral("Exchange gains and losses"),
                                *s.exchangeRealised);
        StatementBuilder::money(revenue, QStringLiteral("Exchange gains and losses (unrealised)"),
                                *s.exchangeUnrealised);
    }
    StatementBuilder::money(revenue, QStringLiteral("Total Revenue"), s.totalIncome, true);
    QVBoxLayout *expenses = b.section(QStringLiteral("EXPENSES"));
    for (const AmountLine &l : s.expenses)
        StatementBuilder::money(expenses, l.first, l.second);
    StatementBuilder::money(expenses, QStringLiteral("Total Expenses"), s.totalExpenses, true);
    // A result of exactly zero counts as a surplus and gets the positive colour; only a figure
    // below zero turns the panel to the negative one.
    b.panel(QStringLiteral("NET SURPLUS / (DEFICIT)"), s.surplus.display(),
            s.surplus >= Money() ? tone::positive : tone::negative,
            QStringLiteral("netSurplusPanel"));
}

void buildCashFlow(StatementBuilder &b, const CashFlowStatement &c)
{
    b.header(QStringLiteral("CASH FLOW STATEMENT"), periodSubtitle(c.start, c.end));
    QVBoxLayout *operating = b.section(QStringLiteral("OPERATING ACTIVITIES"));
    StatementBuilder::subSection(operating, QStringLiteral("Cash receipts from fees"));
    for (const AmountLine &l : c.receiptsByFeeCode)
        StatementBuilder::money(operating, l.first, l.second);
    StatementBuilder::money(operating, QStringLiteral("Other income received"), c.otherIncome);
    StatementBuilder::subSection(operating, QStringLiteral("Cash paid"));
    // Expenses and bank charges are held as amounts spent, so the sign is turned for display: an
    // expense of 300 shows as minus 300 under "Cash paid". The net figure below is not touched, as
    // it comes ready from the statement.
    for (const AmountLine &l : c.expenses)
        StatementBuilder::money(operating, l.first, -l.second);
    StatementBuilder::money(operating, QStringLiteral("Bank charges"), -c.bankCharges);
    StatementBuilder::money(operating, QStringLiteral("Net cash from operating activities"),
                            c.netChange, true);
    QVBoxLayout *transfers = b.section(QStringLiteral("TRANSFERS"));
    StatementBuilder::money(transfers, QStringLiteral("Cash deposited to the bank"), c.deposits);
    StatementBuilder::money(transfers, QStringLiteral("Change in cash on hand"), c.cashMovement);
    StatementBuilder::money(transfers, QStringLiteral("Change in bank balances"), c.bankMovement);
    QVBoxLayout *balances = b.section(QStringLiteral("CASH AND BANK"));
    StatementBuilder::money(balances, QStringLiteral("At the start of the period"), c.openingTotal);
    // Left out when the statement has no such figure or it is zero. It stands between the opening
    // and closing totals because it explains a part of the step from one to the other.
    if (c.exchangeDifference && !c.exchangeDifference->isZero())
        StatementBuilder::money(balances, QStringLiteral("Exchange difference on foreign money"),
                                *c.exchangeDifference);
    StatementBuilder::money(balances, QStringLiteral("At the end of the period"), c.closingTotal,
                            true);
    // The caption depends on the net change and also becomes part of the figure's object name in
    // panel(), so that name is not fixed. The panel's own name, netCashPanel, does not vary.
    const auto [caption, amount] = cashChangeCaption(c.netChange);
    b.panel(caption, amount, tone::info, QStringLiteral("netCashPanel"));
}

void buildNotes(StatementBuilder &b, const StatementNotes &n, const QString &basis)
{
    b.header(QStringLiteral("NOTES TO FINANCIAL STATEMENTS"), periodSubtitle(n.start, n.end));
    // Opens a section with a wrapped introduction, skipped when the text is empty, and returns the
    // layout so that the note's lines can follow. It holds the builder by reference and must not
    // outlive this function.
    const auto note = [&b](const QString &title, const QString &text) {
        QVBoxLayout *v = b.section(title);
        if (!text.isEmpty())
            v->addWidget(wrappedLabel(text, v->parentWidget(), role::subtleText));
        return v;
    };
    // Puts an italic sentence where a note's list is empty, so the card does not end after its
    // introduction.
    const auto none = [](QVBoxLayout *v, const QString &text) {
        v->addWidget(
            plainLabel(text, v->parentWidget(),
                       QStringLiteral("font-style:italic;color:%1;").arg(tone::muted.css())));
    };
    // The statement's own wording comes first; the label made from the basis is used only when
    // that wording is empty.
    QVBoxLayout *basisNote = note(QStringLiteral("Basis of Preparation"),
                                  n.basisNote.isEmpty() ? basisLabel(basis) : n.basisNote);
    // The layout's parent is the section's card, so the name goes to the whole card and not to the
    // text in it.
    basisNote->parentWidget()->setObjectName(QStringLiteral("basisNote"));

    QVBoxLayout *revenue =
        note(QStringLiteral("Note 1: Revenue Analysis"),
             QStringLiteral("Money received in the period, by how it was paid."));
    // The amount is joined to the count in one text, which is why this uses line() and not
    // money(): 12 receipts read "12 transactions, " followed by the amount.
    for (const NoteLine &l : n.receiptsByMethod)
        StatementBuilder::line(
            revenue, l.label,
            QStringLiteral("%1 transactions, %2").arg(l.count).arg(l.amount.display()));
    if (n.receiptsByMethod.isEmpty())
        none(revenue, QStringLiteral("No revenue data available"));

    QVBoxLayout *expenses =
        note(QStringLiteral("Note 2: Expense Breakdown"),
             QStringLiteral("Expenses are recognized when incurred and categorized by fund."));
    for (const NoteLine &l : n.expensesByCategory)
        StatementBuilder::money(expenses, l.label, l.amount);
    if (n.expensesByCategory.isEmpty())
        none(expenses, QStringLiteral("No expense data available"));

    QVBoxLayout *aging =
        note(QStringLiteral("Note 3: Accounts Receivable Aging"),
             QStringLiteral("Outstanding student fees aged by days past the due date, as at %1:")
                 .arg(longDate(n.end)));
    // The counter is an int because a plain enum has no ++. The loop takes in both ends, so every
    // bucket gets a line even at zero, and it relies on the bucket values running without gaps and
    // being valid indexes into n.aging.
    for (int bucket = AgingNotYetDue; bucket <= AgingOver90; ++bucket)
        StatementBuilder::money(aging, agingLabel(AgingBucket(bucket)), n.aging[bucket]);
    StatementBuilder::money(aging, QStringLiteral("Total Outstanding"), n.agingTotal, true);

    QVBoxLayout *stats = note(QStringLiteral("Note 4: Invoice Statistics"),
                              QStringLiteral("As they stood on %1.").arg(longDate(n.end)));
    StatementBuilder::line(stats, QStringLiteral("Total Invoices Issued"),
                           QString::number(n.invoicesTotal));
    // One line for each status in the order the statement gives them, with the label completed
    // here: "Paid" would read "Paid Invoices".
    for (const auto &[label, count] : n.invoicesByStatus)
        StatementBuilder::line(stats, label + QStringLiteral(" Invoices"), QString::number(count));
}

} // namespace

// Builds the widgets once; later changes go through render(), which updates them in place, and
// only the statement itself is rebuilt. Nothing is requested here: the first read waits for
// beginLoading().
FinancialReportsScreen::FinancialReportsScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Financial Reports"), parent), m_api(api)
{
    setObjectName(QStringLiteral("financialReportsScreen"));
    const QDateTime now = m_api.clock().now();
    // The period starts as the year to date by the service's clock: opened on 14 March, it runs
    // from 1 January to 14 March.
    m_start = QDate(now.date().year(), 1, 1);
    m_end = now.date();

    auto *bar = new AppBar(title(), this);
    QToolButton *pdf = addBarAction(bar, QStringLiteral("exportPdfAction"),
                                    QStringLiteral("Export to PDF"), Glyph::File);
    QToolButton *csv = addBarAction(bar, QStringLiteral("exportCsvAction"),
                                    QStringLiteral("Export to CSV"), Glyph::Upload);
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshAction"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    connect(pdf, &QToolButton::clicked, this, [this] { exportToPdf(); });
    connect(csv, &QToolButton::clicked, this, [this] { exportToCsv(); });
    // The returned task is dropped on purpose of none waiting for it: a QCoro coroutine starts at
    // once and runs on without its handle. The same holds for the other slots that start one.
    connect(refresh, &QToolButton::clicked, this, [this] { loadReport(); });
    // The page's Export command is bound to the PDF button; the CSV export is reached by its own
    // button in the bar.
    addCommand(PageCommand::Export, pdf);
    addCommand(PageCommand::Refresh, refresh);

    // The choice of statement.
    auto *selector = new QFrame(this);
    selector->setObjectName(QStringLiteral("reportSelector"));
    selector->setFixedWidth(280);
    selector->setStyleSheet(
        QStringLiteral("#reportSelector{background:%1;border-right:1px solid %2;}")
            .arg(tone::cardWash.css(), tone::line.css()));
    auto *sv = new QVBoxLayout(selector);
    sv->setContentsMargins(12, 16, 12, 16);
    sv->setSpacing(8);
    sv->addWidget(plainLabel(QStringLiteral("Financial Statements"), selector,
                             QStringLiteral("font-size:%1px;font-weight:800;color:%2;")
                                 .arg(type::subheading.px)
                                 .arg(tone::ink.css())));
    sv->addWidget(plainLabel(QStringLiteral("Select report type"), selector, role::mutedText));
    for (const ReportInfo &info : financialReports()) {
        auto *card = new QPushButton(selector);
        card->setObjectName(QStringLiteral("reportCard:") + info.id);
        // A checkable button flips its own state on a click, so clicking the selected card would
        // uncheck it. The click also runs selectReport(), and render() then sets the right state
        // on every card.
        card->setCheckable(true);
        card->setCursor(Qt::PointingHandCursor);
        card->setMinimumHeight(64);
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(12, 8, 12, 8);
        const CardLook look = cardLook(info.kind);
        auto *icon = glyphLabel(look.glyph, look.colour, 24, card);
        // render() looks the icon up by this name to repaint it, so the two must match. The size
        // of 24 is repeated there as well.
        icon->setObjectName(QStringLiteral("cardIcon"));
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *titleLabel = plainLabel(info.title, card, {}, QStringLiteral("cardTitle"));
        titleLabel->setWordWrap(true);
        texts->addWidget(titleLabel);
        auto *subtitleLabel = plainLabel(info.subtitle, card, {}, QStringLiteral("cardSubtitle"));
        subtitleLabel->setWordWrap(true);
        texts->addWidget(subtitleLabel);
        h->addLayout(texts, 1);
        // The labels cover most of the button. Letting the mouse pass through them makes a click
        // on the text or icon count as a click on the card.
        for (QLabel *l : card->findChildren<QLabel *>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A copy for the lambda, which runs long after the loop's reference has gone.
        const ReportKind kind = info.kind;
        connect(card, &QPushButton::clicked, this, [this, kind] { selectReport(kind); });
        // Keyed by the number of the kind, which render() turns back into a ReportKind to find the
        // selected card and its look.
        m_cards.insert(int(kind), card);
        sv->addWidget(card);
    }
    sv->addStretch();

    // The period.
    auto *params = new QFrame(this);
    params->setObjectName(QStringLiteral("periodBar"));
    params->setStyleSheet(QStringLiteral("#periodBar{background:white;border-bottom:1px solid %1;}")
                              .arg(tone::line.css()));
    auto *ph = new QHBoxLayout(params);
    ph->setContentsMargins(16, 10, 16, 10);
    ph->addWidget(glyphLabel(Glyph::Calendar, tone::brand, 20, params));
    m_periodLabel = plainLabel(QStringLiteral("Reporting Period:"), params,
                               QStringLiteral("font-weight:700;"), QStringLiteral("periodLabel"));
    ph->addWidget(m_periodLabel);
    m_startButton = new QPushButton(params);
    m_startButton->setObjectName(QStringLiteral("periodStartButton"));
    m_startButton->setProperty("secondary", true);
    ph->addWidget(m_startButton);
    m_periodArrow = plainLabel(QStringLiteral("→"), params);
    ph->addWidget(m_periodArrow);
    m_endButton = new QPushButton(params);
    m_endButton->setObjectName(QStringLiteral("periodEndButton"));
    m_endButton->setProperty("secondary", true);
    ph->addWidget(m_endButton);
    ph->addStretch();
    auto *ytd = new QPushButton(QStringLiteral("Reset to YTD"), params);
    ytd->setObjectName(QStringLiteral("resetYtdButton"));
    ytd->setProperty("secondary", true);
    ph->addWidget(ytd);
    connect(m_startButton, &QPushButton::clicked, this, [this] { pickStart(); });
    connect(m_endButton, &QPushButton::clicked, this, [this] { pickEnd(); });
    connect(ytd, &QPushButton::clicked, this, [this] { resetToYearToDate(); });

    // What came of the last export, with the way to open it.
    m_exportBar = new QFrame(this);
    m_exportBar->setObjectName(QStringLiteral("exportBar"));
    m_exportBar->setStyleSheet(
        QStringLiteral("#exportBar{background:%1;}").arg(tone::infoWash.css()));
    auto *eh = new QHBoxLayout(m_exportBar);
    eh->setContentsMargins(16, 6, 16, 6);
    m_exportText = plainLabel(QString(), m_exportBar, {}, QStringLiteral("exportText"));
    eh->addWidget(m_exportText, 1);
    auto *open = new QPushButton(QStringLiteral("OPEN"), m_exportBar);
    open->setObjectName(QStringLiteral("openExportButton"));
    eh->addWidget(open);
    connect(open, &QPushButton::clicked, this, [this] { openExport(); });
    // Hidden until an export succeeds. render() leaves this bar alone, so it stays in view when
    // another statement or period is chosen and still opens the file it names.
    m_exportBar->hide();

    // A statement shown from the last read, while the server cannot be reached.
    m_staleBar = new QFrame(this);
    m_staleBar->setObjectName(QStringLiteral("staleBar"));
    m_staleBar->setStyleSheet(QStringLiteral("#staleBar{background:%1;border-bottom:1px solid %2;}")
                                  .arg(tone::offlineWash.css(), tone::offlineLine.css()));
    auto *staleRow = new QHBoxLayout(m_staleBar);
    staleRow->setContentsMargins(16, 8, 16, 8);
    staleRow->addWidget(glyphLabel(Glyph::Offline, tone::cautionBright, 20, m_staleBar));
    m_staleText = wrappedLabel(QString(), m_staleBar,
                               QStringLiteral("color:%1;").arg(tone::cautionDeep.css()));
    m_staleText->setObjectName(QStringLiteral("staleText"));
    staleRow->addWidget(m_staleText, 1);
    // render() alone decides when this bar is seen, and writes its text.
    m_staleBar->hide();

    // The statement, or why there is none.
    m_area = new QStackedWidget(this);
    m_area->setObjectName(QStringLiteral("reportArea"));
    auto *loading = new QWidget(m_area);
    auto *ll = new QVBoxLayout(loading);
    ll->addWidget(new Spinner(tone::brand, 36, loading), 0, Qt::AlignCenter);
    m_area->addWidget(loading);

    auto *failed = new QWidget(m_area);
    failed->setObjectName(QStringLiteral("failureState"));
    auto *fl = new QVBoxLayout(failed);
    fl->addStretch();
    fl->addWidget(glyphLabel(Glyph::Error, tone::negative, 40, failed), 0, Qt::AlignHCenter);
    m_failureText = wrappedLabel(
        QString(), failed, QStringLiteral("color:%1;font-weight:600;").arg(tone::negative.css()));
    m_failureText->setObjectName(QStringLiteral("failureText"));
    m_failureText->setAlignment(Qt::AlignCenter);
    fl->addWidget(m_failureText);
    auto *retry = new QPushButton(QStringLiteral("Retry"), failed);
    retry->setObjectName(QStringLiteral("retryButton"));
    fl->addWidget(retry, 0, Qt::AlignHCenter);
    fl->addStretch();
    // Asks again for the same statement and period, as the refresh button does, since loadReport()
    // reads the current choice from the members.
    connect(retry, &QPushButton::clicked, this, [this] { loadReport(); });
    m_area->addWidget(failed);

    auto *empty = new QWidget(m_area);
    auto *el = new QVBoxLayout(empty);
    el->addWidget(plainLabel(QStringLiteral("No data available"), empty, role::mutedText,
                             QStringLiteral("noDataText")),
                  0, Qt::AlignCenter);
    m_area->addWidget(empty);

    auto *scroll = new QScrollArea(m_area);
    scroll->setObjectName(QStringLiteral("statementScroll"));
    // Lets the statement follow the width of the area. Without it the widget would keep its own
    // size and the cards would not stretch with the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_scroll = scroll;
    m_area->addWidget(scroll);

    auto *right = new QWidget(this);
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(0);
    rv->addWidget(params);
    rv->addWidget(m_exportBar);
    rv->addWidget(m_staleBar);
    // The area takes all the spare height, so it gives way when the export or stale bar appears
    // above it and gets the room back when they are hidden.
    rv->addWidget(m_area, 1);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(selector);
    body->addWidget(right, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addLayout(body, 1);

    // Must come last, as it writes to the cards, the period bar, the stale bar and the stack made
    // above.
    render();
}

void FinancialReportsScreen::beginLoading()
{
    loadReport();
}

void FinancialReportsScreen::selectReport(ReportKind kind)
{
    // The kind is stored first because loadReport() copies it before it sends the request.
    // Choosing the card already selected reads the statement again.
    m_kind = kind;
    loadReport();
}

void FinancialReportsScreen::setPeriod(const QDate &start, const QDate &end)
{
    // The start must not be later than the end. This is not checked here; the two pickers and
    // resetToYearToDate() each arrange it before they call.
    m_start = start;
    m_end = end;
    loadReport();
}

void FinancialReportsScreen::resetToYearToDate()
{
    // The clock is read anew, so a page left open past midnight, or into a new year, resets to the
    // period of the present day.
    const QDate today = m_api.clock().now().date();
    setPeriod(QDate(today.year(), 1, 1), today);
}

namespace {

// The last answer of each statement read in this run, kept on the service (which outlives the
// page) so that the page can show it, marked, while the server cannot be reached.
QString lastReadKey(ReportKind kind)
{
    // There is one slot for each kind of statement, and the period is not part of the key. A later
    // read of the same kind replaces the earlier one, and a statement shown from here carries the
    // dates it was read for, which can differ from those on the buttons.
    return QStringLiteral("lastLedgerStatement.") + reportInfo(kind).id;
}

} // namespace

// Reads the chosen statement and shows the outcome. The members are cleared and the spinner drawn
// before the request; after it, exactly one of two things is set, a statement or a failure text,
// and render() is called again.
QCoro::Task<void> FinancialReportsScreen::loadReport()
{
    // The page can be closed while the request is under way. The pointer then turns null, and it
    // has to be tested before any member is touched.
    QPointer<FinancialReportsScreen> self(this);
    // Each call takes the next number, and an answer counts only if its number is still the
    // latest. If call 5 is waiting when a click starts call 6, the answer to 5 finds m_generation
    // at 6 and leaves without a trace, whichever arrives first.
    const quint64 generation = ++m_generation;
    const ReportKind kind = m_kind;
    const QDate start = m_start, end = m_end;
    m_loading = true;
    // Dropping the old statement before the request also means that an export tried while loading
    // finds no data, instead of writing a statement that no longer matches the choice.
    m_data.reset();
    m_failure.clear();
    m_shownReadAt = {};
    m_offlineReason.clear();
    render();

    // One request: the ledger's own statement. Nothing is summed here.
    const ApiResult<QJsonObject> answer = co_await m_api.getLedgerStatement(kind, start, end);
    // The order of the tests matters: m_generation belongs to the page and may be read only once
    // the page is known to exist. An overtaken call also leaves m_loading set, because the newer
    // one is still loading.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    const QByteArray key = lastReadKey(kind).toUtf8();
    QString unreadable;
    if (answer.ok()) {
        m_data = statementFromLedger(kind, *answer, &unreadable);
        if (m_data) {
            // Kept only after the answer has been read successfully, so an unreadable one cannot
            // push out the last good statement. The raw answer and the time go in as a list of
            // two, in the order the offline branch takes them out.
            m_api.setProperty(key.constData(),
                              QVariantList{QVariant(*answer), QVariant(m_api.clock().now())});
        } else {
            m_failure = QStringLiteral("Could not load the statement: ") + unreadable;
        }
    } else if (answer.unreachable) {
        m_offlineReason = answer.error;
        // A kind not yet read has no such property, which gives an empty list; the size test then
        // leaves m_data unset and the failure text is used. Only an unreachable server leads here:
        // an error the server itself returned is shown as a failure, with no older statement in
        // its place.
        const QVariantList last = m_api.property(key.constData()).toList();
        if (last.size() == 2)
            m_data = statementFromLedger(kind, last.at(0).toJsonObject());
        if (m_data)
            m_shownReadAt = last.at(1).toDateTime();
        else
            m_failure = QStringLiteral("The statements need the server, which could not be "
                                       "reached (%1).")
                            .arg(answer.error);
    } else {
        m_failure = QStringLiteral("Could not load the statement: ") + answer.error;
    }
    render();
}

// Derives everything on show from the members and changes none of them, so it can be called again
// after any change. The statement is drawn afresh on every call that has one to show.
void FinancialReportsScreen::render()
{
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        const bool selected = it.key() == int(m_kind);
        QPushButton *card = it.value();
        card->setChecked(selected);
        // The icon keeps its colour on white and turns white on the selected card.
        if (auto *icon = card->findChild<QLabel *>(QStringLiteral("cardIcon"))) {
            const CardLook look = cardLook(ReportKind(it.key()));
            icon->setPixmap(
                paintGlyph(look.glyph, selected ? QColor(Qt::white) : look.colour.color(), 24));
        }
        // In the unselected style the call with three strings fills %1 to %3 together, and the
        // radius that follows fills %4. The numbers, not the places in the text, decide what goes
        // where.
        card->setStyleSheet(
            selected ? QStringLiteral("QPushButton{background:%1;border:none;border-radius:%2px;"
                                      "text-align:left;} QLabel{color:white;}"
                                      "QLabel#cardTitle{font-weight:800;}")
                           .arg(tone::brand.css())
                           .arg(radius::card)
                     : QStringLiteral("QPushButton{background:white;border:1px solid %1;"
                                      "border-radius:%4px;text-align:left;}"
                                      "QLabel#cardTitle{font-weight:800;color:%2;}"
                                      "QLabel#cardSubtitle{color:%3;}")
                           .arg(tone::line.css(), tone::ink.css(), tone::muted.css())
                           .arg(radius::card));
    }
    // A balance is as at a day: only the end is chosen for it.
    const bool asAt = coversAllToDate(m_kind);
    m_periodLabel->setText(asAt ? QStringLiteral("As at:") : QStringLiteral("Reporting Period:"));
    // Hiding the start does not clear it: m_start is kept, still goes out with the request, and is
    // there again when a statement over a period is chosen.
    m_startButton->setVisible(!asAt);
    m_periodArrow->setVisible(!asAt);
    m_startButton->setText(shortDate(m_start));
    m_endButton->setText(shortDate(m_end));
    // All three must hold: the loading is over, there is a statement, and it came from the
    // remembered answer. A fresh statement has no valid read time, so the bar stays hidden.
    m_staleBar->setVisible(!m_loading && m_data && m_shownReadAt.isValid());
    // Both texts go into a single arg() call, which fills them in one pass. With two calls, a "%2"
    // inside the error text would be taken for the place of the time.
    if (m_shownReadAt.isValid())
        m_staleText->setText(
            QStringLiteral("The statements need the server, which could not be reached (%1). "
                           "Shown: this statement as last read from it at %2.")
                .arg(m_offlineReason, m_shownReadAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));

    // The order settles which state wins: loading over failure, failure over an empty result, and
    // a statement only when none of these holds. The first three remove the old statement, so it
    // does not linger on the hidden page.
    if (m_loading) {
        dropStatement();
        m_area->setCurrentIndex(LoadingPage);
    } else if (!m_failure.isEmpty()) {
        dropStatement();
        m_failureText->setText(m_failure);
        m_area->setCurrentIndex(FailurePage);
    } else if (!m_data) {
        dropStatement();
        m_area->setCurrentIndex(EmptyPage);
    } else {
        renderStatement();
        m_area->setCurrentIndex(StatementPage);
    }
}

void FinancialReportsScreen::dropStatement()
{
    // takeWidget() passes ownership to the caller, so the old statement has to be deleted here. It
    // returns null when nothing is shown, which makes a second call in a row do nothing.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        // The deletion waits for the event loop, so the widget is still whole for an event that is
        // being handled in it at this moment.
        old->deleteLater();
    }
}

// Builds a new statement widget from m_data, which must be set; render() calls this only after
// checking that.
void FinancialReportsScreen::renderStatement()
{
    // A statement is drawn afresh on a page of its own; the last one goes at once, so that
    // nothing of it is left to be read.
    dropStatement();
    auto *statement = new QWidget;
    statement->setObjectName(QStringLiteral("statement"));
    statement->setStyleSheet(
        QStringLiteral("#statement{background:%1;}").arg(tone::pageWash.css()));
    auto *layout = new QVBoxLayout(statement);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(12);
    StatementBuilder b(statement, layout);
    // The kind is taken from the data and not from m_kind, so the build function always fits the
    // part of m_data that is read.
    switch (m_data->kind) {
    case ReportKind::TrialBalance:
        buildTrialBalance(b, m_data->trial);
        break;
    case ReportKind::FinancialPosition:
        buildFinancialPosition(b, m_data->position);
        break;
    case ReportKind::Income:
        buildIncome(b, m_data->income);
        break;
    case ReportKind::CashFlow:
        buildCashFlow(b, m_data->cashFlow);
        break;
    case ReportKind::Notes:
        buildNotes(b, m_data->notes, m_data->basis);
        break;
    }
    // Takes the height left over in a tall window, so the cards stay together at the top at their
    // own height.
    layout->addStretch();
    // Set once the layout is filled, as Qt asks for the layout to be in place before this call.
    // The scroll area owns the widget from here on, until dropStatement() takes it back.
    m_scroll->setWidget(statement);
}

QCoro::Task<void> FinancialReportsScreen::pickStart()
{
    QPointer<FinancialReportsScreen> self(this);
    // Days from kEarliestDay to today can be picked, with the present start preselected. Closing
    // the dialog without a choice gives no day, and the period stays as it is.
    const auto day =
        co_await askDay(this, QStringLiteral("periodStartPicker"), QStringLiteral("Period start"),
                        m_start, kEarliestDay, m_api.clock().now().date());
    // With an end of 10 May, picking 20 May gives the one-day period 20 May to 20 May; picking 2
    // May leaves the end alone.
    if (self && day)
        // A start after the end would make an empty period: the end moves with it.
        setPeriod(*day, std::max(*day, m_end));
}

QCoro::Task<void> FinancialReportsScreen::pickEnd()
{
    QPointer<FinancialReportsScreen> self(this);
    // A balance may be asked for as at any day; a period's end cannot come before its start.
    const bool asAt = coversAllToDate(m_kind);
    // The lower limit depends on the statement: for a period the picker begins at m_start, so its
    // end cannot come out earlier, while a balance can go back to kEarliestDay. Neither can go
    // past today.
    const auto day =
        co_await askDay(this, QStringLiteral("periodEndPicker"),
                        asAt ? QStringLiteral("As at") : QStringLiteral("Period end"), m_end,
                        asAt ? kEarliestDay : m_start, m_api.clock().now().date());
    // With the start at 1 January of this year, an as-at day of 15 June last year moves the start
    // to 1 January last year. For a period the picker's own limit keeps the day from being earlier
    // than the start, so there the start is kept.
    if (self && day)
        // The hidden start follows an earlier day to its year's first, so that a period chosen
        // next is not empty.
        setPeriod(*day < m_start ? QDate(day->year(), 1, 1) : m_start, *day);
}

QString FinancialReportsScreen::exportToPdf()
{
    return exportTo(QStringLiteral("pdf"));
}

QString FinancialReportsScreen::exportToCsv()
{
    return exportTo(QStringLiteral("csv"));
}

// Writes the statement on show to the documents folder and returns the file's path. Every failure
// ends in a toast and an empty string, and leaves the export bar and m_exportPath as the last
// successful export set them.
QString FinancialReportsScreen::exportTo(const QString &extension)
{
    // The extension picks the format as well as the file's ending: anything other than "pdf" is
    // written as CSV.
    const bool pdf = extension == QLatin1String("pdf");
    // Covers the time while a statement is loading and after a failed read, since loadReport()
    // clears m_data before it asks.
    if (!m_data) {
        showToast(QStringLiteral("No report data to export"), ToastKind::Warning);
        return {};
    }
    const QString failedPrefix =
        pdf ? QStringLiteral("PDF export failed: ") : QStringLiteral("CSV export failed: ");
    // The read time goes along so that the document can tell a remembered statement from a fresh
    // one; for a fresh one the time is not valid.
    const StatementDocument doc = statementDocument(*m_data, m_shownReadAt);
    const QByteArray bytes = pdf ? statementPdf(doc) : statementCsv(doc);
    // Empty output is the sign that the drawing failed. It is caught before the write, so no empty
    // file is left behind.
    if (bytes.isEmpty()) {
        showToast(failedPrefix + QStringLiteral("the document could not be drawn"),
                  ToastKind::Error);
        return {};
    }
    QString error;
    const QString path = writeStatementFile(
        documentsDir(), statementFileName(m_data->kind, m_api.clock().now(), extension), bytes,
        &error);
    // An empty path means the file was not written, and error then holds the reason for the toast.
    if (path.isEmpty()) {
        showToast(failedPrefix + error, ToastKind::Error);
        return {};
    }
    // Set only now that the file exists, so the OPEN button does not point to a file that was
    // never written. The bar shows the bare file name, while the full path is kept here.
    m_exportPath = path;
    const QString done = pdf ? QStringLiteral("PDF exported successfully")
                             : QStringLiteral("CSV exported successfully");
    m_exportText->setText(done + QStringLiteral(": ") + QFileInfo(path).fileName());
    m_exportBar->show();
    showToast(done, ToastKind::Success);
    return path;
}

void FinancialReportsScreen::openExport()
{
    if (m_exportPath.isEmpty())
        return;
    // A PDF is opened in the desktop's own viewer; other files are shown in their folder instead.
    // The choice rests on the ending that exportTo() gave the file.
    if (m_exportPath.endsWith(QLatin1String(".pdf")))
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_exportPath));
    else
        showInFolder(m_exportPath);
}

} // namespace korvane
