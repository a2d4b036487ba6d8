/*
 * Shows the school's details in a header card above cards that open dialogs, pushed pages or a
 * "coming soon" toast. A static table describes the entries; the constructor lays them out in
 * sections, and a click passes the entry's title to activate(), which picks the action. The
 * details live in m_info: load() fills or clears it, save() replaces it with the server's reply,
 * and renderCard() must run after either for the card to follow. Both requests are coroutines, so
 * the page or a dialog may be gone when they resume; QPointer guards check this before a member is
 * touched.
 */
#include "areas/account/school_settings_screen.h"

#include "core/contact_rules.h"
#include "core/currency.h"
#include "core/json_util.h"
#include "net/api_service.h"
#include "net/exchange_rate_client.h"
#include "ui/activator.h"
#include "ui/app_bar.h"
#include "ui/form_dialog.h"
#include "ui/glyphs.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/school_letterhead.h"
#include "ui/spinner.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {

// One row of the entry table. The pointers refer to string literals, so rows can be kept and
// passed by address without any ownership. The title doubles as the key that links a card, its
// action and its page factory, so it has to be unique.
struct Entry {
    const char *title;
    const char *description;
    Glyph glyph;
    const char *comingSoon; // the message of an entry whose feature does not exist yet
};

// Renaming a title here also means renaming it in the constructor's section lists, in activate()
// and wherever setPageFactory() is called, since all of them match on the text. A new row gets no
// card until its title is added to a section list. Keep the order in step with those lists,
// because entryTitles() reports this order as the one on screen. The titles are read as Latin-1,
// so stick to plain characters.
const Entry kEntries[] = {
    {"Banks & Accounts", "Manage school bank accounts", Glyph::Bank, nullptr},
    {"Fee Type Categories", "Organize fee types into categories (SSF, SDC, etc.)", Glyph::Tag,
     nullptr},
    {"Fee Types", "Manage fee types and assign categories", Glyph::Wallet, nullptr},
    {"Currencies", "The school's currency and the currencies it accepts", Glyph::Wallet, nullptr},
    {"Exchange Rates", "The official rate of each day for the accepted currencies", Glyph::Chart,
     nullptr},
    {"Invoice Branding", "Customize invoice appearance and logo", Glyph::Invoice,
     "Coming soon: Invoice branding customization"},
    {"Receipt Templates", "Customize receipt formats", Glyph::Receipt,
     "Coming soon: Receipt template customization"},
    {"School Information", "Update school name, address, contact details", Glyph::School, nullptr},
    {"Backup & Restore", "Backup and restore school data", Glyph::File,
     "Coming soon: Backup & restore functionality"},
};

// Linear search by exact, case-sensitive title: "Fee Types" finds its row, "fee types" gives null.
// The returned pointer refers to static data and stays valid for the whole run.
const Entry *entryOf(const QString &title)
{
    for (const Entry &e : kEntries) {
        if (title == QLatin1String(e.title))
            return &e;
    }
    return nullptr;
}

// The header card's blue gradient.
class GradientCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The base class is not called, so a frame or style sheet background set on this card would
    // not be drawn. The gradient is rebuilt from the current size on each paint, which keeps it
    // running from the top left to the bottom right corner after a resize.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, tone::brand.color());
        g.setColorAt(1, tone::infoDeep.color());
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), radius::sheet, radius::sheet);
    }
};

// A one-line text cut with an ellipsis when its room is too narrow (a long e-mail address).
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // QLabel would ask for room for its full text, which would keep a layout from squeezing the
    // label far enough for the ellipsis to be needed.
    QSize minimumSizeHint() const override { return QSize(40, QLabel::minimumSizeHint().height()); }

protected:
    // The text is shortened just for drawing; text() still returns it whole, so widening the label
    // brings the hidden part back without setting it again.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

// "Currency: US dollars · also accepts ZiG".
QString schoolCurrenciesText(const AcceptedCurrencies &c)
{
    QString text = QStringLiteral("Currency: ") + currencyLongName(c.own);
    QStringList others;
    for (const CurrencyCode &code : c.accepted)
        others << displayName(code);
    // With nothing else accepted the sentence stops after the school's own currency, instead of
    // ending in an empty "also accepts".
    if (!others.isEmpty())
        text += QStringLiteral(" · also accepts ") + others.join(QStringLiteral(", "));
    return text;
}

// Gives the fallback when the details are unknown and also when the value is blank once trimmed:
// an address of three spaces shows as "School Address", while " Hill School " shows as "Hill
// School". The fallbacks are for display and must not reach the edit dialog, where they would be
// saved as real details.
QString textOr(const std::optional<QJsonObject> &info, const char *key, const QString &fallback)
{
    if (!info)
        return fallback;
    const QString v = jsonText(info->value(QLatin1String(key))).trimmed();
    return v.isEmpty() ? fallback : v;
}

} // namespace

QStringList SchoolSettingsScreen::entryTitles()
{
    QStringList titles;
    for (const Entry &e : kEntries)
        titles << QLatin1String(e.title);
    return titles;
}

// Builds the widgets but requests nothing; the first read comes through beginLoading(). Until then
// the spinner is on view, since a stacked widget shows the first page added to it.
SchoolSettingsScreen::SchoolSettingsScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("School Settings"), parent), m_api(api)
{
    setObjectName(QStringLiteral("schoolSettingsScreen"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    layout->addWidget(bar);

    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);
    auto *loading = new QWidget(m_body);
    auto *ll = new QVBoxLayout(loading);
    ll->addStretch();
    auto *spinner = new Spinner(tone::brand, 36, loading);
    spinner->setObjectName(QStringLiteral("schoolSettingsSpinner"));
    ll->addWidget(spinner, 0, Qt::AlignCenter);
    ll->addStretch();
    // The order of the two addWidget calls on m_body matters: load() switches by number, with 0
    // for the spinner and 1 for the scrolling content.
    m_body->addWidget(loading);

    auto *scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("schoolSettingsList"));
    // The selector names this one widget so that the background does not spread to the cards
    // inside it. It has to match the object name set just above.
    content->setStyleSheet(
        QStringLiteral("QWidget#schoolSettingsList { background: %1; }").arg(tone::pageWash.css()));
    scroll->setWidget(content);
    m_body->addWidget(scroll);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(20, 20, 20, 20);
    list->setSpacing(12);

    // The school's card.
    auto *card = new GradientCard(content);
    card->setObjectName(QStringLiteral("schoolInfoCard"));
    auto *cl = new QHBoxLayout(card);
    cl->setContentsMargins(20, 20, 20, 20);
    cl->setSpacing(16);
    cl->addWidget(glyphLabel(Glyph::School, Qt::white, 48, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_name = plainLabel(
        QString(), card,
        QStringLiteral("color: white; font-size: %1px; font-weight: 700;").arg(type::title.px),
        QStringLiteral("schoolName"));
    m_address = plainLabel(QString(), card,
                           QStringLiteral("color: white; font-size: %1px;").arg(type::body.px),
                           QStringLiteral("schoolAddress"));
    m_address->setWordWrap(true);
    texts->addWidget(m_name);
    texts->addWidget(m_address);
    auto *contact = new QHBoxLayout;
    contact->setSpacing(6);
    contact->addWidget(glyphLabel(Glyph::Phone, Qt::white, 16, card));
    m_phone =
        plainLabel(QString(), card, QStringLiteral("color: white;"), QStringLiteral("schoolPhone"));
    contact->addWidget(m_phone);
    contact->addSpacing(16);
    contact->addWidget(glyphLabel(Glyph::Envelope, Qt::white, 16, card));
    m_email = new ElidedLabel(card);
    m_email->setObjectName(QStringLiteral("schoolEmail"));
    m_email->setTextFormat(Qt::PlainText);
    m_email->setStyleSheet(QStringLiteral("color: white;"));
    // Ignoring the width hint keeps a long address from widening the whole card; the stretch of 1
    // then gives the label whatever the phone number leaves over.
    m_email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    contact->addWidget(m_email, 1);
    texts->addLayout(contact);
    m_currencies = plainLabel(QString(), card, QStringLiteral("color: white;"),
                              QStringLiteral("schoolCurrencies"));
    texts->addWidget(m_currencies);
    cl->addLayout(texts, 1);
    list->addWidget(card);

    // Said plainly when the details could not be read; the card then shows its defaults.
    m_notice = new QFrame(content);
    m_notice->setObjectName(QStringLiteral("schoolLoadNotice"));
    // The placeholders are filled by number, not by position: the first arg() takes %1, the
    // radius, and the two-string arg() then takes %2 and %3, the background and border colours.
    m_notice->setStyleSheet(
        QStringLiteral("QFrame#schoolLoadNotice { background: %2; border: 1px solid %3;"
                       " border-radius: %1px; }")
            .arg(radius::tile)
            .arg(tone::cautionWash.css(), tone::cautionLight.css()));
    auto *nl = new QHBoxLayout(m_notice);
    nl->addWidget(glyphLabel(Glyph::Warning, tone::caution, 20, m_notice));
    m_noticeText = wrappedLabel(QString(), m_notice,
                                QStringLiteral("color: %1;").arg(tone::cautionDeep.css()));
    m_noticeText->setObjectName(QStringLiteral("schoolLoadNoticeText"));
    nl->addWidget(m_noticeText, 1);
    auto *retry = new QPushButton(QStringLiteral("Retry"), m_notice);
    retry->setObjectName(QStringLiteral("schoolRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    nl->addWidget(retry);
    // Hidden explicitly, because a child that is merely left alone would appear together with its
    // parent. From here on load() and save() decide whether it shows.
    m_notice->hide();
    list->addWidget(m_notice);

    list->addWidget(makeSection(QStringLiteral("Financial Management"),
                                {QStringLiteral("Banks & Accounts"),
                                 QStringLiteral("Fee Type Categories"), QStringLiteral("Fee Types"),
                                 QStringLiteral("Currencies"), QStringLiteral("Exchange Rates")},
                                content));
    list->addWidget(makeSection(
        QStringLiteral("Invoice & Receipt Settings"),
        {QStringLiteral("Invoice Branding"), QStringLiteral("Receipt Templates")}, content));
    list->addWidget(makeSection(
        QStringLiteral("System Settings"),
        {QStringLiteral("School Information"), QStringLiteral("Backup & Restore")}, content));
    list->addStretch(1);
    // The details are still unknown here, so this first call fills the card with its fallback
    // texts and leaves the currency line blank.
    renderCard();
}

// Builds a heading with one clickable card per title, in the order given. Every title must match a
// row of kEntries exactly, since the row found is used without a null check.
QWidget *SchoolSettingsScreen::makeSection(const QString &heading, const QStringList &titles,
                                           QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 8, 0, 0);
    v->setSpacing(8);
    v->addWidget(plainLabel(heading, section,
                            QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                                .arg(type::heading.px)
                                .arg(tone::ink.css())));
    for (const QString &title : titles) {
        const Entry *e = entryOf(title);
        auto *card = new QFrame(section);
        card->setObjectName(QStringLiteral("entryCard:") + title);
        card->setCursor(Qt::PointingHandCursor);
        // QLabel derives from QFrame, so the first rule would also put a white box with a border
        // around each text in the card; the second rule takes that away. The icon tile keeps its
        // tint because a widget's own style sheet wins over its parent's.
        card->setStyleSheet(QStringLiteral("QFrame { background: white; border: 1px solid %1;"
                                           " border-radius: %2px; }"
                                           "QLabel { border: none; background: transparent; }")
                                .arg(tone::line.css())
                                .arg(radius::band));
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(14, 12, 14, 12);
        h->setSpacing(14);
        auto *tile = new QLabel(card);
        tile->setFixedSize(44, 44);
        tile->setAlignment(Qt::AlignCenter);
        tile->setPixmap(paintGlyph(e->glyph, tone::brand, 24));
        tile->setStyleSheet(QStringLiteral("background: %2; border-radius: %1px;")
                                .arg(radius::card)
                                .arg(tone::brandWash.css()));
        h->addWidget(tile);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(title, card,
                                    QStringLiteral("font-size: %1px; font-weight: 600; color: %2;")
                                        .arg(type::button.px)
                                        .arg(tone::ink.css())));
        texts->addWidget(plainLabel(QLatin1String(e->description), card, role::mutedText));
        h->addLayout(texts, 1);
        h->addWidget(glyphLabel(Glyph::ChevronRight, tone::faint, 18, card));
        // The title is captured by copy: the click comes long after the loop's reference has
        // ended.
        new Activator(card, [this, title] { activate(title); });
        v->addWidget(card);
    }
    return section;
}

// Registering a title again replaces its earlier factory. Factories are consulted just for entries
// that activate() does not handle itself, so one given for "Currencies", "School Information" or a
// "coming soon" entry has no effect.
void SchoolSettingsScreen::setPageFactory(const QString &title, PageFactory factory)
{
    m_factories.insert(title, std::move(factory));
}

void SchoolSettingsScreen::renderCard()
{
    m_name->setText(textOr(m_info, "name", QStringLiteral("School Name")));
    m_address->setText(textOr(m_info, "address", QStringLiteral("School Address")));
    m_phone->setText(textOr(m_info, "phone", QStringLiteral("N/A")));
    const QString email = textOr(m_info, "email", QStringLiteral("N/A"));
    // The label may cut the address short, so the tooltip carries it in full.
    m_email->setToolTip(email);
    m_email->setText(email);
    // Left blank while the details are unknown, since even a default would state a currency for
    // the school. The other lines have neutral placeholders to fall back on.
    m_currencies->setText(m_info ? schoolCurrenciesText(acceptedCurrenciesOf(*m_info)) : QString());
}

// Runs at first showing, on Retry and after a pushed page reports back. It puts the spinner up,
// waits for the server, then shows the content whether the read worked or not, as the notice and
// its Retry button are part of that content.
QCoro::Task<void> SchoolSettingsScreen::load()
{
    // Leaving the page during the request can destroy it while this coroutine is suspended. The
    // pointer is kept in the coroutine's own frame, so it can still be tested afterwards; touching
    // a member before that test would read freed memory.
    QPointer<SchoolSettingsScreen> self(this);
    m_loading = true;
    m_body->setCurrentIndex(0);
    const ApiResult<QJsonObject> info = co_await m_api.getSchoolSettings();
    if (!self)
        co_return;
    m_loading = false;
    if (info) {
        m_info = *info;
        rememberSchool(schoolDetailsFromJson(*info)); // the letterhead of the next document
        m_failed = false;
        m_notice->hide();
    } else {
        // Nothing made up: the card shows its defaults and says the details are unknown.
        m_info.reset();
        m_failed = true;
        m_noticeText->setText(QStringLiteral("The school's details could not be loaded: ") +
                              info.error);
        m_notice->show();
    }
    renderCard();
    m_body->setCurrentIndex(1);
}

// The checks run from the most specific to the general: unknown title, feature not there yet, the
// two dialogs, and finally a page from the registered factories.
void SchoolSettingsScreen::activate(const QString &title)
{
    const Entry *e = entryOf(title);
    if (!e)
        return;
    if (e->comingSoon) {
        showToast(QLatin1String(e->comingSoon), ToastKind::Warning);
        return;
    }
    if (title == QLatin1String("School Information")) {
        showEditDialog();
        return;
    }
    if (title == QLatin1String("Currencies")) {
        showCurrenciesDialog();
        return;
    }
    Navigator *nav = navigator();
    // A title without a factory yields an empty std::function, which tests false. The factory is
    // called after both checks, so no page is created unless there is a navigator to take it.
    const PageFactory factory = m_factories.value(title);
    if (!nav || !factory)
        return;
    // The result is ignored: the details are read again whatever the page reports, in case it
    // changed them. This page may itself be gone by then, hence the guarded pointer.
    nav->push(factory(), [self = QPointer<SchoolSettingsScreen>(this)](bool) {
        if (self)
            self->load();
    });
}

FormDialog *SchoolSettingsScreen::showEditDialog()
{
    auto *dialog = new FormDialog(QStringLiteral("Update School Information"), this);
    dialog->setObjectName(QStringLiteral("schoolInfoDialog"));
    dialog->setMinimumWidth(420);
    // Unknown details give empty fields, not the card's placeholders; otherwise "N/A" could be
    // saved as a phone number.
    const auto value = [this](const char *key) {
        return m_info ? jsonText(m_info->value(QLatin1String(key))) : QString();
    };
    const auto lineField = [dialog](const char *name, const QString &text) {
        auto *f = new QLineEdit(text, dialog);
        f->setObjectName(QLatin1String(name));
        f->setMinimumHeight(36);
        return f;
    };
    QLineEdit *name = lineField("schoolNameField", value("name"));
    auto *address = new QPlainTextEdit(value("address"), dialog);
    address->setObjectName(QStringLiteral("schoolAddressField"));
    address->setFixedHeight(64);
    QLineEdit *phone = lineField("schoolPhoneField", value("phone"));
    QLineEdit *email = lineField("schoolEmailField", value("email"));
    dialog->addField(QStringLiteral("School Name"), name);
    dialog->addField(QStringLiteral("Address"), address);
    dialog->addField(QStringLiteral("Phone"), phone);
    dialog->addField(QStringLiteral("Email"), email);
    if (!m_info)
        dialog->addNote(QStringLiteral("The current details could not be loaded: what you save "
                                       "replaces them."));
    dialog->addButtons();
    // The field pointers are captured raw, which holds because they are children of the dialog:
    // once d is known to be set, they exist as well.
    connect(dialog, &FormDialog::saveRequested, this,
            [this, d = QPointer<FormDialog>(dialog), name, address, phone, email] {
                if (!d)
                    return;
                // Both checks run, but just the first problem is shown. With a bad phone number
                // and a bad e-mail address, the user reads about the phone first and about the
                // address at the next attempt.
                for (const QString &problem :
                     {phoneProblem(QStringLiteral("Phone"), phone->text()),
                      emailProblem(QStringLiteral("Email"), email->text())})
                    if (!problem.isEmpty()) {
                        d->showError(problem);
                        return;
                    }
                // All four values are sent at each save, so a field the user emptied goes out as
                // an empty text and is not left out of the request.
                save(d, QJsonObject{{QStringLiteral("name"), name->text().trimmed()},
                                    {QStringLiteral("address"), address->toPlainText().trimmed()},
                                    {QStringLiteral("phone"), phone->text().trimmed()},
                                    {QStringLiteral("email"), email->text().trimmed()}});
            });
    // open() returns at once instead of waiting for the user, which is why saving hangs on a
    // signal and the caller can be given the live dialog.
    dialog->open();
    return dialog;
}

FormDialog *SchoolSettingsScreen::showCurrenciesDialog()
{
    auto *dialog = new FormDialog(QStringLiteral("Currencies"), this);
    dialog->setObjectName(QStringLiteral("currenciesDialog"));
    dialog->setMinimumWidth(420);
    const AcceptedCurrencies now = m_info ? acceptedCurrenciesOf(*m_info) : AcceptedCurrencies{};
    dialog->addNote(QStringLiteral("The school's own currency is %1: fees, invoices and the "
                                   "books are kept in it. Payments may also be taken in the "
                                   "currencies ticked, at the day's recorded rate.")
                        .arg(currencyLongName(now.own)));
    // Currencies already accepted but no longer offered are added at the end. With A and B offered
    // and B and C accepted, the boxes are A, B and C, the last two ticked. Without this C would
    // have no box, and the next save would drop it, since the list sent is rebuilt from the boxes.
    QList<CurrencyCode> offered = offeredCurrencies();
    for (const CurrencyCode &c : now.accepted)
        if (!offered.contains(c))
            offered.append(c);
    QList<std::pair<CurrencyCode, QCheckBox *>> boxes;
    for (const CurrencyCode &c : offered) {
        auto *box =
            new QCheckBox(QStringLiteral("%1 (%2)").arg(currencyLongName(c), c.code), dialog);
        box->setObjectName(QStringLiteral("accept_") + c.code);
        box->setChecked(now.accepted.contains(c));
        dialog->addField(QString(), box);
        boxes.append({c, box});
    }
    if (!m_info)
        dialog->addNote(QStringLiteral("The school's settings could not be loaded: what you save "
                                       "replaces them."));
    dialog->addButtons();
    connect(dialog, &FormDialog::saveRequested, this,
            [this, d = QPointer<FormDialog>(dialog), boxes] {
                if (!d)
                    return;
                // Sends the complete new list, not the changes. With no box ticked it is an empty
                // array, which still goes out under its key.
                QJsonArray accepted;
                for (const auto &[code, box] : boxes)
                    if (box->isChecked())
                        accepted.append(code.code);
                save(d, QJsonObject{{QStringLiteral("accepted_currencies"), accepted}});
            });
    dialog->open();
    return dialog;
}

// Shared by both dialogs, each sending just its own keys. The body is taken by value because the
// coroutine outlives the call that started it, and a reference to the caller's temporary would
// dangle.
QCoro::Task<void> SchoolSettingsScreen::save(FormDialog *dialog, QJsonObject body)
{
    QPointer<SchoolSettingsScreen> self(this);
    // Guarded apart from the page, as the user can close the dialog while the request runs. The
    // save then still takes effect on the card, and an error is left to the toast alone.
    QPointer<FormDialog> d(dialog);
    if (d)
        d->saveButton()->setEnabled(false); // one save at a time
    const ApiResult<QJsonObject> saved = co_await m_api.postSettings(std::move(body));
    if (!self)
        co_return;
    // Done before the outcome is looked at, so that after a failure the user can correct the
    // fields and save again.
    if (d)
        d->saveButton()->setEnabled(true);
    if (!saved) {
        // The dialog stays with what was typed and the server's reason; the card is unchanged.
        const QString error = QStringLiteral("Error updating information: ") + saved.error;
        if (d)
            d->showError(error);
        showToast(error, ToastKind::Error);
        co_return;
    }
    if (d)
        d->accept();
    // Only what the server kept is shown, and printed from now on.
    m_info = *saved;
    // The reply replaces the details as a whole and is not merged with the old ones. After a
    // failed load it also supplies the missing details, so the failure flag and notice are cleared
    // below.
    rememberSchool(schoolDetailsFromJson(*saved));
    m_failed = false;
    m_notice->hide();
    renderCard();
    showToast(QStringLiteral("School information updated successfully"), ToastKind::Success);
}

} // namespace korvane
