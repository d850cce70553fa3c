#include "tests/card/CardFixture.h"

#include "platform/db/DbError.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

// What the card writes is what the user typed, or nothing with a message
// saying why: mistyped dates, values longer than their column, a contact
// deleted meanwhile, the character NUL; and a value that was written is never
// reported as not written.

namespace {

int count(db::Connection& conn, const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    return q.result()->value(0, 0).toInt();
}

QString withNul()
{
    QString s = QStringLiteral("до");
    s += QChar(0);
    s += QStringLiteral("после");
    return s;
}

} // namespace

// A date or time that cannot be read is refused with a message naming its
// field and the stored value stays; a date may be typed with its time; an emptied date writes the empty date 30.12.1900
// with the stored time of day.
TEST_F(CardTest, MistypedDatesAreRefusedAndTheStoredDateStays)
{
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Встреча");
    addElement("DateEdit", 1, "DateEdit1", {10, 10, 100, 21});
    addElement("TimeEdit", 2, "DateEdit1", {120, 10, 60, 21});
    const QDateTime start(QDate(2024, 3, 7), QTime(9, 5));
    const int id = addContact({{"DateEdit1", start}});
    ContactCardWindow* card = ContactCardWindow::openCard(id);

    struct Case {
        const char* element;
        const char* typed;
        QDateTime stored;   // afterwards
        const char* shown;
        const char* message;
    };
    const Case cases[] = {
        {"DateEdit1", "31.02.2024", start, "07.03.2024",
         "В поле «Встреча» не дата: «31.02.2024». Введите дату в виде ДД.ММ.ГГГГ, можно со временем ЧЧ:ММ. Изменения не внесены."},
        {"DateEdit1", "завтра", start, "07.03.2024",
         "В поле «Встреча» не дата: «завтра». Введите дату в виде ДД.ММ.ГГГГ, можно со временем ЧЧ:ММ. Изменения не внесены."},
        {"DateEdit1", "7.3.24", start, "07.03.2024",
         "В поле «Встреча» не дата: «7.3.24». Введите дату в виде ДД.ММ.ГГГГ, можно со временем ЧЧ:ММ. Изменения не внесены."},
        {"TimeEdit2", "25:99", start, "09:05",
         "В поле «Встреча» не время: «25:99». Введите время в виде ЧЧ:ММ. Изменения не внесены."},
        {"TimeEdit2", "обед", start, "09:05",
         "В поле «Встреча» не время: «обед». Введите время в виде ЧЧ:ММ. Изменения не внесены."},
        {"DateEdit1", "", {QDate(1900, 12, 30), QTime(9, 5)}, "", nullptr},
        // The empty date stays empty when a mistyped date follows.
        {"DateEdit1", "не дата", {QDate(1900, 12, 30), QTime(9, 5)}, "",
         "В поле «Встреча» не дата: «не дата». Введите дату в виде ДД.ММ.ГГГГ, можно со временем ЧЧ:ММ. Изменения не внесены."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " <- " + c.typed);
        dialogs.clear();
        typeInto(card, c.element, QString::fromUtf8(c.typed));
        EXPECT_EQ(stored(id, "DateEdit1").toDateTime(), c.stored);
        EXPECT_EQ(shown(card, c.element), QString::fromUtf8(c.shown));
        EXPECT_EQ(dialogs.messages(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
    }
    EXPECT_EQ(journal(), QStringList{"DateEdit1: Mar  7 2024  9:05AM -> 9:5"});

    // A mistyped date in the element being edited when the card loses the
    // focus is refused the same way, never cleared.
    run(QStringLiteral("update Contacts set DateEdit1 = '2024-03-07 09:05' where id_contacts = %1").arg(id));
    card->showCurrentBlank();
    card->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(card));
    auto* date = qobject_cast<CardDateEdit*>(card->element("DateEdit1"));
    date->setFocus();
    ASSERT_TRUE(ContactCardWindow::isEditing(date));
    date->setText("31.02.2024");
    dialogs.clear();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(stored(id, "DateEdit1").toDateTime(), start);
    EXPECT_EQ(date->text(), QStringLiteral("07.03.2024"));
    EXPECT_EQ(dialogs.messages().value(0),
              QStringLiteral("В поле «Встреча» не дата: «31.02.2024». Введите дату в виде ДД.ММ.ГГГГ, можно со временем ЧЧ:ММ. Изменения не внесены."));

    // A date typed with its time, as the grids show it, stores both.
    dialogs.clear();
    typeInto(card, "DateEdit1", QStringLiteral("08.03.2024 10:15"));
    EXPECT_EQ(stored(id, "DateEdit1").toDateTime(), QDateTime(QDate(2024, 3, 8), QTime(10, 15)));
    EXPECT_EQ(shown(card, "DateEdit1"), QStringLiteral("08.03.2024"));
    EXPECT_EQ(dialogs.messages(), QStringList{});
}

// Values are stored whole or refused with the message of the save routine,
// which names the field and its limit; no edit of the card cuts a text.
TEST_F(CardTest, LongValuesAreStoredWholeOrRefusedWithTheLimit)
{
    addField("Edit1", "varchar(20) NOT NULL DEFAULT ''", "Индекс");
    addField("Edit2", "text NOT NULL DEFAULT ''", "Описание");
    addField("Memo1", "varchar(1000) NOT NULL DEFAULT ''", "Заметки");
    addField("Memo2", "text NOT NULL DEFAULT ''", "История");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    addElement("Edit", 2, "Edit2", {10, 40, 150, 21});
    addElement("LinkEdit", 3, "Edit1", {10, 70, 150, 21});
    addElement("Memo", 4, "Memo1", {200, 10, 300, 100});
    addElement("Memo", 5, "Memo2", {200, 120, 300, 100});
    const int id = addContact({{"Edit1", "101000"}, {"Memo1", "Было"}});
    ContactCardWindow* card = ContactCardWindow::openCard(id);

    const QString fits20 = QString(20, QChar(0x0416));
    const QString long21 = QString(21, QLatin1Char('7'));
    const QString fits1000 = QString(1000, QChar(0x0416));
    const QString long1001 = QString(1001, QLatin1Char('x'));
    const QString big = QString(40000, QChar(0x0416));
    struct Case {
        const char* element;
        QString typed;
        const char* column;
        QString stored;    // the column afterwards
        QString message;   // empty: none
    };
    const Case cases[] = {
        {"Edit1", long21, "Edit1", "101000",
         "Значение поля \"Индекс\" длиннее допустимых 20 символов (введено 21). Изменения не внесены."},
        {"LinkEdit3", long21, "Edit1", "101000",
         "Значение поля \"Индекс\" длиннее допустимых 20 символов (введено 21). Изменения не внесены."},
        {"Edit1", fits20, "Edit1", fits20, {}},
        {"Edit2", big, "Edit2", big, {}},
        {"Memo4", long1001, "Memo1", "Было",
         "Значение поля \"Заметки\" длиннее допустимых 1000 символов (введено 1001). Изменения не внесены."},
        {"Memo4", fits1000, "Memo1", fits1000, {}},
        {"Memo5", big, "Memo2", big, {}},
    };
    int journalRows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " <- " + std::to_string(c.typed.size()));
        dialogs.clear();
        typeInto(card, c.element, c.typed);
        EXPECT_EQ(stored(id, c.column).toString(), c.stored);
        EXPECT_EQ(shown(card, c.element), c.stored) << shown(card, c.element).size();
        EXPECT_EQ(dialogs.messages(), c.message.isEmpty() ? QStringList{} : QStringList{c.message});
        if (c.message.isEmpty())
            ++journalRows;
        EXPECT_EQ(journal().size(), journalRows);
    }
}

// When the value was written and a later step fails (the list's refresh,
// the duplicate check), the value stays, the card shows it, and the message
// says what failed, not that nothing was saved.
TEST_F(CardTest, AWrittenValueIsNeverReportedAsNotSaved)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "double precision NOT NULL DEFAULT 0", "Сумма");
    addField("Memo1", "varchar(1000) NOT NULL DEFAULT ''", "Заметки");
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Встреча");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    addElement("Edit", 2, "Edit2", {10, 40, 150, 21});
    addElement("Memo", 3, "Memo1", {200, 10, 300, 100});
    addElement("DateEdit", 4, "DateEdit1", {10, 70, 100, 21});
    const int id = addContact({{"Edit1", "Анна"}});
    bool listFails = true;
    host.onRefreshList = [&] {
        if (listFails)
            throw db::DbError("57014", "canceling statement due to statement timeout");
    };
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    const QString refreshFailed = QStringLiteral("Значение сохранено, но обновить список контактов и карточку не удалось."
                                                 "\r\rСервер базы данных не выполнил действие: действие прервано.");

    struct Case { const char* element; const char* typed; const char* column; QString stored; const char* shown; };
    const Case cases[] = {
        {"Edit1", "Вера", "Edit1", "Вера", "Вера"},
        {"Edit2", "12,5", "Edit2", "12.5", "12,5"},
        {"Memo3", "позвонить", "Memo1", "позвонить", "позвонить"},
        {"DateEdit4", "15.04.2025", "DateEdit1", "2025-04-15T00:00:00.000", "15.04.2025"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        dialogs.clear();
        typeInto(card, c.element, QString::fromUtf8(c.typed));
        const QVariant v = stored(id, c.column);
        EXPECT_EQ(v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODateWithMs) : v.toString(),
                  c.stored);
        EXPECT_EQ(shown(card, c.element), QString::fromUtf8(c.shown));
        EXPECT_EQ(dialogs.messages(), QStringList{refreshFailed});
    }
    EXPECT_EQ(journal().size(), 4);

    // The duplicate check of a field under duplicate control fails.
    listFails = false;
    run("insert into FIELDS_CHECK (id_field, \"check\") select id, 1 from Field_Name where Field in ('Edit1', 'Memo1')");
    card->duplicateCheck = [](const QString&, const QString&) {
        throw db::DbError("42P01", "relation \"dup\" does not exist");
    };
    dialogs.clear();
    typeInto(card, "Edit1", "Галина");
    EXPECT_EQ(stored(id, "Edit1").toString(), QStringLiteral("Галина"));
    EXPECT_EQ(shown(card, "Edit1"), QStringLiteral("Галина"));
    const QString missingTable =
        QStringLiteral("Сервер базы данных не выполнил действие: в базе нет таблицы, к которой обращается запрос («dup»).");
    EXPECT_EQ(dialogs.messages(), QStringList{"Значение сохранено, но проверка на дубликаты не выполнена.\r\r" + missingTable});
    // A memo left unchanged runs the check too; nothing was written then.
    dialogs.clear();
    typeInto(card, "Memo3", "позвонить");
    EXPECT_EQ(dialogs.messages(), QStringList{"Проверка на дубликаты не выполнена.\r\r" + missingTable});
    EXPECT_EQ(shown(card, "Memo3"), QStringLiteral("позвонить"));
    EXPECT_EQ(journal().size(), 5);
}

// A contact another user deleted while its card was open: every kind of
// element refuses the save with the routine's message and no journal row.
TEST_F(CardTest, SavingOnADeletedContactIsRefused)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Memo1", "varchar(1000) NOT NULL DEFAULT ''", "Заметки");
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Встреча");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    addElement("LinkEdit", 2, "Edit1", {10, 40, 150, 21});
    addElement("Memo", 3, "Memo1", {200, 10, 300, 100});
    addElement("DateEdit", 4, "DateEdit1", {10, 70, 100, 21});
    addElement("TimeEdit", 5, "DateEdit1", {120, 70, 60, 21});
    const int id = addContact({{"Edit1", "Анна"}, {"Memo1", "Было"}});
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    run(QStringLiteral("delete from Contacts where id_contacts = %1").arg(id));
    const QString gone = QStringLiteral("Контакт № %1 удалён другим пользователем или не существует. Изменения не внесены.")
                             .arg(id);
    for (const char* element : {"Edit1", "LinkEdit2", "Memo3", "DateEdit4", "TimeEdit5"}) {
        SCOPED_TRACE(element);
        dialogs.clear();
        typeInto(card, element, element == QLatin1String("DateEdit4") ? "15.04.2025"
                                : element == QLatin1String("TimeEdit5") ? "14:30" : "Новое");
        EXPECT_EQ(dialogs.messages(), QStringList{gone});
    }
    EXPECT_TRUE(journal().isEmpty());
    EXPECT_EQ(count(conn, QStringLiteral("select count(*) from Contacts where id_contacts = %1").arg(id)), 0);
}

// A text with the character NUL is refused with a message, never cut at it;
// the database layer refuses it too, whoever sends it.
TEST_F(CardTest, TextWithNulIsRefusedNotCut)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Memo1", "text NOT NULL DEFAULT ''", "Заметки");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    addElement("LinkEdit", 2, "Edit1", {10, 40, 150, 21});
    addElement("Memo", 3, "Memo1", {200, 10, 300, 100});
    const int id = addContact({{"Edit1", "Анна"}, {"Memo1", "Было"}});
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    const QString refused = QStringLiteral("Текст содержит нулевой символ (код 0), который нельзя сохранить. "
                                           "Изменения не внесены.");
    for (const char* element : {"Edit1", "LinkEdit2", "Memo3"}) {
        SCOPED_TRACE(element);
        dialogs.clear();
        typeInto(card, element, withNul());
        EXPECT_EQ(dialogs.messages(), QStringList{refused});
        EXPECT_FALSE(shown(card, element).contains(QChar(0)));
    }
    EXPECT_EQ(stored(id, "Edit1").toString(), QStringLiteral("Анна"));
    EXPECT_EQ(stored(id, "Memo1").toString(), QStringLiteral("Было"));
    EXPECT_TRUE(journal().isEmpty());

    // The layer: a parameter or a statement with NUL is not sent at all.
    db::Query q(conn, "update Contacts set Edit1 = :@v where id_contacts = :@id");
    q.setParam("v", withNul());
    q.setParam("id", id);
    try {
        q.execSQL();
        ADD_FAILURE() << "a text with NUL was sent";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("22021"));
    }
    db::Query s(conn, "update Contacts set Edit1 = '" + withNul() + "' where id_contacts = " + QString::number(id));
    EXPECT_THROW(s.execSQL(), db::DbError);
    EXPECT_EQ(stored(id, "Edit1").toString(), QStringLiteral("Анна"));
}

// The wheel steps one contact per notch of 120, away from the user to the
// previous contact and towards the user to the next; smaller and sideways
// deltas add up to a notch first; a turn the other way starts anew.
TEST_F(CardTest, TheWheelStepsOneContactPerNotch)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    const int id = addContact({{"Edit1", "А"}});
    QList<int> steps;
    host.onStepContact = [&](int step) {
        steps << step;
        return id;
    };
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    QWidget* edit = card->element("Edit1");
    auto turn = [&](QPoint angle) {
        QWheelEvent e(QPointF(5, 5), edit->mapToGlobal(QPointF(5, 5)), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit, &e);
    };

    struct Case { const char* name; QList<QPoint> turns; QList<int> steps; };
    const Case cases[] = {
        {"one notch away", {{0, 120}}, {-1}},
        {"one notch towards", {{0, -120}}, {1}},
        {"two notches at once", {{0, 240}}, {-1, -1}},
        {"notch after notch", {{0, -120}, {0, -120}, {0, -120}}, {1, 1, 1}},
        {"touchpad away", {{0, 40}, {0, 40}, {0, 30}, {0, 10}}, {-1}},
        {"small delta", {{0, 5}}, {}},
        {"touchpad towards", {{0, -50}, {0, -50}}, {}},
        {"sideways", {{120, 0}}, {-1}},
        {"sideways, small", {{-30, 0}, {-30, 0}, {-30, 0}, {-30, 0}}, {1}},
        {"no delta", {{0, 0}}, {}},
        {"turned back", {{0, 60}, {0, -60}, {0, -60}}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        card->sbBottomClick();   // a new turn
        steps.clear();
        for (const QPoint& a : c.turns)
            turn(a);
        EXPECT_EQ(steps, c.steps);
    }
    // The arrow buttons step exactly one contact, whatever was turned before.
    turn({0, 100});
    steps.clear();
    card->sbTopClick();
    card->sbBottomClick();
    EXPECT_EQ(steps, (QList<int>{-1, 1}));
}

// After the card lost the focus, the list refreshes the card on its next row
// change; a step of the card itself then fills the card once.
TEST_F(CardTest, AnArrowAfterDeactivationFillsTheCardOnce)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    QList<int> ids;
    for (const char* name : {"А", "Б", "В"})
        ids << addContact({{"Edit1", QString::fromUtf8(name)}});
    run("create table fills (id_contacts integer)");
    run("insert into Contacts_SqlScript (Event, SQL_SCRIPT) values "
        "('ShowCurrentBlank', 'insert into fills values (_NUMBER_CONTACTS_)')");
    // As the main window's list: a row change after the card was deactivated
    // shows the list's contact in the card.
    int row = 0;
    bool deactivated = false;
    host.onCardDeactivated = [&] { deactivated = true; };
    host.onStepContact = [&](int step) {
        if (row + step < 0 || row + step >= ids.size())
            return 0;
        row += step;
        if (deactivated) {
            deactivated = false;
            ContactCardWindow::openCard(ids[row]);
        }
        return ids[row];
    };
    ContactCardWindow* card = ContactCardWindow::openCard(ids[0]);
    auto fills = [&] { return count(conn, "select count(*) from fills"); };

    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        ASSERT_TRUE(deactivated);
        card->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(card));
        const int before = fills();
        QTest::keyClick(card->element("Edit1"), Qt::Key_Down);
        EXPECT_EQ(fills() - before, 1);
        EXPECT_EQ(openContactId, ids[i]);
        EXPECT_EQ(qobject_cast<QLineEdit*>(card->element("Edit1"))->text(), QString::fromUtf8(i == 1 ? "Б" : "В"));
    }
    // Without a deactivation the step fills once as well.
    const int before = fills();
    QTest::keyClick(card->element("Edit1"), Qt::Key_Up);
    EXPECT_EQ(fills() - before, 1);
    EXPECT_EQ(openContactId, ids[1]);
}
