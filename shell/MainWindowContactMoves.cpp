// Moving contacts between folders from the main window's grid: cut, copy,
// paste and unlink, deleting contacts and duplicating one.
#include "shell/MainWindow.h"

#include "shell/AdditionalInfoCopy.h"
#include "shell/FolderCounts.h"

#include "platform/widgets/WaitWindowThread.h"
#include "shell/Journal.h"
#include "shell/MainMenu.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/Log.h"
#include "shell/Commands.h"

#include <QAction>
#include <QMenu>
#include <QSet>

namespace {

// The columns of the folder tree.
constexpr int moveColId = 0, moveColDen = 2;

const QString kCutText = QStringLiteral("Вырезать");
const QString kPasteText = QStringLiteral("Вставить");

// The contacts as one array parameter: a statement is the same for two
// contacts and for ten thousand.
QString idArray(const QList<qint64>& ids)
{
    QStringList t;
    t.reserve(ids.size());
    for (qint64 id : ids)
        t << QString::number(id);
    return QLatin1Char('{') + t.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Work on many contacts runs under the wait window; what it has to tell the
// user it tells after the window is gone.
void runWaiting(const std::function<void()>& work)
{
    WaitWindowThread wait;
    wait.setInterval(400);
    wait.setEnabled(false);   // a statement under way is not broken off
    wait.execute([&](WaitControl&) { work(); });
}

// Runs a change of the database; a statement that fails is logged and gives
// false, a lost connection goes on to the caller.
bool changeLoggingFailure(const std::function<void()>& change, const char* where)
{
    try {
        change();
        return true;
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        logDbError(lcShell(), e, where);
        return false;
    }
}

void releaseButtons(const MainWindow* w)
{
    for (const char* name : {"tbRedo", "tbCut", "tbCopy"})
        w->toolButton(QString::fromLatin1(name))->setDown(false);
}

void setCutCaption(const MainWindow* w, const QString& text, int image)
{
    QAction* cut = w->menuItem(QStringLiteral("pmCut"));
    cut->setText(text);
    cut->setToolTip(text);
    cut->setProperty("ImageIndex", image);
    ToolBarButton* b = w->toolButton(QStringLiteral("tbCut"));
    b->setToolTip(text);
    b->imageIndex = image;
}

void showRedo(const MainWindow* w, bool on)
{
    w->menuItem(QStringLiteral("pmRedo"))->setVisible(on);
    w->toolButton(QStringLiteral("tbRedo"))->setShown(on);
}

void showCopy(const MainWindow* w, bool on)
{
    w->menuItem(QStringLiteral("pmCopy"))->setVisible(on);
    w->toolButton(QStringLiteral("tbCopy"))->setShown(on);
}

void cutLook(const MainWindow* w)
{
    setCutCaption(w, kCutText, 42);
    showRedo(w, false);
}

// Nothing pending: the cut command again, the copy command back.
void idleLook(const MainWindow* w)
{
    cutLook(w);
    showCopy(w, true);
}

void pasteLook(const MainWindow* w)
{
    setCutCaption(w, kPasteText, 2);
    showCopy(w, false);
    showRedo(w, true);
}

} // namespace


QList<qint64> MainWindow::selectedContactIds() const
{
    return gridOpen() ? mainGridModel->selectedContacts(*mainDBGrid) : QList<qint64>();
}

void MainWindow::connectMoveCommands()
{
    auto bind = [this](const char* item, const char* button, void (MainWindow::*handler)()) {
        auto run = [this, handler] { runCommand([this, handler] { (this->*handler)(); }); };
        if (item)
            onTriggered(menuItem(QString::fromLatin1(item)), this, run);
        if (button)
            connect(toolButton(QString::fromLatin1(button)), &QToolButton::clicked, this, run);
    };
    bind("pmCut", "tbCut", &MainWindow::pmCutClick);
    bind("pmCopy", "tbCopy", &MainWindow::pmCopyClick);
    bind("pmRedo", "tbRedo", &MainWindow::pmRedoClick);
    bind("pmRZ", "tbCutMainGrid", &MainWindow::pmRZClick);
    bind("pmDeleteContacts", "tbDlt", &MainWindow::pmDeleteContactsClick);
    bind("mmDouble", nullptr, &MainWindow::mmDoubleClick);
    setCutCaption(this, kCutText, 42);
    toolButton(QStringLiteral("tbCopy"))->imageIndex = 41;
    toolButton(QStringLiteral("tbRedo"))->imageIndex = 3;

    // The order of folders among their siblings.
    QAction* up = pmLeftTree->addAction(QStringLiteral("Переместить вверх"));
    up->setObjectName(QStringLiteral("pnTreeTop"));
    QAction* down = pmLeftTree->addAction(QStringLiteral("Переместить вниз"));
    down->setObjectName(QStringLiteral("pmTreeBottom"));
    onTriggered(up, this, [this] {
        if (!stopTreeMove())
                runCommand([this] { topTree(); });
    });
    onTriggered(down, this, [this] {
        if (!stopTreeMove())
                runCommand([this] { bottomTree(); });
    });
}

// Cut and copy start alike: the buttons come up and the focus goes back to
// the grid. False when the grid has no rows to take.
bool MainWindow::beginCutCopy()
{
    releaseButtons(this);
    if (mainDBGrid->view()->isVisible())
        mainDBGrid->view()->setFocus(Qt::OtherFocusReason);
    return gridOpen();
}

// The selected contacts become the pending cut or copy; false when none is selected.
bool MainWindow::takeCutCopyContacts()
{
    cutCopyContactIds.clear();
    for (qint64 id : selectedContactIds())
        cutCopyContactIds << QString::number(id);
    return !cutCopyContactIds.isEmpty();
}

void MainWindow::pmCutClick()
{
    if (!beginCutCopy())
        return;
    if (cutCopyState == 1) {
        if (!takeCutCopyContacts()) {
            cutLook(this);
            return;
        }
        pasteLook(this);
        cutCopyState = 0;
        releaseButtons(this);
        return;
    }
    QTreeWidgetItem* folder = focusedFolder();
    if (!folder)
        return;
    const bool cut = cutCopyState == 0;
    if (folder->childCount() > 0) {
        shared::showMessage(cut ? QStringLiteral("Нельзя вставлять записи в ветку, имеющую дочернии ветки.")
                                        : QStringLiteral("Нельзя копировать записи в ветку, имеющую дочернии ветки."));
        return;
    }
    pasteContacts(folder, cut);
    releaseButtons(this);
}

// The pending contacts join the folder (and, after a cut, leave every other
// folder) in one transaction: when the folder or one of the contacts has
// been deleted by another connection meanwhile, nothing changes, the user
// is told and the cut or copy stays pending.
bool MainWindow::pasteContacts(QTreeWidgetItem* folder, bool cut)
{
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const QString& text : cutCopyContactIds) {
        bool ok = false;
        const qint64 id = text.toLongLong(&ok);
        if (ok && id > 0 && !seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    if (ids.isEmpty())
        return false;
    const int target = folder->text(moveColId).toInt();
    QString refusal;
    runWaiting([&] {
        db::Connection& conn = mainADOConnection;
        db::Transaction tr(conn);
        db::Query tree(conn, QStringLiteral(
            "select exists (select 1 from tree c where c.id_parent = t.id_tree) as Sub from tree t "
            "where t.id_tree = :@id_tree for key share of t"));
        tree.setParam(QStringLiteral("id_tree"), target);
        tree.open();
        if (tree.isEmpty()) {
            refusal = QStringLiteral("Ветка удалена другим пользователем. Контакты не вставлены.");
            return;
        }
        if (tree.flag(QStringLiteral("Sub"))) {
            refusal = cut ? QStringLiteral("Нельзя вставлять записи в ветку, имеющую дочернии ветки.")
                          : QStringLiteral("Нельзя копировать записи в ветку, имеющую дочернии ветки.");
            return;
        }
        const QString array = idArray(ids);
        db::Query held(conn, QStringLiteral(
            "select count(*) as KOL from (select 1 from Contacts k where k.id_contacts = any(:@ids::bigint[]) "
            "for key share of k) s"));
        held.setParam(QStringLiteral("ids"), array);
        held.open();
        if (held.fieldByName(QStringLiteral("KOL")).toLongLong() < ids.size()) {
            refusal = QStringLiteral("Часть контактов удалена другим пользователем. Контакты не вставлены.");
            return;
        }
        if (cut)
            db::Query(conn, QStringLiteral(
                "delete from linksTreeContacts where id_contacts = any(:@ids::bigint[]) and id_tree <> :@id_tree"))
                .bind(QStringLiteral("ids"), array)
                .bind(QStringLiteral("id_tree"), target)
                .execSQL();
        db::Query(conn, QStringLiteral(
            "insert into linksTreeContacts (id_tree, id_contacts) select :@id_tree, x.id "
            "from unnest(:@ids::bigint[]) with ordinality x(id, n) "
            "where not exists (select 1 from linksTreeContacts l where l.id_tree = :@id_tree and l.id_contacts = x.id) "
            "order by x.n"))
            .bind(QStringLiteral("ids"), array)
            .bind(QStringLiteral("id_tree"), target)
            .execSQL();
        tr.commit();
    });
    if (!refusal.isEmpty()) {
        shared::showMessage(refusal);
        return false;
    }
    const qint64 first = ids.first();
    // The folders the contacts left and joined show their new counts.
    // The folders' counts only: the move is stored; a refresh counts again.
    logOnly(lcShell(), [this] {
        shelltree::recountFolders(mainADOConnection, leftTreeList);
        sumBranchCounts();
    });
    cutCopyContactIds.clear();
    cutCopyState = 1;
    idleLook(this);
    loadFolder(folder);
    if (first > 0 && locateContact(first) && m_cardLink && m_cardLink->showing())
        mainDBGridDblClick();
    return true;
}

void MainWindow::pmCopyClick()
{
    if (!beginCutCopy())
        return;
    if (mainDBGrid->selectedSourceRows().isEmpty()) {
        const int row = mainDBGrid->currentSourceRow();
        if (row >= 0)
            mainDBGrid->setCurrentSourceRow(row);
    }
    if (cutCopyState == 1) {
        if (takeCutCopyContacts()) {
            pasteLook(this);
            cutCopyState = 2;
            return;
        }
        idleLook(this);
    }
    releaseButtons(this);
}

void MainWindow::pmRedoClick()
{
    releaseButtons(this);
    cutCopyState = 1;
    idleLook(this);
    releaseButtons(this);
}

// The selected contacts leave the focused folder, except those for which it
// is the only folder: they are listed to the user.
void MainWindow::pmRZClick()
{
    QTreeWidgetItem* folder = focusedFolder();
    if (!folder || folder->text(moveColDen) == QLatin1String("0"))
        return;
    const QList<qint64> ids = selectedContactIds();
    QSet<qint64> onlyHere;
    if (!ids.isEmpty()) {
        const int id = folder->text(moveColId).toInt();
        const QString array = idArray(ids);
        runWaiting([&] {
            db::Connection& conn = mainADOConnection;
            db::Transaction tr(conn);
            // The contacts are held, so that two users unlinking one contact
            // from its last two folders cannot both succeed.
            db::Query check(conn, QStringLiteral(
                "select k.id_contacts, "
                "exists (select 1 from linksTreeContacts l where l.id_contacts = k.id_contacts and l.id_tree = :@id_tree) "
                "and not exists (select 1 from linksTreeContacts o where o.id_contacts = k.id_contacts "
                "and o.id_tree <> :@id_tree) as OnlyHere "
                "from Contacts k where k.id_contacts = any(:@ids::bigint[]) order by k.id_contacts for no key update of k"));
            check.setParam(QStringLiteral("id_tree"), id);
            check.setParam(QStringLiteral("ids"), array);
            check.open();
            for (check.first(); !check.eof(); check.next())
                if (check.flag(QStringLiteral("OnlyHere")))
                    onlyHere.insert(check.fieldByName(QStringLiteral("id_contacts")).toLongLong());
            db::Query unlink(conn, QStringLiteral(
                "delete from linksTreeContacts l where l.id_tree = :@id_tree and l.id_contacts = any(:@ids::bigint[]) "
                "and exists (select 1 from linksTreeContacts o where o.id_contacts = l.id_contacts and o.id_tree <> l.id_tree)"));
            unlink.setParam(QStringLiteral("id_tree"), id);
            unlink.setParam(QStringLiteral("ids"), array);
            unlink.execSQL();
            tr.commit();
        });
    }
    if (!onlyHere.isEmpty()) {
        QStringList lines{QStringLiteral("Контакты привязаны только к этой ветке,"), QStringLiteral("развязать невозможно:")};
        for (qint64 id : ids)
            if (onlyHere.contains(id))
                lines << QString::number(id);
        if (showUnlinkRefusals)
            showUnlinkRefusals(lines);
    }
    tbRefreshGridClick();
}

// ---------------------------------------------------------------- deleting and duplicating

void MainWindow::pmDeleteContactsClick()
{
    if (!gridOpen())
        return;
    const QList<qint64> ids = selectedContactIds();
    if (ids.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы не выделили записей для удаления."));
        return;
    }
    if (askUser(QStringLiteral("Вы уверены, что желаете полностью удалить выделенные контакты? "
                                      "(данные которые внесены будут потеряны безвозвратно)"),
                       MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Удаление контактов"))
        != Answer::Ok)
        return;
    // One routine deletes the contacts with everything that hangs on them and
    // writes their journal rows, all in one transaction.
    const bool deleted = changeLoggingFailure(
        [&] {
            runWaiting([&] {
                db::Transaction tr(mainADOConnection);
                db::Query del(mainADOConnection,
                              QStringLiteral("select DELETE_CONTACTS_LIST(:@ids::bigint[], :@id_user) as KOL"));
                del.setParam(QStringLiteral("ids"), idArray(ids));
                del.setParam(QStringLiteral("id_user"), currentUserId);
                del.open();
                tr.commit();
            });
        },
        Q_FUNC_INFO);
    if (deleted)
        tbRefreshGridClick();
}

// A copy of the current contact in the focused folder, made in one
// transaction: its fields, its journal row, the current user's
// responsibility for seven days, the folder link and its additional
// information (linked-table rows and guide selections).
void MainWindow::mmDoubleClick()
{
    if (!gridHasRows())
        return;
    if (askUser(QStringLiteral("Вы уверены, что желаете создать дубликат контакта?"), MessageKind::Question,
                       MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Дубликат"))
        != Answer::Ok)
        return;
    const qint64 source = gridContactId();
    if (source <= 0)
        return;
    QTreeWidgetItem* folder = focusedFolder();
    const int folderId = folder ? folder->text(moveColId).toInt() : 0;
    qint64 created = 0;
    const bool copied = changeLoggingFailure([&] {
        db::Connection& conn = mainADOConnection;
        db::Transaction tr(conn);
        db::Query cols(conn, QStringLiteral(
            "select column_name from information_schema.columns where table_schema = current_schema() "
            "and table_name = 'contacts' and column_name <> 'id_contacts' and is_generated = 'NEVER' "
            "order by ordinal_position"));
        cols.open();
        QStringList names;
        for (cols.first(); !cols.eof(); cols.next())
            names << db::Connection::quoteIdent(cols.fieldByName(QStringLiteral("column_name")).toString().trimmed());
        const QString list = names.isEmpty() ? QString() : QStringLiteral(", ") + names.join(QStringLiteral(", "));
        // The number: after the largest one ever given, as for a new contact.
        conn.exec(QStringLiteral("LOCK TABLE Contacts IN EXCLUSIVE MODE"));
        db::Query copy(conn, QStringLiteral(
            "insert into Contacts (id_contacts%1) overriding system value "
            "select (select greatest(coalesce(max(m.id_contacts), 0), coalesce(pg_sequence_last_value("
            "pg_get_serial_sequence('public.contacts', 'id_contacts')::regclass), 0)) + 1 from Contacts m)%1 "
            "from Contacts where id_contacts = :@id returning id_contacts").arg(list));
        copy.setParam(QStringLiteral("id"), source);
        // The insert writes the copy's "CREATE CONTACT" journal row
        // (tarvix_contact_created) for the signed-in user, or for the one
        // named here.
        db::Query(conn, QStringLiteral("select set_config('tarvix.contact_author', cast(:@u as text), true)"))
            .bind(QStringLiteral("u"), currentUserId)
            .run();
        copy.open();
        db::Query(conn, QStringLiteral("select set_config('tarvix.contact_author', '', true)")).run();
        if (copy.isEmpty())
            return;   // deleted meanwhile: nothing is created
        created = copy.fieldByName(QStringLiteral("id_contacts")).toLongLong();
        db::Query(conn, QStringLiteral("select SequenceAdvance(pg_get_serial_sequence('public.contacts', 'id_contacts')::regclass, :@id)"))
            .bind(QStringLiteral("id"), created)
            .run();
        // Statements about the copy and the current user.
        const auto execForCopy = [&](const QString& sql) {
            db::Query(conn, sql).bind(QStringLiteral("id"), created).bind(QStringLiteral("id_user"), currentUserId).execSQL();
        };
        execForCopy(QStringLiteral(
            "insert into Contact_Responsible (id_contacts, id_user, id_user_create, date_create, id_TaskCondition, "
            "date_begin, date_end, Flag_Delete) "
            "values (:@id, :@id_user, :@id_user, getdate(), 0, getdate(), getdate() + interval '7 days', 1)"));
        // Without a folder (or with one deleted meanwhile) the copy is found by search only.
        db::Query(conn, QStringLiteral(
            "insert into linksTreeContacts (id_tree, id_contacts) select t.id_tree, :@id from tree t "
            "where t.id_tree = :@id_tree and not exists (select 1 from tree c where c.id_parent = t.id_tree)"))
            .bind(QStringLiteral("id"), created)
            .bind(QStringLiteral("id_tree"), folderId)
            .execSQL();
        copyAdditionalInfo(conn, source, created);
        tr.commit();
    }, Q_FUNC_INFO);
    if (!copied || created <= 0)
        return;
    tbRefreshGridClick();
    locateContact(created);   // the only selected row
}
