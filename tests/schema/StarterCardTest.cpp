// The first administrator's starter card of a new company database: its
// fields, card elements and grid columns, and a contact created with it
// through the real main window and card.
#include "card/CardElements.h"
#include "card/CardHost.h"
#include "card/ContactCardWindow.h"
#include "contacts/ContactsWorkspace.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"
#include "sql/installer/SchemaInstaller.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

// The contact card, when open.
static ContactCardWindow* shownCard()
{
    return ContactCardWindow::instance();
}

namespace {

struct StarterField {
    const char* caption;
    const char* type;       // information_schema data type of its Contacts column
};
const StarterField kFields[] = {
    {"Имя", "character varying"}, {"Телефон", "character varying"}, {"E-mail", "character varying"},
    {"Адрес", "character varying"}, {"Примечание", "text"},
};

} // namespace

class StarterCard : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        schema::SchemaInstaller::installStarterCard(conn);
    }
    void TearDown() override
    {
        ContactCardWindow::freeCard(false);
        QApplication::processEvents();
        setCardHost(nullptr);
        helper.reset();
        main.reset();
        currentUserId = 0;
        DbTest::TearDown();
    }
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
    }
    // Every row of the tables the starter card writes, as one text.
    QString designState()
    {
        return scalar(QStringLiteral(
                          "select concat_ws('|', "
                          "(select string_agg(x::text, ',' order by x.id) from contacts_design x), "
                          "(select string_agg(x::text, ',' order by x.id) from component_position x), "
                          "(select string_agg(x::text, ',' order by x.id) from Field_Name x), "
                          "(select string_agg(x::text, ',' order by x.id) from Position_Table x), "
                          "(select string_agg(column_name || ' ' || data_type, ',' order by column_name) "
                          "   from information_schema.columns where table_schema = 'public' and table_name = 'contacts'))"))
            .toString();
    }
    // The main window as after user 1's login to this database and its start-up.
    void start()
    {
        Registry root;
        for (const char* key : {"ReopenMainTable", "AllTroubleNone", "frmEditFields", "TypeDoScrollBar", "EditField",
                                "frmContacts"})
            root.deleteKey(QString::fromLatin1(key));
        main = std::make_unique<MainWindow>();
        main->mainADOConnection.open(params);
        currentUserId = 1;
        helper = std::make_unique<shared::Module>();
        installContactsWorkspace(main.get());
        main->openDatabaseList();
        main->lcDB->setCurrentIndex(main->lcDB->findText(baseName));
        main->readBigBranchLimit();
        main->restructureTable();
        main->refreshTree();
        main->show();   // the start-up: the menu as the user's rights give it
    }

    std::unique_ptr<MainWindow> main;
    std::unique_ptr<shared::Module> helper;
    ScriptedDialogs dialogs;
};

// The five fields exist with their types, each with a caption and an edit
// element of user 1 (stored as a saved design, placed without overlapping)
// and a visible grid column; a second run changes nothing.
TEST_F(StarterCard, FieldsElementsAndGridColumnsOfTheFirstAdministrator)
{
    for (const StarterField& f : kFields) {
        SCOPED_TRACE(f.caption);
        db::Query q(conn, QStringLiteral(
                              "select c.data_type, cd.Component, cd.ItIsNewElement, cd.ColumnVisible, cd.ColumnWidth, "
                              "       cp.Width, cp.Height, cp.TabNumber "
                              "from Field_Name f "
                              "join information_schema.columns c on c.table_schema = 'public' and c.table_name = 'contacts' "
                              "     and c.column_name = lower(f.Field) "
                              "join contacts_design cd on cd.id_user = 1 and lower(cd.Field) = lower(f.Field) "
                              "join component_position cp on cp.id_component = cd.id and cp.id_user = 1 "
                              "where f.Field_Name = :@caption"));
        q.setParam(QStringLiteral("caption"), QString::fromUtf8(f.caption));
        q.open();
        ASSERT_EQ(q.recordCount(), 1);
        EXPECT_EQ(q.fieldByName(QStringLiteral("data_type")).toString(), QString::fromLatin1(f.type));
        EXPECT_EQ(q.fieldByName(QStringLiteral("Component")).toString(), QStringLiteral("Edit"));
        EXPECT_EQ(q.fieldByName(QStringLiteral("ItIsNewElement")).toInt(), 0);
        EXPECT_EQ(q.fieldByName(QStringLiteral("ColumnVisible")).toInt(), 1);
        EXPECT_GT(q.fieldByName(QStringLiteral("ColumnWidth")).toInt(), 0);
        EXPECT_GT(q.fieldByName(QStringLiteral("Width")).toInt(), 0);
        EXPECT_EQ(q.fieldByName(QStringLiteral("Height")).toInt(), 21);
        EXPECT_GT(q.fieldByName(QStringLiteral("TabNumber")).toInt(), 0);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_design where id_user = 1 "
                                        "and Component = 'Label' and trim(Field) = '%1'").arg(QString::fromUtf8(f.caption)))
                      .toInt(),
                  1);
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_design where id_user = 1 and Component = 'Edit'")).toInt(), 5);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_design where id_user <> 1 or ItIsNewElement <> 0")).toInt(), 0);
    // No two elements of the card share a point.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from component_position a join component_position b "
                                    "on a.id < b.id and box(point(a.X, a.Y), point(a.X + a.Width - 1, a.Y + a.Height - 1)) "
                                    "&& box(point(b.X, b.Y), point(b.X + b.Width - 1, b.Y + b.Height - 1))")).toInt(),
              0);

    // The grid's columns: the five fields in the card's order, all visible.
    db::Query grid(conn, QStringLiteral("select field_name, ColumnVisible from SELECT_FIELDS_USER(1) "
                                        "where lower(field) <> 'id_contacts' order by ColumnIndex"));
    grid.open();
    QStringList columns;
    for (; !grid.eof(); grid.next()) {
        columns << grid.fieldByName(QStringLiteral("field_name")).toString();
        EXPECT_EQ(grid.fieldByName(QStringLiteral("ColumnVisible")).toInt(), 1);
    }
    QStringList captions;
    for (const StarterField& f : kFields)
        captions << QString::fromUtf8(f.caption);
    EXPECT_EQ(columns, captions);

    const QString before = designState();
    schema::SchemaInstaller::installStarterCard(conn);
    EXPECT_EQ(designState(), before);
}

// A user 1 who already has a card keeps it as it is.
TEST_F(StarterCard, AnExistingCardIsLeftAlone)
{
    const QString seeded = designState();
    conn.exec(QStringLiteral("delete from component_position; delete from contacts_design where Component = 'Label'"));
    const QString trimmed = designState();
    ASSERT_NE(trimmed, seeded);
    schema::SchemaInstaller::installStarterCard(conn);
    EXPECT_EQ(designState(), trimmed);
}

// The starter "E-mail" field is the contacts' e-mail field, so that letters
// belong to contacts from the first day; a field chosen later stays chosen.
// The projects window gets a field of its own on each of its three levels.
TEST_F(StarterCard, TheMailFieldAndTheProjectFieldsAreSetUp)
{
    const QString email = scalar(QStringLiteral("select Field from Field_Name where Field_Name = 'E-mail'")).toString();
    ASSERT_FALSE(email.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Field, ',') from POST_FIELD")).toString(), email);
    const QString phone = scalar(QStringLiteral("select Field from Field_Name where Field_Name = 'Телефон'")).toString();
    conn.exec(QStringLiteral("select INSERT_POST_FIELD('%1')").arg(phone));
    schema::SchemaInstaller::installStarterCard(conn);
    conn.exec(QStringLiteral("select StarterMailField()"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Field, ',') from POST_FIELD")).toString(), phone);
    // An older database made with the starter card, without a chosen field.
    conn.exec(QStringLiteral("delete from POST_FIELD; select StarterMailField()"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Field, ',') from POST_FIELD")).toString(), email);

    // One field per level at least, each with its column; a second run adds none.
    const QString fields = QStringLiteral(
        "select string_agg(f.TableName || ':' || f.Field, ',' order by f.id) from PROJECTS_FIELDS f "
        "where exists (select 1 from information_schema.columns c where c.column_name = f.id::text "
        "and c.table_name = case f.TableName when 'PROJECTS' then 'projects' when 'Stage' then 'projects_stage' "
        "else 'projects_payment' end)");
    const QString made = scalar(fields).toString();
    for (const char* level : {"PROJECTS:", "Stage:", "Payment:"})
        EXPECT_TRUE(made.contains(QLatin1String(level))) << made.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PROJECTS_FIELDS")).toInt(), made.split(',').size());
    schema::SchemaInstaller::installStarterCard(conn);
    EXPECT_EQ(scalar(fields).toString(), made);
}

// "Создать" on the first start: the contact is made in a leaf folder, the
// card opens with the five fields laid out and takes a value.
TEST_F(StarterCard, ANewContactOpensTheCardWithItsFields)
{
    db::Query f(conn, QStringLiteral("insert into tree (name, id_parent, id_user, IntSort) "
                                     "values ('Клиенты', 1, 1, 0) returning id_tree"));
    f.open();
    const int folder = f.fieldByName(QStringLiteral("id_tree")).toInt();
    conn.exec(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (%1, 1, 1, 0)").arg(folder));
    conn.exec(QStringLiteral("delete from SCH; insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) "
                             "values (1, 0, 0, 0, 0)"));
    start();
    QTreeWidgetItem* node = main->leftTreeList->findNode(0, QString::number(folder));
    ASSERT_TRUE(node);
    main->leftTreeList->setCurrentItem(node);

    QAction* create = main->menuItem(QStringLiteral("miNewCont"));
    ASSERT_TRUE(create && create->isEnabled());
    create->trigger();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();

    const int id = scalar(QStringLiteral("select max(id_contacts) from Contacts")).toInt();
    ASSERT_GT(id, 0);
    EXPECT_EQ(scalar(QStringLiteral("select id_tree from linksTreeContacts where id_contacts = %1").arg(id)).toInt(), folder);
    EXPECT_EQ(main->gridContactId(), id);
    ASSERT_TRUE(shownCard());
    EXPECT_EQ(openContactId, id);
    shownCard()->resize(600, 400);
    shownCard()->show();
    QApplication::processEvents();
    ASSERT_TRUE(shownCard()->isVisible());

    // Each field: its caption to the left of its edit, on one line, nothing overlapping.
    QList<QRect> places;
    QList<QLineEdit*> edits;
    db::Query els(conn, QStringLiteral("select e.Name || e.NumberName as edit, l.Name || l.NumberName as label, "
                                       "trim(l.Field) as caption from contacts_design e "
                                       "join Field_Name f on lower(f.Field) = lower(e.Field) "
                                       "join contacts_design l on l.Component = 'Label' and trim(l.Field) = f.Field_Name "
                                       "where e.id_user = 1 and e.Component = 'Edit' order by e.ColumnIndex"));
    els.open();
    ASSERT_EQ(els.recordCount(), 5);
    for (; !els.eof(); els.next()) {
        const QString caption = els.fieldByName(QStringLiteral("caption")).toString();
        SCOPED_TRACE(caption.toStdString());
        auto* edit = shownCard()->surface()->findChild<QLineEdit*>(els.fieldByName(QStringLiteral("edit")).toString());
        auto* label = shownCard()->surface()->findChild<QLabel*>(els.fieldByName(QStringLiteral("label")).toString());
        ASSERT_TRUE(edit && label);
        EXPECT_TRUE(edit->isVisible());
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), caption);
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_LT(label->geometry().right(), edit->geometry().left());
        EXPECT_LT(qAbs(label->geometry().center().y() - edit->geometry().center().y()), edit->height() / 2);
        EXPECT_GE(edit->width(), 150);
        for (const QRect& r : places)
            EXPECT_FALSE(r.intersects(edit->geometry()) || r.intersects(label->geometry()));
        places << edit->geometry() << label->geometry();
        edits << edit;
    }

    // The card is a working one: what the user types into the name and
    // the note is stored, the note longer than a line field's usual 250.
    const QString note = QString(300, QChar(0x0416));
    const QList<QPair<int, QString>> typed{{0, QStringLiteral("Иван Петров")}, {4, note}};
    for (const auto& [index, text] : typed) {
        auto* e = qobject_cast<CardButtonEdit*>(edits[index]);
        ASSERT_TRUE(e);
        shownCard()->editEntered(e);
        e->setText(text);
        shownCard()->buttonEditLeft(e);
    }
    for (const auto& [index, text] : typed) {
        const QString field = scalar(QStringLiteral("select f.Field from Field_Name f where f.Field_Name = '%1'")
                                         .arg(QString::fromUtf8(kFields[index].caption)))
                                  .toString();
        EXPECT_EQ(scalar(QStringLiteral("select %1 from Contacts where id_contacts = %2")
                             .arg(db::Connection::quoteIdent(field.toLower()))
                             .arg(id))
                      .toString(),
                  text)
            << kFields[index].caption;
    }
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
}
