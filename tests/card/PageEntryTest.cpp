#include "tests/card/CardFixture.h"
#include "tests/support/Waits.h"

#include "card/CardPageTab.h"
#include "card/PageCellEdit.h"
#include "card/PageFiles.h"
#include "card/PageRowEntryDialog.h"
#include "card/PageCommands.h"
#include "guides/GuideTreeEditor.h"
#include "guides/PageEntryGuidePickerDialog.h"
#include "guides/SqlScriptEditorDialog.h"
#include "guides/WorkScheduleListDialog.h"
#include "guides/PageGuidePickerDialog.h"
#include "shell/MainWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/DateDropDown.h"
#include "shell/Session.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWheelEvent>
#include <atomic>
#include <thread>

namespace {

// The page of these tests: 1 text, 2 integer, 3 float, 4 date, 5 long text,
// 6 file, 7 a guide column of the contact field "vid" ("Виды").
constexpr const char* kEntryPage = "PageForCont1";

class PageEntry : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        PageRowEntryDialog::installPageHooks();
        timeReadOnly = 0;
        run(QStringLiteral("insert into field_type (Field_Type_Sql, Field_Type_Name) values ('varchar(250)', 'строка'), "
                           "('int', 'целое число'), ('float', 'дробное число'), ('datetime', 'дата'), "
                           "('text', 'большой текст'), ('image', 'файл'), ('1', 'справочник')"));
        addField(QStringLiteral("vid"), QStringLiteral("varchar(250)"), QStringLiteral("Виды"), true);
        const char* cols[][4] = {{"1", "Имя", "строка", ""},        {"2", "Штук", "целое число", ""},
                                 {"3", "Сумма", "дробное число", ""}, {"4", "Срок", "дата", ""},
                                 {"5", "Описание", "большой текст", ""}, {"6", "Файл", "файл", ""},
                                 {"7", "Вид", "справочник", "Виды"}};
        for (const auto& c : cols) {
            db::Query f(conn, QStringLiteral("exec INSERT_PAGE_FIELD :@f, :@r, :@p, :@t, :@g"));
            f.setParam(QStringLiteral("f"), QString::fromUtf8(c[0]));
            f.setParam(QStringLiteral("r"), QString::fromUtf8(c[1]));
            f.setParam(QStringLiteral("p"), QString::fromLatin1(kEntryPage));
            f.setParam(QStringLiteral("t"), QString::fromUtf8(c[2]));
            f.setParam(QStringLiteral("g"), QString::fromUtf8(c[3]));
            f.execSQL();
        }
        run(QStringLiteral("select Insert_New_Page('PageForCont1', 'Заказы', 0, 0, 1)"));
        contact = addContact({});
        rowId = scalar(QStringLiteral("insert into pageforcont1 (id_contacts, id_user, daterecord, \"1\", \"2\", \"3\") "
                                      "values (%1, 1, now(), 'было', 7, 2.5) returning id").arg(contact)).toLongLong();
        PageCommands::runDialog = [](QDialog* d) { return d->exec(); };
    }
    void TearDown() override
    {
        guidewindows::runModal = [](QDialog* d) { return d->exec(); };
        PageCommands::openRowEntry = {};
        PageCommands::openPageGuide = {};
        ContactCardWindow::openCloseScriptEditor = {};
        CardTest::TearDown();
    }
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().at(0));
    }
    qint64 addValue(const QString& text)
    {
        return scalar(QStringLiteral("insert into MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, "
                                     "CheckUniq, FlagDelete) values ('vid', '%1', 'varchar', 0, 'Виды', 0, 0) returning id")
                          .arg(text)).toLongLong();
    }
    QVariant cell(const QString& column) { return pagecell::storedValue(conn, QString::fromLatin1(kEntryPage), column, rowId); }
    CardPageTab* openTab()
    {
        ContactCardWindow* card = ContactCardWindow::openCard(contact);
        card->showPage(QString::fromLatin1(kEntryPage));
        card->showUserMakePage();
        auto* tab = card->findChild<CardPageTab*>(QString::fromLatin1(kEntryPage));
        EXPECT_NE(tab, nullptr);
        if (tab) {
            EXPECT_TRUE(tab->setCurrentRowId(rowId));
        }
        return tab;
    }
    static QLineEdit* line(PageRowEntryDialog& w, const char* field)
    {
        return qobject_cast<QLineEdit*>(w.input(QString::fromLatin1(field)));
    }
    // The guide picker of the form answers by choosing the value `pick`.
    void pickInGuide(qint64 pick)
    {
        guidewindows::runModal = [pick](QDialog* d) {
            auto* picker = qobject_cast<PageEntryGuidePickerDialog*>(d);
            if (!picker)
                return int(QDialog::Rejected);
            picker->show();
            QTreeWidgetItem* node = picker->nodeOf(pick);
            if (!node)
                return int(QDialog::Rejected);
            picker->tree()->setCurrentItem(node);
            picker->btnAppleClick();
            return picker->result();
        };
    }

    int contact = 0;
    qint64 rowId = 0;
};

} // namespace

// A column's kind from its stored type, as the field list writes it: any
// case, blanks around it, a numeric with its precision.
TEST(PageCellKind, FromTheStoredType)
{
    using K = pagecell::CellKind;
    const std::pair<const char*, K> cases[] = {
        {"int", K::Integer},        {" INT ", K::Integer},         {"smallint", K::Integer},
        {"Integer", K::Integer},    {"float", K::Float},           {"numeric(12, 2)", K::Float},
        {"NUMERIC", K::Float},      {"double precision", K::Float}, {"money", K::Float},
        {"real", K::Float},         {"datetime", K::DateTime},      {"Timestamp", K::DateTime},
        {"date ", K::DateTime},     {"text", K::LongText},         {"NTEXT", K::LongText},
        {"image", K::Picture},      {" bytea", K::Picture},        {"link", K::Link},
        {"bigint", K::Item},        {"GUIIM", K::Item},            {"varchar(250)", K::Text},
        {"", K::Text},              {"integers", K::Text},         {"in t", K::Text},
        {"datetime2", K::Text},     {"numerics", K::Float},
    };
    for (const auto& [type, kind] : cases)
        EXPECT_EQ(pagecell::cellKind(QString::fromLatin1(type)), kind) << type;
}

// Every input kind writes what its column takes: an empty integer is 0, an
// empty float and an empty date are NULL, a decimal comma is a point, a text
// with apostrophes is stored as typed; the old value is journaled once per
// changed column.
TEST_F(PageEntry, RowIsSavedAsTyped)
{
    const struct {
        const char* name;
        const char* text;
        const char* integer;
        const char* number;
        QDate date;
        QVariant storedInteger;
        QVariant storedNumber;
    } cases[] = {
        {"empty inputs", "", "", "", QDate(), 0, QVariant()},
        {"typed values", "д'Артаньян", "12", "1,5", QDate(2024, 3, 5), 12, 1.5},
        {"negative and blanks", "  x  ", "-3", "1 234,25", QDate(2000, 1, 1), -3, 1234.25},
    };
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageRowEntryDialog w(tab);
        ASSERT_TRUE(w.createElementToCard());
        line(w, "1")->setText(QString::fromUtf8(c.text));
        line(w, "2")->setText(QString::fromLatin1(c.integer));
        line(w, "3")->setText(QString::fromUtf8(c.number));
        line(w, "4")->setText(datecodec::dateText(c.date));
        ASSERT_TRUE(w.bbSaveClick());
        EXPECT_EQ(cell("1").toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(cell("2"), c.storedInteger);
        if (c.storedNumber.isNull()) {
            EXPECT_TRUE(cell("3").isNull());
        } else {
            EXPECT_DOUBLE_EQ(cell("3").toDouble(), c.storedNumber.toDouble());
        }
        EXPECT_EQ(cell("4").isNull(), !c.date.isValid());
        if (c.date.isValid()) {
            EXPECT_EQ(cell("4").toDateTime().date(), c.date);
        }
        EXPECT_FALSE(w.isVisible());
    }
    // Texts are journaled as typed; an empty date saved over an empty one
    // journals nothing.
    EXPECT_EQ(scalar("select count(*) from Shadowing_Page where Field='1' and NewValue='д''Артаньян'").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from Shadowing_Page where Field='4'").toInt(), 2);
}

// Dates and numbers typed on the keyboard as the program shows them are
// stored and shown back that way; anything else is refused naming the
// field, and nothing of the row is saved.
TEST_F(PageEntry, TypedDatesAndNumbersAreStoredOrRefused)
{
    const QString nb(QChar(0x00A0));
    const struct {
        QString date;
        QString number;
        QVariant storedDate;     // the row's values afterwards
        QVariant storedNumber;
        QString shownDate;       // what the form shows when opened again
        QString message;
    } cases[] = {
        {"01.02.2026", "1 234,75", QDateTime(QDate(2026, 2, 1), QTime(0, 0)), 1234.75, "01.02.2026", {}},
        {"5.3.2024 14:30", "1" + nb + "250,5", QDateTime(QDate(2024, 3, 5), QTime(14, 30)), 1250.5, "05.03.2024 14:30", {}},
        {"", "-0,25", QVariant(), -0.25, "", {}},
        {"01022026", "1", QVariant(), -0.25, "",
         "В поле «Срок» не дата: «01022026». Введите дату в виде ДД.ММ.ГГГГ, можно со временем ЧЧ:ММ."},
        {"31.02.2026", "1", QVariant(), -0.25, "",
         "В поле «Срок» не дата: «31.02.2026». Введите дату в виде ДД.ММ.ГГГГ, можно со временем ЧЧ:ММ."},
        {"01.02.2026", "1,2,3", QVariant(), -0.25, "",
         "В поле «Сумма» не число: «1,2,3». Введите число, например 1 234,5."},
    };
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE((c.date + " / " + c.number).toStdString());
        dialogs.clear();
        {
            PageRowEntryDialog w(tab);
            ASSERT_TRUE(w.createElementToCard());
            w.show();
            QLineEdit* date = line(w, "4");
            date->clear();
            date->setFocus();
            QTest::keyClicks(date, c.date);
            line(w, "3")->setText(c.number);
            EXPECT_EQ(w.bbSaveClick(), c.message.isEmpty());
            EXPECT_EQ(dialogs.messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        }
        EXPECT_EQ(cell("4").isNull(), c.storedDate.isNull());
        EXPECT_EQ(cell("4").toDateTime(), c.storedDate.toDateTime());
        EXPECT_DOUBLE_EQ(cell("3").toDouble(), c.storedNumber.toDouble());
        PageRowEntryDialog again(tab);
        ASSERT_TRUE(again.createElementToCard());
        EXPECT_EQ(line(again, "4")->text(), c.shownDate);
    }
}

// The date box drops its calendar down (F4, a double click) on the date
// typed, or on today when there is none; the day picked replaces the date
// and keeps a typed time of day, and the row stores it.
TEST_F(PageEntry, DateBoxPicksItsDateInTheCalendar)
{
    const struct {
        const char* how;
        QString typed;
        QDate opensOn;
        QDate picked;
        QString shown;
        QDateTime stored;
    } cases[] = {
        {"F4 on an empty box", "", QDate::currentDate(), {2025, 6, 10}, "10.06.2025", {{2025, 6, 10}, {0, 0}}},
        {"double click on a date with its time", "5.3.2024 14:30", {2024, 3, 5}, {2024, 3, 6}, "06.03.2024 14:30",
         {{2024, 3, 6}, {14, 30}}},
    };
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        PageRowEntryDialog w(tab);
        ASSERT_TRUE(w.createElementToCard());
        w.show();
        QLineEdit* date = line(w, "4");
        date->setText(c.typed);
        auto* dropDown = date->findChild<DateDropDown*>();
        ASSERT_TRUE(dropDown) << "the date box has no calendar";
        if (c.typed.isEmpty())
            QTest::keyClick(date, Qt::Key_F4);
        else
            QTest::mouseDClick(date, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dropDown->isOpen(); }));
        EXPECT_EQ(dropDown->calendar()->selectedDate(), c.opensOn);
        dropDown->calendar()->setSelectedDate(c.picked);
        QTest::keyClick(dropDown->calendar()->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview")),
                        Qt::Key_Return);
        EXPECT_FALSE(dropDown->isOpen());
        EXPECT_EQ(date->text(), c.shown);
        EXPECT_TRUE(w.bbSaveClick());
        EXPECT_EQ(cell("4").toDateTime(), c.stored);
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// The inputs open on the row: a float with a decimal comma, the guide's
// value text, the stored long text.
TEST_F(PageEntry, FormOpensOnTheCurrentRow)
{
    const qint64 v = addValue(QStringLiteral("Оптом"));
    run(QStringLiteral("update pageforcont1 set \"7\"='%1', \"5\"='длинный' where id=%2").arg(v).arg(rowId));
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    PageRowEntryDialog w(tab);
    ASSERT_TRUE(w.createElementToCard());
    EXPECT_EQ(line(w, "1")->text(), QStringLiteral("было"));
    EXPECT_EQ(line(w, "2")->text(), QStringLiteral("7"));
    EXPECT_EQ(line(w, "3")->text(), QStringLiteral("2,5"));
    EXPECT_EQ(line(w, "7")->text(), QStringLiteral("Оптом"));
    EXPECT_EQ(w.longText(QStringLiteral("5")), QStringLiteral("длинный"));
    EXPECT_EQ(w.input(QStringLiteral("1"))->objectName(), QStringLiteral("ed") + QString::number(tab->column("1")->gridColumn));
}

// A float that is no number keeps the form open with the message and saves
// nothing of the row; so do a file over 5 MB and a count the column cannot
// hold, which the server refuses.
TEST_F(PageEntry, RefusedInputSavesNothingOfTheRow)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(6 * 1024 * 1024, 'x'));
    }
    const struct {
        const char* name;
        const char* number;
        const char* count;
        QString file;
        QString message;
    } cases[] = {
        {"bad float", "1,2,3", "7", QString(), QStringLiteral("В поле «Сумма» не число: «1,2,3». Введите число, например 1 234,5.")},
        {"6 MB file", "4,5", "7", big,
         QStringLiteral("Данный файл превышает допустимый размер и не будет сохранен.\r"
                        "Прикрепленный  файл не должен превышать размер - 5 Мб")},
        {"count the column cannot hold", "4,5", "99999999999", QString(),
         QStringLiteral("Сервер базы данных не выполнил действие: число «99999999999» вне пределов поля.")},
    };
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        PageRowEntryDialog w(tab);
        ASSERT_TRUE(w.createElementToCard());
        w.show();
        line(w, "1")->setText(QStringLiteral("новое"));
        line(w, "3")->setText(QString::fromLatin1(c.number));
        line(w, "2")->setText(QString::fromLatin1(c.count));
        line(w, "6")->setText(c.file);
        EXPECT_FALSE(w.bbSaveClick());
        EXPECT_EQ(dialogs.messages(), QStringList{c.message});
        // The form stays open with what was typed.
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(line(w, "1")->text(), QStringLiteral("новое"));
        EXPECT_EQ(line(w, "2")->text(), QString::fromLatin1(c.count));
        EXPECT_EQ(cell("1").toString(), QStringLiteral("было"));
        EXPECT_DOUBLE_EQ(cell("3").toDouble(), 2.5);
        EXPECT_EQ(scalar("select count(*) from Shadowing_Page").toInt(), 0);
    }
}

// A long text is stored exactly as typed; its journal row keeps 249 characters.
TEST_F(PageEntry, LongTextStoredWholeJournaledCut)
{
    const QString text = QString(300, QChar(0x0416));
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    PageRowEntryDialog w(tab);
    ASSERT_TRUE(w.createElementToCard());
    PageCommands::runDialog = [&](QDialog* d) {
        auto* editor = qobject_cast<LongTextDialog*>(d);
        if (editor)
            editor->memo()->setPlainText(text);
        d->reject();   // closing by any means keeps the text
        return int(QDialog::Rejected);
    };
    w.openText(QStringLiteral("5"));
    ASSERT_TRUE(w.bbSaveClick());
    EXPECT_EQ(cell("5").toString(), text);
    EXPECT_EQ(scalar("select NewValue from Shadowing_Page where Field='5'").toString(), text.left(249));
}

// A guide column keeps the id of the value the picker chose, even when two
// values share a text; in a strict-accounting guide the old value is freed
// and the new one taken.
TEST_F(PageEntry, GuideColumnStoresChosenIdAndMovesStrictValue)
{
    const qint64 first = addValue(QStringLiteral("Оптом"));
    const qint64 twin = addValue(QStringLiteral("Оптом"));
    const qint64 other = addValue(QStringLiteral("Розница"));
    run(QStringLiteral("insert into GuideUniq (Field, bitCheck) values ('vid', 1)"));
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    const struct {
        qint64 pick;
        QList<qint64> taken;
    } steps[] = {{twin, {twin}}, {other, {other}}, {other, {other}}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.pick);
        PageRowEntryDialog w(tab);
        ASSERT_TRUE(w.createElementToCard());
        pickInGuide(s.pick);
        w.openGuide(QStringLiteral("7"));
        ASSERT_TRUE(w.bbSaveClick());
        EXPECT_EQ(cell("7").toString(), QString::number(s.pick));
        QList<qint64> taken;
        for (qint64 id : {first, twin, other})
            if (scalar(QStringLiteral("select coalesce(CheckUniq,0) from MultiGuide where id=%1").arg(id)).toInt() == 1)
                taken << id;
        EXPECT_EQ(taken, s.taken);
    }
}

// Two connections take the same free value of a strict-accounting guide at
// once: the second waits for the first, finds it taken and is told; its row
// keeps its old value.
TEST_F(PageEntry, StrictValueTakenOnceUnderConcurrency)
{
    const qint64 v = addValue(QStringLiteral("Единственный"));
    run(QStringLiteral("insert into GuideUniq (Field, bitCheck) values ('vid', 1)"));
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    PageRowEntryDialog w(tab);
    ASSERT_TRUE(w.createElementToCard());
    pickInGuide(v);
    w.openGuide(QStringLiteral("7"));

    // The other connection takes the value and holds its transaction open
    // while this window saves.
    run(QStringLiteral("begin"));
    run(QStringLiteral("update MultiGuide set CheckUniq=1 where id=%1 and coalesce(CheckUniq,0)=0").arg(v));
    // It commits once the window's save is seen waiting for it.
    const int saver = MainWindow::instance()->mainADOConnection.serverPid();
    std::atomic<bool> over{false};
    const int holder = conn.serverPid();
    std::thread other([this, saver, holder, &over] {
        db::Connection watcher;
        watcher.open(params);
        EXPECT_TRUE(testwait::waitsForLock(watcher, saver, holder, [&over] { return over.load(); }));
        conn.exec(QStringLiteral("commit"));
    });
    dialogs.clear();
    const bool saved = w.bbSaveClick();
    over = true;
    other.join();
    EXPECT_FALSE(saved);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Значение \"Единственный\" уже занято другой записью.")});
    EXPECT_TRUE(cell("7").isNull());
    EXPECT_EQ(scalar(QStringLiteral("select CheckUniq from MultiGuide where id=%1").arg(v)).toInt(), 1);
}

// A value script answering Refresh = 1 closes the form after saving what
// was typed.
TEST_F(PageEntry, ValueScriptRefreshSavesAndCloses)
{
    const qint64 v = addValue(QStringLiteral("Оптом"));
    run(QStringLiteral("insert into MultiGuide_SqlScript (id_MultiGuide, SQL_SCRIPT) values (%1, "
                       "'update pageforcont1 set \"2\"=99 where id=_ID_PAGE_NUMBER_; select ''1'' as Refresh')").arg(v));
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    PageRowEntryDialog w(tab);
    ASSERT_TRUE(w.createElementToCard());
    w.show();
    line(w, "1")->setText(QStringLiteral("набрано"));
    pickInGuide(v);
    w.openGuide(QStringLiteral("7"));
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), int(QDialog::Accepted));
    EXPECT_EQ(cell("1").toString(), QStringLiteral("набрано"));
    EXPECT_EQ(cell("7").toString(), QString::number(v));
}

// A value script that changes columns the form shows: the script's values
// stand, with no journal rows over them; what the user typed is saved, also
// in a column the script changed. With Refresh = 1 the pick saves at once,
// without it the user's save follows.
TEST_F(PageEntry, ValueScriptChangesStandOverUntouchedInputs)
{
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    for (const char* refresh : {"1", "0"}) {
        SCOPED_TRACE(refresh);
        run(QStringLiteral("update pageforcont1 set \"1\"='было', \"2\"=7, \"3\"=2.5, \"4\"=NULL where id=%1").arg(rowId));
        run(QStringLiteral("delete from Shadowing_Page"));
        const qint64 v = addValue(QStringLiteral("Оптом ") + QLatin1String(refresh));
        run(QStringLiteral("insert into MultiGuide_SqlScript (id_MultiGuide, SQL_SCRIPT) values (%1, "
                           "'update pageforcont1 set \"2\"=99, \"3\"=8.25, \"4\"=''2024-03-05'' "
                           "where id=_ID_PAGE_NUMBER_; select ''%2'' as Refresh')").arg(v).arg(QLatin1String(refresh)));
        PageRowEntryDialog w(tab);
        ASSERT_TRUE(w.createElementToCard());
        w.show();
        line(w, "1")->setText(QStringLiteral("набрано"));
        line(w, "3")->setText(QStringLiteral("3,5"));
        pickInGuide(v);
        w.openGuide(QStringLiteral("7"));
        if (QLatin1String(refresh) == QLatin1String("0")) {
            EXPECT_TRUE(w.isVisible());
            ASSERT_TRUE(w.bbSaveClick());
        }
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(cell("1").toString(), QStringLiteral("набрано"));
        EXPECT_EQ(cell("2").toInt(), 99);
        EXPECT_DOUBLE_EQ(cell("3").toDouble(), 3.5);
        EXPECT_EQ(cell("4").toDateTime().date(), QDate(2024, 3, 5));
        EXPECT_EQ(cell("7").toString(), QString::number(v));
        db::Query q(conn, QStringLiteral("select Field from Shadowing_Page order by Field"));
        q.open();
        QStringList journaled;
        for (; !q.eof(); q.next())
            journaled << q.fieldByName(QStringLiteral("Field")).toString();
        EXPECT_EQ(journaled, (QStringList{"1", "3", "7"}));
    }
}

// The card's edit command opens the form; the add switch is kept per page.
TEST_F(PageEntry, EditCommandOpensFormAndSwitchIsKeptPerPage)
{
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    QStringList opened;
    PageCommands::runDialog = [&](QDialog* d) {
        opened << d->objectName();
        if (auto* w = qobject_cast<PageRowEntryDialog*>(d))
            w->autoOpenBox()->setChecked(false);
        d->reject();
        return int(QDialog::Rejected);
    };
    PageCommands::tbEditNewTBButtonClick(tab);
    EXPECT_EQ(opened, QStringList{QStringLiteral("frmAddLinesPages")});
    EXPECT_EQ(Registry(QStringLiteral("frmAddLinesPages\\PageForCont1")).readString(QStringLiteral("CheckAutoCalc")),
              QStringLiteral("0"));
}

// Colleagues on an ordinary login of the user role save rows through the
// form, choose guide values in the cell picker and keep schedules.
TEST_F(PageEntry, AnOrdinaryLoginWorksTheFormPickerAndSchedules)
{
    const qint64 v = addValue(QStringLiteral("Оптом"));
    const qint64 w2 = addValue(QStringLiteral("Розница"));
    run(QStringLiteral("insert into GuideUniq (Field, bitCheck) values ('vid', 1)"));
    addField(QStringLiteral("grafik"), QStringLiteral("varchar(250)"), QStringLiteral("График"), true);
    run(QStringLiteral("update Field_Name set AdvancedNameGuide='MultiGuideSheduler' where Field='grafik'"));
    const QString login = makeLogin(QStringLiteral("tx_entry")).name();
    const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
    MainWindow::instance()->mainADOConnection.close();
    MainWindow::instance()->mainADOConnection.open(p);
    signInAs(MainWindow::instance()->mainADOConnection, currentUserId);
    ASSERT_EQ(MainWindow::instance()->mainADOConnection.userName(), login);

    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    {
        PageRowEntryDialog w(tab);
        ASSERT_TRUE(w.createElementToCard());
        line(w, "1")->setText(QStringLiteral("коллега"));
        pickInGuide(v);
        w.openGuide(QStringLiteral("7"));
        ASSERT_TRUE(w.bbSaveClick());
    }
    EXPECT_EQ(cell("1").toString(), QStringLiteral("коллега"));
    EXPECT_EQ(cell("7").toString(), QString::number(v));

    guidewindows::runModal = [w2](QDialog* d) {
        auto* picker = qobject_cast<PageGuidePickerDialog*>(d);
        if (!picker)
            return int(QDialog::Rejected);
        picker->show();
        picker->tree()->setCurrentItem(picker->nodeOf(w2));
        picker->btnAppleClick();
        return picker->result();
    };
    ASSERT_TRUE(tab->setCurrentRowId(rowId));
    PageCommands::openPageGuide(tab, tab->column(QStringLiteral("7"))->gridColumn);
    EXPECT_EQ(cell("7").toString(), QString::number(w2));
    EXPECT_EQ(scalar(QStringLiteral("select CheckUniq from MultiGuide where id=%1").arg(v)).toInt(), 0);

    guidewindows::runModal = [](QDialog* d) {
        auto* s = qobject_cast<WorkScheduleDialog*>(d);
        if (!s)
            return int(QDialog::Rejected);
        s->nameEdit()->setText(QStringLiteral("Смены"));
        s->bbSaveClick();
        return s->result();
    };
    EXPECT_GT(schedulevalues::addScheduleValue(session::connection(), 0), 0);
    delete WorkScheduleDialog::instance();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QLatin1Char('\n')).toStdString();
    // The login's session ends before the login is dropped.
    ContactCardWindow::freeCard(false);
    MainWindow::instance()->mainADOConnection.close();
}

// The wheel moves the page's current row and the form follows it.
TEST_F(PageEntry, WheelMovesToTheNextRow)
{
    const qint64 second = scalar(QStringLiteral("insert into pageforcont1 (id_contacts, id_user, daterecord, \"1\") "
                                                "values (%1, 1, now(), 'вторая') returning id").arg(contact)).toLongLong();
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->setCurrentRowId(rowId));
    PageRowEntryDialog w(tab);
    ASSERT_TRUE(w.createElementToCard());
    const QString first = line(w, "1")->text();
    const bool down = tab->rowOfId(second) > tab->rowOfId(rowId);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &wheel);
    EXPECT_EQ(tab->currentRowId(), second);
    EXPECT_EQ(line(w, "1")->text(), QStringLiteral("вторая"));
    EXPECT_EQ(first, QStringLiteral("было"));
}
