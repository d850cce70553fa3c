// Duplicate control: the card's check and "Переход к дубликатам", the
// administrator's "Контроль за дубликатами", and the strict-accounting guides.
#include "card/CardDuplicates.h"
#include "card/ContactCardWindow.h"
#include "card/DuplicatesWindow.h"
#include "design/DesignWindows.h"
#include "design/DuplicateControlDialog.h"
#include "design/GuideUniquenessDialogs.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/GridView.h"
#include "tests/card/CardFixture.h"
#include "tests/contacts/WorkspaceFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <QTreeView>

// The window of a contact's duplicates, when open.
static DuplicatesWindow* duplicatesWindow()
{
    return DuplicatesWindow::instance();
}

namespace {

class Duplicates : public WorkspaceTest {
protected:
    void TearDown() override
    {
        if (duplicatesWindow())
            duplicatesWindow()->close();
        QApplication::processEvents();
        WorkspaceTest::TearDown();
    }

    // The field's duplicate-control row.
    void control(const QString& field, int check, int visible)
    {
        run(QStringLiteral("insert into FIELDS_CHECK (id_field, \"check\", CheckAsVisible) "
                           "select id, %2, %3 from Field_Name where Field = '%1'")
                .arg(field)
                .arg(check)
                .arg(visible));
    }
    void maskMode(bool on) { run(QStringLiteral("update FIELDS_CHECK set CheckAsMask = %1").arg(on ? 1 : 0)); }

    int link(int contact, int folder)
    {
        run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)")
                .arg(folder)
                .arg(contact));
        return contact;
    }

    ContactCardWindow* openCard(int folder, int contact)
    {
        main->refreshTree();
        choose(folder);
        main->locateContact(contact);
        main->mainDBGridDblClick();
        return ContactCardWindow::instance();
    }

    // The rows of the card's last check as "contact@folder".
    QStringList found() const
    {
        QStringList out;
        if (!ContactCardWindow::instance())
            return out;
        db::ResultModel* rows = cardduplicates::duplicateRows(ContactCardWindow::instance());
        for (int r = 0; r < rows->rowCount(); ++r)
            out << QStringLiteral("%1@%2")
                       .arg(rows->value(r, QStringLiteral("id_contacts")).toInt())
                       .arg(rows->value(r, QStringLiteral("id_tree")).toInt());
        return out;
    }
    static QString at(int contact, int folder) { return QStringLiteral("%1@%2").arg(contact).arg(folder); }
    static GridView* doubleGrid() { return duplicatesWindow()->findChild<GridView*>(QStringLiteral("mainDBGrid")); }
};

}   // namespace

// The value typed is compared with every controlled field, trimmed and
// without regard to case; the contact being edited is never its own
// duplicate, one in two folders is listed twice; the window shows "№" and
// the controlled and shown fields, and a click takes the main window (and
// the card) to the contact.
TEST_F(Duplicates, CardListsOtherContactsPerFolderLinkAndJumpsToThem)
{
    const int a = addFolder(QStringLiteral("Клиенты"));
    const int b = addFolder(QStringLiteral("Партнёры"));
    run(QStringLiteral("insert into MultiGuide (id, FieldName, Value) values (501, 'Edit2', 'Москва')"));
    const int self = link(addContact(a, {{"Edit1", "Анна"}}), b);
    const int twice = link(addContact(a, {{"Edit1", "АННА \t"}, {"Edit2", "501"}}), b);
    const int byPhone = addContact(b, {{"Edit1", "Борис"}, {"Edit3", "анна"}});
    addContact(a, {{"Edit1", "Анна-Мария"}});
    control(QStringLiteral("Edit1"), 1, 0);
    control(QStringLiteral("Edit2"), 0, 1);
    control(QStringLiteral("Edit3"), 1, 0);

    ContactCardWindow* card = openCard(a, self);
    ASSERT_NE(card, nullptr);
    typeInto(card, QStringLiteral("Edit1"), QStringLiteral("анна "));
    EXPECT_EQ(found(), (QStringList{at(twice, a), at(twice, b), at(byPhone, b)}));
    ASSERT_NE(duplicatesWindow(), nullptr);
    EXPECT_TRUE(duplicatesWindow()->isVisible());
    EXPECT_EQ(duplicatesWindow()->windowTitle(), QStringLiteral("Переход к дубликатам"));

    GridView* grid = doubleGrid();
    QStringList captions;
    for (int c : grid->columnsInOrder())
        if (grid->isColumnVisible(c))
            captions << grid->columnCaption(c);
    EXPECT_EQ(captions, (QStringList{"№", "Имя", "Город", "Телефон"}));
    const int city = grid->columnByName(QStringLiteral("mainDBGridEdit2"));
    ASSERT_GE(city, 0);
    EXPECT_EQ(grid->sourceModel()->index(0, city).data().toString(), QStringLiteral("Москва"));

    grid->setCurrentSourceRow(2);
    duplicatesWindow()->mainDBGridClick();
    EXPECT_EQ(main->focusedFolder()->text(0).toInt(), b);
    EXPECT_EQ(main->gridContactId(), byPhone);
    EXPECT_EQ(openContactId, byPhone);

    // The layout the user left overrides the widths built when it is shown again.
    grid->setUserColumnWidth(city, 120);
    duplicatesWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(duplicatesWindow(), nullptr);
    typeInto(ContactCardWindow::instance(), QStringLiteral("Edit1"), QStringLiteral("Анна"));
    EXPECT_EQ(found(), (QStringList{at(self, a), at(self, b), at(twice, a), at(twice, b)}));
    ASSERT_NE(duplicatesWindow(), nullptr);
    EXPECT_EQ(doubleGrid()->columnWidth(doubleGrid()->columnByName(QStringLiteral("mainDBGridEdit2"))), 120);
    EXPECT_EQ(doubleGrid()->columnWidth(doubleGrid()->columnByName(QStringLiteral("Column_Contacts"))), 50);
}

// What the card's check searches for: only blanks and a field not under
// control run no search; an apostrophe is searched as typed. The typed text
// is trimmed; a stored value's leading blanks count, as in every way of
// asking, so only containment finds one. In mask mode
// the text is found anywhere in a controlled field, and the user's "%", "_"
// and "\" match only themselves.
TEST_F(Duplicates, WhatTheCheckSearchesFor)
{
    const int a = addFolder(QStringLiteral("Клиенты"));
    const int self = addContact(a, {{"Edit1", "Исходный"}});
    const int full = addContact(a, {{"Edit1", "  АЛЕКСАНДР ПЕТРОВ  "}});
    const int irish = addContact(a, {{"Edit1", "O'Brien"}});
    const int percent = addContact(a, {{"Edit1", "Скидка 100%"}});
    const int zeros = addContact(a, {{"Edit1", "Скидка 1000"}});
    const int under = addContact(a, {{"Edit1", "a_b"}});
    const int anyChar = addContact(a, {{"Edit1", "axb"}});
    const int slash = addContact(a, {{"Edit1", "c:\\d"}});
    addContact(a, {{"Edit3", "o'brien"}});   // Edit3 is not compared
    control(QStringLiteral("Edit1"), 1, 0);
    ContactCardWindow* card = openCard(a, self);
    ASSERT_NE(card, nullptr);

    struct Case {
        const char* element;
        const char* typed;
        bool mask;
        QList<int> expected;
    };
    const Case cases[] = {
        {"Edit1", "   ", false, {}},          {"Edit3", "александр петров", false, {}},
        {"Edit1", "o'brien", false, {irish}}, {"Edit1", "александр петров", false, {}},
        {"Edit1", "александр петров  ", true, {full}},
        {"Edit1", "алексан", false, {}},      {"Edit1", "алекс", true, {full}},
        {"Edit1", "0%", true, {percent}},     {"Edit1", "a_b", true, {under}},
        {"Edit1", ":\\", true, {slash}},      {"Edit1", "O'Bri", true, {irish}},
    };
    Q_UNUSED(zeros);
    Q_UNUSED(anyChar);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + c.typed);
        maskMode(c.mask);
        cardduplicates::duplicateRows(card)->setResult(nullptr);
        if (duplicatesWindow())
            duplicatesWindow()->close();
        QApplication::processEvents();
        dialogs.clear();
        typeInto(card, QString::fromLatin1(c.element), QString::fromUtf8(c.typed));
        EXPECT_EQ(dialogs.messages(), QStringList());
        QStringList expected;
        for (int id : c.expected)
            expected << at(id, a);
        EXPECT_EQ(found(), expected);
        EXPECT_EQ(duplicatesWindow() != nullptr, !expected.isEmpty());
    }
}

// The administrator's window: a guide field (even of type varchar) and a
// date field cannot be controlled and are painted pink; "Показывать" clears
// the control; saving writes a row for every field, the mask on every row.
TEST_F(Duplicates, CheckFieldWindowMarksOnlyPlainStringFields)
{
    control(QStringLiteral("Edit3"), 1, 0);
    auto* w = new DuplicateControlDialog;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->prepareOnShow();
    auto* grid = w->findChild<GridView*>(QStringLiteral("gridBlanc"));
    auto* model = qobject_cast<DuplicateControlModel*>(grid->sourceModel());
    ASSERT_NE(model, nullptr);
    auto rowOf = [&](const QString& caption) {
        for (int r = 0; r < model->rows().size(); ++r)
            if (model->rows()[r].fieldName == caption)
                return r;
        return -1;
    };
    const QColor pink = colorcodec::fromBgr(12615935);
    struct Case {
        const char* caption;
        bool controllable;
    };
    for (const Case& c : {Case{"Имя", true}, Case{"Город", false}, Case{"Дата", false}, Case{"Телефон", true}}) {
        SCOPED_TRACE(c.caption);
        const int row = rowOf(QString::fromUtf8(c.caption));
        ASSERT_GE(row, 0);
        GridView::CellStyle cell;
        cell.sourceRow = row;
        cell.column = DuplicateControlModel::ColCheck;
        grid->cellStyleHook()(cell);
        EXPECT_EQ(cell.background, c.controllable ? QColor(Qt::white) : pink);
    }
    const int name = rowOf(QStringLiteral("Имя")), city = rowOf(QStringLiteral("Город")),
              phone = rowOf(QStringLiteral("Телефон"));
    EXPECT_TRUE(model->rows()[phone].check);

    dialogs.clear();
    w->gridBlancClick(city, DuplicateControlModel::ColCheck);
    EXPECT_FALSE(model->rows()[city].check);
    EXPECT_EQ(dialogs.messages(), QStringList{"Контроль за дубликатами осуществляется только по строковым полям."});

    w->gridBlancClick(name, DuplicateControlModel::ColCheck);
    EXPECT_TRUE(model->rows()[name].check);
    w->gridBlancClick(phone, DuplicateControlModel::ColVisible);
    EXPECT_FALSE(model->rows()[phone].check);
    EXPECT_TRUE(model->rows()[phone].visible);
    w->gridBlancClick(city, DuplicateControlModel::ColVisible);

    w->findChild<QCheckBox*>(QStringLiteral("cbMask"))->setChecked(true);
    w->bbSaveClick();
    EXPECT_EQ(DuplicateControlDialog::instance(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(f.Field || ':' || fc.\"check\" || fc.CheckAsVisible || "
                                    "fc.CheckAsMask, ' ' order by f.Field) from FIELDS_CHECK fc "
                                    "join Field_Name f on f.id = fc.id_field where f.Field like 'Edit%'"))
                  .toString(),
              QStringLiteral("Edit1:101 Edit2:011 Edit3:011"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Field_Name f where not exists "
                                    "(select 1 from FIELDS_CHECK fc where fc.id_field = f.id and fc.CheckAsMask = 1) "
                                    "and lower(f.Field) in (select lower(attname) from pg_attribute "
                                    "where attrelid = 'contacts'::regclass and attnum > 0 and not attisdropped)"))
                  .toInt(),
              0);
}

// The main menu's "Контроль за дубликатами" opens the window through the
// window registry.
TEST_F(Duplicates, MenuItemOpensTheCheckFieldWindow)
{
    installDesignWindows();
    EXPECT_TRUE(MainWindow::windowAvailable("DuplicateControlDialog"));
    EXPECT_TRUE(MainWindow::windowAvailable("GuideUniquenessDialog"));
    EXPECT_TRUE(MainWindow::windowAvailable("GuideEditorWindow"));
    QString shown;
    QTimer::singleShot(0, [&] {
        if (DuplicateControlDialog::instance()) {
            shown = DuplicateControlDialog::instance()->windowTitle();
            DuplicateControlDialog::instance()->reject();
        }
    });
    QAction* item = main->menuItem(QStringLiteral("mmCheckField"));
    QMetaObject::invokeMethod(item, "triggered", Q_ARG(bool, false));
    EXPECT_EQ(shown, QStringLiteral("Контроль за дубликатами"));
}

// Strict-accounting guides: a new guide field is listed with "Контроль"
// clear and keeps its GuideUniq row even when the window is cancelled; a
// value freed in "Редактирование использованных значений " is offered again
// by the picker; a user outside role 1 sees only the guides of his columns.
TEST_F(Duplicates, StrictGuidesListFlagsAndFreeValues)
{
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit4 varchar(250) DEFAULT '';"
                       "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit4', 'Отрасль', 1);"
                       "INSERT INTO GuideUniq (Field, bitCheck) VALUES ('Edit2', 1);"
                       "INSERT INTO MultiGuide (id, FieldName, Value, CheckUniq, FlagDelete) VALUES "
                       "(601, 'Edit2', 'Москва', 1, 0), (602, 'Edit2', 'Казань', 0, 0)"));
    auto* w = new GuideUniquenessDialog;
    w->prepareOnShow();
    auto* model = qobject_cast<UniqueCheckModel*>(w->grid()->sourceModel());
    auto listed = [](const UniqueCheckModel* m) {
        QStringList out;
        for (const UniqueCheckModel::Row& r : m->rows())
            out << r.text + (r.checked ? QStringLiteral(":1") : QStringLiteral(":0"));
        return out;
    };
    EXPECT_EQ(listed(model), (QStringList{"Город:1", "Отрасль:0"}));
    w->reject();
    QApplication::processEvents();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from GuideUniq where Field = 'Edit4' and bitCheck = 0")).toInt(),
              1);

    auto offered = [&] {
        return scalar(QStringLiteral("select string_agg(Value, ',' order by Value) from OpenGuide('Edit2', 1)"))
            .toString();
    };
    EXPECT_EQ(offered(), QStringLiteral("Казань"));
    auto* values = new GuideValueCheckDialog;
    values->prepareOnShow(QStringLiteral("Edit2"));
    auto* valueModel = qobject_cast<UniqueCheckModel*>(values->grid()->sourceModel());
    EXPECT_EQ(listed(valueModel), (QStringList{"Казань:0", "Москва:1"}));
    valueModel->toggle(1);
    dialogs.queueResult(Answer::Cancel);
    values->bbSaveClick();
    EXPECT_EQ(offered(), QStringLiteral("Казань"));
    values->bbSaveClick();
    QApplication::processEvents();
    EXPECT_EQ(offered(), QStringLiteral("Казань,Москва"));
    EXPECT_EQ(dialogs.texts(),
              (QStringList{"Вы уверены, что желаете внести изменения?", "Вы уверены, что желаете внести изменения?"}));

    // A manager with the right to one guide column only.
    const int manager = addUser(QStringLiteral("manager"), {2});
    run(QStringLiteral(
        "insert into tColumnRole (id_role, id_column) select 2, id from Field_Name where Field = 'Edit4'"));
    currentUserId = manager;
    auto* mine = new GuideUniquenessDialog;
    mine->prepareOnShow();
    EXPECT_EQ(listed(qobject_cast<UniqueCheckModel*>(mine->grid()->sourceModel())), QStringList{"Отрасль:0"});
    mine->reject();
    currentUserId = 1;
}

// An ordinary login (a member of the CRM user role) puts a field under
// control, gets the card's duplicates and applies the strict-accounting flags.
TEST_F(Duplicates, AnOrdinaryLoginControlsAndChecks)
{
    const QString login = makeLogin(QStringLiteral("tx_dup")).name();
    const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
    main->mainADOConnection.close();
    main->mainADOConnection.open(p);
    signInAs(main->mainADOConnection, currentUserId);

    const int a = addFolder(QStringLiteral("Клиенты"));
    const int self = addContact(a, {{"Edit1", "Исходный"}});
    const int other = addContact(a, {{"Edit1", "Вера"}});
    auto* w = new DuplicateControlDialog;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->prepareOnShow();
    auto* model = qobject_cast<DuplicateControlModel*>(w->findChild<GridView*>(QStringLiteral("gridBlanc"))->sourceModel());
    for (int r = 0; r < model->rows().size(); ++r)
        if (model->rows()[r].fieldName == QStringLiteral("Имя"))
            w->gridBlancClick(r, DuplicateControlModel::ColCheck);
    w->bbSaveClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ContactCardWindow* card = openCard(a, self);
    ASSERT_NE(card, nullptr);
    dialogs.clear();
    typeInto(card, QStringLiteral("Edit1"), QStringLiteral("вера"));
    EXPECT_EQ(dialogs.messages(), QStringList());
    EXPECT_EQ(found(), QStringList{at(other, a)});

    auto* guides = new GuideUniquenessDialog;
    guides->prepareOnShow();
    qobject_cast<UniqueCheckModel*>(guides->grid()->sourceModel())->toggle(0);
    guides->bbSaveClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scalar(QStringLiteral("select bitCheck from GuideUniq where Field = 'Edit2'")).toInt(), 1);

    ContactCardWindow::freeCard(false);
    main->mainADOConnection.close();
    main->mainADOConnection.open(params);
}
