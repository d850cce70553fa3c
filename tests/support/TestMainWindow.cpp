/*
 * Builds a working main window from real menus, tool bars, a tree and a grid, and registers it as
 * the program's main window until it is destroyed. Loading a folder runs a query and hands its
 * result to the grid's model, which the row and contact methods then read. The grid counts rows in
 * two ways: the current row is kept as a source row of the model, while stepping and position
 * tests use the displayed order, so the methods convert between the two.
 */
#include "tests/support/TestMainWindow.h"

#include "shell/MainMenu.h"
#include "shell/Session.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The timer is given its interval but not started, so it stays silent until other code starts it.
// The owner deletes it as its parent.
QTimer* namedTimer(QObject* owner, const char* name, int interval)
{
    auto* t = new QTimer(owner);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(interval);
    return t;
}

} // namespace

TestMainWindow::TestMainWindow(db::Connection& conn) : m_conn(conn)
{
    setObjectName(QStringLiteral("frmMain"));
    auto* bar = new QMenuBar(this);
    bar->setNativeMenuBar(false);
    setMenuBar(bar);
    // Made before the tool bars, because buildMainToolBar takes the finished menu.
    m_menu = std::make_unique<MainMenu>(bar);
    auto* commands = new QToolBar(this);
    commands->setObjectName(QStringLiteral("tbCommands"));
    auto* secondRow = new QToolBar(this);
    secondRow->setObjectName(QStringLiteral("mainToolBar"));
    m_buttons = buildMainToolBar(commands, secondRow, *m_menu);
    addToolBar(commands);
    addToolBar(secondRow);

    auto* centre = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(centre);
    auto* leftBox = new QVBoxLayout(left);
    m_treeBar = new QToolBar(left);
    m_treeBar->setObjectName(QStringLiteral("leftToolBar"));
    m_tree = new TreeList(left);
    m_tree->setObjectName(QStringLiteral("leftTreeList"));
    leftBox->addWidget(m_treeBar);
    leftBox->addWidget(m_tree, 1);
    m_treeMenu = new QMenu(this);
    m_treeMenu->setObjectName(QStringLiteral("pmLeftTree"));

    m_right = new QSplitter(Qt::Vertical, centre);
    auto* gridArea = new QWidget(m_right);
    auto* gridBox = new QVBoxLayout(gridArea);
    m_gridBar = new QToolBar(gridArea);
    m_gridBar->setObjectName(QStringLiteral("tbMainGrid"));
    m_grid = new GridView(gridArea);
    m_grid->setObjectName(QStringLiteral("mainDBGrid"));
    m_model = new MainGridModel(this);
    m_grid->setModel(m_model);
    m_status = new QLabel(gridArea);
    m_status->setObjectName(QStringLiteral("pnlBottom"));
    gridBox->addWidget(m_gridBar);
    gridBox->addWidget(m_grid, 1);
    gridBox->addWidget(m_status);
    m_gridMenu = buildGridPopup(this);
    setCentralWidget(centre);

    m_reminder = namedTimer(this, "tmUserTask", 900000);
    // No member keeps this timer; it can be reached only as a named child of the window.
    namedTimer(this, "tmBlick", 2000);
    m_chat = namedTimer(this, "tmChat", 1000);
    m_pop3 = namedTimer(this, "tmPOP3", 60000);
    m_bigTask = namedTimer(this, "tmBigZadanie", 60000);
    m_gridInterval = namedTimer(this, "tMainGriedInterval", 60000);
    // Registered last, so that code asking for the main window finds the grid, menus and timers
    // already built.
    setMainWindow(this);
}

TestMainWindow::~TestMainWindow()
{
    // Another window may have been registered since; its registration must stay.
    if (mainWindow() == this)
        setMainWindow(nullptr);
}

void TestMainWindow::showFolder(int idTree)
{
    m_folder = idTree;
    db::Query q(m_conn, QStringLiteral("exec SELECT_CONTACTS :@id_tree, :@id_user"));
    q.setParam(QStringLiteral("id_tree"), idTree);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    m_model->setResultByNumber(q.result());
    // The first displayed row need not be source row 0, hence the conversion. An empty folder has
    // no row to select.
    if (m_grid->gridModel()->displayRowCount() > 0)
        m_grid->setCurrentSourceRow(m_grid->gridModel()->sourceRowAt(0));
}

void TestMainWindow::tbRefreshGridClick()
{
    if (m_folder > 0) {
        // Read before reloading, because showFolder moves to the first row. If the contact has
        // left the folder, that first row stays current.
        const qint64 current = gridContactId();
        showFolder(m_folder);
        locateContact(current);
    }
}

void TestMainWindow::openRegisteredWindow(const char* windowClass)
{
    openRegisteredWindowNow(QString::fromLatin1(windowClass));
}

QAction* TestMainWindow::menuItem(const QString& name) const
{
    return findMenuCommand(*m_menu, m_gridMenu, name);
}

ToolBarButton* TestMainWindow::toolButton(const QString& name) const
{
    return findToolButton(m_buttons, name);
}

bool TestMainWindow::gridOpen() const
{
    return m_model->result() != nullptr;
}

int TestMainWindow::gridRowCount() const
{
    return gridOpen() ? m_grid->gridModel()->displayRowCount() : 0;
}

bool TestMainWindow::gridHasRows() const
{
    return gridRowCount() > 0;
}

int TestMainWindow::gridRowPosition() const
{
    const int row = m_grid->currentSourceRow();
    return row < 0 ? -1 : m_grid->gridModel()->displayPosition(row);
}

// With three rows, position 2 is the last (2 >= 2). An empty grid without a current row also
// counts as at its end, as -1 >= -1.
bool TestMainWindow::gridAtLastRow()
{
    return gridRowPosition() >= gridRowCount() - 1;
}

qint64 TestMainWindow::gridContactId() const
{
    return gridOpen() ? m_model->contactAt(m_grid->currentSourceRow()) : 0;
}

QList<qint64> TestMainWindow::selectedContactIds() const
{
    return gridOpen() ? m_model->selectedContacts(*m_grid) : QList<qint64>();
}

int TestMainWindow::stepGridRow(int step)
{
    // Without a current row any step lands on the first one. With five rows, a step of 1 from
    // position 4 gives 5, so 0 is returned and the current row stays.
    const int next = gridRowPosition() < 0 ? 0 : gridRowPosition() + step;
    if (next < 0 || next >= gridRowCount())
        return 0;
    m_grid->setCurrentSourceRow(m_grid->gridModel()->sourceRowAt(next));
    return int(gridContactId());
}

bool TestMainWindow::locateContact(qint64 idContacts)
{
    const int row = m_model->rowOfContact(idContacts);
    if (row < 0)
        return false;
    m_grid->setCurrentSourceRow(row);
    return true;
}

void TestMainWindow::treeFindLocalContact(qint64 idContacts)
{
    if (gridOpen())
        locateContact(idContacts);
}

void TestMainWindow::findIdContacts(qint64 idContacts)
{
    // Recorded even when the grid does not hold the contact, so a test can check the request
    // itself.
    shownContacts << idContacts;
    locateContact(idContacts);
}

void TestMainWindow::showGridStatus(const QString& text)
{
    m_status->setText(text);
}
