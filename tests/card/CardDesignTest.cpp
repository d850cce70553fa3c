#include "tests/card/CardFixture.h"

#include "card/CardDesignHooks.h"
#include "card/CardGrabHandles.h"
#include "card/CardPropertiesEditor.h"
#include "design/DesignDialogs.h"
#include "design/DesignWindows.h"
#include "design/ElementPropertiesWindow.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "shell/HelperModule.h"
#include "shell/MessageWindows.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QComboBox>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

// The card designer's property inspector, when open.
static ElementPropertiesWindow* designer()
{
    return ElementPropertiesWindow::instance();
}

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// What the desktop would have opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier,
               Qt::MouseButtons held = Qt::NoButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, mods);
    QApplication::sendEvent(w, &e);
}

} // namespace

// The card in design mode with the inspector of the design library.
class CardDesignTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        installDesignWindows();
        inspectorTextChanged = false;
    }
    void TearDown() override
    {
        cardDesignMode = false;
        cardLayoutChanged = false;
        deletedElementNames.clear();
        delete designer();
        CardTest::TearDown();
    }

    // A card with two labels and two text fields, open on a contact.
    ContactCardWindow* openStandardCard()
    {
        addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
        addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Фамилия");
        addElement("Label", 1, "Старый", {10, 10, 100, 20});
        addElement("Edit", 1, "Edit1", {120, 10, 150, 21}, look({{"TabNumber", 1}}));
        addElement("Edit", 2, "Edit2", {120, 40, 150, 21}, look({{"TabNumber", 2}}));
        addElement("Label", 2, "Удалить", {10, 80, 100, 20});
        contact = addContact({{"Edit1", "Иван"}, {"Edit2", "Петров"}});
        return open();
    }
    ContactCardWindow* open()
    {
        ContactCardWindow* card = ContactCardWindow::openCard(contact);
        QApplication::processEvents();
        return card;
    }
    static QTabBar* modeTabs(ContactCardWindow* card) { return card->findChild<QTabBar*>("tbForEdit"); }
    static CardGrabHandles* handles(ContactCardWindow* card) { return card->findChild<CardGrabHandles*>("StretchHandle"); }
    void enterDesign(ContactCardWindow* card) { modeTabs(card)->setCurrentIndex(1); }
    void leaveDesign(ContactCardWindow* card, int answer)
    {
        dialogs.queueResult(answer);
        modeTabs(card)->setCurrentIndex(0);
    }
    // A click on an element (or on the card area at `at`).
    static void click(QWidget* w, QPoint at = QPoint(-1, -1), Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        if (at.x() < 0)
            at = w->rect().center();
        sendMouse(w, QEvent::MouseButtonPress, at, mods, Qt::LeftButton);
        sendMouse(w, QEvent::MouseButtonRelease, at, mods);
    }
    // A drag on the grab handles from `from` by `by` (handle coordinates).
    static void drag(CardGrabHandles* h, QPoint from, QPoint by)
    {
        // The mouse keeps its place on the screen while the frame moves under it.
        const QPoint start = h->mapToGlobal(from);
        sendMouse(h, QEvent::MouseButtonPress, from, Qt::NoModifier, Qt::LeftButton);
        for (const QPoint& step : {by / 2, by}) {
            const QPoint global = start + step;
            QMouseEvent e(QEvent::MouseMove, QPointF(h->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(h, &e);
        }
        const QPoint end = start + by;
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(h->mapFromGlobal(end)), QPointF(end), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(h, &up);
    }
    void pressEnterInInspector()
    {
        designer()->inspectorEnterPressed();
    }
    // The stored place of an element of user 1 as "x,y,w,h"; "-" without a design row.
    QString storedPlace(const QString& name)
    {
        db::Query q(conn, "select cp.X, cp.Y, cp.Width, cp.Height from contacts_design cd "
                          "left join component_position cp on cp.id_component = cd.id and cp.id_user = 1 "
                          "where cd.id_user = 1 and cd.Name || cd.NumberName = :@n");
        q.setParam("n", name);
        q.open();
        if (q.isEmpty())
            return QStringLiteral("-");
        return QStringList{q.fieldByName("X").toString(), q.fieldByName("Y").toString(), q.fieldByName("Width").toString(),
                           q.fieldByName("Height").toString()}
            .join(',');
    }
    static QString placeOf(QWidget* w)
    {
        const QRect g = w->geometry();
        return QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    }
    QStringList layoutRows()
    {
        db::Query q(conn, "select cd.Name || cd.NumberName as n, cd.Field, cd.ItIsNewElement, cp.X, cp.Y, cp.Width, "
                          "cp.Height, cp.Color from contacts_design cd left join component_position cp "
                          "on cp.id_component = cd.id order by cd.id");
        q.open();
        QStringList out;
        for (; !q.eof(); q.next()) {
            QStringList cells;
            for (const QString& f : q.fieldNames())
                cells << q.fieldByName(f).toString();
            out << cells.join('|');
        }
        return out;
    }
    // The design session of the main tests: two elements moved or resized,
    // a label restyled, one element deleted, a shape added. The shape's name.
    QString changeLayout(ContactCardWindow* card)
    {
        enterDesign(card);
        EXPECT_TRUE(cardDesignMode);
        CardGrabHandles* h = handles(card);
        click(card->element("Edit1"));
        drag(h, h->rect().center(), QPoint(30, 15));
        click(card->element("Edit2"));
        drag(h, QPoint(h->width() - 2, h->height() - 2), QPoint(40, 9));
        click(card->element("Label1"));
        designer()->setRowText("dxInspectorRow22", "Новый");
        designer()->setRowText("dxInspectorRow10", QString::number(0x0000FF));
        pressEnterInInspector();
        click(card->element("Label2"));
        dialogs.queueResult(Answer::Yes);
        QTest::keyClick(h, Qt::Key_Delete);
        card->buttonUp(CardDesignHooks::ShapeTool);
        click(card->surface(), QPoint(400, 300));
        db::Query q(conn, "select Name || NumberName as n from contacts_design where Component = 'Shape'");
        q.open();
        return q.isEmpty() ? QString() : q.fieldByName("n").toString();
    }

    int contact = 0;
};

// "Да" stores places, sizes, colours and text of the elements as the user
// left them, removes the deleted one and keeps the new shape; a reopened
// card shows it all. Run by an ordinary login.
TEST_F(CardDesignTest, KeptLayoutIsStoredAndShownOnReopen)
{
    const QString login = makeLogin(QStringLiteral("tx_card_design")).name();
    const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
    MainWindow::instance()->mainADOConnection.close();
    MainWindow::instance()->mainADOConnection.open(p);
    signInAs(MainWindow::instance()->mainADOConnection, currentUserId);

    ContactCardWindow* card = openStandardCard();
    const QString shape = changeLayout(card);
    ASSERT_FALSE(shape.isEmpty());
    EXPECT_EQ(placeOf(card->element(shape)), "400,300,40,40");
    leaveDesign(card, Answer::Yes);
    EXPECT_FALSE(cardDesignMode);
    EXPECT_TRUE(dialogs.texts().contains("Свойства контакта были изменены. Сохранить изменения?"));

    EXPECT_EQ(storedPlace("Edit1"), "150,25,150,21");
    EXPECT_EQ(storedPlace("Edit2"), "120,40,190,30");
    EXPECT_EQ(storedPlace("Label2"), "-");
    EXPECT_EQ(storedPlace(shape), "400,300,40,40");
    db::Query q(conn, "select cd.Field, cp.Color, (select count(*) from contacts_design where ItIsNewElement = 1) as fresh "
                      "from contacts_design cd join component_position cp on cp.id_component = cd.id "
                      "where cd.Name || cd.NumberName = 'Label1'");
    q.open();
    EXPECT_EQ(q.fieldByName("Field").toString(), "Новый");
    EXPECT_EQ(q.fieldByName("Color").toInt(), 0x0000FF);
    EXPECT_EQ(q.fieldByName("fresh").toInt(), 0);

    ContactCardWindow::freeCard(false);
    card = open();
    EXPECT_EQ(placeOf(card->element("Edit1")), "150,25,150,21");
    EXPECT_EQ(placeOf(card->element("Edit2")), "120,40,190,30");
    EXPECT_EQ(qobject_cast<QLabel*>(card->element("Label1"))->text(), "Новый");
    EXPECT_EQ(carddesign::background(card->element("Label1")), QColor(Qt::red));
    EXPECT_EQ(card->element("Label2"), nullptr);
    ASSERT_NE(card->element(shape), nullptr);
    EXPECT_EQ(placeOf(card->element(shape)), "400,300,40,40");
    testdb::execAdmin(QStringLiteral("REASSIGN OWNED BY %1 TO tarvix_owner").arg(login), dbName);
    MainWindow::instance()->mainADOConnection.close();
    MainWindow::instance()->mainADOConnection.open(params);
    ContactCardWindow::freeCard(false);
}

// "Нет" removes the new shape and puts every element back where it is
// stored; the element deleted in that session is kept by a later "Да".
TEST_F(CardDesignTest, DiscardedLayoutComesBackAndALaterSaveDeletesNothingKept)
{
    ContactCardWindow* card = openStandardCard();
    const QStringList before = layoutRows();
    const QString shape = changeLayout(card);
    ASSERT_FALSE(shape.isEmpty());
    leaveDesign(card, Answer::No);
    EXPECT_EQ(layoutRows(), before);
    EXPECT_EQ(card->element(shape), nullptr);
    EXPECT_EQ(placeOf(card->element("Edit1")), "120,10,150,21");
    EXPECT_EQ(placeOf(card->element("Edit2")), "120,40,150,21");
    ASSERT_NE(card->element("Label2"), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(card->element("Label1"))->text(), "Старый");

    enterDesign(card);
    click(card->element("Edit2"));
    drag(handles(card), handles(card)->rect().center(), QPoint(0, 5));
    leaveDesign(card, Answer::Yes);
    EXPECT_EQ(storedPlace("Edit2"), "120,45,150,21");
    EXPECT_EQ(storedPlace("Label2"), "10,80,100,20");
}

// A store that fails part-way leaves the stored layout exactly as it was
// and tells the user.
TEST_F(CardDesignTest, FailedSaveLeavesTheStoredLayoutUntouched)
{
    ContactCardWindow* card = openStandardCard();
    run("ALTER TABLE component_position ADD CONSTRAINT refuse_333 CHECK (X <> 333)");
    const QStringList before = layoutRows();
    enterDesign(card);
    click(card->element("Label2"));
    dialogs.queueResult(Answer::Yes);
    QTest::keyClick(handles(card), Qt::Key_Delete);
    click(card->element("Edit1"));
    drag(handles(card), handles(card)->rect().center(), QPoint(7, 7));
    click(card->element("Edit2"));
    designer()->setRowText("dxInspectorRow20", "333");
    pressEnterInInspector();
    EXPECT_EQ(card->element("Edit2")->x(), 333);
    dialogs.clear();
    leaveDesign(card, Answer::Yes);
    EXPECT_EQ(layoutRows(), before);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().startsWith("Изменения не внесены."));
}

// The rows the inspector shows for each kind of element, and their values.
TEST_F(CardDesignTest, InspectorRowsFollowTheElementKind)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit3", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
    addField("DateEdit1", "timestamp", "Дата встречи");
    addField("Memo1", "varchar(2000) NOT NULL DEFAULT ''", "Заметки");
    addElement("Label", 1, "Подпись", {10, 10, 100, 20}, look({{"fsBold", 1}, {"SizeText", 11}}));
    addElement("Edit", 1, "Edit1", {120, 10, 150, 21}, look({{"TabNumber", 3}}));
    addElement("Edit", 3, "Edit3", {120, 40, 150, 21}, look({{"ShowButton", 1}}));
    addElement("DateEdit", 1, "DateEdit1", {120, 70, 150, 21});
    addElement("Memo", 1, "Memo1", {120, 100, 150, 60});
    addElement("Shape", 1, "", {300, 10, 50, 50}, look({{"shapeX2", 350}, {"shapeY2", 60}}));
    addElement("Shape", 2, "", {300, 100, 50, 50}, look({{"shapeX2", 350}, {"shapeY2", 150}}));
    addElement("SqlLabel", 1, "select 1", {10, 200, 100, 20});
    addElement("LinkGrid", 1, "", {10, 300, 300, 100});
    addElement("Grid", 1, "Edit3", {400, 300, 200, 100});
    addElement("SqlImage", 1, "", {700, 10, 50, 50});
    contact = addContact({});
    ContactCardWindow* card = open();
    enterDesign(card);
    // The first shape fills the whole card area.
    QWidget* full = card->element("Shape1");
    card->placeElement(full, full->geometry(), CardAnchors{}, CardAlign::All);

    const QStringList probe{"dxInspectorRow25", "dxInspectorRow11", "dxInspectorRow22", "dxInspectorRow9",
                            "dxInspectorRow24", "dxInspectorRow29", "dxInspectorRow27", "dxInspectorRow28",
                            "dxInspectorRow30", "dxInspectorRow31"};
    struct Case {
        const char* element;
        const char* shown;                       // the probed rows shown, by number
        QList<QPair<const char*, QString>> values;
    };
    const QList<Case> cases = {
        {"Label1", "11 22", {{"dxInspectorRow22", "Подпись"}, {"dxInspectorRow15", "Да"}, {"dxInspectorRow13", "11"}}},
        {"Edit1", "25 11 9 24 29",
         {{"dxInspectorRow25", "Имя"}, {"dxInspectorRow29", "Нет"}, {"dxInspectorRow9", "3"}, {"dxInspectorRow24", "Нет"}}},
        {"Edit3", "25 11 9 24 29", {{"dxInspectorRow25", "Город"}, {"dxInspectorRow29", "Да"}, {"dxInspectorRow24", "Нет"}}},
        {"DateEdit1", "25 11 9 24", {{"dxInspectorRow25", "Дата встречи"}}},
        {"Memo1", "25 11 9 24", {{"dxInspectorRow25", "Заметки"}, {"dxInspectorRow8", "60"}}},
        {"Shape1", "27 28", {{"dxInspectorRow28", "[Полная]"}, {"dxInspectorRow27", "Нет"}}},
        {"Shape2", "27 28", {{"dxInspectorRow28", "[]"}, {"dxInspectorRow20", "300"}, {"dxInspectorRow21", "100"}}},
        {"SqlLabel1", "11 30", {}},
        {"LinkGrid1", "25 11 9 24 31", {{"dxInspectorRow7", "300"}}},
        {"Grid1", "25 11 9 24 29", {{"dxInspectorRow24", "Нет"}}},
        {"SqlImage1", "", {{"dxInspectorRow20", "700"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        QWidget* el = card->element(c.element);
        ASSERT_NE(el, nullptr);
        // Selected as a click selects it (the full shape lies under the
        // other elements, where no click reaches it).
        card->selectElement(el);
        EXPECT_EQ(designer()->componentName(), c.element);
        QStringList shown;
        for (const QString& row : probe)
            if (designer()->isRowVisible(row))
                shown << row.mid(QStringLiteral("dxInspectorRow").size());
        EXPECT_EQ(shown.join(' '), c.shown);
        for (const auto& [row, value] : c.values)
            EXPECT_EQ(designer()->rowText(row), value) << row;
        const QRect g = el->geometry();
        EXPECT_EQ(designer()->rowText("dxInspectorRow19"), QStringLiteral("[%1,%2]").arg(g.x()).arg(g.y()));
        EXPECT_EQ(designer()->rowText("dxInspectorRow6"), QStringLiteral("[%1,%2]").arg(g.width()).arg(g.height()));
    }
    // A card has at most one link grid: its tool comes back when it is deleted.
    auto* linkGridTool = card->findChild<QAction*>("tbLinkGrid");
    EXPECT_FALSE(linkGridTool->isEnabled());
    card->selectElement(card->element("LinkGrid1"));
    dialogs.queueResult(Answer::Yes);
    QTest::keyClick(handles(card), Qt::Key_Delete);
    EXPECT_EQ(card->element("LinkGrid1"), nullptr);
    EXPECT_TRUE(linkGridTool->isEnabled());
}

// A field scrolled to the right shows its place in the whole card area:
// X is larger than its left edge in the visible area by the scroll.
TEST_F(CardDesignTest, InspectorPlaceCountsTheScroll)
{
    Registry reg(QStringLiteral("TypeDoScrollBar"));
    const QString kept = reg.readString(QStringLiteral("Yes"));
    reg.writeString(QStringLiteral("Yes"), QStringLiteral("1"));
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addElement("Edit", 1, "Edit1", {1700, 10, 150, 21});
    contact = addContact({});
    ContactCardWindow* card = open();
    enterDesign(card);
    card->setScrollOffset(QPoint(300, 0));
    QApplication::processEvents();
    ASSERT_EQ(card->scrollOffset().x(), 300);
    QWidget* el = card->element("Edit1");
    auto* box = card->findChild<QScrollArea*>("SecretPanel");
    card->selectElement(el);
    EXPECT_EQ(designer()->rowText("dxInspectorRow20"), "1700");
    EXPECT_EQ(el->mapTo(box->viewport(), QPoint(0, 0)).x(), 1700 - 300);
    reg.writeString(QStringLiteral("Yes"), kept);
}

// A row that is not an integer leaves the element as it was; a colour that
// is not a number falls back to the button face.
TEST_F(CardDesignTest, UnreadableRowsApplyNothingAndColoursFallBack)
{
    ContactCardWindow* card = openStandardCard();
    enterDesign(card);
    QWidget* edit = card->element("Edit1");
    click(edit);
    designer()->setRowText("dxInspectorRow20", "50");
    designer()->setRowText("dxInspectorRow7", "12a");
    pressEnterInInspector();
    EXPECT_EQ(placeOf(edit), "120,10,150,21");
    ASSERT_FALSE(dialogs.messages().isEmpty());
    EXPECT_EQ(dialogs.messages().last(), "\"12a\" не является целым числом.");

    designer()->setRowText("dxInspectorRow7", "150");
    designer()->setRowText("dxInspectorRow10", "кирпичный");
    pressEnterInInspector();
    const QColor face = QApplication::palette().color(QPalette::Button);
    EXPECT_EQ(designer()->rowText("dxInspectorRow10"), colorcodec::shownName(face));
    EXPECT_EQ(carddesign::background(edit), face);
    EXPECT_EQ(edit->x(), 50);
}

// Design mode starts only when the contact left last may be left: empty
// required fields keep the card in normal mode with their message.
TEST_F(CardDesignTest, DesignModeWaitsForTheRequiredFields)
{
    ContactCardWindow* card = openStandardCard();
    run("insert into tRole (id_role, name) values (2, 'Менеджеры') on conflict do nothing");
    run("insert into tUserRole (id_user, id_role) values (1, 2)");
    run("insert into tColumnRole (id_role, id_column, ControlExit, StopExit) "
        "select 2, id, 1, 1 from Field_Name where Field = 'Edit1'");
    run(QStringLiteral("update Contacts set Edit1 = '' where id_contacts = %1").arg(contact));
    shared::Module::instance()->controlContactId = contact;
    enterDesign(card);
    EXPECT_FALSE(cardDesignMode);
    EXPECT_EQ(modeTabs(card)->currentIndex(), 0);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().contains("Имя"));

    run(QStringLiteral("update Contacts set Edit1 = 'Иван' where id_contacts = %1").arg(contact));
    enterDesign(card);
    EXPECT_TRUE(cardDesignMode);
    EXPECT_EQ(shared::Module::instance()->controlContactId, 0);
}

// A width typed into the inspector's cell is applied by Enter; a pick from
// a Да/Нет list is applied by the next Enter as well.
TEST_F(CardDesignTest, TypedInspectorValuesApplyOnEnter)
{
    ContactCardWindow* card = openStandardCard();
    enterDesign(card);
    click(card->element("Edit1"));
    auto* tree = designer()->findChild<QTreeWidget*>("dxInspector");
    ASSERT_NE(tree, nullptr);
    const auto row = [&](const char* name) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == QLatin1String(name))
                return *it;
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    designer()->activateWindow();
    QApplication::setActiveWindow(designer());
    // A row made current opens its editor.
    tree->setCurrentItem(row("dxInspectorRow7"), 1);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "200");
    QTest::keyPress(editor, Qt::Key_Return);
    QApplication::processEvents();   // the cell posts its text
    QTest::keyRelease(tree, Qt::Key_Return);
    EXPECT_EQ(card->element("Edit1")->width(), 200);

    tree->setCurrentItem(row("dxInspectorRow24"), 1);
    auto* pick = qobject_cast<QComboBox*>(QApplication::focusWidget());
    ASSERT_NE(pick, nullptr);
    pick->setCurrentText("Да");
    emit pick->activated(pick->currentIndex());
    EXPECT_EQ(designer()->rowText("dxInspectorRow24"), "Да");
    QTest::keyRelease(tree, Qt::Key_Return);
    EXPECT_TRUE(carddesign::designReadOnly(card->element("Edit1")));
}

// Colours read as colours: the row names the colour (its cell painted in
// it), a name or "#RRGGBB" typed applies, and so does a stored number. A
// face the system lacks is named with the one shown instead, and the stored
// face stays the element's.
TEST_F(CardDesignTest, InspectorNamesColoursAndSubstitutedFonts)
{
    ContactCardWindow* card = openStandardCard();
    enterDesign(card);
    auto* label = qobject_cast<QLabel*>(card->element("Label1"));
    const struct {
        const char* typed;
        QColor applied;
        const char* shown;
    } cases[] = {
        {"красный", QColor(255, 0, 0), "Красный"},
        {"#1E90FF", QColor(0x1E, 0x90, 0xFF), "#1E90FF"},
        {"16777215", QColor(255, 255, 255), "Белый"},
        {"Зеленый", QColor(0, 128, 0), "Зелёный"},
    };
    for (const auto& c : cases) {
        click(label);
        designer()->setRowText("dxInspectorRow10", c.typed);
        pressEnterInInspector();
        EXPECT_EQ(carddesign::background(label).rgb(), c.applied.rgb()) << c.typed;
        click(card->element("Edit1"));
        click(label);
        EXPECT_EQ(designer()->rowText("dxInspectorRow10"), QString::fromUtf8(c.shown)) << c.typed;
    }
    EXPECT_FALSE(designer()->rowText("dxInspectorRow12").isEmpty());
    EXPECT_FALSE(designer()->rowText("dxInspectorRow12").at(0).isDigit()) << designer()->rowText("dxInspectorRow12").toStdString();

    QFont missing = label->font();
    missing.setFamily("MS Sans Serif Tarvix");
    label->setFont(missing);
    click(card->element("Edit1"));
    click(label);
    const QString face = designer()->rowText("dxInspectorRow11");
    EXPECT_TRUE(face.startsWith("MS Sans Serif Tarvix (заменён на ")) << face.toStdString();
    EXPECT_TRUE(face.endsWith(QFontInfo(missing).family() + ")")) << face.toStdString();
    pressEnterInInspector();
    EXPECT_EQ(label->font().family(), "MS Sans Serif Tarvix");
}

// The colour and font dialogs of the inspector: a cancelled dialog changes
// nothing, a chosen colour or font goes into the rows and onto the element;
// "Вернуть станд." gives the element the card's own colour.
TEST_F(CardDesignTest, InspectorDialogsApplyWhatIsChosen)
{
    ContactCardWindow* card = openStandardCard();
    enterDesign(card);
    auto* label = qobject_cast<QLabel*>(card->element("Label1"));
    click(label);
    QList<FontChoice> replies;
    QList<DesignDialogRequest> requests;
    setDesignDialogResponder([&](const DesignDialogRequest& rq) {
        requests << rq;
        return replies.isEmpty() ? FontChoice{} : replies.takeFirst();
    });
    const auto button = [&](const char* row) {
        return designer()->findChild<QToolButton*>(QString::fromLatin1(row) + "Button");
    };
    const QColor before = carddesign::background(label);
    const QString rowBefore = designer()->rowText("dxInspectorRow10");
    button("dxInspectorRow10")->click();   // cancelled
    EXPECT_EQ(carddesign::background(label), before);
    EXPECT_EQ(designer()->rowText("dxInspectorRow10"), rowBefore);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].color, before);

    replies << FontChoice{true, QFont(), QColor(0, 128, 0)};
    button("dxInspectorRow10")->click();
    EXPECT_EQ(designer()->rowText("dxInspectorRow10"), "Зелёный");
    EXPECT_EQ(carddesign::background(label), QColor(0, 128, 0));

    QFont chosen = label->font();
    chosen.setPointSize(14);
    chosen.setBold(true);
    replies << FontChoice{true, chosen, QColor(Qt::blue)};
    button("dxInspectorRow11")->click();
    EXPECT_EQ(designer()->rowText("dxInspectorRow13"), "14");
    EXPECT_EQ(designer()->rowText("dxInspectorRow15"), "Да");
    EXPECT_EQ(label->font().pointSize(), 14);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(carddesign::fontColor(label), QColor(Qt::blue));

    button("dxInspectorRow26")->click();
    const QColor own = card->palette().color(QPalette::Window);
    EXPECT_EQ(designer()->rowText("dxInspectorRow10"), colorcodec::shownName(own));
    EXPECT_EQ(carddesign::background(label), own);
    // Pressed again on the element that has the card's colour now, it says so.
    dialogs.clear();
    button("dxInspectorRow26")->click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Элемент уже имеет стандартный цвет карточки.")});
    EXPECT_EQ(carddesign::background(label), own);
    setDesignDialogResponder(nullptr);
}

// Shift adds to the selection and empties the inspector; a plain click
// selects one. Releasing the handles over a selected shape selects the
// element under the mouse, never the dot grid. A negative place is not stored.
TEST_F(CardDesignTest, SelectionShapesAndNegativePlaces)
{
    addElement("Shape", 1, "", {0, 0, 400, 200}, look({{"shapeX2", 400}, {"shapeY2", 200}}));
    ContactCardWindow* card = openStandardCard();
    enterDesign(card);
    for (const char* name : {"Label1", "Edit1", "Edit2"})
        click(card->element(name), QPoint(-1, -1), Qt::ShiftModifier);
    EXPECT_EQ(card->selectedElements().size(), 3);
    EXPECT_FALSE(designer()->rowsShown());
    click(card->element("Edit2"));
    ASSERT_EQ(card->selectedElements().size(), 1);
    EXPECT_EQ(card->selectedElements().first()->objectName(), "Edit2");
    EXPECT_TRUE(designer()->rowsShown());
    EXPECT_EQ(designer()->componentName(), "Edit2");
    // The arrow keys move the selection by one pixel.
    QTest::keyClick(handles(card), Qt::Key_Right);
    QTest::keyClick(handles(card), Qt::Key_Down);
    EXPECT_EQ(placeOf(card->element("Edit2")), "121,41,150,21");

    QWidget* shape = card->element("Shape1");
    click(shape, QPoint(350, 150));
    EXPECT_EQ(card->selectedElements(), QList<QWidget*>{shape});
    CardGrabHandles* h = handles(card);
    // An empty point of the shape keeps the shape selected.
    click(h, h->mapFromParent(QPoint(350, 150)));
    EXPECT_EQ(card->selectedElements(), QList<QWidget*>{shape});
    // A point over a field on the shape selects the field.
    click(h, h->mapFromParent(card->element("Edit1")->geometry().center()));
    ASSERT_EQ(card->selectedElements().size(), 1);
    EXPECT_EQ(card->selectedElements().first()->objectName(), "Edit1");
    EXPECT_EQ(designer()->componentName(), "Edit1");

    // A caption typed for a label is applied before the next element is selected.
    click(card->element("Label1"));
    designer()->setRowText("dxInspectorRow22", "Подпись");
    EXPECT_TRUE(inspectorTextChanged);
    click(card->element("Edit1"));
    EXPECT_EQ(qobject_cast<QLabel*>(card->element("Label1"))->text(), "Подпись");
    EXPECT_FALSE(inspectorTextChanged);

    designer()->setRowText("dxInspectorRow20", "-5");
    pressEnterInInspector();
    EXPECT_EQ(card->element("Edit1")->x(), -5);
    leaveDesign(card, Answer::Yes);
    EXPECT_EQ(storedPlace("Edit1"), "120,10,150,21");
}

// A page change and the card's close ask the same question: "Нет" puts the
// elements back, "Да" on closing stores the layout and the window's place.
TEST_F(CardDesignTest, PageChangeAndClosingAskToKeepTheLayout)
{
    ContactCardWindow* card = openStandardCard();
    auto* pages = card->findChild<QTabWidget*>("tabsheetContactsPlus");
    enterDesign(card);
    click(card->element("Edit1"));
    drag(handles(card), handles(card)->rect().center(), QPoint(10, 0));
    dialogs.queueResult(Answer::No);
    pages->setCurrentIndex(1);
    EXPECT_EQ(dialogs.texts(), QStringList{"Свойства контакта были изменены. Сохранить изменения?"});
    EXPECT_EQ(placeOf(card->element("Edit1")), "120,10,150,21");
    pages->setCurrentIndex(0);

    click(card->element("Edit1"));
    drag(handles(card), handles(card)->rect().center(), QPoint(0, 20));
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    card->close();
    QApplication::processEvents();
    EXPECT_EQ(dialogs.texts(), QStringList{"Свойства контакта были изменены. Сохранить изменения?"});
    EXPECT_EQ(storedPlace("Edit1"), "120,30,150,21");
    db::Query q(conn, "select count(*) as n from POSITION_FORMS where FormName = 'frmContacts' and id_user = 1");
    q.open();
    EXPECT_EQ(q.fieldByName("n").toInt(), 1);
    EXPECT_FALSE(cardDesignMode);
}

// A save that fails on a page change keeps the layout changed: leaving
// design mode asks again and can store it then.
TEST_F(CardDesignTest, FailedSaveOnPageChangeAsksAgainOnLeaving)
{
    ContactCardWindow* card = openStandardCard();
    auto* pages = card->findChild<QTabWidget*>("tabsheetContactsPlus");
    run("ALTER TABLE component_position ADD CONSTRAINT refuse_333 CHECK (X <> 333)");
    const QStringList before = layoutRows();
    enterDesign(card);
    click(card->element("Edit2"));
    designer()->setRowText("dxInspectorRow20", "333");
    pressEnterInInspector();
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    pages->setCurrentIndex(1);
    EXPECT_EQ(dialogs.texts().value(0), "Свойства контакта были изменены. Сохранить изменения?");
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().startsWith("Изменения не внесены."));
    EXPECT_EQ(layoutRows(), before);
    EXPECT_TRUE(cardLayoutChanged);

    run("ALTER TABLE component_position DROP CONSTRAINT refuse_333");
    dialogs.clear();
    leaveDesign(card, Answer::Yes);
    EXPECT_EQ(dialogs.texts().value(0), "Свойства контакта были изменены. Сохранить изменения?");
    EXPECT_EQ(storedPlace("Edit2"), "333,40,150,21");
    EXPECT_FALSE(cardLayoutChanged);
}

// Outside design mode Enter moves on to the next field; a link field opens
// a web or mail address through the desktop on its second click, and a
// local file only after the user agreed.
TEST_F(CardDesignTest, EnterMovesOnAndLinkFieldsOpenOnlyAddresses)
{
    ContactCardWindow* card = openStandardCard();
    card->activateWindow();
    QApplication::setActiveWindow(card);
    QWidget* first = card->element("Edit1");
    first->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    QTest::keyClick(first, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), card->element("Edit2"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(first)->text(), "Иван");
    ContactCardWindow::freeCard(false);

    addField("LinkEdit1", "varchar(250) NOT NULL DEFAULT ''", "Сайт");
    addElement("LinkEdit", 1, "LinkEdit1", {300, 10, 250, 21});
    UrlCatcher catcher;
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    struct Case {
        const char* text;
        const char* opened;     // "" when nothing opens
        const char* question;   // "" when none is asked
    };
    const Case cases[] = {
        {"https://example.org/a", "https://example.org/a", ""},
        {" ivan@example.org ", "mailto:ivan@example.org", ""},
        {"/tmp/report.txt", "file:///tmp/report.txt", "Открыть файл \"/tmp/report.txt\"?"},
        {"calc", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        run(QStringLiteral("update Contacts set LinkEdit1 = %1 where id_contacts = %2")
                .arg(db::Connection::quoteLiteral(QString::fromUtf8(c.text)))
                .arg(contact));
        ContactCardWindow* linkCard = open();
        catcher.opened.clear();
        dialogs.clear();
        QWidget* link = linkCard->element("LinkEdit1");
        ASSERT_NE(link, nullptr);
        linkCard->activateWindow();
        QApplication::setActiveWindow(linkCard);
        link->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        sendMouse(link, QEvent::MouseMove, QPoint(3, 5));
        click(link, QPoint(3, 5));
        EXPECT_TRUE(catcher.opened.isEmpty()) << "the first click after the build opens nothing";
        if (*c.question)
            dialogs.queueResult(Answer::Yes);
        click(link, QPoint(3, 5));
        EXPECT_EQ(catcher.opened.join(' '), QString::fromUtf8(c.opened));
        EXPECT_EQ(dialogs.texts().join(' '), QString::fromUtf8(c.question));
        ContactCardWindow::freeCard(false);
    }
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// The start-up rights: roles without a card-design row get one that allows
// design; a user may design when one of his roles allows it.
// Design mode adds its tool bar below the card and takes it away again:
// rounds of design mode leave the card as tall as it was, also when the
// card could not grow (here held by its largest size, as the screen holds a
// card as tall as itself).
TEST_F(CardDesignTest, DesignModeRoundsKeepTheCardsHeight)
{
    ContactCardWindow* card = openStandardCard();
    const int height = card->height();
    for (const bool held : {false, true}) {
        if (held)
            card->setMaximumHeight(height);
        for (int round = 0; round < 3; ++round) {
            enterDesign(card);
            QApplication::processEvents();
            ASSERT_TRUE(cardDesignMode);
            QWidget* tools = card->findChild<QWidget*>("pnlBottom");
            ASSERT_NE(tools, nullptr);
            EXPECT_EQ(card->height(), held ? height : height + tools->sizeHint().height()) << round;
            leaveDesign(card, Answer::No);
            QApplication::processEvents();
            EXPECT_EQ(card->height(), height) << held << round;
        }
    }
    ContactCardWindow::freeCard(false);
}

TEST_F(CardDesignTest, DesignRightComesFromTheRoles)
{
    const int allowed = addUser("allowed", {70});
    const int refused = addUser("refused", {71});
    const int roleless = addUser("roleless", {});
    run("insert into tRoleCardEdit (id_role, visible) values (71, 0)");
    struct Case { int user; int r; };
    for (const Case& c : {Case{allowed, 1}, Case{refused, 0}, Case{roleless, 0}}) {
        db::Query q(conn, "exec fsRightBeStart :@id_user");
        q.setParam("id_user", c.user);
        q.open();
        EXPECT_EQ(q.fieldByName("R").toInt(), c.r) << c.user;
    }
    db::Query rows(conn, "select id_role, visible from tRoleCardEdit where id_role in (70, 71) order by id_role");
    rows.open();
    ASSERT_EQ(rows.recordCount(), 2);
    EXPECT_EQ(rows.value(0, "visible").toInt(), 1);
    EXPECT_EQ(rows.value(1, "visible").toInt(), 0);

    contact = addContact({});
    currentUserId = refused;
    ContactCardWindow* card = open();
    EXPECT_EQ(modeTabs(card)->count(), 1);
}

#include "CardDesignTest.moc"
