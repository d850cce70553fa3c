#pragma once

// A user's session over the windows that keep their places and layouts in
// the settings store: the contacts workspace of the main window, the card,
// the duplicate search, the search window, the replace dialog, the report of
// unfilled dates and the mail list. The settings file such a session wrote
// with this release lies in tests/prefs/saved_settings; the values below are
// the ones the user gave the windows then (none is a window's default).
//
// Windows are opened as the user opens them (their menu items) and found by
// their object names, the names the settings keep.
#include "mail/MailServices.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/IMainWindow.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/prefs/PrefsFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>

namespace saved {

// The database name the file was written against; a test's own database
// takes its place when the file is copied in.
inline const QString kDatabase = QStringLiteral("CRMsystemhome");

// The main window: its frame, the folder tree's count column and order, the
// contacts grid's sort and grouping.
inline const QRect kMainFrame(37, 29, 1013, 677);
inline constexpr int kFolderCountWidth = 77;
inline const QString kMainSortColumn = QStringLiteral("Edit1");   // descending
inline const QString kMainGroupColumn = QStringLiteral("Edit3");

// The duplicate search: its size, the list's share of the splitter, its
// result grid (a column moved first, one hidden, a width the user set, the
// sort).
inline const QSize kDuplicatesSize(777, 555);
inline constexpr int kDuplicatesListHeight = 180;
inline const QString kDuplicatesName = QStringLiteral("Имя");
inline const QString kDuplicatesNumber = QStringLiteral("№");
inline constexpr int kDuplicatesNameWidth = 144;

// The search window: its size, its options, the texts searched before, its
// grid's hidden column and the width the user gave a column.
inline const QSize kSearchSize(822, 611);
inline const QStringList kSearchHistory{QStringLiteral("Иванов"), QStringLiteral("Петров")};
inline const QString kSearchHiddenColumn = QStringLiteral("#Edit2");
inline const QString kSearchPhoneColumn = QStringLiteral("Edit3");
inline constexpr int kSearchPhoneWidth = 155;

// The replace dialog: its size and the field chosen last.
inline const QSize kReplaceSize(533, 288);
inline const QString kReplaceField = QStringLiteral("Телефон");

// The report of unfilled dates: its size, its two columns swapped, the
// contact column's width.
inline const QSize kDateNotSize(611, 433);
inline constexpr int kDateNotContactWidth = 266;

// The card: the width of its linked table's name column.
inline constexpr int kCardLinkNameWidth = 177;

// The mail list: its frame, the letters grid's height, its addressee column
// moved first and the subject's width.
inline const QRect kMailFrame(50, 60, 700, 480);
inline constexpr int kMailGridHeight = 220;
inline const QString kMailFirstColumn = QStringLiteral("Кому");
inline const QString kMailSubjectColumn = QStringLiteral("Заголовок");
inline constexpr int kMailSubjectWidth = 250;

} // namespace saved

// The company of the session: a folder "Клиенты" with contacts whose names
// repeat, on the workspace's fields, with the mail services joined to the
// main window.
class SavedSettingsTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        m_keptFolder = QFileInfo(Registry::filePath()).absolutePath();
        WorkspaceTest::SetUp();
        folder = addFolder(QStringLiteral("Клиенты"));
        const char* const people[][2] = {{"Иванов", "111"}, {"Иванов", "222"}, {"Петров", "111"}, {"Сидоров", "333"}};
        for (const auto& p : people)
            addContact(folder, {{QStringLiteral("Edit1"), QString::fromUtf8(p[0])}, {QStringLiteral("Edit3"), QString::fromUtf8(p[1])}});
        run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user, LinkGridLevel) "
                           "values ('LinkGrid', 'LinkGrid', 1, 'Комментарий', 1, 0)"));
    }
    void TearDown() override
    {
        for (const char* name : {"frmFindDowble", "frmFindContacts", "frmDateNot", "frmPostNoList", "frmReplace"})
            if (QWidget* w = topLevelWindow(name))
                delete w;
        WorkspaceTest::TearDown();
        Registry::setFolder(m_keptFolder);
    }
    void installWindows() override
    {
        WorkspaceTest::installWindows();
        installMailServices(main.get());
    }

    // The settings store moves into `folder`; the main window starts again
    // over it, as the program starts with the user's settings.
    void startOnSettings(const QString& settingsFolder)
    {
        Registry::setFolder(settingsFolder);
        startAs(1);
        choose(folder);
    }
    QString settingsFile() const { return Registry::filePath(); }

    void trigger(const char* item)
    {
        QAction* a = main->menuItem(QString::fromLatin1(item));
        if (!a)
            throw std::runtime_error(std::string("no menu item ") + item);
        a->trigger();
        QApplication::processEvents();
    }
    // A window opened from the menu, by the name the settings keep it under.
    QWidget* open(const char* item, const char* window)
    {
        trigger(item);
        QWidget* w = topLevelWindow(window);
        if (!w)
            throw std::runtime_error(std::string("no window ") + window);
        w->show();
        QApplication::processEvents();
        return w;
    }
    template <class T>
    static T* child(QWidget* window, const char* name)
    {
        T* c = name ? window->findChild<T*>(QString::fromLatin1(name)) : window->findChild<T*>();
        if (!c)
            throw std::runtime_error(std::string("no ") + (name ? name : "child") + " in " + window->objectName().toStdString());
        return c;
    }
    // The duplicate search run on "Имя": its grid gets its columns.
    static void searchDuplicates(QWidget* window)
    {
        auto* list = child<QListWidget>(window, "lvListView");
        const auto items = list->findItems(QStringLiteral("Имя"), Qt::MatchExactly);
        if (items.isEmpty())
            throw std::runtime_error("no field Имя in the duplicate search");
        items.first()->setCheckState(Qt::Checked);
        child<QPushButton>(window, "bbSave")->click();
    }
    // The folder tree's last column the user sees (its count; the name
    // column stretches over the rest).
    static int lastShownSection(const QHeaderView* header)
    {
        for (int v = header->count() - 1; v >= 0; --v)
            if (!header->isSectionHidden(header->logicalIndex(v)))
                return header->logicalIndex(v);
        throw std::runtime_error("the folder tree shows no column");
    }
    // The card of the contact focused in the grid, opened as a double click
    // opens it, and its linked table's grid.
    GridView* openCardLinkGrid()
    {
        main->mainDBGrid->setCurrentSourceRow(0);
        main->mainDBGridDblClick();
        QApplication::processEvents();
        QWidget* card = topLevelWindow("frmContacts");
        if (!card)
            throw std::runtime_error("no card");
        return child<GridView>(child<QWidget>(card, "LinkGrid1"), nullptr);
    }
    static QStringList columnOrder(const GridView* grid)
    {
        QStringList names;
        for (int c : grid->columnsInOrder())
            names << grid->columnName(c).toLower();
        return names;
    }
    static QStringList hiddenColumns(const GridView* grid)
    {
        QStringList names;
        for (int c : grid->columnsInOrder())
            if (!grid->isColumnVisible(c))
                names << grid->columnName(c).toLower();
        return names;
    }
    // The sort keys as "name" or "-name" (descending).
    static QStringList sorting(const GridView* grid)
    {
        QStringList keys;
        for (const GridModel::SortKey& k : grid->gridModel()->sorting())
            keys << (k.order == Qt::DescendingOrder ? QStringLiteral("-") : QString()) + grid->columnName(k.column).toLower();
        return keys;
    }
    static QStringList grouping(const GridView* grid)
    {
        QStringList names;
        for (int c : grid->gridModel()->grouping())
            names << grid->columnName(c).toLower();
        return names;
    }

    int folder = 0;

private:
    QString m_keptFolder;
};
