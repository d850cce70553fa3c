// The read-only card: which contacts open in it, its elements as the user's
// design places them, the values it shows, its links, wheel, roll-up and its
// tabs of letters, history and pages.
#include "tests/card/CardFixture.h"
#include "tests/card/StatementCounter.h"

#include "mail/harvest/MailHarvest.h"

#include "card/CardPageTab.h"
#include "card/ReadOnlyCardWindow.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QUrl>

// The read-only card, when open.
static ReadOnlyCardWindow* readOnlyCard()
{
    return ReadOnlyCardWindow::instance();
}

namespace {

// Receives what the card hands to the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* s : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(s), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char* s : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(s));
    }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

class ReadOnlyCardTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        host.onCurrentContactId = [this] { return rows.value(row); };
        host.onIsReadOnly = [this](int id) { return readOnly.contains(id); };
        host.onAtFirstRow = [this] { return row == 0; };
        host.onAtLastRow = [this] { return row == rows.size() - 1; };
        host.onStepContact = [this](int step) {
            ++steps;
            row = qBound(0, row + step, int(rows.size()) - 1);
            return rows.value(row);
        };
    }
    void TearDown() override
    {
        if (readOnlyCard()) {
            delete readOnlyCard();
        }
        CardTest::TearDown();
    }

    ReadOnlyCardWindow* openReadOnly()
    {
        ReadOnlyCardWindow::myShowContactsReadOnly();
        QApplication::processEvents();
        return readOnlyCard();
    }
    QString text(const QString& name) const
    {
        QWidget* w = readOnlyCard() ? readOnlyCard()->element(name) : nullptr;
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return e->text();
        if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            return m->toPlainText();
        return QStringLiteral("<none>");
    }
    QTabWidget* tabs() const { return readOnlyCard()->findChild<QTabWidget*>("tabsheetContactsPlus"); }
    QStringList tabNames() const
    {
        QStringList out;
        for (int i = 0; i < tabs()->count(); ++i)
            out << tabs()->widget(i)->objectName();
        return out;
    }

    QList<int> rows;        // the list's contacts
    int row = 0;            // its current row
    QSet<int> readOnly;     // contacts the user may only read
    int steps = 0;
};

QString placeOf(const QWidget* w)
{
    return w ? QStringLiteral("%1,%2,%3,%4").arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())
             : QStringLiteral("-");
}

} // namespace

// "Открыть" on a read-only contact closes the editable card and opens this
// window; a writable contact is not opened here.
TEST_F(ReadOnlyCardTest, ReadOnlyContactsOpenHereWritableOnesInTheCard)
{
    const int a = addContact({});
    const int b = addContact({});
    rows = {a, b};
    readOnly = {a};
    ContactCardWindow* card = ContactCardWindow::openCard(b);
    ASSERT_TRUE(card->isVisible());

    EXPECT_TRUE(ReadOnlyCardWindow::openIfReadOnly());
    QApplication::processEvents();
    ASSERT_NE(readOnlyCard(), nullptr);
    EXPECT_TRUE(readOnlyCard()->isVisible());
    EXPECT_EQ(readOnlyCard()->windowTitle(), QStringLiteral("Контакт только для чтения"));
    EXPECT_FALSE(ContactCardWindow::instance() && ContactCardWindow::instance()->isVisible());
    EXPECT_EQ(openContactId, a);

    delete readOnlyCard();
    row = 1;
    EXPECT_FALSE(ReadOnlyCardWindow::openIfReadOnly());
    EXPECT_EQ(readOnlyCard(), nullptr);
}

// The same elements at the same places and sizes as in the user's editable
// card, nothing editable; SQL labels and pictures are absent here, and so is
// a field element of a field the user's roles do not see.
TEST_F(ReadOnlyCardTest, ElementsStandWhereTheDesignPutsThemAndNoneEdits)
{
    addField("Edit1", "varchar(250)", "Имя");
    addField("Edit2", "varchar(250)", "Тайна");
    addField("Site", "varchar(250)", "Сайт");
    addField("Born", "timestamp", "Родился");
    addField("Came", "timestamp", "Пришёл");
    addField("Note", "varchar(250)", "Заметка");
    const int clerk = addUser(QStringLiteral("Клерк"), {2});
    run("insert into tColumnRole (id_role, id_column, OnlyRead) select 2, id, 0 from Field_Name "
        "where Field in ('Edit1', 'Site', 'Born', 'Came', 'Note')");
    struct Element {
        const char* kind;
        const char* field;
        QRect place;
    };
    const QList<Element> design = {
        {"Edit", "Edit1", {10, 10, 150, 21}},    {"Edit", "Edit2", {10, 40, 150, 21}},
        {"LinkEdit", "Site", {10, 70, 180, 22}}, {"DateEdit", "Born", {200, 10, 90, 21}},
        {"TimeEdit", "Came", {200, 40, 60, 21}}, {"Memo", "Note", {300, 10, 200, 80}},
        {"Label", "Подпись", {10, 100, 80, 18}}, {"Shape", "", {5, 5, 400, 200}},
        {"Grid", "Edit1", {10, 220, 200, 100}},  {"LinkGrid", "Связи", {220, 220, 250, 100}},
        {"SqlLabel", "select 1", {10, 130, 80, 18}}, {"SqlImage", "Edit1", {100, 130, 50, 50}}};
    int n = 0;
    for (const Element& e : design) {
        QVariantMap lookOf{{"Color", 0xEEDDCC}, {"SizeText", 10}, {"fsBold", 1}};
        if (QLatin1String(e.kind) == QLatin1String("Shape"))
            lookOf.insert("shapeX2", e.place.right() + 1), lookOf.insert("shapeY2", e.place.bottom() + 1);
        addElement(e.kind, ++n, e.field, e.place, lookOf, clerk);
    }
    currentUserId = clerk;
    const int c = addContact({{"Edit1", "Иван"}, {"Edit2", "секрет"}});
    rows = {c};
    readOnly = {c};

    // The editable card of the same user as the measure.
    QHash<QString, QString> places;
    ContactCardWindow* card = ContactCardWindow::openCard(c);
    for (QWidget* w : card->surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (QRegularExpression(QStringLiteral("^[A-Za-z]+\\d+$")).match(w->objectName()).hasMatch())
            places.insert(w->objectName(), placeOf(w));
    ContactCardWindow::freeCard(false);

    ReadOnlyCardWindow* ro = openReadOnly();
    ASSERT_NE(ro, nullptr);
    ASSERT_GE(places.size(), 9);
    for (auto it = places.cbegin(); it != places.cend(); ++it) {
        const bool sql = it.key().startsWith("Sql");
        QWidget* w = ro->element(it.key());
        if (sql) {
            EXPECT_EQ(w, nullptr) << it.key().toStdString();
            continue;
        }
        ASSERT_NE(w, nullptr) << it.key().toStdString();
        EXPECT_EQ(placeOf(w), it.value()) << it.key().toStdString();
        EXPECT_EQ(w->font().bold(), QLatin1String(w->metaObject()->className()) != QLatin1String("CardShape")
                                        && !qobject_cast<CardGridPanel*>(w))
            << it.key().toStdString();
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_TRUE(e->isReadOnly()) << it.key().toStdString();
        }
        if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            EXPECT_TRUE(m->isReadOnly()) << it.key().toStdString();
        }
        if (auto* b = qobject_cast<CardButtonEdit*>(w)) {
            EXPECT_FALSE(b->buttonVisible());
        }
        if (auto* p = qobject_cast<CardGridPanel*>(w)) {
            EXPECT_FALSE(p->toolBar()->isVisibleTo(p));
        }
    }
    EXPECT_EQ(ro->element("Edit2"), nullptr);   // the field the clerk's roles do not see
    EXPECT_EQ(text("Edit1"), QStringLiteral("Иван"));
}

// A group without any column right: no element that shows a field's values
// (edit, memo, the field's guide table) is built in either card, the free
// texts and shapes of the design are; the card of a read-only contact
// offers no "Сохранить".
TEST_F(ReadOnlyCardTest, AGroupWithoutColumnRightsSeesNoFieldAndNothingToSave)
{
    addField("Edit1", "varchar(250)", "Имя", true);
    addField("Note", "varchar(250)", "Заметка");
    const int clerk = addUser(QStringLiteral("Клерк"), {2});
    run("delete from tColumnRole where id_role = 2");
    addElement("Label", 1, "Имя:", {10, 10, 60, 18}, {}, clerk);
    addElement("Edit", 2, "Edit1", {80, 10, 150, 21}, {}, clerk);
    addElement("Memo", 3, "Note", {80, 40, 200, 60}, {}, clerk);
    addElement("Grid", 4, "Edit1", {80, 110, 200, 100}, {}, clerk);
    addElement("Shape", 5, "", {5, 5, 300, 220}, {}, clerk);
    currentUserId = clerk;
    const int c = addContact({{"Edit1", "Иван"}, {"Note", "тайна"}});
    rows = {c};
    readOnly = {c};

    ReadOnlyCardWindow* ro = openReadOnly();
    ASSERT_NE(ro, nullptr);
    for (const char* name : {"Label1", "Shape5"})
        EXPECT_NE(ro->element(QLatin1String(name)), nullptr) << name;
    for (const char* name : {"Edit2", "Memo3", "Grid4"})
        EXPECT_EQ(ro->element(QLatin1String(name)), nullptr) << name;
    delete ro;

    ContactCardWindow* card = ContactCardWindow::openCard(c);
    ASSERT_NE(card, nullptr);
    for (const char* name : {"Label1", "Shape5"})
        EXPECT_NE(card->element(QLatin1String(name)), nullptr) << name;
    for (const char* name : {"Edit2", "Memo3", "Grid4"})
        EXPECT_EQ(card->element(QLatin1String(name)), nullptr) << name;
    auto* save = card->findChild<QPushButton*>(QStringLiteral("btnSave"));
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isHidden());
    ContactCardWindow::freeCard(false);

    // A contact the clerk may change shows "Сохранить" again.
    readOnly.clear();
    card = ContactCardWindow::openCard(c);
    EXPECT_FALSE(card->findChild<QPushButton*>(QStringLiteral("btnSave"))->isHidden());
    ContactCardWindow::freeCard(false);
}

// What the fields show: dates up to 30.12.1900 and midnight times are
// empty; a guide field shows its entry, or its stored text when that is no number.
TEST_F(ReadOnlyCardTest, ValuesShowAsTheReadOnlyRulesSay)
{
    addField("D", "timestamp", "Дата");
    addField("T", "timestamp", "Время");
    addField("G", "varchar(250)", "Вид", true);
    addElement("DateEdit", 1, "D", {10, 10, 90, 21});
    addElement("TimeEdit", 2, "T", {10, 40, 90, 21});
    addElement("Edit", 3, "G", {10, 70, 150, 21});
    db::Query g(conn, "insert into MultiGuide (FieldName, Value) values ('G', 'Оптом') returning id");
    g.open();
    const QString guideId = g.fieldByName("id").toString();
    struct Case {
        const char* date;
        const char* time;
        QString guide;
        const char* shownDate;
        const char* shownTime;
        QString shownGuide;
    };
    const QList<Case> cases = {
        {"1900-12-30 10:00", "1899-12-30 00:00:00", guideId, "", "", "Оптом"},
        {"1900-12-31 00:00", "1899-12-30 09:05:00", "Розница", "31.12.1900", "09:05", "Розница"},
        {"1850-01-01 00:00", "1899-12-30 00:00:01", "", "", "00:00", ""},
        {"2024-03-07 00:00", "2024-03-07 23:59:00", "99999", "07.03.2024", "23:59", "99999"},
    };
    for (const Case& k : cases) {
        const int c = addContact({{"D", k.date}, {"T", k.time}, {"G", k.guide}});
        rows << c;
        readOnly << c;
    }
    openReadOnly();
    for (int i = 0; i < cases.size(); ++i) {
        row = i;
        readOnlyCard()->showCurrentBlank();
        EXPECT_EQ(text("DateEdit1"), QString::fromUtf8(cases[i].shownDate)) << i;
        EXPECT_EQ(text("TimeEdit2"), QString::fromUtf8(cases[i].shownTime)) << i;
        EXPECT_EQ(text("Edit3"), cases[i].shownGuide) << i;
    }
}

// Opening the read-only card asks the server a fixed number of times
// however many elements, value tables and link grids the design has, and
// shows what the contact holds.
TEST_F(ReadOnlyCardTest, OpeningCostsNoStatementPerElement)
{
    addField("Edit1", "varchar(250)", "Имя");
    const int id = addContact({{"Edit1", "Анна"}});
    rows << id;
    readOnly << id;
    auto countOpening = [&](int perKind) {
        delete readOnlyCard();
        run("delete from contacts_design; delete from component_position");
        int n = 1;
        for (int i = 0; i < perKind; ++i) {
            addElement("Edit", n++, "Edit1", {10, 30 * i, 100, 21});
            addElement("Grid", n++, "Edit1", {120, 30 * i, 100, 60});
            addElement("LinkGrid", n++, "Связи", {240, 30 * i, 100, 60});
        }
        StatementCounter counter(MainWindow::instance()->mainADOConnection.raw());
        openReadOnly();
        const int sent = counter.stop();
        EXPECT_EQ(text("Edit1"), QStringLiteral("Анна"));
        return sent;
    };
    countOpening(1);   // the session learns what it needs once
    const int small = countOpening(1);
    const int large = countOpening(8);
    EXPECT_EQ(small, large);
    EXPECT_LE(large, 3);
}

// The first click into a link field only focuses it; the next one opens
// the address, an address with "@" as a letter, a local path after a question.
TEST_F(ReadOnlyCardTest, LinkOpensOnTheSecondClick)
{
    addField("Site", "varchar(250)", "Сайт");
    addElement("LinkEdit", 1, "Site", {10, 10, 200, 21});
    for (const char* v : {"https://example.org/a", "ivan@example.org", "/tmp/report.txt"}) {
        const int c = addContact({{"Site", v}});
        rows << c;
        readOnly << c;
    }
    UrlCatcher urls;
    openReadOnly();
    auto* link = qobject_cast<CardLinkEdit*>(readOnlyCard()->element("LinkEdit1"));
    ASSERT_NE(link, nullptr);
    auto click = [&] { QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5)); };

    click();
    EXPECT_TRUE(urls.opened.isEmpty());
    click();
    EXPECT_EQ(urls.opened, QStringList{"https://example.org/a"});

    row = 1;
    readOnlyCard()->showCurrentBlank();
    click();
    EXPECT_EQ(urls.opened.value(1), QStringLiteral("mailto:ivan@example.org"));

    row = 2;
    readOnlyCard()->showCurrentBlank();
    dialogs.queueResult(Answer::No);
    click();
    EXPECT_EQ(urls.opened.size(), 2);
    EXPECT_TRUE(dialogs.texts().join(' ').contains("/tmp/report.txt"));
}

// The wheel: exactly 10 does nothing, up goes to the previous contact and
// down to the next; the ends stop; a writable contact gets the editable card.
TEST_F(ReadOnlyCardTest, WheelStepsThroughTheList)
{
    addField("Edit1", "varchar(250)", "Имя");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    for (const char* name : {"Первый", "Второй", "Третий"}) {
        const int c = addContact({{"Edit1", name}});
        rows << c;
        readOnly << c;
    }
    row = 1;
    openReadOnly();
    struct Turn {
        int delta;
        const char* shown;
    };
    for (const Turn& t : {Turn{10, "Второй"}, Turn{120, "Первый"}, Turn{120, "Первый"}, Turn{-120, "Второй"},
                          Turn{-120, "Третий"}, Turn{-120, "Третий"}}) {
        readOnlyCard()->formMouseWheel(t.delta);
        EXPECT_EQ(text("Edit1"), QString::fromUtf8(t.shown)) << t.delta;
    }
    EXPECT_EQ(steps, 3);   // no step at the ends nor for 10

    readOnly.remove(rows[1]);
    readOnlyCard()->formMouseWheel(120);
    QApplication::processEvents();
    EXPECT_EQ(readOnlyCard(), nullptr);
    ASSERT_NE(ContactCardWindow::instance(), nullptr);
    EXPECT_TRUE(ContactCardWindow::instance()->isVisible());
    EXPECT_EQ(openContactId, rows[1]);
}

// A rolled-up window stores its full size when it closes; a stored place
// is used as it is, even off the screen.
TEST_F(ReadOnlyCardTest, PlaceIsStoredFullAndUsedUnchanged)
{
    const int c = addContact({});
    rows = {c};
    readOnly = {c};
    run("delete from position_forms where FormName='frmContacts'");
    run("insert into position_forms (FormName, id_user, x, y, Width, Height) values ('frmContacts', 1, -5000, 7000, 640, 410)");
    ReadOnlyCardWindow* ro = openReadOnly();
    EXPECT_EQ(ro->x(), -5000);
    EXPECT_GT(ro->y(), 6000);
    EXPECT_EQ(ro->size(), QSize(640, 410));
    const QString stored = QStringLiteral("-5000,%1,640,410").arg(ro->y());

    ro->toggleRollUp();
    EXPECT_TRUE(ro->isRolledUp());
    EXPECT_LT(ro->height(), 410);
    ro->close();
    QApplication::processEvents();
    db::Query q(conn, "select x, y, Width, Height from position_forms where FormName='frmContacts' and id_user=1");
    q.open();
    EXPECT_EQ(QStringLiteral("%1,%2,%3,%4").arg(q.fieldByName("x").toInt()).arg(q.fieldByName("y").toInt())
                  .arg(q.fieldByName("Width").toInt()).arg(q.fieldByName("Height").toInt()),
              stored);
}

namespace {

// A page made as the new-page window makes one, seen by the given roles.
QString makeReadOnlyPage(db::Connection& conn, const QString& caption, const QList<std::pair<const char*, const char*>>& cols,
                         const QList<int>& roles)
{
    db::Query n(conn, QStringLiteral("exec PageNumber :@Number output"));
    n.execSQL();
    const QString page = QStringLiteral("PageForCont") + n.paramValue(QStringLiteral("Number")).toString();
    int field = 0;
    for (const auto& [name, type] : cols) {
        db::Query f(conn, QStringLiteral("exec INSERT_PAGE_FIELD :@f, :@r, :@p, :@t, ''"));
        f.setParam(QStringLiteral("f"), QString::number(++field));
        f.setParam(QStringLiteral("r"), QString::fromUtf8(name));
        f.setParam(QStringLiteral("p"), page);
        f.setParam(QStringLiteral("t"), QString::fromUtf8(type));
        f.execSQL();
    }
    db::Query p(conn, QStringLiteral("exec Insert_New_Page :@n, :@r, 7, 0, 1"));
    p.setParam(QStringLiteral("n"), page);
    p.setParam(QStringLiteral("r"), caption);
    p.execSQL();
    for (int role : roles)
        conn.exec(QStringLiteral("insert into tUserPage (id_role, id_page, OnlyRead) select %1, id, 0 from PageName "
                                 "where Name = '%2'").arg(role).arg(page));
    return page;
}

QString shownCell(CardPageTab* tab, int row, const QString& dataField)
{
    const PageColumn* c = tab->column(dataField);
    GridView::CellStyle s;
    s.sourceRow = row;
    s.column = c->gridColumn;
    s.text = tab->cellValue(row, dataField).toString();
    if (tab->grid()->cellStyleHook())
        tab->grid()->cellStyleHook()(s);
    return s.text;
}

} // namespace

// Tabs: the three fixed ones first, then the pages the user's roles see.
// A nomenclature field shows only its name whatever the layout says, the
// user column needs the administrator role or its right, a page without
// rows has a disabled grid, picture cells say whether a file is stored.
TEST_F(ReadOnlyCardTest, PageTabsShowWhatTheRolesSee)
{
    run("insert into field_type (Field_Type_Sql, Field_Type_Name) values "
        "('varchar(250)', 'строка'), ('image', 'файл')");
    const int nobody = addUser(QStringLiteral("Никто"), {7});
    const int clerk = addUser(QStringLiteral("Клерк"), {5});
    const QString page = makeReadOnlyPage(conn, QStringLiteral("Сделки"),
                                          {{"Текст", "строка"}, {"Фото", "файл"}, {"Товар", "номенклатура"}}, {1, 5});
    const int withRows = addContact({});
    const int empty = addContact({});
    db::Query item(conn, "insert into nGuide (NamePos) values ('Стол') returning id");
    item.open();
    conn.exec(QStringLiteral("insert into %1 (id_contacts, id_user, \"1\", \"2\", \"3\") values "
                             "(%2, 1, 'с файлом', '\\x4142', %3), (%2, 1, 'без файла', null, null)")
                  .arg(page.toLower()).arg(withRows).arg(item.fieldByName("id").toInt()));
    rows = {withRows, empty};
    readOnly = {withRows, empty};
    const QStringList fixed{"tabsheetContactsInfo", "tabsheetContactsAdditional", "tabsheetContactsAdditionalSub"};

    currentUserId = nobody;
    openReadOnly();
    EXPECT_EQ(tabNames(), fixed);
    delete readOnlyCard();

    for (int user : {clerk, 1}) {
        currentUserId = user;
        openReadOnly();
        ASSERT_EQ(tabNames(), fixed + QStringList{page}) << user;
        auto* tab = readOnlyCard()->findChild<CardPageTab*>(page);
        readOnlyCard()->showPage(page);
        GridView* g = tab->grid();
        EXPECT_EQ(g->isColumnVisible(tab->column("TURNAME")->gridColumn), user == 1) << user;
        EXPECT_FALSE(g->isColumnVisible(tab->column("3")->gridColumn));
        EXPECT_TRUE(g->isColumnVisible(tab->column("3NamePos")->gridColumn));
        EXPECT_TRUE(g->isEnabled());
        ASSERT_EQ(tab->model()->rowCount(), 2);
        const int withFile = tab->cellValue(0, "1").toString() == QLatin1String("с файлом") ? 0 : 1;
        EXPECT_EQ(shownCell(tab, withFile, "2"), QStringLiteral("загружен"));
        EXPECT_EQ(shownCell(tab, 1 - withFile, "2"), QStringLiteral("файла нет"));
        EXPECT_EQ(tab->cellValue(withFile, "3NamePos").toString(), QStringLiteral("Стол"));
        // A layout that shows the item's id is not followed.
        g->setColumnVisible(tab->column("3")->gridColumn, true);
        readOnlyCard()->close();
        QApplication::processEvents();
    }
    currentUserId = clerk;
    row = 1;
    openReadOnly();
    auto* tab = readOnlyCard()->findChild<CardPageTab*>(page);
    readOnlyCard()->showPage(page);
    EXPECT_FALSE(tab->grid()->isColumnVisible(tab->column("3")->gridColumn));
    EXPECT_EQ(tab->model()->rowCount(), 0);
    EXPECT_FALSE(tab->grid()->isEnabled());
}

// The caption line, for a user with a title field: the contact named as
// every window names it (the naming field before the title field, "№ N" for
// nothing there), or with the top panel on the first value of the field list.
TEST_F(ReadOnlyCardTest, CaptionLineNamesTheContactByTheOneTitleRule)
{
    addField("Edit1", "varchar(250)", "Имя");
    addField("Edit2", "varchar(250)", "Город");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    const int c = addContact({{"Edit1", "Иван"}, {"Edit2", "Тверь"}});
    rows = {c};
    readOnly = {c};
    run("insert into Field_AppearName (id_user, field_name_eng) values (1, 'Edit2')");
    run("update user_constants set TopPanel = 0 where id_user = 1");
    openReadOnly();
    readOnlyCard()->showPage("tabsheetContactsAdditionalSub");
    auto* caption = readOnlyCard()->findChild<QLabel*>("pnlText");
    EXPECT_EQ(caption->text(), QStringLiteral("Тверь"));
    run("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Edit1')");
    readOnlyCard()->openHistoryContacts(c);
    EXPECT_EQ(caption->text(), QStringLiteral("Иван"));
    run(QStringLiteral("update Contacts set Edit1 = '' where id_contacts = %1").arg(c));
    readOnlyCard()->openHistoryContacts(c);
    EXPECT_EQ(caption->text(), QStringLiteral("№ %1").arg(c));

    run("update user_constants set TopPanel = 1 where id_user = 1");
    db::Query v(conn, "exec SELECT_FIELDS_VALUE :@c, 1");
    v.setParam("c", c);
    v.open();
    ASSERT_FALSE(v.isEmpty());
    readOnlyCard()->openHistoryContacts(c);
    EXPECT_EQ(caption->text(), v.fieldByName("Field_Value").toString().trimmed());
}

// "Открыть" while the window shows refreshes the active tab, not the
// elements of "Контакт".
TEST_F(ReadOnlyCardTest, OpenAgainRefreshesTheActiveTabOnly)
{
    addField("Edit1", "varchar(250)", "Имя");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    const int c = addContact({{"Edit1", "Иван"}});
    rows = {c};
    readOnly = {c};
    openReadOnly();
    readOnlyCard()->showPage("tabsheetContactsAdditionalSub");
    auto* history = readOnlyCard()->findChild<GridView*>("treeHistiry");
    const int before = history->sourceModel()->rowCount();
    run(QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts) values (now(), 'Звонок', 1, %1)")
            .arg(c));
    run(QStringLiteral("update Contacts set Edit1 = 'Пётр' where id_contacts = %1").arg(c));
    ReadOnlyCardWindow::myShowContactsReadOnly();
    EXPECT_EQ(history->sourceModel()->rowCount(), before + 1);
    EXPECT_EQ(text("Edit1"), QStringLiteral("Иван"));
    readOnlyCard()->showPage("tabsheetContactsInfo");
    EXPECT_EQ(text("Edit1"), QStringLiteral("Пётр"));
}

// A colleague's login (an ordinary member of the user role) opens the
// window with value tables and link grids, and every tab of it loads.
TEST_F(ReadOnlyCardTest, OrdinaryLoginOpensEveryTab)
{
    run("insert into field_type (Field_Type_Sql, Field_Type_Name) values ('varchar(250)', 'строка')");
    addField("Edit1", "varchar(250)", "Вид", true);
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21}, look({{"ShowButton", 1}}));
    addElement("Grid", 2, "Edit1", {10, 40, 200, 80});
    const int first = addElement("LinkGrid", 3, "Связи", {220, 40, 200, 80});
    const int second = addElement("LinkGrid", 4, "Подробно", {220, 130, 200, 80});
    const int third = addElement("LinkGrid", 5, "Глубже", {220, 220, 200, 80});
    run(QStringLiteral("update contacts_design set LinkGridLevel = 1, LinkGridParent = %1 where id = %2").arg(first).arg(second));
    run(QStringLiteral("update contacts_design set LinkGridLevel = 2, LinkGridParent = %1 where id = %2").arg(second).arg(third));
    db::Query g(conn, "insert into MultiGuide (FieldName, Value) values ('Edit1', 'Оптом') returning id");
    g.open();
    const int c = addContact({{"Edit1", g.fieldByName("id").toString()}});
    run(QStringLiteral("insert into Contacts_MGuide (id_guide, id_contacts, Field) values (%1, %2, 'Edit1')")
            .arg(g.fieldByName("id").toInt()).arg(c));
    db::Query top(conn, QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, id_contacts, name) "
                                       "values (0, %1, 'Филиал') returning id").arg(c));
    top.open();
    run(QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, id_contacts, name) values (%1, %2, 'Склад'), "
                       "(%1, %2, 'Офис')").arg(top.fieldByName("id").toInt()).arg(c));
    db::Query top2(conn, QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, id_contacts, name) "
                                        "values (0, %1, 'Дача') returning id").arg(c));
    top2.open();
    run(QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, id_contacts, name) values (%1, %2, 'Сарай')")
            .arg(top2.fieldByName("id").toInt()).arg(c));
    run(QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts) values (now(), 'Звонок', 1, %1)").arg(c));
    const QString page = makeReadOnlyPage(conn, QStringLiteral("Сделки"), {{"Текст", "строка"}}, {1});
    rows = {c};
    readOnly = {c};

    const QString login = makeLogin(QStringLiteral("tx_read_only")).name();
    const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
    MainWindow::instance()->mainADOConnection.close();
    MainWindow::instance()->mainADOConnection.open(p);
    // Logged in as the CRM user, as the login dialog does: the server's rights
    // of that user hold on the connection.
    ASSERT_TRUE(testdb::signInCrmUser(MainWindow::instance()->mainADOConnection, currentUserId, QString()));

    openReadOnly();
    ASSERT_NE(readOnlyCard(), nullptr);
    EXPECT_EQ(text("Edit1"), QStringLiteral("Оптом"));
    auto model = [](QWidget* panel) { return qobject_cast<CardGridPanel*>(panel)->grid()->sourceModel(); };
    EXPECT_EQ(model(readOnlyCard()->element("Grid2"))->index(0, 1).data().toString(), QStringLiteral("Оптом"));
    EXPECT_EQ(model(readOnlyCard()->element("LinkGrid3"))->rowCount(), 2);
    EXPECT_EQ(model(readOnlyCard()->element("LinkGrid4"))->rowCount(), 2);   // below the first row
    EXPECT_EQ(model(readOnlyCard()->element("LinkGrid5"))->rowCount(), 0);   // level 2 stays empty
    // A click on the first table's second row shows the rows below it.
    auto* firstTable = qobject_cast<CardGridPanel*>(readOnlyCard()->element("LinkGrid3"));
    firstTable->grid()->setCurrentSourceRow(1);
    QAbstractItemView* view = firstTable->grid()->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->currentIndex()).center());
    ASSERT_EQ(model(readOnlyCard()->element("LinkGrid4"))->rowCount(), 1);
    EXPECT_EQ(model(readOnlyCard()->element("LinkGrid4"))->index(0, 1).data().toString(), QStringLiteral("Сарай"));
    for (const QString& tab : {QStringLiteral("tabsheetContactsAdditional"), QStringLiteral("tabsheetContactsAdditionalSub"), page})
        readOnlyCard()->showPage(tab);
    EXPECT_EQ(readOnlyCard()->findChild<GridView*>("treeHistiry")->sourceModel()->rowCount(), 1);
    // The letters and the page rows were read (their columns came).
    EXPECT_GT(readOnlyCard()->findChild<GridView*>("gridPost")->sourceModel()->columnCount(), 5);
    EXPECT_GT(readOnlyCard()->findChild<CardPageTab*>(page)->model()->columnCount(), 1);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
    readOnlyCard()->close();
    QApplication::processEvents();
    MainWindow::instance()->mainADOConnection.close();
}

// The mail tab follows the user's mail switch, and a letter's kind shows as
// its picture, not as its number.
TEST_F(ReadOnlyCardTest, MailTabFollowsTheSwitchAndDrawsTheLetterKind)
{
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN email varchar(250)"));
    run(QStringLiteral("insert into POST_FIELD (Field) values ('email')"));
    const int c = addContact({{"email", "a@x.ru"}});
    rows << c;
    readOnly << c;
    run(QStringLiteral("insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, FromDateCreate) "
                       "values (1, 'a@x.ru', 'me@crm.ru', 'Привет', 'g-1', 1, now())"));
    harvest::mailEnabled = false;
    openReadOnly();
    ASSERT_NE(readOnlyCard(), nullptr);
    auto* tabs = readOnlyCard()->findChild<QTabWidget*>(QStringLiteral("tabsheetContactsPlus"));
    QWidget* mail = readOnlyCard()->findChild<QWidget*>(QStringLiteral("tabsheetContactsAdditional"));
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(mail)));
    harvest::mailEnabled = true;
    harvest::applyMailSwitch(readOnlyCard());
    EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(mail)));

    readOnlyCard()->showPage(QStringLiteral("tabsheetContactsAdditional"));
    QAbstractItemModel* shownRows = readOnlyCard()->findChild<GridView*>("gridPost")->view()->model();
    ASSERT_EQ(shownRows->rowCount(), 1);
    int kind = -1;
    for (int col = 0; col < shownRows->columnCount(); ++col)
        if (shownRows->headerData(col, Qt::Horizontal).toString() == QStringLiteral("Тип"))
            kind = col;
    ASSERT_GE(kind, 0);
    EXPECT_FALSE(shownRows->index(0, kind).data().isValid());
    EXPECT_FALSE(shownRows->index(0, kind).data(Qt::DecorationRole).value<QIcon>().isNull());
}

#include "ReadOnlyCardTest.moc"
