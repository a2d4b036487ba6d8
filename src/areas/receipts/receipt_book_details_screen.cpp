/*
 * Shows one receipt book as a header with its figures, a row of state filters and a list of
 * painted cards, and writes the book out as CSV. A render turns the filtered receipts into
 * BookCard values with their texts and colours ready; the model keeps them, and the delegate
 * measures and paints from pointers into that list, which hold only until the next render. The
 * constructor renders once without bank names, and loading fetches the banks and renders again.
 * The export goes by the whole book, whatever filter is chosen.
 */
#include "receipt_book_details_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "core/csv_writer.h"
#include "core/json_util.h"
#include "core/receipt_rules.h"
#include "core/receipt_voids.h"
#include "core/record_dates.h"
#include "net/api_service.h"
#include "platform/documents.h"
#include "ui/app_bar.h"
#include "ui/glyphs.h"
#include "ui/plain_label.h"

#include <QAbstractListModel>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <QUrl>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The method is upper-cased first, so "cash" and "CASH" match alike. Anything not listed falls
// through to the card icon.
QString methodIcon(const QJsonObject &r)
{
    const QString m = jsonText(r.value(QLatin1String("payment_method"))).toUpper();
    if (m == QLatin1String("CASH"))
        return QStringLiteral("💵");
    if (m == QLatin1String("BANK_TRANSFER") || m == QLatin1String("BANK"))
        return QStringLiteral("🏦");
    if (m == QLatin1String("ECOCASH"))
        return QStringLiteral("📱");
    if (m == QLatin1String("CHEQUE") || m == QLatin1String("CHECK"))
        return QStringLiteral("🧾");
    return QStringLiteral("💳");
}

// What one receipt's card shows, worked out once per filter rather than on every paint.
struct BookCard {
    // The kind picks a line's font and colour in the delegate's paint, whose switch has no
    // default, so a new kind needs a case there too.
    enum class Line { Plain, Body, Italic, Muted, Voided };
    // Cleared for any state but Used. The delegate then fades the card, greys its square and
    // strikes out the name.
    bool used = true;
    QString share; // "$40"
    QString name;
    QList<std::pair<QString, Line>> lines;
    QString date;
    QString state;
    QColor stateColour;
};

// Settles fallbacks for missing values here, so that the delegate has only finished text to draw.
// The result depends on the banks as well as the receipt, which is why newly loaded banks call for
// new cards.
BookCard bookCard(const QJsonObject &r, Fund fund, const QJsonArray &banks, const Clock &clock)
{
    using Line = BookCard::Line;
    BookCard c;
    const ReceiptState state = receiptState(r);
    c.used = state == ReceiptState::Used;
    Money share;
    const QList<std::pair<QString, Money>> lines = fundBreakdownLines(r, fund);
    // Tests the raw breakdown, not the lines picked for this fund. A receipt that has a breakdown
    // but yields no lines for the fund gets no fee lines at all, rather than falling back to its
    // single fee.
    const bool hasBreakdown = !r.value(QLatin1String("fee_breakdown")).toArray().isEmpty();
    if (hasBreakdown)
        for (const auto &l : lines)
            share += l.second;
    else
        share = receiptFundShares(r).of(fund);
    // The square shows whole dollars: a share of 12.50 reads $13, as qRound64 rounds halves away
    // from zero.
    c.share = QStringLiteral("$") + QString::number(qRound64(share.toDouble()));
    c.name = receiptStudentName(r);
    const QString number = jsonText(r.value(QLatin1String("receipt_number")));
    c.lines.append(
        {QStringLiteral("Receipt: ") + (number.isEmpty() ? QStringLiteral("N/A") : number),
         Line::Plain});
    if (hasBreakdown) {
        for (const auto &[type, amount] : lines)
            c.lines.append({QStringLiteral("  • ") +
                                (type.isEmpty() ? QStringLiteral("N/A") : type) +
                                QStringLiteral(": ") + amount.display(),
                            Line::Body});
    } else {
        // Tries fee_type_name, then receipt_type, then settles for N/A, so a receipt without a
        // breakdown has a fee line in every case.
        QString fee = jsonText(r.value(QLatin1String("fee_type_name")));
        if (fee.isEmpty())
            fee = jsonText(r.value(QLatin1String("receipt_type")));
        c.lines.append(
            {QStringLiteral("Fee: ") + (fee.isEmpty() ? QStringLiteral("N/A") : fee), Line::Plain});
    }
    c.lines.append({methodIcon(r) + QLatin1Char(' ') + paymentMethodText(r), Line::Plain});
    const QString method = jsonText(r.value(QLatin1String("payment_method"))).toUpper();
    // Only these two methods get a bank line, and the reference line needs a reference, so cards
    // differ in height.
    if (method == QLatin1String("BANK_TRANSFER") || method == QLatin1String("ECOCASH")) {
        c.lines.append({QStringLiteral("Bank: ") + receiptBankName(r, banks), Line::Plain});
        const QString ref = jsonText(r.value(QLatin1String("bank_reference")));
        if (!ref.isEmpty())
            c.lines.append({QStringLiteral("Ref: ") + ref, Line::Italic});
    }
    QString issuer = jsonText(r.value(QLatin1String("created_by_name")));
    if (issuer.isEmpty())
        issuer = jsonText(r.value(QLatin1String("clerk_name")));
    c.lines.append(
        {QStringLiteral("👤 Issued by: ") + (issuer.isEmpty() ? QStringLiteral("Unknown") : issuer),
         Line::Muted});
    if (const QString voided = voidedLine(r); !voided.isEmpty())
        c.lines.append({voided, Line::Voided});
    // A date that can't be parsed is replaced by the clock's present time, so the date column is
    // never blank.
    QDateTime paid = parseRecordDateTime(jsonText(r.value(QLatin1String("date_paid"))));
    if (!paid.isValid())
        paid = clock.now();
    // The locale is fixed to English, so the month's name doesn't follow the system's language.
    // The time is made local first because a payment near midnight can fall on another day in UTC.
    c.date = QLocale(QLocale::English).toString(paid.toLocalTime(), QStringLiteral("MMM dd"));
    c.state = receiptStateLabel(state);
    // Whatever is neither used nor voided takes the last colour.
    c.stateColour = state == ReceiptState::Used     ? tone::positiveMark.color()
                    : state == ReceiptState::Voided ? tone::voidedInk.color()
                                                    : tone::negativeAlert.color();
    return c;
}

// The gap belongs to the row's own height and stays empty at its foot: cardHeight adds it and
// paint takes it off again. Changing one without the other would squeeze or stretch the card.
constexpr int cardGap = 8;
constexpr int cardPadX = 12;
constexpr int cardPadY = 10;
constexpr int squareSide = 64;

// Must agree with how paint lays the card out: the name plus the lines, one pixel between them, or
// the square if that is taller, then padding, two border pixels and the gap. With a line height of
// 16 and four lines, the text takes 16 * 5 + 4 = 84, which beats 64, and the row is 84 + 20 + 2 +
// 8 = 114.
int cardHeight(const BookCard &c, const QFont &font)
{
    const int line = QFontMetrics(font).height();
    const int text = line * int(c.lines.size() + 1) + int(c.lines.size());
    return std::max(text, squareSide) + 2 * cardPadY + 2 + cardGap;
}

} // namespace

// Owns the cards and lends out pointers into its list. Only setCards changes that list, so a
// pointer fetched for one size or paint call is good for that call, but must not be kept beyond
// it.
class ReceiptBookDetailsScreen::CardModel : public QAbstractListModel {
public:
    // cardOf repeats this number, because the class is private to the screen and can't be named
    // from a free function. Change both together.
    static constexpr int CardRole = Qt::UserRole + 1;
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A valid parent is itself a row, and rows of a flat list have no children.
        return parent.isValid() ? 0 : int(m_cards.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Turns away invalid and out-of-range indexes, which keeps at() below within bounds.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const BookCard &c = m_cards.at(index.row());
        // The cards are pixels rather than labels, so this is where assistive tools get a text for
        // the row.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return c.name;
        if (role == CardRole)
            return QVariant::fromValue(static_cast<const void *>(&c));
        return {};
    }
    void setCards(QList<BookCard> cards)
    {
        // The reset makes the view drop what it knew of the old rows. It needs to, as both the
        // number of rows and their heights can change with the filter.
        beginResetModel();
        m_cards = std::move(cards);
        endResetModel();
    }

private:
    QList<BookCard> m_cards;
};

namespace {

// Gives null for an invalid index, since the model then answers with an empty QVariant. Callers
// have to check.
const BookCard *cardOf(const QModelIndex &index)
{
    return static_cast<const BookCard *>(index.data(Qt::UserRole + 1).value<const void *>());
}

// Paints a book's receipt as the card it always was: the fund's share in a square, the lines,
// the date and the state's badge; a voided or cancelled receipt struck through and faded.
class BookCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const BookCard *c = cardOf(index);
        // 400 stands in while the option carries no width, and a row without a card takes no
        // height.
        return {option.rect.width() > 0 ? option.rect.width() : 400,
                c ? cardHeight(*c, option.font) : 0};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const BookCard *c = cardOf(index);
        if (!c)
            return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Holds for everything drawn until restore, so the square, the badge and the text fade
        // together.
        if (!c->used)
            p->setOpacity(0.6);
        const QRect row = option.rect.adjusted(0, 0, 0, -cardGap);
        p->setPen(QPen(tone::line.color(), 1));
        p->setBrush(Qt::white);
        // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp
        // under antialiasing.
        p->drawRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), radius::card, radius::card);
        // The extra 1 on each side is the border, matching the 2 that cardHeight adds.
        const QRect inner = row.adjusted(cardPadX + 1, cardPadY + 1, -cardPadX - 1, -cardPadY - 1);

        const QRect square(inner.left(), inner.top(), squareSide, squareSide);
        p->setPen(Qt::NoPen);
        p->setBrush(c->used ? tone::infoDeep.color() : tone::grey500.color());
        p->drawRoundedRect(square, radius::tile, radius::tile);
        QFont bold = option.font;
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(Qt::white);
        p->drawText(square, Qt::AlignCenter, c->share);

        // The right column: the date over the state's badge.
        const QFontMetrics fm(option.font);
        // Leaves 8 pixels on either side of the centred state text.
        const int badgeWidth = fm.horizontalAdvance(c->state) + 16;
        const int rightWidth = std::max(badgeWidth, fm.horizontalAdvance(c->date));
        // QRect::right() is the last pixel inside, hence the + 1: with inner.right() at 386 and a
        // width of 60, the column runs from 327 to 386.
        const QRect right(inner.right() - rightWidth + 1, inner.top(), rightWidth, inner.height());
        p->setFont(option.font);
        p->setPen(tone::muted.color());
        p->drawText(QRect(right.left(), right.top(), right.width(), fm.height()), Qt::AlignRight,
                    c->date);
        const QRect badge(right.right() - badgeWidth + 1, right.top() + fm.height() + 4, badgeWidth,
                          fm.height() + 4);
        p->setPen(Qt::NoPen);
        p->setBrush(c->stateColour);
        p->drawRoundedRect(badge, radius::tile, radius::tile);
        p->setPen(Qt::white);
        p->drawText(badge, Qt::AlignCenter, c->state);

        // Text starts 6 pixels after the square and stops 6 before the right column. In a row 400
        // wide starting at 0, the square covers 13 to 76, so text begins at 83; with the right
        // column at 327, its width is 327 - 6 - 83 = 238. The max keeps a very narrow row from
        // giving a negative width.
        const int left = square.right() + 1 + 6;
        const int width = std::max(0, right.left() - 6 - left);
        int y = inner.top();
        // Draws one line and moves y down past it, so the order of the calls is the order on the
        // card. Text too long for the column is elided, never wrapped, because cardHeight counts
        // one text row per line.
        auto line = [&](const QString &text, const QFont &font, const QColor &colour) {
            const QFontMetrics m(font);
            p->setFont(font);
            p->setPen(colour);
            p->drawText(QRect(left, y, width, m.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        m.elidedText(text, Qt::ElideRight, width));
            y += m.height() + 1;
        };
        // A copy of the bold font, so that striking out the name leaves the voided line, which is
        // also bold, readable.
        QFont name = bold;
        name.setStrikeOut(!c->used);
        line(c->name, name, tone::ink.color());
        QFont italic = option.font;
        italic.setItalic(true);
        for (const auto &[text, kind] : c->lines) {
            switch (kind) {
            case BookCard::Line::Plain:
                line(text, option.font, tone::ink.color());
                break;
            case BookCard::Line::Body:
                line(text, option.font, tone::body.color());
                break;
            case BookCard::Line::Italic:
                line(text, italic, tone::ink.color());
                break;
            case BookCard::Line::Muted:
                line(text, option.font, tone::muted.color());
                break;
            case BookCard::Line::Voided:
                line(text, bold, tone::negativeStrong.color());
                break;
            }
        }
        p->restore();
    }
};

} // namespace

// The base class is initialised before the members, so the title reads book.number before m_book
// takes the book over by move.
ReceiptBookDetailsScreen::ReceiptBookDetailsScreen(ApiService &api, ReceiptBook book, Clock clock,
                                                   QWidget *parent)
    : Page(QStringLiteral("Receipt Book #%1").arg(book.number), parent), m_api(api),
      m_book(std::move(book)), m_clock(std::move(clock)), m_cards(new CardModel(this))
{
    setObjectName(QStringLiteral("receiptBookDetailsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    auto *exportButton = new QToolButton(bar);
    exportButton->setObjectName(QStringLiteral("exportCsvAction"));
    exportButton->setText(QStringLiteral("⬇ CSV"));
    exportButton->setToolTip(QStringLiteral("Export to CSV"));
    exportButton->setAccessibleName(QStringLiteral("Export to CSV"));
    addCommand(PageCommand::Export, exportButton);
    bar->addAction(exportButton);
    outer->addWidget(bar);

    m_exportBar = new QFrame(this);
    m_exportBar->setObjectName(QStringLiteral("exportBar"));
    // The rule names the frame by its object name because a QLabel is a QFrame too: a bare QFrame
    // rule would also put the background and border on the text inside.
    m_exportBar->setStyleSheet(
        QStringLiteral("QFrame#exportBar { background: %1; border-bottom: 1px solid %2; }")
            .arg(tone::positiveWash.css(), tone::exportLine.css()));
    auto *eb = new QHBoxLayout(m_exportBar);
    m_exportText =
        plainLabel(QString(), m_exportBar, QStringLiteral("color: %1;").arg(tone::exportInk.css()));
    m_exportText->setObjectName(QStringLiteral("exportText"));
    m_exportText->setWordWrap(true);
    eb->addWidget(m_exportText, 1);
    auto *open = new QPushButton(QStringLiteral("Open"), m_exportBar);
    open->setObjectName(QStringLiteral("exportOpen"));
    auto *dismiss = new QPushButton(QStringLiteral("✕"), m_exportBar);
    dismiss->setFlat(true);
    eb->addWidget(open);
    eb->addWidget(dismiss);
    // Stays out of sight until an export succeeds.
    m_exportBar->hide();
    outer->addWidget(m_exportBar);
    connect(dismiss, &QPushButton::clicked, m_exportBar, &QWidget::hide);
    connect(open, &QPushButton::clicked, this, [this] {
        // The desktop's file manager shows the folder; the path is one argument, no shell.
        if (!m_exportPath.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_exportPath).absolutePath()));
    });

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto *header = new QFrame(content);
    header->setObjectName(QStringLiteral("bookHeader"));
    role::setRole(header, role::card);
    header->setStyleSheet(
        QStringLiteral("QFrame#bookHeader { border-radius: %1px; }").arg(radius::band));
    auto *hl = new QVBoxLayout(header);
    hl->addWidget(plainLabel(
        QStringLiteral("📘  ") + m_book.firstReceiptNumber + QStringLiteral(" → ") +
            m_book.lastReceiptNumber,
        header, QStringLiteral("font-size: %1px; font-weight: 700;").arg(type::subheading.px)));
    auto *figs = new QHBoxLayout;
    // These figures come from the book and are set once, so choosing a filter changes the list but
    // not the header.
    const std::pair<QString, int> counts[] = {{QStringLiteral("Total"), m_book.receiptCount},
                                              {QStringLiteral("Used"), m_book.usedCount},
                                              {QStringLiteral("Voided"), m_book.voidedCount},
                                              {QStringLiteral("Cancelled"), m_book.cancelledCount}};
    for (const auto &[label, n] : counts) {
        auto *box = new QVBoxLayout;
        auto *value =
            plainLabel(QString::number(n), header,
                       QStringLiteral("font-size: %1px; font-weight: 700;").arg(type::title.px));
        value->setObjectName(QStringLiteral("count_") + label);
        box->addWidget(value, 0, Qt::AlignCenter);
        box->addWidget(plainLabel(label, header, role::mutedText), 0, Qt::AlignCenter);
        figs->addLayout(box);
    }
    hl->addLayout(figs);
    auto *rule = new QFrame(header);
    rule->setFrameShape(QFrame::HLine);
    hl->addWidget(rule);
    auto *foot = new QHBoxLayout;
    foot->addWidget(
        plainLabel(QStringLiteral("Issued by: ") + m_book.issuers, header, role::subtleText), 1);
    foot->addWidget(plainLabel(QStringLiteral("Total: ") + m_book.total.display(), header,
                               QStringLiteral("font-weight: 700;")));
    hl->addLayout(foot);
    layout->addWidget(header);

    auto *filters = new QHBoxLayout;
    filters->addWidget(plainLabel(QStringLiteral("Filter: "), content));
    // A button group is exclusive by default, so checking one chip unchecks the others.
    auto *group = new QButtonGroup(content);
    const std::pair<const char *, StateFilter> chips[] = {{"All", StateFilter::All},
                                                          {"Used", StateFilter::Used},
                                                          {"Voided", StateFilter::Voided},
                                                          {"Cancelled", StateFilter::Cancelled}};
    for (const auto &[label, filter] : chips) {
        auto *chip = new QPushButton(QString::fromLatin1(label), content);
        chip->setObjectName(QStringLiteral("filter_") + QString::fromLatin1(label));
        chip->setCheckable(true);
        chip->setChecked(filter == StateFilter::All);
        role::setRole(chip, role::chip);
        group->addButton(chip);
        filters->addWidget(chip);
        // A plain copy, because a lambda can't capture a structured binding before C++20.
        const StateFilter f = filter;
        connect(chip, &QPushButton::clicked, this, [this, f] { setFilter(f); });
    }
    filters->addStretch();
    layout->addLayout(filters);

    m_list = new QListView(content);
    m_list->setObjectName(QStringLiteral("bookReceiptList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setModel(m_cards);
    // The view doesn't take ownership of its delegate, so the delegate is parented to the list and
    // goes with it.
    m_list->setItemDelegate(new BookCardDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Cards are tall, and scrolling row by row would make the list jump by a whole card.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_list, 1);
    auto *none = new QWidget(content);
    m_noMatch = none;
    auto *nl = new QVBoxLayout(none);
    nl->addWidget(glyphLabel(Glyph::Receipt, QColor(tone::faint), 48, none), 0, Qt::AlignCenter);
    auto *noneText =
        plainLabel(QStringLiteral("No receipts match the filter"), none, role::mutedText);
    noneText->setObjectName(QStringLiteral("noMatch"));
    nl->addWidget(noneText, 0, Qt::AlignCenter);
    layout->addWidget(none);
    outer->addWidget(content, 1);

    connect(exportButton, &QToolButton::clicked, this, [this] { exportToCsv(); });
    // Has to come after the list and the no-match panel are made, since it shows one and hides the
    // other.
    renderList();
}

void ReceiptBookDetailsScreen::beginLoading()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on without
    // being awaited, and the page is usable meanwhile.
    loadBanks();
}

QCoro::Task<void> ReceiptBookDetailsScreen::loadBanks()
{
    // The page can be closed while the request is under way. The pointer turns null then, and the
    // check after the await keeps the rest from touching a deleted object.
    QPointer<ReceiptBookDetailsScreen> self(this);
    // Only names the banks of the receipts shown; without them the ids stand.
    const QJsonArray banks = orEmpty(co_await m_api.getBanks());
    if (!self)
        co_return;
    m_banks = banks;
    // Bank names are baked into the cards' lines, so the cards have to be built anew. The filter
    // chosen in the meantime still holds, as it is read from m_filter.
    renderList();
}

void ReceiptBookDetailsScreen::setFilter(StateFilter filter)
{
    m_filter = filter;
    renderList();
}

// Builds the cards afresh from the book, the filter and the banks, so it is to be called after any
// of these change.
void ReceiptBookDetailsScreen::renderList()
{
    QList<BookCard> cards;
    for (const QJsonObject &r : filteredReceipts())
        cards.append(bookCard(r, m_book.fund, m_banks, m_clock));
    // Read before the move below, which leaves cards without its contents.
    const bool empty = cards.isEmpty();
    m_cards->setCards(std::move(cards));
    m_list->setVisible(!empty);
    m_noMatch->setVisible(empty);
}

QAbstractItemModel *ReceiptBookDetailsScreen::listModel() const
{
    return m_cards;
}

QString ReceiptBookDetailsScreen::exportToCsv()
{
    const QString dir = documentsDir();
    // The result isn't needed here: if the folder can't be made, opening the file fails and is
    // reported there.
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(receiptBookCsvFileName(m_book, m_clock.now()));
    QFile file(path);
    // The size is compared in UTF-8 bytes, not characters, because that is what write() counts.
    const QByteArray bytes = encodeCsv(receiptBookCsvRows(m_book, m_banks)).toUtf8();
    // Truncate replaces an earlier file of the same name. On failure the export bar and
    // m_exportPath keep what the last successful export gave them.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        showToast(QStringLiteral("Export failed: ") + file.errorString(), ToastKind::Error);
        return {};
    }
    file.close();
    // Kept for the bar's Open button, which shows the folder holding this file.
    m_exportPath = path;
    m_exportText->setText(QStringLiteral("Exported to: ") + path);
    m_exportBar->show();
    return path;
}

} // namespace korvane
