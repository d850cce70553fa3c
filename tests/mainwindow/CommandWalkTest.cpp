// Every command the main window offers, tried as a user would: as the
// administrator and as an ordinary user, each visible and enabled command of
// the main menu, the main and grid tool bars, the grid's and the folder
// tree's menus and the tree's tool bar is triggered, and each must show
// something: a window, a dialog, a message or a change the user can see.
#include "admin/untDeleteUser.h"
#include "admin/untEditGroup.h"
#include "admin/untTemplates.h"
#include "admin/untUser.h"
#include "admin/untUserGroup.h"
#include "app/CrmWindows.h"
#include "card/untContacts.h"
#include "card/untContactsOnlyRead.h"
#include "mail/mailing/MailingRun.h"
#include "platform/db/ResultModel.h"
#include "tests/card/PageGridFixture.h"
#include "shell/Abort.h"
#include "shell/MainMenu.h"
#include "tests/contacts/WorkspaceFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <iostream>

namespace {

// Receives what the program hands to the desktop to open (nothing leaves
// the machine).
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* s : kSchemes)
            QDesktopServices::setUrlHandler(QLatin1String(s), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char* s : kSchemes)
            QDesktopServices::unsetUrlHandler(QLatin1String(s));
    }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }

private:
    static constexpr const char* kSchemes[] = {"http", "https", "mailto", "file", "callto", "tel", "skype", "sip"};
};

// Commands that hand over to another program of the machine (the help
// viewer, the calculator, the load monitor) or end the program: walked by
// their own tests.
const QStringList kOutsideCommands{QStringLiteral("mmCalc"), QStringLiteral("mmHelpCRM"), QStringLiteral("mmCPU"),
                                   QStringLiteral("tbCalc"), QStringLiteral("mmExitYes")};

// What a command showed.
struct Outcome {
    QStringList said;       // messages, questions and inputs
    QStringList modals;     // modal windows (closed as Cancel)
    QStringList windows;    // windows that came up (closed again)
    QStringList opened;     // addresses handed to the desktop
    bool toggled = false;   // a tick changed
    bool changed = false;   // the main window shows other parts or texts, or its grid was read again
    QString dropped;        // an error that left the command: the program drops it unseen
    bool seen() const
    {
        return dropped.isEmpty() && ( !said.isEmpty() || !modals.isEmpty() || !windows.isEmpty() || !opened.isEmpty() || toggled || changed);
    }
    QString text() const
    {
        return QStringLiteral("said [%1] modal [%2] windows [%3] opened [%4]%5%6")
            .arg(said.join(QStringLiteral(" | ")), modals.join(QLatin1Char(',')), windows.join(QLatin1Char(',')),
                 opened.join(QLatin1Char(',')), toggled ? QStringLiteral(" toggled") : QString(),
                 changed ? QStringLiteral(" changed") : QString())
               + (dropped.isEmpty() ? QString() : QStringLiteral(" DROPPED ERROR: ") + dropped);
    }
};

// Errors the program drops after logging them ("dropped database error",
// "dropped error"): the user saw nothing of them.
QStringList g_droppedErrors;
QtMessageHandler g_previousHandler = nullptr;

void collectDroppedErrors(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("dropped")))
        g_droppedErrors << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QString windowName(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->objectName();
}

class CommandWalk : public WorkspaceTest {
protected:
    void installWindows() override { InstallCrmWindows(main.get()); }

    void SetUp() override
    {
        WorkspaceTest::SetUp();
        g_previousHandler = qInstallMessageHandler(collectDroppedErrors);
        // Questions are answered No (or Cancel), inputs are cancelled: the
        // walk looks at what each command says, it changes nothing.
        setDialogResponder([this](const DialogRequest& rq) {
            m_said << rq.text.left(120);
            DialogReply r;
            r.result = rq.kind == DialogRequest::Kind::Message || rq.kind == DialogRequest::Kind::CrmError
                           ? mrOk
                           : (rq.buttons & mbNo) ? mrNo : mrCancel;
            return r;
        });
    }
    void TearDown() override
    {
        setDialogResponder(nullptr);
        closeNewWindows({});
        qInstallMessageHandler(g_previousHandler);
        WorkspaceTest::TearDown();
    }

    // A folder with two contacts, the first one focused.
    void prepareData()
    {
        folder = addFolder(QStringLiteral("Клиенты"));
        addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Иванов")}});
        addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Петров")}});
    }
    void showFolder()
    {
        main->show();
        // A command that hid the folder tree ("Спрятать дерево") has it back.
        if (!main->leftTreeList->isVisibleTo(main.get()))
            main->menuItem(QStringLiteral("mmPanelV"))->trigger();
        QApplication::setActiveWindow(main.get());
        choose(folder);
        QApplication::processEvents();
        if (main->mainDBGrid->gridModel()->displayRowCount() > 0)
            main->mainDBGrid->setCurrentSourceRow(main->mainDBGrid->gridModel()->sourceRowAt(0));
    }

    // Starts the program as an ordinary user: a login that is only a member
    // of tarvix_user, signed in as a CRM user of an ordinary role.
    void startOrdinary()
    {
        const int user = addUser(QStringLiteral("Оператор"), {2});
        // The folder open to the role, and the folders above it: the rights
        // window ticks a folder's parents with it, and a closed parent closes
        // every folder below it.
        run(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) with recursive up as ("
                           "select id_tree, id_parent from tree where id_tree = %1 union all "
                           "select t.id_tree, t.id_parent from tree t join up on t.id_tree = up.id_parent) "
                           "select id_tree, 2, 1, 0 from up").arg(folder));
        // The role may use every item of the menu: the windows behind them
        // decide what an ordinary user may do there.
        run(QStringLiteral("insert into tMenuRole (id_menu, id_role) select id, 2 from tMenu"));
        // The card and the grid columns of the administrator's design, every field open to the role.
        run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                           "ColumnWidth, ColumnIndex, ColumnVisible) select Component, Name, NumberName, Field, %1, "
                           "ShowButton, ColumnWidth, ColumnIndex, ColumnVisible from contacts_design where id_user = 1")
                .arg(user));
        run(QStringLiteral("insert into tColumnRole (id_role, id_column) select 2, id from Field_Name"));
        const testdb::TestLogin& login = makeLogin(QStringLiteral("tx_walk"));
        startAs(user, login.params(dbName), true);
    }

    // What the main window shows: its visible parts with their texts, and
    // the grid's rows as last read.
    QStringList mainWindowLook() const
    {
        QStringList look;
        QList<QWidget*> parts = main->findChildren<QWidget*>();
        if (m_walked) {
            look << QString::number(m_walked->isVisible());
            parts << m_walked->findChildren<QWidget*>();
        }
        for (QWidget* w : parts) {
            if (!w->isVisible())
                continue;
            look << windowName(w) + w->windowTitle() + w->toolTip();
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                look << QString::number(b->icon().cacheKey()) + b->text();
            // Trees: which rows are open and which columns shown.
            if (auto* tree = qobject_cast<QTreeView*>(w)) {
                QString state;
                for (int c = 0; tree->model() && c < tree->model()->columnCount(); ++c)
                    state += tree->isColumnHidden(c) ? QLatin1Char('h') : QLatin1Char('s');
                std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
                    for (int r = 0; tree->model() && r < tree->model()->rowCount(parent) && r < 200; ++r) {
                        const QModelIndex idx = tree->model()->index(r, 0, parent);
                        state += tree->isExpanded(idx) ? QLatin1Char('+') : QLatin1Char('-');
                        if (tree->isExpanded(idx))
                            walk(idx);
                    }
                };
                walk(QModelIndex());
                look << state;
            }
        }
        // The commands' captions and states: a command may make another one
        // usable (a copy makes "Вставить" usable).
        QList<QAction*> actions = main->findChildren<QAction*>();
        if (m_walked)
            actions << m_walked->findChildren<QAction*>();
        for (QAction* a : actions)
            look << QStringLiteral("%1 %2 %3%4").arg(a->objectName(), a->text()).arg(int(a->isEnabled())).arg(int(a->isVisible()));
        look << QString::number(quintptr(main->mainGridModel->result().get()));
        // Grids read again, the current row of each grid, and what the
        // clipboard holds.
        QList<db::ResultModel*> results = main->findChildren<db::ResultModel*>();
        if (m_walked)
            results << m_walked->findChildren<db::ResultModel*>();
        for (db::ResultModel* rows : results)
            look << QString::number(quintptr(rows->result().get()));
        for (QWidget* w : parts)
            if (auto* grid = qobject_cast<TGridView*>(w); grid && grid->sourceModel() && grid->currentSourceRow() >= 0)
                for (int c = 0; c < grid->sourceModel()->columnCount(); ++c)
                    look << grid->sourceModel()->index(grid->currentSourceRow(), c).data().toString();
        look << QApplication::clipboard()->text();
        return look;
    }

    QList<QPointer<QWidget>> visibleWindows() const
    {
        QList<QPointer<QWidget>> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                out << w;
        return out;
    }

    // Closes the windows that came up since `before`, as the user would;
    // their names.
    QStringList closeNewWindows(const QList<QPointer<QWidget>>& before)
    {
        QStringList names;
        for (int round = 0; round < 3; ++round) {
            bool any = false;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || w == main.get() || w == m_walked || before.contains(w) || qobject_cast<QMenu*>(w))
                    continue;
                const QString name = windowName(w);
                if (!names.contains(name))
                    names << name;
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
                w->close();
                if (w->isVisible())
                    w->hide();
                any = true;
            }
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!any)
                break;
        }
        return names;
    }

    // Runs a command: modal windows and popups it opens are noted and
    // cancelled, windows it brings up are noted and closed.
    Outcome fire(const std::function<void()>& command, QAction* tick = nullptr)
    {
        Outcome o;
        const QList<QPointer<QWidget>> before = visibleWindows();
        m_said.clear();
        g_droppedErrors.clear();
        const bool wasChecked = tick && tick->isChecked();
        QApplication::clipboard()->clear();
        const QStringList look = mainWindowLook();
        QTimer watchdog;
        watchdog.setInterval(15);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                o.modals << windowName(popup);
                popup->close();
                return;
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            o.modals << windowName(modal);
            if (auto* p = qobject_cast<QProgressDialog*>(modal))
                p->cancel();
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
            else
                modal->close();
        });
        watchdog.start();
        // As the program's event dispatch runs it: a silent abort ends the
        // command quietly; any other error would be dropped unseen.
        try {
            command();
            QTest::qWait(40);
            // A mailing run started by the command reports when it has its tasks.
            TMailingRun* mailing = TMailingRun::of(main.get());
            for (int i = 0; i < 500 && mailing->busy(); ++i)
                QTest::qWait(10);
            QApplication::processEvents();
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            o.dropped = QString::fromUtf8(e.what());
        } catch (...) {
            o.dropped = QStringLiteral("an error of unknown kind");
        }
        watchdog.stop();
        o.said = m_said;
        if (o.dropped.isEmpty() && !g_droppedErrors.isEmpty())
            o.dropped = g_droppedErrors.join(QStringLiteral(" | "));
        o.opened = m_urls.opened;
        m_urls.opened.clear();
        o.toggled = tick && tick->isCheckable() && tick->isChecked() != wasChecked;
        o.changed = mainWindowLook() != look;
        o.windows = closeNewWindows(before);
        if (o.toggled)
            command();   // back as it was, for the next commands
        m_said.clear();
        closeNewWindows(before);
        showFolder();
        return o;
    }

    // Every visible, enabled command of the main window, with the path of
    // captions to it.
    QList<std::pair<QString, QAction*>> mainWindowCommands() const
    {
        QList<std::pair<QString, QAction*>> out;
        std::function<void(QAction*, const QString&)> walk = [&](QAction* item, const QString& path) {
            if (item->isSeparator() || !item->isVisible() || !item->isEnabled())
                return;
            const QString here = path + item->text();
            if (!item->menu()) {
                out.append({here, item});
                return;
            }
            for (QAction* child : TMainMenu::children(item))
                walk(child, here + QStringLiteral(" / "));
        };
        for (QAction* top : main->mainMenu->topItems())
            walk(top, QString());
        for (QMenu* menu : {main->findChild<QMenu*>(QStringLiteral("pmMainGrid")), main->pmLeftTree}) {
            emit menu->aboutToShow();
            for (QAction* a : menu->actions())
                walk(a, menu->objectName() + QStringLiteral(" / "));
        }
        for (QAction* a : main->leftToolBar->actions())
            walk(a, main->leftToolBar->objectName() + QStringLiteral(" / "));
        return out;
    }

    // Walks the main window; the commands that showed nothing.
    QStringList walkMainWindow()
    {
        showFolder();
        QStringList silent;
        QStringList walked;
        for (const auto& [path, a] : mainWindowCommands()) {
            // A command an earlier one hid or disabled is none for the user now.
            if (kOutsideCommands.contains(a->objectName()) || walked.contains(path) || !a->isVisible() || !a->isEnabled())
                continue;
            walked << path;
            std::cout << "[walking] " << path.toStdString() << std::endl;
            QPointer<QAction> item = a;
            const Outcome o = fire([item] { if (item && item->isEnabled()) item->trigger(); }, a);
            if (!o.seen())
                silent << QStringLiteral("%1 (%2)").arg(path, a->objectName());
            std::cout << "[walk] " << path.toStdString() << " (" << a->objectName().toStdString()
                      << "): " << o.text().toStdString() << std::endl;
        }
        // The grid's own tool buttons (those bound to no menu item).
        for (TToolButton* b : main->findChild<QToolBar*>(QStringLiteral("tbMainGrid"))->findChildren<TToolButton*>()) {
            if (b->MenuItem() || !b->shown() || !b->isEnabled())
                continue;
            QPointer<TToolButton> button = b;
            const Outcome o = fire([button] { if (button && button->isEnabled()) button->click(); });
            if (!o.seen())
                silent << QStringLiteral("tbMainGrid / %1").arg(b->objectName());
            std::cout << "[walk] tbMainGrid / " << b->objectName().toStdString() << ": " << o.text().toStdString()
                      << std::endl;
        }
        EXPECT_GT(walked.size(), 40);
        return silent;
    }

    // Walks the commands of a window: the actions of its menus and tool
    // bars and its tool buttons, each found anew by name in the window
    // `open` gives (opened again when a command closed it). The commands
    // that showed nothing.
    QStringList walkWindow(const std::function<QWidget*()>& open, const QStringList& skip = {})
    {
        QWidget* w = open();
        if (!w) {
            ADD_FAILURE() << "the window did not open";
            return {};
        }
        const QString windowClass = QString::fromLatin1(w->metaObject()->className());
        QStringList names;
        for (QMenu* menu : w->findChildren<QMenu*>())
            emit menu->aboutToShow();
        for (QAction* a : w->findChildren<QAction*>())
            if (!a->objectName().isEmpty() && !a->menu() && !a->isSeparator() && !names.contains(a->objectName()))
                names << a->objectName();
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if ((qobject_cast<QToolButton*>(b) || qobject_cast<QPushButton*>(b)) && !b->objectName().isEmpty()
                && !(qobject_cast<QToolButton*>(b) && static_cast<QToolButton*>(b)->defaultAction())
                && !names.contains(b->objectName()) && !b->objectName().startsWith(QLatin1String("qt_")))
                names << b->objectName();
        std::cout << "[walk] " << windowClass.toStdString() << ": " << names.size() << " commands" << std::endl;
        QStringList silent;
        for (const QString& name : names) {
            if (skip.contains(name))
                continue;
            m_walked = open();
            if (!m_walked)
                break;
            for (QMenu* menu : m_walked->findChildren<QMenu*>())
                emit menu->aboutToShow();
            QPointer<QAction> a = m_walked->findChild<QAction*>(name);
            QPointer<QAbstractButton> b = a ? nullptr : m_walked->findChild<QAbstractButton*>(name);
            bool usable = false;
            if (a) {
                usable = a->isEnabled() && a->isVisible();
                // An action reachable from nowhere (no visible menu or bar holds it) is no command.
                bool placed = false;
                for (QObject* holder : a->associatedObjects())
                    if (auto* hw = qobject_cast<QWidget*>(holder); hw && (qobject_cast<QMenu*>(hw) || hw->isVisibleTo(m_walked)))
                        placed = true;
                usable = usable && placed;
            } else if (b) {
                // A button on another tab: the user opens that tab first.
                for (QWidget* p = b->parentWidget(); p && p != m_walked; p = p->parentWidget())
                    if (auto* tabs = qobject_cast<QTabWidget*>(p))
                        for (int i = 0; i < tabs->count(); ++i)
                            if (tabs->widget(i)->isAncestorOf(b) && tabs->isTabEnabled(i) && tabs->isTabVisible(i))
                                tabs->setCurrentIndex(i);
                QApplication::processEvents();
                usable = b && b->isEnabled() && b->isVisibleTo(m_walked);
            }
            if (!usable)
                continue;
            const Outcome o = fire([a, b] {
                if (a && a->isEnabled())
                    a->trigger();
                else if (b && b->isEnabled())
                    b->click();
            }, a);
            const QString path = windowClass + QStringLiteral(" / ") + name
                                 + (a ? QStringLiteral(" \"%1\"").arg(a->text()) : b ? QStringLiteral(" \"%1\"").arg(b->text()) : QString());
            if (!o.seen())
                silent << path;
            std::cout << "[walk] " << path.toStdString() << ": " << o.text().toStdString() << std::endl;
        }
        m_walked = nullptr;
        return silent;
    }

    int folder = 0;
    QStringList m_said;
    UrlCatcher m_urls;
    QPointer<QWidget> m_walked;
};

} // namespace

TEST_F(CommandWalk, EveryAdministratorCommandShowsWhatItDid)
{
    prepareData();
    main->RefreshTree();
    const QStringList silent = walkMainWindow();
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CommandWalk, EveryOrdinaryUserCommandShowsWhatItDid)
{
    prepareData();
    startOrdinary();
    const QStringList silent = walkMainWindow();
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

// The card, editable and read-only, walked command by command.
TEST_F(CommandWalk, EveryCardCommandShowsWhatItDid)
{
    prepareData();
    main->RefreshTree();
    showFolder();
    auto openCard = [this]() -> QWidget* {
        if (frmContacts && frmContacts->isVisible())
            return frmContacts;
        main->menuItem(QStringLiteral("miShowContacts"))->trigger();
        QApplication::processEvents();
        return frmContacts && frmContacts->isVisible() ? frmContacts : nullptr;
    };
    QStringList silent = walkWindow(openCard);
    TfrmContacts::FreeCard(false);

    // A folder the user may only read opens its contacts read-only.
    setRight(folder, 1, 1, 1);
    main->RefreshTree();
    showFolder();
    auto openReadOnly = [this]() -> QWidget* {
        if (frmContactsOnlyRead && frmContactsOnlyRead->isVisible())
            return frmContactsOnlyRead;
        main->menuItem(QStringLiteral("miShowContacts"))->trigger();
        QApplication::processEvents();
        return frmContactsOnlyRead && frmContactsOnlyRead->isVisible() ? frmContactsOnlyRead : nullptr;
    };
    silent << walkWindow(openReadOnly);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

// The page tab of the card: its tool bar and its grid's menu.
TEST_F(CommandWalk, EveryPageTabCommandShowsWhatItDid)
{
    run("insert into field_type (Field_Type_Sql, Field_Type_Name) values "
        "('varchar(250)', 'строка'), ('int', 'целое число'), ('datetime', 'дата')");
    run("create table if not exists Contacts_SqlScript (id bigint generated by default as identity primary key, "
        "Event varchar(250), SQL_SCRIPT text)");
    const QString page = makeTestPage(conn, QStringLiteral("Звонки"), {{"Тема", "строка"}, {"Сумма", "целое число"}, {"Когда", "дата"}});
    prepareData();
    main->RefreshTree();
    showFolder();
    const qint64 contact = contactAtRow(0);
    run(QStringLiteral("insert into %1 (id_contacts, id_user, daterecord, \"1\") values (%2, 1, now(), 'Первый звонок')")
            .arg(page.toLower()).arg(contact));
    auto openPage = [&]() -> QWidget* {
        if (!frmContacts || !frmContacts->isVisible()) {
            main->menuItem(QStringLiteral("miShowContacts"))->trigger();
            QApplication::processEvents();
        }
        if (!frmContacts || !frmContacts->isVisible())
            return nullptr;
        frmContacts->showPage(page);
        QApplication::processEvents();
        auto* tab = frmContacts->findChild<TCardPageTab*>(page);
        if (tab && tab->currentRowId() == 0 && tab->model() && tab->model()->rowCount() > 0)
            tab->grid()->setCurrentSourceRow(0);
        return tab;
    };
    const QStringList silent = walkWindow(openPage);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

// The administration windows: users, the user's roles and rights, the roles
// and the templates, each shown as its menu command shows it.
TEST_F(CommandWalk, EveryAdministrationCommandShowsWhatItDid)
{
    prepareData();
    main->RefreshTree();
    showFolder();
    QStringList silent;
    auto walkDialog = [&](auto make) {
        QPointer<QWidget> window;
        silent << walkWindow([&]() -> QWidget* {
            if (!window)
                window = make();
            window->show();
            QApplication::processEvents();
            return window;
        });
        delete window;
    };
    walkDialog([this] { return new TfrmDeleteUser(main.get()); });
    walkDialog([this] { return new TfrmUser(main.get()); });
    walkDialog([this] { return new TfrmEditGroup(main.get()); });
    walkDialog([this] { return new TfrmUserGroup(main.get()); });
    walkDialog([this] { return new TfrmBlanc(main.get()); });
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}


#include "CommandWalkTest.moc"
