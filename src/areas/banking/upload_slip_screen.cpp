/*
 * Lets a clerk choose one bank slip from disk and sends it to the server, going through the
 * pending-sync queue when there is one. A chosen path passes the file checks in choose(), which
 * stores it with a fresh client reference; startUpload() reads both, sends the slip and then
 * either leaves the page or reports the failure. The form's look follows from two members, the
 * path and the uploading flag, which render() turns into widget states. The list of waiting slips
 * runs apart from this: showQueued() reads the queue when the page loads and again after a
 * removal.
 */
#include "upload_slip_screen.h"

#include "core/json_util.h"
#include "core/local_ids.h"
#include "core/slip_file.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/app_bar.h"
#include "ui/glyphs.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {

namespace {

// The default picker. It yields nothing when the dialog is cancelled, which Qt reports as an empty
// path. The filter spells each extension in both cases because file name matching can be case
// sensitive; it only narrows what is shown, and choose() still checks the result.
std::optional<QString> pickWithDialog(QWidget *parent)
{
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Select Bank Slip"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStringLiteral("Bank slips (*.jpg *.jpeg *.png *.pdf *.JPG *.JPEG *.PNG *.PDF)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QFrame *card(QWidget *parent, const QString &name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    role::setRole(f, role::panel);
    return f;
}

// A small picture of the slip: the image itself, or the document sign for a PDF.
QPixmap slipPreview(const QString &path, int size)
{
    // The image is scaled while it is read, so a large photograph need not be held at full size.
    // The scaled size fits a square and keeps its proportions: 4000x3000 at size 40 becomes 40x30.
    // Because the box is square, an image that autoTransform then turns on its side still fits.
    if (!isPdfSlipName(path)) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        if (full.isValid()) {
            reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
            const QImage image = reader.read();
            if (!image.isNull())
                return QPixmap::fromImage(image);
        }
    }
    // Reached for a PDF, and also for an image whose size cannot be read or whose decoding fails,
    // so the caller gets a picture in those cases too.
    return paintGlyph(Glyph::File, tone::action, size);
}

} // namespace

UploadSlipScreen::UploadSlipScreen(ReceiptClient &receipts, SyncManager *queue, QWidget *parent)
    : Page(QStringLiteral("Upload Bank Slip"), parent), m_receipts(receipts), m_queue(queue),
      m_picker(pickWithDialog)
{
    setObjectName(QStringLiteral("uploadSlipScreen"));
    // The four-string arg() fills %1 to %4 in one pass, then each later call fills the lowest
    // number left: %5 the box radius, %6 the button radius, %7 the button's type style. A new
    // placeholder has to keep this order.
    setStyleSheet(
        QStringLiteral(
            "QWidget#uploadSlipBody { background: %1; }"
            "QFrame#slipInfo { background: %2; border: 1px solid %3; border-radius: %5px; }"
            "QPushButton#browseButton { background: white; color: %4; border: 1px solid %4;"
            " border-radius: %6px; padding: 8px 18px; font-weight: 600; }"
            "QPushButton#uploadButton { min-height: 48px; %7 }")
            .arg(tone::pageWash.css(), tone::infoWash.css(), tone::info.css(), tone::action.css())
            .arg(radius::band)
            .arg(radius::button)
            .arg(type::button.css()));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    // Nothing here stops an upload that is under way. Should the page be destroyed before the
    // answer comes, startUpload() notices through its QPointer and ends.
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    outer->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("uploadSlipBody"));
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    // A column of reading width, centred on a wide window.
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(24, 20, 24, 24);
    auto *content = new QWidget(body);
    // elideName() repeats this 860 and the side margins of 24 above in its own sum, so a change
    // here must be made there as well.
    content->setMaximumWidth(860);
    centre->addStretch(1);
    // With stretches of 1, 1000 and 1 the column takes nearly all the width until it reaches its
    // maximum; beyond that the two side stretches share what is left, which centres it.
    centre->addWidget(content, 1000);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // From here on `body` means the centred column, so the widgets made below become its children
    // and not direct children of the scroll area's widget.
    body = content;

    // The information box.
    auto *info = new QFrame(body);
    info->setObjectName(QStringLiteral("slipInfo"));
    auto *infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(14, 12, 14, 12);
    infoRow->addWidget(glyphLabel(Glyph::Warning, tone::info, 20, info), 0, Qt::AlignTop);
    QLabel *infoText = wrappedLabel(
        QStringLiteral("Select a bank slip file (JPG, PNG, or PDF) from your computer. "
                       "Maximum file size: 10MB."),
        info,
        QStringLiteral("color: %1; background: transparent; border: none;")
            .arg(tone::infoDeep.css()));
    infoRow->addWidget(infoText, 1);
    column->addWidget(info);

    // Choosing.
    QFrame *pick = card(body, QStringLiteral("pickCard"));
    auto *pickColumn = new QVBoxLayout(pick);
    pickColumn->setContentsMargins(20, 22, 20, 22);
    pickColumn->setSpacing(10);
    pickColumn->addWidget(glyphLabel(Glyph::Upload, tone::action, 44, pick), 0, Qt::AlignHCenter);
    pickColumn->addWidget(plainLabel(QStringLiteral("Select Bank Slip from Computer"), pick,
                                     QStringLiteral("font-size: %1px; font-weight: 700; color: %2;"
                                                    " border: none;")
                                         .arg(type::subheading.px)
                                         .arg(tone::ink.css())),
                          0, Qt::AlignHCenter);
    auto *browse = new QPushButton(QStringLiteral("Browse Files"), pick);
    browse->setObjectName(QStringLiteral("browseButton"));
    browse->setCursor(Qt::PointingHandCursor);
    connect(browse, &QPushButton::clicked, this, &UploadSlipScreen::pickFromFiles);
    pickColumn->addWidget(browse, 0, Qt::AlignHCenter);
    column->addWidget(pick);

    // The chosen file.
    m_chosenCard = card(body, QStringLiteral("chosenCard"));
    auto *chosenRow = new QHBoxLayout(m_chosenCard);
    // These side margins, the spacing of 12 and the fixed icon size below are also counted in
    // elideName().
    chosenRow->setContentsMargins(16, 12, 12, 12);
    chosenRow->setSpacing(12);
    m_chosenIcon = new QLabel(m_chosenCard);
    m_chosenIcon->setObjectName(QStringLiteral("slipIcon"));
    m_chosenIcon->setFixedSize(44, 44);
    m_chosenIcon->setAlignment(Qt::AlignCenter);
    m_chosenIcon->setStyleSheet(QStringLiteral("border: none;"));
    chosenRow->addWidget(m_chosenIcon);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    m_chosenName = plainLabel(
        QString(), m_chosenCard,
        QStringLiteral("font-weight: 600; color: %1; border: none;").arg(tone::ink.css()),
        QStringLiteral("slipFileName"));
    m_chosenName->setMinimumWidth(60);
    // With Ignored the label's text has no say in the row's width. Otherwise a long name could
    // widen the card, although elideName() is meant to cut the name to the width there is.
    m_chosenName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(m_chosenName);
    names->addWidget(plainLabel(QStringLiteral("Ready to upload"), m_chosenCard,
                                QStringLiteral("color: %2; font-size: %1px; border: none;")
                                    .arg(type::caption.px)
                                    .arg(tone::positive.css())));
    chosenRow->addLayout(names, 1);
    auto *remove = new QToolButton(m_chosenCard);
    remove->setObjectName(QStringLiteral("removeSlip"));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setAccessibleName(QStringLiteral("Remove"));
    remove->setIcon(glyphIcon(Glyph::Delete, tone::negative, 20));
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    connect(remove, &QToolButton::clicked, this, &UploadSlipScreen::clearSelection);
    chosenRow->addWidget(remove);
    column->addWidget(m_chosenCard);

    // Sending.
    m_upload = new QPushButton(glyphIcon(Glyph::Upload, Qt::white, 20),
                               QStringLiteral("Upload Bank Slip"), body);
    m_upload->setObjectName(QStringLiteral("uploadButton"));
    m_upload->setProperty("primary", true);
    m_upload->setCursor(Qt::PointingHandCursor);
    // The returned task is dropped on purpose: a QCoro task runs on without its handle, and
    // startUpload() reports its own outcome.
    connect(m_upload, &QPushButton::clicked, this, [this] { startUpload(); });
    m_spinner = new Spinner(Qt::white, 22, m_upload);
    m_spinner->setObjectName(QStringLiteral("uploadSpinner"));
    // The button gets a layout of its own so that the spinner sits in its middle; render() empties
    // the button's text and icon while the spinner shows.
    auto *spinRow = new QHBoxLayout(m_upload);
    spinRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    column->addWidget(m_upload);

    m_formats = plainLabel(
        QStringLiteral("Supported formats: JPG, JPEG, PNG, PDF"), body,
        QStringLiteral("color: %2; font-size: %1px;").arg(type::caption.px).arg(tone::muted.css()),
        QStringLiteral("supportedFormats"));
    m_formats->setAlignment(Qt::AlignCenter);
    column->addWidget(m_formats);

    // Slips the queue still holds.
    m_queuedCard = card(body, QStringLiteral("queuedSlips"));
    auto *queuedColumn = new QVBoxLayout(m_queuedCard);
    queuedColumn->setContentsMargins(16, 14, 16, 14);
    queuedColumn->setSpacing(8);
    queuedColumn->addWidget(plainLabel(
        QStringLiteral("Slips waiting to be sent"), m_queuedCard,
        QStringLiteral("font-weight: 700; color: %1; border: none;").arg(tone::ink.css())));
    m_queuedRows = new QVBoxLayout;
    m_queuedRows->setSpacing(6);
    queuedColumn->addLayout(m_queuedRows);
    column->addWidget(m_queuedCard);
    column->addStretch(1);

    // Has to come after the widgets are built, since render() uses them without null checks. With
    // no path yet it hides the chosen card and disables the upload button.
    render();
}

void UploadSlipScreen::pickFromFiles()
{
    // An unset picker counts as a cancelled one, because calling an empty std::function would
    // throw. Cancelling leaves an earlier choice as it was.
    const std::optional<QString> path = m_picker ? m_picker(this) : std::nullopt;
    if (!path)
        return;
    choose(*path);
}

bool UploadSlipScreen::choose(const QString &path)
{
    const SlipVerdict verdict = checkSlipFile(path);
    // A missing file has its own message so that the toast can name it; the other rejections use
    // the shared verdict text. Both return before m_path and m_ref are touched, which is what
    // keeps the previous choice.
    if (verdict == SlipVerdict::Missing) {
        showToast(QStringLiteral("Error selecting file: cannot read ") + QFileInfo(path).fileName(),
                  ToastKind::Error);
        return false;
    }
    if (verdict != SlipVerdict::Accepted) {
        showToast(slipVerdictText(verdict), ToastKind::Error);
        return false;
    }
    m_path = path;
    // Made anew for each accepted choice, even when the same file is picked twice. Trying again
    // after a failed upload does not come through here, so it reuses the reference.
    m_ref = newClientReference();
    render();
    showToast(QStringLiteral("Selected: ") + QFileInfo(path).fileName(), ToastKind::Success);
    return true;
}

void UploadSlipScreen::clearSelection()
{
    m_path.clear();
    m_ref.clear();
    render();
}

// Sends the chosen slip. With a queue that accepts it, the send goes through sendNow() on the
// queued item; without one, or when queueing fails, it goes straight to the receipt client.
// Success and a slip left in the queue both end in finish(true). Any other failure keeps the page
// open with the file still chosen, ready for another try.
QCoro::Task<void> UploadSlipScreen::startUpload()
{
    // A second call during an upload ends here. The flag is set before the first co_await, so two
    // quick clicks cannot both get past this.
    if (m_uploading)
        co_return;
    if (m_path.isEmpty()) {
        showToast(QStringLiteral("Please select a file first"), ToastKind::Warning);
        co_return;
    }
    // Checked again: the file may have changed or gone since it was chosen.
    const SlipVerdict verdict = checkSlipFile(m_path);
    if (verdict != SlipVerdict::Accepted) {
        // Unlike choose(), which keeps the old selection on a bad file, this drops it, because the
        // file that failed is the selected one.
        clearSelection();
        showToast(slipVerdictText(verdict), ToastKind::Error);
        co_return;
    }
    // Copies, because the page stays live during the wait: removing the slip or choosing another
    // changes m_path and m_ref, while this upload must keep its own pair.
    const QString path = m_path;
    const QString ref = m_ref;
    m_uploading = true;
    render();
    QPointer<UploadSlipScreen> self(this);
    // Kept in the queue (its own copy of the file) before the first send, so a program that
    // dies while the upload is on its way still has the slip at its next start.
    QString whyNotKept;
    // Zero or more is the queue's id for the slip. -1 stands for having no queue, and any negative
    // value leads to the direct send below.
    const qint64 kept = m_queue ? m_queue->queueSlip(path, ref, &whyNotKept) : -1;
    QPointer<SyncManager> queue(m_queue);
    // Apart, not in one conditional expression: GCC 12 mishandles a co_await inside one.
    ApiResult<QJsonObject> sent;
    if (kept >= 0)
        sent = co_await m_queue->sendNow(kept);
    else
        sent = co_await m_receipts.uploadSlip(path, ref);
    // The page may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    m_uploading = false;
    // A failed send with the slip still in the queue counts as saved for later. If the queue no
    // longer holds it, the failure falls through to the error toast at the end. The queue is
    // reached through its own QPointer, as it too may have gone during the wait.
    if (!sent.ok() && kept >= 0 && queue && queue->holds(kept)) {
        showToast(QStringLiteral("Offline: Saved for later upload"), ToastKind::Warning);
        finish(true);
        co_return;
    }
    if (sent.ok()) {
        showToast(QStringLiteral("✓ Bank slip uploaded successfully"), ToastKind::Success);
        finish(true);
        co_return;
    }
    // Only a server that could not be reached gets the slip later; a refusal would be refused
    // again, so the clerk reads why now.
    if (sent.unreachable && m_queue && kept < 0) {
        QString why;
        // A second try at keeping the slip, made only when the first gave no id and the direct
        // send found no server. It carries the same reference as that send.
        if (m_queue->queueSlip(path, ref, &why) >= 0) {
            showToast(QStringLiteral("Offline: Saved for later upload"), ToastKind::Warning);
            finish(true);
            co_return;
        }
    }
    render();
    showToast(QStringLiteral("Upload failed: ") + sent.error, ToastKind::Error);
}

// Brings the form in line with m_path and m_uploading. Code that changes either calls this
// afterwards, unless it is about to finish the page. The waiting list is not redrawn here.
void UploadSlipScreen::render()
{
    const bool chosen = !m_path.isEmpty();
    m_chosenCard->setVisible(chosen);
    m_formats->setVisible(!chosen);
    if (chosen) {
        const QString name = QFileInfo(m_path).fileName();
        // Read from disk again on every render with a file chosen. The 40 pixel picture leaves a
        // small rim inside the 44 pixel label.
        m_chosenIcon->setPixmap(slipPreview(m_path, 40));
        m_chosenIcon->setProperty("kind", isPdfSlipName(name) ? QStringLiteral("pdf")
                                                              : QStringLiteral("image"));
        m_chosenName->setToolTip(name);
        elideName();
    }
    m_upload->setEnabled(chosen && !m_uploading);
    m_upload->setText(m_uploading ? QString() : QStringLiteral("Upload Bank Slip"));
    m_upload->setIcon(m_uploading ? QIcon() : glyphIcon(Glyph::Upload, Qt::white, 20));
    m_spinner->setVisible(m_uploading);
}

void UploadSlipScreen::resizeEvent(QResizeEvent *event)
{
    // The cut depends on the page's width, so the name is cut afresh at each new size.
    Page::resizeEvent(event);
    elideName();
}

// The name on one line, cut in the middle so that its extension stays in sight.
void UploadSlipScreen::elideName()
{
    // Starts from the full name each time, so a widened window brings back what was cut. The sum
    // takes off 28 for the card's side margins, 44 for the icon, 36 for the button and 24 for two
    // gaps: a page 800 wide gives 752 - 132 = 620, one of 1200 gives 860 - 132 = 728, and below
    // 300 the floor of 120 holds. Using the page's width, it does not depend on the label having
    // been laid out.
    const QString name = QFileInfo(m_path).fileName();
    // The column's width less the card's margins, the picture and the button.
    const int width = std::max(120, std::min(this->width() - 48, 860) - 28 - 44 - 36 - 24);
    m_chosenName->setText(m_chosenName->fontMetrics().elidedText(name, Qt::ElideMiddle, width));
}

// Rebuilds the waiting list from a fresh reading of the queue; without a queue the list is empty
// and the card hides.
void UploadSlipScreen::showQueued()
{
    m_queued = m_queue ? m_queue->slipItems() : QJsonArray();
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately.
    while (QLayoutItem *item = m_queuedRows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once because deleteLater() acts only when control returns to the event
            // loop. The delay is needed: this can run from the click of a Remove button inside the
            // very row being cleared, and deleting that button during its own signal would crash.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const QJsonValue &v : std::as_const(m_queued)) {
        const QJsonObject item = v.toObject();
        const QJsonObject payload = item.value(QLatin1String("payload")).toObject();
        // The stored name comes first; without one, the last part of the stored path is shown.
        QString name = jsonText(payload.value(QLatin1String("file_name")));
        if (name.isEmpty())
            name = QFileInfo(jsonText(payload.value(QLatin1String("file_path")))).fileName();
        // An error text marks a slip as set aside, and it alone decides the row's icon, colour,
        // wording and Remove button.
        const QString error = jsonText(item.value(QLatin1String("last_error")));
        auto *row = new QWidget(m_queuedCard);
        row->setObjectName(QStringLiteral("queuedSlip"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        layout->addWidget(glyphLabel(error.isEmpty() ? Glyph::Offline : Glyph::Error,
                                     error.isEmpty() ? tone::caution : tone::negative, 18, row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(plainLabel(
            name, row, QStringLiteral("font-weight: 600; color: %1;").arg(tone::body.css())));
        QLabel *state =
            wrappedLabel(error.isEmpty() ? QStringLiteral("Waiting for the server")
                                         : QStringLiteral("Not sent: ") + error,
                         row,
                         QStringLiteral("font-size: %1px; color: %2;")
                             .arg(type::caption.px)
                             .arg((error.isEmpty() ? tone::caution : tone::negative).css()));
        state->setObjectName(QStringLiteral("queuedSlipState"));
        texts->addWidget(state);
        layout->addLayout(texts, 1);
        // A set-aside slip is never sent again by itself; the clerk takes it off the list.
        if (!error.isEmpty()) {
            auto *drop = new QToolButton(row);
            drop->setObjectName(QStringLiteral("removeQueuedSlip"));
            drop->setToolTip(QStringLiteral("Remove"));
            drop->setAccessibleName(QStringLiteral("Remove"));
            drop->setIcon(glyphIcon(Glyph::Delete, tone::negative, 18));
            drop->setAutoRaise(true);
            const qint64 id = item.value(QLatin1String("id")).toInteger();
            // The id is captured by value, since the item it came from is gone by the time of a
            // click. The list is then read again from the queue, so the rows show what it really
            // holds.
            connect(drop, &QToolButton::clicked, this, [this, id] {
                if (m_queue)
                    m_queue->removeSlip(id);
                showQueued();
            });
            layout->addWidget(drop);
        }
        m_queuedRows->addWidget(row);
    }
    m_queuedCard->setVisible(!m_queued.isEmpty());
}

} // namespace korvane
