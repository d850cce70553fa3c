#include "tests/card/CardFixture.h"
#include "tests/card/StatementCounter.h"

#include "card/CardElements.h"
#include "platform/widgets/BlendedLinesStyle.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

// The contact card, when open.
static ContactCardWindow* shownCard()
{
    return ContactCardWindow::instance();
}

namespace {

template <class T>
T* el(const QString& name)
{
    return qobject_cast<T*>(shownCard()->element(name));
}

} // namespace

// One element of every kind stands where its design row puts it, with the
// kind's control, colours and font; tab order follows the stored numbers.
TEST_F(CardTest, DesignOfEveryKindIsBuiltInPlace)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Сайт");
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Дата");
    addField("Memo1", "varchar(250) NOT NULL DEFAULT ''", "Заметки");
    addField("Image1", "bytea", "Фото");
    // A field whose dictionary row has no caption.
    run("ALTER TABLE Contacts ADD COLUMN Edit9 varchar(250) NOT NULL DEFAULT ''");
    run("insert into Field_Name (Field, Field_Name) values ('Edit9', NULL)");

    struct Case { const char* kind; int number; const char* field; QRect place; const char* type; };
    const Case cases[] = {
        {"Edit", 1, "Edit1", {10, 20, 200, 24}, "CardButtonEdit"},
        {"LinkEdit", 2, "Edit2", {10, 60, 180, 22}, "CardLinkEdit"},
        {"DateEdit", 3, "DateEdit1", {10, 100, 120, 21}, "CardDateEdit"},
        {"TimeEdit", 4, "DateEdit1", {140, 100, 60, 21}, "CardTimeEdit"},
        {"Memo", 5, "Memo1", {300, 20, 250, 90}, "CardMemo"},
        {"Label", 6, "Фамилия", {220, 20, 70, 16}, "QLabel"},
        {"SqlLabel", 7, "", {220, 60, 70, 16}, "QLabel"},
        {"Grid", 8, "Edit1", {10, 300, 300, 120}, "CardGridPanel"},
        {"LinkGrid", 9, "Связи", {320, 300, 300, 120}, "CardGridPanel"},
        {"SqlImage", 10, "Image1", {600, 20, 96, 96}, "CardImage"},
    };
    for (const Case& c : cases)
        addElement(c.kind, c.number, c.field, c.place,
                   look({{"fsBold", c.number == 1 ? 1 : 0}, {"SizeText", c.number == 1 ? 12 : 8},
                         {"Color", c.number == 1 ? 0x80FFFF : 0xFFFFFF}, {"FontColor", c.number == 1 ? 0x0000FF : 0},
                         {"TabNumber", c.number == 1 ? 2 : (c.number == 2 ? 1 : 0)}}));
    // A shape's size comes from its right and bottom edges.
    addElement("Shape", 11, "", {5, 5, 1, 1}, look({{"shapeX2", 705}, {"shapeY2", 455}, {"Color", 0xEEEEEE}}));
    // An edit whose field has no dictionary row keeps the default look.
    addElement("Edit", 12, "Edit9", {10, 140, 300, 30});
    addElement("Button", 13, "", {0, 0, 10, 10});
    const int id = addContact({});

    ContactCardWindow* card = ContactCardWindow::openCard(id);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisible());
    for (const Case& c : cases) {
        QWidget* w = card->element(QStringLiteral("%1%2").arg(QLatin1String(c.kind)).arg(c.number));
        ASSERT_TRUE(w) << c.kind;
        EXPECT_STREQ(w->metaObject()->className(), c.type) << c.kind;
        EXPECT_EQ(w->geometry(), c.place) << c.kind;
        EXPECT_TRUE(w->isVisible()) << c.kind;
    }
    EXPECT_EQ(card->element("Shape11")->geometry(), QRect(5, 5, 700, 450));
    EXPECT_EQ(card->element("Edit12")->size(), QSize(121, 21));
    EXPECT_EQ(card->element("Edit12")->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(card->element("Button13"), nullptr);

    auto* edit = el<CardButtonEdit>("Edit1");
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0x80));
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_TRUE(edit->font().bold());
    EXPECT_EQ(edit->font().pointSize(), 12);
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Связан с полем Имя"));
    EXPECT_EQ(el<QLabel>("Label6")->text(), QStringLiteral("Фамилия"));
    EXPECT_EQ(card->element("LinkEdit2")->nextInFocusChain(), edit);   // tab 1 before tab 2
    EXPECT_TRUE(card->findChild<GridToolRow*>("ToolBarGrid8"));

    // A memo on a short text column widens the column to 1000 characters.
    EXPECT_EQ(el<CardMemo>("Memo5")->maxLength(), 1000);
    db::Query len(conn, "select character_maximum_length as L from information_schema.columns "
                        "where table_schema = 'public' and table_name = 'contacts' and column_name='memo1'");
    len.open();
    EXPECT_EQ(len.fieldByName("L").toInt(), 1000);
}

// The card looks the same, to the pixel, under Fusion and under the style
// the program puts over it: its page tabs, a grid's and a link grid's
// headers and scroll bars, a memo's scroll bar.
TEST_F(CardTest, CardLooksAsUnderFusionUnderTheProgramsStyle)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Memo1", "text NOT NULL DEFAULT ''", "Заметки");
    addElement("Edit", 1, "Edit1", {10, 20, 200, 24});
    addElement("Memo", 2, "Memo1", {300, 20, 250, 60});
    addElement("Grid", 3, "Edit1", {10, 100, 150, 120});
    addElement("LinkGrid", 4, "Связи", {320, 100, 300, 160});
    const int id = addContact({{"Edit1", "Иванов"}, {"Memo1", QString(QStringLiteral("строка\n")).repeated(30)}});
    for (int i = 0; i < 3; ++i)
        addContact({{"Edit1", QStringLiteral("Петров %1").arg(i)}});

    // A steady text cursor: a blinking one could change between the grabs.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    ASSERT_TRUE(card);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card));
    QCoreApplication::processEvents();
    const QImage byFusion = card->grab().toImage();
    BlendedLinesStyle::useOverFusion();
    QCoreApplication::processEvents();
    const QImage byOwn = card->grab().toImage();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setCursorFlashTime(flashTime);
    ASSERT_EQ(byOwn.size(), byFusion.size());
    for (int y = 0; y < byOwn.height(); ++y)
        for (int x = 0; x < byOwn.width(); ++x)
            ASSERT_EQ(byOwn.pixel(x, y), byFusion.pixel(x, y)) << "at " << x << "," << y;
}

// "Загрузка изображения" of a picture element's menu stores the chosen
// picture in the contact's column and shows it; a missing file or a file
// that is no picture is refused with its name.
TEST_F(CardTest, PictureMenuLoadsTheChosenPicture)
{
    addField("Image1", "bytea", "Фото");
    addElement("SqlImage", 1, "Image1", {10, 10, 96, 96});
    const int id = addContact({});
    QTemporaryDir dir;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("фото.png"));
    ASSERT_TRUE(picture.save(png));
    const QString text = dir.filePath(QStringLiteral("заметка.jpg"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no picture");
    }
    QString chosen;
    const auto keep = ContactCardWindow::choosePictureFile;
    ContactCardWindow::choosePictureFile = [&](QWidget*, const QString&) { return chosen; };
    struct Restore {
        decltype(ContactCardWindow::choosePictureFile) f;
        ~Restore() { ContactCardWindow::choosePictureFile = f; }
    } restore{keep};

    ASSERT_TRUE(ContactCardWindow::openCard(id));
    auto* img = el<CardImage>("SqlImage1");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* load = img->findChild<QAction*>(QStringLiteral("pmLoadImage"));
    ASSERT_TRUE(load);
    EXPECT_EQ(load->text(), QStringLiteral("Загрузка изображения"));
    ASSERT_TRUE(load->isEnabled());

    const QString missing = dir.filePath(QStringLiteral("нет.png"));
    chosen = missing;
    load->trigger();
    chosen = text;
    load->trigger();
    EXPECT_TRUE(stored(id, "Image1").isNull());
    EXPECT_FALSE(img->hasPicture());
    ASSERT_EQ(dialogs.messages().size(), 2);
    EXPECT_EQ(dialogs.messages().at(0), QStringLiteral("Не найден файл: \r\n") + missing);
    EXPECT_TRUE(dialogs.messages().at(1).endsWith(text));

    chosen = png;
    load->trigger();
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored(id, "Image1").toByteArray(), f.readAll());
    EXPECT_TRUE(img->hasPicture());
    EXPECT_EQ(dialogs.messages().size(), 2);
}

// Values of text, number, date, time, guide, memo and SQL-label elements, the
// responsible user and the reminder marker.
TEST_F(CardTest, ValuesShowAsTheCardFormatsThem)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "integer NOT NULL DEFAULT 0", "Количество");
    addField("Edit3", "double precision NOT NULL DEFAULT 0", "Сумма");
    addField("Edit4", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Дата");
    addField("Memo1", "text NOT NULL DEFAULT ''", "Заметки");
    run("insert into MultiGuide (id, FieldName, Value) values (77, 'Edit4', 'Москва')");
    const QMap<QString, QString> elementField{{"Edit1", "Edit1"}, {"Edit2", "Edit2"}, {"Edit3", "Edit3"},
                                              {"Edit4", "Edit4"}, {"DateEdit5", "DateEdit1"}, {"TimeEdit6", "DateEdit1"},
                                              {"Memo7", "Memo1"}};
    int y = 0;
    for (auto it = elementField.begin(); it != elementField.end(); ++it) {
        const QString kind = QString(it.key()).remove(QRegularExpression("\\d+$"));
        addElement(kind, QString(it.key()).mid(kind.size()).toInt(), it.value(), {10, y += 30, 150, 21});
    }
    const int lbl = addElement("SqlLabel", 8, "", {300, 10, 200, 20});
    db::Query sql(conn, "update contacts_design set SqlLabel = :@t where id = :@id");
    sql.setParam("t", "select 'Номер ' || id_contacts, 'clRed' from Contacts where id_contacts = :@id_contacts");
    sql.setParam("id", lbl);
    sql.execSQL();
    const int bad = addElement("SqlLabel", 9, "", {300, 40, 200, 20});
    sql.setParam("t", "select * from no_such_table");
    sql.setParam("id", bad);
    sql.execSQL();

    struct Case { QVariantMap values; QStringList shown; };   // Edit1..Edit4, DateEdit5, TimeEdit6, Memo7
    const Case cases[] = {
        {{{"Edit1", "Иванов"}, {"Edit2", 100}, {"Edit3", 12.5}, {"Edit4", "77"},
          {"DateEdit1", "2010-03-05 14:07:00"}, {"Memo1", "  заметка  "}},
         {"Иванов", "100", "12,5", "Москва", "05.03.2010", "14:07", "заметка"}},
        {{{"Edit3", 7.0}, {"DateEdit1", "1900-01-01 00:00:00"}}, {"", "0", "7", "", "", "", ""}},
        {{{"Edit3", 100.0}, {"DateEdit1", "1900-12-31 09:05:30"}}, {"", "0", "100", "", "31.12.1900", "09:05", ""}},
    };
    ContactCardWindow* card = nullptr;
    for (const Case& c : cases) {
        const int id = addContact(c.values);
        card = ContactCardWindow::openCard(id);
        const QStringList shown{el<QLineEdit>("Edit1")->text(), el<QLineEdit>("Edit2")->text(),
                                el<QLineEdit>("Edit3")->text(), el<QLineEdit>("Edit4")->text(),
                                el<QLineEdit>("DateEdit5")->text(), el<QLineEdit>("TimeEdit6")->text(),
                                el<QPlainTextEdit>("Memo7")->toPlainText()};
        EXPECT_EQ(shown, c.shown) << id;
        EXPECT_EQ(el<QLabel>("SqlLabel8")->text(), QStringLiteral("Номер %1").arg(id));
        EXPECT_EQ(card->windowTitle(), QStringLiteral("Карточка"));
    }
    EXPECT_EQ(el<QLabel>("SqlLabel8")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(el<QLabel>("SqlLabel9")->text(), QString());
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // A guide field shows its button and cannot be typed into.
    EXPECT_TRUE(el<CardButtonEdit>("Edit4")->buttonVisible());
    EXPECT_TRUE(el<CardButtonEdit>("Edit4")->isReadOnly());
    EXPECT_FALSE(el<CardButtonEdit>("Edit1")->isReadOnly());

    // Responsible user and state, and the open-reminders marker.
    const int id = openContactId;
    EXPECT_EQ(card->findChild<QLabel*>("leTask")->text(), QStringLiteral("Неопределенное состояние"));
    EXPECT_FALSE(card->findChild<QLabel*>("aLTask")->isVisibleTo(card));
    run("insert into TaskCondition (id, name) values (3, 'Переговоры')");
    run(QStringLiteral("insert into contact_responsible (id_user, Date_Begin, Date_End, Flag_Delete, id_TaskCondition, "
                       "id_contacts) values (1, '2024-03-07', '1900-01-01', 0, 3, %1)").arg(id));
    run(QStringLiteral("insert into usertask (id_user, id_contacts, DateTime, IsExecuted) values (1, %1, '2030-01-01', 0)")
            .arg(id));
    card->showCurrentBlank();
    EXPECT_EQ(card->findChild<QLabel*>("lbUser")->text(), QStringLiteral("user"));
    EXPECT_EQ(card->findChild<QLabel*>("leTask")->text(), QStringLiteral("Переговоры"));
    EXPECT_EQ(card->findChild<QLabel*>("lbBegin")->text(), QStringLiteral("07.03.2024"));
    EXPECT_EQ(card->findChild<QLabel*>("lbEnd")->text(), QString());
    EXPECT_TRUE(card->findChild<QLabel*>("aLTask")->isVisibleTo(card));
}

// A contact the rules mark read-only: nothing can be edited, guide buttons
// and grid tool bars are hidden. A field read-only for the user's role keeps
// its guide button, which refuses.
TEST_F(CardTest, ReadOnlyContactOpensWithNoEditableElement)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Дата");
    addField("Memo1", "text NOT NULL DEFAULT ''", "Заметки");
    for (int user : {1, 2}) {
        const int base = user * 10;
        addElement("Edit", base + 1, "Edit1", {10, 10, 150, 21}, {}, user);
        addElement("Edit", base + 2, "Edit2", {10, 40, 150, 21}, look({{"ShowButton", 1}}), user);
        addElement("LinkEdit", base + 3, "Edit1", {10, 70, 150, 21}, {}, user);
        addElement("DateEdit", base + 4, "DateEdit1", {10, 100, 150, 21}, {}, user);
        addElement("TimeEdit", base + 5, "DateEdit1", {10, 130, 150, 21}, {}, user);
        addElement("Memo", base + 6, "Memo1", {200, 10, 150, 60}, {}, user);
        addElement("Grid", base + 7, "Edit2", {200, 100, 200, 100}, {}, user);
    }
    const int id = addContact({{"Edit1", "Петров"}});

    host.onIsReadOnly = [](int) { return true; };
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    EXPECT_EQ(card->windowTitle(), QStringLiteral("Карточка (чтение)"));
    EXPECT_EQ(el<QLineEdit>("Edit11")->text(), QStringLiteral("Петров"));
    int edits = 0;
    for (QLineEdit* e : card->surface()->findChildren<QLineEdit*>()) {
        EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
        ++edits;
    }
    for (QPlainTextEdit* m : card->surface()->findChildren<QPlainTextEdit*>()) {
        EXPECT_TRUE(m->isReadOnly());
        ++edits;
    }
    EXPECT_EQ(edits, 6);
    EXPECT_FALSE(el<CardButtonEdit>("Edit12")->buttonVisible());
    EXPECT_FALSE(card->findChild<GridToolRow*>("ToolBarGrid17")->isVisibleTo(card));

    // The same contact for a user whose role may only read the guide field.
    ContactCardWindow::freeCard(false);
    run("insert into tRole (id_role, name) values (2, 'Менеджеры')");
    run("insert into tUser (id_user, name, password, \"delete\") values (2, 'manager', '', 0)");
    run("insert into tUserRole (id_user, id_role) values (2, 2)");
    run("insert into tColumnRole (id_role, id_column, OnlyRead) select 2, id, 0 from Field_Name where Field <> 'Edit2'");
    run("insert into tColumnRole (id_role, id_column, OnlyRead) select 2, id, 1 from Field_Name where Field = 'Edit2'");
    currentUserId = 2;
    host.onIsReadOnly = [](int) { return false; };
    card = ContactCardWindow::openCard(id);
    auto* guide = el<CardButtonEdit>("Edit22");
    EXPECT_FALSE(el<QLineEdit>("Edit21")->isReadOnly());
    EXPECT_TRUE(guide->buttonVisible());
    EXPECT_TRUE(guide->isReadOnly());
    guide->button0()->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Вам запрещено редактирование этого поля.")});
    EXPECT_TRUE(card->findChild<GridToolRow*>("ToolBarGrid27")->isVisibleTo(card));
}

// Closing hides the card and keeps its place for the user; the next opening
// reuses the window and its elements and shows the other contact; a design
// change frees the window.
TEST_F(CardTest, ClosingHidesAndReopeningReusesTheWindow)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    const int first = addContact({{"Edit1", "Первый"}});
    const int second = addContact({{"Edit1", "Второй"}});

    ContactCardWindow* card = ContactCardWindow::openCard(first);
    QWidget* edit = card->element("Edit1");
    card->setGeometry(40, 50, 700, 450);   // on the test screen of 800 x 600
    card->close();
    QApplication::processEvents();
    ASSERT_EQ(shownCard(), card);
    EXPECT_FALSE(card->isVisible());

    db::Query pos(conn, "select X, Y, Width, Height, FormOpen, intID_Contacts from POSITION_FORMS "
                        "where FormName = 'frmContacts' and id_user = 1");
    pos.open();
    ASSERT_EQ(pos.recordCount(), 1);
    EXPECT_EQ(QRect(pos.fieldByName("X").toInt(), pos.fieldByName("Y").toInt(), pos.fieldByName("Width").toInt(),
                    pos.fieldByName("Height").toInt()),
              QRect(card->pos(), card->size()));
    EXPECT_EQ(pos.fieldByName("intID_Contacts").toInt(), first);

    EXPECT_EQ(ContactCardWindow::openCard(second), card);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->element("Edit1"), edit);
    EXPECT_EQ(qobject_cast<QLineEdit*>(edit)->text(), QStringLiteral("Второй"));
    EXPECT_EQ(openContactId, second);

    // A new window (after a database switch) takes the stored place and size.
    const QRect stored(QRect(card->pos(), card->size()));
    ContactCardWindow::freeCard(true);
    EXPECT_EQ(shownCard(), nullptr);
    card = ContactCardWindow::openCard(first);
    EXPECT_EQ(QRect(card->pos(), card->size()), stored);

    // A changed design that the user keeps frees the window on closing.
    cardLayoutChanged = true;
    dialogs.queueResult(Answer::Ok);
    bool designChanged = false;
    host.onDesignChanged = [&] { designChanged = true; };
    card->close();
    EXPECT_EQ(shownCard(), nullptr);
    EXPECT_TRUE(designChanged);
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Свойства контакта были изменены. Сохранить изменения?"));
    QApplication::processEvents();
}

// Up and Down step the host's list once per key press, and the card shows the
// contact it gets back; the close script can keep the user on the contact.
TEST_F(CardTest, ArrowKeysStepOneContactThroughTheHost)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    addElement("Edit", 2, "Edit1", {10, 40, 150, 21});
    QList<int> ids;
    for (const char* name : {"А", "Б", "В"})
        ids << addContact({{"Edit1", QString::fromUtf8(name)}});
    int row = 0;
    QList<int> steps;
    host.onStepContact = [&](int step) {
        steps << step;
        if (row + step < 0 || row + step >= ids.size())
            return 0;
        row += step;
        return ids[row];
    };
    ContactCardWindow* card = ContactCardWindow::openCard(ids[0]);
    auto* edit = el<QLineEdit>("Edit1");
    auto text = [&] { return el<QLineEdit>("Edit1")->text(); };

    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(steps, QList<int>{1});
    EXPECT_EQ(text(), QStringLiteral("Б"));
    EXPECT_EQ(openContactId, ids[1]);
    QTest::keyClick(card->element("Edit2"), Qt::Key_Down);
    QTest::keyClick(card->element("Edit2"), Qt::Key_Down);   // past the last row: nothing changes
    EXPECT_EQ(steps, (QList<int>{1, 1, 1}));
    EXPECT_EQ(text(), QStringLiteral("В"));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(text(), QStringLiteral("Б"));

    // Other tabs do not step the list.
    card->findChild<QTabWidget*>("tabsheetContactsPlus")->setCurrentIndex(1);
    QTest::keyClick(card, Qt::Key_Down);
    EXPECT_EQ(steps.size(), 4);
    card->findChild<QTabWidget*>("tabsheetContactsPlus")->setCurrentIndex(0);

    // The close script answers "stay": the key does nothing, silently.
    run("create table if not exists Contacts_SqlScript (id bigint generated by default as identity primary key, "
        "Event varchar(250), SQL_SCRIPT text)");
    run("insert into Contacts_SqlScript (Event, SQL_SCRIPT) values "
        "('FormCloseQuery', 'select 1, ''Заполните поле'', case when _NUMBER_CONTACTS_ > 0 then 0 else 1 end')");
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(steps.size(), 4);
    EXPECT_FALSE(card->leaveAllowed());
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(text(), QStringLiteral("Б"));
}

// Opening a card costs a fixed number of statements however many elements
// the design has: one round trip for the design and the window's settings,
// one for the elements' own rows with the contact's values; a refill one.
// (The session's first opening learns which routines return cursors and
// that the scripts table exists, and may cost one more.)
TEST_F(CardTest, OpeningCostsNoStatementPerElement)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Дата");
    addField("Memo1", "text NOT NULL DEFAULT ''", "Заметки");
    const int id = addContact({{"Edit1", "x"}});
    ContactCardWindow::openCard(id);
    auto countOpening = [&](int perKind, int first) {
        run("delete from contacts_design; delete from component_position");
        int n = first;
        for (int i = 0; i < perKind; ++i) {
            addElement("Edit", n++, "Edit1", {10, 30 * i, 100, 21});
            addElement("DateEdit", n++, "DateEdit1", {120, 30 * i, 100, 21});
            addElement("Memo", n++, "Memo1", {240, 30 * i, 100, 21});
            addElement("Label", n++, "Метка", {360, 30 * i, 100, 21});
            addElement("Shape", n++, "", {480, 30 * i, 100, 21});
        }
        ContactCardWindow::freeCard(false);
        StatementCounter counter(MainWindow::instance()->mainADOConnection.raw());
        ContactCardWindow::openCard(id);
        const int sent = counter.stop();
        EXPECT_EQ(shownCard()->surface()->findChildren<QLineEdit*>().size(), 2 * perKind);
        return sent;
    };
    const int small = countOpening(1, 1);
    const int large = countOpening(12, 100);
    EXPECT_EQ(small, large);
    EXPECT_LE(large, 3);

    StatementCounter refill(MainWindow::instance()->mainADOConnection.raw());
    shownCard()->showCurrentBlank();
    EXPECT_LE(refill.stop(), 2);
}

// A new card window reads the user's elements only when the design changed
// since they were read: while the server's design stamp stands, the window
// shows the elements kept (here a place another session wrote with the
// stamp's triggers off stays unseen), and any change of the design moves the
// stamp, so the next window reads and shows all of it.
TEST_F(CardTest, ANewCardWindowReadsTheDesignOnlyWhenItChanged)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    const int edit = addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    const int label = addElement("Label", 2, "Метка", {10, 40, 100, 21});
    const int id = addContact({{"Edit1", "x"}});
    auto reopen = [&] {
        ContactCardWindow::freeCard(false);
        ContactCardWindow::openCard(id);
        return std::pair{shownCard()->element("Edit1")->pos(), shownCard()->element("Label2")->pos()};
    };
    EXPECT_EQ(reopen(), std::pair(QPoint(10, 10), QPoint(10, 40)));

    run("alter table component_position disable trigger card_design_stamp_update");
    run(QStringLiteral("update component_position set X = 200 where id_component = %1").arg(edit));
    run("alter table component_position enable trigger card_design_stamp_update");
    EXPECT_EQ(reopen(), std::pair(QPoint(10, 10), QPoint(10, 40)));

    run(QStringLiteral("update component_position set Y = 90 where id_component = %1").arg(label));
    EXPECT_EQ(reopen(), std::pair(QPoint(200, 10), QPoint(10, 90)));
    run("update Field_Name set Field_Name = 'Имя клиента' where Field = 'Edit1'");
    run(QStringLiteral("delete from contacts_design where id = %1").arg(label));
    ContactCardWindow::freeCard(false);
    ContactCardWindow::openCard(id);
    EXPECT_EQ(shownCard()->element("Label2"), nullptr);
    EXPECT_EQ(shownCard()->element("Edit1")->toolTip(), QStringLiteral("Связан с полем Имя клиента"));
    EXPECT_EQ(shown(shownCard(), "Edit1"), QStringLiteral("x"));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// The first filling's values come with the elements' rows, after the card's
// OPEN script has run: what the script changed is shown. A memo column
// widened while the elements are made is read again by the filling.
TEST_F(CardTest, FirstFillingShowsWhatTheOpenScriptChanged)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Memo1", "varchar(250) NOT NULL DEFAULT ''", "Заметки");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    addElement("Memo", 2, "Memo1", {10, 40, 150, 60});
    const int id = addContact({{"Edit1", "до"}, {"Memo1", "заметка"}});
    run("insert into Contacts_SqlScript (Event, SQL_SCRIPT) values "
        "('OPEN', 'update Contacts set Edit1 = ''после '' || _NUMBER_CONTACTS_ where id_contacts = _NUMBER_CONTACTS_')");
    ContactCardWindow::freeCard(false);
    ContactCardWindow::openCard(id);
    EXPECT_EQ(el<QLineEdit>("Edit1")->text(), QStringLiteral("после %1").arg(id));
    EXPECT_EQ(el<QPlainTextEdit>("Memo2")->toPlainText(), QStringLiteral("заметка"));
    ContactCardWindow::freeCard(false);
    run("delete from Contacts_SqlScript");
    ContactCardWindow::openCard(id);   // the memo column is wide now: the values come with the rows
    EXPECT_EQ(el<QLineEdit>("Edit1")->text(), QStringLiteral("после %1").arg(id));
    EXPECT_EQ(el<QPlainTextEdit>("Memo2")->toPlainText(), QStringLiteral("заметка"));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// The card's first opening prepared ahead (as the main window asks once its
// start-up is done) and opened at once: the opening sends its reads by name
// only (the session has them prepared: nothing is parsed and planned twice)
// and shows the contact as it is when the card opens, not as the reads sent
// ahead found it. With a card made, nothing is sent ahead.
TEST_F(CardTest, ACardPreparedAheadOpensAtOnceWithTheContactAsItIsThen)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    const int id = addContact({{"Edit1", "before"}});
    host.onCurrentContactId = [id] { return id; };
    db::Connection& program = MainWindow::instance()->mainADOConnection;
    ContactCardWindow::prepareAhead();
    run(QStringLiteral("update Contacts set Edit1 = 'after' where id_contacts = %1").arg(id));
    StatementCounter opening(program.raw());
    ContactCardWindow::openCard(id);
    opening.stop();
    ASSERT_FALSE(opening.texts().empty());
    const QString making = QString::fromStdString(opening.texts().front());
    EXPECT_TRUE(making.contains(QStringLiteral("EXECUTE "))) << qPrintable(making);
    // Only the rights routine, which may add a design row and so is left to
    // the opening, is prepared then; the rest goes by name.
    QStringList prepared;
    for (const QString& line : making.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("PREPARE ")))
            prepared << line;
    ASSERT_EQ(prepared.size(), 1) << qPrintable(making);
    EXPECT_TRUE(prepared.first().contains(QStringLiteral("fsRightBeStart"))) << qPrintable(making);
    EXPECT_EQ(shown(shownCard(), "Edit1"), QStringLiteral("after"));
    EXPECT_FALSE(program.inTransaction());

    StatementCounter shownAlready(program.raw());
    ContactCardWindow::prepareAhead();
    EXPECT_EQ(shownAlready.stop(), 0);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}
