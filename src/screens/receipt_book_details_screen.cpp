/*
 * Shows the receipts of one book as cards under a header of counts, lets a row of chips narrow
 * them by state, and writes the book to a CSV file. The constructor builds the fixed widgets from
 * the book it is given; the cards come from renderList, which drops the old ones and builds new
 * ones from filteredReceipts whenever the filter changes or the bank list arrives. The bank list
 * is the one thing fetched, and cards and export both read whatever m_banks holds at that moment.
 * The export takes no account of the filter and reports success in a bar that starts hidden.
 */
#include "receipt_book_details_screen.h"
#include "theme_colors.h"
#include "theme_roles.h"

#include "core/csv_writer.h"
#include "core/json_util.h"
#include "core/receipt_rules.h"
#include "core/record_dates.h"
#include "platform/documents.h"
#include "services/api_service.h"
#include "widgets/app_bar.h"
#include "widgets/glyphs.h"
#include "widgets/plain_label.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Shades this page alone uses.
constexpr tone::Tone exportInk{0xFF065F46};
constexpr tone::Tone exportLine{0xFFA7F3D0};
constexpr tone::Tone voidedInk{0xFFEA580C};

// The method is upper-cased first, so "cash" and "CASH" give the same icon. A method not named
// here, or none at all, falls through to the card icon.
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

} // namespace

// The base class is initialised before m_book, so the title reads book.number while book is still
// whole. After the move the body has to use m_book, as it does below.
ReceiptBookDetailsScreen::ReceiptBookDetailsScreen(ApiService &api, ReceiptBook book, Clock clock,
                                                   QWidget *parent)
    : Page(QStringLiteral("Receipt Book #%1").arg(book.number), parent), m_api(api),
      m_book(std::move(book)), m_clock(std::move(clock))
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

    // The bar sits between the app bar and the scroll area, so it stays in view while the receipts
    // scroll. Hidden, it takes no room in the layout.
    m_exportBar = new QFrame(this);
    m_exportBar->setObjectName(QStringLiteral("exportBar"));
    // The rule names the object because QLabel is itself a QFrame: a bare QFrame rule would draw
    // the border under the label inside as well. The name must match the one set above.
    m_exportBar->setStyleSheet(
        QStringLiteral("QFrame#exportBar { background: %1; border-bottom: 1px solid %2; }")
            .arg(tone::positiveWash.css(), exportLine.css()));
    auto *eb = new QHBoxLayout(m_exportBar);
    m_exportText =
        plainLabel(QString(), m_exportBar, QStringLiteral("color: %1;").arg(exportInk.css()));
    m_exportText->setObjectName(QStringLiteral("exportText"));
    m_exportText->setWordWrap(true);
    eb->addWidget(m_exportText, 1);
    auto *open = new QPushButton(QStringLiteral("Open"), m_exportBar);
    open->setObjectName(QStringLiteral("exportOpen"));
    auto *dismiss = new QPushButton(QStringLiteral("✕"), m_exportBar);
    dismiss->setFlat(true);
    eb->addWidget(open);
    eb->addWidget(dismiss);
    m_exportBar->hide();
    outer->addWidget(m_exportBar);
    // Dismissing only hides the bar. m_exportPath keeps its value, and the next export that
    // succeeds shows the bar again.
    connect(dismiss, &QPushButton::clicked, m_exportBar, &QWidget::hide);
    // The path is read at the click, not when the connection is made, so the button opens the
    // folder of the latest export.
    connect(open, &QPushButton::clicked, this, [this] {
        // The desktop's file manager shows the folder; the path is one argument, no shell.
        if (!m_exportPath.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_exportPath).absolutePath()));
    });

    auto *scroll = new QScrollArea(this);
    // Lets the content follow the width of the viewport and grow as renderList adds cards. Without
    // it the scroll area would leave the widget at its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto *header = new QFrame(content);
    header->setObjectName(QStringLiteral("bookHeader"));
    role::setRole(header, role::card);
    header->setStyleSheet(
        QStringLiteral("QFrame#bookHeader { border-radius: %1px; }").arg(radius::band));
    auto *hl = new QVBoxLayout(header);
    hl->addWidget(plainLabel(QStringLiteral("📘  ") + m_book.firstReceiptNumber +
                                 QStringLiteral(" → ") + m_book.lastReceiptNumber,
                             header, QStringLiteral("font-size: 16px; font-weight: 700;")));
    auto *figs = new QHBoxLayout;
    // These figures are read from the book once and describe the whole of it, so they stay the
    // same when a chip narrows the list.
    const std::pair<QString, int> counts[] = {{QStringLiteral("Total"), m_book.receiptCount},
                                              {QStringLiteral("Used"), m_book.usedCount},
                                              {QStringLiteral("Voided"), m_book.voidedCount},
                                              {QStringLiteral("Cancelled"), m_book.cancelledCount}};
    for (const auto &[label, n] : counts) {
        auto *box = new QVBoxLayout;
        auto *value = plainLabel(QString::number(n), header,
                                 QStringLiteral("font-size: 20px; font-weight: 700;"));
        // The object name is made from the visible label, as in count_Voided, so rewording a label
        // also changes the name by which the figure is found.
        value->setObjectName(QStringLiteral("count_") + label);
        box->addWidget(value, 0, Qt::AlignCenter);
        box->addWidget(
            plainLabel(label, header, QStringLiteral("color: %1;").arg(tone::muted.css())), 0,
            Qt::AlignCenter);
        figs->addLayout(box);
    }
    hl->addLayout(figs);
    auto *rule = new QFrame(header);
    rule->setFrameShape(QFrame::HLine);
    hl->addWidget(rule);
    auto *foot = new QHBoxLayout;
    foot->addWidget(plainLabel(QStringLiteral("Issued by: ") + m_book.issuers, header,
                               QStringLiteral("color: %1;").arg(tone::subtle.css())),
                    1);
    foot->addWidget(plainLabel(QStringLiteral("Total: ") + m_book.total.display(), header,
                               QStringLiteral("font-weight: 700;")));
    hl->addLayout(foot);
    layout->addWidget(header);

    auto *filters = new QHBoxLayout;
    filters->addWidget(plainLabel(QStringLiteral("Filter: "), content));
    // A button group is exclusive by default, so checking one chip unchecks the one before. All
    // starts checked to agree with the initial value of m_filter.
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
        // C++17 does not let a lambda capture a structured binding, so the value is copied to a
        // plain local first. The lambda then holds its own copy, which outlives the loop.
        const StateFilter f = filter;
        connect(chip, &QPushButton::clicked, this, [this, f] { setFilter(f); });
    }
    filters->addStretch();
    layout->addLayout(filters);

    // The list host and the "no match" widget follow each other in the same layout, and renderList
    // shows just one of them at a time.
    m_listHost = new QWidget(content);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    layout->addWidget(m_listHost);
    auto *none = new QWidget(content);
    m_noMatch = none;
    auto *nl = new QVBoxLayout(none);
    nl->addWidget(glyphLabel(Glyph::Receipt, QColor(tone::faint), 48, none), 0, Qt::AlignCenter);
    auto *noneText = plainLabel(QStringLiteral("No receipts match the filter"), none,
                                QStringLiteral("color: %1;").arg(tone::muted.css()));
    noneText->setObjectName(QStringLiteral("noMatch"));
    nl->addWidget(noneText, 0, Qt::AlignCenter);
    layout->addWidget(none);
    // Takes up the spare height, so a book with few receipts keeps its cards at the top instead of
    // spreading them down the page.
    layout->addStretch();
    // QScrollArea wants the layout in place before the widget is handed over, which is why this
    // comes after the content is built. The scroll area owns the widget from here on.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    connect(exportButton, &QToolButton::clicked, this, [this] { exportToCsv(); });
    // The receipts are already in the book, so they are drawn at once without waiting for the
    // service. This needs m_listLayout, m_listHost and m_noMatch, all made above.
    renderList();
}

// The task is started and not awaited. A QCoro task begins running at the call and carries on by
// itself, so the page need not wait for the banks.
void ReceiptBookDetailsScreen::beginLoading()
{
    loadBanks();
}

QCoro::Task<void> ReceiptBookDetailsScreen::loadBanks()
{
    // The page may be closed while the request is under way. The pointer then turns null, and no
    // member may be touched after the co_await until it has been checked.
    QPointer<ReceiptBookDetailsScreen> self(this);
    // Only names the banks of the receipts shown; without them the ids stand.
    const QJsonArray banks = orEmpty(co_await m_api.getBanks());
    if (!self)
        co_return;
    m_banks = banks;
    // Cards read m_banks only while they are being built, so those already on screen must be built
    // again to show the names.
    renderList();
}

// Works on the book held in memory, so changing the filter sends no request.
void ReceiptBookDetailsScreen::setFilter(StateFilter filter)
{
    m_filter = filter;
    renderList();
}

void ReceiptBookDetailsScreen::renderList()
{
    // takeAt gives back the layout item but does not delete the widget it refers to, so both are
    // disposed of here. The widget must be fetched before its item is deleted.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Taken once and used both for the cards and for the choice of what to show, so the two cannot
    // disagree.
    const QList<QJsonObject> shown = filteredReceipts();
    for (const QJsonObject &r : shown)
        m_listLayout->addWidget(receiptCard(r, m_listHost));
    // Shown and hidden rather than stacked: a stack sized to a hint taken before the new cards
    // were laid out showed an empty book.
    m_listHost->setVisible(!shown.isEmpty());
    m_noMatch->setVisible(shown.isEmpty());
}

// Builds one card in three columns: the fund's share, the details, then the date and state. The
// parent owns the card; the caller still has to put it in a layout.
QWidget *ReceiptBookDetailsScreen::receiptCard(const QJsonObject &r, QWidget *parent)
{
    const ReceiptState state = receiptState(r);
    const bool used = state == ReceiptState::Used;
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("bookReceiptCard"));
    role::setRole(card, role::card);
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(12, 10, 12, 10);

    Money share;
    const QList<std::pair<QString, Money>> lines = fundBreakdownLines(r, m_book.fund);
    // The test is on the receipt's own array, not on the lines found for this fund. A receipt that
    // has a breakdown therefore never falls back to receiptFundShares, even if none of its lines
    // belong to the book's fund.
    const bool hasBreakdown = !r.value(QLatin1String("fee_breakdown")).toArray().isEmpty();
    if (hasBreakdown)
        for (const auto &l : lines)
            share += l.second;
    else
        share = receiptFundShares(r).of(m_book.fund);
    // The square is small, so the share is rounded to whole dollars: lines of 12.25 and 8.50 add
    // up to 20.75 and show as $21. The rows beside it keep the exact amounts when there is a
    // breakdown.
    auto *square = plainLabel(
        QStringLiteral("$") + QString::number(qRound64(share.toDouble())), card,
        QStringLiteral("background: %1; color: white; font-weight: 700; border-radius: 8px;")
            .arg(used ? tone::infoDeep.css() : tone::grey500.css()));
    square->setObjectName(QStringLiteral("shareSquare"));
    square->setFixedSize(64, 64);
    square->setAlignment(Qt::AlignCenter);
    h->addWidget(square, 0, Qt::AlignTop);

    auto *v = new QVBoxLayout;
    v->setSpacing(1);
    auto *name = plainLabel(receiptStudentName(r), card, QStringLiteral("font-weight: 700;"));
    name->setObjectName(QStringLiteral("receiptStudent"));
    if (!used) {
        // The label's font is copied, changed and set back, so striking the name out leaves its
        // other font settings alone.
        QFont f = name->font();
        f.setStrikeOut(true);
        name->setFont(f);
    }
    v->addWidget(name);
    QString number = jsonText(r.value(QLatin1String("receipt_number")));
    v->addWidget(plainLabel(
        QStringLiteral("Receipt: ") + (number.isEmpty() ? QStringLiteral("N/A") : number), card));
    // With a breakdown, each line of the fund gets its own row. Otherwise there is a single fee
    // row, which takes fee_type_name, then receipt_type, then "N/A".
    if (hasBreakdown) {
        for (const auto &[type, amount] : lines)
            v->addWidget(plainLabel(QStringLiteral("  • ") +
                                        (type.isEmpty() ? QStringLiteral("N/A") : type) +
                                        QStringLiteral(": ") + amount.display(),
                                    card, QStringLiteral("color: %1;").arg(tone::body.css())));
    } else {
        QString fee = jsonText(r.value(QLatin1String("fee_type_name")));
        if (fee.isEmpty())
            fee = jsonText(r.value(QLatin1String("receipt_type")));
        v->addWidget(plainLabel(
            QStringLiteral("Fee: ") + (fee.isEmpty() ? QStringLiteral("N/A") : fee), card));
    }
    v->addWidget(plainLabel(methodIcon(r) + QLatin1Char(' ') + paymentMethodText(r), card));
    const QString method = jsonText(r.value(QLatin1String("payment_method"))).toUpper();
    // The reference row is left out when there is no reference, while the bank row is always there
    // for these two methods.
    if (method == QLatin1String("BANK_TRANSFER") || method == QLatin1String("ECOCASH")) {
        v->addWidget(plainLabel(QStringLiteral("Bank: ") + receiptBankName(r, m_banks), card));
        const QString ref = jsonText(r.value(QLatin1String("bank_reference")));
        if (!ref.isEmpty())
            v->addWidget(plainLabel(QStringLiteral("Ref: ") + ref, card,
                                    QStringLiteral("font-style: italic;")));
    }
    // The first name that is not empty wins: created_by_name, then clerk_name, then "Unknown".
    QString issuer = jsonText(r.value(QLatin1String("created_by_name")));
    if (issuer.isEmpty())
        issuer = jsonText(r.value(QLatin1String("clerk_name")));
    v->addWidget(plainLabel(QStringLiteral("👤 Issued by: ") +
                                (issuer.isEmpty() ? QStringLiteral("Unknown") : issuer),
                            card, QStringLiteral("color: %1;").arg(tone::muted.css())));
    h->addLayout(v, 1);

    auto *right = new QVBoxLayout;
    // A date_paid that does not parse is replaced by the clock's present time, so the corner shows
    // a day in either case.
    QDateTime paid = parseRecordDateTime(jsonText(r.value(QLatin1String("date_paid"))));
    if (!paid.isValid())
        paid = m_clock.now();
    // The English locale keeps month names the same whatever the desktop's language. The day is
    // the local one: 23:30 UTC on 4 March shows as Mar 05 on a machine two hours ahead.
    right->addWidget(
        plainLabel(QLocale(QLocale::English).toString(paid.toLocalTime(), QStringLiteral("MMM dd")),
                   card, QStringLiteral("color: %1;").arg(tone::muted.css())),
        0, Qt::AlignRight);
    // The last colour serves every state other than used and voided.
    const QString colour = state == ReceiptState::Used     ? tone::positiveMark.css()
                           : state == ReceiptState::Voided ? voidedInk.css()
                                                           : tone::negativeAlert.css();
    auto *badge = plainLabel(
        receiptStateLabel(state), card,
        QStringLiteral("background: %1; color: white; border-radius: 8px; padding: 2px 8px;")
            .arg(colour));
    badge->setObjectName(QStringLiteral("stateBadge"));
    right->addWidget(badge, 0, Qt::AlignRight);
    right->addStretch();
    h->addLayout(right);
    if (!used) {
        // The effect covers the card and all its children, so the text and the badge fade with it.
        // The card takes ownership of the effect.
        auto *dim = new QGraphicsOpacityEffect(card);
        dim->setOpacity(0.6);
        card->setGraphicsEffect(dim);
    }
    return card;
}

// Uses the bank list as it stands, without waiting for loadBanks, so an export made before the
// banks arrive is built from an empty list.
QString ReceiptBookDetailsScreen::exportToCsv()
{
    const QString dir = documentsDir();
    // The result is not looked at because mkpath also succeeds on a folder that exists, and a
    // folder that could not be made shows up as a failed open below.
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(receiptBookCsvFileName(m_book, m_clock.now()));
    QFile file(path);
    // Encoded before the file is opened, so the write can be checked against a count of bytes.
    // Characters would not do: "é" is one character but two bytes in UTF-8.
    const QByteArray bytes = encodeCsv(receiptBookCsvRows(m_book, m_banks)).toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        // On failure m_exportPath and the bar are left as they were, so Open still leads to the
        // last export that worked.
        showToast(QStringLiteral("Export failed: ") + file.errorString(), ToastKind::Error);
        return {};
    }
    // Closing flushes what is still buffered, so it comes before the path is offered to the user.
    file.close();
    m_exportPath = path;
    m_exportText->setText(QStringLiteral("Exported to: ") + path);
    m_exportBar->show();
    return path;
}

} // namespace korvane
