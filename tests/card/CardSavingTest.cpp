#include "tests/card/CardFixture.h"
#include "tests/support/Waits.h"

#include "card/MainCardServices.h"
#include "platform/widgets/DateDropDown.h"
#include "shell/CardServices.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTest>

// Leaving an edit writes what the user typed, exactly, with one journal row
// per real change; numbers are read as the card shows them (digit groups,
// a decimal comma) and anything else is refused naming the field; a guide field is never
// written on leaving; the list is refreshed after every write.
TEST_F(CardTest, LeavingAnEditWritesTypedValuesWithTheirJournalRow)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "integer NOT NULL DEFAULT 0", "Количество");
    addField("Edit3", "double precision NOT NULL DEFAULT 0", "Сумма");
    addField("Edit4", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
    addField("Edit5", "varchar(250) NOT NULL DEFAULT ''", "Сайт");
    run("insert into MultiGuide (id, FieldName, Value) values (7, 'Edit4', 'Тверь')");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    addElement("Edit", 2, "Edit2", {10, 40, 150, 21});
    addElement("Edit", 3, "Edit3", {10, 70, 150, 21});
    addElement("Edit", 4, "Edit4", {10, 100, 150, 21});
    addElement("LinkEdit", 5, "Edit5", {10, 130, 150, 21});
    const int id = addContact({{"Edit1", "Анна"}, {"Edit2", 5}, {"Edit4", "7"}});
    int refreshed = 0;
    host.onRefreshList = [&] { ++refreshed; };
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    const QString longText = QString(250, QChar(0x0416));

    struct Case {
        const char* element;
        QString typed;
        const char* column;
        QVariant stored;        // the column afterwards
        QString shown;          // the element afterwards
        QStringList journal;    // rows added
        QString message;        // start of the message shown, empty for none
    };
    const Case cases[] = {
        {"Edit1", "Анна", "Edit1", "Анна", "Анна", {}, {}},
        {"Edit1", "д'Артаньян", "Edit1", "д'Артаньян", "д'Артаньян", {"Edit1: Анна -> д'Артаньян"}, {}},
        {"Edit1", longText, "Edit1", longText, longText, {"Edit1: д'Артаньян -> " + longText}, {}},
        {"Edit3", "12,5", "Edit3", 12.5, "12,5", {"Edit3: 0 -> 12.5"}, {}},
        {"Edit3", "1 234,75", "Edit3", 1234.75, "1\u00A0234,75", {"Edit3: 12.5 -> 1234.75"}, {}},
        {"Edit3", "1,2,3", "Edit3", 1234.75, "1\u00A0234,75", {},
         "В поле «Сумма» не число: «1,2,3». Введите число, например 1 234,5. Изменения не внесены."},
        {"Edit2", "1 250", "Edit2", 1250, "1250", {"Edit2: 5 -> 1250"}, {}},
        {"Edit2", "abc", "Edit2", 1250, "1250", {},
         "В поле «Количество» не целое число: «abc». Введите целое число, например 1 250. Изменения не внесены."},
        {"Edit2", "12,5", "Edit2", 1250, "1250", {},
         "В поле «Количество» не целое число: «12,5». Введите целое число, например 1 250. Изменения не внесены."},
        // A number the column cannot hold: the server's refusal names it.
        {"Edit2", "99 999 999 999", "Edit2", 1250, "1250", {},
         "Вы внесли значение неправильного типа. Изменения не внесены.\r\r"
         "Сервер базы данных не выполнил действие: число «99999999999» вне пределов поля."},
        {"Edit4", "Москва", "Edit4", "7", "Москва", {}, {}},
        {"LinkEdit5", "http://пример.рф/'", "Edit5", "http://пример.рф/'", "http://пример.рф/'",
         {"Edit5:  -> http://пример.рф/'"}, {}},
    };
    QStringList rows;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " <- " + c.typed.left(20).toStdString());
        dialogs.clear();
        const int before = refreshed;
        typeInto(card, c.element, c.typed);
        rows += c.journal;
        EXPECT_EQ(journal(), rows);
        const QVariant value = stored(id, c.column);
        if (c.stored.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(value.toDouble(), c.stored.toDouble());
        else
            EXPECT_EQ(value.toString(), c.stored.toString());
        EXPECT_EQ(shown(card, c.element), c.shown);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
        } else {
            ASSERT_EQ(dialogs.messages().size(), 1);
            EXPECT_TRUE(dialogs.messages()[0].startsWith(c.message)) << dialogs.messages()[0].toStdString();
        }
        // An unchanged value and a guide field send nothing and refresh nothing.
        EXPECT_EQ(refreshed > before, !c.journal.isEmpty() || !c.message.isEmpty());
    }
    EXPECT_FALSE(ContactCardWindow::isEditing(card->element("Edit1")));
}

// Dates and times: a date keeps the stored time of day, a time keeps the
// stored date, a cleared date writes the empty date 30.12.1900 and shows
// empty; the journal writes hour:minute for a value before 1901. (A date
// that cannot be read is refused: CardSoundnessTest.)
TEST_F(CardTest, DateAndTimeEditsKeepTheOtherPart)
{
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Встреча");
    addElement("DateEdit", 1, "DateEdit1", {10, 10, 100, 21});
    addElement("TimeEdit", 2, "DateEdit1", {120, 10, 60, 21});
    const int id = addContact({{"DateEdit1", QDateTime(QDate(2024, 3, 7), QTime(9, 5))}});
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    EXPECT_EQ(shown(card, "DateEdit1"), QStringLiteral("07.03.2024"));
    EXPECT_EQ(shown(card, "TimeEdit2"), QStringLiteral("09:05"));

    struct Case { const char* element; const char* typed; QDateTime stored; const char* shown; };
    const Case cases[] = {
        {"DateEdit1", "15.04.2025", {QDate(2025, 4, 15), QTime(9, 5)}, "15.04.2025"},
        {"TimeEdit2", "14:30", {QDate(2025, 4, 15), QTime(14, 30)}, "14:30"},
        {"DateEdit1", "", {QDate(1900, 12, 30), QTime(14, 30)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " <- " + c.typed);
        typeInto(card, c.element, QString::fromUtf8(c.typed));
        EXPECT_EQ(stored(id, "DateEdit1").toDateTime(), c.stored);
        EXPECT_EQ(shown(card, c.element), QString::fromUtf8(c.shown));
    }
    EXPECT_EQ(journal(), (QStringList{"DateEdit1: Mar  7 2024  9:05AM -> Apr 15 2025  9:05AM",
                                      "DateEdit1: Apr 15 2025  9:05AM -> Apr 15 2025  2:30PM",
                                      "DateEdit1: Apr 15 2025  2:30PM -> 14:30"}));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// The calendar of a date element drops down from its arrow button, F4,
// Alt+Down and a double click, on the date shown; each pick is stored at
// once, keeping the stored time of day, with its journal row. A read-only
// field opens no calendar.
TEST_F(CardTest, DatePickedInTheCalendarIsStoredWithItsJournalRow)
{
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Встреча");
    addElement("DateEdit", 1, "DateEdit1", {10, 10, 120, 21});
    const int id = addContact({{"DateEdit1", QDateTime(QDate(2024, 3, 7), QTime(9, 5))}});
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card));
    auto* date = qobject_cast<CardDateEdit*>(card->element("DateEdit1"));
    ASSERT_TRUE(date);
    DateDropDown* dropDown = date->calendar();
    QToolButton* arrow = nullptr;
    for (QToolButton* b : date->findChildren<QToolButton*>())
        if (b->defaultAction() == dropDown->button())
            arrow = b;
    ASSERT_TRUE(arrow);

    struct Case {
        const char* how;
        std::function<void()> open;
        QDate shown;    // the calendar opens on it
        QDate picked;
    };
    const Case cases[] = {
        {"arrow button", [&] { QTest::mouseClick(arrow, Qt::LeftButton); }, {2024, 3, 7}, {2024, 3, 12}},
        {"F4", [&] { date->setFocus(); QTest::keyClick(date, Qt::Key_F4); }, {2024, 3, 12}, {2025, 1, 31}},
        {"Alt+Down", [&] { QTest::keyClick(date, Qt::Key_Down, Qt::AltModifier); }, {2025, 1, 31}, {2025, 2, 1}},
        {"double click", [&] { QTest::mouseDClick(date, Qt::LeftButton); }, {2025, 2, 1}, {2023, 12, 30}},
    };
    QStringList expected;
    QDateTime before(QDate(2024, 3, 7), QTime(9, 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dropDown->isOpen(); })) << "no calendar dropped down";
        QCalendarWidget* calendar = dropDown->calendar();
        EXPECT_EQ(calendar->selectedDate(), c.shown);
        calendar->setSelectedDate(c.picked);
        auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_TRUE(days);
        QTest::keyClick(days, Qt::Key_Return);
        EXPECT_FALSE(dropDown->isOpen());
        const QDateTime after(c.picked, QTime(9, 5));
        EXPECT_EQ(stored(id, "DateEdit1").toDateTime(), after);
        EXPECT_EQ(shown(card, "DateEdit1"), after.date().toString("dd.MM.yyyy"));
        expected << QStringLiteral("DateEdit1: %1 -> %2").arg(QLocale::c().toString(before, "MMM d yyyy h:mmAP"),
                                                               QLocale::c().toString(after, "MMM d yyyy h:mmAP"));
        before = after;
    }
    // Leaving the element afterwards writes nothing more.
    card->dateEditLeft(date);
    QStringList rows = journal();
    for (QString& r : rows)
        r.replace(QRegularExpression(" +"), " ");
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();

    // A read-only field keeps its date: F4 and the button open nothing.
    date->setReadOnly(true);
    QTest::keyClick(date, Qt::Key_F4);
    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_FALSE(dropDown->isOpen());
}

// A memo writes its trimmed text whole; its journal row is written without
// apostrophes and cut to 249 characters. Leaving it unchanged writes nothing.
TEST_F(CardTest, MemoWritesItsTextAndAJournalRowWithoutApostrophes)
{
    addField("Memo1", "varchar(1000) NOT NULL DEFAULT ''", "Заметки");
    addElement("Memo", 1, "Memo1", {10, 10, 300, 100});
    const int id = addContact({{"Memo1", "Было"}});
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    typeInto(card, "Memo1", "Было");
    EXPECT_TRUE(journal().isEmpty());

    const QString note = QStringLiteral("  Клиент сказал: 'перезвонить' ") + QString(300, QLatin1Char('x')) + "\n";
    typeInto(card, "Memo1", note);
    EXPECT_EQ(stored(id, "Memo1").toString(), note.trimmed());
    EXPECT_EQ(shown(card, "Memo1"), note.trimmed());
    const QString journalled = QString(note.trimmed()).remove('\'').left(249);
    EXPECT_EQ(journal(), QStringList{"Memo1: Было -> " + journalled});
}

// Two users on one contact, each on his own connection signed in as himself:
// a save writes only where the stored value is still the one the card showed.
// Where the colleague changed it since, the user sees both values with who
// and when and chooses; a value the colleague wrote the same, or another
// field, passes without a question; a contact deleted meanwhile is told and
// nothing is written. The colleague saves through the routine's old
// signature, as stored callers and other clients do.
TEST_F(CardTest, AColleaguesNewerValueIsNeverOverwrittenUnseen)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Адрес");
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Телефон");
    addField("Memo1", "text", "Заметки");
    const int colleague = addUser("Ольга", {1});
    for (int user : {1, colleague}) {
        addElement("Edit", 1, "Edit1", {10, 10, 150, 21}, {}, user);
        addElement("Edit", 2, "Edit2", {10, 40, 150, 21}, {}, user);
        addElement("Memo", 1, "Memo1", {10, 70, 300, 100}, {}, user);
    }
    db::Connection other;
    other.open(params);
    signInAs(other, colleague);
    auto colleagueSaves = [&](int id, const QString& element, const QString& value) {
        db::Query q(other, QStringLiteral("exec %1 :@v, :@e, :@id, :@u")
                               .arg(element.startsWith("Memo") ? "UPDATE_EDIT_Memo" : "UPDATE_EDIT"));
        q.setParam("v", value);
        q.setParam("e", element);
        q.setParam("id", id);
        q.setParam("u", colleague);
        q.execSQL();
    };

    struct Case {
        const char* name;
        const char* element;      // the user's element; the colleague's save
        const char* colleagues;   // what the colleague saves while the card is open, or null
        int answer;               // to the question, when one comes
        const char* stored;       // the field afterwards, also shown by the card
        bool asked;
    };
    const Case cases[] = {
        {"no colleague", "Edit1", nullptr, Answer::None, "ул. Мира 2", false},
        {"colleague's value kept", "Edit1", "пр. Ленина 5", Answer::No, "пр. Ленина 5", true},
        {"user's value written over it", "Edit1", "пр. Ленина 5", Answer::Yes, "ул. Мира 2", true},
        {"colleague wrote the same", "Edit1", "ул. Мира 2", Answer::None, "ул. Мира 2", false},
        {"colleague changed another field", "Edit2", nullptr, Answer::None, "ул. Мира 2", false},
        {"memo: colleague's value kept", "Memo1", "позвонить в среду", Answer::No, "позвонить в среду", true},
        {"memo: user's value written", "Memo1", "позвонить в среду", Answer::Yes, "ул. Мира 2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString column = QString::fromLatin1(c.element);
        const int id = addContact({{"Edit1", "Садовая 1"}, {"Edit2", "Садовая 1"}, {"Memo1", "Садовая 1"}});
        ContactCardWindow* card = ContactCardWindow::openCard(id);
        if (c.colleagues)
            colleagueSaves(id, column, QString::fromUtf8(c.colleagues));
        if (std::string(c.name) == "colleague changed another field")
            colleagueSaves(id, "Edit1", "пр. Ленина 5");
        dialogs.clear();
        if (c.asked)
            dialogs.queueResult(c.answer);
        typeInto(card, column, QStringLiteral("ул. Мира 2"));
        EXPECT_EQ(stored(id, column).toString(), QString::fromUtf8(c.stored));
        EXPECT_EQ(shown(card, column), QString::fromUtf8(c.stored));
        const QStringList texts = dialogs.texts();
        if (!c.asked) {
            EXPECT_TRUE(texts.isEmpty()) << texts.join('|').toStdString();
            continue;
        }
        ASSERT_EQ(texts.size(), 1);
        const QString caption = column == "Memo1" ? "Заметки" : "Адрес";
        const QString when = db::Query(conn, QStringLiteral("select to_char(min(date), 'DD.MM.YYYY HH24:MI') as w "
                                                            "from Shadowing_Contacts where id_contacts = %1")
                                                 .arg(id))
                                 .run()
                                 .fieldByName("w")
                                 .toString();
        for (const QString& part : {caption, QStringLiteral("«Ольга»"), QString::fromUtf8(c.colleagues),
                                    QStringLiteral("«ул. Мира 2»"), when})
            EXPECT_TRUE(texts[0].contains(part)) << texts[0].toStdString() << " lacks " << part.toStdString();
    }

    // The contact deleted by the colleague while the card was open.
    const int gone = addContact({{"Edit1", "Садовая 1"}});
    ContactCardWindow* card = ContactCardWindow::openCard(gone);
    db::Query(other, QStringLiteral("delete from Contacts where id_contacts = %1").arg(gone)).execSQL();
    dialogs.clear();
    typeInto(card, "Edit1", QStringLiteral("ул. Мира 2"));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("удалён другим пользователем")))
        << dialogs.messages()[0].toStdString();
}

// A date or a time of day typed into the card is written only where the
// stored date and time are still the ones the card showed; the part the user
// did not change stays as stored, also the colleague's when the user writes
// his own over it.
TEST_F(CardTest, AColleaguesNewerDateIsNeverOverwrittenUnseen)
{
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Встреча");
    const int colleague = addUser("Ольга", {1});
    for (int user : {1, colleague}) {
        addElement("DateEdit", 1, "DateEdit1", {10, 10, 100, 21}, {}, user);
        addElement("TimeEdit", 2, "DateEdit1", {120, 10, 60, 21}, {}, user);
    }
    db::Connection other;
    other.open(params);
    signInAs(other, colleague);
    struct Case {
        const char* name;
        const char* element;
        const char* typed;
        bool colleagueSaves;   // 01.05.2024 11:00 while the card is open
        int answer;            // to the question, when one comes
        QDateTime stored;
    };
    const QDateTime his(QDate(2024, 5, 1), QTime(11, 0));
    const Case cases[] = {
        {"no colleague", "DateEdit1", "15.04.2025", false, Answer::None, {QDate(2025, 4, 15), QTime(9, 5)}},
        {"colleague's date kept", "DateEdit1", "15.04.2025", true, Answer::No, his},
        {"user's date over it, his time kept", "DateEdit1", "15.04.2025", true, Answer::Yes, {QDate(2025, 4, 15), QTime(11, 0)}},
        {"user's time over it, his date kept", "TimeEdit2", "14:30", true, Answer::Yes, {QDate(2024, 5, 1), QTime(14, 30)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = addContact({{"DateEdit1", QDateTime(QDate(2024, 3, 7), QTime(9, 5))}});
        ContactCardWindow* card = ContactCardWindow::openCard(id);
        if (c.colleagueSaves)
            db::Query(other, "exec UPDATE_EDIT_Date 2024, 5, 1, 11, 0, 0, 0, 'DateEdit1', :@id, :@u")
                .bind("id", id).bind("u", colleague).execSQL();
        const bool asked = c.answer != Answer::None;
        dialogs.clear();
        if (asked)
            dialogs.queueResult(c.answer);
        typeInto(card, c.element, QString::fromUtf8(c.typed));
        EXPECT_EQ(stored(id, "DateEdit1").toDateTime(), c.stored);
        EXPECT_EQ(shown(card, "DateEdit1"), c.stored.date().toString("dd.MM.yyyy"));
        const QStringList texts = dialogs.texts();
        ASSERT_EQ(texts.size(), asked ? 1 : 0) << texts.join('|').toStdString();
        if (asked)
            for (const QString& part : {QStringLiteral("«Встреча»"), QStringLiteral("«Ольга»"),
                                        QStringLiteral("«01.05.2024 11:00»"), QStringLiteral("«%1»").arg(c.typed)})
                EXPECT_TRUE(texts[0].contains(part)) << texts[0].toStdString() << " lacks " << part.toStdString();
    }
}

// An open card hears a colleague's save of its contact and shows his value
// without a refresh by hand, saying on its status line (no window to close)
// which value he replaced, who and when; a save of another contact leaves it
// alone.
TEST_F(CardTest, AnOpenCardShowsAColleaguesSave)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Адрес");
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Телефон");
    const int colleague = addUser("Ольга", {1});
    for (int user : {1, colleague}) {
        addElement("Edit", 1, "Edit1", {10, 10, 150, 21}, {}, user);
        addElement("Edit", 2, "Edit2", {10, 40, 150, 21}, {}, user);
    }
    const int id = addContact({{"Edit1", "Садовая 1"}, {"Edit2", "1234"}});
    const int another = addContact({{"Edit1", "Садовая 1"}});
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    auto* status = card->findChild<QLabel*>("lbCommandDone");
    ASSERT_TRUE(status);
    db::Connection other;
    other.open(params);
    signInAs(other, colleague);
    auto colleagueSaves = [&](int contact, const QString& value) {
        db::Query(other, "exec UPDATE_EDIT :@v, 'Edit1', :@id, :@u")
            .bind("v", value).bind("id", contact).bind("u", colleague).execSQL();
    };
    dialogs.clear();
    colleagueSaves(another, "Тверская 3");
    colleagueSaves(id, "пр. Ленина 5");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(card, "Edit1") == QStringLiteral("пр. Ленина 5"); },
                                testwait::hungMs));
    db::Query when(conn, QStringLiteral("select to_char(date, 'DD.MM.YYYY') as day, to_char(date, 'HH24:MI') as at "
                                        "from Shadowing_Contacts where id_contacts = %1").arg(id));
    when.open();
    EXPECT_EQ(status->text(), QStringLiteral("Значение поля «Адрес» изменил пользователь «Ольга» %1 в %2.")
                                  .arg(when.fieldByName("day").toString(), when.fieldByName("at").toString()));
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    // The card has seen the colleague's value: the user's save replaces it
    // without a question.
    dialogs.clear();
    typeInto(card, "Edit1", QStringLiteral("ул. Мира 2"));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(stored(id, "Edit1").toString(), QStringLiteral("ул. Мира 2"));
}

// "Сохранить" after the question of a colleague's newer value says what it
// wrote: nothing when the user kept the colleague's value.
TEST_F(CardTest, TheSaveCommandSaysWhenAColleaguesValueWasKept)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Адрес");
    const int colleague = addUser("Ольга", {1});
    for (int user : {1, colleague})
        addElement("Edit", 1, "Edit1", {10, 10, 150, 21}, {}, user);
    db::Connection other;
    other.open(params);
    signInAs(other, colleague);
    struct Case {
        int answer;
        const char* status;
        const char* stored;
    };
    const Case cases[] = {
        {Answer::No, "Ничего не записано. Оставлено значение коллеги: «Адрес».", "пр. Ленина 5"},
        {Answer::Yes, "Изменения сохранены.", "ул. Мира 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const int id = addContact({{"Edit1", "Садовая 1"}});
        ContactCardWindow* card = ContactCardWindow::openCard(id);
        db::Query(other, "exec UPDATE_EDIT 'пр. Ленина 5', 'Edit1', :@id, :@u").bind("id", id).bind("u", colleague).execSQL();
        auto* edit = qobject_cast<CardButtonEdit*>(card->element("Edit1"));
        ASSERT_TRUE(edit);
        dialogs.clear();
        dialogs.queueResult(c.answer);
        card->editEntered(edit);
        edit->setText(QStringLiteral("ул. Мира 2"));
        card->findChild<QPushButton*>("btnSave")->click();
        EXPECT_EQ(dialogs.texts().size(), 1);
        EXPECT_EQ(stored(id, "Edit1").toString(), QString::fromUtf8(c.stored));
        EXPECT_EQ(card->findChild<QLabel*>("lbCommandDone")->text(), QString::fromUtf8(c.status));
    }
}

// An administrator deletes fields while a colleague's card shows them. Her
// save into one she is typing into stores nothing and tells her (each save
// routine of the card), her other fields are still saved, and the card
// drops the field; a card not typing into it drops it on the notice; the
// card of the next contact never shows a field deleted unheard with the
// previous contact's value.
TEST_F(CardTest, AFieldDeletedMeanwhileIsToldAndLeavesTheCard)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Адрес");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    struct Case {
        const char* kind;
        const char* element;
        const char* type;
        const char* caption;
        const char* typed;
    };
    const Case cases[] = {
        {"Edit", "Edit2", "varchar(250) NOT NULL DEFAULT ''", "Телефон", "8 800 100"},
        {"Memo", "Memo1", "text", "Заметки", "позвонить в среду"},
        {"DateEdit", "DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Встреча", "15.04.2025"},
    };
    int y = 40;
    for (const Case& c : cases) {
        addField(c.element, c.type, c.caption);
        addElement(c.kind, QString::fromLatin1(c.element).right(1).toInt(), c.element, {10, y, 150, 21});
        y += 30;
    }
    addField("Edit3", "varchar(250) NOT NULL DEFAULT ''", "Город");
    addElement("Edit", 3, "Edit3", {10, y, 150, 21});
    addField("Edit4", "varchar(250) NOT NULL DEFAULT ''", "Индекс");
    addElement("Edit", 4, "Edit4", {10, y + 30, 150, 21});

    ContactCardWindow* card = nullptr;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const int id = addContact({{"Edit1", "Садовая 1"}});
        card = ContactCardWindow::openCard(id);
        QWidget* w = card->element(c.element);
        ASSERT_TRUE(w);
        dialogs.clear();
        // She is typing when the field goes.
        if (auto* m = qobject_cast<CardMemo*>(w)) {
            card->memoEntered(m);
            m->setPlainText(QString::fromUtf8(c.typed));
        } else {
            card->buttonEditEntered(w);
            qobject_cast<QLineEdit*>(w)->setText(QString::fromUtf8(c.typed));
        }
        run(QStringLiteral("select tarvix_delete_contact_field('%1')").arg(QString::fromUtf8(c.caption)));
        if (auto* m = qobject_cast<CardMemo*>(w))
            card->memoLeft(m);
        else if (auto* d = qobject_cast<CardDateEdit*>(w))
            card->dateEditLeft(d);
        else
            card->buttonEditLeft(qobject_cast<CardButtonEdit*>(w));
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Поле «%1» удалено администратором. Значение не сохранено.")
                                                      .arg(QString::fromUtf8(c.caption))});
        EXPECT_EQ(card->element(c.element), nullptr);
        // Her other fields are still saved.
        const QString street = QStringLiteral("ул. Мира %1").arg(++n);
        typeInto(card, "Edit1", street);
        EXPECT_EQ(stored(id, "Edit1").toString(), street);
    }

    // A field deleted while the card shows it, not typed into, goes on the
    // notice, and the card says so.
    run("select tarvix_delete_contact_field('Индекс')");
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->element("Edit4") == nullptr; }, testwait::hungMs));
    EXPECT_EQ(card->findChild<QLabel*>("lbCommandDone")->text(), QStringLiteral("Поле «Индекс» удалено администратором."));

    // One the card did not hear of (deleted by its own connection) goes
    // when it fills for the next contact.
    const int first = addContact({{"Edit1", "Садовая 1"}, {"Edit3", "Тверь"}});
    const int next = addContact({{"Edit1", "Садовая 2"}});
    card = ContactCardWindow::openCard(first);
    ASSERT_EQ(shown(card, "Edit3"), QStringLiteral("Тверь"));
    db::Query(MainWindow::instance()->mainADOConnection, "select DeleteColumn('Город')").run();
    card = ContactCardWindow::openCard(next);
    EXPECT_EQ(card->element("Edit3"), nullptr);
    for (const QLineEdit* e : card->surface()->findChildren<QLineEdit*>())
        EXPECT_TRUE(!e->isVisible() || e->text() != QStringLiteral("Тверь"));
    EXPECT_EQ(shown(card, "Edit1"), QStringLiteral("Садовая 2"));
}

// Required fields of the user's roles: which values count as empty, and which
// fields stop the user.
TEST_F(CardTest, RequiredFieldsCountEmptyValuesByKind)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "integer", "Количество");
    addField("DateEdit1", "timestamp", "Дата");
    addField("Edit3", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
    run("insert into MultiGuide (id, FieldName, Value) values (7, 'Edit3', 'Тверь')");
    run("insert into tRole (id_role, name) values (2, 'Менеджеры'), (3, 'Склад') on conflict do nothing");
    run("insert into tUserRole (id_user, id_role) values (1, 2), (1, 3)");
    // Role 2 requires every field; role 3 stops the user on the date alone.
    run("insert into tColumnRole (id_role, id_column, ControlExit, StopExit) "
        "select 2, id, 1, 0 from Field_Name where Field <> 'id_contacts'");
    run("insert into tColumnRole (id_role, id_column, ControlExit, StopExit) "
        "select 3, id, 0, 1 from Field_Name where Field = 'DateEdit1'");

    struct Case {
        QVariantMap values;
        QStringList empty;   // captions listed as empty
        bool stop;
    };
    const QDateTime filled(QDate(1901, 1, 2), QTime(0, 0));
    const QDateTime early(QDate(1900, 1, 1), QTime(10, 0));
    const Case cases[] = {
        {{{"Edit1", "x"}, {"Edit2", 0}, {"DateEdit1", filled}, {"Edit3", "7"}}, {}, false},
        {{{"Edit1", ""}, {"Edit2", 3}, {"DateEdit1", filled}, {"Edit3", "7"}}, {"Имя"}, false},
        {{{"Edit1", "x"}, {"Edit3", "7"}, {"DateEdit1", filled}}, {"Количество"}, false},
        {{{"Edit1", "x"}, {"Edit2", 1}, {"DateEdit1", early}, {"Edit3", "7"}}, {"Дата"}, true},
        {{{"Edit1", "x"}, {"Edit2", 1}, {"Edit3", "7"}}, {"Дата"}, true},
        {{{"Edit1", "x"}, {"Edit2", 1}, {"DateEdit1", filled}, {"Edit3", "99"}}, {"Город"}, false},
        {{{"Edit1", "x"}, {"Edit2", 1}, {"DateEdit1", filled}, {"Edit3", ""}}, {"Город"}, false},
    };
    for (const Case& c : cases) {
        const int id = addContact(c.values);
        bool stop = false;
        QString message;
        shared::controlsLeaveCleanly(id, stop, message);
        SCOPED_TRACE(message.toStdString());
        EXPECT_EQ(stop, c.stop);
        if (c.empty.isEmpty()) {
            EXPECT_TRUE(message.isEmpty());
        } else {
            EXPECT_EQ(message, QStringLiteral("В контакте №%1 не внесена информация в обязательные для заполнения поля:\r")
                                      .arg(id)
                                  + c.empty.join('\r') + '\r');
        }
    }

    // A read-only card checks nothing; the "EventStopExit" script adds its say.
    const int empty = addContact({});
    cardsReadOnly = true;
    bool stop = true;
    QString message = "x";
    shared::controlsLeaveCleanly(empty, stop, message);
    EXPECT_FALSE(stop);
    EXPECT_TRUE(message.isEmpty());
    cardsReadOnly = false;
    run("insert into Contacts_SqlScript (Event, SQL_SCRIPT) values "
        "('EventStopExit', 'select ''Нет договора'' as m, true as s where _NUMBER_CONTACTS_ > 0')");
    const int fine = addContact({{"Edit1", "x"}, {"Edit2", 1}, {"DateEdit1", filled}, {"Edit3", "7"}});
    shared::controlsLeaveCleanly(fine, stop, message);
    EXPECT_TRUE(stop);
    EXPECT_TRUE(message.endsWith(":\r\rНет договора")) << message.toStdString();
}

// Leaving a contact with an empty required field: closing and the wheel warn
// once and stay, then let the user go; a stop mark refuses every time.
TEST_F(CardTest, LeavingAContactWithEmptyRequiredFields)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    run("insert into tRole (id_role, name) values (2, 'Менеджеры') on conflict do nothing");
    run("insert into tUserRole (id_user, id_role) values (1, 2)");
    run("insert into tColumnRole (id_role, id_column, ControlExit, StopExit) "
        "select 2, id, 1, 0 from Field_Name where Field = 'Edit1'");
    QList<int> ids{addContact({}), addContact({{"Edit1", "Б"}}), addContact({{"Edit1", "В"}})};
    int row = 0;
    host.onStepContact = [&](int step) {
        if (row + step < 0 || row + step >= ids.size())
            return 0;
        row += step;
        return ids[row];
    };
    host.onCurrentContactId = [&] { return ids[row]; };
    host.onAtFirstRow = [&] { return row == 0; };
    host.onAtLastRow = [&] { return row == ids.size() - 1; };
    ContactCardWindow* card = ContactCardWindow::openCard(ids[0]);
    const QString warning = QStringLiteral("В контакте №%1 не внесена информация в обязательные для заполнения поля:\rИмя\r")
                                .arg(ids[0]);

    // Closing: the first attempt is refused with the list, the second goes.
    EXPECT_TRUE(leaveWarningPending);
    EXPECT_FALSE(card->close());
    EXPECT_EQ(dialogs.messages(), QStringList{warning});
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(card->close());
    card = ContactCardWindow::openCard(ids[0]);
    dialogs.clear();

    // The wheel: "Движение вверх" on the first row goes nowhere; the first move
    // down warns once and stays, the next one moves.
    card->sbTopClick();
    EXPECT_EQ(dialogs.messages(), QStringList{"Вы находитесь на первой записи."});
    dialogs.clear();
    card->sbBottomClick();
    EXPECT_EQ(dialogs.messages(), QStringList{"Однократное предупреждение! \r" + warning});
    EXPECT_EQ(openContactId, ids[0]);
    card->sbBottomClick();
    EXPECT_EQ(openContactId, ids[1]);
    EXPECT_EQ(qobject_cast<QLineEdit*>(card->element("Edit1"))->text(), QStringLiteral("Б"));
    EXPECT_EQ(dialogs.messages().size(), 1);

    // A stop mark refuses every time, the wheel and closing alike.
    run("update tColumnRole set StopExit = 1");
    card->sbTopClick();   // back to the first contact: nothing is missing on the second
    EXPECT_EQ(openContactId, ids[0]);
    dialogs.clear();
    for (int i = 0; i < 2; ++i) {
        card->sbBottomClick();
        EXPECT_EQ(openContactId, ids[0]);
        EXPECT_FALSE(card->close());
    }
    EXPECT_EQ(dialogs.messages(), (QStringList{"Запрет покидания карточки! \r" + warning, warning,
                                              "Запрет покидания карточки! \r" + warning, warning}));
}

// Roll-up keeps only the caption strip and is undone by the same button; a
// pinned card does not roll up; the place stored is the one before rolling.
TEST_F(CardTest, RollUpPinAndTheStoredPlace)
{
    const int id = addContact({});
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    card->setGeometry(20, 100, 700, 450);
    const QRect frame = card->frameGeometry();
    card->toggleRollUpAllowed();   // pinned
    card->toggleRollUp();
    EXPECT_FALSE(card->isRolledUp());
    card->toggleRollUpAllowed();   // unpinned
    card->toggleRollUp();
    ASSERT_TRUE(card->isRolledUp());
    EXPECT_FALSE(card->findChild<QTabWidget*>("tabsheetContactsPlus")->isVisible());
    EXPECT_LT(card->height(), 60);
    EXPECT_EQ(card->geometry().right(), 719);   // the caption stays where the card's right part was

    card->saveForm();
    db::Query q(conn, "select X, Width, Height from POSITION_FORMS where FormName = 'frmContacts' and id_user = 1");
    q.open();
    EXPECT_EQ(q.fieldByName("X").toInt(), frame.x());
    EXPECT_EQ(q.fieldByName("Width").toInt(), 700);
    EXPECT_EQ(q.fieldByName("Height").toInt(), 450);

    card->toggleRollUp();
    EXPECT_FALSE(card->isRolledUp());
    EXPECT_EQ(card->geometry(), QRect(20, 100, 700, 450));
}

// The "EventReadOnly" answer for the list's current contact.
TEST_F(CardTest, ReadOnlyScriptAnswers)
{
    const int id = addContact({});
    host.onCurrentContactId = [&] { return id; };
    struct Case { const char* script; int answer; };
    const Case cases[] = {
        {nullptr, -1},
        {"select 1 as ReadOnly where 1 = 0", 1},
        {"select case when _NUMBER_CONTACTS_ = %1 and _ID_USER_ = 1 then 0 else 7 end as ReadOnly", 0},
        {"select ReadOnly from", -1},
    };
    for (const Case& c : cases) {
        run("delete from Contacts_SqlScript");
        if (c.script) {
            db::Query q(conn, "insert into Contacts_SqlScript (Event, SQL_SCRIPT) values ('EventReadOnly', :@s)");
            q.setParam("s", QString::fromLatin1(c.script).replace("%1", QString::number(id)));
            q.execSQL();
        }
        EXPECT_EQ(runReadOnlyScript(), c.answer) << (c.script ? c.script : "none");
    }
    run("drop table Contacts_SqlScript");
    EXPECT_EQ(runReadOnlyScript(), 0);
}
