// Writes tests/prefs/saved_settings/Tarvix.ini: the user's session of
// SavedSettingsFixture.h played with this release's windows, from an empty
// settings folder. Built on request only (target prefs_saved_settings_writer);
// the file it wrote stays as the release left it.
#include "tests/prefs/SavedSettingsFixture.h"

#include "card/ContactCardWindow.h"
#include "shell/MainWindow.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTreeWidget>

using namespace saved;

namespace {

// The name is resolved to the grid's column number, while 0 is a place in the shown order, so only
// the display changes.
void moveFirst(GridView* grid, const QString& name)
{
    grid->moveColumn(grid->columnByName(name), 0);
}

// The user drags the splitter's handle until its first part is `size` high.
void setFirstSize(QSplitter* split, int size)
{
    // The second part takes what the first leaves, so the sum stays the splitter's own and Qt has
    // nothing to redistribute: parts of 300 and 200 with a size of 180 become 180 and 320. This
    // holds for a splitter of exactly two parts.
    QList<int> sizes = split->sizes();
    int total = 0;
    for (int s : sizes)
        total += s;
    sizes = {size, total - size};
    split->setSizes(sizes);
}

} // namespace

// One session over one settings folder: each block finishes with its window before the next
// begins. The output is opened only at the very end, so a failed ASSERT or a helper's exception
// before that leaves the existing file untouched.
TEST_F(SavedSettingsTest, WriteTheSettingsFile)
{
    QTemporaryDir fresh;
    ASSERT_TRUE(fresh.isValid());
    startOnSettings(fresh.path());

    // The main window.
    main->show();
    // Size and place are given in the normal state; set on a maximised window they would not
    // reliably become its frame.
    main->setWindowState(Qt::WindowNoState);
    main->resize(kMainFrame.size());
    main->move(kMainFrame.topLeft());
    QApplication::processEvents();
    QHeaderView* tree = main->leftTreeList->header();
    tree->resizeSection(lastShownSection(tree), kFolderCountWidth);
    // Only the order changes; the section sorted by stays whichever the tree already had.
    tree->setSortIndicator(tree->sortIndicatorSection(), Qt::DescendingOrder);
    GridView* contacts = main->mainDBGrid;
    contacts->gridModel()->setGrouping({contacts->columnByName(kMainGroupColumn)});
    contacts->gridModel()->setSorting({{contacts->columnByName(kMainSortColumn), Qt::DescendingOrder}});
    QApplication::processEvents();
    // The main window stays open through the session, so its layout is stored by this call and not
    // by closing it.
    main->storeRegistryLayout();

    // The card.
    {
        GridView* link = openCardLinkGrid();
        link->header()->resizeSection(link->columnByName(QStringLiteral("name")), kCardLinkNameWidth);
        ContactCardWindow::freeCard(false);
        QApplication::processEvents();
    }

    // The duplicate search.
    {
        QWidget* w = open("mmFindDowble", "frmFindDowble");
        // The search must run first: the result grid has no columns to move, size or sort until it
        // has a result.
        searchDuplicates(w);
        auto* grid = child<GridView>(w, "gridRes");
        moveFirst(grid, kDuplicatesNumber);
        grid->setUserColumnWidth(grid->columnByName(kDuplicatesName), kDuplicatesNameWidth);
        grid->gridModel()->setSorting({{grid->columnByName(kDuplicatesName), Qt::DescendingOrder}});
        w->resize(kDuplicatesSize);
        // The new window size has to reach the splitter before its parts are set, because
        // setFirstSize() works from their current total and a later resize would share the heights
        // out again.
        QApplication::processEvents();
        auto* split = child<QSplitter>(w, "splTop");
        setFirstSize(split, kDuplicatesListHeight);
        w->close();
    }

    // The search window.
    {
        QWidget* w = open("mmFindContact", "frmFindContacts");
        auto* grid = child<GridView>(w, "mainDBGrid");
        child<QCheckBox>(w, "cbAllFind")->setChecked(false);
        child<QCheckBox>(w, "cbMask")->setChecked(false);
        auto* history = child<QComboBox>(w, "edFind");
        // Emptied first, so that the list holds just the two texts in their order; TheSearchWindow
        // compares it whole.
        history->clear();
        history->addItems(kSearchHistory);
        auto* field = child<QComboBox>(w, "dbComboFind");
        // Chosen here by its caption, the field is kept in the settings as its id in Field_Name,
        // the row of Edit3.
        field->setCurrentIndex(field->findText(QStringLiteral("Телефон")));
        grid->setColumnVisible(grid->columnByName(kSearchHiddenColumn), false);
        grid->setUserColumnWidth(grid->columnByName(kSearchPhoneColumn), kSearchPhoneWidth);
        w->resize(kSearchSize);
        w->close();
    }

    // The replace dialog (modal).
    whenModal([](QWidget* w) {
        auto* field = child<QComboBox>(w, "dbComboReplace");
        field->setCurrentIndex(field->findText(kReplaceField));
        w->resize(kReplaceSize);
        w->close();
    });
    // The dialog is modal, so this returns only after it closes. The handler above therefore has
    // to be set beforehand and must end with close().
    trigger("miAutoReplay");

    // The report of unfilled dates.
    {
        QWidget* w = open("mmDateNot", "frmDateNot");
        auto* grid = child<GridView>(w, "resGrid");
        moveFirst(grid, QStringLiteral("T"));
        grid->setUserColumnWidth(grid->columnByName(QStringLiteral("T")), kDateNotContactWidth);
        w->resize(kDateNotSize);
        w->close();
    }

    // The mail list.
    {
        QWidget* w = open("mmPostNoList", "frmPostNoList");
        w->resize(kMailFrame.size());
        w->move(kMailFrame.topLeft());
        QApplication::processEvents();
        auto* grid = child<GridView>(w, "gridPost");
        moveFirst(grid, kMailFirstColumn);
        grid->setUserColumnWidth(grid->columnByName(kMailSubjectColumn), kMailSubjectWidth);
        // A QSplitter is the parent of the widgets it holds, so the grid's parent leads to it
        // without an object name.
        auto* split = qobject_cast<QSplitter*>(grid->parentWidget());
        ASSERT_TRUE(split);
        setFirstSize(split, kMailGridHeight);
        w->close();
    }
    processDeletes();

    // The file as the user's, against the database name he uses.
    QFile written(settingsFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QByteArray text = written.readAll();
    // The reverse of the replacement in UsersSettings::SetUp(). The database name is part of some
    // keys, as in MainGridLayout/<name>/1/Sort, so a leftover test name would hide those values
    // from the reader.
    text.replace(dbName.toUtf8(), kDatabase.toUtf8());
    QDir().mkpath(QStringLiteral(TARVIX_SAVED_SETTINGS_DIR));
    QFile out(QStringLiteral(TARVIX_SAVED_SETTINGS_DIR "/Tarvix.ini"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text);
}
