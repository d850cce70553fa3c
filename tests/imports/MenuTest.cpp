#include "tests/imports/ImportsFixture.h"

#include "card/untContacts.h"
#include "contacts/untContactsMenu.h"
#include "contacts/untImport.h"
#include "contacts/untImportOld.h"
#include "contacts/untReplace.h"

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
    EXPECT_EQ(TfrmImport::instance(), nullptr);
    mmImportOldClick();
    EXPECT_EQ(dialogs.messages().last(), kNoFolders);
    EXPECT_EQ(TfrmImportOld::instance(), nullptr);

    // With a leaf folder the window opens (modal) with it chosen.
    const int folder = addFolder(QStringLiteral("Лист"));
    int chosen = 0;
    QTimer::singleShot(0, [&] {
        if (TfrmImportOld::instance()) {
            chosen = TfrmImportOld::instance()->targetFolder();
            TfrmImportOld::instance()->close();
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
    TfrmContacts::OpenCard(id);
    ASSERT_NE(TfrmContacts::instance(), nullptr);
    TfrmContacts::instance()->findChild<QTabBar*>(QStringLiteral("tbForEdit"))->setCurrentIndex(1);
    bool opened = false;
    TfrmMain::RegisterWindow(QStringLiteral("TfrmEditField"), [&] { opened = true; });
    mmEditFieldClick();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Сначала сохраните карточку контакта."));
    EXPECT_FALSE(opened);
    TfrmContacts::instance()->findChild<QTabBar*>(QStringLiteral("tbForEdit"))->setCurrentIndex(0);
    mmEditFieldClick();
    EXPECT_TRUE(opened);
    TfrmMain::RegisterWindow(QStringLiteral("TfrmEditField"), {});
}

// A user without a field that may be changed; the database chooser panel.
TEST_F(ContactsMenu, ReplacementNeedsAFieldAndBasePanelToggles)
{
    const int user = addUser(QStringLiteral("оператор"), {2});
    startAs(user);
    miAutoReplayClick();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Нет полей значения которых можно менять."));
    EXPECT_EQ(TfrmReplace::instance(), nullptr);

    QWidget* base = main->findChild<QWidget*>(QStringLiteral("pnlBase"));
    ASSERT_NE(base, nullptr);
    const bool hidden = base->isHidden();
    main->menuItem(QStringLiteral("mmCurrentBase"))->trigger();
    EXPECT_EQ(base->isHidden(), !hidden);
    main->menuItem(QStringLiteral("mmCurrentBase"))->trigger();
    EXPECT_EQ(base->isHidden(), hidden);
    // The panel holds the chooser of the databases.
    auto* chooser = main->findChild<QComboBox*>(QStringLiteral("lcDB"));
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(base->isAncestorOf(chooser));
    if (base->isHidden())
        main->menuItem(QStringLiteral("mmCurrentBase"))->trigger();
    EXPECT_TRUE(chooser->isVisibleTo(main.get()));
}
