// The main window's contacts grid and the card: opening the current
// contact, the read-only rule, and creating contacts.
#include "shell/MainWindow.h"

#include "shell/Abort.h"
#include "shell/CardEventScript.h"
#include "shell/Swallow.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"

#include <QAction>
#include <QToolBar>

namespace {

// The columns of the folder tree.
constexpr int cardColId = 0, cardColName = 1, cardColDen = 2, cardColReadOnly = 3;

} // namespace

// ---------------------------------------------------------------- opening and creating contacts

bool MainWindow::boolFuncReadOnly()
{
    // The answer comes in two stages: first from the folder or the database, then from a card
    // script that can overturn it. The early returns in the database branch give "not read-only"
    // without asking the script.
    bool result = false;
    // While spLL is shown, the focused folder alone decides and no query is run. With no folder in
    // focus, result stays false.
    if (!spLL->isHidden()) {
        if (QTreeWidgetItem* folder = focusedFolder())
            result = folder->text(cardColReadOnly) == QLatin1String("1");
    } else {
        // Without the tree, each open folder link the user's roles give to this contact counts.
        // The query takes the minimum of their marks, so one writable link is enough: marks 1, 1,
        // 0 give 0 and the card is editable, while 1, 1 give 1 and it is read-only. With no
        // matching links, min still returns one row, holding NULL.
        const qint64 id = gridContactId();
        if (!gridOpen() || id <= 0)
            return false;
        // Read-only marks of an administrator's roles bind him nowhere,
        // in the database as here.
        db::Query q(mainADOConnection, QStringLiteral(
            "select min(cast(isnull(ReadOnly,0) as int)) as Res from ttreeden "
            "where id_role in (select id_role from tUserRole where id_user=:@id_user) "
            "and id_tree in (SELECT id_tree FROM linksTreeContacts where id_contacts=:@id_contacts) "
            "and isnull(Den,1)=1 "
            "and not exists (select 1 from tUserRole a where a.id_user=:@id_user and a.id_role=1)"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.setParam(QStringLiteral("id_contacts"), id);
        q.open();
        if (q.isEmpty())
            return false;
        result = q.fieldByName(QStringLiteral("Res")).toInt() == 1;
    }
    // The script outranks the folder marks in both directions: a folder marked "1" with answer 0
    // ends up editable. An answer other than 0 or 1 keeps the result found above.
    if (gridOpen() && m_cardLink) {
        const int answer = m_cardLink->readOnlyScriptAnswer(int(gridContactId()));
        if (answer == 1)
            result = true;
        else if (answer == 0)
            result = false;
    }
    return result;
}

void MainWindow::myShowContacts()
{
    // The rule is worked out afresh on each opening, before the card is shown.
    cardsReadOnly = boolFuncReadOnly();
    // Tree dragging is switched off ahead of the id check, so it goes off even when there is no
    // contact to open.
    treeDragOff = true;
    if (auto* drag = leftToolBar->findChild<QAction*>(QStringLiteral("tbDragDrop")))
        drag->setChecked(false);
    treeDragOff = true;
    const int id = int(gridContactId());
    if (id <= 0)
        return;
    if (m_cardLink)
        m_cardLink->setCurrentContact(id);
    // The grid is moved to the contact and the cell panel filled first; showing the card comes
    // last.
    locateContact(id);
    fillCellPanel();
    if (m_cardLink)
        m_cardLink->show(id);
}

void MainWindow::mainDBGridDblClick()
{
    if (gridOpen() && m_cardLink)
        m_cardLink->setCurrentContact(int(gridContactId()));
    // A negative limit turns the warning off. The comparison is strict: with a limit of 500, 500
    // rows pass quietly and 501 warn. The warning only informs, and the card is opened afterwards
    // in either case.
    if (bigBranchRowLimit >= 0 && !noBigBranchWarning && showBigBranchWarning) {
        const int rows = gridRowCountKnown();
        if (rows > bigBranchRowLimit)
            showBigBranchWarning(QStringLiteral("Предупреждение.\r\n\r\nКоличество контактов в этой ветке ")
                                 + QString::number(rows) + QStringLiteral(". ")
                                 + QStringLiteral("Для ускорения работы программы желательно сократить число контактов в ветке."));
    }
    runCommand([this] { myShowContacts(); });
}

void MainWindow::miShowContactsClick()
{
    if (!gridHasRows()) {
        shared::showMessage(QStringLiteral("Не выбран контакт: в таблице контактов нет ни одной строки."));
        return;
    }
    // A read-only contact goes to readOnlyCardOpener when one is set. Without it the ordinary path
    // is taken, where myShowContacts works out the read-only state again.
    if (boolFuncReadOnly() && readOnlyCardOpener) {
        readOnlyCardOpener();
        return;
    }
    myShowContacts();
}

void MainWindow::firstContactsFormShow()
{
    // Set before the grid check, so the flag is raised even if no card gets opened.
    startupCardShow = true;
    if (!gridOpen())
        return;
    db::Query q(mainADOConnection, QStringLiteral(
        "select intID_Contacts from position_forms where id_user=:@id_user and FormName=:@formname"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("formname"), QStringLiteral("frmContacts"));
    q.open();
    // The saved contact only moves the grid position. What opens below is whichever row is current
    // afterwards, so with no saved record the grid's own current row is used.
    if (!q.isEmpty())
        locateContact(q.fieldByName(QStringLiteral("intID_Contacts")).toLongLong());
    // Going through the double-click handler means the large-branch warning applies at startup
    // too.
    if (gridContactId() > 0)
        mainDBGridDblClick();
}

void MainWindow::miNewContClick()
{
    QTreeWidgetItem* folder = focusedFolder();
    // This covers only the case where spLL is hidden. When it is shown, a missing folder is caught
    // by createContactInFolder with the same message.
    if (spLL->isHidden() && !folder) {
        shared::showMessage(QStringLiteral("Не выбрана ветка для создаваемого контакта."));
        return;
    }
    // Only the exact text "0" closes a folder; an empty cell counts as open, in line with
    // isnull(Den,1)=1 in boolFuncReadOnly.
    if (!leftTreeList->isHidden() && folder && folder->text(cardColDen) == QLatin1String("0")) {
        shared::showMessage(QStringLiteral("Данная ветка для Вас закрыта."));
        abortSilently();
    }
    createContactInFolder();
}

void MainWindow::createContactInFolder()
{
    QTreeWidgetItem* folder = focusedFolder();
    if (!folder) {
        shared::showMessage(QStringLiteral("Не выбрана ветка для создаваемого контакта."));
        return;
    }
    if (!folder->parent()) {
        shared::showMessage(QStringLiteral("К верхнему уровню привязывать контакт нельзя."));
        abortSilently();
    }
    // Together with the parent check above, this leaves only folders that have a parent and no
    // children.
    if (folder->childCount() > 0) {
        shared::showMessage(QStringLiteral("Контакт создается только для оконечных веток."));
        return;
    }

    // The flag is cleared only by an OK answer. Cancel, or not being asked at all, sends 1 to the
    // procedure. The question is skipped only when modules.single() is true and workflow is off.
    bool flagDelete = true;
    const session::ModuleSwitches& modules = session::refreshModuleSwitches();
    const bool ask = !modules.single() || modules.workflow;
    if (ask
        && askUser(QStringLiteral("Применить к создаваемой карточке стандартное прохождение контакта, через схему "
                                         "\"Состояния и Задачи\"?"),
                          MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Состояния и Задачи"))
               == Answer::Ok)
        flagDelete = false;

    db::Query add(mainADOConnection,
                  QStringLiteral("exec INSERT_NEW_CONTACT2 :@id_tree, :@id_user, :@Flag_Delete, :@new_id output"));
    add.setParam(QStringLiteral("id_tree"), folder->text(cardColId).toInt());
    add.setParam(QStringLiteral("id_user"), currentUserId);
    add.setParam(QStringLiteral("Flag_Delete"), flagDelete ? 1 : 0);
    // Bound empty because new_id is an output parameter; its value is read back after execSQL.
    add.setParam(QStringLiteral("new_id"), QVariant());
    try {
        add.execSQL();
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller, while other database errors end here with
        // a message and no contact opened.
        if (e.connectionLost())
            throw;
        // Refused by the server (the folder's rights, say): the user is told why.
        shared::showMessage(e.sqlState() == QLatin1String("42501")
                                        ? QStringLiteral("Нет прав на создание контакта в ветке \"") + folder->text(cardColName)
                                              + QStringLiteral("\".")
                                        : shared::dbErrorText(e));
        return;
    }
    const int id = add.paramValue(QStringLiteral("new_id")).toInt();
    // The procedure reports a database without contact fields as -1 in new_id, not as an error.
    if (id == -1) {
        shared::showMessage(QStringList{
            QStringLiteral("У контакта нет полей. Создайте хотя бы одно поле. Для этого:"),
            QStringLiteral("1. Войдите в пункт меню \"Администрирование\"-\"Поля базы\"-\"Создание полей\" и создайте поле."),
            QStringLiteral("2. Войдите в пункт меню \"База контактов\"-\"Контакт\"-\"Создать\" и создайте контакт."),
            QStringLiteral("3. Войдите в пункт меню \"База контактов\"-\"Контакт\"-\"Открыть\" и в режиме "
                           "редактирования создайте поле для карточки в редакторе."),
            QString(),
            QStringLiteral("или войдите в пункт меню \"Администрирование\"-\"Импорт данных\"-\"С созданием полей\" "
                           "и внесите базу с полями из файла Excel.")}
                                        .join(QLatin1Char('\r')));
        return;
    }
    if (m_cardLink)
        m_cardLink->setCurrentContact(id);
    // Must be set before doScriptOpenCard, which fills the script text from this member and takes
    // no id of its own.
    lastCreatedContactId = id;
    doScriptOpenCard(QStringLiteral("CreateNewCard"));
    db::Query shb(mainADOConnection, QStringLiteral("exec Insert_Contacts_SHB :@id_contacts, :@id_user"));
    shb.setParam(QStringLiteral("id_contacts"), id);
    shb.setParam(QStringLiteral("id_user"), currentUserId);
    shb.execSQL();
    // The refresh comes before locateContact so that the new row can be found, and both precede
    // myShowContacts, which takes its id from the grid.
    tbRefreshGridClick();
    if (gridHasRows() && locateContact(id))
        mainDBGrid->view()->selectionModel()->select(mainDBGrid->view()->currentIndex(),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    myShowContacts();
    if (shared::Module* module = shared::Module::instance())
        module->controlContactId = id;
}

void MainWindow::doScriptOpenCard(const QString& event)
{
    runCommand([&] {
        const cardscript::EventScript script = cardscript::find(mainADOConnection, event);
        // An event with no script is normal and does nothing.
        if (!script)
            return;
        db::Query run(mainADOConnection, cardscript::filled(script.text, lastCreatedContactId));
        run.execSQL();
    });
}

QString MainWindow::funcActivePageName() const
{
    // The name is empty when there is no card link or the card is not showing, so callers must
    // accept an empty string.
    if (m_cardLink && m_cardLink->showing())
        return m_cardLink->activePageName();
    return QString();
}

void MainWindow::orderFieldClick()
{
    openWindowLater("GridColumnsWindow");
}

void MainWindow::mmReopenContactsClick()
{
    openWindowLater("GridRefreshSettingsDialog");
}
