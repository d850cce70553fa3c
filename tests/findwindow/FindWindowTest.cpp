#include "card/ContactCardWindow.h"
#include "mail/harvest/MailHarvest.h"
#include "contacts/EmptyFieldsWindow.h"
#include "contacts/ContactSearchWindow.h"
#include "contacts/QuickFind.h"
#include "contacts/SearchFieldsDialog.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/support/Waits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

// The window of contacts with an empty field, when open.
static EmptyFieldsWindow* emptyFieldsWindow()
{
    return EmptyFieldsWindow::instance();
}

namespace {

const QString kRefused = QStringLiteral("У Вас нет прав для доступа к контакту.");
const QString kNothing = QStringLiteral("В контактах не найдено ни одного значения.");

template <typename F>
void click(F&& f)
{
    try {
        f();
    } catch (const EAbort&) {
    }
}

QSet<qint64> contactsOf(const FindColumnsModel* m)
{
    QSet<qint64> out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->value(r, QStringLiteral("id_contacts")).toLongLong();
    return out;
}

} // namespace

// The search window, the quick-find bar and the unfilled-field window over
// the workspace's fields: Edit1 "Имя", Edit2 "Город" (a guide), Edit3
// "Телефон", DateEdit1 "Дата".
class FindWindow : public WorkspaceTest {
protected:
    void SetUp() override
    {
        Registry().deleteKey(findRegistryKey());
        Registry().deleteKey(QStringLiteral("frmDateNot"));
        WorkspaceTest::SetUp();
        harvest::mailEnabled = true;   // the user works with mail: the cards show their mail tab
    }
    void TearDown() override
    {
        if (ContactSearchWindow::instance())
            delete ContactSearchWindow::instance();
        if (emptyFieldsWindow())
            delete emptyFieldsWindow();
        WorkspaceTest::TearDown();
    }
    ContactSearchWindow* openWindow()
    {
        main->menuItem(QStringLiteral("mmFindContact"))->trigger();
        return ContactSearchWindow::instance();
    }
    void quickFind(const QString& text)
    {
        findEngine()->cbFind->setEditText(text);
        click([] { findEngine()->findAll(); });
    }
    void findNext() { main->menuItem(QStringLiteral("mmFindContactAgain"))->trigger(); }
    int focusedFolder() const
    {
        QTreeWidgetItem* n = main->leftTreeList->currentItem();
        return n ? n->text(0).toInt() : 0;
    }
    void oneField(const QString& field)
    {
        const int id = scalar(QStringLiteral("select id from Field_Name where Field = '%1'").arg(field)).toInt();
        Registry reg(findRegistryKey());
        reg.writeString(QStringLiteral("CheckFindAllField"), QStringLiteral("0"));
        reg.writeString(QStringLiteral("FieldName"), QString::number(id));
    }
};

// The masks as one table, in one field and in all fields: "*" at an end
// means LIKE, "Маска по умолчанию" adds both stars, otherwise equality; a
// Cyrillic value in other letter case is found; apostrophes and SQL are text.
TEST_F(FindWindow, MasksFindWhatTheUserTyped)
{
    const int f = addFolder(QStringLiteral("Клиенты"));
    const qint64 abc = addContact(f, {{"Edit1", "abc"}});
    const qint64 xab = addContact(f, {{"Edit1", "xab"}});
    const qint64 ab = addContact(f, {{"Edit1", "ab"}});
    const qint64 ivanov = addContact(f, {{"Edit1", "Иванов"}});
    const qint64 obrien = addContact(f, {{"Edit1", "O'Brien"}});
    const QSet<qint64> all{abc, xab, ab, ivanov, obrien};
    main->refreshTree();
    struct Case {
        const char* text;
        bool mask;
        QSet<qint64> expected;
        bool allFieldsToo;
    };
    const Case cases[] = {
        {"*ab*", false, {abc, xab, ab}, true},
        {"ab", false, {ab}, true},
        {"*ab", false, {xab, ab}, true},
        {"ab", true, {abc, xab, ab}, true},
        {"", true, all, true},
        {"", false, {}, false},   // the other fields are empty: all fields find every contact
        {"иВАНОВ", false, {ivanov}, true},
        {"o'brien", false, {obrien}, true},
        {"x'; delete from contacts; --", false, {}, true},
    };
    ContactSearchWindow* w = openWindow();
    ASSERT_NE(w, nullptr);
    for (bool allFields : {false, true}) {
        w->cbAllFind->setChecked(allFields);
        w->cbAllFindClick();
        w->dbComboFind->setCurrentIndex(w->dbComboFind->findText(QStringLiteral("Имя")));
        for (const Case& c : cases) {
            if (allFields && !c.allFieldsToo)
                continue;
            SCOPED_TRACE(std::string(c.text) + (c.mask ? " mask" : "") + (allFields ? " all" : " one"));
            w->cbMask->setChecked(c.mask);
            w->edFind->setEditText(QString::fromUtf8(c.text));
            dialogs.clear();
            click([&] { w->bbSaveClick(); });
            EXPECT_EQ(contactsOf(w->findModel), c.expected);
            EXPECT_EQ(dialogs.messages(), c.expected.isEmpty() ? QStringList{kNothing} : QStringList{});
        }
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts")).toInt(), 5);
    // The first hit is where the main window went; the highlight is the text without stars.
    w->edFind->setEditText(QStringLiteral("*xab*"));
    click([&] { w->bbSaveClick(); });
    EXPECT_EQ(w->highlightText, QStringLiteral("xab"));
    EXPECT_EQ(focusedFolder(), f);
    EXPECT_EQ(main->gridContactId(), xab);
}

// A contact in two allowed folders gives two rows and "Поиск далее" visits
// both folders; the bar keeps the text and shows "Поиск далее".
TEST_F(FindWindow, FindNextVisitsEveryFolderOfAContact)
{
    const int a = addFolder(QStringLiteral("А"));
    const int b = addFolder(QStringLiteral("Б"));
    addContact(a, {{"Edit1", "Первый"}});
    const qint64 both = addContact(a, {{"Edit1", "Двойной"}});
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(b).arg(both));
    main->refreshTree();
    quickFind(QStringLiteral("двойной"));
    ContactFinder* e = findEngine();
    ASSERT_EQ(e->qryFind.count(), 2);
    EXPECT_TRUE(e->bFindNextVisible());
    EXPECT_EQ(e->cbFind->itemText(0), QStringLiteral("двойной"));
    QList<int> visited{focusedFolder()};
    EXPECT_EQ(main->gridContactId(), both);
    for (int i = 0; i < 2; ++i) {
        findNext();
        visited << focusedFolder();
        EXPECT_EQ(main->gridContactId(), both);
    }
    EXPECT_EQ(visited, (QList<int>{a, b, a}));
    // Typing hides "Поиск далее" again.
    e->cbFind->setEditText(QStringLiteral("друг"));
    EXPECT_FALSE(e->bFindNextVisible());
}

// More hits than the quick search reads at once: it moves to the first, and
// "Поиск далее" walks every hit in order past the first block (a contact in
// two folders at the block's edge), then starts again; a new search made
// while the rest is still on the server is walked on its own.
TEST_F(FindWindow, FindNextWalksHitsPastTheFirstBlock)
{
    const int a = addFolder(QStringLiteral("А"));
    const int b = addFolder(QStringLiteral("Б"));
    QList<QPair<qint64, int>> hits;   // contact, folder: the order of the rows
    for (int i = 0; i < kQuickFindBlock + 3; ++i) {
        const qint64 id = addContact(a, {{"Edit1", QStringLiteral("Искомый %1").arg(i)}});
        hits << qMakePair(id, a);
        if (i == kQuickFindBlock - 1) {
            run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(b).arg(id));
            hits << qMakePair(id, b);
        }
    }
    const qint64 other = addContact(b, {{"Edit1", QStringLiteral("Другой")}});
    main->refreshTree();

    quickFind(QStringLiteral("искомый"));
    QList<QPair<qint64, int>> walked{qMakePair(main->gridContactId(), focusedFolder())};
    for (int i = 0; i < hits.size(); ++i) {
        findNext();
        walked << qMakePair(main->gridContactId(), focusedFolder());
    }
    hits << hits.first();   // then the first again
    EXPECT_EQ(walked, hits);

    quickFind(QStringLiteral("искомый"));
    findNext();
    EXPECT_EQ(main->gridContactId(), hits.at(1).first);
    quickFind(QStringLiteral("другой"));
    EXPECT_EQ(main->gridContactId(), other);
    findNext();
    EXPECT_EQ(main->gridContactId(), other);
    EXPECT_EQ(focusedFolder(), b);
    EXPECT_EQ(findEngine()->qryFind.count(), 1);
}

// Linked-table hits alone are walked in turn by "Поиск далее".
TEST_F(FindWindow, FindNextWalksLinkedTableHitsAlone)
{
    const int a = addFolder(QStringLiteral("А"));
    const int b = addFolder(QStringLiteral("Б"));
    const qint64 one = addContact(a, {{"Edit1", "x"}});
    const qint64 two = addContact(b, {{"Edit1", "y"}});
    run(QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, name, id_contacts) values (0, 'склад', %1), "
                       "(0, 'склад', %2)").arg(one).arg(two));
    main->refreshTree();
    quickFind(QStringLiteral("склад"));
    EXPECT_EQ(findEngine()->qryFind.count(), 0);
    EXPECT_EQ(findEngine()->qryFindLinkGrid.count(), 2);
    EXPECT_EQ(main->gridContactId(), one);
    findNext();
    EXPECT_EQ(focusedFolder(), b);
    EXPECT_EQ(main->gridContactId(), two);
    findNext();
    EXPECT_EQ(main->gridContactId(), one);
}

// The two folder rules: the search keeps a contact that one of the user's
// roles opens, the tree opens a folder only when every role does; such a hit
// is refused with the message and the grid keeps its rows.
TEST_F(FindWindow, AHitBehindAFolderClosedToTheUserIsRefused)
{
    run("insert into tUser (id_user, name, password, \"delete\") values (2, 'manager', '', 0);"
        "insert into tRole (id_role, name) values (2, 'Продажи'), (3, 'Склад');"
        "insert into tUserRole (id_user, id_role) values (2, 2), (2, 3);"
        "insert into tColumnRole (id_role, id_column) select 2, id from Field_Name;"
        "insert into contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, ColumnWidth, "
        "ColumnIndex, ColumnVisible) select Component, Name, NumberName, Field, 2, ShowButton, ColumnWidth, "
        "ColumnIndex, ColumnVisible from contacts_design where id_user = 1");
    const int open = addFolder(QStringLiteral("Открытая"));
    const int half = addFolder(QStringLiteral("Полуоткрытая"));
    const int shut = addFolder(QStringLiteral("Закрытая"));
    struct Right {
        int folder, role, den;
    };
    for (const Right& r : {Right{1, 2, 1}, Right{1, 3, 1}, Right{open, 2, 1}, Right{open, 3, 1}, Right{half, 2, 1},
                           Right{half, 3, 0}, Right{shut, 2, 0}, Right{shut, 3, 0}})
        setRight(r.folder, r.role, r.den, 0);
    const qint64 seen = addContact(open, {{"Edit1", "Видимый"}});
    addContact(half, {{"Edit1", "Полускрытый"}});
    addContact(shut, {{"Edit1", "Тайный"}});
    startAs(2);
    choose(open);
    ASSERT_EQ(gridContacts(), (QList<qint64>{seen}));

    struct Case {
        const char* text;
        int rows;
        QString message;
    };
    for (const Case& c : {Case{"Видимый", 1, QString()}, Case{"Полускрытый", 1, kRefused}, Case{"Тайный", 0, kNothing}}) {
        SCOPED_TRACE(c.text);
        dialogs.clear();
        quickFind(QString::fromUtf8(c.text));
        EXPECT_EQ(findEngine()->qryFind.count(), c.rows);
        EXPECT_EQ(dialogs.messages(), c.message.isEmpty() ? QStringList{} : QStringList{c.message});
        EXPECT_EQ(focusedFolder(), open);
        EXPECT_EQ(gridContacts(), (QList<qint64>{seen}));
    }
    // Moving by number keeps to the same rules.
    dialogs.clear();
    click([&] { main->findIdContacts(seen); });
    EXPECT_EQ(main->gridContactId(), seen);
}

// Page tables and linked tables in the window: marks on the tabs, the rows,
// and a click that leads to the contact.
TEST_F(FindWindow, PagesAndLinkedTablesGetTheirTabs)
{
    run("CREATE TABLE PageNotes (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_contacts integer, "
        "Note varchar(250));"
        "INSERT INTO PageName (Name, NameRus, DeletePages) VALUES ('PageNotes', 'Заметки', 0);"
        "INSERT INTO PageField (PageName, Field, FieldRus, StringType, DeletePages) "
        "VALUES ('PageNotes', 'Note', 'Заметка', 'varchar', 0);"
        "INSERT INTO tUserPage (id_role, id_page) SELECT 1, id FROM PageName WHERE Name = 'PageNotes';"
        "INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user) VALUES ('LinkGrid', 'LinkGrid', 1, '', 1)");
    const int f = addFolder(QStringLiteral("Клиенты"));
    const qint64 a = addContact(f, {{"Edit1", "a"}});
    const qint64 b = addContact(f, {{"Edit1", "b"}});
    run(QStringLiteral("insert into PageNotes (id_contacts, Note) values (%1, 'позвонить: среда')").arg(b));
    const int top = scalar(QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, name, id_contacts) "
                                          "values (0, 'офис', %1) returning id").arg(a)).toInt();
    run(QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, name) values (%1, 'среда')").arg(top));
    main->refreshTree();
    choose(f);

    ContactSearchWindow* w = openWindow();
    ASSERT_FALSE(w->cbLinkTable->isHidden());
    w->cbAllFind->setChecked(true);
    w->cbAllFindClick();
    w->cbPage->setChecked(true);
    w->cbPageClick();
    w->cbLinkTable->setChecked(true);
    w->cbLinkTableClick();
    w->cbMask->setChecked(true);
    w->edFind->setEditText(QStringLiteral("СРЕДА"));
    click([&] { w->bbSaveClick(); });
    EXPECT_EQ(w->pageMask, QStringLiteral("%СРЕДА%"));
    EXPECT_EQ(w->tabImage(0), -1);
    ASSERT_EQ(w->pageControlFind->count(), 3);
    EXPECT_EQ(w->tabImage(1), 0);
    EXPECT_EQ(w->tabImage(2), 0);
    EXPECT_EQ(contactsOf(w->pageModel(QStringLiteral("PageNotes"))), (QSet<qint64>{b}));
    EXPECT_EQ(contactsOf(w->linkModel), (QSet<qint64>{a}));
    EXPECT_EQ(dialogs.messages(), QStringList{});

    // A click on the page row leads to its contact.
    choose(1);
    GridView* page = w->pageGrid(QStringLiteral("PageNotes"));
    page->setCurrentSourceRow(0);
    w->findGridClick(page);
    EXPECT_EQ(focusedFolder(), f);
    EXPECT_EQ(main->gridContactId(), b);

    // Without "Включая закладки" no page is searched.
    w->cbPage->setChecked(false);
    w->cbPageClick();
    click([&] { w->bbSaveClick(); });
    EXPECT_TRUE(w->pageMask.isEmpty());
}

// Field by field: an empty StandartFind offers every field; AND and OR; a
// date in day-month-year order; blank inputs (a guide with selections too)
// add nothing; the administrator's choice is saved and rebuilds the inputs.
TEST_F(FindWindow, FieldByFieldSearch)
{
    const int f = addFolder(QStringLiteral("Клиенты"));
    run("insert into MultiGuide (id, FieldName, Value) values (701, 'Edit2', 'Москва')");
    const qint64 anna = addContact(f, {{"Edit1", "Анна"}, {"Edit3", "123"}, {"Edit2", "701"}});
    const qint64 ivan = addContact(f, {{"Edit1", "Иван"}, {"Edit3", "555"}});
    const qint64 dated = addContact(f, {{"Edit1", "Пётр"}});
    run(QStringLiteral("update Contacts set DateEdit1 = '2020-03-05' where id_contacts = %1;"
                       "update Contacts set DateEdit1 = '2020-05-03' where id_contacts = %2;"
                       "insert into Contacts_MGuide (id_guide, id_contacts, Field) values (701, %2, 'Edit2')")
            .arg(dated).arg(ivan));

    // The administrator's dialog over an empty StandartFind: every field shown.
    {
        SearchFieldsDialog dlg;
        dlg.prepareOnShow();
        ASSERT_GE(dlg.model->rowCount(), 4);
        for (const auto& r : dlg.model->rows())
            EXPECT_TRUE(r.visible) << r.field.toStdString();
    }

    ContactSearchWindow* w = openWindow();
    w->tbNameClick();
    ASSERT_TRUE(w->fieldByFieldMode());
    EXPECT_FALSE(w->tbStandartField->isHidden());
    auto input = [&](const char* name) { return w->sbAllFindBox->findChild<QLineEdit*>(QString::fromLatin1(name)); };
    for (const char* name : {"ed00Edit1", "ed00Edit2", "ed00Edit3", "ed00DateEdit1"})
        ASSERT_NE(input(name), nullptr) << name;
    EXPECT_TRUE(input("ed00DateEdit1")->property("dateInput").toBool());

    struct Case {
        const char *edit1, *edit2, *edit3, *date;
        int op;
        QSet<qint64> expected;
    };
    const Case cases[] = {
        {"ан", "", "12", "", 3, {anna}},
        {"анн", "", "55", "", 3, {}},
        {"анн", "", "55", "", 4, {anna, ivan}},
        {"", "", "", "05.03.2020", 3, {dated}},
        {"", "моск", "", "", 3, {anna, ivan}},   // the guide's text and its further selections
        {"", " ", "", "", 3, {}},                // blank: "Не введено ни одного значения"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit1) + "|" + c.edit2 + "|" + c.edit3 + "|" + c.date);
        w->tbClearClick();
        input("ed00Edit1")->setText(QString::fromUtf8(c.edit1));
        input("ed00Edit2")->setText(QString::fromUtf8(c.edit2));
        input("ed00Edit3")->setText(QString::fromUtf8(c.edit3));
        input("ed00DateEdit1")->setText(QString::fromUtf8(c.date));
        w->tbTypeImage = c.op;
        dialogs.clear();
        w->findModel->setRows(nullptr);
        click([&] { w->bbSaveClick(); });
        EXPECT_EQ(contactsOf(w->findModel), c.expected);
    }
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Не введено ни одного значения для поиска.")});

    // A date that cannot be read is refused in the user's words.
    w->tbClearClick();
    input("ed00DateEdit1")->setText(QStringLiteral("31.02.2020"));
    dialogs.clear();
    click([&] { w->bbSaveClick(); });
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Значение «31.02.2020» в поле «Дата» не является датой.")});

    // Hiding Edit3 in "Поля для поиска" updates StandartFind and the inputs.
    SearchFieldsDialog dlg;
    dlg.prepareOnShow();
    const auto& rows = dlg.model->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].field == QLatin1String("Edit3"))
            dlg.model->toggle(i);
    dlg.bbSaveClick();
    EXPECT_EQ(scalar("select Visible from StandartFind where FieldName = 'Edit3' and Type = 0").toInt(), 0);
    EXPECT_EQ(scalar("select Visible from StandartFind where FieldName = 'Edit1' and Type = 0").toInt(), 1);
    EXPECT_EQ(input("ed00Edit3"), nullptr);
    EXPECT_NE(input("ed00Edit1"), nullptr);

    // The mode is kept for the next opening.
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(ContactSearchWindow::instance(), nullptr);
    EXPECT_TRUE(Registry(findRegistryKey()).readBool(QStringLiteral("Type")));
    ASSERT_NE(openWindow(), nullptr);
    EXPECT_TRUE(ContactSearchWindow::instance()->fieldByFieldMode());
}

// The user switches to field-by-field mode with "Вид поиска", types into an
// input and starts the search with the visible "Поиск" button or with Enter.
TEST_F(FindWindow, FieldByFieldSearchStartsFromTheWindow)
{
    const int f = addFolder(QStringLiteral("Клиенты"));
    const qint64 anna = addContact(f, {{"Edit1", "Анна"}, {"Edit3", "12345"}});
    addContact(f, {{"Edit1", "Иван"}, {"Edit3", "555"}});
    ContactSearchWindow* w = openWindow();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->tbName, Qt::LeftButton);
    ASSERT_TRUE(w->fieldByFieldMode());
    auto* search = w->findChild<QPushButton*>(QStringLiteral("bbSave"));
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isVisible());
    auto* edit = w->sbAllFindBox->findChild<QLineEdit*>(QStringLiteral("ed00Edit3"));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("123"));
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_EQ(contactsOf(w->findModel), QSet<qint64>{anna});

    w->findModel->setRows(nullptr);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(contactsOf(w->findModel), QSet<qint64>{anna});

    // Back in the simple mode the same button searches the typed value.
    QTest::mouseClick(w->tbName, Qt::LeftButton);
    EXPECT_TRUE(search->isVisible());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// The history rule of the search boxes.
TEST_F(FindWindow, HistoryKeepsTheLastTenTexts)
{
    QComboBox box;
    box.setEditable(true);
    for (int i = 1; i <= 11; ++i) {
        box.setEditText(QStringLiteral("  текст %1 ").arg(i));
        keepSearchHistory(&box);
    }
    ASSERT_EQ(box.count(), 10);
    EXPECT_EQ(box.itemText(0), QStringLiteral("текст 11"));
    EXPECT_EQ(box.itemText(9), QStringLiteral("текст 2"));
    box.setEditText(QStringLiteral("ТЕКСТ 5"));
    keepSearchHistory(&box);
    EXPECT_EQ(box.count(), 10);
    EXPECT_EQ(box.itemText(0), QStringLiteral("ТЕКСТ 5"));
    EXPECT_EQ(box.findText(QStringLiteral("текст 5")), -1);
    box.setEditText(QStringLiteral("   "));
    keepSearchHistory(&box);
    EXPECT_EQ(box.count(), 10);
}

// A stored field that is no number, or no longer the user's, means all
// fields; a field dropped by another session after the window read its list
// does not break the all-fields search.
TEST_F(FindWindow, StoredFieldChoiceAndDroppedFields)
{
    const int f = addFolder(QStringLiteral("Клиенты"));
    const qint64 phone = addContact(f, {{"Edit1", "x"}, {"Edit3", "777"}});
    main->refreshTree();
    for (const char* stored : {"abc", "99999"}) {
        SCOPED_TRACE(stored);
        Registry reg(findRegistryKey());
        reg.writeString(QStringLiteral("CheckFindAllField"), QStringLiteral("0"));
        reg.writeString(QStringLiteral("FieldName"), QString::fromLatin1(stored));
        findEngine()->qryFind.close();
        quickFind(QStringLiteral("777"));
        EXPECT_EQ(findEngine()->qryFind.count(), 1);
    }
    // One chosen field that does not hold the text.
    oneField(QStringLiteral("Edit1"));
    dialogs.clear();
    quickFind(QStringLiteral("777"));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("В поле <Имя> не найдено подобных значений.")});
    // The field menu shows the choice.
    findEngine()->pmFindPopup();
    ASSERT_NE(findEngine()->pmFindField->findChild<QAction*>(QStringLiteral("pmfEdit1")), nullptr);
    EXPECT_TRUE(findEngine()->pmFindField->findChild<QAction*>(QStringLiteral("pmfEdit1"))->isChecked());
    EXPECT_FALSE(findEngine()->pmFindAll->isChecked());

    ContactSearchWindow* w = openWindow();
    w->cbAllFind->setChecked(true);
    w->cbAllFindClick();
    run("ALTER TABLE Contacts DROP COLUMN Edit1");
    w->edFind->setEditText(QStringLiteral("777"));
    dialogs.clear();
    click([&] { w->bbSaveClick(); });
    EXPECT_EQ(contactsOf(w->findModel), (QSet<qint64>{phone}));
    EXPECT_EQ(dialogs.messages(), QStringList{});
    // The shown results go to a spreadsheet file.
    QTemporaryDir dir;
    const QString path = w->bbExcelClick(false, dir.filePath(QStringLiteral("find.xlsx")));
    EXPECT_GT(QFileInfo(path).size(), 0);
}

// "Незаполненные поля": the card beside every page, empty dates by the 1910
// rule, and a double click that leads to the contact and its card's first tab.
TEST_F(FindWindow, UnfilledFieldsLeadToTheContact)
{
    run("CREATE TABLE PageNotes (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_contacts integer, "
        "Note varchar(250));"
        "INSERT INTO PageName (Name, NameRus, DeletePages) VALUES ('PageNotes', 'Заметки', 0), ('PageOld', 'Старая', 1)");
    const int f = addFolder(QStringLiteral("Клиенты"));
    const qint64 none = addContact(f, {{"Edit1", "нет"}});
    const qint64 late = addContact(f, {{"Edit1", "поздно"}});
    const qint64 set = addContact(f, {{"Edit1", "есть"}});
    const int other = addFolder(QStringLiteral("Другие"));
    addContact(other, {{"Edit1", "другой"}, {"DateEdit1", QDate(2001, 1, 1)}});
    run(QStringLiteral("update Contacts set DateEdit1 = '1909-12-31' where id_contacts = %1;"
                       "update Contacts set DateEdit1 = '1910-01-01' where id_contacts = %2")
            .arg(late).arg(set));
    main->refreshTree();
    // The user's rights show the item; the end of the start-up leaves it working.
    QAction* item = main->menuItem(QStringLiteral("mmDateNot"));
    item->setVisible(true);
    main->disableDeadCommands();
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_NE(emptyFieldsWindow(), nullptr);
    QStringList objects;
    for (int i = 0; i < emptyFieldsWindow()->cbComboBox->count(); ++i)
        objects << emptyFieldsWindow()->cbComboBox->itemText(i) + QLatin1Char('=') + emptyFieldsWindow()->cbComboBox->itemData(i).toString();
    EXPECT_TRUE(objects.contains(QStringLiteral("Карточка=-100")));
    EXPECT_TRUE(objects.contains(QStringLiteral("Заметки=") + scalar("select id from PageName where Name='PageNotes'").toString()));
    EXPECT_EQ(objects.size(), 2);

    emptyFieldsWindow()->cbComboBox->setCurrentIndex(emptyFieldsWindow()->cbComboBox->findData(-100));
    emptyFieldsWindow()->openField();
    emptyFieldsWindow()->dbFieldBox->setCurrentIndex(emptyFieldsWindow()->dbFieldBox->findData(QStringLiteral("DateEdit1")));
    emptyFieldsWindow()->bbSaveClick();
    EXPECT_EQ(contactsOf(emptyFieldsWindow()->resModel), (QSet<qint64>{none, late}));

    // The card shows another contact on another tab.
    choose(f);
    main->locateContact(set);
    main->mainDBGridDblClick();
    ASSERT_NE(ContactCardWindow::instance(), nullptr);
    ContactCardWindow::instance()->showPage(QStringLiteral("tabsheetContactsAdditional"));
    choose(other);
    ASSERT_TRUE(ContactCardWindow::instance() && ContactCardWindow::instance()->isVisible());
    for (int r = 0; r < emptyFieldsWindow()->resModel->rowCount(); ++r)
        if (emptyFieldsWindow()->resModel->value(r, QStringLiteral("id_contacts")).toLongLong() == late)
            emptyFieldsWindow()->resGrid->setCurrentSourceRow(r);
    emptyFieldsWindow()->resGridDblClick();
    EXPECT_EQ(focusedFolder(), f);
    EXPECT_EQ(main->gridContactId(), late);
    EXPECT_EQ(openContactId, late);
    EXPECT_EQ(ContactCardWindow::instance()->activePageName(), QStringLiteral("tabsheetContactsInfo"));
}
// A colleague on an ordinary login opens the field-by-field search: the
// window lists the fields not listed yet, shown, and offers him the
// inputs; the administrators' setting stays theirs.
TEST_F(FindWindow, FieldByFieldSearchOnAnOrdinaryLogin)
{
    run("insert into StandartFind (FieldName, Type, intLevel, Visible) values ('Edit3', 0, 0, 0)");
    const int worker = addUser(QStringLiteral("worker"), {2});
    run("insert into tColumnRole (id_role, id_column) select 2, id from Field_Name");
    startAsLogin(worker, QStringLiteral("tarvix_user"));
    ContactSearchWindow* w = openWindow();
    ASSERT_NE(w, nullptr);
    w->tbNameClick();
    ASSERT_TRUE(w->fieldByFieldMode());
    EXPECT_TRUE(w->tbStandartField->isHidden());
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    EXPECT_NE(w->sbAllFindBox->findChild<QLineEdit*>(QStringLiteral("ed00Edit1")), nullptr);
    EXPECT_EQ(w->sbAllFindBox->findChild<QLineEdit*>(QStringLiteral("ed00Edit3")), nullptr);
    EXPECT_EQ(scalar("select string_agg(FieldName || ':' || Visible, ',' order by FieldName) from StandartFind "
                     "where Type = 0 and FieldName in ('Edit1', 'Edit3')").toString(),
              QStringLiteral("Edit1:1,Edit3:0"));
}

namespace {

// Every value of every row of `m` (its columns by their source) against a
// result read whole: the same rows, in the same order.
void expectSameRows(FindColumnsModel* m, const db::ResultSet& whole)
{
    ASSERT_EQ(m->rowCount(), whole.rowCount());
    int compared = 0;
    for (const FindColumnsModel::Column& c : m->columns()) {
        const int col = whole.columnIndex(c.source);
        if (col < 0)
            continue;
        for (int r = 0; r < whole.rowCount(); ++r, ++compared)
            ASSERT_EQ(m->value(r, c.source), whole.value(r, col)) << c.source.toStdString() << " row " << r;
    }
    EXPECT_GT(compared, whole.rowCount());
}

} // namespace

// More hits over all fields than the window reads at once, in an open and a
// closed folder, behind a shown and a hidden field.
class FindWindowBlocks : public FindWindow {
protected:
    static constexpr int kHits = 2 * kSearchWindowBlock + 37;
    void SetUp() override
    {
        FindWindow::SetUp();
        open = addFolder(QStringLiteral("Открытая"));
        shut = addFolder(QStringLiteral("Закрытая"));
        // Every seventh contact also stands in the closed folder; every
        // fifth other contact is found by its phone alone.
        run(QStringLiteral(
                "insert into Contacts (Edit1, Edit3, DateEdit1) select 'Искомый ' || lpad(g::text, 3, '0'), "
                "'тел ' || g, date '2001-01-01' + g from generate_series(0, %1) g order by g;"
                "insert into Contacts (Edit1, Edit3) select 'Прочий ' || lpad(g::text, 3, '0'), "
                "case when g % 5 = 0 then 'искомый тел ' || g else 'тел ' || g end from generate_series(0, %1) g "
                "order by g;"
                "insert into linksTreeContacts (id_tree, id_contacts) select %2, id_contacts from Contacts;"
                "insert into linksTreeContacts (id_tree, id_contacts) select %3, id_contacts from Contacts "
                "where id_contacts % 7 = 0")
                .arg(kHits - 1).arg(open).arg(shut));
        main->refreshTree();
    }
    ContactSearchWindow* searchAll(const QString& text)
    {
        ContactSearchWindow* w = ContactSearchWindow::instance() ? ContactSearchWindow::instance() : openWindow();
        w->cbAllFind->setChecked(true);
        w->cbAllFindClick();
        w->cbMask->setChecked(false);
        w->edFind->setEditText(text);
        dialogs.clear();
        click([&] { w->bbSaveClick(); });
        return w;
    }
    db::ResultPtr whole(const QString& text)
    {
        db::Query q(main->connection(), QStringLiteral("exec SELECT_FULLFIND :@id_user, :@Value"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.setParam(QStringLiteral("Value"), text);
        q.open();
        return q.result();
    }
    int open = 0;
    int shut = 0;
};

// The window shows its first block at once and reads the rest as the grid
// is scrolled: the rows are those of the search read whole, value for
// value, for the administrator and for a colleague on an ordinary login
// who may not see the phone nor the closed folder; "Поиск далее" walks the
// same rows.
TEST_F(FindWindowBlocks, RowsReadInBlocksAreTheRowsReadWhole)
{
    const int worker = addUser(QStringLiteral("worker"), {2});
    run(QStringLiteral("insert into tColumnRole (id_role, id_column) select 2, id from Field_Name where Field <> 'Edit3';"
                       "insert into contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                       "ColumnWidth, ColumnIndex, ColumnVisible) select Component, Name, NumberName, Field, %1, "
                       "ShowButton, ColumnWidth, ColumnIndex, ColumnVisible from contacts_design where id_user = 1")
            .arg(worker));
    openWithParents(open, 2);
    setRight(shut, 2, 0, 0);
    struct Login {
        const char* who;
        int hits;
    };
    // The administrator finds the phones too, and each hit of the closed
    // folder once more.
    const int adminHits = scalar(QStringLiteral("select count(*) from linksTreeContacts l join Contacts k "
                                                "using (id_contacts) where k.Edit1 like 'Искомый%' or "
                                                "k.Edit3 like 'искомый%'")).toInt();
    ASSERT_GT(adminHits, kHits + 20);
    for (const Login& l : {Login{"administrator", adminHits}, Login{"ordinary", kHits}}) {
        SCOPED_TRACE(l.who);
        if (QLatin1String(l.who) == QLatin1String("ordinary")) {
            delete ContactSearchWindow::instance();
            startAsLogin(worker, QStringLiteral("tarvix_user"));
        }
        ContactSearchWindow* w = searchAll(QStringLiteral("*искомый*"));
        ASSERT_EQ(w->findModel->rowCount(), kSearchWindowBlock);
        EXPECT_TRUE(w->findModel->partial());
        EXPECT_EQ(dialogs.messages(), QStringList{});
        EXPECT_EQ(main->gridContactId(), w->findModel->value(0, QStringLiteral("id_contacts")).toLongLong());
        // Scrolling to the end reads the next blocks.
        w->show();
        for (int i = 0; i < 10 && w->findModel->canFetchMore(QModelIndex()); ++i) {
            w->mainDBGrid->view()->scrollToBottom();
            QApplication::processEvents();
        }
        EXPECT_FALSE(w->findModel->partial());
        const db::ResultPtr all = whole(QStringLiteral("*искомый*"));
        EXPECT_EQ(all->rowCount(), l.hits);
        expectSameRows(w->findModel, *all);
        // A fresh search, walked by "Поиск далее" past the first block.
        w = searchAll(QStringLiteral("*искомый*"));
        ContactFinder* e = findEngine();
        const int past = kSearchWindowBlock + 5;
        ASSERT_TRUE(e->qryFind.has(past));
        EXPECT_EQ(e->qryFind.value(past, QStringLiteral("id_contacts")),
                  all->value(past, all->columnIndex(QStringLiteral("id_contacts"))));
        EXPECT_EQ(e->qryFind.count(), l.hits);
        expectSameRows(w->findModel, *all);
    }
}

// Sorting by a column and the export cover the hits the window has not read
// yet.
TEST_F(FindWindowBlocks, SortAndExportCoverEveryHit)
{
    ContactSearchWindow* w = searchAll(QStringLiteral("*искомый*"));
    ASSERT_TRUE(w->findModel->partial());
    const int hits = whole(QStringLiteral("*искомый*"))->rowCount();
    int date = -1;
    for (int c = 0; c < w->findModel->columnCount(); ++c)
        if (w->findModel->columns()[c].source == QLatin1String("DateEdit1"))
            date = c;
    ASSERT_GE(date, 0);
    // The latest date is the last contact's, read with the third block.
    GridModel* g = w->mainDBGrid->gridModel();
    g->sortByColumn(date, Qt::DescendingOrder);
    EXPECT_EQ(g->displayRowCount(), hits);
    EXPECT_EQ(g->index(0, date).data(Qt::EditRole).toDate(), QDate(2001, 1, 1).addDays(kHits - 1));

    // A new search with the grid sorted, and the export of it.
    w = searchAll(QStringLiteral("*искомый*"));
    EXPECT_EQ(w->findModel->rowCount(), hits);
    g->setSorting({});
    w = searchAll(QStringLiteral("*искомый*"));
    ASSERT_TRUE(w->findModel->partial());
    QTemporaryDir dir;
    const sheet::Sheet s = sheet::readWorkbook(w->bbExcelClick(false, dir.filePath(QStringLiteral("f.xlsx")))).sheets.value(0);
    // One name a hit.
    int names = 0;
    for (int r = 0; r < s.rowCount(); ++r)
        for (int c = 0; c < s.columnCount(); ++c)
            if (s.value(c, r).toString().startsWith(QStringLiteral("Искомый "))
                || s.value(c, r).toString().startsWith(QStringLiteral("Прочий ")))
                ++names;
    EXPECT_EQ(names, hits);
}

// Ctrl+End in the result goes to the last hit, not to the last hit read so
// far: the hits still on the server are read first. The name column, fitted
// to the first block's names, widens to the longer name the last hit shows.
TEST_F(FindWindowBlocks, CtrlEndGoesToTheLastHit)
{
    const QString longName = QStringLiteral("Искомый контакт с самым длинным именем, последний");
    run(QStringLiteral("insert into Contacts (Edit1) values ('%1');"
                       "insert into linksTreeContacts (id_tree, id_contacts) select %2, max(id_contacts) from Contacts")
            .arg(longName)
            .arg(open));
    ContactSearchWindow* w = searchAll(QStringLiteral("*искомый*"));
    ASSERT_TRUE(w->findModel->partial());
    const db::ResultPtr all = whole(QStringLiteral("*искомый*"));
    w->show();
    QTreeView* view = w->mainDBGrid->view();
    int name = -1;
    for (int c = 0; c < w->findModel->columnCount(); ++c)
        if (w->findModel->columns()[c].source == QLatin1String("Edit1"))
            name = c;
    ASSERT_GE(name, 0);
    ASSERT_LT(view->header()->sectionSize(name), view->fontMetrics().horizontalAdvance(longName));
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_FALSE(w->findModel->partial());
    ASSERT_EQ(view->currentIndex().row(), all->rowCount() - 1);
    const int row = w->mainDBGrid->gridModel()->sourceRow(view->currentIndex());
    EXPECT_EQ(w->findModel->value(row, QStringLiteral("Edit1")).toString(), longName);
    EXPECT_EQ(w->findModel->value(row, QStringLiteral("id_contacts")),
              all->value(all->rowCount() - 1, all->columnIndex(QStringLiteral("id_contacts"))));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view->header()->sectionSize(name) >= view->fontMetrics().horizontalAdvance(longName); },
        testwait::hungMs));
}

// A new search while the rest of the last one is still on the server: the
// quick search of the tool bar leaves the window's rows to be read as they
// were; the window's next search shows its own rows only, over all fields
// or in one.
TEST_F(FindWindowBlocks, ANewSearchWhileTheRestIsUnread)
{
    ContactSearchWindow* w = searchAll(QStringLiteral("*искомый*"));
    ASSERT_TRUE(w->findModel->partial());
    quickFind(QStringLiteral("прочий"));
    EXPECT_EQ(findEngine()->qryFind.count(), whole(QStringLiteral("*прочий*"))->rowCount());
    w->findModel->fetchAll();
    expectSameRows(w->findModel, *whole(QStringLiteral("*искомый*")));

    w = searchAll(QStringLiteral("*искомый*"));
    ASSERT_TRUE(w->findModel->partial());
    w = searchAll(QStringLiteral("*прочий*"));
    ASSERT_TRUE(w->findModel->partial());
    w->findModel->fetchAll();
    expectSameRows(w->findModel, *whole(QStringLiteral("*прочий*")));
    // A search that finds nothing, then one that finds a few.
    w = searchAll(QStringLiteral("*никто*"));
    EXPECT_EQ(w->findModel->rowCount(), 0);
    EXPECT_EQ(dialogs.messages(), QStringList{kNothing});
    w = searchAll(QStringLiteral("*искомый 00*"));
    EXPECT_FALSE(w->findModel->partial());
    expectSameRows(w->findModel, *whole(QStringLiteral("*искомый 00*")));

    // In one field the window reads its hits in blocks as well.
    w->cbAllFind->setChecked(false);
    w->cbAllFindClick();
    w->dbComboFind->setCurrentIndex(w->dbComboFind->findText(QStringLiteral("Имя")));
    w->edFind->setEditText(QStringLiteral("*прочий*"));
    click([&] { w->bbSaveClick(); });
    ASSERT_TRUE(w->findModel->partial());
    w->findModel->fetchAll();
    db::Query one(main->connection(), QStringLiteral("exec SELECT_CONTACTSFULL :@id_user, :@Field, :@Value, :@Guide"));
    one.setParam(QStringLiteral("id_user"), currentUserId);
    one.setParam(QStringLiteral("Field"), QStringLiteral("Edit1"));
    one.setParam(QStringLiteral("Value"), QStringLiteral("*прочий*"));
    one.setParam(QStringLiteral("Guide"), 0);
    one.open();
    expectSameRows(w->findModel, *one.result());
}
