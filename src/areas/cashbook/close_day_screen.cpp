/*
 * A user's end-of-day page: it reads one day's takings from the server, takes a count of the
 * drawer per currency, shows what is over or short, and records the close. load() fills m_day from
 * the server and m_waitingId and m_waitingBody from the pending queue, and render() redraws the
 * page from those three. An edited count runs updateDifferences() and then setBusy(), which
 * decides what can be clicked. With a queue, recordClose() stores the close before sending it, so
 * an unsent one shows as waiting until the queue lets go of it. report() builds the record that is
 * printed.
 */
#include "close_day_screen.h"

#include "areas/cashbook/day_close_pdf.h"
#include "core/currency.h"
#include "core/local_ids.h"
#include "net/api_service.h"
#include "net/day_close_client.h"
#include "store/sync_manager.h"
#include "ui/app_bar.h"
#include "ui/letterhead_check.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/school_letterhead.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Money alone formats the home currency; an amount in another currency is rebuilt from its cents
// as a CurrencyAmount, so that its currency goes with it.
QString amountText(const QString &currency, Money m)
{
    return currency == kHomeCurrency ? m.display()
                                     : CurrencyAmount{{currency}, m.cents()}.display();
}

QString currencyShown(const QString &code)
{
    return displayName(CurrencyCode{code});
}

// Builds a titled card and hands back, through `body`, the layout that already holds the title;
// what the caller adds to it lands below the title.
QFrame *section(QWidget *parent, const QString &title, QVBoxLayout **body)
{
    auto *card = new QFrame(parent);
    role::setRole(card, role::card);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(title, card, type::subheading.css()));
    *body = layout;
    return card;
}

// Empties a layout shown again with new rows: the old widgets go later (one may be sending the
// signal that got here) and lose their names at once, so nothing finds them meanwhile.
void discardRows(QLayout *layout)
{
    // Only widgets placed directly in the layout are handled, each with all its descendants; the
    // names matter because the new rows reuse them, such as "counted:" plus the currency.
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget *w = layout->itemAt(i)->widget()) {
            w->hide();
            w->setObjectName(QString());
            for (QObject *child : w->findChildren<QObject *>())
                child->setObjectName(QString());
        }
    }
    clearLayout(layout);
}

QLabel *cell(const QString &text, QWidget *parent, bool strong = false)
{
    return plainLabel(text, parent, strong ? QStringLiteral("font-weight: 700;") : QString());
}

} // namespace

// Builds the widgets once and draws them with no day read yet. Nothing is requested from the
// server here: loading starts with beginLoading(), the refresh action, a change of date or the
// queue's signal.
CloseDayScreen::CloseDayScreen(ApiService &api, SyncManager *queue, Clock clock, QWidget *parent)
    : Page(QStringLiteral("Close my day"), parent), m_api(api), m_queue(queue),
      m_clock(std::move(clock)), m_client(std::make_unique<DayCloseClient>(api)),
      m_clientRef(newClientReference())
{
    setObjectName(QStringLiteral("closeDayScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    outer->addWidget(bar);
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshAction"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    addCommand(PageCommand::Refresh, refresh);

    const CardColumn column = cardColumn(this, QMargins(16, 16, 16, 16));
    outer->addWidget(column.scroll, 1);
    QWidget *body = column.body;
    QVBoxLayout *layout = column.layout;
    layout->setSpacing(12);

    auto *top = new QHBoxLayout;
    auto *dateLabel = plainLabel(QStringLiteral("Day"), body);
    m_date = new QDateEdit(m_clock.now().date(), body);
    m_date->setObjectName(QStringLiteral("closeDate"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("dddd d MMMM yyyy"));
    // A day later than today cannot be picked, so it cannot be closed in advance.
    m_date->setMaximumDate(m_clock.now().date());
    dateLabel->setBuddy(m_date);
    top->addWidget(dateLabel);
    top->addWidget(m_date);
    top->addStretch(1);
    layout->addLayout(top);
    // Connected after the date and its maximum are set, so building the page does not start a
    // load. The client reference belongs to one day's close: another day gets a new one, while a
    // second try for the same day sends the same one again.
    connect(m_date, &QDateEdit::dateChanged, this, [this] {
        m_clientRef = newClientReference();
        load();
    });

    m_state = plainLabel(QString(), body);
    m_state->setObjectName(QStringLiteral("closeDayState"));
    m_state->setWordWrap(true);
    layout->addWidget(m_state);

    QVBoxLayout *expected = nullptr;
    layout->addWidget(section(body, QStringLiteral("Cash expected in the drawer"), &expected));
    m_expectedGrid = new QGridLayout;
    m_expectedGrid->setHorizontalSpacing(18);
    // The cells use columns 0 to 3; the empty column 4 takes the spare width and keeps them
    // together on the left. The totals grid does the same with its column 3.
    m_expectedGrid->setColumnStretch(4, 1);
    expected->addLayout(m_expectedGrid);

    QVBoxLayout *receipts = nullptr;
    layout->addWidget(section(body, QStringLiteral("Receipts of the day"), &receipts));
    m_receipts = plainLabel(QString(), body);
    m_receipts->setObjectName(QStringLiteral("dayReceipts"));
    m_receipts->setWordWrap(true);
    receipts->addWidget(m_receipts);
    m_totalsGrid = new QGridLayout;
    m_totalsGrid->setHorizontalSpacing(18);
    m_totalsGrid->setColumnStretch(3, 1);
    receipts->addLayout(m_totalsGrid);

    QVBoxLayout *counts = nullptr;
    layout->addWidget(section(body, QStringLiteral("Count the drawer"), &counts));
    m_countsHost = new QWidget(body);
    m_countsLayout = new QVBoxLayout(m_countsHost);
    m_countsLayout->setContentsMargins(0, 0, 0, 0);
    counts->addWidget(m_countsHost);
    auto *noteRow = new QFormLayout;
    m_note = new QLineEdit(body);
    m_note->setObjectName(QStringLiteral("closeNote"));
    m_note->setMaxLength(2000);
    m_note->setPlaceholderText(QStringLiteral("Anything the bursar should know (optional)"));
    noteRow->addRow(QStringLiteral("Note"), m_note);
    counts->addLayout(noteRow);

    auto *buttons = new QHBoxLayout;
    m_print = new QPushButton(QStringLiteral("Print day close report"), body);
    m_print->setObjectName(QStringLiteral("printDayClose"));
    m_print->setProperty("secondary", true);
    connect(m_print, &QPushButton::clicked, this, &CloseDayScreen::print);
    addCommand(PageCommand::Print, m_print);
    m_close = new QPushButton(QStringLiteral("Close my day"), body);
    m_close->setObjectName(QStringLiteral("closeDayButton"));
    m_close->setProperty("primary", true);
    connect(m_close, &QPushButton::clicked, this, [this] { recordClose(); });
    buttons->addStretch(1);
    buttons->addWidget(m_print);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // While recordClose() is sending, m_busy keeps the slot below quiet, since that method deals
    // with the answer itself.
    if (m_queue) {
        // A close waiting here that the background sync has now sent: read the day again.
        connect(m_queue, &SyncManager::queueChanged, this, [this] {
            if (m_waitingId != 0 && !m_busy && !m_queue->holds(m_waitingId))
                load();
        });
    }
    // With no day read, this still gives a count row for the home currency, so the drawer can be
    // counted before the server has answered.
    render();
}

// Defaulted here because destroying the unique_ptr in m_client needs the complete DayCloseClient
// type.
CloseDayScreen::~CloseDayScreen() = default;

void CloseDayScreen::beginLoading()
{
    load();
}

// Finds the queued close for the day in the date field, as its queue id and the body that was to
// be sent. An item matches by its type and by its date as ISO text; the first match is returned,
// and nothing when there is no queue.
std::optional<std::pair<qint64, QJsonObject>> CloseDayScreen::waitingClose() const
{
    if (!m_queue)
        return std::nullopt;
    const QString day = m_date->date().toString(Qt::ISODate);
    for (const QJsonValue &v : m_queue->getAllItems()) {
        const QJsonObject item = v.toObject();
        const QJsonObject payload = item.value(QLatin1String("payload")).toObject();
        if (item.value(QLatin1String("type")).toString() ==
                QLatin1String(DayCloseClient::queueKind) &&
            payload.value(QLatin1String("date")).toString() == day)
            return std::pair(item.value(QLatin1String("id")).toInteger(), payload);
    }
    return std::nullopt;
}

// Reads the chosen day and redraws the page. Loads can overlap, for instance when the date is
// changed twice quickly: each takes the next number from m_generation, and one that finds a newer
// number after its wait leaves without touching the page.
QCoro::Task<void> CloseDayScreen::load()
{
    QPointer<CloseDayScreen> self(this);
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_state->setText(QStringLiteral("Reading your day…"));
    const QDate day = m_date->date();
    const ApiResult<QJsonObject> answer = co_await m_client->preview(day);
    // The page may have been destroyed during the wait, so `self` is tested before any member is
    // read. A newer load, if there is one, clears m_loading itself.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    // The queue is looked at after the wait and whether or not the server answered, so a close
    // that was sent meanwhile no longer counts as waiting, and one still held is shown even when
    // offline.
    if (const auto waiting = waitingClose()) {
        m_waitingId = waiting->first;
        m_waitingBody = waiting->second;
    } else {
        m_waitingId = 0;
        m_waitingBody = {};
    }
    if (answer) {
        // The answer describes the day as it stands, with an earlier close, if any, under "close".
        // A close still in force is shown as recorded; one that was reopened gives way to the
        // day's current figures and only lends its name and reason.
        const auto close = dayCloseFromJson(answer->value(QLatin1String("close")).toObject());
        std::optional<DayCloseRecord> read =
            close && close->closed ? close : dayCloseFromJson(*answer);
        if (read && close && !close->closed) {
            // Open again: the day as it stands, and who opened it and why.
            read->reopenedByName = close->reopenedByName;
            read->reopenReason = close->reopenReason;
        }
        if (!read) {
            // Old figures are dropped here, since they could belong to another day. render()
            // leaves the message below in place unless a close is waiting.
            m_day.reset();
            m_state->setText(QStringLiteral("Could not load your day: the server's answer does "
                                            "not read"));
        } else {
            m_day = read;
        }
    } else {
        // What was read before stays; with nothing, the counts can still be taken and kept.
        if (m_day && m_day->date != day)
            m_day.reset();
        m_state->setText(QStringLiteral("Could not load your day: ") + answer.error);
    }
    // When figures of the same day were kept after a failed read, render() writes "Your day is
    // open" or "Day closed" over the error, so the error is set again afterwards. A waiting close
    // keeps its own message instead.
    render();
    if (!answer && m_waitingId == 0)
        m_state->setText(QStringLiteral("Could not load your day: ") + answer.error +
                         (answer.unreachable ? QStringLiteral(". You can still count the "
                                                              "drawer: the close waits here "
                                                              "until the server answers.")
                                             : QString()));
}

// Redraws the whole page from m_day and the waiting close. It can be called at any time and any
// number of times, as the old rows are discarded first; the count fields are rebuilt last by
// renderCounts().
void CloseDayScreen::render()
{
    // The C locale gives English month names whatever the computer's own language, to match the
    // rest of the text.
    const QLocale c = QLocale::c();
    discardRows(m_expectedGrid);
    discardRows(m_totalsGrid);
    // The grid sits inside a card's layout, so this is the card, which becomes the parent of the
    // new cells.
    QWidget *host = m_expectedGrid->parentWidget();
    if (m_day) {
        // For the headings `row` counts columns along grid row 0; it is then set to 1, the first
        // line under them.
        int row = 0;
        for (const QString &h : {QStringLiteral("Currency"), QStringLiteral("Cash received"),
                                 QStringLiteral("Cash paid out"), QStringLiteral("Expected")})
            m_expectedGrid->addWidget(cell(h, host, true), 0, row++);
        row = 1;
        for (const DayCash &cash : m_day->expected) {
            m_expectedGrid->addWidget(cell(currencyShown(cash.currency), host), row, 0);
            m_expectedGrid->addWidget(cell(amountText(cash.currency, cash.cashIn), host), row, 1);
            m_expectedGrid->addWidget(cell(amountText(cash.currency, cash.cashOut), host), row, 2);
            auto *e = cell(amountText(cash.currency, cash.expected()), host, true);
            // Named by currency so that a single figure can be found among the rows.
            e->setObjectName(QStringLiteral("expected:") + cash.currency);
            m_expectedGrid->addWidget(e, row++, 3);
        }
        m_receipts->setText(m_day->receiptCount == 0
                                ? QStringLiteral("No receipts taken this day.")
                                : QStringLiteral("%1 receipt(s), %2 to %3; %4 voided.")
                                      .arg(m_day->receiptCount)
                                      .arg(m_day->firstNumber, m_day->lastNumber)
                                      .arg(m_day->voided));
        QWidget *totalsHost = m_totalsGrid->parentWidget();
        row = 0;
        if (!m_day->byMethod.isEmpty())
            m_totalsGrid->addWidget(cell(QStringLiteral("By payment method"), totalsHost, true),
                                    row++, 0);
        // `row` moves on only with the last cell of a line, so the three cells share one grid row.
        for (const DayMethodTotal &m : m_day->byMethod) {
            m_totalsGrid->addWidget(cell(paymentMethodLabel(m.paymentMethod), totalsHost), row, 0);
            m_totalsGrid->addWidget(cell(QStringLiteral("%1 receipt(s)").arg(m.count), totalsHost),
                                    row, 1);
            m_totalsGrid->addWidget(cell(amountText(m.currency, m.amount), totalsHost), row++, 2);
        }
        if (!m_day->byFund.isEmpty())
            m_totalsGrid->addWidget(cell(QStringLiteral("By fund"), totalsHost, true), row++, 0);
        // Funds have no receipt count: column 1 stays empty and the amounts line up in column 2
        // under those of the payment methods.
        for (const DayFundTotal &f : m_day->byFund) {
            m_totalsGrid->addWidget(cell(dayFundLabel(f.fund), totalsHost), row, 0);
            m_totalsGrid->addWidget(cell(amountText(f.currency, f.amount), totalsHost), row++, 2);
        }
    } else {
        m_expectedGrid->addWidget(plainLabel(QStringLiteral("Not known until the server answers."),
                                             host, role::mutedText),
                                  0, 0);
        m_receipts->setText(QStringLiteral("Not known until the server answers."));
    }

    // The order of the cases matters: a waiting close comes before whatever the server last said,
    // as the server may not know of it yet. With neither a waiting close nor a day, the text set
    // by load() stays.
    const bool closed = m_day && m_day->closed;
    if (m_waitingId != 0) {
        m_state->setText(QStringLiteral("Counted on this computer: the close of %1 waits to be "
                                        "sent and goes as soon as the server answers.")
                             .arg(c.toString(m_date->date(), QStringLiteral("d MMMM yyyy"))));
        m_state->setStyleSheet(
            QStringLiteral("color: %1; font-weight: 600;").arg(tone::caution.css()));
    } else if (closed) {
        // The closing time is converted to the computer's zone: 14:05 UTC reads 16:05 on a
        // computer two hours ahead.
        QString text =
            QStringLiteral("Day closed at %1")
                .arg(c.toString(
                    QDateTime::fromString(m_day->closedAt, Qt::ISODateWithMs).toLocalTime(),
                    QStringLiteral("HH:mm, d MMMM yyyy")));
        if (m_day->state == QLatin1String("confirmed"))
            text += QStringLiteral("; confirmed by ") + m_day->confirmedByName;
        text += QStringLiteral(". Receipts you take now are filed on your next open day.");
        m_state->setText(text);
        m_state->setStyleSheet(
            QStringLiteral("color: %1; font-weight: 600;").arg(tone::positiveText.css()));
    } else if (m_day) {
        QString text = QStringLiteral("Your day is open. Count the drawer, then close it.");
        if (!m_day->reopenReason.isEmpty())
            text = QStringLiteral("Opened again by %1: %2. Count the drawer again, then close it.")
                       .arg(m_day->reopenedByName, m_day->reopenReason);
        m_state->setText(text);
        m_state->setStyleSheet(QString());
    }
    renderCounts();
    setBusy(m_busy);
}

// Rebuilds one count row per currency. The text of each field is saved first, the old widgets are
// discarded, and the new fields are filled from a recorded or waiting close, or else from the
// saved text.
void CloseDayScreen::renderCounts()
{
    // The counts typed survive a reload; the rows follow the currencies of the day.
    QHash<QString, QString> typed;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        typed.insert(it.key(), it->total->text());
    discardRows(m_countsLayout);
    // The map points at the widgets just discarded, so it is emptied at once and filled again row
    // by row below.
    m_counts.clear();
    // The home currency has a row even when no day could be read, and it comes first; other
    // currencies follow in the order of the expected cash, each once.
    QStringList currencies{kHomeCurrency};
    if (m_day)
        for (const DayCash &cash : m_day->expected)
            if (!currencies.contains(cash.currency))
                currencies << cash.currency;
    // A recorded or waiting close shows what was counted.
    QHash<QString, DayCloseCount> recorded;
    if (m_day && m_day->closed)
        for (const DayCloseCount &k : m_day->counts)
            recorded.insert(k.currency, k);
    // Inserted after the recorded counts, so for the same currency the waiting count replaces the
    // recorded one.
    for (const QJsonValue &v : m_waitingBody.value(QLatin1String("counts")).toArray())
        recorded.insert(
            v.toObject().value(QLatin1String("currency")).toString(),
            DayCloseCount{
                {}, {}, Money::fromJson(v.toObject().value(QLatin1String("counted"))), {}, {}});

    for (const QString &currency : currencies) {
        CountRow row;
        auto *box = new QWidget(m_countsHost);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        auto *line = new QHBoxLayout;
        auto *label = plainLabel(QStringLiteral("Counted %1").arg(currencyShown(currency)), box);
        row.total = new QLineEdit(box);
        row.total->setObjectName(QStringLiteral("counted:") + currency);
        row.total->setPlaceholderText(QStringLiteral("0.00"));
        row.total->setMaximumWidth(160);
        label->setBuddy(row.total);
        // What was recorded or is waiting goes before what was typed, so a closed day shows the
        // counts it was closed with.
        if (recorded.contains(currency))
            row.total->setText(recorded.value(currency).counted.toPlainText());
        else
            row.total->setText(typed.value(currency));
        row.difference = plainLabel(QString(), box);
        row.difference->setObjectName(QStringLiteral("difference:") + currency);
        line->addWidget(label);
        line->addWidget(row.total);
        line->addSpacing(12);
        line->addWidget(row.difference, 1);
        boxLayout->addLayout(line);
        // Only the home currency can be counted by notes. The other rows have no check box, which
        // is why setBusy() and closeBody() test byNotes before using it.
        if (currency == kHomeCurrency) {
            row.byNotes = new QCheckBox(QStringLiteral("Count note by note"), box);
            row.byNotes->setObjectName(QStringLiteral("byNotes:") + currency);
            boxLayout->addWidget(row.byNotes);
            row.notesBox = new QWidget(box);
            auto *grid = new QGridLayout(row.notesBox);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setHorizontalSpacing(10);
            grid->setColumnStretch(8, 1);
            int i = 0;
            for (const Money &value : usdDenominations()) {
                auto *spin = new QSpinBox(row.notesBox);
                spin->setObjectName(
                    QStringLiteral("note:%1:%2").arg(currency, value.toPlainText()));
                // Without a range of its own a QSpinBox stops at 99.
                spin->setRange(0, 100000);
                spin->setMaximumWidth(110);
                spin->setAccessibleName(QStringLiteral("Number of %1").arg(value.display()));
                auto *noteLabel = plainLabel(value.display(), row.notesBox);
                noteLabel->setBuddy(spin);
                // Four label and field pairs go on each line: the sixth note, i = 5, lands on grid
                // row 1 in columns 2 and 3.
                grid->addWidget(noteLabel, i / 4, (i % 4) * 2);
                grid->addWidget(spin, i / 4, (i % 4) * 2 + 1);
                row.notes.append({value, spin});
                // The slot takes the currency, not the row, and looks the row up when it runs,
                // because the row enters m_counts only at the end of this loop.
                connect(spin, &QSpinBox::valueChanged, this,
                        [this, currency] { totalFromNotes(currency); });
                ++i;
            }
            row.notesBox->setVisible(false);
            boxLayout->addWidget(row.notesBox);
            // While notes are counted the total is read-only and follows them; ticking the box
            // replaces a typed total at once. Unticking leaves the last sum in the field, open to
            // editing.
            connect(row.byNotes, &QCheckBox::toggled, this, [this, currency](bool on) {
                const CountRow r = m_counts.value(currency);
                r.notesBox->setVisible(on);
                r.total->setReadOnly(on);
                if (on)
                    totalFromNotes(currency);
            });
        }
        // Connected after the field has its first text, so filling the rows does not start a check
        // while the map is incomplete; updateDifferences() runs once after the loop.
        connect(row.total, &QLineEdit::textChanged, this, &CloseDayScreen::updateDifferences);
        m_counts.insert(currency, row);
        m_countsLayout->addWidget(box);
    }
    updateDifferences();
}

// Adds up the notes and writes the sum into the total field: two of 20 and three of 5 give 55. The
// changed text then triggers updateDifferences(). If no total can be formed, the field keeps its
// text.
void CloseDayScreen::totalFromNotes(const QString &currency)
{
    const CountRow r = m_counts.value(currency);
    QList<DenominationCount> pieces;
    for (const auto &[value, spin] : r.notes)
        pieces.append(DenominationCount{value, spin->value()});
    if (const auto total = denominationTotal(pieces))
        r.total->setText(total->toPlainText());
}

// The amount in a currency's field, or nothing when there is no such row or the text is empty,
// unreadable or negative. Zero is a valid count. Callers that must tell an empty field from a bad
// one look at the text themselves.
std::optional<Money> CloseDayScreen::counted(const QString &currency) const
{
    const auto it = m_counts.constFind(currency);
    if (it == m_counts.cend())
        return std::nullopt;
    const QString text = it->total->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const auto m = Money::parseTyped(text);
    if (!m || m->isNegative())
        return std::nullopt;
    return m;
}

// Compares each count with the cash expected. With 125.50 expected and 120.00 counted the
// difference is -5.50, shown as "Short by" 5.50: the words carry the sign. Without a day from the
// server, a valid count gets a note that the result comes later.
void CloseDayScreen::updateDifferences()
{
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
        const QString &currency = it.key();
        const auto count = counted(currency);
        QString text;
        tone::Tone ink = tone::muted;
        if (!it->total->text().trimmed().isEmpty() && !count) {
            text = QStringLiteral("Give the amount counted, like 125.50");
            ink = tone::error;
        } else if (count && m_day) {
            const Money difference = *count - m_day->expectedIn(currency);
            if (difference.isZero()) {
                text = QStringLiteral("Balanced");
                ink = tone::positiveText;
            } else if (difference.isNegative()) {
                text = QStringLiteral("Short by ") + amountText(currency, -difference);
                ink = tone::negative;
            } else {
                text = QStringLiteral("Over by ") + amountText(currency, difference);
                ink = tone::caution;
            }
        } else if (count) {
            text = QStringLiteral("Over or short once the server counts your day");
        }
        it->difference->setText(text);
        it->difference->setStyleSheet(
            QStringLiteral("color: %1; font-weight: 600;").arg(ink.css()));
    }
    // Whether the day can be closed depends on the counts, so the buttons are worked out again
    // after each edit.
    setBusy(m_busy);
}

// Sets the busy flag and works out the enabled state of every input and button. Callers also pass
// the current m_busy just to refresh that state after the day or a count has changed.
void CloseDayScreen::setBusy(bool busy)
{
    m_busy = busy;
    // A close waiting in the queue locks the counts just as a recorded one does, so what is shown
    // stays what will be sent.
    const bool closed = (m_day && m_day->closed) || m_waitingId != 0;
    bool countsRead = !m_counts.isEmpty();
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
        it->total->setEnabled(!closed && !busy);
        if (it->byNotes)
            it->byNotes->setEnabled(!closed && !busy);
        // A currency with cash expected must be counted; one with none may stay empty.
        const bool needed =
            !m_day || !m_day->expectedIn(it.key()).isZero() || it.key() == kHomeCurrency;
        // With no day read, every row counts as needed. With a day, a foreign currency with
        // nothing expected may stay empty, but text in it that does not read still blocks the
        // close.
        if (needed && !counted(it.key()))
            countsRead = false;
        else if (!it->total->text().trimmed().isEmpty() && !counted(it.key()))
            countsRead = false;
    }
    m_note->setEnabled(!closed && !busy);
    // The date is held during a send, since changing it would replace m_clientRef and load another
    // day. On a closed day it stays open, so that other days can be viewed.
    m_date->setEnabled(!busy);
    m_close->setEnabled(!closed && !busy && countsRead);
    m_close->setText(busy ? QStringLiteral("Closing…") : QStringLiteral("Close my day"));
    m_print->setEnabled(!busy && (m_day.has_value() || m_waitingId != 0));
}

// The request for the chosen day, also used as the queued payload. Currencies without a valid
// count are left out, and amounts go as text, not as JSON numbers.
QJsonObject CloseDayScreen::closeBody() const
{
    QJsonArray counts;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
        const auto count = counted(it.key());
        if (!count)
            continue;
        QJsonObject line{{QStringLiteral("currency"), it.key()},
                         {QStringLiteral("counted"), count->toPlainText()}};
        // Denominations are sent only while counting by notes is switched on, and only those with
        // at least one piece.
        if (it->byNotes && it->byNotes->isChecked()) {
            QJsonArray notes;
            for (const auto &[value, spin] : it->notes)
                if (spin->value() > 0)
                    notes.append(QJsonObject{{QStringLiteral("value"), value.toPlainText()},
                                             {QStringLiteral("count"), spin->value()}});
            line.insert(QStringLiteral("denominations"), notes);
        }
        counts.append(line);
    }
    return QJsonObject{{QStringLiteral("date"), m_date->date().toString(Qt::ISODate)},
                       {QStringLiteral("client_ref"), m_clientRef},
                       {QStringLiteral("counts"), counts},
                       {QStringLiteral("note"), m_note->text().trimmed()}};
}

// Sends the close and ends in one of three ways: recorded by the server, still held by the queue,
// or refused. Only a refusal leaves the counts open to be corrected and sent again.
QCoro::Task<void> CloseDayScreen::recordClose()
{
    QPointer<CloseDayScreen> self(this);
    if (m_busy || !m_close->isEnabled())
        co_return;
    // Taken once before the wait, so the body remembered as waiting is exactly the one that was
    // queued.
    const QJsonObject body = closeBody();
    setBusy(true);
    ApiResult<QJsonObject> answer;
    qint64 kept = -1;
    if (m_queue) {
        // Kept before the first send: a close counted now is never lost to a failed send or a
        // program that stops.
        kept = m_queue->addItem(QString::fromLatin1(DayCloseClient::queueKind), body, m_clientRef);
    }
    // An id above zero means the queue has the close and sends it. Without a queue, or when it
    // gave no such id, the close goes straight to the server and is not kept if that fails.
    if (kept > 0)
        answer = co_await m_queue->sendNow(kept);
    else
        answer = co_await m_client->createClose(body);
    if (!self)
        co_return;
    setBusy(false);
    if (answer) {
        m_waitingId = 0;
        m_waitingBody = {};
        // If the reply does not read as a close, the day shown before stays.
        if (const auto close = dayCloseFromJson(*answer))
            m_day = close;
        render();
        showToast(QStringLiteral("Day closed"), ToastKind::Success);
        co_return;
    }
    // The queue still holding the item is what tells an unsent close from a refused one. Setting
    // m_waitingId locks the page and lets the queueChanged slot reload the day once the item is
    // gone.
    if (kept > 0 && m_queue->holds(kept)) {
        m_waitingId = kept;
        m_waitingBody = body;
        render();
        showToast(QStringLiteral("The server cannot be reached: your close waits here and goes "
                                 "when it answers"),
                  ToastKind::Warning);
        co_return;
    }
    // Refused (a close of the day already recorded, a count that does not read): the server's
    // reason, the counts left as typed.
    showToast(QStringLiteral("Could not close the day: ") + answer.error, ToastKind::Error);
    m_state->setText(QStringLiteral("Could not close the day: ") + answer.error);
    m_state->setStyleSheet(QStringLiteral("color: %1;").arg(tone::negative.css()));
    // 409 means a conflict with what the server already has, so the day is read again to show its
    // present state.
    if (answer.status == 409)
        load();
}

// The record to print. A closed day is returned as the server recorded it; otherwise the counts,
// differences and note are worked out here from the waiting body or from the fields.
DayCloseRecord CloseDayScreen::report() const
{
    DayCloseRecord r = m_day.value_or(DayCloseRecord{});
    // Set in every case, because with no day read the record starts out blank.
    r.date = m_date->date();
    if (r.closed)
        return r;
    // Not yet recorded by the server: what was counted here against what it last said.
    r.counts.clear();
    // The waiting body is used rather than the fields because renderCounts() restores only its
    // totals; the note-by-note counts are found only in the body.
    const QJsonObject body = m_waitingId != 0 ? m_waitingBody : closeBody();
    for (const QJsonValue &v : body.value(QLatin1String("counts")).toArray()) {
        const QJsonObject line = v.toObject();
        DayCloseCount k;
        k.currency = line.value(QLatin1String("currency")).toString();
        k.counted = Money::fromJson(line.value(QLatin1String("counted")));
        k.expected = r.expectedIn(k.currency);
        // Counted minus expected, as in updateDifferences(): negative is short, positive is over.
        k.difference = k.counted - k.expected;
        for (const QJsonValue &d : line.value(QLatin1String("denominations")).toArray())
            k.denominations.append(
                DenominationCount{Money::fromJson(d.toObject().value(QLatin1String("value"))),
                                  d.toObject().value(QLatin1String("count")).toInt()});
        r.counts.append(k);
    }
    r.note = body.value(QLatin1String("note")).toString();
    r.state = m_waitingId != 0 ? QStringLiteral("waiting to be sent") : QStringLiteral("counted");
    return r;
}

// Builds the report at the moment of painting, so it shows the page's state at that time.
bool CloseDayScreen::printTo(QPrinter &printer) const
{
    return paintDayClose(printer, report(), lastKnownSchool());
}

void CloseDayScreen::print()
{
    // This copy serves only for the title and the file name; printTo() builds its own when the
    // printer is ready.
    const DayCloseRecord r = report();
    printWithLetterhead(this, PrintJob{dayCloseTitle(r), dayClosePdfFileName(r)},
                        [self = QPointer(this)](QPrinter &printer) {
                            // The page may be gone by the time this runs; then nothing is printed
                            // and no message is shown.
                            if (self && !self->printTo(printer))
                                self->showToast(QStringLiteral("Could not print: the printer "
                                                               "could not be used"),
                                                ToastKind::Error);
                        });
}

} // namespace korvane
