// The compose window: building, address completion, attachments, pictures,
// drafts and the opening entry point. Sending is in LetterComposerWindowSend.cpp.
#include "mail/LetterComposerWindow.h"

#include "mail/MailAccounts.h"
#include "mail/SignatureDialog.h"
#include "mail/LetterViewerDialog.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/IMainWindow.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/Scramblers.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/Commands.h"

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcCompose, "tarvix.mail.compose")

std::function<void()> LetterComposerWindow::lettersChanged;

namespace {

// Accepts dropped files on a widget and hands them to the window.
class ComposeFileDrop : public QObject {
public:
    // The filter is a child of the widget it watches and is deleted with it, so the constructor of
    // the window can create it and forget it.
    ComposeFileDrop(QWidget* target, LetterComposerWindow* window)
        : QObject(target), m_window(window)
    {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

protected:
    // Returning true keeps the event from the widget. False leaves it to the widget's normal
    // handling, for instance when what is dragged is plain text.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // The enter and move events both derive from QDropEvent, so one cast serves for them.
            auto* e = static_cast<QDropEvent*>(event);
            if (e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            QStringList files;
            // Only local files can be attached. While dragging, any URL is accepted; at the drop,
            // web links are filtered out, and if no file is left the widget handles the drop
            // itself.
            for (const QUrl& url : e->mimeData()->urls())
                if (url.isLocalFile())
                    files << url.toLocalFile();
            if (!files.isEmpty()) {
                m_window->attachDroppedFiles(files);
                e->acceptProposedAction();
                return true;
            }
        }
        return false;
    }

private:
    // Not owned. The watched widgets are children of this window, so the filter goes before the
    // window does.
    LetterComposerWindow* m_window;
};

} // namespace

LetterComposerWindow::LetterComposerWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSentSMTP"));
    setWindowTitle(QStringLiteral("Отправить сообщение"));
    // The window deletes itself when it is closed, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(300, 300);
    resize(547, 442);
    setFont(QFont(QStringLiteral("Verdana")));

    auto* layout = new QVBoxLayout(this);
    auto* pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* form = new QFormLayout(pnlTop);
    edTo = new QLineEdit(pnlTop);
    edTo->setObjectName(QStringLiteral("edTo"));
    edFrom = new QLineEdit(pnlTop);
    edFrom->setObjectName(QStringLiteral("edFrom"));
    // The sender is not typed in; prepareOnShow fills it from the user's own addresses or the SMTP
    // login.
    edFrom->setReadOnly(true);
    edSubj = new QLineEdit(pnlTop);
    edSubj->setObjectName(QStringLiteral("edSubj"));
    form->addRow(QStringLiteral("Кому"), edTo);
    form->addRow(QStringLiteral("От кого"), edFrom);
    form->addRow(QStringLiteral("Тема"), edSubj);
    auto* buttons = new QHBoxLayout;
    attachButton = new QToolButton(pnlTop);
    attachButton->setObjectName(QStringLiteral("SpeedButton1"));
    attachButton->setText(QStringLiteral("Присоединить"));
    attachButton->setToolTip(QStringLiteral("Вложить файл"));
    bbMinim = new QToolButton(pnlTop);
    bbMinim->setObjectName(QStringLiteral("bbMinim"));
    bbMinim->setText(QStringLiteral("_"));
    buttons->addWidget(attachButton);
    buttons->addStretch(1);
    buttons->addWidget(bbMinim);
    form->addRow(buttons);
    layout->addWidget(pnlTop);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("splitterAttach"));
    lvAttachment = new QListWidget(splitter);
    lvAttachment->setObjectName(QStringLiteral("lvAttachment"));
    lvAttachment->setToolTip(QStringLiteral("Список прикрепленных файлов"));
    lvAttachment->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* mmOpen = new QAction(QStringLiteral("Открыть файл"), lvAttachment);
    mmOpen->setObjectName(QStringLiteral("mmOpen"));
    mmOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    auto* mmDelete = new QAction(QStringLiteral("Удалить файл"), lvAttachment);
    mmDelete->setObjectName(QStringLiteral("mmDelete"));
    mmDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    lvAttachment->addActions({mmOpen, mmDelete});
    // The list is shown only while it holds files: addAttachment shows it and mmDeleteClick hides
    // it with the last entry.
    lvAttachment->hide();
    reText = new QTextEdit(splitter);
    reText->setObjectName(QStringLiteral("reText"));
    // Replaces the editor's standard context menu with the actions added below, whose paste
    // inserts plain text.
    reText->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* pmLoad = new QAction(QStringLiteral("Загрузить картинку"), reText);
    pmLoad->setObjectName(QStringLiteral("pmLoadPicture"));
    auto* copyAction = new QAction(QStringLiteral("Копировать"), reText);
    copyAction->setObjectName(QStringLiteral("N1"));
    auto* pasteAction = new QAction(QStringLiteral("Вставить"), reText);
    pasteAction->setObjectName(QStringLiteral("N2"));
    reText->addActions({pmLoad, copyAction, pasteAction});
    layout->addWidget(splitter, 1);

    // The completion list is in no layout. It is a child of the window that edToChange places over
    // the other controls.
    listBox = new QListWidget(this);
    listBox->setObjectName(QStringLiteral("ListBox"));
    listBox->hide();

    auto* pnlPostBox = new QHBoxLayout;
    cbReceipt = new QCheckBox(QStringLiteral("Запросить уведомление о доставке"), this);
    cbReceipt->setObjectName(QStringLiteral("cbReceipt"));
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bbYes = new QPushButton(QStringLiteral("Отправить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    pnlPostBox->addWidget(cbReceipt);
    pnlPostBox->addStretch(1);
    pnlPostBox->addWidget(bbClose);
    pnlPostBox->addWidget(bbYes);
    layout->addLayout(pnlPostBox);

    // textEdited fires only for the user's typing. With textChanged, setRecipients and
    // takeCompletion would open the completion list again.
    connect(edTo, &QLineEdit::textEdited, this, &LetterComposerWindow::edToChange);
    edTo->installEventFilter(this);
    listBox->installEventFilter(this);
    connect(listBox, &QListWidget::itemClicked, this, [this] { takeCompletion(); });
    // A cancelled file dialog returns an empty list, which attaches nothing.
    connect(attachButton, &QToolButton::clicked, this, [this] {
        attachDroppedFiles(QFileDialog::getOpenFileNames(this, QStringLiteral("Открыть файл")));
    });
    connect(bbMinim, &QToolButton::clicked, this, &LetterComposerWindow::bbMinimClick);
    connect(lvAttachment, &QListWidget::itemDoubleClicked, mmOpen, &QAction::trigger);
    onTriggered(mmOpen, this, [this] {
        if (QListWidgetItem* item = lvAttachment->currentItem())
                if (!QDesktopServices::openUrl(QUrl::fromLocalFile(item->text())))
                shared::showMessage(QStringLiteral("Не могу открыть файл."));
    });
    onTriggered(mmDelete, this, &LetterComposerWindow::mmDeleteClick);
    onTriggered(pmLoad, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть файл"));
        if (!file.isEmpty())
                pmLoadPicture(file);
    });
    onTriggered(copyAction, reText, &QTextEdit::copy);
    onTriggered(pasteAction, this, &LetterComposerWindow::pastePlainText);
    connect(bbClose, &QPushButton::clicked, this, &LetterComposerWindow::bbCloseClick);
    connect(bbYes, &QPushButton::clicked, this, &LetterComposerWindow::bbYesClick);
    new ComposeFileDrop(lvAttachment, this);
    new ComposeFileDrop(reText, this);
    reText->setAcceptRichText(true);

    // POST_FIELD names the column of Contacts that holds the e-mail address. Without a row the
    // name stays empty, and prepareOnShow then skips completion and the contact's address.
    db::Query field(session::connection(), QStringLiteral("select Field from POST_FIELD limit 1"));
    field.open();
    mailFieldName = field.isEmpty() ? QString() : field.fieldByName(QStringLiteral("Field")).toString().trimmed();
    shared::restoreWindowPlace(this);
    Registry reg(QStringLiteral("frmSentSMTP"));
    bool ok = false;
    const int height = reg.readInteger(QStringLiteral("lvAttachmentHeight"), &ok);
    // A stored height is used only when it was read and is positive. The editor gets at least 100,
    // since the splitter may not have its final height before the window is shown.
    if (ok && height > 0)
        splitter->setSizes({height, qMax(100, splitter->height() - height)});
    cbReceipt->setChecked(reg.readBool(QStringLiteral("boolReceipt"), false));
}

// The thread must have ended before its object is deleted, so this blocks until it has. Closing is
// refused while m_worker is set, so the wait matters when the window is destroyed by other means.
LetterComposerWindow::~LetterComposerWindow()
{
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

void LetterComposerWindow::setBodyHtml(const QString& html) { mail::setBodyHtml(reText, html); }
QString LetterComposerWindow::bodyHtml() const { return mail::bodyHtml(reText); }
void LetterComposerWindow::setRecipients(const QString& to) { edTo->setText(to); }
void LetterComposerWindow::setSubject(const QString& subject) { edSubj->setText(subject); }

// The two lists run in step: the same index means the same picture, once with the path as given
// and once with forward slashes. Append to both or neither, or the indexes of all later pictures
// shift.
void LetterComposerWindow::addPicture(const QString& path)
{
    slWindowsFilePathName << path;
    slPathObjects << QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void LetterComposerWindow::addAttachment(const QString& path)
{
    QString name = path;
    // Quotes around a path are removed, and a path that is then blank is ignored. Whether the file
    // exists is not checked here, and adding the same file twice gives two entries.
    name.remove(QLatin1Char('"'));
    if (name.trimmed().isEmpty())
        return;
    // Passing the list to the constructor already inserts the item, so the pointer is not needed
    // further. The item's text is the full path, which attachments() and the open command read
    // back.
    auto* item = new QListWidgetItem(QFileIconProvider().icon(QFileInfo(name)), name, lvAttachment);
    Q_UNUSED(item);
    lvAttachment->show();
}

// The list widget is the only store of the attachments; there is no second list to keep up to
// date.
QStringList LetterComposerWindow::attachments() const
{
    QStringList out;
    for (int i = 0; i < lvAttachment->count(); ++i)
        out << lvAttachment->item(i)->text();
    return out;
}

// The common way in for dropped files, the attach button and the files of a forwarded letter.
void LetterComposerWindow::attachDroppedFiles(const QStringList& files)
{
    for (const QString& f : files)
        addAttachment(f);
}

void LetterComposerWindow::mmDeleteClick()
{
    // Deleting an item also takes it out of the list. With no current item the pointer is null and
    // the delete does nothing.
    delete lvAttachment->currentItem();
    if (lvAttachment->count() == 0)
        lvAttachment->hide();
}

// The picture has to go both into the text and into the picture lists. saveDraft stores the paths
// from those lists, so a picture that was only inserted would not be among the saved paths. The
// list gets the absolute path, which does not depend on the current directory.
void LetterComposerWindow::pmLoadPicture(const QString& fileName)
{
    QString path = fileName;
    path.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    mail::insertPicture(reText, path);
    addPicture(QFileInfo(path).absoluteFilePath());
}

// Inserts the clipboard as text without formatting, in place of any selection. The clipboard
// itself is overwritten with the trimmed text, so other formats it held are gone after this.
void LetterComposerWindow::pastePlainText()
{
    const QString text = QApplication::clipboard()->text().trimmed();
    QApplication::clipboard()->setText(text);
    reText->textCursor().insertText(text);
}

// Works as a switch. When the main window is minimised it is maximised and the other minimised
// windows come back; otherwise all visible windows are minimised. Compose windows are left out
// both times, so the letter stays on screen. Without a main window the second branch runs.
void LetterComposerWindow::bbMinimClick()
{
    QWidget* main = mainWindowWidget();
    if (main && main->isMinimized()) {
        main->showMaximized();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != main && w->isVisible() && !qobject_cast<LetterComposerWindow*>(w) && w->isMinimized())
                w->showNormal();
    } else {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<LetterComposerWindow*>(w))
                w->showMinimized();
    }
}

// Fills the fields from the database before the window is shown. It reads replyMode,
// targetContactId, continuedDraftId and smtpAccount, so the opener has to set these first. Later
// steps overwrite earlier ones: the address of a draft replaces that of the contact.
void LetterComposerWindow::prepareOnShow()
{
    // The completion source: every distinct value of the e-mail field, blanks removed.
    m_completion.clear();
    if (!mailFieldName.isEmpty()) {
        // PostgreSQL folds unquoted names to lower case while a quoted name must match exactly, so
        // the name is lowered before it is quoted.
        const QString col = db::Connection::quoteIdent(mailFieldName.toLower());
        try {
            db::Query q(session::connection(),
                        QStringLiteral("select distinct replace(%1::text, ' ', '') as F from Contacts "
                                       "where coalesce(trim(%1::text), '') <> '' order by 1").arg(col));
            q.open();
            for (; !q.eof(); q.next())
                m_completion << q.fieldByName(QStringLiteral("F")).toString();
            // A reply does not take the address of the contact; its recipient comes from the
            // letter or from the draft.
            if (!replyMode && targetContactId > 0) {
                db::Query to(session::connection(),
                             QStringLiteral("select %1::text as email from Contacts where id_contacts=:@id").arg(col));
                to.bind(QStringLiteral("id"), targetContactId).open();
                if (!to.isEmpty() && !to.fieldByName(QStringLiteral("email")).isNull())
                    edTo->setText(to.fieldByName(QStringLiteral("email")).toString());
            }
        } catch (const std::exception& e) {
            // A failure here costs only the completion and the contact's address. It is logged,
            // and the window still opens.
            qCWarning(lcCompose) << "the e-mail field could not be read:" << e.what();
        }
    }
    // Letters go out from the user's own address (the first he gave in the
    // mail set-up), in the header and as the envelope sender; the SMTP login
    // is the sender only for a user without addresses.
    const QStringList own = mail::readOwnAddresses(session::connection(), currentUserId);
    edFrom->setText(own.isEmpty() || own.first().isEmpty() ? smtpAccount.userName : own.first());
    // Runs after the contact's address was set, so the recipient saved in the draft wins. A reply
    // to a draft row takes its recipient and subject, the latter with "RE: " before it, but not
    // its files.
    if (continuedDraftId > 0) {
        db::Query d(session::connection(), QStringLiteral("select \"to\", Subject from POST_DRAFT where id=:@id"));
        d.bind(QStringLiteral("id"), continuedDraftId).open();
        if (!d.isEmpty()) {
            edTo->setText(d.fieldByName(QStringLiteral("To")).toString());
            const QString subject = d.fieldByName(QStringLiteral("Subject")).toString();
            edSubj->setText(replyMode ? QStringLiteral("RE: ") + subject : subject);
        }
        if (!replyMode)
            restoreDraftFiles();
    }
    listBox->hide();
    reText->setFocus();
}

// Compares the whole trimmed field with the start of each known address, case included. A contact
// may hold several addresses separated by commas, and each is offered by itself: for the value
// "a1,b2" typing "b" offers "b2". As the offers contain no comma, the list closes once the user
// types one. An address found in several values is offered several times.
void LetterComposerWindow::edToChange(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        listBox->hide();
        return;
    }
    QStringList offers;
    for (const QString& value : m_completion)
        for (const QString& part : value.split(QLatin1Char(',')))
            if (part.trimmed().startsWith(t, Qt::CaseSensitive))
                offers << part;
    if (offers.isEmpty()) {
        listBox->hide();
        return;
    }
    listBox->clear();
    listBox->addItems(offers);
    // The place is fixed in window coordinates, with only the width following the address field.
    // Raising it is needed because it lies over controls of the layout.
    listBox->setGeometry(80, 40, edTo->width(), 97);
    listBox->show();
    listBox->raise();
}

// Replaces the whole address field with the chosen entry, not just the last part typed. The focus
// goes back to the field with the cursor at the end, so typing can continue.
void LetterComposerWindow::takeCompletion()
{
    if (QListWidgetItem* item = listBox->currentItem()) {
        edTo->setText(item->text());
        addressChosen = true;
    }
    listBox->hide();
    edTo->setFocus();
    edTo->setCursorPosition(int(edTo->text().size()));
}

// Handles the keyboard for the address field and the completion list. Events not dealt with here
// go on to the widgets as usual.
bool LetterComposerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == edTo) {
            // Down moves from the field into the list, where the arrow keys then work by
            // themselves. The key is consumed so the field does not see it.
            if (key->key() == Qt::Key_Down && listBox->isVisible() && listBox->count() > 0) {
                listBox->setCurrentRow(0);
                listBox->setFocus();
                return true;
            }
            // These keys only close the list; the event still reaches the field, so Tab moves on
            // as usual and nothing is taken from the list.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab)
                listBox->hide();
        } else if (watched == listBox
                   && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            // Consuming the key keeps Enter or Space from having a second effect after the choice.
            takeCompletion();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && watched == listBox) {
        // The list closes as soon as it loses the focus, for instance by a click elsewhere in the
        // window.
        listBox->hide();
    }
    return QWidget::eventFilter(watched, event);
}

// Brings back what saveDraft stored: the attachments as one text with a path per line, the
// pictures as rows of POST_DRAFT_PATH. The attachment list is cleared first, while the picture
// paths are appended to those already there.
void LetterComposerWindow::restoreDraftFiles()
{
    db::Query a(session::connection(), QStringLiteral("select Attachment from POST_DRAFT where id=:@id"));
    a.bind(QStringLiteral("id"), continuedDraftId).open();
    lvAttachment->clear();
    if (!a.isEmpty())
        for (const QString& line : a.fieldByName(QStringLiteral("Attachment")).toString().split(QStringLiteral("\r\n")))
            if (!line.trimmed().isEmpty())
                addAttachment(line);
    // addAttachment only ever shows the list, so this call hides it when the draft had no files.
    lvAttachment->setVisible(lvAttachment->count() > 0);
    // Ordering by id gives the paths in the order in which saveDraft inserted them.
    db::Query p(session::connection(), QStringLiteral("select FPath from POST_DRAFT_PATH where id_draft=:@id order by id"));
    p.bind(QStringLiteral("id"), continuedDraftId).open();
    for (; !p.eof(); p.next())
        addPicture(p.fieldByName(QStringLiteral("FPath")).toString());
}

// Stores the letter as a draft in one transaction that is committed only after the last statement,
// so the row, its picture paths and its body belong together. A database error leaves as an
// exception, which closeEvent reports.
void LetterComposerWindow::saveDraft()
{
    db::Connection& conn = session::connection();
    db::Transaction tx(conn);
    // A continued draft is updated in place and keeps its id; otherwise a new row is made for the
    // current user. Both ways leave the id in continuedDraftId for the statements below.
    if (continuedDraftId > 0) {
        db::Query(conn, QStringLiteral("update POST_DRAFT set \"from\"=:@f, \"to\"=:@t, Subject=:@s where id=:@id"))
            .bind(QStringLiteral("f"), edFrom->text()).bind(QStringLiteral("t"), edTo->text())
            .bind(QStringLiteral("s"), edSubj->text()).bind(QStringLiteral("id"), continuedDraftId).execSQL();
    } else {
        db::Query ins(conn, QStringLiteral("insert into POST_DRAFT (\"from\", \"to\", Subject, id_user) "
                                           "values (:@f, :@t, :@s, :@id_user) returning id"));
        // The insert is opened like a query because "returning id" gives back a row.
        ins.bind(QStringLiteral("f"), edFrom->text()).bind(QStringLiteral("t"), edTo->text())
            .bind(QStringLiteral("s"), edSubj->text()).bind(QStringLiteral("id_user"), currentUserId).open();
        continuedDraftId = ins.fieldByName(QStringLiteral("id")).toLongLong();
    }
    // The paths are deleted and written anew, so the stored list is exactly the present one, in
    // its order.
    db::Query(conn, QStringLiteral("delete from POST_DRAFT_PATH where id_draft=:@id"))
        .bind(QStringLiteral("id"), continuedDraftId).execSQL();
    for (const QString& path : slWindowsFilePathName)
        db::Query(conn, QStringLiteral("insert into POST_DRAFT_PATH (id_draft, FPath) values (:@id, :@p)"))
            .bind(QStringLiteral("id"), continuedDraftId).bind(QStringLiteral("p"), path).execSQL();
    // The line separator has to be the one restoreDraftFiles splits at. Body and attachments are
    // written here for new and continued drafts alike.
    db::Query(conn, QStringLiteral("update POST_DRAFT set Body=:@b, Attachment=:@a where id=:@id"))
        .bind(QStringLiteral("b"), bodyHtml()).bind(QStringLiteral("a"), attachments().join(QStringLiteral("\r\n")))
        .bind(QStringLiteral("id"), continuedDraftId).execSQL();
    tx.commit();
}

// Decides whether the window may close. A refused event leaves it open; an accepted one also
// deletes it, because of WA_DeleteOnClose.
void LetterComposerWindow::closeEvent(QCloseEvent* event)
{
    // The worker thread still belongs to this window, so it cannot close until m_worker is
    // cleared.
    if (m_worker) {
        event->ignore();
        return;
    }
    listBox->hide();
    // The flag is tested first, so with askSaveDraft off no question appears. Any answer other
    // than Yes closes without saving.
    if (askSaveDraft
        && askUser(QStringLiteral("Сохранить как черновик?"), MessageKind::Question, MessageButtons(MessageButton::Yes | MessageButton::No),
                          QStringLiteral("Сохранение")) == Answer::Yes) {
        try {
            saveDraft();
            // The callback is optional and is called only after a successful save, so a letter
            // list that refreshes itself finds the draft.
            if (lettersChanged)
                lettersChanged();
        } catch (const std::exception& e) {
            shared::showMessage(shared::errorText(e));
            // When saving fails the window stays open, and the text the user wrote is not lost.
            event->ignore();
            return;
        }
    }
    // The place and settings are stored only on this last stretch, when closing is certain. The
    // constructor reads the same registry names back.
    shared::saveWindowPlace(this);
    Registry reg(QStringLiteral("frmSentSMTP"));
    reg.writeInteger(QStringLiteral("lvAttachmentHeight"), lvAttachment->height());
    reg.writeBool(QStringLiteral("boolReceipt"), cbReceipt->isChecked());
    event->accept();
}

// Builds the starting text of the window from the request alone, without touching the window. The
// signature goes into replies and new letters; a forwarded letter and a continued draft get none.
QString composeLetterHtml(const LetterOpenRequest& request, const QString& signature)
{
    const QString lines = QStringLiteral("<br><br><br>");
    switch (request.mode) {
    case LetterOpenRequest::Reply: {
        if (!request.hasLetter)
            return QStringLiteral("<br>") + signature;
        // With a signature the order is three empty lines, the signature, the separator, then the
        // quoted letter. Without one the separator follows the empty lines directly.
        const QString quoted = (signature.isEmpty() ? lines : lines + signature + QStringLiteral("<br>"))
                             + QStringLiteral("---------<br>RE:<br>") + request.body;
        // The whole text once more as a letter body: line ends of a plain
        // signature become "<div>", cid pictures their saved copies.
        return mail::prepareLetterHtml(quoted, request.guid);
    }
    case LetterOpenRequest::NewLetter:
        // A draft was saved with its whole body, signature included, so it is shown unchanged;
        // adding the signature here would double it.
        return request.draftId > 0 ? request.body : lines + signature;
    case LetterOpenRequest::Forward:
        return lines + request.body;
    }
    return QString();
}

// Opens a window that is not modal and returns at once. The result is null when the user has no
// SMTP settings; otherwise it is valid only until the window closes. The order of the steps below
// matters, since prepareOnShow reads and overwrites some of what is set.
LetterComposerWindow* openLetterWindow(const LetterOpenRequest& request)
{
    db::Connection& conn = session::connection();
    db::Query smtp(conn, QStringLiteral("select Host, Port, UserName, MailPassword('CONSTANTS_SMTP', id_user) as Password "
                                        "from CONSTANTS_SMTP where id_user=:@id_user order by id"));
    // When a user has several rows, the one with the lowest id is used.
    smtp.bind(QStringLiteral("id_user"), currentUserId).open();
    if (smtp.isEmpty()) {
        shared::showMessage(QStringLiteral("Внесите SMTP-настройки."));
        return nullptr;
    }
    // The picture files of the signature are written before the body that may show them is loaded.
    // A failure is only reported; the window opens all the same.
    if (const QStringList failures = mail::writeSignatureImages(conn, currentUserId, false); !failures.isEmpty())
        shared::showMessage(mail::signatureImagesNotWritten(failures));
    auto* w = new LetterComposerWindow;
    w->smtpAccount.host = smtp.fieldByName(QStringLiteral("Host")).toString().trimmed();
    bool ok = false;
    // The port is read as text; if it is not a number, the account keeps the port it already has.
    const int port = smtp.fieldByName(QStringLiteral("Port")).toString().trimmed().toInt(&ok);
    if (ok)
        w->smtpAccount.port = port;
    w->smtpAccount.userName = smtp.fieldByName(QStringLiteral("UserName")).toString().trimmed();
    w->smtpAccount.password = shared::decodeMailPassword(smtp.fieldByName(QStringLiteral("Password")).toString());
    w->smtpAccount.readRegistry();
    w->targetContactId = request.contactId;
    w->replyMode = request.mode == LetterOpenRequest::Reply;
    const QString signature = mail::readSignature(conn, currentUserId);
    const bool continuesDraft = request.mode == LetterOpenRequest::NewLetter && request.draftId > 0;
    // The signature's pictures are listed only where composeLetterHtml may put the signature into
    // the text. A continued draft gets its pictures from its own saved paths, and adding them here
    // would list them twice.
    if (request.mode != LetterOpenRequest::Forward && !continuesDraft)
        for (const QString& path : mail::signaturePicturePaths(conn, currentUserId))
            w->addPicture(path);
    w->continuedDraftId = request.draftId;
    w->setBodyHtml(composeLetterHtml(request, signature));
    // This subject stands unless the reply also names a draft, whose subject prepareOnShow puts in
    // its place.
    if (request.mode == LetterOpenRequest::Reply && request.hasLetter && !request.subject.isEmpty())
        w->setSubject(QStringLiteral("Re: ") + request.subject);
    if (request.mode == LetterOpenRequest::Forward) {
        w->setSubject(request.subject);
        w->attachDroppedFiles(request.attachments);
    }
    // Has to come after the fields above are set and before the recipients below, because it fills
    // the address field from the contact or the draft.
    w->prepareOnShow();
    // A reply goes to the sender of the letter, except when a draft is named: then the recipient
    // saved in the draft stays.
    if (request.mode == LetterOpenRequest::Reply && request.hasLetter && request.draftId == 0)
        w->setRecipients(request.from);
    // prepareOnShow may have put in the contact's address; a forwarded letter starts with no
    // recipient, so it is cleared again.
    if (request.mode == LetterOpenRequest::Forward)
        w->setRecipients(QString());
    w->show();
    w->raise();
    return w;
}
