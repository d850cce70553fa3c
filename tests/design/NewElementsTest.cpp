// The card designer's new-element dialogs on a real card, run by an ordinary
// login, and the routines they write through.
#include "tests/design/DesignFixture.h"

#include "card/CardDesignHooks.h"
#include "card/MainCardServices.h"
#include "card/ContactCardWindow.h"
#include "design/DesignWindows.h"
#include "shell/Session.h"
#include "shell/HelperModule.h"
#include "shell/MessageWindows.h"
#include "shell/MainWindow.h"
#include "tests/card/TestCardHost.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <thread>

namespace {

// Runs `act` on the modal window once one is up (a failure when none comes
// before a hung program's time).
void onModal(std::function<void(QWidget*)> act, QDeadlineTimer deadline = QDeadlineTimer(testwait::hungMs),
             int delayMs = 0)
{
    QTimer::singleShot(delayMs, [act, deadline] {
        if (QWidget* w = QApplication::activeModalWidget())
            act(w);
        else if (!deadline.hasExpired())
            onModal(act, deadline, 10);
        else
            ADD_FAILURE() << "no modal window came up";
    });
}

// Runs `act` with the modal window that is up when the event loop next
// turns, nullptr when none is.
void atNextTurn(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, [act] { act(QApplication::activeModalWidget()); });
}

void click(QWidget* w, const char* button)
{
    ASSERT_TRUE(w);
    auto* b = w->findChild<QPushButton*>(QLatin1String(button));
    ASSERT_TRUE(b) << button;
    b->click();
}

// Chooses the entry whose text begins with `text` in the window's list.
void choose(QWidget* w, const char* list, const QString& text)
{
    ASSERT_TRUE(w);
    auto* c = w->findChild<QComboBox*>(QLatin1String(list));
    ASSERT_TRUE(c) << list;
    const int i = c->findText(text, Qt::MatchStartsWith);
    ASSERT_GE(i, 0) << text.toStdString();
    c->setCurrentIndex(i);
}

QString className(const QWidget* w)
{
    return w ? QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("-");
}

} // namespace

// A card open for a contact in the main window's connection, which belongs to
// an ordinary login (a member of the CRM user role), with the design windows
// installed.
class NewElementsTest : public DesignTest {
protected:
    void SetUp() override
    {
        DesignTest::SetUp();
        if (!MainWindow::instance())
            new MainWindow;
        MainWindow::instance()->mainADOConnection.open(testdb::loginParams(params, logins[0], QStringLiteral("pw")));
        signInAs(MainWindow::instance()->mainADOConnection, 1);
        session::refreshModuleSwitches();
        if (!shared::Module::instance())
            new shared::Module;
        shared::Module::instance()->controlContactId = 0;
        cardsReadOnly = false;
        leaveWarningPending = false;
        currentUserId = 1;
        host = TestCardHost{};
        host.onDesignChanged = [this] { ++designChanges; };
        setCardHost(&host);
        installDesignWindows();
    }
    void TearDown() override
    {
        ContactCardWindow::freeCard(false);
        QApplication::processEvents();
        setCardHost(nullptr);
        delete shared::Module::instance();
        delete MainWindow::instance();
        DesignTest::TearDown();
    }

    void addField(const QString& column, const QString& sqlType, const QString& caption, bool guide = false)
    {
        conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN %1 %2").arg(column, sqlType));
        db::Query(conn, QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) values (:@f, :@c, :@g)"))
            .bind(QStringLiteral("f"), column).bind(QStringLiteral("c"), caption).bind(QStringLiteral("g"), guide ? 1 : 0)
            .execSQL();
    }
    ContactCardWindow* openCard(const QVariantMap& values = {})
    {
        contact = insertContact(values);
        ContactCardWindow* card = ContactCardWindow::openCard(contact);
        return card;
    }
    // The tool pressed and the card clicked, as the design mode does it.
    void place(ContactCardWindow* card, int tool, QPoint at)
    {
        card->buttonUp(tool);
        CardDesignHooks::newElement(card, tool, at);
        QApplication::processEvents();
    }
    QStringList designRows(const QString& where = QStringLiteral("true"))
    {
        return rows(conn, QStringLiteral("select Component, Name || NumberName, Field, X, Y, ShowButton, ItIsNewElement "
                                         "from contacts_design where %1 order by id").arg(where));
    }

    ScriptedDialogs dialogs;
    TestCardHost host;
    int contact = 0;
    int designChanges = 0;
};

// Each dialog writes its element's design row for the user and shows the
// element at the clicked point at once; the tools are released.
TEST_F(NewElementsTest, EachDialogPlacesItsElementAtThePoint)
{
    addField(QStringLiteral("Edit1"), QStringLiteral("varchar(100) NOT NULL DEFAULT ''"), QStringLiteral("Город"));
    addField(QStringLiteral("Edit2"), QStringLiteral("varchar(250) NOT NULL DEFAULT ''"), QStringLiteral("Заметки"));
    addField(QStringLiteral("Edit3"), QStringLiteral("integer NOT NULL DEFAULT 0"), QStringLiteral("Отрасль"), true);
    addField(QStringLiteral("Edit4"), QStringLiteral("bytea"), QStringLiteral("Фото"));
    ContactCardWindow* card = openCard({{QStringLiteral("Edit1"), QStringLiteral("Москва")}});
    ASSERT_TRUE(card);
    conn.exec(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('Edit3', 'Связь'); "
                             "insert into Contacts_MGuide (id_contacts, id_guide, Field) "
                             "select %1, id, 'Edit3' from MultiGuide").arg(contact));

    struct Case {
        int tool;
        const char* element;
        const char* kind;
        const char* field;
        std::function<void(QWidget*)> fill;
        const char* save;
    } cases[] = {
        {CardDesignHooks::LabelTool, "Label1", "TCardLabel|QLabel", "Адрес",
         [](QWidget* w) { w->findChild<QLineEdit*>("edNewFieldName")->setText(QStringLiteral("  Адрес ")); }, "btnSave"},
        {CardDesignHooks::EditFieldTool, "Edit1", "CardButtonEdit", "Edit1",
         [](QWidget* w) { choose(w, "dbLookExistsField", QStringLiteral("Город")); }, "btnSave"},
        {CardDesignHooks::MemoTool, "Memo1", "CardMemo", "Edit2",
         [](QWidget* w) { choose(w, "dbLookExistsField", QStringLiteral("Заметки")); }, "bbSave"},
        {CardDesignHooks::GuideGridTool, "Grid1", "CardGridPanel", "Edit3",
         [](QWidget* w) { choose(w, "dbGuide", QStringLiteral("Отрасль")); }, "bbSave"},
        {CardDesignHooks::LabelSqlTool, "SqlLabel1", "TCardLabel|QLabel", "",
         [](QWidget* w) { w->findChild<QPlainTextEdit*>("memSql")->setPlainText(QStringLiteral("select 'Номер ' || :@id_contacts")); },
         "bbSave"},
        {CardDesignHooks::ImageTool, "SqlImage1", "CardImage", "Edit4",
         [](QWidget* w) { choose(w, "dbCombo", QStringLiteral("Фото")); }, "btnSave"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const QPoint at(40 + 10 * n, 30 + 40 * n);
        ++n;
        onModal([&c](QWidget* w) {
            c.fill(w);
            click(w, c.save);
        });
        place(card, c.tool, at);
        QWidget* w = card->element(QLatin1String(c.element));
        ASSERT_TRUE(w);
        EXPECT_TRUE(QString::fromLatin1(c.kind).split('|').contains(className(w))) << className(w).toStdString();
        EXPECT_EQ(w->pos(), at);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(card->pressedTool(), int(CardDesignHooks::ClearTool));
        EXPECT_EQ(designRows(QStringLiteral("Name || NumberName = '%1'").arg(QLatin1String(c.element))),
                  QStringList{QStringLiteral("%1|%2|%3|%4|%5|0|1")
                                  .arg(QString::fromLatin1(c.element).remove(QRegularExpression("[0-9]+$")),
                                       QLatin1String(c.element), QString::fromUtf8(c.field))
                                  .arg(at.x()).arg(at.y())});
        EXPECT_FALSE(QApplication::activeModalWidget());
    }
    EXPECT_EQ(qobject_cast<QLabel*>(card->element("Label1"))->text(), QStringLiteral("Адрес"));
    // The SQL label answers for the open contact at once.
    EXPECT_EQ(qobject_cast<QLabel*>(card->element("SqlLabel1"))->text(), QStringLiteral("Номер %1").arg(contact));
    // New field elements are white like the card: a frame shows them.
    EXPECT_TRUE(qobject_cast<QLineEdit*>(card->element("Edit1"))->hasFrame());
    EXPECT_EQ(qobject_cast<QFrame*>(card->element("Memo1"))->frameShape(), QFrame::Box);
    // The new edit carries the card's handlers: leaving it writes the value.
    auto* edit = qobject_cast<QLineEdit*>(card->element("Edit1"));
    EXPECT_EQ(edit->text(), QStringLiteral("Москва"));
    QApplication::setActiveWindow(card);
    edit->setFocus(Qt::MouseFocusReason);
    edit->setText(QStringLiteral("Казань"));
    card->element("Memo1")->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(scalar(QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(contact)).toString(),
              QStringLiteral("Казань"));
    // The guide table shows the contact's values at once.
    auto* grid = qobject_cast<CardGridPanel*>(card->element("Grid1"));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->grid()->sourceModel()->rowCount(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select SqlLabel from contacts_design where Component = 'SqlLabel'")).toString(),
              QStringLiteral("select 'Номер ' || :@id_contacts"));
    // The edit's field changes the list's columns.
    EXPECT_GE(designChanges, 1);
    EXPECT_EQ(dialogs.messages(), QStringList());
    // The dialogs are freed when they close.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const char* name : {"frmNewLabel", "frmNewEdit", "frmNewMemo", "frmNewGrid", "frmNewLabelSql", "frmNewImageSql"})
        EXPECT_FALSE(card->findChild<QWidget*>(QLatin1String(name))) << name;
}

// The field's type, length and guide mark decide the element's kind, with a
// question where a choice is needed; a question closed without an answer
// makes nothing.
TEST_F(NewElementsTest, EditKindFollowsTheFieldAndTheAnswer)
{
    addField(QStringLiteral("Edit1"), QStringLiteral("varchar(100) NOT NULL DEFAULT ''"), QStringLiteral("Короткое"));
    addField(QStringLiteral("Edit2"), QStringLiteral("varchar(250) NOT NULL DEFAULT ''"), QStringLiteral("Длинное"));
    addField(QStringLiteral("Edit3"), QStringLiteral("integer NOT NULL DEFAULT 0"), QStringLiteral("Отрасль"), true);
    addField(QStringLiteral("Edit4"), QStringLiteral("varchar(250) NOT NULL DEFAULT ''"), QStringLiteral("Регион"));
    addField(QStringLiteral("Edit5"), QStringLiteral("double precision NOT NULL DEFAULT 0"), QStringLiteral("Сумма"));
    addField(QStringLiteral("Edit6"), QStringLiteral("text NOT NULL DEFAULT ''"), QStringLiteral("Текст"));
    addField(QStringLiteral("DateEdit1"), QStringLiteral("timestamp NOT NULL DEFAULT '1900-01-01'"), QStringLiteral("Визит"));
    // Values in the guide table make a field a guide field.
    conn.exec(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('Edit4', 'Север')"));
    ContactCardWindow* card = openCard();
    ASSERT_TRUE(card);

    struct Case {
        const char* field;
        const char* answer;     // button of the question; "" none expected, "-" closed unanswered
        const char* question;   // the question window, "-" none
        const char* result;     // Component|ShowButton and the control, "-" nothing made
    } cases[] = {
        {"Короткое", "", "-", "Edit|0|CardButtonEdit"},
        {"Длинное", "btnString", "frmTypeEdit", "Edit|0|CardButtonEdit"},
        {"Длинное", "btnLink", "frmTypeEdit", "LinkEdit|0|CardLinkEdit"},
        {"Длинное", "-", "frmTypeEdit", "-"},
        {"Отрасль", "", "-", "Edit|1|CardButtonEdit"},
        {"Регион", "", "-", "Edit|1|CardButtonEdit"},
        {"Сумма", "", "-", "Edit|0|CardButtonEdit"},
        {"Текст", "", "-", "Edit|0|CardButtonEdit"},
        {"Визит", "btnDate", "frmTypeDateEdit", "DateEdit|0|CardDateEdit"},
        {"Визит", "btnTime", "frmTypeDateEdit", "TimeEdit|0|CardTimeEdit"},
        {"Визит", "-", "frmTypeDateEdit", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.answer);
        const int before = scalar(QStringLiteral("select coalesce(max(id), 0) from contacts_design")).toInt();
        QString asked = QStringLiteral("-");
        onModal([&](QWidget* w) {
            choose(w, "dbLookExistsField", QString::fromUtf8(c.field));
            if (*c.answer)
                onModal([&](QWidget* q) {
                    asked = q ? q->objectName() : QStringLiteral("-");
                    if (QLatin1String(c.answer) == QLatin1String("-")) {
                        q->close();
                        onModal([](QWidget* dlg) { click(dlg, "Button1"); });   // the dialog stays open
                    } else {
                        click(q, c.answer);
                    }
                });
            click(w, "btnSave");
        });
        place(card, CardDesignHooks::EditFieldTool, QPoint(10, 10));
        EXPECT_EQ(asked, QLatin1String(c.question));
        const QStringList made = rows(conn, QStringLiteral("select Component, ShowButton, Name || NumberName from "
                                                           "contacts_design where id > %1").arg(before));
        if (QLatin1String(c.result) == QLatin1String("-")) {
            EXPECT_EQ(made, QStringList());
            continue;
        }
        ASSERT_EQ(made.size(), 1);
        QWidget* w = card->element(made[0].section('|', 2));
        EXPECT_EQ(made[0].section('|', 0, 1) + '|' + className(w), QLatin1String(c.result));
        if (auto* e = qobject_cast<CardButtonEdit*>(w)) {
            EXPECT_EQ(e->buttonVisible(), made[0].section('|', 1, 1) == QLatin1String("1"));
        }
    }
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(dialogs.messages(), QStringList());
}

// A label's text is trimmed, an empty one refused; an SQL label's query is
// stored whole up to 4000 characters, and the edit mode replaces it.
TEST_F(NewElementsTest, LabelAndSqlLabelTexts)
{
    ContactCardWindow* card = openCard();
    ASSERT_TRUE(card);
    onModal([](QWidget* w) {
        w->findChild<QLineEdit*>("edNewFieldName")->setText(QStringLiteral("   "));
        click(w, "btnSave");
        click(w, "Button1");
    });
    place(card, CardDesignHooks::LabelTool, QPoint(5, 5));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Внесите содержимое метки")});
    EXPECT_EQ(designRows(), QStringList());

    // 4000 characters go whole through one parameter, apostrophes included;
    // the editor takes no 4001st.
    const QString query = QStringLiteral("select '") + QString(3982, QChar(u'ж')) + QStringLiteral("' as a --'");
    ASSERT_EQ(query.size(), 4000);
    QString counter;
    onModal([&](QWidget* w) {
        auto* mem = w->findChild<QPlainTextEdit*>("memSql");
        mem->setPlainText(query);
        mem->moveCursor(QTextCursor::End);
        QTest::keyClicks(mem, QStringLiteral("z"));
        counter = w->findChild<QLabel*>("pnlSymbol")->text();
        click(w, "bbSave");
    });
    place(card, CardDesignHooks::LabelSqlTool, QPoint(50, 60));
    EXPECT_EQ(counter, QStringLiteral("4000 из 4000"));
    EXPECT_EQ(scalar(QStringLiteral("select SqlLabel from contacts_design where Name = 'SqlLabel'")).toString(), query);

    QString loaded;
    onModal([&](QWidget* w) {
        auto* mem = w->findChild<QPlainTextEdit*>("memSql");
        loaded = mem->toPlainText();
        mem->setPlainText(QStringLiteral("  select 'новый' =:@id_contacts  "));
        click(w, "bbSave");
    });
    CardDesignHooks::editSqlLabel(card, QStringLiteral("sqllabel1"));
    EXPECT_EQ(loaded, query);
    EXPECT_EQ(designRows(), (QStringList{QStringLiteral("SqlLabel|SqlLabel1||50|60|0|1")}));
    EXPECT_EQ(scalar(QStringLiteral("select SqlLabel from contacts_design")).toString(),
              QStringLiteral("select 'новый' =:@id_contacts"));
    // A label that is not there: nothing is written.
    onModal([](QWidget* w) {
        w->findChild<QPlainTextEdit*>("memSql")->setPlainText(QStringLiteral("select 2"));
        click(w, "bbSave");
    });
    CardDesignHooks::editSqlLabel(card, QStringLiteral("SqlLabel99"));
    EXPECT_EQ(rows(conn, QStringLiteral("select count(*), min(SqlLabel) from contacts_design")),
              QStringList{QStringLiteral("1|select 'новый' =:@id_contacts")});
}

// A memo on a short text column widens it to 1000 characters; other columns
// are left as they are.
TEST_F(NewElementsTest, MemoWidensShortTextColumns)
{
    addField(QStringLiteral("Edit1"), QStringLiteral("varchar(250) NOT NULL DEFAULT ''"), QStringLiteral("Заметки"));
    addField(QStringLiteral("Edit2"), QStringLiteral("integer NOT NULL DEFAULT 0"), QStringLiteral("Число"));
    addField(QStringLiteral("Edit3"), QStringLiteral("varchar(2000) NOT NULL DEFAULT ''"), QStringLiteral("Длинный"));
    ContactCardWindow* card = openCard();
    ASSERT_TRUE(card);
    const struct {
        const char* caption;
        const char* column;
        const char* type;   // after the memo
        int maxLength;
    } cases[] = {
        {"Заметки", "edit1", "character varying|1000", 1000},
        {"Число", "edit2", "integer|~", 250},
        {"Длинный", "edit3", "character varying|2000", 2000},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        onModal([&c](QWidget* w) {
            choose(w, "dbLookExistsField", QString::fromUtf8(c.caption));
            click(w, "bbSave");
        });
        place(card, CardDesignHooks::MemoTool, QPoint(10, 100 * n));
        auto* memo = qobject_cast<CardMemo*>(card->element(QStringLiteral("Memo%1").arg(++n)));
        ASSERT_TRUE(memo);
        EXPECT_EQ(memo->maxLength(), c.maxLength);
        EXPECT_EQ(rows(conn, QStringLiteral("select data_type, character_maximum_length from information_schema.columns "
                                            "where table_schema = 'public' and table_name = 'contacts' and column_name = '%1'").arg(QLatin1String(c.column))),
                  QStringList{QString::fromUtf8(c.type)});
    }
}

// The fill of a panel: the current side is ticked; one side at most.
TEST_F(NewElementsTest, ShapeFillChoice)
{
    const struct {
        const char* current;
        const char* ticked;    // boxes ticked when the window shows
        const char* tick;      // box the user ticks, "" none, "-" clears the ticked one
        const char* button;
        const char* result;
    } cases[] = {
        {"[Низ]", "CheckBox2", "", "Button2", "[Низ]"},
        {"[Низ]", "CheckBox2", "-", "Button2", "[]"},
        {"[]", "", "CheckBox5", "Button2", "[Полная]"},
        {"[Верх]", "CheckBox1", "CheckBox3", "Button2", "[Право]"},
        {"[Лево]", "CheckBox4", "CheckBox1", "Button1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " " + c.tick);
        QString ticked;
        onModal([&](QWidget* w) {
            QStringList on;
            for (QCheckBox* b : w->findChildren<QCheckBox*>())
                if (b->isChecked())
                    on << b->objectName();
            ticked = on.join(',');
            if (QLatin1String(c.tick) == QLatin1String("-"))
                w->findChild<QCheckBox*>(QLatin1String(c.ticked))->click();
            else if (*c.tick)
                w->findChild<QCheckBox*>(QLatin1String(c.tick))->click();
            click(w, c.button);
        });
        EXPECT_EQ(CardDesignHooks::chooseShapeFill(QString::fromUtf8(c.current)), QString::fromUtf8(c.result));
        EXPECT_EQ(ticked, QLatin1String(c.ticked));
    }
}

// Without a picture column the picture dialog does not show; the user is
// told where such a column is made.
TEST_F(NewElementsTest, NoPictureColumnNoPictureDialog)
{
    ContactCardWindow* card = openCard();
    ASSERT_TRUE(card);
    QString shown = QStringLiteral("-");
    atNextTurn([&](QWidget* w) {
        if (w) {
            shown = w->objectName();
            w->close();
        }
    });
    place(card, CardDesignHooks::ImageTool, QPoint(1, 1));
    QApplication::processEvents();
    EXPECT_EQ(shown, QStringLiteral("-"));
    EXPECT_EQ(card->pressedTool(), int(CardDesignHooks::ClearTool));
    EXPECT_EQ(designRows(), QStringList());
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Не найдено ни одного поля типа \"файл\".\r\n"
                                         "Сначала заведите такое поле через \"Администрирование - Поля базы - Создание полей\".")});
}

// Placed by a click in design mode; "Да" on leaving keeps the new element
// for the next opening, "Нет" throws it away.
TEST_F(NewElementsTest, SaveQuestionKeepsOrDropsNewElements)
{
    ContactCardWindow* card = openCard();
    ASSERT_TRUE(card);
    auto* modes = card->findChild<QTabBar*>(QStringLiteral("tbForEdit"));
    ASSERT_TRUE(modes);
    auto addLabel = [&](const QString& text, QPoint at) {
        modes->setCurrentIndex(1);
        card->buttonUp(CardDesignHooks::LabelTool);
        onModal([text](QWidget* w) {
            w->findChild<QLineEdit*>("edNewFieldName")->setText(text);
            click(w, "btnSave");
        });
        QTest::mouseClick(card->surface(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    };

    addLabel(QStringLiteral("Оставить"), QPoint(30, 40));
    ASSERT_TRUE(card->element(QStringLiteral("Label1")));
    EXPECT_EQ(card->element(QStringLiteral("Label1"))->pos(), QPoint(30, 40));
    dialogs.queueResult(Answer::Yes);
    modes->setCurrentIndex(0);
    EXPECT_EQ(designRows(), QStringList{QStringLiteral("Label|Label1|Оставить|30|40|0|0")});

    addLabel(QStringLiteral("Убрать"), QPoint(30, 80));
    ASSERT_TRUE(card->element(QStringLiteral("Label2")));
    dialogs.queueResult(Answer::No);
    modes->setCurrentIndex(0);
    EXPECT_EQ(designRows(QStringLiteral("Name = 'Label'")).size(), 1);

    ContactCardWindow::freeCard(false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    card = ContactCardWindow::openCard(contact);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->element(QStringLiteral("Label1")));
    EXPECT_FALSE(card->element(QStringLiteral("Label2")));
}

// ---------------------------------------------------------------------------
// The routines

// A new field on a table of 100,000 contacts: the column comes with its
// empty value at once, without the table being rewritten.
TEST_F(DesignTest, NewFieldOnManyContactsRewritesNothing)
{
    conn.exec(QStringLiteral("insert into Contacts (id_contacts) select g from generate_series(1, 100000) g; "
                             "select setval(pg_get_serial_sequence('contacts', 'id_contacts'), 100000)"));
    const QString file = QStringLiteral("select relfilenode from pg_class where oid = 'contacts'::regclass");
    const QVariant before = scalar(file);
    QElapsedTimer t;
    t.start();
    const int id = addElement(*first, QStringLiteral("Edit"), QStringLiteral("Новое поле"), QStringLiteral("int"), 1);
    const qint64 ms = t.elapsed();
    const QString field = scalar(QStringLiteral("select Field from contacts_design where id = %1").arg(id)).toString();
    EXPECT_EQ(scalar(file), before);   // no rewrite
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(rows(conn, QStringLiteral("select count(*), count(%1), sum(%1) from Contacts").arg(field)),
              QStringList{QStringLiteral("100000|100000|0")});
}

// The memo and guide-table element routine binds the field the display name
// names, numbers under the shared lock, and adds nothing for an unknown name.
TEST_F(DesignTest, NewMemoElements)
{
    conn.exec(QStringLiteral("alter table Contacts add column Edit3 integer; "
                             "insert into Field_Name (Field, Field_Name, Guide) values ('Edit3', 'Отрасль', 1)"));
    designRow(QStringLiteral("Grid"), 4, QStringLiteral("Edit3"), 1);
    auto memo = [](db::Connection& c, const QString& kind, const QString& name, int user) {
        db::Query q(c, QStringLiteral("exec INSERT_NEW_memo :@c, :@f, '', 7, 8, :@u, 0, :@id OUTPUT"));
        q.bind(QStringLiteral("c"), kind).bind(QStringLiteral("f"), name).bind(QStringLiteral("u"), user);
        q.setParam(QStringLiteral("id"), QVariant());
        q.execSQL();
        return q.paramValue(QStringLiteral("id"));
    };
    EXPECT_TRUE(memo(*first, QStringLiteral("Grid"), QStringLiteral("Нет такого"), 1).isNull());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_design")).toInt(), 1);

    // An element number taken by another kind's insert not yet committed is
    // waited for, so the two grids get consecutive numbers.
    QVariant secondId;
    {
        db::Transaction tr(*first);
        memo(*first, QStringLiteral("Grid"), QStringLiteral("отрасль "), 1);
        std::atomic<bool> finished = false;
        std::thread th([&] {
            secondId = memo(*second, QStringLiteral("Grid"), QStringLiteral("ОТРАСЛЬ"), 2);
            finished = true;
        });
        EXPECT_TRUE(secondWaitsForFirst(finished));
        tr.commit();
        th.join();
    }
    EXPECT_EQ(rows(conn, QStringLiteral("select Component, Name || NumberName, Field, X, Y, id_user, ItIsNewElement "
                                        "from contacts_design where NumberName > 4 order by id")),
              (QStringList{QStringLiteral("Grid|Grid5|Edit3|7|8|1|1"), QStringLiteral("Grid|Grid6|Edit3|7|8|2|1")}));
}

// The element list names the remaining kinds; clearing a user without a
// layout still takes the bindings nobody carries.
TEST_F(DesignTest, ElementListAndOrphanedBindings)
{
    const int empty = addUser(QStringLiteral("empty"), {});
    conn.exec(QStringLiteral("alter table Contacts add column DateEdit1 timestamp; "
                             "insert into Field_Name (Field, Field_Name) values ('DateEdit1', 'Визит')"));
    designRow(QStringLiteral("Memo"), 3, QStringLiteral("Edit1"), 1);
    designRow(QStringLiteral("Grid"), 2, QStringLiteral("Edit3"), 1);
    designRow(QStringLiteral("TimeEdit"), 5, QStringLiteral("DateEdit1"), 1);
    EXPECT_EQ(rows(*first, QStringLiteral("select FName, Name || NumberName from SELECT_BLANC_NC(1)")),
              (QStringList{"Блокнот 3|Memo3", "Таблица 2|Grid2", "Время: Визит|TimeEdit5"}));

    conn.exec(QStringLiteral("insert into LinkGridGuide (ComponentName, FieldGuide, LinkGridColumn) values "
                             "('LinkGrid9', 'Edit1', 'name')"));
    db::Query(*second, QStringLiteral("exec BLANC_DELETE :@u")).bind("u", empty).execSQL();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LinkGridGuide")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_design")).toInt(), 3);
}
