// Pictures of the windows a user meets first: the main window, the login
// dialog with its options open, a message, the merge window, the message of
// an export, the card at its first opening, on a page tab and in design mode
// with its inspector, the HTML card, and the films and search windows over
// the main window, the administrator's windows of column rights and of a
// page, the contacts-tasks window and an advanced report's result. They go
// to the folder named by TARVIX_SCREENS_DIR (a folder
// of the test's own otherwise); each window is also checked for texts cut
// short: every label and button is as wide as its text.
#include "platform/registry/Registry.h"
#include "admin/ColumnRightsDialog.h"
#include "card/CardDesignHooks.h"
#include "card/CardPageTab.h"
#include "card/HtmlCardWindow.h"
#include "contacts/ContactsWorkspace.h"
#include "contacts/ContactSearchWindow.h"
#include "contacts/MergeContactsDialog.h"
#include "design/DesignWindows.h"
#include "design/ElementPropertiesWindow.h"
#include "design/PagesDialog.h"
#include "platform/widgets/DateCodec.h"
#include "reports/AdvReportResultWindow.h"
#include "shell/TarvixApplication.h"
#include "shell/MessageWindows.h"
#include "shell/VideoLessonsWindow.h"
#include "shell/CrmLoginDialog.h"
#include "warehouse/OrderWindows.h"
#include "tests/advreport/AdvRunFixture.h"
#include "tests/card/PageGridFixture.h"
#include "tests/tasks/WorkflowFixture.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/support/Screen1366x768.h"
#include "tests/support/WindowChecks.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QLabel>
#include <QPointer>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

namespace {

QString screensFolder()
{
    static QTemporaryDir own;
    const QString named = qEnvironmentVariable("TARVIX_SCREENS_DIR");
    const QString folder = named.isEmpty() ? own.path() : named;
    QDir().mkpath(folder);
    return folder;
}

// Writes the picture of `window` as `name`.png and checks its texts. On a
// real display (a window manager framing the windows) the whole screen is
// drawn as `name`-screen.png too, frames and title bars included, and the
// frame must be on the screen.
void picture(QWidget* window, const QString& name)
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const bool framed = QGuiApplication::platformName() == QLatin1String("xcb");
    if (framed) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << name.toStdString();
        // The window manager frames and places it: the picture waits until
        // the window knows its frame, then until the X server has done
        // every request made so far.
        EXPECT_TRUE(QTest::qWaitFor([window] {
            return window->windowHandle() && !window->windowHandle()->frameMargins().isNull();
        }, testwait::hungMs)) << name.toStdString() << ": no frame";
        QGuiApplication::sync();
    }
    const QString file = screensFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    const QPixmap shot = window->grab();
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    if (framed && window->screen()) {
        const QString whole = screensFolder() + QLatin1Char('/') + name + QStringLiteral("-screen.png");
        EXPECT_TRUE(window->screen()->grabWindow(0).save(whole)) << whole.toStdString();
        const QStringList off = windowchecks::offScreen(window);
        const QMargins m = window->windowHandle()->frameMargins();
        EXPECT_TRUE(off.isEmpty()) << name.toStdString() << ": " << off.join(QLatin1Char(' ')).toStdString()
                                   << " margins " << m.left() << "," << m.top() << "," << m.right() << "," << m.bottom()
                                   << " geometry " << window->x() << "," << window->y() << " " << window->geometry().y();
    }
    const QStringList cut = windowchecks::cutTexts(window) + windowchecks::cutItems(window);
    EXPECT_TRUE(cut.isEmpty()) << name.toStdString() << ": " << cut.join(QStringLiteral("; ")).toStdString();
}

// The program's own look: Russian texts of Qt's dialogs, windows fitted to
// the screen, tool bars that show every command, read-only fields.
void lookAsTheProgram()
{
    static const bool done = [] {
        TarvixApplication::speakRussian(qApp);
        TarvixApplication::keepWindowsAboveTheirOpener(qApp);
        TarvixApplication::showEveryToolCommand(qApp);
        TarvixApplication::keepWindowsOnScreen(qApp);
        TarvixApplication::showReadOnlyFieldsReadOnly(qApp);
        return true;
    }();
    Q_UNUSED(done);
}

// Runs `act` on the modal window once it is up.
void whenModal(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(10, [act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            whenModal(act);
            return;
        }
        act(w);
    });
}

class MainScreens : public WorkspaceTest {
protected:
    void SetUp() override
    {
        lookAsTheProgram();
        WorkspaceTest::SetUp();
    }
};

class WorkflowScreens : public WorkflowTest {
protected:
    void SetUp() override
    {
        lookAsTheProgram();
        WorkflowTest::SetUp();
    }
};

class ReportScreens : public AdvRunTest {
protected:
    void SetUp() override
    {
        lookAsTheProgram();
        AdvRunTest::SetUp();
    }
};

class CardScreens : public PageGridTest {
protected:
    void SetUp() override
    {
        lookAsTheProgram();
        PageGridTest::SetUp();
        installDesignWindows();
    }
    void TearDown() override
    {
        cardDesignMode = false;
        cardLayoutChanged = false;
        delete ElementPropertiesWindow::instance();
        PageGridTest::TearDown();
    }
};

} // namespace

TEST_F(MainScreens, MainWindowLoginAndMessage)
{
    const int folder = addFolder(QStringLiteral("Клиенты Москвы"));
    for (const char* name : {"Иванов Сергей", "Петрова Анна", "ООО «Северный ветер»"})
        addContact(folder, {{QStringLiteral("Edit1"), QString::fromUtf8(name)},
                            {QStringLiteral("Edit2"), QStringLiteral("Москва")},
                            {QStringLiteral("Edit3"), QStringLiteral("+7 495 123-45-67")}});
    // A folder deep in the tree with a long name reads whole.
    int deep = folder;
    for (const char* name : {"Оптовые покупатели", "Северо-Западный федеральный округ",
                             "Санкт-Петербург и Ленинградская область", "Действующие договоры поставки мебели"})
        deep = addFolder(QString::fromUtf8(name), deep);
    main->refreshTree();
    main->resize(1366, 768);
    main->show();
    choose(folder);
    main->leftTreeList->expandAll();
    picture(main.get(), QStringLiteral("main-window"));

    // The login dialog with its options open.
    CrmLoginDialog login(main.get());
    login.prepareOnShow();
    login.show();
    login.cbSettings->setChecked(true);
    login.cbSettingsClick();
    picture(&login, QStringLiteral("login-options"));
    EXPECT_EQ(windowchecks::offScreen(&login), QStringList());
    login.hide();

    // A question through the message service, drawn by the real window.
    setDialogResponder(nullptr);
    whenModal([](QWidget* w) {
        picture(w, QStringLiteral("message"));
        if (auto* no = w->findChild<QPushButton*>(QStringLiteral("No")))
            no->click();
        else
            w->close();
    });
    askUser(QStringLiteral("Сохранить изменения в карточке контакта «Иванов Сергей»?"), MessageKind::Question,
                   MessageButton::Yes | MessageButton::No);

    // The merge window: the contacts by name.
    {
        MergeContactsDialog merge(main.get());
        merge.prepareOnShow();
        merge.cbSourche->setCurrentIndex(0);
        merge.cbDestination->setCurrentIndex(1);
        merge.show();
        picture(&merge, QStringLiteral("merge-window"));
        merge.hide();
    }

    // The grid's export where no spreadsheet program is found: the message
    // names the file.
    const QByteArray path = qgetenv("PATH"), dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("PATH", QByteArray("/nonexistent"));
    qputenv("XDG_DATA_DIRS", QByteArray("/nonexistent"));
    whenModal([](QWidget* w) {
        picture(w, QStringLiteral("export-message"));
        w->close();
    });
    QTemporaryDir exported;
    exportContactsGrid(main.get(), true, exported.filePath(QStringLiteral("Контакты.xlsx")));
    qputenv("PATH", path);
    qputenv("XDG_DATA_DIRS", dataDirs);
}

// The rights to the contact columns: every check column's title whole.
TEST_F(MainScreens, ColumnRights)
{
    main->show();
    ColumnRightsDialog columns(main.get());
    columns.openRoles();
    columns.show();
    picture(&columns, QStringLiteral("column-rights"));
    // Grown for its columns, it grows no further than they need.
    QTreeView* view = columns.grid->view();
    const int spare = view->viewport()->width() - view->header()->length();
    EXPECT_GE(spare, 0);
    if (columns.width() > 480)
        EXPECT_LE(spare, view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view) + 4);
}

// The contacts-tasks window: the stage's begin and due show in one form,
// the date alone, whatever time of day the stored values hold.
TEST_F(WorkflowScreens, ContactTasks)
{
    const int st = state(QStringLiteral("Работа с клиентом"));
    const int s1 = stage(st, QStringLiteral("Первый звонок"), 5);
    const QDate begin(2026, 3, 5), due(2026, 3, 10);
    const int a = member(QStringLiteral("ООО «Северный ветер»"), 1, s1, begin, due);
    member(QStringLiteral("Иванов Сергей"), 1, s1, begin, due);
    run(QStringLiteral("update Contact_Responsible set date_begin = date_begin + interval '14 hours 35 minutes', "
                       "date_end = date_end + interval '9 hours' where id_contacts = %1").arg(a));
    main->show();
    ContactTasksWindow* w = openWindow();
    ASSERT_NE(w, nullptr);
    focus(-s1);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->listRowCount() == 2; }, testwait::hungMs));
    picture(w, QStringLiteral("contact-tasks"));
    GridView* grid = w->gridForContacts;
    for (const char* column : {"date_begin", "date_end"}) {
        const int c = w->qryContacts->columnIndex(QString::fromLatin1(column));
        ASSERT_GE(c, 0) << column;
        const QDate day = QString::fromLatin1(column) == QLatin1String("date_begin") ? begin : due;
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(datecodec::displayText(grid->gridModel()->indexForSourceRow(row, c).data()).toStdString(),
                      datecodec::dateText(day).toStdString())
                << column << " row " << row;
    }
}

// An advanced report's result opens wide enough for its columns.
TEST_F(ReportScreens, AdvancedReportResult)
{
    const int id = freeSqlReport(QStringLiteral(
        "select id_contacts as \"№\", Edit1 as \"Контакт\", 'Москва, Тверская улица' as \"Адрес доставки\", "
        "num1 * 1000.5 as \"Сумма\", DateEdit1 as \"Дата сделки\", 'Менеджер отдела продаж' as \"Ответственный\" "
        "from Contacts order by id_contacts"));
    main->show();
    const advreport::RunResult r = advreport::runAdvReport(id, QStringLiteral("Сделки по клиентам"));
    ASSERT_EQ(r.outcome, advreport::RunResult::Outcome::Shown) << r.message.toStdString();
    AdvReportResultWindow* w = AdvReportResultWindow::instance();
    ASSERT_NE(w, nullptr);
    picture(w, QStringLiteral("advanced-report-result"));
    QHeaderView* header = w->resultGrid->view()->header();
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c))
            EXPECT_LE(header->sectionPosition(c) + header->sectionSize(c), w->resultGrid->view()->viewport()->width())
                << header->model()->headerData(c, Qt::Horizontal).toString().toStdString() << " beyond the window";
}

// The windows a user keeps open beside the main window (the films, the
// search, the two order windows) stay above it when the user goes back to
// the main window, and open again where they were closed.
TEST_F(MainScreens, FilmsAndSearchStayAboveTheMainWindow)
{
    main->resize(1366, 768);
    main->show();
    QApplication::setActiveWindow(main.get());
    const auto above = [this](QWidget* window, const QString& name) {
        ASSERT_NE(window, nullptr) << name.toStdString();
        picture(window, name);
        // Back to the main window, as a click on it would.
        main->activateWindow();
        main->raise();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        EXPECT_TRUE(QTest::qWaitFor([this] { return main->isActiveWindow(); }, testwait::hungMs)) << name.toStdString();
        QGuiApplication::sync();
        const QStringList stacking = windowchecks::stackingOrder();
        const QString mainId = QString::number(main->winId()), windowId = QString::number(window->winId());
        ASSERT_TRUE(stacking.contains(mainId) && stacking.contains(windowId)) << stacking.join(u' ').toStdString();
        EXPECT_GT(stacking.indexOf(windowId), stacking.indexOf(mainId)) << name.toStdString() << " dropped behind";
        picture(main.get(), name + QStringLiteral("-over-main"));
    };
    // Closed and opened again, a window comes back where it was, not a frame's
    // width further down and right.
    const auto samePlace = [](const std::function<QWidget*()>& open, const QString& name) {
        QWidget* window = open();
        ASSERT_NE(window, nullptr) << name.toStdString();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            window->close();
            return;
        }
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << name.toStdString();
            EXPECT_TRUE(QTest::qWaitFor([window] { return !window->windowHandle()->frameMargins().isNull(); },
                                        testwait::hungMs));
            QGuiApplication::sync();
            const QRect was = window->frameGeometry();
            QPointer<QWidget> gone = window;
            window->close();
            EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, testwait::hungMs)) << name.toStdString();
            window = open();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << name.toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry() == was; }, testwait::hungMs))
                << name.toStdString() << " round " << round << ": was " << was.x() << "," << was.y() << " "
                << was.width() << "x" << was.height() << ", now " << window->frameGeometry().x() << ","
                << window->frameGeometry().y() << " " << window->frameGeometry().width() << "x"
                << window->frameGeometry().height();
        }
        window->close();
    };
    VideoLessonsWindow::run();
    above(VideoLessonsWindow::instance(), QStringLiteral("films"));
    VideoLessonsWindow::instance()->close();
    ContactSearchWindow::run();
    above(ContactSearchWindow::instance(), QStringLiteral("search"));
    ContactSearchWindow::instance()->close();
    NewOrderWindow::openWindow();
    above(NewOrderWindow::instance(), QStringLiteral("new-order"));
    NewOrderWindow::instance()->close();
    OrderListWindow::openWindow();
    above(OrderListWindow::instance(), QStringLiteral("orders"));
    OrderListWindow::instance()->close();
    samePlace([] { NewOrderWindow::openWindow(); return static_cast<QWidget*>(NewOrderWindow::instance()); },
              QStringLiteral("new-order"));
    samePlace([] { OrderListWindow::openWindow(); return static_cast<QWidget*>(OrderListWindow::instance()); },
              QStringLiteral("orders"));
    samePlace([] { ContactSearchWindow::run(); return static_cast<QWidget*>(ContactSearchWindow::instance()); },
              QStringLiteral("search"));
}

// The program ends with the main window at a place of the user's and starts
// again: the new main window's frame comes back to the same place and size,
// start after start, though the login dialog opened over it before it was
// shown. The first place kept is smaller than the window can be.
TEST_F(MainScreens, MainWindowStartsWhereItWasClosed)
{
    const bool framed = QGuiApplication::platformName() == QLatin1String("xcb");
    const auto shown = [this, framed] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        if (framed) {
            EXPECT_TRUE(QTest::qWaitFor([this] {
                return !main->windowHandle()->frameMargins().isNull() && main->frameGeometry().contains(main->geometry());
            }, testwait::hungMs));
        }
        QGuiApplication::sync();
    };
    {
        Registry kept(main->objectName());
        for (const auto& [key, value] : {std::pair{"LeftForm", "61"}, {"TopForm", "43"}, {"WidthForm", "300"},
                                         {"HeightForm", "200"}, {"Maximized", "0"}})
            kept.writeString(QString::fromLatin1(key), QString::fromLatin1(value));
    }
    main->restoreWindowPlacement();
    shown();
    if (framed)
        EXPECT_TRUE(QTest::qWaitFor([this] { return main->frameGeometry().topLeft() == QPoint(61, 43); },
                                    testwait::hungMs))
            << main->frameGeometry().x() << "," << main->frameGeometry().y();
    const QRect was = main->frameGeometry();
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        main->storeRegistryLayout();
        main->close();
        startAs(1);
        {
            // As the program starts: the login dialog comes first, over the
            // main window not yet shown.
            CrmLoginDialog login(main.get());
            login.prepareOnShow();
            login.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&login));
            login.hide();
        }
        main->restoreWindowPlacement();
        shown();
        EXPECT_TRUE(QTest::qWaitFor([&] { return main->frameGeometry() == was; }, testwait::hungMs))
            << "was " << was.x() << "," << was.y() << " " << was.width() << "x" << was.height() << ", now "
            << main->frameGeometry().x() << "," << main->frameGeometry().y() << " " << main->frameGeometry().width()
            << "x" << main->frameGeometry().height();
    }
}

TEST_F(CardScreens, PageTabAndDesignMode)
{
    addField(QStringLiteral("Edit1"), QStringLiteral("varchar(250) NOT NULL DEFAULT ''"), QStringLiteral("Название"));
    addField(QStringLiteral("Edit2"), QStringLiteral("varchar(250) NOT NULL DEFAULT ''"), QStringLiteral("Телефон"));
    addElement(QStringLiteral("Label"), 1, QStringLiteral("Название"), {10, 10, 100, 20});
    addElement(QStringLiteral("Edit"), 1, QStringLiteral("Edit1"), {120, 10, 220, 21}, look({{"TabNumber", 1}}));
    addElement(QStringLiteral("Label"), 2, QStringLiteral("Телефон"), {10, 40, 100, 20});
    addElement(QStringLiteral("Edit"), 2, QStringLiteral("Edit2"), {120, 40, 220, 21}, look({{"TabNumber", 2}}));
    const int contact = addContact({{"Edit1", "ООО «Северный ветер»"}, {"Edit2", "+7 495 123-45-67"}});
    const QString page = makePage(QStringLiteral("Сделки"), {{"Товар", "строка"}, {"Количество", "целое число"},
                                                             {"Сумма", "дробное число"}, {"Дата сделки", "дата"}});
    addRow(page, QStringLiteral("\"1\", \"2\", \"3\", \"4\""),
           QStringLiteral("%1, 1, now(), 'Стол письменный', 3, 45999.9, '2026-03-05'").arg(contact));
    addRow(page, QStringLiteral("\"1\", \"2\", \"3\", \"4\""),
           QStringLiteral("%1, 1, now(), 'Кресло', 12, 13235, '2026-03-06'").arg(contact));

    CardPageTab* tab = openPage(contact, page);
    ASSERT_NE(tab, nullptr);
    ContactCardWindow* card = ContactCardWindow::instance();
    ASSERT_NE(card, nullptr);
    // As the card first opens, then at a size of the user's.
    picture(card, QStringLiteral("card-first-opening"));
    card->resize(1000, 640);
    picture(card, QStringLiteral("card-page"));

    card->findChild<QTabWidget*>(QStringLiteral("tabsheetContactsPlus"))->setCurrentIndex(0);
    card->findChild<QTabBar*>(QStringLiteral("tbForEdit"))->setCurrentIndex(1);
    ASSERT_TRUE(cardDesignMode);
    picture(card, QStringLiteral("card-design"));
    // The inspector of an element bound to a field: every caption whole.
    QWidget* edit = card->element(QStringLiteral("Edit1"));
    ASSERT_NE(edit, nullptr);
    card->selectElement(edit);
    ASSERT_NE(ElementPropertiesWindow::instance(), nullptr);
    ASSERT_TRUE(ElementPropertiesWindow::instance()->isVisible());
    picture(ElementPropertiesWindow::instance(), QStringLiteral("card-design-inspector"));
    dialogs.queueResult(Answer::No);
    card->findChild<QTabBar*>(QStringLiteral("tbForEdit"))->setCurrentIndex(0);

    // The page's editor: its binding button holds its caption.
    {
        PagesDialog pages;
        pages.reopenPages();
        pages.setCurrentRow(0);
        PageEditorDialog editor(&pages);
        editor.show();
        picture(&editor, QStringLiteral("page-editor"));
    }

    // The HTML card of the contact.
    auto* html = new HtmlCardWindow;
    html->show();
    html->showContact(contact);
    picture(html, QStringLiteral("html-card"));
    delete html;
}
