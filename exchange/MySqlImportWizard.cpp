/*
 * Drives a step-by-step window that sets up an import from a MySQL server, reached directly or
 * through an SSH tunnel, and starts it. The constructor builds all pages once in a stacked widget;
 * run() then either creates the window and resets it with prepareOnShow() or raises the one that
 * exists. The index of the stacked widget is the only record of the current step: the heading and
 * most buttons are derived from it after each move. Two flags guard the flow: m_checking silences
 * item signals caused by code, and m_running blocks going back and closing during an import. The
 * settings and the three tree layouts are read when the window opens, and closeEvent() saves the
 * layouts again before it drops the tunnel and the connection.
 */
#include "exchange/MySqlImportWizard.h"

#include "exchange/MySqlWindowsKit.h"
#include "exchange/MySqlImportEngine.h"
#include "platform/db/Query.h"
#include "platform/mysql/MySqlConnection.h"
#include "platform/registry/Registry.h"
#include "platform/ssh/SshTunnel.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/HelperModule.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "shell/SshSettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Serves as the window's object name and as the root of its registry keys, for example
// frmMySqlMove\treeFields. Changing it leaves the layouts already saved under the old key unread.
const char* const kMoveKey = "frmMySqlMove";

// Object names of the pages in step order. The constructor adds one page per entry, so an entry's
// position here is its index in the stack and must agree with the Page values and with kHeadings.
const char* const kPageNames[] = {"pageConnent", "pageDb", "pageTable", "pageKeyFields",
                                  "pageIfing", "pageColumnSetting", "pageUser", "pageMove"};
// Indexed by page number, so a new page needs an entry at the same position here. The text for
// pgTable goes to a label on that page and not to the common heading; the last page has an empty
// one.
const char* const kHeadings[] = {"Настройка связи с MySql-сервером ", "Доступные базы данных:",
                                 "Список таблиц базы данных",
                                 "Выберите поле с увеличением (исключает дублирование)",
                                 "Ключевые столбцы, по которым связаны MySQL и PostgreSQL",
                                 "Назначение столбцов для импорта данных", "Посылать уведомления пользователям:", ""};

// The parent owns the returned field. Masking changes only what is displayed: text() still returns
// the characters as typed.
QLineEdit* moveEdit(QWidget* parent, const char* name, const QString& text = QString(), bool masked = false)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    return e;
}


// Creates an empty list. Qt draws a check box only for items that have been given a check state,
// so whoever fills the list has to set one on each item.
QListWidget* moveCheckList(QWidget* parent, const char* name)
{
    auto* l = new QListWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Builds a flat table whose first `visible` columns are shown. The rest are hidden but still hold
// text, so a row can carry keys the user does not see: with six captions and visible = 2, columns
// 2 to 5 are hidden.
QTreeWidget* moveList(QWidget* parent, const char* name, const QStringList& captions, int visible)
{
    auto* t = new QTreeWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setRootIsDecorated(false);
    t->setColumnCount(captions.size());
    t->setHeaderLabels(captions);
    for (int c = visible; c < captions.size(); ++c)
        t->setColumnHidden(c, true);
    return t;
}

} // namespace

MySqlImportWizard::MySqlImportWizard(QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_link(std::make_unique<MySqlLink>())
{
    setObjectName(QString::fromLatin1(kMoveKey));
    // Closing destroys the window and everything it owns, so closeEvent() has to refuse while an
    // import runs, and a later run() builds a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Импорт данных из MySql"));
    setFont(QFont(QStringLiteral("Verdana")));
    setMinimumSize(524, 400);

    auto* lay = new QVBoxLayout(this);
    lblHeading = new QLabel(this);
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    QFont bold = lblHeading->font();
    bold.setBold(true);
    lblHeading->setFont(bold);
    lay->addWidget(lblHeading);
    pageControl = new QStackedWidget(this);
    pageControl->setObjectName(QStringLiteral("PageControl"));
    // The pages must all exist before the build functions run, because those fetch their page by
    // index with widget().
    for (const char* name : kPageNames) {
        auto* page = new QWidget(pageControl);
        page->setObjectName(QString::fromLatin1(name));
        pageControl->addWidget(page);
    }
    lay->addWidget(pageControl, 1);
    buildConnectPage(pageControl->widget(pgConnect));
    buildListPages();
    buildMovePage(pageControl->widget(pgMove));

    auto* buttons = new QHBoxLayout;
    bbPrior = mysqlwindows::namedButton(this, "bbPrior", QStringLiteral("Назад"));
    btnNext = mysqlwindows::namedButton(this, "btnNext", QStringLiteral("Далее"));
    bbRead = mysqlwindows::namedButton(this, "bbRead", QStringLiteral("Просмотр"));
    bbOk = mysqlwindows::namedButton(this, "bbOk", QStringLiteral("Ok"));
    btnClose = mysqlwindows::namedButton(this, "btnClose", QStringLiteral("Выход"));
    for (QPushButton* b : {bbPrior, btnNext, bbRead})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(bbOk);
    buttons->addWidget(btnClose);
    lay->addLayout(buttons);

    connect(btnNext, &QPushButton::clicked, this, [this] { showingDbError([this] { nextPage(); }); });
    // priorPage() only switches pages, so unlike the neighbouring handlers it is connected without
    // the error wrapper.
    connect(bbPrior, &QPushButton::clicked, this, [this] { priorPage(); });
    connect(bbRead, &QPushButton::clicked, this, [this] { showingDbError([this] { bbReadClick(); }); });
    connect(bbOk, &QPushButton::clicked, this, [this] { showingDbError([this] { bbOkClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    // Creation: the geometry, the settings row, the tunnel fields.
    Registry reg(QString::fromLatin1(kMoveKey));
    // Defaults are written only where a value is missing, so a stored size is kept. This comes
    // before restoreWindowPlace() so that both values exist by then.
    if (!reg.valueExists(QStringLiteral("WidthForm")))
        reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("350"));
    if (!reg.valueExists(QStringLiteral("HeightForm")))
        reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("400"));
    shared::restoreWindowPlace(this);
    // The tree must already be built here. The layouts of the other two trees are restored in
    // prepareOnShow().
    mysqlwindows::restoreTreeLayout(keyLinkTree, QString::fromLatin1(kMoveKey) + QStringLiteral("\\dxTreeLink"));
    // A host key seen for the first time is trusted only when the user says
    // so; a changed one is refused.
    m_link->confirmHostKey = [](const ssh::HostKeyQuestion& q) {
        return sshsettings::confirmHostKey(q.host, q.port, q.keyType, q.fingerprint);
    };
    showingDbError([this] {
        // Both calls share one wrapper, so an exception while the tables are created also skips
        // reading the settings.
        createMySqlTables(session::connection());
        readSettings();
    });
    // The check box reports only clicks by the user, so a state set from code does not reach
    // checkSsh() by itself. Calling it after readSettings() brings the tunnel fields into line.
    checkSsh();
}

MySqlImportWizard::~MySqlImportWizard()
{
    // The body of a destructor runs before the members are destroyed, so m_link and the widgets
    // still exist while the engine finishes. There may be no engine if no import was started.
    if (m_engine)
        m_engine->wait();
}

void MySqlImportWizard::buildConnectPage(QWidget* page)
{
    auto* form = new QGridLayout(page);
    edHost = moveEdit(page, "edHost", QStringLiteral("127.0.0.1"));
    edUser = moveEdit(page, "edUser", QStringLiteral("User"));
    edPassword = moveEdit(page, "edPassword", QString(), true);
    edPort = moveEdit(page, "edPort", QStringLiteral("3306"));
    cbSsh = new QCheckBox(QStringLiteral("SSH-туннель"), page);
    cbSsh->setObjectName(QStringLiteral("cbSsh"));
    edSshHost = moveEdit(page, "edSshHost");
    edSshPort = moveEdit(page, "edSshPort", QStringLiteral("22"));
    edSshServerDb = moveEdit(page, "edSshServerDb");
    edSshPortDb = moveEdit(page, "edSshPortDb", QStringLiteral("3306"));
    edSshUser = moveEdit(page, "edSshUser");
    edSshPassword = moveEdit(page, "edSshPassword", QString(), true);
    bbTest = mysqlwindows::namedButton(page, "bbTest", QStringLiteral("Тест"));
    const std::pair<const char*, QLineEdit*> left[] = {
        {"Хост:", edHost}, {"Имя пользователя:", edUser}, {"Пароль:", edPassword}, {"Порт:", edPort}};
    int row = 0;
    // The label uses the current row and the field uses the same row before moving on, so each
    // pair stays side by side. The four fields take rows 0 to 3, the check box row 4, the six
    // tunnel fields rows 5 to 10 and the test button row 11.
    for (const auto& [caption, edit] : left) {
        form->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        form->addWidget(edit, row++, 1);
    }
    form->addWidget(cbSsh, row++, 0, 1, 2);
    const std::pair<const char*, QLineEdit*> ssh[] = {
        {"SSH-хост", edSshHost}, {"Порт Ssh", edSshPort}, {"Сервер базы данных MySql:", edSshServerDb},
        {"Порт БД", edSshPortDb}, {"Пользователь(SSH):", edSshUser}, {"Пароль(SSH): ", edSshPassword}};
    for (const auto& [caption, edit] : ssh) {
        form->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        form->addWidget(edit, row++, 1);
    }
    form->addWidget(bbTest, row++, 1, Qt::AlignRight);
    // By now the counter is 12, an empty row that takes the spare height and keeps the fields
    // together at the top.
    form->setRowStretch(row, 1);
    connect(cbSsh, &QCheckBox::clicked, this, [this] { checkSsh(); });
    connect(bbTest, &QPushButton::clicked, this, [this] { showingDbError([this] { bbTestClick(); }); });
}

void MySqlImportWizard::buildListPages()
{
    // A layout constructed with a widget installs itself on that widget, so each page gets its
    // layout here and `v` can be reused for the next page.
    auto pageLayout = [this](Page p) { return new QVBoxLayout(pageControl->widget(p)); };

    QVBoxLayout* v = pageLayout(pgDb);
    clbDb = moveCheckList(pageControl->widget(pgDb), "clbDb");
    v->addWidget(clbDb);
    // One choice: checking an entry unchecks the others.
    auto single = [this](QListWidget* list) {
        connect(list, &QListWidget::itemChanged, this, [this, list](QListWidgetItem* item) {
            // Unchecking the other entries fires this signal again, and m_checking ends those
            // nested calls at once. An entry being unchecked is ignored too, so the list may end
            // up with no choice at all.
            if (m_checking || item->checkState() != Qt::Checked)
                return;
            m_checking = true;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i) != item)
                    list->item(i)->setCheckState(Qt::Unchecked);
            // The current row follows the check mark. If A was checked and the user checks C, A is
            // cleared and C becomes the current item.
            list->setCurrentItem(item);
            m_checking = false;
        });
    };
    single(clbDb);

    v = pageLayout(pgTable);
    lblTables = new QLabel(QString::fromUtf8(kHeadings[pgTable]), pageControl->widget(pgTable));
    lblTables->setObjectName(QStringLiteral("lblTables"));
    v->addWidget(lblTables);
    treeFields = new TreeList(pageControl->widget(pgTable));
    treeFields->setObjectName(QStringLiteral("treeFields"));
    treeFields->setColumnCount(2);
    treeFields->setHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Выбрать")});
    treeFields->setColumnWidth(0, 260);
    v->addWidget(treeFields);
    // Only column 1, the selection column, matters here. Code that changes the nodes itself can
    // set m_checking to keep tableCheckChanged() from running.
    connect(treeFields, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int column) {
        if (column == 1 && !m_checking)
            tableCheckChanged(node);
    });

    v = pageLayout(pgKeyFields);
    clbKey = moveCheckList(pageControl->widget(pgKeyFields), "clbKey");
    v->addWidget(clbKey, 1);
    single(clbKey);
    auto* start = new QHBoxLayout;
    start->addWidget(new QLabel(QStringLiteral("Импорт с записи"), pageControl->widget(pgKeyFields)));
    edStartValue = moveEdit(pageControl->widget(pgKeyFields), "edStartValue");
    start->addWidget(edStartValue, 1);
    bSave = mysqlwindows::namedButton(pageControl->widget(pgKeyFields), "bSave", QStringLiteral("Сохранить"));
    start->addWidget(bSave);
    v->addLayout(start);
    connect(bSave, &QPushButton::clicked, this, [this] { showingDbError([this] { bSaveClick(); }); });

    using namespace mysqlwindows;
    v = pageLayout(pgLinks);
    // LinkField is both a column index and the number of visible columns: the columns from it
    // onwards are hidden. The captions must therefore stay in the order of the column constants.
    keyLinkTree = moveList(pageControl->widget(pgLinks), "dxTreeLink",
                          {QStringLiteral("Столбец MySql"), QStringLiteral("Равный столбец PostgreSQL"), QStringLiteral("Field")},
                          LinkField);
    v->addWidget(keyLinkTree, 1);
    bbLink = mysqlwindows::namedButton(pageControl->widget(pgLinks), "bbLink", QStringLiteral("Соотнести"));
    v->addWidget(bbLink, 0, Qt::AlignRight);
    connect(bbLink, &QPushButton::clicked, this, [this] { showingDbError([this] { openContactColumnDialog(); }); });
    connect(keyLinkTree, &QTreeWidget::itemDoubleClicked, this,
            [this] { showingDbError([this] { openContactColumnDialog(); }); });

    QWidget* columns = pageControl->widget(pgColumns);
    v = pageLayout(pgColumns);
    auto* tools = new QHBoxLayout;
    auto tool = [columns, tools](const char* name, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(columns);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIcon(columns->style()->standardIcon(icon));
        tools->addWidget(b);
        return b;
    };
    tbUp = tool("tbUp", QStringLiteral("Переместить вверх"), QStyle::SP_ArrowUp);
    tbDown = tool("tbDown", QStringLiteral("Переместить вниз"), QStyle::SP_ArrowDown);
    tbColumnLink = tool("tbColumnLink", QStringLiteral("Соотнести столбцы"), QStyle::SP_FileDialogDetailedView);
    tools->addStretch();
    v->addLayout(tools);
    // Same scheme as the key link tree: the columns from MapTable onwards are hidden and carry the
    // target table, column and guide of each mapping. Inserting a caption shifts the indexes of
    // those after it.
    columnMapTree = moveList(columns, "dxTreeLeft",
                          {QStringLiteral("Столбец-источник данных MySql"), QStringLiteral("Столбец-приемник данных CRM"),
                           QStringLiteral("TableCrm"), QStringLiteral("ColumnCrm"), QStringLiteral("Guide"),
                           QStringLiteral("GuideName")},
                          MapTable);
    v->addWidget(columnMapTree, 1);
    auto* bottom = new QHBoxLayout;
    cbRewrite = new QCheckBox(QStringLiteral("Перезаписывать информацию в контакте"), columns);
    cbRewrite->setObjectName(QStringLiteral("cbRewrite"));
    bottom->addWidget(cbRewrite, 1);
    bbColumnLink = mysqlwindows::namedButton(columns, "bbColumnLink", QStringLiteral("Соотнести"));
    bottom->addWidget(bbColumnLink);
    v->addLayout(bottom);
    connect(tbUp, &QToolButton::clicked, this, [this] { moveMappingRow(-1); });
    connect(tbDown, &QToolButton::clicked, this, [this] { moveMappingRow(1); });
    // The two buttons have different classes, and the casts to their common base let one loop
    // connect both to the same dialog.
    for (auto* b : {static_cast<QAbstractButton*>(tbColumnLink), static_cast<QAbstractButton*>(bbColumnLink)})
        connect(b, &QAbstractButton::clicked, this, [this] { showingDbError([this] { openFieldDialog(); }); });
    connect(columnMapTree, &QTreeWidget::itemDoubleClicked, this, [this] { showingDbError([this] { openFieldDialog(); }); });

    QWidget* users = pageControl->widget(pgUsers);
    v = pageLayout(pgUsers);
    clbUsers = moveCheckList(users, "clbUsers");
    v->addWidget(clbUsers, 1);
    auto* schedule = new QHBoxLayout;
    cbCheck = new QCheckBox(QStringLiteral("Проверять каждые"), users);
    cbCheck->setObjectName(QStringLiteral("cbCheck"));
    edMinutes = moveEdit(users, "edMinutes", QStringLiteral("15"));
    edMinutes->setMaximumWidth(60);
    schedule->addWidget(cbCheck);
    schedule->addWidget(edMinutes);
    schedule->addWidget(new QLabel(QStringLiteral("минут "), users));
    schedule->addStretch();
    v->addLayout(schedule);
}

// The row counter advances past the extra widgets as well: the four steps land in rows 0, 1, 4 and
// 6, the progress bar and its counter in rows 2 and 3, the contacts label in row 5, and row 7
// takes the spare height.
void MySqlImportWizard::buildMovePage(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    const char* const steps[] = {"Импортируем данные из MySql во временную таблицу",
                                 "Импортируем данные из временной таблицы в PostgreSQL",
                                 "Соотносим выбранные данные с перечнем контактов",
                                 "Импортируем контакты, сопоставленные карточкам. "};
    int row = 0;
    for (int i = 0; i < 4; ++i) {
        imgStep[i] = new QLabel(page);
        imgStep[i]->setObjectName(QStringLiteral("imgStep%1").arg(i + 1));
        imgStep[i]->setFixedSize(20, 20);
        // The state of a step is kept as a property on its label, so stepMark() can read it back
        // without comparing icons.
        imgStep[i]->setProperty("mark", 0);
        grid->addWidget(imgStep[i], row, 0);
        grid->addWidget(new QLabel(QString::fromUtf8(steps[i]), page), row++, 1);
        if (i == 1) {
            pbImport = new QProgressBar(page);
            pbImport->setObjectName(QStringLiteral("pbImport"));
            grid->addWidget(pbImport, row++, 1);
            lblImported = new QLabel(QStringLiteral("Импортировано 0 из 0"), page);
            lblImported->setObjectName(QStringLiteral("lblImported"));
            grid->addWidget(lblImported, row++, 1);
        } else if (i == 2) {
            lblContacts = new QLabel(page);
            lblContacts->setObjectName(QStringLiteral("lblContacts"));
            grid->addWidget(lblContacts, row++, 1);
        }
    }
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
}

// Steps count from 0 to 3, although the labels' object names count from 1; other numbers are
// ignored. Mark 0 clears the icon, 1 shows the apply icon and any other value the cancel icon.
void MySqlImportWizard::setStepMark(int step, int mark)
{
    if (step < 0 || step > 3)
        return;
    imgStep[step]->setProperty("mark", mark);
    if (mark == 0) {
        imgStep[step]->clear();
        return;
    }
    const QIcon icon = style()->standardIcon(mark == 1 ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton);
    imgStep[step]->setPixmap(icon.pixmap(16, 16));
}

// An index out of range gives 0, the same answer as for a step without a mark.
int MySqlImportWizard::stepMark(int step) const
{
    return step < 0 || step > 3 ? 0 : imgStep[step]->property("mark").toInt();
}

// A window that is already open is only brought to the front. It skips prepareOnShow(), so the
// user keeps the current page and the values entered.
void MySqlImportWizard::run()
{
    MySqlImportWizard* w = MySqlImportWizard::instance();
    if (!w) {
        w = new MySqlImportWizard(mainWindowWidget());
        w->prepareOnShow();
        w->show();
        return;
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void MySqlImportWizard::prepareOnShow()
{
    pageControl->setCurrentIndex(pgConnect);
    // Has to follow the page change, because the visibility of the buttons is worked out from the
    // current index.
    showButtons();
    // showButtons() does not touch this button, so it is hidden separately; going back shows it
    // only on the table page.
    bbRead->hide();
    mysqlwindows::restoreTreeLayout(treeFields, QString::fromLatin1(kMoveKey) + QStringLiteral("\\treeFields"));
    mysqlwindows::restoreTreeLayout(columnMapTree, QString::fromLatin1(kMoveKey) + QStringLiteral("\\dxTreeLeft"));
    runCommand([this] {
        edStartValue->setText(readCurValue());
        // The log text is taken from the field, so the field has to be filled first.
        shared::Module::instance()->logMySqlKey(currentUserName,
                                                QStringLiteral("Открытие формы. Прочитали ключ для переноса CurValue= ") + edStartValue->text(),
                                                true);
    });
}

mysql::Connection& MySqlImportWizard::mysqlConnection()
{
    return m_link->mysqlConnection;
}

int MySqlImportWizard::currentPage() const
{
    return pageControl->currentIndex();
}

void MySqlImportWizard::setHeading()
{
    const int page = currentPage();
    lblHeading->setText(page == pgTable ? QString() : QString::fromUtf8(kHeadings[page]));
}

// Call this after every change of page. Back is hidden on the first page, and on the last one Next
// gives way to Ok.
void MySqlImportWizard::showButtons()
{
    const int page = currentPage();
    bbOk->setVisible(page == pgMove);
    bbPrior->setVisible(page != pgConnect);
    btnNext->setVisible(page != pgMove);
    setHeading();
}

void MySqlImportWizard::priorPage()
{
    // There is nothing before the first page, and during an import the user must stay on the page
    // that shows its progress.
    if (currentPage() == pgConnect || m_running)
        return;
    pageControl->setCurrentIndex(currentPage() - 1);
    // Evaluated after the index has moved: going back from the key field page shows the button,
    // and one more step back to the database page hides it.
    bbRead->setVisible(currentPage() == pgTable);
    showButtons();
}

void MySqlImportWizard::checkSsh()
{
    const bool on = cbSsh->isChecked();
    for (QLineEdit* e : {edSshHost, edSshPort, edSshServerDb, edSshPortDb, edSshUser, edSshPassword}) {
        // Read-only rather than disabled, so the values stay in place and can still be selected
        // and copied. The background takes the button colour to show that the fields cannot be
        // edited.
        e->setReadOnly(!on);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, on ? QColor(Qt::white) : palette().color(QPalette::Button));
        e->setPalette(p);
    }
}

void MySqlImportWizard::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        // The run's own connection and transfer table live with the window.
        event->ignore();
        return;
    }
    // The window may run without a main window, or with one that has no chat timer, so both are
    // checked. The timer is passed its own interval, which leaves the period unchanged.
    if (mainWindow() && mainWindow()->chatTimer())
        armTimer(mainWindow()->chatTimer(), mainWindow()->chatTimer()->interval(), true);
    // The window's place and layouts: the next opening takes the defaults.
    logOnly(lcMySqlWindows(), [this] {
        // These keys must match the ones used by the constructor and prepareOnShow(), otherwise a
        // saved layout is never found again.
        const QString key = QString::fromLatin1(kMoveKey);
        mysqlwindows::saveTreeLayout(treeFields, key + QStringLiteral("\\treeFields"));
        mysqlwindows::saveTreeLayout(columnMapTree, key + QStringLiteral("\\dxTreeLeft"));
        mysqlwindows::saveTreeLayout(keyLinkTree, key + QStringLiteral("\\dxTreeLink"));
        shared::saveWindowPlace(this);
    });
    stopTunnel();
    m_link->mysqlConnection.close();
    // Comes last: once the event is accepted the window is due for deletion, so all work on the
    // trees and the connection has to be done before.
    QWidget::closeEvent(event);
}
