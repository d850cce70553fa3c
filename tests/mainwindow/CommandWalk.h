#pragma once
// The walk of every command a user can see: the fixture and its helpers.
// Every command the main window offers, tried as a user would: as the
// administrator and as an ordinary user, each visible and enabled command of
// the main menu, the main and grid tool bars, the grid's and the folder
// tree's menus and the tree's tool bar is triggered, and each must show
// something: a window, a dialog, a message or a change the user can see.
// The card is walked the same way on a contact that has every kind of
// element, a page, a file, history and letters, editable and read-only;
// no command of the read-only card may change the data, whether its
// questions are answered "Нет" or "Да". In design mode
// each tool of the design tool bar is used as the user uses it, and the
// card's other commands are walked too; the stored design stays as it was.
#include "admin/FurtherRightsDialog.h"
#include "admin/MenuRightsDialog.h"
#include "admin/DeleteDatabaseDialog.h"
#include "admin/UsersWindow.h"
#include "admin/FolderTreeEditRightsDialog.h"
#include "admin/ColumnRightsDialog.h"
#include "admin/ReportRightsDialog.h"
#include "admin/SaveConfigurationDialog.h"
#include "admin/MoveDatabaseWindow.h"
#include "admin/NewDatabaseDialog.h"
#include "admin/RestoreBackupDialog.h"
#include "admin/ApplyConfigurationDialog.h"
#include "admin/FolderRightsDialog.h"
#include "admin/PageRightsDialog.h"
#include "admin/RolesDialog.h"
#include "admin/CardTemplatesWindow.h"
#include "admin/NewUserDialog.h"
#include "admin/RoleMembershipDialog.h"
#include "app/CrmWindows.h"
#include "card/ContactCardWindow.h"
#include "card/ReadOnlyCardWindow.h"
#include "card/CardElements.h"
#include "design/DesignerRows.h"
#include "design/ElementPropertiesWindow.h"
#include "mail/harvest/MailCheckService.h"
#include "mail/mailing/MailingRun.h"
#include "mail/LetterViewerDialog.h"
#include "platform/db/ResultModel.h"
#include "tests/card/PageGridFixture.h"
#include "shell/Abort.h"
#include "shell/MainMenu.h"
#include "shell/ShowDbError.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/mainwindow/VisibleCommands.h"
#include "tests/support/OfficeSuite.h"
#include "tests/support/Waits.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QToolBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <functional>
#include <iostream>

namespace commandwalk {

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

// What is wrong with a text a command showed the user, empty when nothing
// is: an error of the program, a server's message as the server wrote it,
// or English (the test server speaks English, so a server's text passed on
// as it came shows as English). Names, paths, addresses, quoted texts and
// the names of programs inside a text are not looked at.
inline QString unfitText(const DialogRequest& rq)
{
    if (rq.kind == DialogRequest::Kind::CrmError)
        return QStringLiteral("an error of the program");
    // The program's own failure, and a server's failure told by its code
    // alone: the user learns nothing of what went wrong.
    if (rq.text.startsWith(QStringLiteral("Действие не выполнено: внутренняя ошибка программы")))
        return QStringLiteral("the program's internal error");
    static const QRegularExpression bareCode(QStringLiteral("ошибка сервера \\(код |сервер отказал \\(код "));
    if (bareCode.match(rq.text).hasMatch())
        return QStringLiteral("a server's failure without its reason");
    // The system's own texts that are English or carry the server's reason
    // by design: the missing configuration workbook, and a connection
    // refused by the server a user typed in (its reason after the lead).
    static const QRegularExpression kept(
        QStringLiteral("^Excel file:\r[^\r]*\rnot exists\\.$|^Не смог соединиться с сервером( БД)?\\.\r"));
    if (kept.match(rq.text).hasMatch())
        return QString();
    static const QRegularExpression server(
        QStringLiteral("(^|\\s)(ERROR|FATAL|ОШИБКА|ВАЖНО|DETAIL|CONTEXT|ПОДРОБНОСТИ|КОНТЕКСТ|HINT):|SQLSTATE|PL/pgSQL|"
                       "\\bline \\d+ at\\b|\\bстрока \\d+, оператор"));
    if (server.match(rq.text).hasMatch())
        return QStringLiteral("the server's own message");
    QString own = rq.text;
    // (a file's whole path, spaces and all, up to the end of its line)
    static const QRegularExpression userOwn(
        QStringLiteral("\"[^\"]*\"|«[^»]*»|'[^']*'|\\S+@\\S+|[a-z]+://\\S+|(^|\\s)/[^\r\n]*\\.[A-Za-z]{2,4}(?=[\r\n]|$)|"
                       "\\S*[/\\\\]\\S*|\\S+\\.[A-Za-z]{2,4}\\b|"
                       "Tarvix (CRM|Update)|(OO|OpenOffice|LibreOffice) Calc|Microsoft Excel"));
    own.remove(userOwn);
    static const QRegularExpression english(QStringLiteral("\\b[A-Za-z]{2,}[,:;]?\\s+[A-Za-z]{2,}\\b"));
    if (english.match(own).hasMatch())
        return QStringLiteral("English");
    return QString();
}

// What a command showed.
struct Outcome {
    QStringList said;       // messages, questions and inputs
    QStringList modals;     // modal windows (closed as Cancel)
    QStringList windows;    // windows that came up (closed again)
    QStringList opened;     // addresses handed to the desktop
    bool toggled = false;   // a tick changed
    bool changed = false;   // the main window shows other parts or texts, or its grid was read again
    QString dropped;        // an error that left the command: the program drops it unseen
    QStringList unfit;      // texts shown that no user should meet (see unfitText)
    bool seen() const
    {
        return dropped.isEmpty() && unfit.isEmpty() && ( !said.isEmpty() || !modals.isEmpty() || !windows.isEmpty() || !opened.isEmpty() || toggled || changed);
    }
    QString text() const
    {
        return QStringLiteral("said [%1] modal [%2] windows [%3] opened [%4]%5%6")
            .arg(said.join(QStringLiteral(" | ")), modals.join(QLatin1Char(',')), windows.join(QLatin1Char(',')),
                 opened.join(QLatin1Char(',')), toggled ? QStringLiteral(" toggled") : QString(),
                 changed ? QStringLiteral(" changed") : QString())
               + (dropped.isEmpty() ? QString() : QStringLiteral(" DROPPED ERROR: ") + dropped)
               + (unfit.isEmpty() ? QString() : QStringLiteral(" UNFIT TEXT: ") + unfit.join(QStringLiteral(" | ")));
    }
};

// Failures the program logged: those it dropped ("dropped database error",
// "dropped error") and the database errors put into words for the user
// ("database error:"). A command after which one was logged and nothing
// was said failed unseen.
inline QStringList g_droppedErrors;
inline QtMessageHandler g_previousHandler = nullptr;

inline void collectDroppedErrors(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg
        && (message.contains(QLatin1String("dropped")) || message.contains(QLatin1String("database error:"))))
        g_droppedErrors << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

inline QString windowName(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->objectName();
}

// Closes each modal window and popup a command opens, as soon as it is
// shown: the close is queued, so it runs in the window's own event loop
// (a dialog's exec(), a menu's popup) once that loop has started. A window
// shown first and made modal later is met by a zero-time timer, which runs
// in every pass of whatever event loop is running (no clock is waited on).
// Notes the names of what it closed. The window being walked (`walked`,
// itself modal when its opener shows it so) stays.
class ModalCloser : public QObject {
public:
    ModalCloser(QStringList& names, QWidget* walked) : m_names(names), m_walked(walked)
    {
        qApp->installEventFilter(this);
        m_idle.setInterval(0);
        QObject::connect(&m_idle, &QTimer::timeout, this, [this] {
            if (QWidget* popup = QApplication::activePopupWidget())
                closeLater(popup);
            else if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != m_walked)
                closeLater(modal);
        });
        m_idle.start();
    }
    ~ModalCloser() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Show && w && w->isWindow() && w != m_walked
            && (w->isModal() || w->windowType() == Qt::Popup))
            closeLater(w);
        return false;
    }

private:
    void closeLater(QWidget* w)
    {
        if (m_closing.contains(w))
            return;
        m_closing << w;
        m_names << windowName(w);
        QMetaObject::invokeMethod(w, [this, w] {
            m_closing.removeAll(w);
            if (auto* p = qobject_cast<QProgressDialog*>(w))
                p->cancel();
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            else
                w->close();
        }, Qt::QueuedConnection);
    }

    QStringList& m_names;
    QPointer<QWidget> m_walked;
    QList<QPointer<QWidget>> m_closing;
    QTimer m_idle;
};

// Runs what a command left queued (posted events, zero timers, deferred
// deletions) until nothing is left.
inline void settle()
{
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents);
    }
}

class CommandWalk : public WorkspaceTest {
protected:
    void installWindows() override { installCrmWindows(main.get()); }

    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // What the commands write for the user to open (the contacts table's
        // workbook, a copy of a letter's attachment) goes to a temporary
        // folder of the walks' own, made once a process (a folder the program
        // made in it stays in use) and removed when the process ends.
        static const QTemporaryDir temp;
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        // A file a command writes under a name typed without a folder goes
        // there too, not into the folder the tests run in.
        QDir::setCurrent(temp.path());
        g_previousHandler = qInstallMessageHandler(collectDroppedErrors);
        // Questions are answered No (or Cancel), inputs are cancelled: the
        // walk looks at what each command says, it changes nothing. With
        // m_answerYes, questions are answered Yes (or OK) and inputs take
        // what they propose (a text where they propose none).
        setDialogResponder([this](const DialogRequest& rq) {
            // A message without a text tells the user nothing.
            if (!rq.text.trimmed().isEmpty())
                m_said << rq.text.left(120);
            if (const QString fault = unfitText(rq); !fault.isEmpty())
                m_unfit << QStringLiteral("%1: %2").arg(fault, rq.text.left(300));
            DialogReply r;
            using Kind = DialogRequest::Kind;
            if (rq.kind == Kind::Message || rq.kind == Kind::CrmError) {
                r.result = Answer::Ok;
            } else if (!m_answerYes || rq.kind == Kind::InputPassword) {
                r.result = (rq.buttons & MessageButton::No) ? Answer::No : Answer::Cancel;
            } else if (rq.kind == Kind::Question) {
                r.result = (rq.buttons & MessageButton::Yes) ? Answer::Yes : Answer::Ok;
            } else {
                r.result = Answer::Ok;
                r.value = rq.value.isEmpty() ? QStringLiteral("Проверка") : rq.value;
                r.checked = rq.checked;
                r.dateTime = rq.dateTime.isValid() ? rq.dateTime : QDateTime::currentDateTime();
            }
            return r;
        });
    }
    void TearDown() override
    {
        // The windows close while questions are still answered: a card left
        // in design mode asks whether to keep its layout when it closes, and
        // with the desktop's message box back nobody would answer.
        closeNewWindows({});
        ContactCardWindow::freeCard(false);
        QApplication::processEvents();
        setDialogResponder(nullptr);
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

    // The first contact ("Иванов") as the card shows it whole: a phone and
    // an e-mail, a note, a picture field, a table of values, a table of
    // links with a row, a page "Звонки" with a row holding a file, a history
    // entry and a letter filed with the contact.
    void prepareCard()
    {
        run("insert into field_type (Field_Type_Sql, Field_Type_Name) values "
            "('varchar(250)', 'строка'), ('int', 'целое число'), ('datetime', 'дата'), ('image', 'файл')");
        run("create table if not exists Contacts_SqlScript (id bigint generated by default as identity primary key, "
            "Event varchar(250), SQL_SCRIPT text)");
        page = makeTestPage(conn, QStringLiteral("Звонки"), {{"Тема", "строка"}, {"Сумма", "целое число"}, {"Когда", "дата"},
                                                             {"Телефон", "строка"}, {"Файл", "файл"}});
        run(QStringLiteral(
            "ALTER TABLE Contacts ADD COLUMN email varchar(250) DEFAULT '';"
            "ALTER TABLE Contacts ADD COLUMN Note text DEFAULT '';"
            "ALTER TABLE Contacts ADD COLUMN Photo bytea;"
            "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('email', 'E-mail', 0), ('Note', 'Заметка', 0), "
            "('Photo', 'Фото', 0);"
            "INSERT INTO POST_FIELD (Field) VALUES ('email');"
            "INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, X, Y, ShowButton, ColumnWidth, "
            "ColumnIndex, ColumnVisible, ItIsNewElement, LinkGridLevel, LinkGridParent) VALUES "
            "('LinkEdit', 'LinkEdit', 1, 'email', 1, 10, 120, 0, 120, 5, 1, 0, 0, 0), "
            "('Memo', 'Memo', 1, 'Note', 1, 10, 150, 0, 0, 0, 0, 0, 0, 0), "
            "('SqlImage', 'SqlImage', 1, 'Photo', 1, 300, 10, 0, 0, 0, 0, 0, 0, 0), "
            "('Grid', 'Grid', 1, 'Edit2', 1, 300, 120, 0, 0, 0, 0, 0, 0, 0), "
            "('LinkGrid', 'LinkGrid', 1, 'Связи', 1, 10, 260, 0, 0, 0, 0, 0, 0, 0);"
            "INSERT INTO component_position (id_user, id_component, X, Y, Width, Height, SizeText, Color, FontColor, "
            "TabNumber) SELECT 1, id, X, Y, 250, 100, 8, 16777215, 0, 0 FROM contacts_design "
            "WHERE Component in ('Memo', 'SqlImage', 'Grid', 'LinkGrid')"));
        const qint64 contact = scalar(QStringLiteral("select min(id_contacts) from Contacts")).toLongLong();
        run(QStringLiteral(
            "UPDATE Contacts SET Edit3 = '+7 495 123-45-67', email = 'ivanov@example.org', Note = 'Звонить утром' "
            "WHERE id_contacts = %1;"
            "INSERT INTO Contacts_AdditionalInfo (id_contacts, name, comment, id_parent) VALUES (%1, 'ООО Ромашка', '', 0);"
            "INSERT INTO HistoryContacts (date, Message, id_user, id_contacts, id_usertask) "
            "VALUES (now() - interval '1 day', 'Договорились о встрече', 1, %1, 0);"
            "INSERT INTO %2 (id_contacts, id_user, daterecord, \"1\", \"4\", \"5\") "
            "VALUES (%1, 1, now(), 'Первый звонок', '+7 495 765-43-21', '\\x89504e47'::bytea);"
            "INSERT INTO FilesAttr (TableField, NameFile, id_page) VALUES ('%3.[5]', 'схема.png', (SELECT max(id) FROM %2));"
            "INSERT INTO POST_USER_SMTP (id_user, smtp_post_address) VALUES (1, 'me@example.org');"
            "INSERT INTO POST_DATABASE (id_user, id_contacts, \"from\", \"to\", Subject, FromDateCreate, ImageIndex, "
            "Body, guid) VALUES (1, %1, 'ivanov@example.org', 'me@example.org', 'Встреча', now(), 1, 'До встречи', '{F}')")
                .arg(contact)
                .arg(page.toLower(), page));
    }

    // What no command of the read-only card may change: the contacts and
    // everything the card shows of them.
    QString contactData()
    {
        QString all;
        for (const QString& table : {QStringLiteral("Contacts"), QStringLiteral("Contacts_AdditionalInfo"),
                                     QStringLiteral("HistoryContacts"), QStringLiteral("POST_DATABASE"), QStringLiteral("POST_POP3"),
                                     QStringLiteral("POST_POP3_ATTACHMENT"),
                                     QStringLiteral("UserTask"), QStringLiteral("FilesAttr"), page.toLower()})
            all += scalar(QStringLiteral("select string_agg(t::text, ';' order by t::text) from %1 t").arg(table))
                       .toString() + QLatin1Char('\n');
        return all;
    }

    // The card of the grid's first contact, opened afresh with "Открыть" as
    // the user opens it (a command before may have rolled it up, pinned it,
    // stepped to another contact or closed it); `readOnly`: the read-only card.
    QWidget* openCardAfresh(bool readOnly)
    {
        ContactCardWindow::freeCard(false);
        delete ReadOnlyCardWindow::instance();
        QApplication::processEvents();
        showFolder();
        main->menuItem(QStringLiteral("miShowContacts"))->trigger();
        QApplication::processEvents();
        QWidget* card = readOnly ? static_cast<QWidget*>(ReadOnlyCardWindow::instance()) : static_cast<QWidget*>(ContactCardWindow::instance());
        if (!readOnly && ContactCardWindow::instance()) {
            // The history tab is made when the user first opens it: open it
            // and go back, so that its commands are walked too.
            QTabWidget* tabs = ContactCardWindow::instance()->pageControl();
            const int was = tabs->currentIndex();
            tabs->setCurrentWidget(ContactCardWindow::instance()->findChild<QWidget*>(QStringLiteral("tabsheetContactsAdditionalSub")));
            tabs->setCurrentIndex(was);
            QApplication::processEvents();
        }
        return card && card->isVisible() ? card : nullptr;
    }

    // What the read-only card does on a gesture: a click on each link field
    // that holds a text (the first click only gives it the focus) and a
    // double click on the letter. Each must show something.
    QStringList walkReadOnlyGestures()
    {
        QWidget* card = openCardAfresh(true);
        if (!card) {
            ADD_FAILURE() << "the read-only card did not open";
            return {};
        }
        QStringList links;
        for (CardLinkEdit* link : card->findChildren<CardLinkEdit*>())
            if (link->isVisibleTo(card) && !link->text().isEmpty())
                links << link->objectName();
        EXPECT_FALSE(links.isEmpty());
        QStringList silent;
        auto walked = [&](const QString& path, const Outcome& o) {
            if (!o.seen())
                silent << path;
            std::cout << "[walk] " << path.toStdString() << ": " << o.text().toStdString() << std::endl;
        };
        for (const QString& name : links) {
            m_walked = openCardAfresh(true);
            QPointer<CardLinkEdit> link = m_walked->findChild<CardLinkEdit*>(name);
            const QString before = m_dataLook ? m_dataLook() : QString();
            walked(QStringLiteral("ReadOnlyCardWindow / click on ") + name, fire([link] {
                       QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, 4));
                       if (link)
                           QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, 4));
                   }));
            if (m_dataLook)
                EXPECT_EQ(m_dataLook(), before) << name.toStdString() << " changed the data";
        }
        m_walked = openCardAfresh(true);
        if (const std::function<void()> doubleClick = letterDoubleClick(m_walked))
            walked(QStringLiteral("ReadOnlyCardWindow / double click on a letter"), fire(doubleClick));
        m_walked = nullptr;
        return silent;
    }

    // A double click on a letter of the read-only card's mail tab (the tab
    // opened first), as the letter list reports it: the received letter
    // (the one with a POP3 number and an attachment) when there is one;
    // none when the card shows no letter.
    std::function<void()> letterDoubleClick(QWidget* card)
    {
        auto* letters = card->findChild<GridView*>(QStringLiteral("gridPost"));
        reveal(letters, card);
        settle();
        if (letters->gridModel()->displayRowCount() == 0) {
            ADD_FAILURE() << "the read-only card shows no letter";
            return nullptr;
        }
        int row = letters->gridModel()->sourceRowAt(0);
        const int pop3 = letters->columnByName(QStringLiteral("id_post_pop3"));
        for (int r = 0; pop3 >= 0 && r < letters->sourceModel()->rowCount(); ++r)
            if (letters->sourceModel()->index(r, pop3).data().toLongLong() != 0)
                row = r;
        letters->setCurrentSourceRow(row);
        QPointer<QAbstractItemView> view = letters->view();
        // The first shown cell of the letter's row.
        QModelIndex cell = view->currentIndex();
        for (int c = 0; auto* tree = qobject_cast<QTreeView*>(view.data()); ++c)
            if (c >= view->model()->columnCount() || !tree->isColumnHidden(c)) {
                cell = view->model()->index(cell.row(), c);
                break;
            }
        const QPoint at = view->visualRect(cell).center();
        return [view, at] {
            if (view)
                emit view->doubleClicked(view->indexAt(at));
        };
    }

    // The letter window of the read-only card, opened afresh for each
    // command by a double click on the letter (it shows the letter as it
    // came, nothing selected).
    QWidget* openLetterAfresh()
    {
        if (LetterViewerDialog::instance())
            LetterViewerDialog::instance()->reject();
        QWidget* card = openCardAfresh(true);
        const std::function<void()> doubleClick = card ? letterDoubleClick(card) : nullptr;
        if (doubleClick)
            doubleClick();
        QApplication::processEvents();
        return LetterViewerDialog::instance() && LetterViewerDialog::instance()->isVisible() ? LetterViewerDialog::instance() : nullptr;
    }

    // Walks the first contact's card, then, for an ordinary user, its
    // read-only card (the folder made read-only for `role`), where no
    // command may change the data. An administrator's client applies no
    // read-only mark to him, so his walk ends with the editable card.
    QStringList walkCards(int role)
    {
        // The user works with mail, as the start-up finds for a user who may
        // write letters, and has a letter from the contact filed with it.
        run(QStringLiteral("update tUser set postWrite = 1"));
        run(QStringLiteral("INSERT INTO POST_USER_SMTP (id_user, smtp_post_address) VALUES (%1, 'me%1@example.org')")
                .arg(currentUserId));
        // The editable card's commands may delete a letter (its menu's
        // "Удалить сообщение" asks nothing): each walk has one of its own.
        auto fileLetter = [this](const QString& guid) {
            run(QStringLiteral("INSERT INTO POST_DATABASE (id_user, id_contacts, \"from\", \"to\", Subject, FromDateCreate, "
                               "ImageIndex, Body, guid) SELECT %1, min(id_contacts), 'ivanov@example.org', "
                               "'me%1@example.org', 'Счёт', now(), 1, 'Счёт во вложении', '%2' FROM Contacts")
                    .arg(currentUserId)
                    .arg(guid));
        };
        fileLetter(QStringLiteral("{E}"));
        MailCheckService::of(main.get())->unlockPostMenu(true);
        QStringList silent = walkWindow([this] { return openCardAfresh(false); });
        EXPECT_GT(m_lastWalked, 20);
        ContactCardWindow::freeCard(false);
        if (role == 1)
            return silent;
        setRight(folder, role, 1, 1);
        main->refreshTree();
        fileLetter(QStringLiteral("{R}"));
        // A letter received from the contact, with an attachment, for the
        // letter window of the read-only card.
        run(QStringLiteral("WITH l AS (INSERT INTO POST_POP3 (id_user, \"from\", \"to\", Subject, Body, FromDateCreate, guid, "
                           "ImageIndex, BitMultiPart) VALUES (%1, 'ivanov@example.org', 'me%1@example.org', 'Прайс', "
                           "'Прайс во вложении', now(), '{P}', 0, 1) RETURNING id) "
                           "INSERT INTO POST_POP3_ATTACHMENT (POST, ShortFileName, ID_POSTDATABASE) "
                           "SELECT '\\x70726963650a'::bytea, 'прайс.txt', id FROM l")
                .arg(currentUserId));
        m_dataLook = [this] { return contactData(); };
        // The read-only card offers no tool bar, no add menu and no design
        // tab: whatever it still offers must leave the data as it was, its
        // questions answered "Нет" and then "Да".
        for (const bool yes : {false, true}) {
            m_answerYes = yes;
            const QString answered = yes ? QStringLiteral(" (answered Да)") : QStringLiteral(" (answered Нет)");
            std::cout << "[walk] the read-only card," << answered.toStdString() << std::endl;
            QStringList found = walkWindow([this] { return openCardAfresh(true); });
            found << walkReadOnlyGestures();
            // The letter window: what it shows of the letter is what its
            // commands change.
            m_extraLook = [] {
                return LetterViewerDialog::instance() ? QStringList{LetterViewerDialog::instance()->browser()->toHtml(),
                                                    LetterViewerDialog::instance()->browser()->textCursor().selectedText()}
                                      : QStringList();
            };
            found << walkWindow([this] { return openLetterAfresh(); });
            EXPECT_GE(m_lastWalked, 7);
            // A double click on its attachment opens a copy of it.
            if (QWidget* letter = openLetterAfresh()) {
                m_walked = letter;
                auto* files = letter->findChild<QListWidget*>(QStringLiteral("lvAttachment"));
                const QString before = contactData();
                const Outcome o = fire([files] {
                    if (files && files->count() > 0)
                        emit files->itemDoubleClicked(files->item(0));
                });
                std::cout << "[walk] LetterViewerDialog / double click on an attachment: " << o.text().toStdString() << std::endl;
                // (a copy of a name opened before is numbered)
                EXPECT_TRUE(o.opened.value(0).contains(QStringLiteral("/прайс"))) << o.text().toStdString();
                EXPECT_EQ(contactData(), before);
                m_walked = nullptr;
            }
            m_extraLook = nullptr;
            if (LetterViewerDialog::instance())
                LetterViewerDialog::instance()->reject();
            for (const QString& path : std::as_const(found))
                silent << path + answered;
        }
        m_answerYes = false;
        m_dataLook = nullptr;
        delete ReadOnlyCardWindow::instance();
        return silent;
    }

    // The first contact's card in design mode, entered as the user does
    // (its "Редактирование" tab). A card left in design mode is first
    // brought back to work, its changed layout thrown away; what that asked
    // is no part of the next command.
    QWidget* openDesignAfresh();
    // The stored card design of every user (the main grid's column layout,
    // kept in the same rows, is no part of it).
    std::string storedDesign();
    // The design inspector, when it is up.
    static QWidget* inspectorWindow();
    // Walks the design tool bar of the card as the user uses each tool: a
    // creation tool is pressed and the card's empty area clicked where the
    // element goes; "Удалить" is pressed with an element selected and with
    // none; "Выбор" after another tool was pressed; "Инспектор" with the
    // inspector moved away. Each must show something. The stored design
    // is the same after every command: an element a tool stored at once
    // (a panel) is removed again, so each command meets the design as the
    // walk found it. The commands that showed nothing.
    QStringList walkDesignToolBar(const QStringList& only = {});
    // A font as it is drawn (a face the machine lacks is drawn in another).
    static QString fontLook(const QFont& f);
    // What the design card shows of its elements: place, anchors, colours,
    // font, text, tab number, read-only state, a shape's corners and fill,
    // a field's guide button and a grid's tool bar.
    static QStringList designLook(ContactCardWindow* card);
    // The design card of the first contact with `element` selected by a
    // click on it, the inspector filled with it; the inspector.
    QWidget* openInspectorAfresh(const QString& element);
    // A row of the inspector by its name.
    static QTreeWidgetItem* inspectorRow(QWidget* inspector, const QString& name);
    // Opens the editor of a row of the inspector as the user does: a click
    // on the row's value cell. The editor.
    static QWidget* openInspectorCell(QWidget* inspector, const QString& rowName);
    // Types `value` into the open cell editor of the inspector as the user
    // does: a pick list steps to its other item, a text field takes the text
    // in place of the old one; then Enter.
    static void typeIntoInspector(QWidget* inspector, const QString& value);
    // A value a row of the inspector does not hold yet: another number,
    // another colour, another text (a pick list takes its other item).
    static QString otherValue(const QString& rowName, const QString& now);
    // Walks the design inspector for one element of each kind on the card:
    // each button of a shown row is clicked, each row the user may edit gets
    // another value typed and Enter, and "X" a value that is no number. Each
    // must show what it did on the element or say why not; the stored design
    // stays as it was (the design is thrown away after each). The commands
    // that showed nothing.
    QStringList walkInspector();

    // Walks the administration windows, each made and filled as its menu
    // command does, then shown; the commands that showed nothing.
    QStringList walkAdministration()
    {
        showFolder();
        QStringList silent;
        auto walkDialog = [&](const std::function<QWidget*()>& make, const std::function<void(QWidget*)>& ready = nullptr) {
            silent << walkShown(make, ready);
        };
        // A role's rights window, its role loaded as its menu command loads
        // it (through the window's show routine where it has one).
        auto rights = [&](auto* window) {
            showingDbError([window] {
                if constexpr (requires { window->prepareOnShow(); })
                    window->prepareOnShow();
                else
                    window->openRoles();
            });
            return window;
        };
        walkDialog([this] { return new UsersWindow(main.get()); });
        walkDialog([this] { return new NewUserDialog(main.get()); });
        walkDialog([this] { return new RolesDialog(main.get()); });
        walkDialog([this] { return new RoleMembershipDialog(main.get()); });
        walkDialog([this] { return new CardTemplatesWindow(main.get()); });
        walkDialog([&] { return rights(new MenuRightsDialog(main.get())); });
        walkDialog([&] { return rights(new FolderTreeEditRightsDialog(main.get())); });
        walkDialog([&] { return rights(new FolderRightsDialog(main.get())); });
        walkDialog([&] { return rights(new PageRightsDialog(main.get())); });
        walkDialog([&] { return rights(new ColumnRightsDialog(main.get())); });
        walkDialog([&] { return rights(new ReportRightsDialog(main.get())); });
        walkDialog([&] { return rights(new FurtherRightsDialog(main.get())); });
        walkDialog([this] { return new NewDatabaseDialog(main.get()); });
        walkDialog([this] { return new DeleteDatabaseDialog(main.get()); });
        walkDialog([this] { return new RestoreBackupDialog(main.get()); });
        // The configuration workbook goes into a folder of the walk's own.
        QTemporaryDir workbooks;
        walkDialog([this] { return new SaveConfigurationDialog(main.get()); }, [&workbooks](QWidget* w) {
            w->findChild<QLineEdit*>(QStringLiteral("fnEd"))->setText(workbooks.filePath(QStringLiteral("Настройки.xlsx")));
        });
        walkDialog([this] { return new ApplyConfigurationDialog(main.get()); });
        // The receiving server is a port of this machine that nothing
        // listens on: the transfer stays here and is refused at once.
        walkDialog([] {
            auto* move = new MoveDatabaseWindow;
            move->findChild<QLineEdit*>(QStringLiteral("edServer"))->setText(QStringLiteral("127.0.0.1:1"));
            return move;
        });
        return silent;
    }

    // Walks a window `make` makes, shown (again after a command closed it);
    // `ready` readies it as a user would before each command. The window is
    // deleted afterwards. The commands that showed nothing.
    QStringList walkShown(const std::function<QWidget*()>& make, const std::function<void(QWidget*)>& ready = nullptr)
    {
        QPointer<QWidget> window;
        const QStringList silent = walkWindow([&]() -> QWidget* {
            if (!window)
                window = make();
            window->show();
            QApplication::processEvents();
            if (ready)
                ready(window);
            return window;
        });
        delete window;
        return silent;
    }
    // Walks the backup window and the backup scheduler with its job windows,
    // the home folder pointed at a folder of the walk's own; an ordinary
    // user is told what he may not do there. The commands that showed nothing.
    QStringList walkBackupWindows(bool administrator);

    // Starts the program as an ordinary user: a login that is only a member
    // of tarvix_user, signed in as a CRM user of an ordinary role.
    void startOrdinary()
    {
        const int user = addUser(QStringLiteral("Оператор"), {2});
        openWithParents(folder, 2);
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
            // A command may say what it did in a line of its window.
            if (auto* label = qobject_cast<QLabel*>(w))
                look << label->text();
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
            if (auto* grid = qobject_cast<GridView*>(w); grid && grid->sourceModel() && grid->currentSourceRow() >= 0)
                for (int c = 0; c < grid->sourceModel()->columnCount(); ++c)
                    look << grid->sourceModel()->index(grid->currentSourceRow(), c).data().toString();
        look << QApplication::clipboard()->text();
        if (m_extraLook)
            look << m_extraLook();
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
            // Closing one window may delete another (the card takes its
            // inspector along): each is looked at only while it exists.
            QList<QPointer<QWidget>> windows;
            for (QWidget* w : QApplication::topLevelWidgets())
                windows << w;
            for (const QPointer<QWidget>& w : std::as_const(windows)) {
                if (!w || !w->isVisible() || w == main.get() || w == m_walked || before.contains(w) || qobject_cast<QMenu*>(w))
                    continue;
                const QString name = windowName(w);
                if (!names.contains(name))
                    names << name;
                if (auto* d = qobject_cast<QDialog*>(w.data()))
                    d->reject();
                if (w)
                    w->close();
                if (w && w->isVisible())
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
        m_unfit.clear();
        g_droppedErrors.clear();
        const bool wasChecked = tick && tick->isChecked();
        QApplication::clipboard()->clear();
        const QStringList look = mainWindowLook();
        ModalCloser closer(o.modals, m_walked);
        // As the program's event dispatch runs it: a silent abort ends the
        // command quietly; any other error would be dropped unseen.
        try {
            command();
            settle();
            // A mailing run started by the command reports when it has its tasks.
            MailingRun* mailing = MailingRun::of(main.get());
            EXPECT_TRUE(QTest::qWaitFor([mailing] { return !mailing->busy(); }, testwait::hungMs));
            settle();
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            o.dropped = QString::fromUtf8(e.what());
        } catch (...) {
            o.dropped = QStringLiteral("an error of unknown kind");
        }
        o.said = m_said;
        o.unfit = m_unfit;
        if (o.dropped.isEmpty() && !g_droppedErrors.isEmpty() && o.said.isEmpty())
            o.dropped = QStringLiteral("failed without a message: ") + g_droppedErrors.join(QStringLiteral(" | "));
        o.opened = m_urls.opened + m_office.openedFiles();
        m_urls.opened.clear();
        m_office.starts.clear();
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
        for (QAction* top : main->mainMenu->topItems())
            visibleCommands(top, QString(), out, true);
        for (QMenu* menu : {main->findChild<QMenu*>(QStringLiteral("pmMainGrid")), main->pmLeftTree}) {
            emit menu->aboutToShow();
            for (QAction* a : menu->actions())
                visibleCommands(a, menu->objectName() + QStringLiteral(" / "), out, true);
        }
        for (QAction* a : main->leftToolBar->actions())
            visibleCommands(a, main->leftToolBar->objectName() + QStringLiteral(" / "), out, true);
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
        for (ToolBarButton* b : main->findChild<QToolBar*>(QStringLiteral("tbMainGrid"))->findChildren<ToolBarButton*>()) {
            if (b->linkedMenuItem() || !b->shown() || !b->isEnabled())
                continue;
            QPointer<ToolBarButton> button = b;
            const Outcome o = fire([button] { if (button && button->isEnabled()) button->click(); });
            if (!o.seen())
                silent << QStringLiteral("tbMainGrid / %1").arg(b->objectName());
            std::cout << "[walk] tbMainGrid / " << b->objectName().toStdString() << ": " << o.text().toStdString()
                      << std::endl;
        }
        EXPECT_GT(walked.size(), 40);
        return silent;
    }

    // Brings forward the tabs that hold `w`, as the user opens a tab before
    // using what is on it.
    static void reveal(QWidget* w, QWidget* window)
    {
        for (QWidget* p = w ? w->parentWidget() : nullptr; p && p != window; p = p->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(p))
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->widget(i)->isAncestorOf(w) && tabs->isTabEnabled(i) && tabs->isTabVisible(i))
                        tabs->setCurrentIndex(i);
    }

    // Makes the command `name` of the window ready as the user would: opens
    // the tab that holds it (for a menu, the tab of the control that pops it
    // up), focuses the first row of each shown grid that has none, and lets
    // the menus update their items.
    static void prepareCommand(QWidget* window, QAction* a, QAbstractButton* b)
    {
        QMenu* contextMenu = nullptr;
        if (a) {
            for (QObject* holder : a->associatedObjects())
                if (auto* menu = qobject_cast<QMenu*>(holder)) {
                    reveal(menu->parentWidget(), window);
                    contextMenu = menu;
                } else if (auto* hw = qobject_cast<QWidget*>(holder)) {
                    reveal(hw, window);
                }
        } else {
            reveal(b, window);
        }
        QApplication::processEvents();
        for (GridView* grid : window->findChildren<GridView*>())
            if (grid->isVisible() && grid->sourceModel() && grid->currentSourceRow() < 0
                && grid->gridModel()->displayRowCount() > 0)
                grid->setCurrentSourceRow(grid->gridModel()->sourceRowAt(0));
        for (QMenu* menu : window->findChildren<QMenu*>())
            emit menu->aboutToShow();
        if (contextMenu)
            popUpContextMenu(contextMenu, window);
    }

    // Asks each shown control of the window for its context menu as a right
    // click over its focused row does, until `menu` comes up (then closed
    // again): the menu's commands then stand as the user meets them.
    static void popUpContextMenu(QMenu* menu, QWidget* window)
    {
        for (QWidget* c : window->findChildren<QWidget*>()) {
            if (c->contextMenuPolicy() != Qt::CustomContextMenu || !c->isVisibleTo(window))
                continue;
            QPoint at = c->rect().center();
            if (auto* view = qobject_cast<QAbstractItemView*>(c); view && view->currentIndex().isValid())
                at = view->visualRect(view->currentIndex()).center();
            emit c->customContextMenuRequested(at);
            const bool shown = menu->isVisible();
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (shown)
                return;
        }
    }

    // A menu is reached through the button that drops it down (when that
    // is shown and enabled), else as the context menu of the control it
    // belongs to (when that is shown).
    static bool menuReachable(QMenu* menu, QWidget* window)
    {
        for (QToolButton* b : window->findChildren<QToolButton*>())
            if (b->menu() == menu)
                return b->isEnabled() && b->isVisibleTo(window);
        QWidget* owner = menu->parentWidget();
        return !owner || owner == window || owner->isVisibleTo(window);
    }

    // Walks the commands of a window: the actions of its menus and tool
    // bars and its tool buttons, each found anew by name in the window
    // `open` gives (opened again when a command closed it). The commands
    // that showed nothing. With a `dataLook` set, a command must leave it
    // as it was.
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
        // Tool and push buttons of the window (a tab bar's own scroll
        // arrows are no command of the window).
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if ((qobject_cast<QToolButton*>(b) || qobject_cast<QPushButton*>(b)) && !b->objectName().isEmpty()
                && !(qobject_cast<QToolButton*>(b) && static_cast<QToolButton*>(b)->defaultAction())
                && !qobject_cast<QTabBar*>(b->parentWidget()) && !names.contains(b->objectName())
                && !b->objectName().startsWith(QLatin1String("qt_")))
                names << b->objectName();
        std::cout << "[walk] " << windowClass.toStdString() << ": " << names.size() << " commands" << std::endl;
        QStringList silent;
        int walked = 0;
        for (const QString& name : names) {
            if (skip.contains(name))
                continue;
            m_walked = open();
            if (!m_walked)
                break;
            QPointer<QAction> a = m_walked->findChild<QAction*>(name);
            QPointer<QAbstractButton> b = a ? nullptr : m_walked->findChild<QAbstractButton*>(name);
            if (!a && !b)
                continue;
            prepareCommand(m_walked, a, b);
            bool usable = false;
            if (a) {
                usable = a->isEnabled() && a->isVisible();
                // An action reachable from nowhere (no visible menu or bar holds it) is no command.
                bool placed = false;
                for (QObject* holder : a->associatedObjects())
                    if (auto* hw = qobject_cast<QWidget*>(holder);
                        hw && (qobject_cast<QMenu*>(hw) ? menuReachable(static_cast<QMenu*>(hw), m_walked) : hw->isVisibleTo(m_walked)))
                        placed = true;
                usable = usable && placed;
            } else {
                usable = b->isEnabled() && b->isVisibleTo(m_walked);
            }
            if (!usable) {
                std::cout << "[walk] " << windowClass.toStdString() << " / " << name.toStdString()
                          << ": not offered now" << std::endl;
                continue;
            }
            ++walked;
            const QString path = windowClass + QStringLiteral(" / ") + name
                                 + QStringLiteral(" \"%1\"").arg(a ? a->text() : b->text());
            const QString dataBefore = m_dataLook ? m_dataLook() : QString();
            const Outcome o = fire([a, b] {
                if (a && a->isEnabled())
                    a->trigger();
                else if (b && b->isEnabled())
                    b->click();
            }, a);
            if (!o.seen())
                silent << path;
            m_walkSaid << o.said;
            if (m_dataLook) {
                const QString dataAfter = m_dataLook();
                EXPECT_EQ(dataAfter, dataBefore) << path.toStdString() << " changed the data";
            }
            std::cout << "[walk] " << path.toStdString() << ": " << o.text().toStdString() << std::endl;
        }
        m_walked = nullptr;
        m_lastWalked = walked;
        return silent;
    }

    int folder = 0;
    QString page;   // the page of prepareCard()
    QStringList m_said;
    QStringList m_unfit;    // what of m_said no user should meet
    UrlCatcher m_urls;
    testoffice::OfficeStarts m_office;
    QPointer<QWidget> m_walked;
    // What the walked window may not change (empty: no check).
    std::function<QString()> m_dataLook;
    // More of what a command may change, beyond the main window and the
    // walked window (empty: nothing more).
    std::function<QStringList()> m_extraLook;
    int m_lastWalked = 0;   // commands the last walk of a window triggered
    QStringList m_walkSaid; // what the commands of the walks said
    bool m_answerYes = false;   // questions are answered Yes, inputs accepted
};

} // namespace commandwalk
