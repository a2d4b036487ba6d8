#include "receipt_detail_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/receipts/receipt_pdf.h"
#include "areas/receipts/void_client.h"
#include "core/file_names.h"
#include "core/receipt_voids.h"
#include "core/roles.h"
#include "net/api_service.h"
#include "net/auth_service.h"
#include "platform/documents.h"
#include "ui/app_bar.h"
#include "ui/icons.h"
#include "ui/letterhead_check.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/reason_dialog.h"
#include "ui/share_menu.h"
#include "ui/spinner.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvane {

namespace {

QFrame *section(const QString &heading, QWidget *parent, QVBoxLayout **body)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("detailCard"));
    role::setRole(card, role::card);
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(16, 12, 16, 12);
    l->addWidget(wrappedLabel(heading, card,
                              QStringLiteral("font-weight: 700; color: %1; letter-spacing: 1px;")
                                  .arg(tone::headerDeep.css())));
    *body = l;
    return card;
}

void addRow(QVBoxLayout *body, const QString &label, const QString &value, const QString &name = {})
{
    auto *row = new QHBoxLayout;
    row->addWidget(wrappedLabel(label, body->parentWidget(), role::mutedText), 2);
    auto *v = wrappedLabel(value, body->parentWidget(), QStringLiteral("font-weight: 600;"));
    if (!name.isEmpty())
        v->setObjectName(name);
    row->addWidget(v, 3);
    body->addLayout(row);
}

} // namespace

ReceiptDetailScreen::ReceiptDetailScreen(QJsonObject receipt, Clock clock, QWidget *parent)
    : Page(QStringLiteral("Receipt Details"), parent), m_receipt(std::move(receipt)),
      m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("receiptDetailScreen"));
    const ReceiptDocument doc = receiptDocument(m_receipt);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    bar->setStyleSheet(
        QStringLiteral("#appBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                       " stop:0 %1, stop:1 %2); }")
            .arg(tone::infoDeep.css(), tone::headerDeep.css()));
    m_spinner = new Spinner(Qt::white, 18, bar);
    m_spinner->hide();
    bar->addAction(m_spinner);
    outer->addWidget(bar);

    const CardColumn column = cardColumn(this, QMargins(20, 16, 20, 20));
    QWidget *content = column.body;
    QVBoxLayout *layout = column.layout;
    layout->setSpacing(12);

    auto *header = new QFrame(content);
    header->setObjectName(QStringLiteral("receiptHeader"));
    header->setStyleSheet(
        QStringLiteral("QFrame#receiptHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                       " stop:0 %2, stop:1 %3); border-radius: %1px; } QLabel { color: white; }")
            .arg(radius::band)
            .arg(tone::infoDeep.css(), tone::headerDeep.css()));
    auto *hl = new QVBoxLayout(header);
    hl->setContentsMargins(20, 16, 20, 16);
    hl->addWidget(wrappedLabel(QStringLiteral("OFFICIAL RECEIPT"), header,
                               QStringLiteral("font-weight: 700; letter-spacing: 2px;")));
    auto *number = wrappedLabel(QStringLiteral("#") + doc.number, header,
                                QStringLiteral("font-size: %1px;").arg(type::button.px));
    number->setObjectName(QStringLiteral("receiptNumber"));
    hl->addWidget(number);
    auto *amount =
        wrappedLabel(QStringLiteral("$") + doc.amount, header,
                     QStringLiteral("font-size: %1px; font-weight: 800;").arg(type::hero.px));
    amount->setObjectName(QStringLiteral("receiptAmount"));
    hl->addWidget(amount);
    m_state = wrappedLabel(QString(), header,
                           QStringLiteral("background: %2; border-radius: %1px;"
                                          " padding: 4px 8px; font-weight: 700;")
                               .arg(radius::small)
                               .arg(tone::negative.css()));
    m_state->setObjectName(QStringLiteral("receiptState"));
    hl->addWidget(m_state);
    layout->addWidget(header);

    // Who voided it, when and why; the clerk's request and its answer.
    QVBoxLayout *voidBody = nullptr;
    m_voidCard = section(QStringLiteral("VOID"), content, &voidBody);
    m_voidCard->setObjectName(QStringLiteral("voidCard"));
    m_voidInfo =
        wrappedLabel(QString(), m_voidCard,
                     QStringLiteral("color: %1; font-weight: 600;").arg(tone::negative.css()));
    m_voidInfo->setObjectName(QStringLiteral("voidInfo"));
    voidBody->addWidget(m_voidInfo);
    m_requestInfo = wrappedLabel(QString(), m_voidCard, QStringLiteral("font-weight: 600;"));
    m_requestInfo->setObjectName(QStringLiteral("voidRequestInfo"));
    voidBody->addWidget(m_requestInfo);
    layout->addWidget(m_voidCard);

    QVBoxLayout *body = nullptr;
    layout->addWidget(section(QStringLiteral("STUDENT INFORMATION"), content, &body));
    addRow(body, QStringLiteral("Student Name"),
           (doc.student.surname + QLatin1Char(' ') + doc.student.firstName).trimmed(),
           QStringLiteral("studentNameValue"));
    addRow(body, QStringLiteral("Grade"), doc.student.grade, QStringLiteral("gradeValue"));
    addRow(body, QStringLiteral("Address"), doc.student.address);

    layout->addWidget(section(QStringLiteral("PAYMENT DETAILS"), content, &body));
    addRow(body, QStringLiteral("Payment Date"), doc.paymentDate,
           QStringLiteral("paymentDateValue"));
    addRow(body, QStringLiteral("Payment Method"), doc.paymentMethod);
    if (!doc.tender.isEmpty())
        addRow(body, QStringLiteral("Tendered"), doc.tender, QStringLiteral("tenderValue"));
    const std::pair<const char *, QString> optional[] = {{"Bank", doc.bank},
                                                         {"Reference Number", doc.reference},
                                                         {"Term", doc.term},
                                                         {"Academic Year", doc.academicYear},
                                                         {"Description", doc.description}};
    for (const auto &[label, value] : optional)
        if (!value.isEmpty())
            addRow(body, QString::fromLatin1(label), value);

    if (!doc.breakdown.isEmpty()) {
        auto *card = section(QStringLiteral("FEE BREAKDOWN"), content, &body);
        card->setObjectName(QStringLiteral("detailCard"));
        card->setProperty("breakdown", true);
        for (const FeeBreakdownEntry &e : doc.breakdown)
            addRow(body, e.name,
                   e.amount.startsWith(QLatin1Char('$')) ? e.amount
                                                         : QStringLiteral("$") + e.amount);
        layout->addWidget(card);
    }

    auto *buttons = new QHBoxLayout;
    m_share = new QPushButton(QStringLiteral("Share"), content);
    m_share->setObjectName(QStringLiteral("shareButton"));
    m_share->setProperty("secondary", true);
    m_print = new QPushButton(QStringLiteral("Print"), content);
    m_print->setObjectName(QStringLiteral("printButton"));
    m_print->setProperty("secondary", true);
    m_preview = new QPushButton(QStringLiteral("Print Preview"), content);
    m_preview->setObjectName(QStringLiteral("previewButton"));
    m_preview->setProperty("secondary", true);
    buttons->addWidget(m_share);
    buttons->addWidget(m_preview);
    buttons->addWidget(m_print);
    layout->addLayout(buttons);
    m_void = new QPushButton(QStringLiteral("Void Receipt"), content);
    m_void->setObjectName(QStringLiteral("voidReceiptButton"));
    m_void->setProperty("secondary", true);
    m_void->setStyleSheet(QStringLiteral("color: %1;").arg(tone::negativeBright.css()));
    m_requestVoid = new QPushButton(QStringLiteral("Request void"), content);
    m_requestVoid->setObjectName(QStringLiteral("requestVoidButton"));
    m_requestVoid->setProperty("secondary", true);
    layout->addWidget(m_void);
    layout->addWidget(m_requestVoid);
    m_save = new QPushButton(QStringLiteral("Save as PDF"), content);
    m_save->setObjectName(QStringLiteral("savePdfButton"));
    m_save->setProperty("primary", true);
    layout->addWidget(m_save);
    layout->addStretch();
    outer->addWidget(column.scroll, 1);

    connect(m_save, &QPushButton::clicked, this, [this] { savePdf(); });
    connect(m_print, &QPushButton::clicked, this, &ReceiptDetailScreen::printPdf);
    addCommand(PageCommand::Print, m_print);
    connect(m_preview, &QPushButton::clicked, this, &ReceiptDetailScreen::previewPrint);
    addCommand(PageCommand::PrintPreview, m_preview);
    connect(m_share, &QPushButton::clicked, this, [this] { sharePdf(); });
    connect(m_void, &QPushButton::clicked, this, [this] { voidReceipt(); });
    connect(m_requestVoid, &QPushButton::clicked, this, [this] { requestVoid(); });
    showVoidState();
}

ReceiptDetailScreen::ReceiptDetailScreen(ApiService &api, QJsonObject receipt, QWidget *parent)
    : ReceiptDetailScreen(std::move(receipt), api.clock(), parent)
{
    m_api = &api;
    m_voids = std::make_unique<VoidClient>(api);
    m_manager = decideGuard(api.getRole(), QStringLiteral("bursar|admin")) == GuardView::Protected;
}

ReceiptDetailScreen::~ReceiptDetailScreen() = default;

void ReceiptDetailScreen::beginLoading()
{
    load();
}

QCoro::Task<void> ReceiptDetailScreen::load()
{
    if (!m_api)
        co_return;
    QPointer self(this);
    const std::optional<QString> username = co_await m_api->auth().getUsername();
    if (!self)
        co_return;
    m_username = username.value_or(QString());
    // The receipt as it stands now: voided or asked about since the list was read.
    if (m_receipt.value(QStringLiteral("id")).isDouble()) {
        const ApiResult<QJsonObject> fresh =
            co_await m_voids->receipt(m_receipt.value(QStringLiteral("id")).toInteger());
        if (!self)
            co_return;
        if (fresh.ok())
            m_receipt = *fresh.value;
    }
    showVoidState();
}

void ReceiptDetailScreen::showVoidState()
{
    const ReceiptDocument doc = receiptDocument(m_receipt);
    m_state->setText(doc.stateNote + QStringLiteral(" — this receipt no longer counts"));
    m_state->setVisible(!doc.stateNote.isEmpty());
    const QString voided = voidedLine(m_receipt);
    const QString request = voidRequestLine(m_receipt);
    m_voidInfo->setText(voided);
    m_voidInfo->setVisible(!voided.isEmpty());
    m_requestInfo->setText(request);
    m_requestInfo->setVisible(!request.isEmpty());
    m_voidCard->setVisible(!voided.isEmpty() || !request.isEmpty());
    const VoidAction action =
        m_api ? voidActionFor(m_receipt, m_manager, m_username, m_clock.now().date())
              : VoidAction::None;
    m_void->setVisible(action == VoidAction::Void);
    m_requestVoid->setVisible(action == VoidAction::RequestVoid);
}

QCoro::Task<void> ReceiptDetailScreen::voidReceipt()
{
    return askAndSend(false);
}

QCoro::Task<void> ReceiptDetailScreen::requestVoid()
{
    return askAndSend(true);
}

QCoro::Task<void> ReceiptDetailScreen::askAndSend(bool request)
{
    if (!m_voids || m_busy)
        co_return;
    QPointer self(this);
    const QString number = receiptDocument(m_receipt).number;
    const QString action =
        request ? QStringLiteral("Request void") : QStringLiteral("Void Receipt");
    ReasonQuestion question{
        action,
        request ? QStringLiteral("The bursar is asked to void receipt %1. It counts until the "
                                 "bursar approves; you will see the answer here.")
                      .arg(number)
                : QStringLiteral("Receipt %1 will stop counting: its payment is taken out of the "
                                 "books today. The receipt and its number stay, marked void, with "
                                 "your name and the reason. This cannot be undone.")
                      .arg(number),
        QStringLiteral("Reason for the void"), action};
    const std::optional<QString> reason = co_await askReason(this, std::move(question));
    if (!self || !reason)
        co_return;
    setBusy(true);
    const qint64 id = m_receipt.value(QStringLiteral("id")).toInteger();
    // One co_await a statement: GCC 12 mishandles one in each arm of a conditional.
    ApiResult<QJsonObject> result;
    if (request)
        result = co_await m_voids->requestVoid(id, *reason);
    else
        result = co_await m_voids->voidReceipt(id, *reason);
    if (!self)
        co_return;
    setBusy(false);
    if (!result.ok()) {
        showToast((request ? QStringLiteral("The void was not requested: ")
                           : QStringLiteral("The receipt was not voided: ")) +
                      VoidClient::failureText(result),
                  ToastKind::Error);
        co_return;
    }
    m_receipt = *result.value;
    showVoidState();
    showToast(request ? QStringLiteral("Void requested")
                      : QStringLiteral("Receipt %1 voided").arg(number),
              ToastKind::Success);
}

void ReceiptDetailScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_spinner->setVisible(busy);
    for (QPushButton *b : {m_share, m_preview, m_print, m_save, m_void, m_requestVoid})
        b->setEnabled(!busy);
}

QString ReceiptDetailScreen::writePdf(const QString &fileName, const QString &errorPrefix)
{
    setBusy(true);
    const QByteArray pdf = receiptPdf(receiptDocument(m_receipt), m_clock.now());
    const QString dir = documentsDir();
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(fileName);
    QFile file(path);
    QString error;
    if (pdf.isEmpty())
        error = QStringLiteral("the document could not be made");
    else if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
             file.write(pdf) != pdf.size())
        error = file.errorString();
    file.close();
    setBusy(false);
    if (!error.isEmpty()) {
        showToast(errorPrefix + error, ToastKind::Error);
        return {};
    }
    return path;
}

QString ReceiptDetailScreen::savePdf()
{
    const QString path = writePdf(receiptPdfFileName(m_receipt, m_clock.nowMs()),
                                  QStringLiteral("Error saving PDF: "));
    if (!path.isEmpty())
        showToast(QStringLiteral("PDF saved to ") + path, ToastKind::Success);
    return path;
}

QString ReceiptDetailScreen::sharePdf()
{
    const QString path = writePdf(receiptPdfFileName(m_receipt, m_clock.nowMs()),
                                  QStringLiteral("Error sharing PDF: "));
    if (!path.isEmpty())
        popShareMenu(this, path, m_share->mapToGlobal(QPoint(0, m_share->height())),
                     QStringLiteral("Error sharing PDF: "));
    return path;
}

void ReceiptDetailScreen::printPdf()
{
    setBusy(true);
    QPointer<ReceiptDetailScreen> self(this);
    printWithLetterhead(
        this, printJob(), [this](QPrinter &printer) { printTo(printer); },
        [self] {
            if (self)
                self->setBusy(false);
        });
}

PrintJob ReceiptDetailScreen::printJob() const
{
    return {QStringLiteral("Receipt ") + receiptDocument(m_receipt).number,
            receiptPdfFileName(m_receipt, m_clock.nowMs())};
}

void ReceiptDetailScreen::previewPrint()
{
    askToPreview(this, printJob(), [this](QPrinter &printer) { printTo(printer); });
}

bool ReceiptDetailScreen::printTo(QPrinter &printer)
{
    if (paintReceipt(printer, receiptDocument(m_receipt), m_clock.now()))
        return true;
    showToast(QStringLiteral("Error printing PDF: the printer could not be used"),
              ToastKind::Error);
    return false;
}

} // namespace korvane
