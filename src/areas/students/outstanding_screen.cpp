/*
 * Shows who owes money and who is in credit as painted cards, with a total beneath.
 * loadOutstanding() fetches the report, turns it into m_balances, passes the two lists to the
 * model and calls render(), which picks one of four panes from the loading and failed flags and
 * the balances. The delegate reads the rows back through the model's roles and paints them. A
 * generation counter, raised by each load, makes an older load that is still waiting give up its
 * answer.
 */
#include "outstanding_screen.h"

#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/glyphs.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {

namespace {

// The values double as page indexes of m_body, so the constructor has to insert the panes in this
// same order.
enum Pane { Loading, Failed, Empty, List };

// A card row is 132 + 10 = 142 pixels high and the card is drawn 5 pixels down in it, which leaves
// 10 pixels between neighbouring cards.
constexpr int kCardHeight = 132;
constexpr int kHeadingHeight = 48;
constexpr int kCardGap = 10;
constexpr int kMaxCardWidth = 900;

// Works on its own copy of the font, so the view's font stays as it was. Sizes are in pixels to
// match the fixed pixel layout of the card.
QFont sized(QFont f, int px, QFont::Weight weight = QFont::Normal)
{
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

} // namespace

// The shown records, one row each: who owes, then under an "In credit" heading those the school
// holds money for. A school may have hundreds who owe: rows are painted, not built from widgets.
class OutstandingListModel : public QAbstractListModel {
public:
    static constexpr int RecordRole = Qt::UserRole + 1;
    // Tells the delegate how to measure and paint a row, so it needs no knowledge of where one
    // list ends and the next begins.
    static constexpr int KindRole = Qt::UserRole + 2;
    enum Kind { Owing, CreditHeading, Credit };

    using QAbstractListModel::QAbstractListModel;

    // Both lists change inside one reset. The view then drops its old indexes and asks for the row
    // count again, rather than keeping rows that belong to the previous lists.
    void setRecords(QList<QJsonObject> owing, QList<QJsonObject> credits)
    {
        beginResetModel();
        m_owing = std::move(owing);
        m_credits = std::move(credits);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // The list is flat: a row has no children.
        if (parent.isValid())
            return 0;
        // The heading takes a row of its own when there are credits: 3 owing and 2 in credit give
        // 3 + 1 + 2 = 6 rows, while 3 owing alone give 3.
        return int(m_owing.size() + (m_credits.isEmpty() ? 0 : 1 + m_credits.size()));
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const int row = index.row();
        // With 3 owing and 2 in credit, rows 0 to 2 are Owing, row 3 is the heading and rows 4 and
        // 5 are Credit. Without credits, row 3 has already been turned away by the range check
        // above.
        const Kind kind = row < m_owing.size()    ? Owing
                          : row == m_owing.size() ? CreditHeading
                                                  : Credit;
        // Answered before the heading branch, since the heading row has a kind too.
        if (role == KindRole)
            return int(kind);
        // The heading has no record behind it. It must return here, because the lookup below would
        // give it index -1.
        if (kind == CreditHeading) {
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return QStringLiteral("In credit");
            return {};
        }
        // The extra 1 skips the heading: with 3 owing, row 4 is credit 4 - 3 - 1 = 0.
        const QJsonObject &r =
            kind == Owing ? m_owing.at(row) : m_credits.at(row - m_owing.size() - 1);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // A credit's balance is negated for display, so -50 reads as 50 in credit.
            return kind == Owing ? QStringLiteral("%1, outstanding %2")
                                       .arg(balanceName(r), owingOf(r).display())
                                 : QStringLiteral("%1, in credit %2")
                                       .arg(balanceName(r), (-owingOf(r)).display());
        case RecordRole:
            return r;
        default:
            return {};
        }
    }

private:
    QList<QJsonObject> m_owing;
    QList<QJsonObject> m_credits;
};

namespace {

// One student's card: the initial, the name and grade, what is owed in red (or held in credit, in
// green) on the right, and under a rule what was invoiced and paid.
class BalanceCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height depends on the row's kind, so the heading and the cards must keep the sizes that
    // paint() draws with.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool heading = index.data(OutstandingListModel::KindRole).toInt() ==
                             OutstandingListModel::CreditHeading;
        return QSize(option.rect.width(), heading ? kHeadingHeight : kCardHeight + kCardGap);
    }

    // Lays everything out at fixed offsets from the card's corner. Both branches save and restore
    // the painter, because the view goes on to paint other rows with it.
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const int kind = index.data(OutstandingListModel::KindRole).toInt();
        const QFont base = option.font;
        // Leaves 16 pixels on either side up to the width limit: a 600-pixel row gets a 568-pixel
        // card, and a 1000-pixel row gets a 900-pixel card centred with 50 on each side.
        const int width = std::min(option.rect.width() - 32, kMaxCardWidth);
        if (kind == OutstandingListModel::CreditHeading) {
            const QRect heading(option.rect.x() + (option.rect.width() - width) / 2,
                                option.rect.y() + 14, width, kHeadingHeight - 14);
            p->save();
            p->setFont(sized(base, 15, QFont::Bold));
            p->setPen(tone::ink.color());
            p->drawText(heading.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        index.data().toString());
            p->restore();
            return;
        }
        const bool credit = kind == OutstandingListModel::Credit;
        const QJsonObject r = index.data(OutstandingListModel::RecordRole).toJsonObject();
        const QRect card(option.rect.x() + (option.rect.width() - width) / 2,
                         option.rect.y() + kCardGap / 2, width, kCardHeight);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::TextAntialiasing);
        p->setPen(QPen(tone::line.color(), 1));
        p->setBrush(Qt::white);
        // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the
        // antialiased border sharp and inside the card.
        p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), radius::panel,
                           radius::panel);
        // Selection is switched off in the list, so this ring is what marks the current row for
        // keyboard users. It has no brush and so leaves the white card as it is, and the inset of
        // 1 keeps the two-pixel pen within the card's edge.
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(tone::action.color(), 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), radius::panel, radius::panel);
        }

        // The initial in its circle.
        const QRect avatar(card.x() + 18, card.y() + 16, 44, 44);
        p->setPen(Qt::NoPen);
        p->setBrush(credit ? tone::positiveWash.color() : tone::cautionWash.color());
        p->drawEllipse(avatar);
        p->setPen(credit ? tone::positive.color() : tone::cautionBright.color());
        p->setFont(sized(base, 18, QFont::Bold));
        p->drawText(avatar, Qt::AlignCenter, balanceInitial(r));

        // What is owed, on the right.
        const QRect right(card.right() - 200, card.y() + 14, 182, 48);
        // The caption and the amount share one 48-pixel-high box, one aligned to its top and the
        // other to its bottom.
        p->setFont(sized(base, 12));
        p->setPen(tone::muted.color());
        p->drawText(right, Qt::AlignRight | Qt::AlignTop,
                    credit ? QStringLiteral("In credit") : QStringLiteral("Outstanding"));
        p->setFont(sized(base, 19, QFont::Bold));
        p->setPen(credit ? tone::positive.color() : tone::negative.color());
        p->drawText(right, Qt::AlignRight | Qt::AlignBottom,
                    (credit ? -owingOf(r) : owingOf(r)).display());

        // The name and the grade badge.
        const int textLeft = avatar.right() + 14;
        // The name gets what is left between the circle and the amount. In a 568-pixel card at x =
        // 0, the text starts at 61 + 14 = 75 and the amount's box at 567 - 200 = 367, so the name
        // has 367 - 75 - 12 = 280 pixels and is elided beyond that.
        const QRect nameRect(textLeft, card.y() + 14, right.left() - textLeft - 12, 24);
        const QFont nameFont = sized(base, 15, QFont::DemiBold);
        p->setFont(nameFont);
        p->setPen(tone::ink.color());
        p->drawText(
            nameRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(nameFont).elidedText(balanceName(r), Qt::ElideRight, nameRect.width()));
        const QString grade = balanceGrade(r);
        // A student without a grade gets no badge, and the name keeps its place.
        if (!grade.isEmpty()) {
            const QFont chipFont = sized(base, 11, QFont::Medium);
            const QString chip = QStringLiteral("Grade ") + grade;
            // Adds 8 pixels of padding per side, but stops at the name's width so that a long
            // grade cannot run under the amount. The text is elided to fit in that case.
            const int chipWidth =
                std::min(QFontMetrics(chipFont).horizontalAdvance(chip) + 16, nameRect.width());
            const QRect chipRect(textLeft, nameRect.bottom() + 4, chipWidth, 20);
            p->setPen(Qt::NoPen);
            p->setBrush(tone::brandWash.color());
            p->drawRoundedRect(chipRect, radius::card, radius::card);
            p->setFont(chipFont);
            p->setPen(tone::brand.color());
            p->drawText(
                chipRect, Qt::AlignCenter,
                QFontMetrics(chipFont).elidedText(chip, Qt::ElideRight, chipRect.width() - 8));
        }

        // The rule, then invoiced and paid side by side.
        const int ruleY = card.y() + 74;
        p->setPen(QPen(tone::line.color(), 1));
        p->drawLine(card.x() + 18, ruleY, card.right() - 18, ruleY);
        // Splits the space between the 18-pixel margins: in a 568-pixel card each half is 266
        // wide, so the second starts at 18 + 266 = 284, the middle of the card.
        const int half = (card.width() - 36) / 2;
        const struct {
            QString label;
            Money amount;
            QColor colour;
        } figures[] = {{QStringLiteral("Total Invoiced"), invoicedOf(r), tone::info.color()},
                       {QStringLiteral("Total Paid"), paidOf(r), tone::positive.color()}};
        // The cells end 74 + 8 + 44 = 126 pixels down the 132-pixel card, so taller figures would
        // need a larger kCardHeight and not just a larger cell.
        for (int i = 0; i < 2; ++i) {
            const QRect cell(card.x() + 18 + i * half, ruleY + 8, half, 44);
            p->setFont(sized(base, 12));
            p->setPen(tone::muted.color());
            p->drawText(cell, Qt::AlignHCenter | Qt::AlignTop, figures[i].label);
            p->setFont(sized(base, 15, QFont::Bold));
            p->setPen(figures[i].colour);
            p->drawText(cell, Qt::AlignHCenter | Qt::AlignBottom, figures[i].amount.display());
        }
        p->restore();
    }
};

// Builds a pane with an icon over a heading and hands its column back through `layout`, which must
// not be null. The caller adds any further widgets and then a stretch of 2. Against the stretch of
// 1 put in here, that leaves a third of the spare height above the content.
QWidget *centredState(QWidget *parent, Glyph glyph, const QColor &colour, const QString &title,
                      const QString &titleName, QVBoxLayout **layout)
{
    auto *pane = new QWidget(parent);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(glyphLabel(glyph, colour, 56, pane), 0, Qt::AlignHCenter);
    QLabel *heading = plainLabel(title, pane,
                                 QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                                     .arg(type::heading.px)
                                     .arg(tone::ink.css()),
                                 titleName);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    *layout = column;
    return pane;
}

} // namespace

// Builds all four panes once; later changes just switch between them and set label texts. It
// requests no data itself.
OutstandingScreen::OutstandingScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Outstanding Balances"), parent), m_api(api)
{
    setObjectName(QStringLiteral("outstandingScreen"));
    setStyleSheet(
        QStringLiteral(
            "QWidget#outstandingScreen { background: %1; }"
            "QListView#outstandingList { background: %1; border: none; padding-top: 8px; }"
            "QFrame#outstandingSummary { background: white; border-top: 1px solid %2; }")
            .arg(tone::pageWash.css(), tone::line.css()));
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);

    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshOutstanding"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(refresh, &QToolButton::clicked, this, [this] { loadOutstanding(); });
    addCommand(PageCommand::Refresh, refresh);

    m_body = new QStackedWidget(this);

    // Loading.
    auto *loading = new QWidget(m_body);
    auto *loadingColumn = new QVBoxLayout(loading);
    addLoadingState(loadingColumn, loading, tone::action);
    m_body->insertWidget(Loading, loading);

    // Failed: why, and a retry.
    QVBoxLayout *failedColumn = nullptr;
    QWidget *failed = centredState(m_body, Glyph::Error, tone::negative,
                                   QStringLiteral("Could not load outstanding balances"),
                                   QStringLiteral("outstandingError"), &failedColumn);
    m_errorReason =
        plainLabel(QString(), failed, role::mutedText, QStringLiteral("outstandingReason"));
    m_errorReason->setAlignment(Qt::AlignCenter);
    // The reason is whatever error text the load returned, so its length is not known here.
    m_errorReason->setWordWrap(true);
    failedColumn->addWidget(m_errorReason);
    auto *retry = new QPushButton(QStringLiteral("Retry"), failed);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setProperty("primary", true);
    retry->setMinimumWidth(140);
    connect(retry, &QPushButton::clicked, this, [this] { loadOutstanding(); });
    failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch(2);
    m_body->insertWidget(Failed, failed);

    // Nobody owes.
    QVBoxLayout *emptyColumn = nullptr;
    QWidget *empty = centredState(m_body, Glyph::Check, tone::positive,
                                  QStringLiteral("No outstanding balances 🎉"),
                                  QStringLiteral("outstandingEmpty"), &emptyColumn);
    emptyColumn->addStretch(2);
    m_body->insertWidget(Empty, empty);

    // The list, and the total under it.
    auto *listPane = new QWidget(m_body);
    auto *listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_list = new QListView(listPane);
    m_list->setObjectName(QStringLiteral("outstandingList"));
    // Scrolling by item would jump a whole 142-pixel card at a time.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_model = new OutstandingListModel(this);
    m_list->setModel(m_model);
    // The view does not take ownership of its delegate, so the list is also made its parent and
    // deletes it.
    m_list->setItemDelegate(new BalanceCardDelegate(m_list));
    listColumn->addWidget(m_list, 1);

    auto *summary = new QFrame(listPane);
    summary->setObjectName(QStringLiteral("outstandingSummary"));
    auto *summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(24, 14, 24, 16);
    summaryRow->setSpacing(14);
    summaryRow->addWidget(glyphLabel(Glyph::Warning, tone::cautionLight, 32, summary));
    auto *summaryText = new QVBoxLayout;
    summaryText->setSpacing(2);
    summaryText->addWidget(
        plainLabel(QStringLiteral("Total Outstanding Balance"), summary,
                   QStringLiteral("font-weight: 600; color: %1;").arg(tone::body.css())));
    m_count = plainLabel(QString(), summary, role::mutedText, QStringLiteral("outstandingCount"));
    summaryText->addWidget(m_count);
    // arg() fills the lowest-numbered marker first, whatever its place in the text: the pixel size
    // goes to %1 and the colour to %2.
    m_unreadable = plainLabel(QString(), summary,
                              QStringLiteral("color: %2; font-size: %1px;")
                                  .arg(type::caption.px)
                                  .arg(tone::cautionDeep.css()),
                              QStringLiteral("outstandingUnreadable"));
    m_unreadable->setWordWrap(true);
    summaryText->addWidget(m_unreadable);
    summaryRow->addLayout(summaryText, 1);
    auto *totalColumn = new QVBoxLayout;
    totalColumn->setSpacing(0);
    m_total = plainLabel(QString(), summary,
                         QStringLiteral("font-size: %1px; font-weight: 800; color: %2;")
                             .arg(type::total.px)
                             .arg(tone::negative.css()),
                         QStringLiteral("outstandingTotal"));
    m_total->setAlignment(Qt::AlignRight);
    totalColumn->addWidget(m_total);
    QLabel *caption = plainLabel(
        QStringLiteral("Invoices - Receipts"), summary,
        QStringLiteral("color: %2; font-size: %1px;").arg(type::caption.px).arg(tone::muted.css()));
    caption->setAlignment(Qt::AlignRight);
    totalColumn->addWidget(caption);
    summaryRow->addLayout(totalColumn);
    listColumn->addWidget(summary);
    m_body->insertWidget(List, listPane);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(bar);
    outer->addWidget(m_body, 1);
    // Comes last because render() writes to the labels and switches the panes made above.
    render();
}

OutstandingScreen::~OutstandingScreen() = default;

// May be called again while a load is waiting. If a second call raises the counter to 2, the first
// resumes holding 1 and returns without touching anything; the second then clears m_loading and
// shows its own answer.
QCoro::Task<void> OutstandingScreen::loadOutstanding()
{
    const quint64 generation = ++m_generation;
    m_loading = true;
    render();
    // The page can be destroyed during the wait, and this pointer then turns null.
    QPointer<OutstandingScreen> self(this);
    const ApiResult<QJsonArray> report = co_await m_api.getOutstandingBalances();
    // The order matters: m_generation is a member and may be read once `self` is known to be
    // alive.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    m_failed = !report.ok();
    if (report.ok()) {
        m_balances = outstandingBalances(*report);
        m_error.clear();
    } else {
        // The previous balances are dropped, so no old amounts remain in the model behind the
        // error pane.
        m_balances = {};
        m_error = report.error;
    }
    // Runs after a failure as well, which empties the model. The lists are copied and not moved,
    // because render() still counts them.
    m_model->setRecords(m_balances.owing, m_balances.inCredit);
    render();
}

// Chooses the pane from the current state. Loading is tested first, so a retry shows the loading
// pane although m_failed still holds the last result.
void OutstandingScreen::render()
{
    if (m_loading) {
        m_body->setCurrentIndex(Loading);
        return;
    }
    if (m_failed) {
        m_errorReason->setText(m_error);
        m_body->setCurrentIndex(Failed);
        return;
    }
    // Unreadable balances count as content: a report with nothing else in it still reaches the
    // list pane and its notice, instead of claiming that nobody owes.
    if (m_balances.owing.isEmpty() && m_balances.inCredit.isEmpty() && m_balances.unreadable == 0) {
        // Until loadingStarted() holds, empty lists mean that nothing is known yet, so the loading
        // pane is shown in place of the "No outstanding balances" message.
        m_body->setCurrentIndex(loadingStarted() ? Empty : Loading);
        return;
    }
    m_total->setText(m_balances.total.display());
    // Credits are added to the line with their own sum, for example " · 2 in credit (…, not in
    // this total)", so the reader does not expect them to lower the total beside it.
    QString count = owingStudentsLine(m_balances.owing.size());
    if (!m_balances.inCredit.isEmpty())
        count += QStringLiteral(" · %1 in credit (%2, not in this total)")
                     .arg(m_balances.inCredit.size())
                     .arg(m_balances.totalCredit.display());
    m_count->setText(count);
    // Hidden at zero, so the notice takes no space when every balance was read.
    m_unreadable->setVisible(m_balances.unreadable > 0);
    m_unreadable->setText(QStringLiteral("%1 balance(s) could not be read as an amount and are "
                                         "not in this total.")
                              .arg(m_balances.unreadable));
    m_body->setCurrentIndex(List);
}

} // namespace korvane
