/*
 * Calls the handlers of the contacts menu directly and checks whether each one opens its window or
 * refuses with a message. The refusals are read from the recorded dialogs, and the windows are
 * found through their static instance(), which is null while none is open. Each test first builds
 * the folders, contacts or user that bring its handler to the branch under test.
 */
#include "tests/imports/ImportsFixture.h"

#include "card/ContactCardWindow.h"
#include "contacts/ContactsMenu.h"
#include "contacts/ImportCreatingFieldsDialog.h"
#include "contacts/ImportMatchingFieldsDialog.h"
#include "contacts/ReplaceValuesDialog.h"

#include <QAction>
#include <QComboBox>
#include <QTabBar>
#include <QTimer>

using ContactsMenu = ImportsTest;

namespace {
const QString kNoFolders = QStringLiteral("Не существует веток для перелива базы. Создайте хотя бы одну ветку в дереве "
                                          "контактных групп (левая часть главной формы).");
}

// The imports need a leaf folder other than the root folder.
TEST_F(ContactsMenu, ImportsNeedALeafFolder)
{
    mmImportNewClick();
    EXPECT_EQ(dialogs.messages().last(), kNoFolders);
    EXPECT_EQ(ImportCreatingFieldsDialog::instance(), nullptr);
    mmImportOldClick();
    EXPECT_EQ(dialogs.messages().last(), kNoFolders);
    EXPECT_EQ(ImportMatchingFieldsDialog::instance(), nullptr);

    // With a leaf folder the window opens (modal) with it chosen.
    const int folder = addFolder(QStringLiteral("Лист"));
    // Stays 0 if no window opens, so the comparison with the folder fails instead of passing by
    // accident.
    int chosen = 0;
    // The timer has to be set before the handler is called: the modal window holds the handler
    // until it closes, so only its own event loop can run this lambda, which reads the folder and
    // closes the window.
    QTimer::singleShot(0, [&] {
        if (ImportMatchingFieldsDialog::instance()) {
            chosen = ImportMatchingFieldsDialog::instance()->targetFolder();
            ImportMatchingFieldsDialog::instance()->close();
        }
    });
    mmImportOldClick();
    EXPECT_EQ(chosen, folder);
}

// "Редактирование полей" while the card is in design mode.
TEST_F(ContactsMenu, EditFieldsWaitsForTheCardDesign)
{
    const int folder = addFolder(QStringLiteral("Клиенты"));
    const int id = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Иванов")}});
    ContactCardWindow::openCard(id);
    ASSERT_NE(ContactCardWindow::instance(), nullptr);
    // Tab 1 puts the card into design mode; going back to tab 0 below ends it, and the same click
    // then gets through.
    ContactCardWindow::instance()->findChild<QTabBar*>(QStringLiteral("tbForEdit"))->setCurrentIndex(1);
    bool opened = false;
    MainWindow::registerWindow(QStringLiteral("EditFieldsWindow"), [&] { opened = true; });
    mmEditFieldClick();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Сначала сохраните карточку контакта."));
    EXPECT_FALSE(opened);
    ContactCardWindow::instance()->findChild<QTabBar*>(QStringLiteral("tbForEdit"))->setCurrentIndex(0);
    mmEditFieldClick();
    EXPECT_TRUE(opened);
    // The registration is static and its lambda refers to the local flag, so it must be replaced
    // before the test returns.
    MainWindow::registerWindow(QStringLiteral("EditFieldsWindow"), {});
}

// A user without a field that may be changed; the database chooser panel.
TEST_F(ContactsMenu, ReplacementNeedsAFieldAndBasePanelToggles)
{
    const int user = addUser(QStringLiteral("оператор"), {2});
    startAs(user);
    miAutoReplayClick();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Нет полей значения которых можно менять."));
    EXPECT_EQ(ReplaceValuesDialog::instance(), nullptr);

    QWidget* base = main->findChild<QWidget*>(QStringLiteral("pnlBase"));
    ASSERT_NE(base, nullptr);
    // The starting state is not assumed: the first trigger must flip it and the second must bring
    // it back.
    const bool hidden = base->isHidden();
    main->menuItem(QStringLiteral("mmCurrentBase"))->trigger();
    EXPECT_EQ(base->isHidden(), !hidden);
    main->menuItem(QStringLiteral("mmCurrentBase"))->trigger();
    EXPECT_EQ(base->isHidden(), hidden);
    // The panel holds the chooser of the databases.
    auto* chooser = main->findChild<QComboBox*>(QStringLiteral("lcDB"));
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(base->isAncestorOf(chooser));
    // A widget inside a hidden parent does not count as visible to the main window, so the panel
    // is shown before the chooser is checked.
    if (base->isHidden())
        main->menuItem(QStringLiteral("mmCurrentBase"))->trigger();
    EXPECT_TRUE(chooser->isVisibleTo(main.get()));
}
