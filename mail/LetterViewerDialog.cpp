/*
 * Shows a letter in a Qt text browser, reads its text again in another character set on request,
 * and opens or saves its attachments. showLetterModal takes the HTML, reuses the shared window
 * when there is one and resets its state. sourceHtml is then the starting point of each decoding,
 * while m_shownHtml records what is on screen. List items carry either a database row id or, for a
 * draft, a file path, and that decides how an attachment's file is obtained. Stored content comes
 * from the POST column or, when that is null, out of the letter's file, and is then kept in the
 * row.
 */
#include "mail/LetterViewerDialog.h"

#include "mail/LetterParse.h"
#include "mail/LetterText.h"
#include "mail/MailStore.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Environment.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/Commands.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

LetterBrowser::LetterBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    // With this off a click on a link only emits anchorClicked; otherwise the browser would
    // replace the letter with the link's target.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant LetterBrowser::loadResource(int type, const QUrl& name)
{
    // Only pictures saved on this machine; remote content is never fetched.
    if (name.isLocalFile() && type == QTextDocument::ImageResource)
        return QTextBrowser::loadResource(type, name);
    // An invalid variant leaves the document without the resource. A URL without the file scheme
    // ends here, a relative one included, and so does a local style sheet, since only images pass
    // the test.
    return QVariant();
}

namespace mail {

QString prepareLetterHtml(const QString& body, const QString& guid)
{
    QString html = body;
    const QString upper = html.toUpper();
    // The upper-case copy serves only this search, so the marks are found in either case while
    // html keeps its own spelling. One of the two marks is enough to leave the line ends alone.
    if (!upper.contains(QLatin1String("<!DOCTYPE HTML PUBLIC")) && !upper.contains(QLatin1String("</HTML>"))) {
        // The pair must go first so that it counts as one line end: "a\r\nb" gets one div tag
        // between the letters, where replacing the single characters first would give two.
        html.replace(QLatin1String("\r\n"), QLatin1String("<div>"));
        html.replace(QLatin1Char('\r'), QLatin1String("<div>"));
        html.replace(QLatin1Char('\n'), QLatin1String("<div>"));
    }
    html.replace(QChar(0x9A), QLatin1Char(' '));
    if (html.startsWith(QChar(0xFEFF)))
        html.remove(0, 1);
    // Without a module or a guid the "cid:" links stay as they are, and
    // LetterBrowser::loadResource then refuses them because they are not local files.
    shared::Module* module = shared::Module::instance();
    if (module && !guid.isEmpty())
        html = module->replaceCidLinks(guid, html);
    return html;
}

QIcon attachmentIcon(const QString& fileName)
{
    // MatchExtension looks at the name alone, so an attachment that exists only in the database
    // gets its type too.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // The general icon of the type's family stands in when the theme lacks the exact one; if both
    // are missing the icon is null and the list shows the name only.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

std::optional<QByteArray> attachmentData(db::Connection& conn, const QString& folder, qint64 attachmentId)
{
    db::Query q(conn, QStringLiteral(
        "select POST, ShortFileName, ID_POSTDATABASE from POST_POP3_ATTACHMENT where id = :@id"));
    q.bind(QStringLiteral("id"), attachmentId).open();
    if (q.isEmpty())
        return std::nullopt;
    // The test is for null, not for emptiness: stored content of zero bytes is returned as
    // content, and the letter's file is not read.
    if (!q.fieldByName(QStringLiteral("POST")).isNull())
        return q.fieldByName(QStringLiteral("POST")).toByteArray();
    const qint64 letterId = q.fieldByName(QStringLiteral("ID_POSTDATABASE")).toLongLong();
    const QString name = q.fieldByName(QStringLiteral("ShortFileName")).toString();
    // The n-th row of a name is the n-th part of that name.
    db::Query earlier(conn, QStringLiteral("select count(*) as n from POST_POP3_ATTACHMENT where ID_POSTDATABASE = :@letter "
                                           "and ShortFileName = :@name and id < :@id"));
    earlier.bind(QStringLiteral("letter"), letterId).bind(QStringLiteral("name"), name)
        .bind(QStringLiteral("id"), attachmentId).open();
    // The count starts at zero: with rows 10, 12 and 15 all named "a.txt", row 10 gets 0 and row
    // 15 gets 2. It picks the right part as long as ids rise in the order of the parts in the
    // letter.
    const int occurrence = earlier.fieldByName(QStringLiteral("n")).toInt();
    const QString path = letterFilePath(folder, letterId);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Nothing is stored: the attachment can still be taken out once the
        // letter's file is back.
        shared::showMessage(QStringLiteral("Не существует файл:\r") + path);
        return std::nullopt;
    }
    std::optional<QByteArray> data;
    try {
        data = attachmentContent(file.readAll(), name, occurrence);
    } catch (const std::runtime_error&) {
        // A runtime_error from taking the letter apart ends like a missing part: no content, and
        // POST stays null so that a later call tries again.
        return std::nullopt;
    }
    if (!data)
        return std::nullopt;
    // Keeps the extracted bytes in the row, so the next call returns at the POST test and needs no
    // letter file.
    db::Query store(conn, QStringLiteral("update POST_POP3_ATTACHMENT set POST = :@data where id = :@id"));
    store.bind(QStringLiteral("data"), *data).bind(QStringLiteral("id"), attachmentId).execSQL();
    return data;
}

QString saveAttachmentTo(db::Connection& conn, const QString& storeFolder, qint64 attachmentId, const QString& folder)
{
    // The content is fetched before a target is chosen, so an attachment without content leaves no
    // empty file in the folder.
    const auto data = attachmentData(conn, storeFolder, attachmentId);
    if (!data)
        return QString();
    db::Query q(conn, QStringLiteral("select ShortFileName from POST_POP3_ATTACHMENT where id = :@id"));
    q.bind(QStringLiteral("id"), attachmentId).open();
    // Never over another file: two attachments of one name both arrive.
    const QString target = freeFilePath(folder, safeAttachmentName(q.fieldByName(QStringLiteral("ShortFileName")).toString()));
    QFile out(target);
    // write returns the number of bytes it took, or -1 on an error, so a short write counts as a
    // failure as well.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*data) != data->size()) {
        // Takes away what a failed write left behind; remove closes the file before deleting it.
        out.remove();
        return QString();
    }
    return target;
}

void fillAttachmentList(db::Connection& conn, qint64 letterId, QListWidget* list)
{
    list->clear();
    db::Query q(conn, QStringLiteral(
        "select id, ShortFileName from POST_POP3_ATTACHMENT where ID_POSTDATABASE = :@id order by id"));
    q.bind(QStringLiteral("id"), letterId).open();
    for (; !q.eof(); q.next()) {
        const QString name = q.fieldByName(QStringLiteral("ShortFileName")).toString();
        // Passing the list to the constructor both appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(attachmentIcon(name), name, list);
        // saveAttachment reads the row id back from this role. The next role, UserRole + 1, stays
        // unset here, which is what marks the item as belonging to a stored letter rather than a
        // draft.
        item->setData(Qt::UserRole, q.fieldByName(QStringLiteral("id")).toLongLong());
    }
}

} // namespace mail

namespace {

// Opened attachments live in a folder of this process only.
QString privateAttachmentFolder()
{
    // Created at the first call, with the X's replaced by random characters, and deleted with its
    // contents when the static object is destroyed at normal program exit. Copies opened from it
    // last no longer than that.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tarvix-attachments-XXXXXX"));
    return folder.path();
}

template <typename Handler>
QAction* viewerAction(QMenu* menu, const char* name, const QString& text, LetterViewerDialog* owner, Handler handler)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    onTriggered(a, owner, handler);
    return a;
}

QToolButton* viewerButton(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    return b;
}

} // namespace

LetterViewerDialog::LetterViewerDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPostMessage"));
    setWindowTitle(QStringLiteral("Просмотр письма"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    tbUtf = viewerButton("tbUtf", QStringLiteral("UTF"), this);
    tbKoi = viewerButton("tbKoi", QStringLiteral("KOI-8R"), this);
    tbSource = viewerButton("tbSource", QStringLiteral("Исходная"), this);
    bar->addWidget(tbUtf);
    bar->addWidget(tbKoi);
    bar->addWidget(tbSource);
    bar->addStretch();
    layout->addLayout(bar);
    // A widget created with the splitter as parent becomes its next pane, so the order of creation
    // puts the letter above the attachments.
    auto* split = new QSplitter(Qt::Vertical, this);
    htmlViewer = new LetterBrowser(split);
    htmlViewer->setObjectName(QStringLiteral("HTMLViewer"));
    pnlAttachment = new QWidget(split);
    pnlAttachment->setObjectName(QStringLiteral("pnlAttachment"));
    auto* attLayout = new QVBoxLayout(pnlAttachment);
    attLayout->setContentsMargins(0, 0, 0, 0);
    lvAttachment = new QListWidget(pnlAttachment);
    lvAttachment->setObjectName(QStringLiteral("lvAttachment"));
    attLayout->addWidget(lvAttachment);
    layout->addWidget(split);
    auto* copy = new QAction(QStringLiteral("Копировать"), htmlViewer);
    copy->setObjectName(QStringLiteral("pmCopy"));
    copy->setShortcut(QKeySequence::Copy);
    htmlViewer->addAction(copy);
    // The browser's context menu now consists of the actions added to the widget, here copy and
    // select all, in place of Qt's standard one.
    htmlViewer->setContextMenuPolicy(Qt::ActionsContextMenu);
    onTriggered(copy, this, &LetterViewerDialog::pmCopyClick);
    connect(tbUtf, &QToolButton::clicked, this, &LetterViewerDialog::tbUtfClick);
    connect(tbKoi, &QToolButton::clicked, this, &LetterViewerDialog::tbKoiClick);
    connect(tbSource, &QToolButton::clicked, this, &LetterViewerDialog::tbSourceClick);
    // Opening takes one attachment; saving takes every selected one.
    lvAttachment->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(lvAttachment, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (lvAttachment->selectedItems().size() <= 1)
            openAttachment(item);
    });
    pmFile = new QMenu(lvAttachment);
    pmFile->setObjectName(QStringLiteral("pmFile"));
    viewerAction(pmFile, "pmFileSave", QStringLiteral("Сохранить"), this, &LetterViewerDialog::pmFileSaveClick);
    lvAttachment->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area such as this list the signal's position is in viewport coordinates, hence
    // the mapping through viewport(). popup returns at once and does not wait for a choice.
    connect(lvAttachment, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmFile->popup(lvAttachment->viewport()->mapToGlobal(at)); });

    auto* selectAll = new QAction(QStringLiteral("Выделить всё"), htmlViewer);
    selectAll->setObjectName(QStringLiteral("pmSelectAll"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    htmlViewer->addAction(selectAll);
    onTriggered(selectAll, this, &LetterViewerDialog::pmSelectAllClick);

    mainMenu = new QMenuBar(this);
    mainMenu->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* edit = mainMenu->addMenu(QStringLiteral("Редактирование"));
    // The same action object as in the context menu, so its shortcut has one owner.
    edit->addAction(copy);
    // A second action for the same handler, without a shortcut: two enabled actions sharing a key
    // would make it ambiguous and neither would fire.
    viewerAction(edit, "mmSelectAll", QStringLiteral("Выделить все"), this, &LetterViewerDialog::pmSelectAllClick);
    QMenu* codings = mainMenu->addMenu(QStringLiteral("Кодировки"));
    codings->setObjectName(QStringLiteral("mmCodings"));
    viewerAction(codings, "mmSource", QStringLiteral("Исходная"), this, &LetterViewerDialog::tbSourceClick);
    viewerAction(codings, "mmUtf", QStringLiteral("UTF"), this, &LetterViewerDialog::tbUtfClick);
    viewerAction(codings, "mmKoi", QStringLiteral("KOI-8R"), this, &LetterViewerDialog::tbKoiClick);
    QAction* pop3Number = viewerAction(codings, "mmPop3Number", QStringLiteral("Номер POP3-файла"), this,
                                       &LetterViewerDialog::mmPop3NumberClick);
    // Only a letter received by POP3 has a number in the database.
    connect(codings, &QMenu::aboutToShow, this, [this, pop3Number] { pop3Number->setEnabled(shownLetterId != 0); });
    layout->setMenuBar(mainMenu);
    // The menu switches the decodings; their buttons stay, hidden.
    for (QToolButton* b : {tbUtf, tbKoi, tbSource})
        b->hide();
    shared::restoreWindowPlace(this);
}

LetterViewerDialog::~LetterViewerDialog()
{
    shared::saveWindowPlace(this);
}

void LetterViewerDialog::frameVisible(bool visible)
{
    pnlAttachment->setVisible(visible);
}

void LetterViewerDialog::setLetterHtml(const QString& html)
{
    // The given string is kept because the browser cannot return it: QTextDocument's toHtml writes
    // markup of its own, which showDecoding could not compare with a new decoding.
    m_shownHtml = html;
    htmlViewer->setHtml(html);
}

void LetterViewerDialog::loadAttachments(qint64 letterId)
{
    // Clears the draft mark, without which the save commands would return and do nothing.
    m_draft = false;
    shownLetterId = letterId;
    mail::fillAttachmentList(session::connection(), letterId, lvAttachment);
}

void LetterViewerDialog::loadDraftAttachments(const QStringList& files)
{
    m_draft = true;
    lvAttachment->clear();
    for (const QString& f : files) {
        auto* item = new QListWidgetItem(mail::attachmentIcon(f), QFileInfo(f).fileName(), lvAttachment);
        // The full path is the item's hidden data while the caption is the bare file name. Its
        // presence makes openAttachment open the file where it lies, with no copy.
        item->setData(Qt::UserRole + 1, f);
    }
}

// Turns the shown characters back into bytes and reads those in the other set. For example, the
// UTF-8 letter "П" is the bytes D0 9F, which Windows-1251 shows as "Рџ"; encoding that gives D0 9F
// again, and reading it as UTF-8 gives "П".
QString LetterViewerDialog::reDecode(const char* charset) const
{
    bool ok = false;
    // Always from the letter as it came, so that switching back and forth
    // never decodes a decoded text again.
    const QByteArray bytes = mail::encodeText(sourceHtml, "WINDOWS-1251", &ok);
    // A character outside Windows-1251 means the bytes cannot be recovered, so the letter comes
    // back unchanged; if it is already on screen, showDecoding then says that nothing differs.
    if (!ok)
        return sourceHtml;
    return mail::decodeBytes(bytes, QString::fromLatin1(charset));
}

void LetterViewerDialog::showDecoding(const QString& html)
{
    // A decoding that shows the text the window shows already would look
    // like a command that did nothing.
    if (html == m_shownHtml) {
        shared::showMessage(QStringLiteral("В этой кодировке текст письма выглядит так же, как сейчас."));
        return;
    }
    setLetterHtml(html);
}

void LetterViewerDialog::tbUtfClick()
{
    showDecoding(reDecode("UTF-8"));
}

void LetterViewerDialog::tbKoiClick()
{
    showDecoding(reDecode("KOI8-R"));
}

void LetterViewerDialog::tbSourceClick()
{
    // Goes through showDecoding as well, so asking for the source while it is shown gives the
    // message.
    showDecoding(sourceHtml);
}

void LetterViewerDialog::pmCopyClick()
{
    const QString selected = htmlViewer->textCursor().selectedText();
    if (selected.isEmpty()) {
        shared::showMessage(QStringLiteral("Выделите текст письма, который нужно скопировать."));
        return;
    }
    // A longer selection is cut without notice: of 70000 UTF-16 units the first 65521 are copied.
    shared::copyTextToClipboard(selected.left(65521));
}

void LetterViewerDialog::openAttachment(QListWidgetItem* item)
{
    if (!item)
        return;
    QString path = item->data(Qt::UserRole + 1).toString();
    // A stored attachment has no path of its own and is first written to the private folder. Its
    // name is numbered when taken, so opening it twice makes two copies.
    if (path.isEmpty())
        path = saveAttachment(item, privateAttachmentFolder());
    // An empty path ends the test before openUrl is called. When the letter's file is missing,
    // this general message follows the one from attachmentData that names the file.
    if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        shared::showMessage(QStringLiteral("Не могу открыть файл."));
}

QString LetterViewerDialog::saveAttachment(QListWidgetItem* item, const QString& folder)
{
    if (!item)
        return QString();
    // The item's own path decides between draft and stored letter here, not m_draft.
    const QString draft = item->data(Qt::UserRole + 1).toString();
    if (!draft.isEmpty()) {
        const QString target = QDir(folder).filePath(mail::safeAttachmentName(QFileInfo(draft).fileName()));
        QFile::remove(target);
        return QFile::copy(draft, target) ? target : QString();
    }
    db::Connection& conn = session::connection();
    shared::Module* module = shared::Module::instance();
    // An empty store folder matters only for a row whose POST is null; content already in the
    // database is saved without it.
    const QString store = module ? module->pop3Folder() : QString();
    return mail::saveAttachmentTo(conn, store, item->data(Qt::UserRole).toLongLong(), folder);
}

void LetterViewerDialog::pmSelectAllClick()
{
    htmlViewer->selectAll();
}

void LetterViewerDialog::mmPop3NumberClick()
{
    // The menu entry is greyed out at zero only when its menu opens, so a direct call needs its
    // own check.
    if (shownLetterId == 0) {
        shared::showMessage(QStringLiteral("У этого письма нет POP3-файла в базе: оно не было получено по POP3."));
        return;
    }
    shared::showMessage(QString::number(shownLetterId));
}

void LetterViewerDialog::pmFileSaveClick()
{
    if (m_draft)
        return;
    // Checked before the dialog, so that nobody picks a folder for nothing.
    if (lvAttachment->selectedItems().isEmpty()) {
        shared::showMessage(QStringLiteral("Выделите в списке вложения, которые нужно сохранить."));
        return;
    }
    QFileDialog opSaveDialog(this, QStringLiteral("Сохранить в директорию"));
    opSaveDialog.setObjectName(QStringLiteral("opSaveDialog"));
    opSaveDialog.setFileMode(QFileDialog::Directory);
    opSaveDialog.setOption(QFileDialog::ShowDirsOnly);
    if (opSaveDialog.exec() != QDialog::Accepted || opSaveDialog.selectedFiles().isEmpty())
        return;
    saveSelectedAttachments(opSaveDialog.selectedFiles().constFirst());
}

QStringList LetterViewerDialog::saveSelectedAttachments(const QString& folder)
{
    QStringList failed;
    // An empty result therefore means either that nothing failed or that a draft is shown; only in
    // the first case does the message appear.
    if (m_draft)
        return failed;
    // One failure does not stop the rest. If "b.doc" is the only one of three that fails, the
    // other two are written, and both the message and the result name "b.doc".
    for (QListWidgetItem* item : lvAttachment->selectedItems())
        if (saveAttachment(item, folder).isEmpty())
            failed << item->text();
    QString text = QStringLiteral("Операция завершена.");
    if (!failed.isEmpty())
        text += QStringLiteral("\rНе сохранены: ") + failed.join(QStringLiteral(", "));
    shared::showMessage(text);
    return failed;
}

void LetterViewerDialog::showLetterModal(const QString& html, qint64 idPostPop3, bool attachments)
{
    LetterViewerDialog* w = instance();
    if (!w)
        w = new LetterViewerDialog;
    // The window is shared: nothing of the letter it showed before stays.
    w->m_draft = false;
    // Set even when it is 0, since loadAttachments is skipped then and the previous letter's
    // number would remain.
    w->shownLetterId = idPostPop3;
    w->lvAttachment->clear();
    if (idPostPop3 > 0)
        w->loadAttachments(idPostPop3);
    // Must follow the loading, because it counts the rows. With `attachments` false the list is
    // filled but its panel stays hidden.
    w->frameVisible(attachments && w->lvAttachment->count() > 0);
    // setLetterHtml does not touch sourceHtml; if it were not set here, the decoding commands
    // would bring back the previous letter.
    w->sourceHtml = html;
    w->setLetterHtml(html);
    // Modal to the whole program, without a nested event loop: the card's
    // double click ends while the letter is read.
    w->setWindowModality(Qt::ApplicationModal);
    // Qt applies a change of modality when a window is shown, so it is set first. show returns at
    // once, and the caller goes on while the letter is open.
    w->show();
    // A window that was already open may lie behind others, and show alone would not bring it
    // forward.
    w->raise();
    w->activateWindow();
}
