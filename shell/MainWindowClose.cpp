// The main window's close handler and the application-wide events it
// carries: the policy for errors that reach the event dispatch, the hook
// that turns the mouse wheel into arrow keys, restore and minimise, the
// listener of chat notices, tmChat and a few small services.
#include "shell/MainWindow.h"
#include "shell/ChatPresence.h"

#include "platform/db/NoticeListener.h"
#include "platform/registry/Registry.h"
#include "shell/LostConnection.h"
#include "shell/MainMenu.h"
#include "shell/NamedStrings.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QWheelEvent>
#include <csignal>

namespace {

QString strsTask, strsAns;

const NamedString kCloseStrings[] = {
    {&strsTask, "Обнаружены невыполненные задания. Вы уверены, что желаете выйти из программы?",
     "There are tasks not done. Are you sure you want to quit?"},
    {&strsAns, "Вопрос", "Question"},
};

QString linesWithCR(const QComboBox* combo)
{
    QString text;
    for (int i = 0; i < combo->count(); ++i)
        text += combo->itemText(i) + QLatin1Char('\r');
    return text;
}

// The datagram's text: UTF-8, or Windows-1251 when it is not valid UTF-8.
// Forwards every event of the application to the main window's hook.
class ApplicationEventHook final : public QObject {
public:
    explicit ApplicationEventHook(MainWindow* main) : QObject(main), m_main(main) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_busy)
            return false;
        m_busy = true;
        bool handled = false;
        try {
            handled = m_main->applicationEventsMessage(watched, event);
        } catch (...) {
            m_busy = false;
            throw;
        }
        m_busy = false;
        return handled;
    }

private:
    MainWindow* m_main;
    bool m_busy = false;
};

} // namespace

// ---------------------------------------------------------------- closing

void MainWindow::closeEvent(QCloseEvent* e)
{
    if (exitConfirmed) {
        e->accept();
        return;
    }
    try {
        finishOnClose();
    } catch (const EAbort&) {
        e->ignore();
        return;
    }
    e->accept();
}

// The registry part of the shutdown: what needs no database and is stored
// even when the database is gone.
void MainWindow::storeRegistryLayout()
{
    // The window's place kept for the next start: it opens at its default.
    logOnly(lcShell(), [this] {
        Registry reg(objectName());
        // The place of the frame, as other windows keep theirs; a maximised
        // window keeps the one "restore" goes back to. Maximised is what the
        // window covers, not only its flag: where no window manager answers
        // (a bare X server), a window resized after it was maximised keeps
        // the flag, and would come back maximised instead of at its size.
        const QRect area = screen() ? screen()->availableGeometry() : QRect();
        const bool whole = (isMaximized() || isFullScreen()) && frameGeometry().contains(area);
        const QRect g = whole ? normalGeometry() : geometry();
        const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        const QPoint place = whole ? g.topLeft() - QPoint(frame.left(), frame.top()) : pos();
        if (g.isValid()) {
            reg.writeString(QStringLiteral("WidthForm"), QString::number(g.width()));
            reg.writeString(QStringLiteral("HeightForm"), QString::number(g.height()));
            reg.writeString(QStringLiteral("LeftForm"), QString::number(place.x()));
            reg.writeString(QStringLiteral("TopForm"), QString::number(place.y()));
        }
        reg.writeString(QStringLiteral("Maximized"), whole && isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
    });
    // The folder tree's column layout kept: it opens at its default.
    logOnly(lcShell(), [this] {
        Registry(QStringLiteral("main_leftTreeList"))
            .writeString(QStringLiteral("Layout"), QString::fromLatin1(leftTreeList->header()->saveState().toBase64()));
    });
    // The quick search's last texts kept: the box starts empty next time.
    logOnly(lcShell(), [this] { Registry(QStringLiteral("FastFinding")).writeString(QStringLiteral("Finding"), linesWithCR(cbFind)); });

    Registry root;
    // Layouts kept for the next start: they open at their defaults.
    logOnly(lcShell(), [&] {
        QString column, type;
        int lastColumn = -1;
        for (const GridModel::SortKey& k : mainDBGrid->gridModel()->sorting()) {
            if (k.column < lastColumn)
                continue;
            lastColumn = k.column;
            column = mainDBGrid->columnName(k.column);
            type = k.order == Qt::DescendingOrder ? QStringLiteral("csDown") : QStringLiteral("csUp");
        }
        root.writeString(QStringLiteral("Sort_Column"), column);
        root.writeString(QStringLiteral("Sort_Column_Type"), type);
    });
    root.writeString(QStringLiteral("LeftPanel"), folderPanelShown() ? QStringLiteral("1") : QStringLiteral("0"));
    root.writeString(QStringLiteral("MainGridSQL"), qryMainGrid->sql().trimmed());

    if (QWidget* find = topLevelWindow("frmFindContacts")) {
        // The search window's layout kept: it opens at its default.
        logOnly(lcShell(), [&] {
            Registry reg(QStringLiteral("frmFindContacts"));
            if (auto* edFind = find->findChild<QComboBox*>(QStringLiteral("edFind")))
                reg.writeString(QStringLiteral("Finding"), linesWithCR(edFind));
            const std::pair<const char*, const char*> boxes[] = {
                {"cbAllFind", "CheckFindAllField"}, {"cbPage", "CheckPage"}, {"cbMask", "CheckMask"}};
            for (const auto& [box, value] : boxes)
                if (auto* b = find->findChild<QAbstractButton*>(QString::fromLatin1(box)))
                    reg.writeString(QString::fromLatin1(value), b->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
            if (auto* field = find->findChild<QComboBox*>(QStringLiteral("dbComboFind"))) {
                bool ok = false;
                const int key = field->currentData().toInt(&ok);
                reg.writeString(QStringLiteral("FieldName"), QString::number(ok ? key : 0));
            }
        });
    }

    // Layouts kept for the next start: they open at their defaults.
    logOnly(lcShell(), [&] {
        const QString dbName = mainADOConnection.databaseName();
        if (!dbName.isEmpty()) {
            root.writeString(QStringLiteral("Initial_Catalog"), dbName);
            root.writeString(QStringLiteral("DataBase"), dbName);
        }
        root.writeBool(QStringLiteral("Visible_RightPanel"), visible_RightPanel);
        if (!root.valueExists(QStringLiteral("NumberTree")))
            root.writeString(QStringLiteral("NumberTree"), QStringLiteral("0"));
        if (numberTree > 0)
            root.writeString(QStringLiteral("NumberTree"), QString::number(numberTree));
        root.writeInteger(QStringLiteral("AddInfoPanel"), addInfoPanel);
        root.writeBool(QStringLiteral("AddInfoPanelFullCollapse"), addInfoPanelFullCollapse);
        root.writeBool(QStringLiteral("AddInfoPanelRead"), addInfoPanelRead);
    });
    root.sync();
}

void MainWindow::finishOnClose()
{
    applyNamedStrings(kCloseStrings);
    db::Connection& conn = mainADOConnection;

    QFile::remove(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Ошибки закрытия.txt")));
    tmBlick->stop();
    // Layouts kept for the next start: they open at their defaults.
    logOnly(lcShell(), [this] {
        Registry(QStringLiteral("main_leftTreeList"))
            .writeString(QStringLiteral("Layout"), QString::fromLatin1(leftTreeList->header()->saveState().toBase64()));
        Registry(QStringLiteral("FastFinding")).writeString(QStringLiteral("Finding"), linesWithCR(cbFind));
    });
    if (QWidget* tasks = topLevelWindow("frmCurTake"))
        if (auto* t = tasks->findChild<QTimer*>(QStringLiteral("tmRefresh")))
            t->stop();

    int folderId = 0;
    if (QTreeWidgetItem* node = leftTreeList->currentItem())
        folderId = node->text(0).toInt();
    int contactId = m_cardLink ? m_cardLink->shownContact() : 0;
    if (contactId == 0 && gridHasRows())
        contactId = int(gridContactId());

    if (userSessionStarted && conn.isOpen()) {
        // Due reminders: the user may stay.
        bool due = false;
        try {
            db::Query q(conn, QStringLiteral(
                "select * from UserTask where isExecuted=0 and id_user=:@id_user "
                "and DateTime<dateadd('mi', :@intMinuteBeforeJob, getdate()) and id_contacts in (select id_contacts from contacts)"));
            q.bind(QStringLiteral("id_user"), currentUserId);
            q.setParam(QStringLiteral("intMinuteBeforeJob"), reminderLeadMinutes);
            q.open();
            due = !q.isEmpty();
        } catch (const db::DbError& e) {
            // The program ends without the database steps; what the
            // registry keeps is stored first.
            storeRegistryLayout();
            exitConfirmed = true;
            QCoreApplication::exit(1);
            if (!e.connectionLost())
                qCWarning(lcShell) << "due-reminder check:" << e.sqlState() << e.message();
            throw;
        }
        if (due && askUser(strsTask, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, strsAns) != Answer::Ok)
            abortSilently();

        // The load monitor this client started.
        if (loadMonitorPid > 0) {
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(loadMonitorPid)).symLinkTarget();
            if (!exe.isEmpty() && QFileInfo(exe).fileName().startsWith(QLatin1String("CPU")))
                ::kill(pid_t(loadMonitorPid), SIGTERM);
            loadMonitorPid = 0;
        }

        // The session row, in the database where it was opened.
        // The end time of the session's statistics row: nothing the user asked for.
        logOnly(lcShell(), [&] {
            const QString sql = QStringLiteral("update tUserStat set DateEnd=getdate() where id=:@id");
            if (sessionDataBase.isEmpty() || sessionDataBase == conn.databaseName()) {
                db::Query q(conn, sql);
                q.setParam(QStringLiteral("id"), sessionStatId);
                q.execSQL();
            } else {
                db::Connection loginDb;
                db::ConnectParams p = conn.params();
                p.database = sessionDataBase;
                loginDb.open(p);
                db::Query q(loginDb, sql);
                q.setParam(QStringLiteral("id"), sessionStatId);
                q.execSQL();
            }
        });
        programClosing = true;

        runCommand([&] {
            {
                db::Query q(conn, QStringLiteral(
                    "exec SAVE_POSITION_FORMS :@FormName, :@X, :@Y, :@Width, :@Height, :@id_user, :@FormOpen, "
                    ":@NumberPage, :@intID_Contacts, :@TreeListColumnId, :@WidthTree"));
                q.setParam(QStringLiteral("FormName"), QStringLiteral("frmMain"));
                for (const char* n : {"X", "Y", "Width", "Height", "FormOpen", "NumberPage"})
                    q.setParam(QString::fromLatin1(n), 0);
                q.setParam(QStringLiteral("id_user"), currentUserId);
                q.setParam(QStringLiteral("intID_Contacts"), qint64(contactId));
                q.setParam(QStringLiteral("TreeListColumnId"), qint64(folderId));
                q.setParam(QStringLiteral("WidthTree"), folderPanelShown() ? spLL->width() : treePanelWidth);
                q.execSQL();
            }
            {
                db::Query q(conn, QStringLiteral("update position_forms set HeightTree=:@HeightTree "
                                                 "where id_user=:@id_user and FormName='frmMain'"));
                q.setParam(QStringLiteral("HeightTree"), treeHeight);
                q.bind(QStringLiteral("id_user"), currentUserId);
                q.execSQL();
            }
            auto resetCardRow = [&] {
                db::Query q(conn, QStringLiteral("exec UPDATE_POSITIONFORMS_INNULL :@FormName, :@id_user"));
                q.setParam(QStringLiteral("FormName"), QStringLiteral("frmContacts"));
                q.setParam(QStringLiteral("id_user"), currentUserId);
                q.execSQL();
            };
            const bool cardExists = m_cardLink && m_cardLink->exists();
            if (cardExists && m_cardLink->showing())
                m_cardLink->saveAndClose();
            else if (cardExists)
                resetCardRow();
            if (!m_cardLink || !m_cardLink->exists())
                resetCardRow();
            if (m_cardLink && m_cardLink->exists()) {
                db::Transaction tr(conn);
                db::Query del(conn, QStringLiteral("delete from pagepositionindex where id_user=:@id_user"));
                del.bind(QStringLiteral("id_user"), currentUserId);
                del.execSQL();
                db::Query ins(conn, QStringLiteral("insert into pagepositionindex (id_user, pagename, PageIndex) "
                                                   "values (:@id_user, :@pagename, :@PageIndex)"));
                const QStringList pages = m_cardLink->pageNames();
                for (int i = 0; i < pages.size(); ++i) {
                    ins.setParam(QStringLiteral("id_user"), currentUserId);
                    ins.setParam(QStringLiteral("pagename"), pages[i]);
                    ins.setParam(QStringLiteral("PageIndex"), i);
                    ins.execSQL();
                }
                tr.commit();
            }
            if (QWidget* readOnly = topLevelWindow("frmContactsOnlyRead"); readOnly && readOnly->isVisible()) {
                readOnly->close();
                db::Query q(conn, QStringLiteral("update POSITION_FORMS set FormOpen=1 "
                                                 "where FormName='frmContacts' and id_user=:@id_user"));
                q.bind(QStringLiteral("id_user"), currentUserId);
                q.execSQL();
            }
            if (QWidget* filters = topLevelWindow("frmFilters"))
                filters->close();

            saveMainTable();
            for (int i = 0; i < gridColumns.size(); ++i) {
                if (gridColumns[i].field.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) != 0)
                    continue;
                db::Query q(conn, QStringLiteral("update IdContactsWidth set W=:@W, ColIndex=:@ColIndex where id_user=:@id_user"));
                q.setParam(QStringLiteral("W"), gridColumns[i].width);
                q.setParam(QStringLiteral("ColIndex"), i);
                q.setParam(QStringLiteral("id_user"), currentUserId);
                q.execSQL();
            }
        });
    }

    storeRegistryLayout();
    // A tunnel that will not stop is no reason to stay: the program ends anyway.
    logOnly(lcShell(), [this] { closeSshTunnel(); });

    // Everything is stored: the program leaves through its normal way out,
    // which releases the private server.
    exitConfirmed = true;
    QCoreApplication::exit(0);
}

// ---------------------------------------------------------------- events

void MainWindow::installApplicationEvents()
{
    if (!m_appEvents && qApp) {
        m_appEvents = new ApplicationEventHook(this);
        qApp->installEventFilter(m_appEvents);
    }
}

bool MainWindow::applicationEventsException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const db::DbError& e) {
        if (!e.connectionLost()) {
            qCWarning(lcShell) << "dropped database error" << e.sqlState() << e.message();
            return false;
        }
        qCWarning(lcShell) << "connection lost:" << e.sqlState() << e.message();
        // A statement of the reconnect itself: the reconnect decides.
        if (lostconnection::restoring())
            return true;
        // The server came back (or never went: another session of the
        // program broke): the user goes on working, told that his last
        // command may not have been done.
        if (!lostconnection::gaveUp() && (connectionAnswers() || lostconnection::restore(mainADOConnection))) {
            shared::showMessage(lostconnection::restoredMessage());
            return true;
        }
        // The server stays away: what the user typed and could not store is
        // kept and named before the program ends.
        const QList<lostconnection::UnsavedValue> unsaved = lostconnection::unsavedValues();
        QString file, fileError;
        if (!unsaved.isEmpty())
            file = lostconnection::keepUnsaved(unsaved, &fileError);
        shared::showMessage(lostconnection::endMessage(unsaved, file, fileError));
        storeRegistryLayout();
        exitConfirmed = true;
        QCoreApplication::exit(1);
        return true;
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        qCWarning(lcShell) << "dropped error" << e.what();
    } catch (...) {
        qCWarning(lcShell) << "dropped error of unknown kind";
    }
    return false;
}

bool MainWindow::connectionAnswers()
{
    try {
        db::Query(mainADOConnection, QStringLiteral("select 1 as Res")).run();
        return true;
    } catch (const db::DbError& e) {
        if (!e.connectionLost())
            qCWarning(lcShell) << "connection check:" << e.sqlState() << e.message();
        return false;
    }
}

void MainWindow::afterReconnect()
{
    // The grid's own session for big folders went with the server; the
    // chat's listening session too.
    dropGridConnection();
    if (chatListener && chatListener->listeningOrStarting()) {
        chatListener->stop();
        runCommand([this] { startChatListener(); });
    }
    // The list is read anew once the command that met the loss has ended
    // (the card may be in the middle of its save). A refresh the user did
    // not ask for: should it fail, the list he sees stays and his next
    // command reads it again.
    QTimer::singleShot(0, this, [this] { logOnly(lcShell(), [this] { reopenList(); }); });
}

bool MainWindow::applicationEventsMessage(QObject* receiver, QEvent* event)
{
    Q_UNUSED(receiver);
    const bool wheel = event->type() == QEvent::Wheel;
    // Only the wheel looks for the find window: the search walks every
    // widget of the program, too much for each of its events.
    QWidget* find = wheel ? topLevelWindow("frmFindContacts") : nullptr;
    if (wheel && find && QApplication::activeWindow() == find) {
        QWidget* active = QApplication::focusWidget();
        if (active && (active->objectName() == QLatin1String("sbAllFind")
                       || (active->parentWidget() && active->parentWidget()->objectName() == QLatin1String("sbAllFind")))) {
            if (auto* box = find->findChild<QScrollArea*>(QStringLiteral("sbAllFind"))) {
                QScrollBar* bar = box->verticalScrollBar();
                bar->setValue(bar->value() + (static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 ? -4 : 4));
            }
        }
    }
    gridInputActive = false;
    if (QApplication::activeWindow() != this)
        return false;
    if (!QApplication::focusWidget() && mainDBGrid)
        mainDBGrid->view()->setFocus();
    if (!wheel)
        return false;
    QWidget* active = QApplication::focusWidget();
    if (!active)
        return false;
    const bool onGrid = mainDBGrid && (active == mainDBGrid || mainDBGrid->isAncestorOf(active));
    if (onGrid && (find || mainGridWheelOff))
        return false;
    const int key = static_cast<QWheelEvent*>(event)->angleDelta().y() <= 0 ? Qt::Key_Down : Qt::Key_Up;
    if (onGrid)
        gridInputActive = true;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(active, &press);
    return true;
}

void MainWindow::applicationEventsRestore()
{
    QWidget* postNoList = topLevelWindow("frmPostNoList");
    if (postNoList && postNoList->property("alarmPending").toBool()) {
        postNoList->setProperty("alarmPending", false);
        QApplication::setWindowIcon(windowIcon());
    }
}

void MainWindow::startChatListener()
{
    // Colleagues see the user present from the login on, not only once the
    // chat window is opened. Sent without waiting: the window goes on.
    // Being shown present to colleagues: the chat's timer marks it again.
    logOnly(lcShell(), [this] { chatpresence::markPresentWithoutWaiting(mainADOConnection, currentUserId); });
    if (!chatListener) {
        chatListener = new db::NoticeListener(this);
        chatListener->setObjectName(QStringLiteral("ChatListener"));
        connect(chatListener, &db::NoticeListener::received, this, [this](const QString& payload, int pid) {
            // A colleague's chat notice: the chat's timer still reads the messages.
            logOnly(lcShell(), [&] { chatNoticeRead(payload, pid); });
        });
    }
    // Notices belong to one database: a switch moves the listener along.
    if (chatListener->listeningOrStarting() && chatListener->databaseName() == mainADOConnection.databaseName())
        return;
    // Its own connection opens while the window goes on; until it listens
    // the chat's timer still reads the messages.
    chatListener->startWithoutWaiting(mainADOConnection.params(), QString::fromLatin1(talkChannel));
}

void MainWindow::stopChatListener()
{
    if (chatListener)
        chatListener->stop();
}

void MainWindow::chatNoticeRead(const QString& payload, int senderPid)
{
    QStringList lines = payload.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 3)
        return;
    bool okSender = false, okRecipient = false;
    const int sender = lines[1].toInt(&okSender);
    const int recipient = lines[2].toInt(&okRecipient);
    if (!okSender || !okRecipient)
        return;
    if (lines[0] != lcDB->currentText() || (recipient != currentUserId && recipient != sender))
        return;
    // Anyone connected may notify: only a notice whose sender is the CRM user
    // of the process that sent it counts.
    const QVariant proved = db::Query(mainADOConnection, QStringLiteral("select TalkNoticeSender(:@pid) as id_user"))
                                .bind(QStringLiteral("pid"), senderPid)
                                .run()
                                .valueOrNull(QStringLiteral("id_user"));
    if (proved.isNull() || proved.toInt() != sender) {
        qCWarning(lcShell) << "chat notice ignored: user" << sender << "is not the user of process" << senderPid;
        return;
    }
    const bool autoMessage = db::flagValue(db::Query(mainADOConnection, QStringLiteral("select * from USER_CONSTANTS where id_user=:@id_user"))
                                               .bind(QStringLiteral("id_user"), currentUserId)
                                               .run()
                                               .valueOrNull(QStringLiteral("AutoMessage")));
    ToolBarButton* tbChat = toolButton(QStringLiteral("tbChat"));
    chatpresence::markChatButton(tbChat, true);
    QWidget* talk = topLevelWindow("frmTalk");
    if (!talk || !talk->isActiveWindow()) {
        const QString senderName = db::Query(mainADOConnection, QStringLiteral("select name from tUser where id_user=:@id_user"))
                                       .bind(QStringLiteral("id_user"), sender)
                                       .run()
                                       .valueOrNull(QStringLiteral("name"))
                                       .toString();
        chatpresence::noticeNewMessage(tbChat, senderName);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (talk) {
        QMetaObject::invokeMethod(talk, "refreshUsers");
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else if (autoMessage) {
        mmTalkClick();
    }
}

void MainWindow::tmChatTimer()
{
    // The open chat shows who is present now.
    if (QWidget* talk = topLevelWindow("frmTalk"))
        QMetaObject::invokeMethod(talk, "refreshPresence");
    if (!topLevelWindow("frmPostFind"))
        openWindowLater("MySqlTransferCheck");
}

void MainWindow::refillCard()
{
    if (m_cardLink && m_cardLink->showing()) {
        // The card keeps its active tab page while it is refilled.
        const int id = int(gridContactId());
        if (id > 0)
            m_cardLink->refill(id);
    }
}

bool MainWindow::hasNetworkConnection()
{
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nic.addressEntries())
            if (!entry.ip().isLoopback() && !entry.ip().isLinkLocal())
                return true;
    }
    return false;
}

void MainWindow::restoreWindowPlacement()
{
    Registry reg(objectName());
    bool okW = false, okH = false, okL = false, okT = false;
    const int w = reg.readString(QStringLiteral("WidthForm")).toInt(&okW);
    const int h = reg.readString(QStringLiteral("HeightForm")).toInt(&okH);
    const int left = reg.readString(QStringLiteral("LeftForm")).toInt(&okL);
    const int top = reg.readString(QStringLiteral("TopForm")).toInt(&okT);
    const bool placed = okW && okH && okL && okT && w > 0 && h > 0;
    if (!placed || reg.readString(QStringLiteral("Maximized")) == QLatin1String("1")) {
        setWindowState(windowState() | Qt::WindowMaximized);
        if (placed) {   // what "restore" comes back to
            resize(w, h);
            move(left, top);
        }
        showMaximized();
        // Where no window manager maximises it, it still fills the screen.
        if (QScreen* screen = this->screen(); screen && !placed)
            setGeometry(screen->availableGeometry());
        return;
    }
    // The place is the frame's (as stored); the screen's filter keeps it on
    // the screen where that changed since. The place is given before anything
    // makes the native window: one made first is placed by its inside, under
    // a window manager one title bar higher each start. So is one resized as
    // it is shown: it is given at least its laid-out smallest size.
    if (layout())
        layout()->activate();
    resize(QSize(w, h).expandedTo(minimumSize()));
    move(left, top);
    if (windowState() & Qt::WindowMaximized)
        setWindowState(windowState() & ~Qt::WindowMaximized);
    show();
    m_framePlace = pos();   // as the screen's filter left it
}

void MainWindow::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    // Qt places a window resized before the window manager has framed it (its
    // layout settling as it is first shown) by its inside: until it is
    // framed, its frame is put back where it was given.
    if (m_framePlace && windowHandle()) {
        if (windowHandle()->frameMargins().isNull())
            windowHandle()->setFramePosition(*m_framePlace);
        else
            m_framePlace.reset();
    }
}
