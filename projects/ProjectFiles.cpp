// The files of projects, stages and payments in the three lists beside the
// grids: kept whole in the database, attached by dropping or choosing them,
// opened or dragged out through copies in the program's own folder, saved
// under a chosen name and deleted.
#include "projects/ProjectFiles.h"

#include "card/PageFiles.h"
#include "platform/db/Query.h"
#include "platform/db/ResultSet.h"
#include "platform/widgets/WaitWindowThread.h"
#include "platform/widgets/FileTypeIcons.h"
#include "platform/widgets/FileDrop.h"
#include "projects/Log.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/Commands.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// fromLocalFile turns the path into a URL with its special characters encoded, so a "#" or "%" in
// a stored name isn't read as URL syntax. The result tells openListFile whether to report a
// failure.
std::function<bool(const QString&)> projectFilesOpen = [](const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};
std::function<QString(QWidget*)> projectFilesChoose = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Добавить файл к проекту"));
};
std::function<QString(QWidget*, const QString&)> projectFilesSaveAs = [](QWidget* parent, const QString& proposed) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить как"), proposed);
};

namespace {

// Owns the folder of copies: resetting the pointer deletes the folder with its contents. It is
// null until projectFilesFolder() first succeeds and again after releaseProjectFilesFolder().
std::unique_ptr<QTemporaryDir> prjFilesDir;

// One kind of stored file: its table and the column of its record.
struct PrjFileTable {
    // The table holding the files, with the columns id, FileName and FileImage. All three names
    // here are pasted into the SQL text with arg(), so they must stay fixed identifiers and not
    // come from user input.
    const char* table;
    // The column of that table which holds the id of the record a file belongs to.
    const char* parent;
    // The table of the records themselves. prjStoreFile locks the owning row there while it looks
    // for a free file name.
    const char* recordTable;
};
// This table serves two lists: the projects list, and the stage list in documents mode, where the
// second list shows files of the focused project.
const PrjFileTable kPrjProjectFiles{"PROJECTS_FILE", "id_project", "PROJECTS"};
const PrjFileTable kPrjStageFiles{"PROJECTS_FILE_STAGE", "id_stage", "PROJECTS_STAGE"};
const PrjFileTable kPrjPaymentFiles{"PROJECTS_FILE_PAYMENT", "id_payment", "PROJECTS_PAYMENT"};

// A file read whole into memory. The found flag tells a row that has gone from a stored file that
// is merely empty, since both leave bytes empty.
struct PrjStoredFile {
    QString name;
    QByteArray bytes;
    bool found = false;
};

// Runs work off the window's thread under the wait window.
void prjUnderWaitWindow(QWidget* owner, const std::function<void()>& work)
{
    // The work runs inside execute, and the callers hand in lambdas that fill their local
    // variables by reference. They read those variables right after this function returns, so it
    // must not return before the work has ended.
    WaitWindowThread wait(owner);
    wait.setCaption(QStringLiteral("Уведомление"));
    wait.setText(QStringLiteral("Дождитесь окончания текущей операции!"));
    wait.setInterval(500);
    wait.setVisible(true);
    try {
        wait.execute([&](WaitControl&) { work(); });
    } catch (...) {
        // An exception from the work goes on to the caller, but the wait window is hidden first so
        // that it doesn't stay on screen beneath the error message.
        wait.setVisible(false);
        throw;
    }
    wait.setVisible(false);
}

// Reads name and contents of one stored file by its own id, not the id of its record. When another
// user has deleted the row meanwhile, the result comes back with found still false and callers
// stop quietly.
PrjStoredFile prjReadFile(QWidget* owner, const PrjFileTable& t, qint64 id)
{
    PrjStoredFile f;
    prjUnderWaitWindow(owner, [&] {
        db::Query q(session::connection(),
                    QStringLiteral("select FileImage, FileName from %1 where id = :@id").arg(QLatin1String(t.table)));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        if (q.isEmpty())
            return;
        f.found = true;
        f.name = q.fieldByName(QStringLiteral("FileName")).toString();
        f.bytes = q.fieldByName(QStringLiteral("FileImage")).toByteArray();
    });
    return f;
}

// The first name of the record that is free: the name, then (1)name, (2)name...
QString prjFreeName(const QString& name, const QSet<QString>& taken)
{
    // The set must hold lower-case names, because only the candidate is lowered here. With "a.txt"
    // and "(1)a.txt" taken, "A.txt" is tried first, then "(1)A.txt", and "(2)A.txt" is returned.
    // The number is put before the original name each time, so prefixes don't pile up.
    QString candidate = name;
    for (int n = 1; taken.contains(candidate.toLower()); ++n)
        candidate = QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + name;
    return candidate;
}

// Stores a file for a record under a free name, the search and the insert in
// one transaction under a lock on the record; 0 when the path is no file.
qint64 prjStoreFile(QWidget* owner, const PrjFileTable& t, const QString& path, qint64 recordId)
{
    const QFileInfo info(path);
    // Folders and paths that don't exist end here without a message, so a drop that mixes files
    // and folders attaches just the files.
    if (!info.isFile())
        return 0;
    const QString name = pagefiles::storedFileName(path);
    QFile in(path);
    // Opened before the wait window appears, so an unreadable file is reported here and no
    // transaction is begun for it. The contents are read later, inside the work.
    if (!in.open(QIODevice::ReadOnly)) {
        shared::showMessage(QStringLiteral("Не могу прочитать файл ") + path);
        return 0;
    }
    qint64 id = 0;
    prjUnderWaitWindow(owner, [&] {
        const QByteArray bytes = in.readAll();
        db::Connection& conn = session::connection();
        db::Transaction tr(conn);
        // The row lock lasts until the transaction ends. A second store for the same record waits
        // at this query, then reads the names including the one just added, so two files of one
        // name can't both take it.
        db::Query lock(conn, QStringLiteral("select id from %1 where id = :@id for update").arg(QLatin1String(t.recordTable)));
        lock.setParam(QStringLiteral("id"), recordId);
        lock.open();
        // The names must be read after the lock is held; read earlier, the list could miss a name
        // that another session was about to commit.
        db::Query names(conn, QStringLiteral("select FileName from %1 where %2 = :@id").arg(QLatin1String(t.table), QLatin1String(t.parent)));
        names.setParam(QStringLiteral("id"), recordId);
        names.open();
        QSet<QString> taken;
        // Names are lowered because prjFreeName compares that way: "Plan.pdf" and "plan.pdf" count
        // as the same name within a record.
        for (names.first(); !names.eof(); names.next())
            taken << names.fieldByName(QStringLiteral("FileName")).toString().toLower();
        db::Query ins(conn, QStringLiteral("insert into %1 (%2, FileName, FileImage) values (:@id, :@name, :@image) returning id")
                                .arg(QLatin1String(t.table), QLatin1String(t.parent)));
        ins.setParam(QStringLiteral("id"), recordId);
        ins.setParam(QStringLiteral("name"), prjFreeName(name, taken));
        ins.setParam(QStringLiteral("image"), bytes);
        ins.open();
        id = ins.fieldByName(QStringLiteral("id")).toLongLong();
        // The commit makes the new row visible and releases the record lock. If anything above
        // throws, this line isn't reached and the exception leaves through the wait window, so no
        // id is returned.
        tr.commit();
    });
    return id;
}

// Rebuilds a list from a query that must return id and FileName. An empty sql means there is no
// record to show: the list is just cleared and the parameters are ignored, so callers may pass an
// id of -1 along with it.
void prjFillList(QListWidget* list, const QString& sql, const QList<QPair<QString, QVariant>>& params)
{
    list->clear();
    if (sql.isEmpty())
        return;
    db::Query q(session::connection(), sql);
    for (const auto& [name, value] : params)
        q.setParam(name, value);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const QString name = q.fieldByName(QStringLiteral("FileName")).toString();
        auto* item = new QListWidgetItem(shellIcon(name, true), name, list);
        // The row's id travels with the item and is what prjSelectedFile reads back. The id alone
        // doesn't say which table it belongs to; prjTableOf works that out from the list and the
        // mode.
        item->setData(Qt::UserRole, q.fieldByName(QStringLiteral("id")));
    }
}

// Dragging a file out of a list: a copy in the program's folder, dragged as a copy.
class PrjFileListFilter : public QObject {
public:
    // The window becomes the parent and so deletes the filter. The filter is installed on the
    // viewport, because that is where an item view receives its mouse events and where the
    // positions are measured.
    PrjFileListFilter(ProjectsWindow* w, int kind) : QObject(w), m_w(w), m_kind(kind) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress) {
            m_press = static_cast<QMouseEvent*>(e)->position().toPoint();
            m_pressed = true;
        } else if (e->type() == QEvent::MouseButtonRelease) {
            m_pressed = false;
        } else if (e->type() == QEvent::MouseMove && m_pressed) {
            auto* me = static_cast<QMouseEvent*>(e);
            // A drag starts once the pointer has moved far enough from the press, counted as
            // horizontal plus vertical distance. With a threshold of 10, a move of 6 right and 4
            // down starts it, while 6 and 3 is still a click.
            if (me->buttons() != Qt::NoButton
                && (me->position().toPoint() - m_press).manhattanLength() >= QApplication::startDragDistance()) {
                // Cleared before the copy is made, because reading the file and running the drag
                // both take time; further moves from the same press must not start a second drag.
                m_pressed = false;
                QString path;
                // The negative kind asks openListFile to write the copy and return its path
                // without opening it. The path stays empty when no file is selected or the copy
                // could not be written, and then no drag begins.
                runCommand([&] { path = m_w->openListFile(-m_kind); });
                if (!path.isEmpty()) {
                    // The drag object takes over the mime data, and Qt disposes of the drag itself
                    // after exec, so neither is deleted here.
                    auto* drag = new QDrag(m_w->fileList(m_kind));
                    auto* mime = new QMimeData;
                    mime->setUrls({QUrl::fromLocalFile(path)});
                    drag->setMimeData(mime);
                    drag->exec(Qt::CopyAction);
                }
                // The move that reached the threshold is consumed even when no copy was made, so
                // the list doesn't act on it as well. Other events go on to the list.
                return true;
            }
        }
        return false;
    }

private:
    ProjectsWindow* m_w;
    int m_kind;
    // Where the button went down, in viewport coordinates; meaningful while m_pressed is true.
    QPoint m_press;
    bool m_pressed = false;
};

} // namespace

// ---------------------------------------------------------------------------
// The program's folder of copies

QString projectFilesFolder()
{
    // The folder is made once and then reused for each copy. When creation fails the pointer is
    // reset and an empty string returned, so the next call tries again instead of handing out an
    // invalid folder.
    if (!prjFilesDir) {
        prjFilesDir = std::make_unique<QTemporaryDir>(QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                                                      + QStringLiteral("/tarvix-projects-XXXXXX"));
        if (!prjFilesDir->isValid()) {
            prjFilesDir.reset();
            return QString();
        }
        QFile::setPermissions(prjFilesDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Removes the copies while the application object still exists. Without an application
        // object no handler is connected, and the folder goes when the static pointer is destroyed
        // at exit.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { releaseProjectFilesFolder(); });
    }
    return prjFilesDir->path();
}

void releaseProjectFilesFolder()
{
    prjFilesDir.reset();
}

QString writeProjectFileCopy(const QString& fileName, const QByteArray& bytes)
{
    const QString root = projectFilesFolder();
    if (root.isEmpty())
        return QString();
    QTemporaryDir dir(root + QStringLiteral("/f-XXXXXX"));
    if (!dir.isValid())
        return QString();
    // The sub-folder must outlive this function, since another program will read the copy by its
    // path. It is removed later with the whole parent folder.
    dir.setAutoRemove(false);
    const QString path = QDir(dir.path()).filePath(pagefiles::storedFileName(fileName));
    QFile out(path);
    // NewOnly makes the open fail if the file already exists, so a copy is never written over
    // another file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCWarning(lcProjects) << "file copy not written" << path;
        return QString();
    }
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // A short write, for example on a full disk, removes the partial file, so a returned path
    // stands for a complete copy.
    if (out.write(bytes) != bytes.size()) {
        out.remove();
        return QString();
    }
    return path;
}

// ---------------------------------------------------------------------------
// The lists

void ProjectsWindow::connectFiles()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmFileProjects"));
    QAction* add = menu->addAction(QStringLiteral("Добавить файл"));
    QAction* del = menu->addAction(QStringLiteral("Удалить файл"));
    del->setShortcut(QKeySequence::Delete);
    QAction* save = menu->addAction(QStringLiteral("Сохранить как"));
    // One menu serves all three lists. The kind of the list it was opened on is kept as a property
    // of the menu and read when an action fires, so it must be set before each popup.
    auto kind = [menu] { return menu->property("kind").toInt(); };
    onTriggered(add, this, [this, kind] { showingDbError([&] { addFileToList(kind()); }); });
    onTriggered(del, this, [this, kind] { showingDbError([&] { deleteListFile(kind()); }); });
    onTriggered(save, this, [this, kind] { showingDbError([&] { aSaveFile(kind()); }); });
    for (int k = 1; k <= 3; ++k) {
        QListWidget* list = fileList(k);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list, menu, k](const QPoint& at) {
            list->setFocus();
            menu->setProperty("kind", k);
            menu->popup(list->viewport()->mapToGlobal(at));
        });
        // The Delete key gets its own action on each list, with k fixed in the handler, because
        // the menu's kind tells only where the menu was last opened. The widget context limits the
        // key to the list that has the focus.
        auto* shortcut = new QAction(list);
        shortcut->setShortcut(QKeySequence::Delete);
        shortcut->setShortcutContext(Qt::WidgetShortcut);
        list->addAction(shortcut);
        onTriggered(shortcut, this, [this, k] { showingDbError([&] { deleteListFile(k); }); });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, k] { showingDbError([&] { openListFile(k); }); });
        list->viewport()->installEventFilter(new PrjFileListFilter(this, k));
        new FileDrop(
            list->viewport(), {},
            [this, k](FileDrop*, const QStringList& files) {
                showingDbError([&] {
                    if (k == 1)
                        dropProjectFiles(files);
                    else if (k == 2)
                        dropStageFiles(files);
                    else
                        dropPaymentFiles(files);
                });
            });
    }
}

QListWidget* ProjectsWindow::fileList(int kind) const
{
    // Kinds are 1 projects, 2 stages and 3 payments; other values fall through to payments.
    // prjTableOf falls through the same way, and the two must agree, or an id from one list would
    // be looked up in another table.
    return kind == 1 ? lvProjects : kind == 2 ? lvStage : lvPayment;
}

bool ProjectsWindow::documentsMode() const
{
    return rbAllProj->isChecked();
}

void ProjectsWindow::fillProjectFiles()
{
    // In documents mode the first list shows the files of the contact's document holder: the
    // PROJECTS row flagged as deleted whose two dates are equal. dropProjectFiles creates and
    // finds the row by the same mark, so the three queries must change together.
    if (documentsMode()) {
        prjFillList(lvProjects, QStringLiteral("select id, FileName from PROJECTS_FILE where id_project in "
                                               "(select id from PROJECTS where id_contacts = :@c and coalesce(FlagDelete, 0) = 1 "
                                               "and DateDelete = DateCreate) order by id"),
                    {{QStringLiteral("c"), targetContactId}});
        return;
    }
    const qint64 project = projects.focusedId();
    prjFillList(lvProjects, project < 0 ? QString() : QStringLiteral("select id, FileName from PROJECTS_FILE where id_project = :@id order by id"),
                {{QStringLiteral("id"), project}});
}

void ProjectsWindow::fillStageFiles()
{
    // Documents mode turns the second list to the files of the focused project, stored in
    // PROJECTS_FILE. dropStageFiles and prjTableOf make the same switch, so that adding, opening
    // and deleting reach the rows shown here.
    const bool documents = documentsMode();
    const qint64 id = documents ? projects.focusedId() : stages.focusedId();
    const QString table = QLatin1String(documents ? kPrjProjectFiles.table : kPrjStageFiles.table);
    const QString parent = QLatin1String(documents ? kPrjProjectFiles.parent : kPrjStageFiles.parent);
    prjFillList(lvStage, id < 0 ? QString() : QStringLiteral("select id, FileName from %1 where %2 = :@id order by id").arg(table, parent),
                {{QStringLiteral("id"), id}});
}

void ProjectsWindow::fillPaymentFiles()
{
    const qint64 id = payments.focusedId();
    QString sql;
    // Second choice of the combo box: the files of all payments of the same project. The nested
    // selects climb from the focused payment to its stage and project, then down again. For
    // payment 7 of stage 3, in a project with stages 3 and 4, the payments of both stages are
    // included.
    if (id >= 0 && cbPayment->currentIndex() == 1)
        sql = QStringLiteral("select id, FileName from PROJECTS_FILE_PAYMENT where id_payment in "
                             "(select id from PROJECTS_PAYMENT where id_stage in (select id from PROJECTS_STAGE where id_projects in "
                             "(select id_projects from PROJECTS_STAGE where id in (select id_stage from PROJECTS_PAYMENT where id = :@id)))) "
                             "order by id");
    else if (id >= 0)
        sql = QStringLiteral("select id, FileName from PROJECTS_FILE_PAYMENT where id_payment = :@id order by id");
    prjFillList(lvPayment, sql, {{QStringLiteral("id"), id}});
}

// ---------------------------------------------------------------------------
// Attaching

void ProjectsWindow::dropProjectFiles(const QStringList& paths)
{
    qint64 record = projects.focusedId();
    if (documentsMode()) {
        // The contact's document holder, made by the first document.
        db::Connection& conn = session::connection();
        // This transaction covers just finding or making the holder and is committed before any
        // file is stored. If storing then fails, the holder remains and the next drop finds it.
        db::Transaction t(conn);
        // Taken per contact and held until the transaction ends. Without it, two sessions dropping
        // a contact's first document at once could both find no holder and insert two.
        db::Query lock(conn, QStringLiteral("select pg_advisory_xact_lock(735901, :@c)"));
        lock.setParam(QStringLiteral("c"), targetContactId);
        lock.open();
        db::Query find(conn, QStringLiteral("select id from PROJECTS where DateDelete = DateCreate and coalesce(FlagDelete, 0) = 1 "
                                            "and id_contacts = :@c order by id limit 1"));
        find.setParam(QStringLiteral("c"), targetContactId);
        find.open();
        if (find.isEmpty()) {
            // In PostgreSQL localtimestamp keeps one value throughout a transaction, so DateCreate
            // and DateDelete come out exactly equal, which is what the search above relies on.
            db::Query ins(conn, QStringLiteral("insert into PROJECTS (id_contacts, id_user, id_user_delete, FlagDelete, DateCreate, DateDelete) "
                                               "values (:@c, :@u, :@u, 1, localtimestamp, localtimestamp) returning id"));
            ins.setParam(QStringLiteral("c"), targetContactId);
            ins.setParam(QStringLiteral("u"), currentUserId);
            ins.open();
            record = ins.fieldByName(QStringLiteral("id")).toLongLong();
        } else {
            record = find.fieldByName(QStringLiteral("id")).toLongLong();
        }
        t.commit();
    }
    // Outside documents mode, a negative id means that no project is focused, and the drop is
    // ignored. In documents mode the id was set above.
    if (record < 0)
        return;
    // Each file is stored in its own transaction, so an error in the third of five keeps the first
    // two and leaves the rest unattached.
    for (const QString& path : paths)
        addProjectFile(path, record);
}

void ProjectsWindow::dropStageFiles(const QStringList& paths)
{
    const bool documents = documentsMode();
    const qint64 record = documents ? projects.focusedId() : stages.focusedId();
    if (record < 0)
        return;
    for (const QString& path : paths) {
        if (documents)
            addProjectFile(path, record);
        else
            addStageFile(path, record);
    }
}

void ProjectsWindow::dropPaymentFiles(const QStringList& paths)
{
    const qint64 record = payments.focusedId();
    if (record < 0)
        return;
    for (const QString& path : paths)
        addPaymentFile(path, record);
}

bool ProjectsWindow::addProjectFile(const QString& path, qint64 projectId)
{
    // Zero means nothing was stored, so the lists are left as they are and the caller gets false.
    if (prjStoreFile(this, kPrjProjectFiles, path, projectId) <= 0)
        return false;
    fillProjectFiles();
    // In documents mode the stage list shows PROJECTS_FILE rows too, so the new file may belong
    // there and both lists are refilled.
    if (documentsMode())
        fillStageFiles();
    return true;
}

bool ProjectsWindow::addStageFile(const QString& path, qint64 stageId)
{
    if (prjStoreFile(this, kPrjStageFiles, path, stageId) <= 0)
        return false;
    fillStageFiles();
    return true;
}

bool ProjectsWindow::addPaymentFile(const QString& path, qint64 paymentId)
{
    if (prjStoreFile(this, kPrjPaymentFiles, path, paymentId) <= 0)
        return false;
    fillPaymentFiles();
    return true;
}

void ProjectsWindow::addFileToList(int kind)
{
    const QString path = projectFilesChoose(this);
    if (path.isEmpty())
        return;
    // A chosen file takes the same path as a dropped one, so the choice of record and the making
    // of a document holder are the same for both.
    if (kind == 1)
        dropProjectFiles({path});
    else if (kind == 2)
        dropStageFiles({path});
    else
        dropPaymentFiles({path});
}

// ---------------------------------------------------------------------------
// Opening, saving, deleting

namespace {

// Must answer with the table the list was filled from. Kind 2 depends on the mode: an id shown in
// documents mode belongs to PROJECTS_FILE, and looking it up in PROJECTS_FILE_STAGE could hit an
// unrelated file.
const PrjFileTable& prjTableOf(int kind, bool documents)
{
    return kind == 1 ? kPrjProjectFiles : kind == 2 ? (documents ? kPrjProjectFiles : kPrjStageFiles) : kPrjPaymentFiles;
}

qint64 prjSelectedFile(QListWidget* list)
{
    QListWidgetItem* item = list->currentItem();
    // A list can have a current item that isn't selected, for instance after the selection was
    // cleared. Both are required, so that opening or deleting acts on a file the user sees
    // highlighted; otherwise the result is -1.
    return list->count() > 0 && item && item->isSelected() ? item->data(Qt::UserRole).toLongLong() : -1;
}

} // namespace

QString ProjectsWindow::openListFile(int kind)
{
    // A negative kind writes the copy for a drag without opening it.
    const bool forDrag = kind < 0;
    // For a drag from the stage list the call comes with -2, which becomes 2 here for the list and
    // the table.
    kind = qAbs(kind);
    const qint64 id = prjSelectedFile(fileList(kind));
    if (id < 0)
        return QString();
    const PrjStoredFile f = prjReadFile(this, prjTableOf(kind, documentsMode()), id);
    if (!f.found)
        return QString();
    const QString path = writeProjectFileCopy(f.name, f.bytes);
    // The drag gets the path, or an empty one, without a message and without the window being
    // minimized, since it may itself be a drop target.
    if (forDrag)
        return path;
    if (path.isEmpty() || !projectFilesOpen(path)) {
        shared::showMessage(QStringLiteral("Не могу открыть файл."));
        return QString();
    }
    // Reached only when the desktop accepted the file, so a failed open leaves the window in place
    // behind its message.
    showMinimized();
    return path;
}

void ProjectsWindow::aSaveFile(int kind)
{
    const qint64 id = prjSelectedFile(fileList(kind));
    if (id < 0)
        return;
    // The contents are read before the target is asked for, so a file that has meanwhile gone from
    // the database ends the command without a dialog.
    const PrjStoredFile f = prjReadFile(this, prjTableOf(kind, documentsMode()), id);
    if (!f.found)
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString target = projectFilesSaveAs(this, QDir(folder).filePath(pagefiles::storedFileName(f.name)));
    if (target.isEmpty())
        return;
    QFile out(target);
    // Truncate replaces an existing file of that name. The number of bytes written is compared as
    // well, so a disk that fills up is reported just like a file that can't be opened.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(f.bytes) != f.bytes.size()) {
        shared::showMessage(QStringLiteral("Не могу записать файл ") + target);
        return;
    }
}

void ProjectsWindow::deleteListFile(int kind)
{
    QListWidget* list = fileList(kind);
    const qint64 id = prjSelectedFile(list);
    // The id is taken before the question is asked, and that id is the one deleted.
    if (id < 0)
        return;
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить файл \"") + list->currentItem()->text() + QStringLiteral("\"?"),
                       MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Удаление")) != Answer::Ok)
        return;
    const PrjFileTable& t = prjTableOf(kind, documentsMode());
    db::Query q(session::connection(), QStringLiteral("delete from %1 where id = :@id").arg(QLatin1String(t.table)));
    q.setParam(QStringLiteral("id"), id);
    q.execSQL();
    // All three lists are refilled, because the table a row came from doesn't tell which lists
    // show it: a PROJECTS_FILE row can stand in the first or the second list.
    fillProjectFiles();
    fillStageFiles();
    fillPaymentFiles();
}
