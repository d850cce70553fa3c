/*
 * Gives every workspace test a database with four contact fields, a started main window and short
 * helpers for folders, rights and contacts. SetUp prepares registry and tables first and then
 * calls startAs, which can be called again to act as a program restart or a change of user. The
 * helpers write straight to the database, so a test calls refreshTree on the main window before it
 * chooses a folder added after the start. TearDown takes the windows down before the database.
 */
#include "tests/contacts/WorkspaceFixture.h"

#include "card/CardHost.h"
#include "card/ContactCardWindow.h"
#include "contacts/ContactsWorkspace.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/LoginCore.h"

#include <QApplication>
#include <QComboBox>

void WorkspaceTest::SetUp()
{
    DbTest::SetUp();
    // Registry values outlast a single test, so the keys these tests write or depend on are
    // cleared before the window can read them.
    Registry root;
    for (const char* key : {"ReopenMainTable", "AllTroubleNone", "frmEditFields", "TypeDoScrollBar", "EditField"})
        root.deleteKey(QString::fromLatin1(key));
    // The training-films offer of the first activation would take the focus.
    Registry(QStringLiteral("frmFilm")).writeString(QStringLiteral("NoShow"), QStringLiteral("1"));
    // A contact field consists of three parts: a column in Contacts, a caption in Field_Name and a
    // layout row in contacts_design for each user. All of them must exist before startAs opens the
    // database and builds the grid.
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250) DEFAULT '';"
                       "ALTER TABLE Contacts ADD COLUMN Edit2 varchar(250) DEFAULT '';"
                       "ALTER TABLE Contacts ADD COLUMN Edit3 varchar(250) DEFAULT '';"
                       "ALTER TABLE Contacts ADD COLUMN DateEdit1 timestamp DEFAULT '1900-01-01';"
                       "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Имя', 0), "
                       "('Edit2', 'Город', 1), ('Edit3', 'Телефон', 0), ('DateEdit1', 'Дата', 0);"
                       "INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                       "ColumnWidth, ColumnIndex, ColumnVisible) VALUES "
                       "('Edit', 'Edit', 1, 'Edit1', 1, 0, 120, 1, 1), ('Edit', 'Edit', 2, 'Edit2', 1, 1, 90, 2, 1), "
                       "('Edit', 'Edit', 3, 'Edit3', 1, 0, 80, 3, 1), ('DateEdit', 'DateEdit', 1, 'DateEdit1', 1, 0, 100, 4, 1)"));
    startAs(1);
}

// Undoes startAs from the inside out: the card goes first and its pending events are handled while
// the main window still exists, then helper and main. The database is released last.
void WorkspaceTest::TearDown()
{
    ContactCardWindow::freeCard(false);
    QApplication::processEvents();
    setCardHost(nullptr);
    helper.reset();
    main.reset();
    currentUserId = 0;
    DbTest::TearDown();
}

// Uses the fixture's own connection without signing in, so only currentUserId tells who is
// working.
void WorkspaceTest::startAs(int userId)
{
    startAs(userId, params, false);
}

// The old card, helper and window are removed first, so nothing held in them is carried into the
// new start. The user is set before the windows are installed and before the limit, table and tree
// are loaded for that user.
void WorkspaceTest::startAs(int userId, const db::ConnectParams& connect, bool signIn)
{
    ContactCardWindow::freeCard(false);
    helper.reset();
    main.reset();
    main = std::make_unique<MainWindow>();
    main->mainADOConnection.open(connect);
    if (signIn) {
        signInAs(main->mainADOConnection, userId);
        // As the login does: the program's worker connections join this session.
        login::carryCrmSession(main->mainADOConnection);
    }
    currentUserId = userId;
    helper = std::make_unique<shared::Module>();
    installWindows();
    main->openDatabaseList();
    main->lcDB->setCurrentIndex(main->lcDB->findText(baseName));
    main->readBigBranchLimit();
    main->restructureTable();
    main->refreshTree();
}

// Connects under a login made for the given database role and signs in, so that role's own
// database rights apply, unlike in the short form of startAs.
void WorkspaceTest::startAsLogin(int userId, const QString& role)
{
    startAs(userId, makeLogin(QStringLiteral("tx_team"), QStringLiteral("pw"), QStringLiteral("IN ROLE ") + role).params(dbName),
            true);
}

// The owner role works as user 1. For another role a colleague with role 5 is created once and
// kept, while the menus are granted at each call, so later calls can add more.
int WorkspaceTest::teamUser(const QString& role, const QList<int>& menus)
{
    if (role == QLatin1String("tarvix_owner"))
        return 1;
    if (!m_colleague) {
        m_colleague = addUser(QStringLiteral("Коллега"), {5});
        // Role 5 copies the folder rights of role 1. The second insert adds the top level only if
        // the copy did not bring it, which avoids a double row. The colleague also needs column
        // and page rights and an own copy of user 1's column layout.
        run(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) "
                           "select id_tree, 5, Den, ReadOnly from tTreeDen where id_role = 1;"
                           "insert into tTreeDen (id_tree, id_role, Den, ReadOnly) select 1, 5, 1, 0 "
                           "where not exists (select 1 from tTreeDen where id_tree = 1 and id_role = 5);"
                           "insert into tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit) "
                           "select 5, id, 0, 0, 0 from Field_Name;"
                           "insert into tUserPage (id_role, id_page) select 5, id from PageName union all select 5, -1;"
                           "insert into contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                           "ColumnWidth, ColumnIndex, ColumnVisible) select Component, Name, NumberName, Field, %1, "
                           "ShowButton, ColumnWidth, ColumnIndex, ColumnVisible from contacts_design where id_user = 1")
                .arg(m_colleague));
    }
    for (int menu : menus)
        run(QStringLiteral("insert into tMenuRole (id_menu, id_role) select %1, 5 "
                           "where not exists (select 1 from tMenuRole where id_menu = %1 and id_role = 5)").arg(menu));
    return m_colleague;
}

void WorkspaceTest::installWindows()
{
    installContactsWorkspace(main.get());
}

int WorkspaceTest::addFolder(const QString& name, int parent)
{
    // The insert returns the new id as a row, which is why it is opened like a select.
    db::Query q(conn, QStringLiteral("insert into tree (name, id_parent, id_user, IntSort) "
                                     "values (:@name, :@parent, 1, 0) returning id_tree"));
    q.setParam(QStringLiteral("name"), name);
    q.setParam(QStringLiteral("parent"), parent);
    q.open();
    const int id = q.fieldByName(QStringLiteral("id_tree")).toInt();
    setRight(id, 1, 1, 0);
    // teamUser copies the folder rights only once, so a folder added after that needs its own row
    // for role 5.
    if (m_colleague)
        setRight(id, 5, 1, 0);
    return id;
}

// Deletes before inserting, so a folder and role keep a single row and a repeated call replaces
// the earlier right.
void WorkspaceTest::setRight(int folder, int role, int den, int readOnly)
{
    run(QStringLiteral("delete from tTreeDen where id_tree = %1 and id_role = %2").arg(folder).arg(role));
    run(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (%1, %2, %3, %4)")
            .arg(folder).arg(role).arg(den).arg(readOnly));
}

// Opens a folder together with the folders above it. With folder 7 under 3 under 1, rows for 7, 3
// and 1 are replaced by open, writable ones; the climb ends where a parent matches no folder.
void WorkspaceTest::openWithParents(int folder, int role)
{
    const QString up = QStringLiteral("with recursive up as (select id_tree, id_parent from tree where id_tree = %1 "
                                      "union all select t.id_tree, t.id_parent from tree t join up on t.id_tree = up.id_parent) ")
                           .arg(folder);
    // The folder number is already filled into the recursive part, so that text holds no place
    // markers that a following arg could replace by mistake.
    run(QStringLiteral("delete from tTreeDen where id_role = %1 and id_tree in (%2select id_tree from up)").arg(role).arg(up));
    run(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) %1select id_tree, %2, 1, 0 from up")
            .arg(up)
            .arg(role));
}

int WorkspaceTest::addContact(int folder, const QVariantMap& values)
{
    const int id = insertContact(values);
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(folder).arg(id));
    return id;
}

// Returns the first field of the first row, or an invalid value when there is no row. toInt turns
// that into 0, so a missing row and a stored 0 look the same to such a check.
QVariant WorkspaceTest::scalar(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

QTreeWidgetItem* WorkspaceTest::node(int folder) const
{
    return main->leftTreeList->findNode(0, QString::number(folder));
}

void WorkspaceTest::choose(int folder)
{
    QTreeWidgetItem* n = node(folder);
    // A missing node stops the test here with the folder's number, before a null item can become
    // the current one.
    if (!n)
        throw std::runtime_error("no folder node " + std::to_string(folder));
    main->leftTreeList->setCurrentItem(n);
}

// Display rows can differ from model rows, for example after sorting, so the row is translated
// before the contact is looked up.
qint64 WorkspaceTest::contactAtRow(int displayRow) const
{
    return main->mainGridModel->contactAt(main->mainDBGrid->gridModel()->sourceRowAt(displayRow));
}

// Lists the contacts from top to bottom as displayed, so a test can compare their order as well as
// their set.
QList<qint64> WorkspaceTest::gridContacts() const
{
    QList<qint64> out;
    for (int i = 0; i < main->mainDBGrid->gridModel()->displayRowCount(); ++i)
        out << contactAtRow(i);
    return out;
}
