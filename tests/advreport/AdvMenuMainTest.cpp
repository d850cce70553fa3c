// The report menu and the wizard preview's way to the card, on a main
// window of their own.
#include "card/ContactCardWindow.h"
#include "reports/AdvReportRun.h"
#include "reports/AdvReportWizardDialog.h"
#include "reports/ReportMenu.h"
#include "tests/contacts/WorkspaceFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>

namespace {

// Plays the user's part by emitting the menu's aboutToShow signal and calling the wizard's
// handlers, then compares the menu, the database and the contact card. The menu test needs its
// rows and its hook in place before the signal; the preview test needs an open card before the
// double click. The hook and the card live outside the test object, so TearDown releases both
// before the base fixture goes down.
class AdvMenuMain : public WorkspaceTest {
protected:
    void TearDown() override
    {
        advreport::simpleReportMenuItems() = nullptr;
        ContactCardWindow::freeCard(false);
        QApplication::processEvents();
        WorkspaceTest::TearDown();
    }
    // Walks the submenus depth first and adds two spaces for each level, so one flat list also
    // shows the nesting.
    static QStringList captions(QMenu* menu, const QString& indent = QString())
    {
        QStringList out;
        for (QAction* a : menu->actions()) {
            out << indent + a->text();
            if (a->menu())
                out += captions(a->menu(), indent + QStringLiteral("  "));
        }
        return out;
    }
};

} // namespace

TEST_F(AdvMenuMain, OpeningReportsRebuildsTheRunMenu)
{
    const int r = scalar(QStringLiteral("insert into AdvReport (name, \"delete\", Type) values ('Отчет', 0, 0) returning id_advreport")).toInt();
    // The report's entry is put in twice on purpose, with the negated report id, under folder 1.
    // Three rows go in and two must be left after the menu has opened.
    run(QStringLiteral("insert into MENU_ITEM (ITEM, SortIndex, id_parent, id, IsFolder) values ('Папка', 1, 0, 1, 1), "
                       "('Отчет', 2, 1, %1, 0), ('Отчет', 2, 1, %1, 0)").arg(-r));
    int simple = 0;
    // The hook holds a reference to this local counter, so it must not outlive the test.
    advreport::simpleReportMenuItems() = [&] { ++simple; };
    // Set beforehand so that the reset by the menu can be seen.
    advreport::reportForFunnel() = true;
    advreport::installReportMenu();
    QMenu* reports = main->menuItem(QStringLiteral("miReports"))->menu();
    ASSERT_TRUE(reports);
    // A run menu found without entries at start-up comes back with them.
    main->menuItem(QStringLiteral("mmAdvReportLists"))->setVisible(true);
    main->menuItem(QStringLiteral("mmAdvReportLists"))->setEnabled(false);
    // Opened twice: a menu that only added entries would list the folder and the report twice. The
    // hook is called once for each opening.
    for (int i = 0; i < 2; ++i)
        emit reports->aboutToShow();
    EXPECT_TRUE(main->menuItem(QStringLiteral("mmAdvReportLists"))->isEnabled());
    QMenu* lists = main->menuItem(QStringLiteral("mmAdvReportLists"))->menu();
    ASSERT_TRUE(lists);
    EXPECT_EQ(captions(lists), QStringList({"Папка", "  Отчет"})) << "rebuilt, not added to";
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MENU_ITEM")).toInt(), 2);
    EXPECT_FALSE(advreport::reportForFunnel());
    EXPECT_EQ(simple, 2);
}

// A double click on the preview goes to the contact's folder and row and
// refills the card on screen with that contact, on its first page.
TEST_F(AdvMenuMain, PreviewDoubleClickRefillsTheCard)
{
    const int folder = addFolder(QStringLiteral("Клиенты"));
    const int anna = addContact(folder, {{"Edit1", "Анна"}});
    const int boris = addContact(folder, {{"Edit1", "Борис"}});
    main->refreshTree();
    ContactCardWindow* card = ContactCardWindow::openCard(anna);
    ASSERT_TRUE(card);
    ASSERT_TRUE(main->cardLink()->showing());
    // Leaves the first page where there is another, so that the return to page 0 at the end proves
    // something.
    if (card->pageControl()->count() > 1)
        card->pageControl()->setCurrentIndex(1);

    AdvReportWizardDialog w;
    w.dbConnection = &main->mainADOConnection;
    w.load();
    // Two columns: 0 holds the contact's id, 1 his name.
    w.aliasRows << AdvReportWizardDialog::AliasRow{QStringLiteral("Contacts"), QStringLiteral("Контакты"), QStringLiteral("id_contacts"),
                                         QStringLiteral("№"), QStringLiteral("№"), false, QStringLiteral("Contactsid_contacts")}
              << AdvReportWizardDialog::AliasRow{QStringLiteral("Contacts"), QStringLiteral("Контакты"), QStringLiteral("Edit1"),
                                         QStringLiteral("Имя"), QStringLiteral("Имя"), false, QStringLiteral("ContactsEdit1")};
    w.bbShowClick();
    ASSERT_TRUE(w.lastPreview().ok) << w.lastPreview().error.toStdString();
    int row = -1;
    // The row is looked up by id, so the test does not depend on the preview's order.
    for (int i = 0; i < w.previewModel()->rowCount(); ++i)
        if (w.previewModel()->text(i, 0).toInt() == boris)
            row = i;
    ASSERT_GE(row, 0);
    // The current cell is the name, not the id, so the handler has to take the contact from the
    // row.
    w.findChild<QTableView*>(QStringLiteral("DBGridResultat"))->setCurrentIndex(w.previewModel()->index(row, 1));
    w.resultGridDoubleClicked();
    EXPECT_EQ(main->gridContactId(), boris);
    EXPECT_EQ(main->cardLink()->shownContact(), boris);
    EXPECT_EQ(card->pageControl()->currentIndex(), 0);
}
