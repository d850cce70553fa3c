// A user's settings written by this release (tests/prefs/saved_settings,
// see SavedSettingsFixture.h) reach the windows that kept them: each window
// opened as the user opens it shows the place, size, splitter and grid
// layout he left, and closing it stores them again under the same keys, with
// no second copy under other names.
#include "tests/prefs/SavedSettingsFixture.h"

#include "card/ContactCardWindow.h"
#include "shell/MainWindow.h"

#include <QHeaderView>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>

using namespace saved;

namespace {

// The keys of a settings file, "group/name".
QSet<QString> keysOf(const QString& file)
{
    const QStringList keys = QSettings(file, QSettings::IniFormat).allKeys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

QString valueIn(const QString& file, const QString& key)
{
    return QSettings(file, QSettings::IniFormat).value(key).toString();
}

} // namespace

class UsersSettings : public SavedSettingsTest {
protected:
    // The release's file in a settings folder of its own, against the test's
    // database, and the main window started over it.
    void SetUp() override
    {
        SavedSettingsTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        QFile release(QStringLiteral(TARVIX_SAVED_SETTINGS_DIR "/Tarvix.ini"));
        ASSERT_TRUE(release.open(QIODevice::ReadOnly));
        QByteArray text = release.readAll();
        text.replace(kDatabase.toUtf8(), dbName.toUtf8());
        const QString file = m_folder.filePath(QFileInfo(Registry::filePath()).fileName());
        QFile copy(file);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(text);
        copy.close();
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        m_before = keysOf(file);
        ASSERT_GT(m_before.size(), 30);
        startOnSettings(m_folder.path());
        ASSERT_EQ(settingsFile(), file);
    }
    // What the windows stored went under the keys the release used.
    void expectNoNewKeys()
    {
        QStringList added = (keysOf(settingsFile()) - m_before).values();
        added.sort();
        EXPECT_EQ(added, QStringList());
    }
    QString stored(const QString& key) const { return valueIn(settingsFile(), key); }

private:
    QTemporaryDir m_folder;
    QSet<QString> m_before;
};

// The main window's frame, its folder tree's count column and order, the
// contacts grid's sort and grouping.
TEST_F(UsersSettings, TheMainWindowAndItsContactsGrid)
{
    GridView* contacts = main->mainDBGrid;
    EXPECT_EQ(sorting(contacts), QStringList{QStringLiteral("-") + kMainSortColumn.toLower()});
    EXPECT_EQ(grouping(contacts), QStringList{kMainGroupColumn.toLower()});

    main->prepareOnShow();
    QHeaderView* tree = main->leftTreeList->header();
    EXPECT_EQ(tree->sectionSize(lastShownSection(tree)), kFolderCountWidth);
    EXPECT_EQ(tree->sortIndicatorOrder(), Qt::DescendingOrder);

    main->restoreWindowPlacement();
    QApplication::processEvents();
    EXPECT_FALSE(main->isMaximized());
    EXPECT_EQ(main->pos(), kMainFrame.topLeft());   // the frame's place
    EXPECT_EQ(main->size(), kMainFrame.size());

    // The user widens the window and sorts by the phone; the next store
    // replaces the values in place.
    main->resize(kMainFrame.width() + 10, kMainFrame.height());
    contacts->gridModel()->setSorting({{contacts->columnByName(kMainGroupColumn), Qt::AscendingOrder}});
    QApplication::processEvents();
    main->storeRegistryLayout();
    EXPECT_EQ(stored(QStringLiteral("frmMain/WidthForm")), QString::number(kMainFrame.width() + 10));
    EXPECT_EQ(stored(QStringLiteral("MainGridLayout/%1/1/Sort").arg(dbName)), kMainGroupColumn.toLower() + QStringLiteral("|0"));
    expectNoNewKeys();
}

// The card's linked table keeps the width the user gave its column.
TEST_F(UsersSettings, TheCard)
{
    GridView* link = openCardLinkGrid();
    const int name = link->columnByName(QStringLiteral("name"));
    EXPECT_EQ(link->columnWidth(name), kCardLinkNameWidth);

    link->header()->resizeSection(name, kCardLinkNameWidth + 30);
    EXPECT_TRUE(stored(QStringLiteral("frmContacts/LinkGrid1/Layout"))
                    .contains(QStringLiteral("\"name\":\"name\",\"visible\":true,\"width\":%1").arg(kCardLinkNameWidth + 30)))
        << stored(QStringLiteral("frmContacts/LinkGrid1/Layout")).toStdString();
    ContactCardWindow::freeCard(false);
    QApplication::processEvents();
    expectNoNewKeys();
}

// The duplicate search keeps its size and splitter; its grid's layout comes
// back with the first result, also after the window was once opened and
// closed without a search.
TEST_F(UsersSettings, TheDuplicateSearch)
{
    {
        QWidget* w = open("mmFindDowble", "frmFindDowble");
        EXPECT_EQ(w->size(), kDuplicatesSize);
        EXPECT_EQ(child<QSplitter>(w, "splTop")->sizes().value(0), kDuplicatesListHeight);
        w->close();
        processDeletes();
    }
    QWidget* w = open("mmFindDowble", "frmFindDowble");
    searchDuplicates(w);
    auto* grid = child<GridView>(w, "gridRes");
    EXPECT_EQ(columnOrder(grid), (QStringList{kDuplicatesNumber.toLower(), kDuplicatesName.toLower()}));
    const int name = grid->columnByName(kDuplicatesName);
    EXPECT_EQ(grid->columnWidth(name), kDuplicatesNameWidth);
    EXPECT_TRUE(grid->isColumnWidthSetByUser(name));
    EXPECT_EQ(sorting(grid), QStringList{QStringLiteral("-") + kDuplicatesName.toLower()});

    auto* split = child<QSplitter>(w, "splTop");
    const int total = split->sizes().value(0) + split->sizes().value(1);
    split->setSizes({kDuplicatesListHeight + 20, total - kDuplicatesListHeight - 20});
    w->close();
    EXPECT_EQ(stored(QStringLiteral("frmFindDowble/TopFrame")), QString::number(kDuplicatesListHeight + 20));
    expectNoNewKeys();
}

// The search window: size, options, the texts searched before, the field
// chosen, its grid's hidden column and the user's width.
TEST_F(UsersSettings, TheSearchWindow)
{
    // The field is kept by its row in the company's field list.
    ASSERT_EQ(stored(QStringLiteral("frmFindContacts/FieldName")),
              scalar(QStringLiteral("select id from Field_Name where Field = 'Edit3'")).toString());
    QWidget* w = open("mmFindContact", "frmFindContacts");
    EXPECT_EQ(w->size(), kSearchSize);
    EXPECT_FALSE(child<QCheckBox>(w, "cbAllFind")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(w, "cbMask")->isChecked());
    auto* history = child<QComboBox>(w, "edFind");
    QStringList texts;
    for (int i = 0; i < history->count(); ++i)
        texts << history->itemText(i);
    EXPECT_EQ(texts, kSearchHistory);
    EXPECT_EQ(child<QComboBox>(w, "dbComboFind")->currentText(), QStringLiteral("Телефон"));
    auto* grid = child<GridView>(w, "mainDBGrid");
    EXPECT_EQ(hiddenColumns(grid), QStringList{kSearchHiddenColumn.toLower()});
    const int phone = grid->columnByName(kSearchPhoneColumn);
    EXPECT_EQ(grid->columnWidth(phone), kSearchPhoneWidth);
    EXPECT_TRUE(grid->isColumnWidthSetByUser(phone));

    w->resize(kSearchSize.width(), kSearchSize.height() + 15);
    w->close();
    EXPECT_EQ(stored(QStringLiteral("frmFindContacts/HeightForm")), QString::number(kSearchSize.height() + 15));
    expectNoNewKeys();
}

// The replace dialog keeps its size and the field chosen last.
TEST_F(UsersSettings, TheReplaceDialog)
{
    bool seen = false;
    whenModal([&seen](QWidget* w) {
        seen = w->objectName() == QLatin1String("frmReplace");
        EXPECT_EQ(w->size(), kReplaceSize);
        auto* field = child<QComboBox>(w, "dbComboReplace");
        EXPECT_EQ(field->currentText(), kReplaceField);
        field->setCurrentIndex(field->findText(QStringLiteral("Имя")));
        w->close();
    });
    trigger("miAutoReplay");
    EXPECT_TRUE(seen);
    EXPECT_EQ(stored(QStringLiteral("frmReplace/Field_Name")), QStringLiteral("Имя"));
    expectNoNewKeys();
}

// The report of unfilled dates keeps its size and its grid's order and widths.
TEST_F(UsersSettings, TheReportOfUnfilledDates)
{
    QWidget* w = open("mmDateNot", "frmDateNot");
    EXPECT_EQ(w->size(), kDateNotSize);
    auto* grid = child<GridView>(w, "resGrid");
    EXPECT_EQ(columnOrder(grid), (QStringList{QStringLiteral("t"), QStringLiteral("id_contacts")}));
    const int contact = grid->columnByName(QStringLiteral("T"));
    EXPECT_EQ(grid->columnWidth(contact), kDateNotContactWidth);
    EXPECT_TRUE(grid->isColumnWidthSetByUser(contact));

    grid->moveColumn(contact, 1);
    w->close();
    EXPECT_TRUE(stored(QStringLiteral("frmDateNot/Layout")).startsWith(QStringLiteral("{\"columns\":[{\"name\":\"id_contacts\"")))
        << stored(QStringLiteral("frmDateNot/Layout")).toStdString();
    expectNoNewKeys();
}

// The mail list keeps its place, size, the letters grid's height and layout.
TEST_F(UsersSettings, TheMailList)
{
    QWidget* w = open("mmPostNoList", "frmPostNoList");
    EXPECT_EQ(w->pos(), kMailFrame.topLeft());
    EXPECT_EQ(w->size(), kMailFrame.size());
    auto* grid = child<GridView>(w, "gridPost");
    EXPECT_EQ(grid->height(), kMailGridHeight);
    EXPECT_EQ(grid->columnName(grid->columnsInOrder().value(0)), kMailFirstColumn);
    const int subject = grid->columnByName(kMailSubjectColumn);
    EXPECT_EQ(grid->columnWidth(subject), kMailSubjectWidth);
    EXPECT_TRUE(grid->isColumnWidthSetByUser(subject));
    // Another view keeps them.
    child<QToolButton>(w, "tbFullList")->click();
    QApplication::processEvents();
    EXPECT_EQ(grid->columnName(grid->columnsInOrder().value(0)), kMailFirstColumn);
    EXPECT_EQ(grid->columnWidth(grid->columnByName(kMailSubjectColumn)), kMailSubjectWidth);

    w->move(kMailFrame.topLeft() + QPoint(5, 5));
    w->close();
    EXPECT_EQ(stored(QStringLiteral("frmPostNoList/LeftForm")), QString::number(kMailFrame.left() + 5));
    expectNoNewKeys();
}

// The main window over the settings of a user who starts the program for
// the first time, then again and again: each start shows it as he left it,
// maximised or at the size and place he gave it.
class MainWindowRestarts : public SavedSettingsTest {
protected:
    void SetUp() override
    {
        SavedSettingsTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        restart();
    }
    // The program ends (the window stores its place) and starts again.
    void restart()
    {
        if (main) {
            main->storeRegistryLayout();
            main->hide();
        }
        startOnSettings(m_folder.path());
        main->restoreWindowPlacement();
        QApplication::processEvents();
    }
    QRect available() const { return main->screen()->availableGeometry(); }
    QString stored(const QString& key) const { return QSettings(settingsFile(), QSettings::IniFormat).value(key).toString(); }

private:
    QTemporaryDir m_folder;
};

TEST_F(MainWindowRestarts, ComeBackAsTheUserLeftThem)
{
    // The first start fills the screen, maximised.
    EXPECT_TRUE(main->isMaximized());
    EXPECT_EQ(main->frameGeometry().united(available()), available());

    // The user gives it a size and place of his own. Where no window manager
    // answers (the program under a bare X server), the window keeps its
    // maximised flag while it no longer fills the screen; each start still
    // shows it at his size and place, not maximised.
    const QRect left(QPoint(61, 43), QSize(900, 600));
    main->resize(left.size());
    main->move(left.topLeft());
    QApplication::processEvents();
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        restart();
        EXPECT_FALSE(main->isMaximized());
        EXPECT_EQ(main->size(), left.size());
        EXPECT_EQ(main->pos(), left.topLeft());
    }

    // Maximised it comes back maximised, start after start, and keeps his
    // size and place for "restore".
    main->showMaximized();
    QApplication::processEvents();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        restart();
        EXPECT_TRUE(main->isMaximized());
        EXPECT_EQ(main->normalGeometry().size(), left.size());
    }
    main->storeRegistryLayout();
    EXPECT_EQ(stored(QStringLiteral("frmMain/WidthForm")), QStringLiteral("900"));
    EXPECT_EQ(stored(QStringLiteral("frmMain/HeightForm")), QStringLiteral("600"));
    EXPECT_EQ(stored(QStringLiteral("frmMain/LeftForm")), QStringLiteral("61"));
    EXPECT_EQ(stored(QStringLiteral("frmMain/TopForm")), QStringLiteral("43"));
    EXPECT_EQ(stored(QStringLiteral("frmMain/Maximized")), QStringLiteral("1"));
}
