/*
 * Finds letters by a text in two steps run one after the other: stored letters whose body is still
 * null are first parsed from their files, then one query looks through both tables. The parsing
 * pass uses a worker thread with its own connection, and its progress comes back to the window as
 * queued calls. The rows found go into the grid without their bodies; choosing a row fetches the
 * body by guid for the viewer, and a double click leads to the contact tied to the letter. The
 * wait window object doubles as the state flag for a running search, set by the pass and cleared
 * after the query.
 */
#include "mail/LetterSearchWindow.h"

#include "mail/LetterParse.h"
#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "mail/UnsortedMailWindow.h"
#include "mail/LetterViewerDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/WaitWindowThread.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Environment.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMailFind, "tarvix.mail.find")

namespace mail {

// The backslash is doubled first; done later, it would also double the backslashes put before "%"
// and "_". So "50%" becomes "50\%" and then "%50\%%", and "a\b" becomes "%a\\b%". The queries must
// name the same escape character. An empty text gives "%%", which matches everything that is not
// null.
QString containsPattern(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// The same select is written once per table and joined with "union all", so a letter held in both
// tables is listed twice. One bind of "p" serves all eight places. A null subject or address makes
// only its own test null, which does not stop the other tests from matching. No order is asked
// for, so none may be relied on.
db::ResultPtr runLetterSearch(db::Connection& conn, const QString& text)
{
    static const char* const part =
        "select \"from\", \"to\", Subject, FromDateCreate, guid, ImageIndex from %1 "
        "where Subject ilike :@p escape '\\' or coalesce(Body, '') ilike :@p escape '\\' "
        "or \"from\" ilike :@p escape '\\' or \"to\" ilike :@p escape '\\'";
    db::Query q(conn, QString::fromLatin1(part).arg(QLatin1String("POST_DATABASE")) + QStringLiteral(" union all ")
                          + QString::fromLatin1(part).arg(QLatin1String("POST_POP3")));
    q.bind(QStringLiteral("p"), containsPattern(text)).open();
    return q.result();
}

int parseUnreadBodies(db::Connection& conn, const QString& folder, const std::function<void(int, int)>& step,
                      QList<qint64>* skipped)
{
    db::Query q(conn, QStringLiteral("select id, CharSet from POST_POP3 where Body is null order by id"));
    q.open();
    // The list is read to its end before any letter is parsed, because parsing updates the same
    // table over the same connection. A letter without text gets "-" as its body, so it is not
    // picked up again by the next pass.
    QList<QPair<qint64, QString>> letters;
    for (; !q.eof(); q.next())
        letters.append({q.fieldByName(QStringLiteral("id")).toLongLong(), q.fieldByName(QStringLiteral("CharSet")).toString()});
    int parsed = 0;
    for (int i = 0; i < letters.size(); ++i) {
        if (step)
            step(i + 1, int(letters.size()));
        // A letter whose file is missing keeps its empty body, to be parsed
        // once the file is back; one whose file is there but cannot be read
        // is passed over and named, and the next one is read.
        const qint64 id = letters[i].first;
        bool unread = false;
        try {
            if (reparseStoredLetter(conn, folder, id, letters[i].second))
                ++parsed;
            else
                unread = QFileInfo::exists(letterFilePath(folder, id));
        } catch (const db::DbError& e) {
            // With the connection gone each later letter would fail too, so the error goes up to
            // the caller; another database error costs only the letter at hand.
            if (e.connectionLost())
                throw;
            qCWarning(lcMailFind) << "letter" << id << "not parsed:" << e.message();
            unread = true;
        } catch (const std::exception& e) {
            qCWarning(lcMailFind) << "letter" << id << "not parsed:" << e.what();
            unread = true;
        }
        if (unread && skipped)
            skipped->append(id);
    }
    return parsed;
}

} // namespace mail

LetterSearchWindow::LetterSearchWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmPostFind"));
    // Closing destroys the window with its model and results, so a pointer to it must not be kept
    // past a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Поиск писем"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Строка поиска"), this));
    leText = new QLineEdit(this);
    leText->setObjectName(QStringLiteral("leText"));
    top->addWidget(leText, 1);
    bbFind = new QPushButton(QStringLiteral("Поиск"), this);
    bbFind->setObjectName(QStringLiteral("bbFind"));
    top->addWidget(bbFind);
    lblEx = new QLabel(QStringLiteral("Выполнение:"), this);
    lblEx->setObjectName(QStringLiteral("lblEx"));
    lblEx->hide();
    top->addWidget(lblEx);
    layout->addLayout(top);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("splitPost"));
    model = new db::ResultModel(this);
    gridPost = new GridView(split);
    gridPost->setObjectName(QStringLiteral("gridPost"));
    htmlViewer = new LetterBrowser(split);
    htmlViewer->setObjectName(QStringLiteral("HTMLViewer"));
    layout->addWidget(split, 1);

    auto* bottom = new QHBoxLayout;
    pnlPB = new QLabel(this);
    pnlPB->setObjectName(QStringLiteral("pnlPB"));
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("ProgressBar"));
    pnlPB->hide();
    progressBar->hide();
    bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bottom->addWidget(pnlPB);
    bottom->addWidget(progressBar, 1);
    bottom->addStretch();
    bottom->addWidget(bbNone);
    layout->addLayout(bottom);

    // Both copy actions use the same key. Their shortcut contexts keep them apart: this one
    // answers while the focus is in the grid's view or its children, the other only in the viewer
    // itself. With window-wide contexts the key would be ambiguous and trigger neither.
    auto* copyGrid = new QAction(QStringLiteral("Копировать"), gridPost);
    copyGrid->setObjectName(QStringLiteral("pmCopy"));
    copyGrid->setShortcut(QKeySequence::Copy);
    copyGrid->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    gridPost->view()->addAction(copyGrid);
    gridPost->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyText = new QAction(QStringLiteral("Копировать"), htmlViewer);
    copyText->setObjectName(QStringLiteral("N1"));
    copyText->setShortcut(QKeySequence::Copy);
    copyText->setShortcutContext(Qt::WidgetShortcut);
    htmlViewer->addAction(copyText);
    htmlViewer->setContextMenuPolicy(Qt::ActionsContextMenu);

    waitThread = new WaitWindowThread(this);
    waitThread->setCaption(QStringLiteral("Уведомление"));
    waitThread->setText(QStringLiteral("Дождитесь окончания поиска..."));
    waitThread->setTotalTimeSec(59);
    waitThread->setInterval(300);

    connect(bbFind, &QPushButton::clicked, this, &LetterSearchWindow::bbFindClick);
    connect(leText, &QLineEdit::returnPressed, this, &LetterSearchWindow::bbFindClick);
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    onTriggered(copyGrid, this, &LetterSearchWindow::pmCopyClick);
    onTriggered(copyText, this, &LetterSearchWindow::copySelectedText);
    // Tied to the change of the current row, not to a mouse click, so moving through the grid by
    // keys shows the letters as well.
    connect(gridPost, &GridView::currentRowChanged, this, &LetterSearchWindow::gridPostClick);
    connect(gridPost->view(), &QAbstractItemView::doubleClicked, this, &LetterSearchWindow::gridPostDblClick);
}

LetterSearchWindow* LetterSearchWindow::shared()
{
    LetterSearchWindow* w = instance();
    return w ? w : new LetterSearchWindow;
}

void LetterSearchWindow::reparseStoredLetter(qint64 id, const QString& charset)
{
    // The qualified name is needed: the bare one would find this method instead of the free
    // function. The result is dropped, so a caller does not learn that the file was missing.
    mail::reparseStoredLetter(session::connection(), currentUserId, id, charset);
}

void LetterSearchWindow::showEvent(QShowEvent* event)
{
    shared::restoreWindowPlace(this);
    bool ok = false;
    const int height = Registry(QStringLiteral("frmPostFind")).readInteger(QStringLiteral("gridPostHeight"), &ok);
    // A height that was never saved, or is not positive, leaves the splitter's own division.
    if (ok && height > 0)
        gridPost->resize(gridPost->width(), height);
    leText->setFocus();
    QWidget::showEvent(event);
}

void LetterSearchWindow::closeEvent(QCloseEvent* event)
{
    shared::saveWindowPlace(this);
    Registry(QStringLiteral("frmPostFind")).writeInteger(QStringLiteral("gridPostHeight"), gridPost->height());
    QWidget::closeEvent(event);
}

void LetterSearchWindow::setSearchText(const QString& text)
{
    leText->setText(text);
}

bool LetterSearchWindow::searching() const
{
    return waitThread->enabled();
}

// On success the wait window is left enabled, since the query follows at once; the caller must
// switch it off. On an exception it is switched off here.
QList<qint64> LetterSearchWindow::bodyPass()
{
    // The letters are read off the window's thread, on a connection of their
    // own, while the wait window shows; the bar follows through the queue.
    const db::ConnectParams params = session::connection().params();
    // Taken on the window's thread, as are the connection parameters, so that the worker uses
    // copies and not the session.
    const int idUser = currentUserId;
    QPointer<LetterSearchWindow> self(this);
    auto show = [self](int number, int count) {
        QMetaObject::invokeMethod(self, [self, number, count] {
            if (!self)
                return;
            // The bar appears with the first letter, so a pass with nothing to parse never shows
            // it.
            if (number == 1) {
                self->progressBar->setMaximum(count);
                self->progressBar->show();
                self->pnlPB->show();
            }
            self->pnlPB->setText(QStringLiteral("Индексация. №") + QString::number(number) + QStringLiteral(" из ")
                                 + QString::number(count));
            self->progressBar->setValue(number);
        }, Qt::QueuedConnection);
    };
    QList<qint64> skipped;
    waitThread->setEnabled(true);
    try {
        // The work refers to local variables of this method, among them the list of skipped
        // letters, so it relies on execute returning only once the work has ended. The connection
        // lives inside the work and is opened, used and closed there.
        waitThread->execute([&](WaitControl&) {
            db::Connection worker;
            worker.open(params);
            IMainWindow::initWorkerSession(worker);
            const auto account = mail::readPop3Account(worker, idUser);
            mail::parseUnreadBodies(worker, mail::letterStoreFolder(account ? account->path : QString()), show, &skipped);
        });
    } catch (...) {
        waitThread->setEnabled(false);
        progressBar->hide();
        pnlPB->hide();
        throw;
    }
    // Delivers the progress calls still queued before the bar is hidden. With a single unread
    // letter, its call with number 1 could otherwise arrive afterwards and show the bar again for
    // good.
    QCoreApplication::sendPostedEvents(this);
    progressBar->hide();
    pnlPB->hide();
    return skipped;
}

void LetterSearchWindow::bbFindClick()
{
    htmlViewer->clear();
    const QString text = leText->text().trimmed();
    if (text.isEmpty())
        return;
    // Must come before the query, which sees only bodies already in the table. It stands outside
    // the try block because it cleans up after its own failures.
    const QList<qint64> skipped = bodyPass();
    db::ResultPtr result;
    try {
        waitThread->execute([&](WaitControl&) { result = mail::runLetterSearch(session::connection(), text); });
    } catch (...) {
        waitThread->setEnabled(false);
        throw;
    }
    waitThread->setEnabled(false);
    model->setResult(result);
    gridPost->setModel(model);
    // The names are in lower case because PostgreSQL folds unquoted column names. The guid stays
    // in the model though hidden, as the viewer needs it to fetch the body.
    for (const char* name : {"guid", "imageindex"}) {
        const int c = gridPost->columnByName(QLatin1String(name));
        if (c >= 0)
            gridPost->setColumnVisible(c, false);
    }
    // Told even when rows were found, since a match in the body of a skipped letter would be
    // missing from them.
    if (!skipped.isEmpty()) {
        QStringList numbers;
        for (const qint64 id : skipped)
            numbers << QString::number(id);
        shared::showMessage(QStringLiteral("Не удалось прочитать письма № ") + numbers.join(QStringLiteral(", "))
                                    + QStringLiteral(": их текст не участвует в поиске."));
    }
    if (model->rowCount() == 0) {
        shared::showMessage(QStringLiteral("Значений не найдено."));
        return;
    }
    gridPost->setCurrentSourceRow(0);
}

void LetterSearchWindow::gridPostClick()
{
    const int row = gridPost->currentSourceRow();
    if (row < 0) {
        htmlViewer->clear();
        return;
    }
    const QString guid = model->value(row, QStringLiteral("guid")).toString();
    // The received letter's body wins; a missing row or a null body there falls through to the
    // other table, then to an empty text. A select without a "from" of its own gives exactly one
    // row, so the field is read without an end check.
    db::Query q(session::connection(), QStringLiteral(
        "select coalesce((select Body from POST_POP3 where guid = :@guid limit 1), "
        "(select Body from POST_DATABASE where guid = :@guid limit 1), '') as body"));
    q.bind(QStringLiteral("guid"), guid).open();
    htmlViewer->setHtml(mail::prepareLetterHtml(q.fieldByName(QStringLiteral("body")).toString(), guid));
}

void LetterSearchWindow::gridPostDblClick()
{
    const int row = gridPost->currentSourceRow();
    if (row < 0)
        return;
    const qint64 id = mail::findLetterContact(session::connection(), model->value(row, QStringLiteral("from")).toString(),
                                              model->value(row, QStringLiteral("to")).toString());
    // Zero stands for no contact found.
    if (!id) {
        shared::showMessage(QStringLiteral("Данное письмо не связано ни с одним контактом."));
        return;
    }
    if (mainWindow())
        mainWindow()->findIdContacts(id);
    // Minimized and not closed, because closing would delete the window and the found letters with
    // it.
    showMinimized();
}

void LetterSearchWindow::pmCopyClick()
{
    const int row = gridPost->currentSourceRow();
    const int column = gridPost->focusedColumn();
    // Copies the one focused cell; without a current row or focused column the clipboard keeps its
    // content.
    if (row >= 0 && column >= 0)
        shared::copyTextToClipboard(model->value(row, column).toString());
}

void LetterSearchWindow::copySelectedText()
{
    // Qt gives paragraph breaks in a selection as U+2029, not as newlines. A selection over 65521
    // characters is cut to its beginning.
    shared::copyTextToClipboard(htmlViewer->textCursor().selectedText().left(65521));
}
