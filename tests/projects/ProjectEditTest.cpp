// Editing the projects window: cells stored at once around their event
// scripts, the recomputation of auto-calculated fields, the event runners,
// and adding and deleting projects, stages and payments.
#include "tests/projects/ProjectsFixture.h"

#include "projects/ProjectEventsWindow.h"
#include "sql/installer/UpgradeRunner.h"
#include "sql/installer/UpgradeSteps.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>

// The tests type into the real grids and then compare two views of a cell: stored() reads the
// table with a query of its own, shown() reads the grid. Many checks rest on the two being allowed
// to differ, for instance after a row was inserted behind the grid's back.
class ProjectEditTest : public ProjectsTest {
protected:
    void SetUp() override
    {
        ProjectsTest::SetUp();
        run(QStringLiteral("create table prj_log (id serial, txt text)"));
        c = contact(QStringLiteral("Иванов"));
    }
    QStringList log()
    {
        QStringList out;
        db::Query q(conn, QStringLiteral("select txt from prj_log order by id"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("txt")).toString();
        return out;
    }
    QVariant stored(const QString& table, int id, int field)
    {
        // The column is named by the field's id, so it is quoted, and the alias gives the result a
        // name that does not depend on the field.
        db::Query q(conn, QStringLiteral("select \"%1\" as v from %2 where id = %3").arg(field).arg(table).arg(id));
        q.open();
        return q.fieldByName(QStringLiteral("v"));
    }
    int count(const QString& table)
    {
        // Counts every row of the table, also those flagged as deleted, which the grids no longer
        // show.
        db::Query q(conn, QStringLiteral("select count(*) as n from %1").arg(table));
        q.open();
        return q.fieldByName(QStringLiteral("n")).toInt();
    }
    // A formula: the auto-calculated field over its operands, each with the operator after it.
    void formula(int target, const QList<QPair<int, QString>>& operands)
    {
        // The rows are written past the dialog. The window has its recomputation statements ready
        // as soon as it is open, so call this before open(). The operator of the last operand
        // joins nothing and is left out of the statement.
        for (const auto& [f, op] : operands)
            run(QStringLiteral("insert into Projects_AutoCalc (Id_Field, Op, id_ParentField) values (%1, '%2', %3)").arg(f).arg(op).arg(target));
    }
    // Types a value into the focused row's cell of a field and confirms it.
    static void type(ProjectGrid& g, int field, const QString& text)
    {
        // Works on the focused row, so a test that needs another row focuses it first. The ASSERT
        // macros leave only this helper when they fail, and the test itself goes on.
        const int row = g.grid->currentSourceRow();
        ASSERT_GE(row, 0);
        ASSERT_TRUE(g.grid->editCell(row, g.columnOf(QString::number(field)))) << field;
        auto* e = qobject_cast<QLineEdit*>(g.grid->cellEditor());
        ASSERT_NE(e, nullptr);
        e->setText(text);
        // Confirming runs the whole chain at once: the script before the edit, the write, the
        // script after it and the recomputation. A text refused as a date leaves the editor open
        // instead.
        g.grid->commitCellEditor();
    }
    static QVariant shown(const ProjectGrid& g, int field) { return g.focusedValue(QString::number(field)); }

    int c = 0;
};

TEST_F(ProjectEditTest, EventRunnersFillTheirPlaceholders)
{
    event(QStringLiteral("OpenProjects"), QStringLiteral("insert into prj_log (txt) values ('open _NUMBER_CONTACTS_ _ID_USER_')"));
    event(QStringLiteral("AfterAutoCalcProjects"), QStringLiteral("insert into prj_log (txt) values ('p')"));
    event(QStringLiteral("AfterAutoCalcStage"), QStringLiteral("insert into prj_log (txt) values ('s _ID_RECORD_ _NUMBER_CONTACTS_')"));
    event(QStringLiteral("AfterAutoCalcPayment"), QStringLiteral("insert into prj_log (txt) values ('pay')"));
    project(c);
    showContacts(c);
    ProjectsWindow* w = open();
    // At opening the contact placeholder is filled with 0, although a contact is shown already;
    // the user placeholder gets the id 1.
    EXPECT_EQ(log(), QStringList{QStringLiteral("open 0 1")});
    // An empty list still fires the three events, in order.
    w->runAutoCalcStatements({});
    // These events run for no particular row, so _ID_RECORD_ stays in the text as it is, while
    // _NUMBER_CONTACTS_ is now filled with the shown contact.
    EXPECT_EQ(log().mid(1), (QStringList{QStringLiteral("p"), QStringLiteral("s _ID_RECORD_ %1").arg(c), QStringLiteral("pay")}));
}

TEST_F(ProjectEditTest, AnswersOfTheEventsAfterAStoredCell)
{
    const int pf = field(QStringLiteral("PROJECTS"), QStringLiteral("Название"), 1);
    const int sf = field(QStringLiteral("Stage"), QStringLiteral("Сумма"), 2);
    const int p = project(c);
    stage(p);
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_EQ(ids(w->stages).size(), 1);

    // A project event's Refresh 1 reloads the stages; 0 or no row does not.
    const QString after = QStringLiteral("gridProjectsAfterEdited_%1").arg(pf);
    // Three answers: a row saying 0, a query without any row, and a row saying 1. Only the last
    // may reload.
    struct Case { QString answer; bool reloads; } cases[] = {
        {QStringLiteral("select 0 as Refresh"), false},
        {QStringLiteral("select 1 as Refresh where false"), false},
        {QStringLiteral("select 1 as Refresh"), true},
    };
    int n = 0;
    for (const Case& k : cases) {
        run(QStringLiteral("delete from PROJECTS_EVENT"));
        event(after, k.answer);
        // This stage goes into the table behind the grid's back, so it shows up only after a
        // reload. The grid stays at 1 stage while the table grows to 2 and 3, and the last case
        // brings it to all 4.
        stage(p);
        const int before = ids(w->stages).size();
        // The running number makes each text new, so that every round really changes the cell.
        type(w->projects, pf, QStringLiteral("Вариант %1").arg(++n));
        EXPECT_EQ(ids(w->stages).size(), k.reloads ? count(QStringLiteral("PROJECTS_STAGE")) : before) << k.answer.toStdString();
    }

    // A stage event writes into the grid's stage row and refreshes the contacts grid.
    event(QStringLiteral("AfterGridStageEdited_%1").arg(sf),
          QStringLiteral("insert into prj_log (txt) values ('_ID_RECORD_'); "
                         "select 1 as ItIsStage, 0 as RefreshMainTable, '%1' as Field, 5 as Value "
                         "union all select 0, 1, null, null").arg(sf));
    int reloads = 0;
    // A reset of the contacts model is the sign of its reload. Counting the resets also shows that
    // the two answer rows cause one reload and not two.
    QObject::connect(main->mainGridModel, &QAbstractItemModel::modelReset, [&] { ++reloads; });
    type(w->stages, sf, QStringLiteral("3"));
    // The table keeps the typed 3 while the grid shows the 5 from the answer: the event's first
    // row changes the displayed cell only. Its second row, with RefreshMainTable 1 and no field,
    // asks for the contacts grid.
    EXPECT_EQ(stored(QStringLiteral("PROJECTS_STAGE"), w->stages.focusedId(), sf).toInt(), 3);
    EXPECT_EQ(shown(w->stages, sf).toInt(), 5);
    EXPECT_EQ(log(), QStringList{QString::number(w->stages.focusedId())});
    EXPECT_EQ(reloads, 1);
}

// A script run before the edit can warn, ask or stop. Each case checks the message, the table, the
// grid, the later event and the recomputation together, because a refused value must leave no
// trace in any of them.
TEST_F(ProjectEditTest, BeforeEditAnswersDecideTheWrite)
{
    const int text = field(QStringLiteral("Stage"), QStringLiteral("Примечание"), 1);
    const int a = field(QStringLiteral("Stage"), QStringLiteral("A"), 2);
    const int sum = field(QStringLiteral("Stage"), QStringLiteral("Итого"), 2);
    // The sum is A + A, so with A at 4 a recomputation gives 8.
    formula(sum, {{a, QStringLiteral("+")}, {a, QStringLiteral("+")}});
    const int p = project(c);
    const int s = stage(p);
    run(QStringLiteral("update PROJECTS_STAGE set \"%1\" = 'было', \"%2\" = 4 where id = %3").arg(text).arg(a).arg(s));
    event(QStringLiteral("AfterGridStageEdited_%1").arg(text), QStringLiteral("insert into prj_log (txt) values ('after')"));
    showContacts(c);
    ProjectsWindow* w = open();

    // The answer's columns have no names and are told apart by position: the kind, the text, a
    // value added to the text, the caption and the stop word. Kind 1 only informs and kind 2 asks.
    // In the second case the date follows the text without a space, as in Учтите05.03.2024.
    struct Case {
        const char* answer;
        int reply;          // the question's answer, 0 without a question
        bool written;
        const char* shownText;
    } cases[] = {
        {"select '1', 'Нельзя', null, null, 'STOP PROCESS'", 0, false, "Нельзя"},
        {"select '1', 'Учтите', '2024-03-05'::date, null, null", 0, true, "Учтите05.03.2024"},
        {"select '2', 'Точно?', null, 'Вопрос'", Answer::Yes, true, "Точно?"},
        {"select '2', 'Точно?', null, 'Вопрос'", Answer::No, false, "Точно?"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.answer);
        // The pattern matches from the start of the name, so it removes the last round's script
        // but keeps AfterGridStageEdited, which every round needs. The sum goes back to NULL so
        // that an 8 can only come from this round.
        run(QStringLiteral("delete from PROJECTS_EVENT where Event like 'gridStage%'; delete from prj_log; "
                           "update PROJECTS_STAGE set \"%1\" = 'было', \"%2\" = null where id = %3").arg(text).arg(sum).arg(s));
        event(QStringLiteral("gridStageBeginEdited_%1").arg(text), QString::fromUtf8(k.answer));
        // The grid shows the value put back, as after a reload: a value
        // written behind its back would be a colleague's change.
        w->stages.data->setValue(w->stages.rowOfId(s), w->stages.data->columnIndex(QString::number(text)), QStringLiteral("было"));
        dialogs.clear();
        // An answer is queued only where a question comes; a leftover one would be taken by a
        // later question.
        if (k.reply)
            dialogs.queueResult(k.reply);
        const QString value = QStringLiteral("новое %1").arg(++n);
        // Read before typing, as a refused edit must bring back exactly this value.
        const QString shownBefore = shown(w->stages, text).toString();
        type(w->stages, text, value);
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(k.shownText)});
        if (k.reply) {
            EXPECT_EQ(dialogs.requests().first().caption, QStringLiteral("Вопрос"));
        }
        EXPECT_EQ(stored(QStringLiteral("PROJECTS_STAGE"), s, text).toString(), k.written ? value : QStringLiteral("было"));
        EXPECT_EQ(shown(w->stages, text).toString(), k.written ? value : shownBefore);
        EXPECT_EQ(log(), k.written ? QStringList{QStringLiteral("after")} : QStringList{});
        // The recomputation runs only for a written value.
        const QVariant recomputed = stored(QStringLiteral("PROJECTS_STAGE"), s, sum);
        // NULL is turned into -1 because toInt() would make it 0, which could pass for a computed
        // result.
        EXPECT_EQ(recomputed.isNull() ? -1 : recomputed.toInt(), k.written ? 8 : -1);
    }
}

// A typed value takes two ways: into its column, in the column's type, and into the script through
// _NewValue_. Both must get what the user meant, whatever characters it holds.
TEST_F(ProjectEditTest, ValuesReachTheTableAndTheScriptInTheirType)
{
    const int name = field(QStringLiteral("PROJECTS"), QStringLiteral("Адрес"), 1);
    const int when = field(QStringLiteral("PROJECTS"), QStringLiteral("Срок"), 4);
    const int amount = field(QStringLiteral("Payment"), QStringLiteral("Сумма"), 3);
    const int p = project(c, QStringLiteral("\"%1\", \"%2\"").arg(name).arg(when), QStringLiteral("'старый', '2024-03-05'"));
    const int pay = payment(stage(p));
    // _NewValue_ stands without quotes in the scripts, so whatever replaces it has to be a
    // complete SQL literal.
    for (const QString& e : {QStringLiteral("gridProjectsBeginEdited_%1").arg(name), QStringLiteral("gridPaymentBeginEdited_%1").arg(amount),
                             QStringLiteral("gridProjectsBeginEdited_%1").arg(when)})
        event(e, QStringLiteral("insert into prj_log (txt) values (_NewValue_)"));
    showContacts(c);
    ProjectsWindow* w = open();

    type(w->payments, amount, QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("PROJECTS_PAYMENT"), pay, amount).toDouble(), 2.5);
    type(w->projects, when, QStringLiteral("06.04.2025"));
    EXPECT_EQ(stored(QStringLiteral("PROJECTS"), p, when).toDate(), QDate(2025, 4, 6));
    type(w->projects, when, QString());
    EXPECT_TRUE(stored(QStringLiteral("PROJECTS"), p, when).isNull());
    // The script gets the number as it was typed, with its comma, and the date as year, month and
    // day without separators. The emptied date reads back as an empty text, so this check does not
    // tell NULL from an empty string.
    EXPECT_EQ(log(), (QStringList{QStringLiteral("2,5"), QStringLiteral("20250406"), QString()}));

    run(QStringLiteral("delete from prj_log"));
    const int projectsBefore = count(QStringLiteral("PROJECTS"));
    // The first two texts contain the quote that ends an SQL literal, the third contains names
    // that look like placeholders. Each has to arrive as plain text: quotes kept, nothing executed
    // and no placeholder filled in.
    for (const QString& text : {QStringLiteral("д'Артаньян"), QStringLiteral("'); delete from PROJECTS; --"), QStringLiteral("_id_ _ID_USER_")}) {
        type(w->projects, name, text);
        EXPECT_EQ(stored(QStringLiteral("PROJECTS"), p, name).toString(), text);
    }
    EXPECT_EQ(log(), (QStringList{QStringLiteral("д'Артаньян"), QStringLiteral("'); delete from PROJECTS; --"), QStringLiteral("_id_ _ID_USER_")}));
    // The same count as before shows that the second text was stored and not run.
    EXPECT_EQ(count(QStringLiteral("PROJECTS")), projectsBefore);
    // An emptied text cell is NULL.
    type(w->projects, name, QString());
    EXPECT_TRUE(stored(QStringLiteral("PROJECTS"), p, name).isNull());

    // A failing write (the column is gone meanwhile) is shown and the old value put back.
    run(QStringLiteral("alter table PROJECTS drop column \"%1\"").arg(when));
    dialogs.clear();
    // The window still has the column and takes the date, so the failure comes from the server.
    // The cell was emptied above, which makes NULL the value to be put back.
    type(w->projects, when, QStringLiteral("01.01.2026"));
    EXPECT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(shown(w->projects, when).isNull());
}

// Two users on one project cell, each on his own connection signed in as
// himself: a cell is written only where it still holds what the grid showed.
// Where the colleague changed it since, the user sees both values, with who
// changed the cell and when, and chooses; a row the colleague deleted is
// told and nothing is written.
TEST_F(ProjectEditTest, AColleaguesNewerCellIsNeverOverwrittenUnseen)
{
    const int name = field(QStringLiteral("PROJECTS"), QStringLiteral("Адрес"), 1);
    const int when = field(QStringLiteral("PROJECTS"), QStringLiteral("Срок"), 4);
    const int colleague = addUser(QStringLiteral("Ольга"), {1});
    db::Connection other;
    // A separate connection signed in as the colleague lets his change be recorded under his name
    // and not under that of the window's user.
    other.open(params);
    signInAs(other, colleague);
    // A third user who changes the row's other cell after the colleague: the
    // question names the cell's writer, not the row's last one.
    db::Connection third;
    third.open(params);
    signInAs(third, addUser(QStringLiteral("Пётр"), {1}));
    // The server's clock is used because the recorded time comes from there. It is cut to the
    // minute like the time in the question: a write at 10:15:40 is shown as 10:15, which would
    // seem earlier than a start taken at 10:15:39.
    auto serverNow = [&] {
        db::Query q(other, QStringLiteral("select localtimestamp as t"));
        q.open();
        const QDateTime t = q.fieldByName(QStringLiteral("t")).toDateTime();
        return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
    };
    // A null in before starts with an empty cell, and a null in colleagues means that nobody else
    // writes. Answer::None says that no question may come at all.
    struct Case {
        const char* name;
        int field;
        const char* before;       // the stored value when the grid opens
        const char* colleagues;   // his save while the grid is open, or null
        const char* mine;         // typed by the user
        int answer;               // to the question, when one comes
        const char* stored;       // the cell afterwards, in the table and the grid
    };
    // The question depends on the colleague's value and not on the mere fact that he wrote: when
    // both typed the same, there is nothing to choose. Dates are given to the server with the year
    // first but are typed and shown with the day first.
    const Case cases[] = {
        {"no colleague", name, "было", nullptr, "мой", Answer::None, "мой"},
        {"colleague's value kept", name, "было", "его", "мой", Answer::No, "его"},
        {"user's value written over it", name, "было", "его", "мой", Answer::Yes, "мой"},
        {"colleague wrote the same", name, "было", "мой", "мой", Answer::None, "мой"},
        {"an empty cell filled by the colleague", name, nullptr, "его", "мой", Answer::No, "его"},
        {"date: colleague's value kept", when, "2024-03-05", "2024-04-01", "06.04.2025", Answer::No, "01.04.2024"},
        {"date: user's value written over it", when, "2024-03-05", "2024-04-01", "06.04.2025", Answer::Yes, "06.04.2025"},
    };
    // Brings the table's and the grid's values to the one form used in the cases; a date arrives
    // with a time part, which is dropped.
    auto text = [](const QVariant& v) {
        return v.typeId() == QMetaType::QDateTime ? v.toDate().toString(QStringLiteral("dd.MM.yyyy")) : v.toString();
    };
    // The loop variable hides the member c, so the contact is written as this->c inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString column = QStringLiteral("\"%1\"").arg(c.field);
        const int p = project(this->c, column, c.before ? db::Connection::quoteLiteral(QString::fromUtf8(c.before)) : QStringLiteral("null"));
        showContacts(this->c);
        ProjectsWindow* w = open();
        // The projects of earlier cases belong to the same contact and stay in the list, so the
        // row is found by its id.
        w->projects.grid->setCurrentSourceRow(w->projects.rowOfId(p));
        // Taken before the colleague writes, which makes it the lower bound for the time named in
        // the question.
        const QDateTime before = serverNow();
        if (c.colleagues) {
            // The write comes after open(), so the grid still holds the old value and only the
            // table has the new one.
            db::Query(other, QStringLiteral("update PROJECTS set %1 = :@v where id = :@id").arg(column))
                .bind(QStringLiteral("v"), QString::fromUtf8(c.colleagues)).bind(QStringLiteral("id"), p).execSQL();
            db::Query(third, QStringLiteral("update PROJECTS set \"%1\" = null where id = :@id").arg(c.field == name ? when : name))
                .bind(QStringLiteral("id"), p).execSQL();
        }
        const bool asked = c.answer != Answer::None;
        dialogs.clear();
        if (asked)
            dialogs.queueResult(c.answer);
        type(w->projects, c.field, QString::fromUtf8(c.mine));
        EXPECT_EQ(text(stored(QStringLiteral("PROJECTS"), p, c.field)), QString::fromUtf8(c.stored));
        EXPECT_EQ(text(shown(w->projects, c.field)), QString::fromUtf8(c.stored));
        const QStringList texts = dialogs.texts();
        ASSERT_EQ(texts.size(), asked ? 1 : 0) << texts.join('|').toStdString();
        if (asked) {
            // The question shows a date the way the grid does, so the colleague's 2024-04-01 is
            // looked for as 01.04.2024.
            const QString theirs = c.field == when ? QStringLiteral("01.04.2024") : QString::fromUtf8(c.colleagues);
            for (const QString& part : {QStringLiteral("Пока вы редактировали"),
                                        QStringLiteral("«%1»").arg(c.field == when ? "Срок" : "Адрес"),
                                        QStringLiteral("«%1»").arg(theirs), QStringLiteral("«%1»").arg(QString::fromUtf8(c.mine))})
                EXPECT_TRUE(texts[0].contains(part)) << texts[0].toStdString() << " lacks " << part.toStdString();
            // Who and when: the colleague, at a minute between his write and the question.
            const QRegularExpression by(QStringLiteral("изменил пользователь «Ольга» (\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d):"));
            const QRegularExpressionMatch m = by.match(texts[0]);
            ASSERT_TRUE(m.hasMatch()) << texts[0].toStdString();
            const QDateTime at = QDateTime::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy HH:mm"));
            // The upper bound is read only now, after the question, so the check also holds when
            // the minute changes in between.
            EXPECT_TRUE(at >= before && at <= serverNow()) << m.captured(1).toStdString();
        }
        // Removing the window makes the next open() build a new one, which reads the next case's
        // project from the table.
        delete ProjectsWindow::instance();
    }

    // The project deleted by the colleague while the grid was open.
    const int gone = project(this->c, QStringLiteral("\"%1\"").arg(name), QStringLiteral("'было'"));
    showContacts(this->c);
    ProjectsWindow* w = open();
    w->projects.grid->setCurrentSourceRow(w->projects.rowOfId(gone));
    // Deleting only sets a flag and the row stays in the table. An update by id alone would still
    // find it, which is why the stored value is checked as well.
    db::Query(other, QStringLiteral("update PROJECTS set FlagDelete = 1 where id = %1").arg(gone)).execSQL();
    dialogs.clear();
    type(w->projects, name, QStringLiteral("мой"));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Строка удалена другим пользователем. Изменения не внесены.")});
    EXPECT_EQ(stored(QStringLiteral("PROJECTS"), gone, name).toString(), QStringLiteral("было"));
}

// A typed text that is no value of its column is never stored: a number
// cell keeps its value and says how to type one; a date the grid cannot read
// stays in its red editor with the hint and, when the user leaves the cell,
// is dropped with a message naming the column.
TEST_F(ProjectEditTest, ValuesThatCannotBeReadAreToldAndNeverStored)
{
    const int when = field(QStringLiteral("PROJECTS"), QStringLiteral("Срок"), 4);
    const int amount = field(QStringLiteral("Payment"), QStringLiteral("Сумма"), 3);
    const int p = project(c, QStringLiteral("\"%1\"").arg(when), QStringLiteral("'2024-03-05'"));
    const int pay = payment(stage(p));
    showContacts(c);
    ProjectsWindow* w = open();

    // The digits are grouped by a no-break space, as in a number copied from formatted text; it is
    // skipped and the comma is read as the decimal point.
    type(w->payments, amount, QStringLiteral("1\u00a0234,5"));
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("PROJECTS_PAYMENT"), pay, amount).toDouble(), 1234.5);
    dialogs.clear();
    type(w->payments, amount, QStringLiteral("много"));
    // The refused word changes neither the table nor the grid: both keep 1234.5 from the edit
    // before.
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("PROJECTS_PAYMENT"), pay, amount).toDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(shown(w->payments, amount).toDouble(), 1234.5);
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("«Сумма»: значение «много» не сохранено, введите число как 1 234,5.")});

    dialogs.clear();
    // There is no month 13 and no day 32. Unlike the number above, the text is not dropped on
    // confirming: the editor stays open so that the user can correct it.
    type(w->projects, when, QStringLiteral("32.13.2026"));
    auto* editor = qobject_cast<QLineEdit*>(w->projects.grid->cellEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toolTip().toStdString(), "«32.13.2026» не прочитано: введите дату как 05.03.2026 или 05.03.2026 14:30.");
    // The event is sent by hand, so the test does not depend on the window having the real
    // keyboard focus. sendEvent() handles it before returning, and the editor is gone by the next
    // line.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(editor, &out);
    EXPECT_EQ(w->projects.grid->cellEditor(), nullptr);
    EXPECT_EQ(stored(QStringLiteral("PROJECTS"), p, when).toDate(), QDate(2024, 3, 5));
    EXPECT_EQ(dialogs.messages().join('|').toStdString(),
              "«Срок»: значение «32.13.2026» не сохранено, введите дату как 05.03.2026 или 05.03.2026 14:30.");

    // A number the column cannot hold: the server's refusal, the number and the column named.
    const int pieces = field(QStringLiteral("PROJECTS"), QStringLiteral("Количество"), 2);
    // The field was added while the window was open, so a new window is needed to get its column.
    delete ProjectsWindow::instance();
    w = open();
    dialogs.clear();
    // This text reads as a number, so the grid lets it through and only the column's range stops
    // it on the server.
    type(w->projects, pieces, QStringLiteral("1000000000000000"));
    EXPECT_TRUE(stored(QStringLiteral("PROJECTS"), p, pieces).isNull());
    EXPECT_EQ(dialogs.messages().join('|').toStdString(),
              "«Количество»: значение не сохранено. Сервер базы данных не выполнил действие: число «1000000000000000» "
              "вне пределов поля.");
}

// Covers which rows a recomputation touches: the edited stage or project and no other, and none at
// all after an edit of the parent field.
TEST_F(ProjectEditTest, RecomputationOfTheEditedRow)
{
    const int ext = field(QStringLiteral("PROJECTS"), QStringLiteral("Объект"), 1, QString(), 0, 1);
    const int pa = field(QStringLiteral("PROJECTS"), QStringLiteral("Цена"), 2);
    const int pcalc = field(QStringLiteral("PROJECTS"), QStringLiteral("Вдвое"), 2);
    // The formula multiplies the price by itself, whatever the caption suggests: a price of 4
    // gives 16.
    formula(pcalc, {{pa, QStringLiteral("*")}, {pa, QStringLiteral("+")}});
    const int a = field(QStringLiteral("Stage"), QStringLiteral("A"), 2);
    const int b = field(QStringLiteral("Stage"), QStringLiteral("B"), 2);
    const int q = field(QStringLiteral("Stage"), QStringLiteral("Частное"), 2);
    formula(q, {{a, QStringLiteral(":")}, {b, QStringLiteral("+")}});
    // The price is there from the start while the result is empty, so an unwanted recomputation
    // would show as 9.
    const int p = project(c, QStringLiteral("\"%1\"").arg(pa), QStringLiteral("3"));
    const int s1 = stage(p);
    // The 99 does not follow from this stage's empty operands. A recomputation of the whole table
    // would replace it with NULL, so the 99 proves that the row was left alone.
    const int s2 = stage(p, QStringLiteral("\"%1\"").arg(q), QStringLiteral("99"));
    showContacts(c);
    ProjectsWindow* w = open();
    // An empty dividend counts as 0, but a divisor of 0 becomes NULL and makes the result NULL
    // instead of an error. The statement names no row; the limit to the edited stage is added when
    // it runs after an edit.
    EXPECT_EQ(w->autoCalcStatements[1],
              QStringList{QStringLiteral("update PROJECTS_STAGE set \"%1\" = (1*coalesce(\"%2\",0))/(1*nullif(\"%3\",0))").arg(q).arg(a).arg(b)});

    // A stage edit recomputes that stage only; integers divide as integers; 0 gives NULL.
    type(w->stages, a, QStringLiteral("7"));
    // 7 is divided by a cell that is still empty, so there is no result yet.
    EXPECT_TRUE(stored(QStringLiteral("PROJECTS_STAGE"), s1, q).isNull());
    type(w->stages, b, QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("PROJECTS_STAGE"), s1, q).toInt(), 3);
    EXPECT_EQ(shown(w->stages, q).toInt(), 3);
    EXPECT_EQ(stored(QStringLiteral("PROJECTS_STAGE"), s2, q).toInt(), 99);
    type(w->stages, b, QStringLiteral("0"));
    EXPECT_TRUE(stored(QStringLiteral("PROJECTS_STAGE"), s1, q).isNull());

    // The project's parent field reloads the stages and recomputes nothing.
    const int s3 = stage(p);
    // s3 was inserted past the grid, so finding it there proves the reload.
    type(w->projects, ext, QStringLiteral("Дом"));
    EXPECT_TRUE(ids(w->stages).contains(s3));
    EXPECT_TRUE(stored(QStringLiteral("PROJECTS"), p, pcalc).isNull());
    type(w->projects, pa, QStringLiteral("4"));
    EXPECT_EQ(stored(QStringLiteral("PROJECTS"), p, pcalc).toInt(), 16);
}

// Runs one project through its life under a filter: added with its stage and payment, extended,
// deleted from the bottom up, and at last an insert that fails halfway.
TEST_F(ProjectEditTest, AddingAndDeletingRows)
{
    const int mark = field(QStringLiteral("PROJECTS"), QStringLiteral("Метка"), 1);
    const int f = filter(QStringLiteral("Отмеченные"),
                         QStringLiteral("select * from Projects where coalesce(FlagDelete,0)=0 and id_contacts=:@id_contacts and \"%1\"='да'").arg(mark));
    // A new project has no mark and would be missing from the filtered list. The filter's update
    // script sets the mark on it, with _PROJECT_ replaced by the new id. The quotes are doubled
    // because the script is itself stored as an SQL literal.
    run(QStringLiteral("update PROJECTS_FILTERS set SQL_Script_Update = 'update Projects set \"%1\"=''да'' where id=_PROJECT_' where id = %2")
            .arg(mark).arg(f));
    event(QStringLiteral("InsertNewRecordInProjects"), QStringLiteral("insert into prj_log (txt) values ('p')"));
    event(QStringLiteral("InsertNewRecordInStage"), QStringLiteral("insert into prj_log (txt) values ('s')"));
    event(QStringLiteral("InsertNewRecordInPayments"), QStringLiteral("insert into prj_log (txt) values ('pay _ID_RECORD_')"));
    // An unmarked project that the filter hides; it shows later that the script marked the new row
    // alone.
    const int other = project(c);
    showContacts(c);
    ProjectsWindow* w = open();
    w->selectFilterById(f);
    // Choosing the filter in code drops down no list, so the handler of its closing is called
    // directly.
    w->cbFiltersCloseUp();
    EXPECT_TRUE(ids(w->projects).isEmpty());

    // A new project with its stage and payment; the insert script marks only it.
    w->tbAddProjects->click();
    ASSERT_EQ(ids(w->projects).size(), 1);
    const qint64 p = w->projects.focusedId();
    EXPECT_EQ(stored(QStringLiteral("PROJECTS"), p, mark).toString(), QStringLiteral("да"));
    EXPECT_TRUE(stored(QStringLiteral("PROJECTS"), other, mark).isNull());
    EXPECT_EQ(ids(w->stages).size(), 1);
    ASSERT_EQ(ids(w->payments).size(), 1);
    // The events follow the order of the inserts, and the payment's script gets the id of the
    // payment and not that of its stage or project.
    EXPECT_EQ(log(), (QStringList{QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("pay %1").arg(w->payments.focusedId())}));

    // A new stage is focused with its one payment; a new payment is the
    // current row at once, in view.
    const qint64 firstStage = w->stages.focusedId();
    w->tbAddStage->click();
    EXPECT_EQ(ids(w->stages).size(), 2);
    EXPECT_NE(w->stages.focusedId(), firstStage);
    EXPECT_EQ(ids(w->payments).size(), 1);
    w->tbAddPayment->click();
    EXPECT_EQ(ids(w->payments).size(), 2);
    // Ids grow with each insert, so the highest one belongs to the payment just added.
    EXPECT_EQ(w->payments.focusedId(), scalar(QStringLiteral("select max(id) from PROJECTS_PAYMENT")).toLongLong());
    const QModelIndex added = w->payments.grid->view()->currentIndex();
    EXPECT_TRUE(w->payments.grid->view()->viewport()->rect().intersects(w->payments.grid->view()->visualRect(added)));

    // "Нет" changes nothing; "Да" flags the stage.
    dialogs.queueResult(Answer::No);
    // The added stage still has the focus, so the later consent deletes that one and leaves the
    // first stage with its single payment.
    w->tbDeleteStage->click();
    EXPECT_EQ(ids(w->stages).size(), 2);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Вы уверены, что желаете удалить этап?"));
    dialogs.queueResult(Answer::Yes);
    w->tbDeleteStage->click();
    EXPECT_EQ(ids(w->stages), QList<qint64>{firstStage});
    dialogs.queueResult(Answer::Yes);
    w->tbDeletePayment->click();
    EXPECT_TRUE(ids(w->payments).isEmpty());
    dialogs.queueResult(Answer::Yes);
    w->tbDeleteProjects->click();
    EXPECT_TRUE(ids(w->projects).isEmpty());
    // The project has left the grid, but its row can still be read from the table.
    EXPECT_EQ(stored(QStringLiteral("PROJECTS"), p, mark).toString(), QStringLiteral("да"));

    // A failing insert is shown and leaves no row.
    run(QStringLiteral("alter table PROJECTS_PAYMENT add constraint prj_refuse check (false) not valid"));
    // In PostgreSQL a check added as not valid skips the rows already there but refuses every new
    // one, so the next payment fails. The payment comes last, after the project and the stage, so
    // equal counts show that those two were undone with it.
    const int projectsBefore = count(QStringLiteral("PROJECTS"));
    const int stagesBefore = count(QStringLiteral("PROJECTS_STAGE"));
    dialogs.clear();
    w->tbAddProjects->click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().contains(QStringLiteral("prj_refuse")));
    EXPECT_EQ(count(QStringLiteral("PROJECTS")), projectsBefore);
    EXPECT_EQ(count(QStringLiteral("PROJECTS_STAGE")), stagesBefore);
}

// In the list of projects without a contact, a new project gets -2 as its contact, although the
// contact c is the one shown.
TEST_F(ProjectEditTest, NotLinkedProjectsGetContactMinusTwo)
{
    showContacts(c);
    ProjectsWindow* w = open();
    w->cbNoList->setCurrentIndex(1);
    w->cbNoListCloseUp();
    w->tbAddProjects->click();
    db::Query q(conn, QStringLiteral("select id_contacts from PROJECTS"));
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_contacts")).toInt(), -2);
}

// A company database comes with a row, its script empty, for every event
// that is not bound to a field: the editor lists them, and their scripts
// are written there.
TEST_F(ProjectEditTest, EventScriptsEditor)
{
    const QStringList seeded{QStringLiteral("OpenProjects"), QStringLiteral("InsertNewRecordInProjects"),
                             QStringLiteral("InsertNewRecordInStage"), QStringLiteral("InsertNewRecordInPayments"),
                             QStringLiteral("AfterAutoCalcProjects"), QStringLiteral("AfterAutoCalcStage"),
                             QStringLiteral("AfterAutoCalcPayment")};
    // Each row is written as its name, an equals sign and its script, so an empty script leaves
    // just the sign: OpenProjects=,InsertNewRecordInProjects= and so on. A NULL script would make
    // the whole entry vanish from the list.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Event || '=' || SQL_SCRIPT, ',' order by id) from PROJECTS_EVENT")).toString(),
              seeded.join(QStringLiteral("=,")) + QLatin1Char('='));
    // The blanks and the line break around the script are there on purpose: the editor shows it
    // trimmed, and saving trims it too.
    event(QStringLiteral("OpenProjects"), QStringLiteral("  select 1 \n"));
    event(QStringLiteral("InsertNewRecordInStage"), QStringLiteral("select 2"));
    ASSERT_TRUE(MainWindow::windowAvailable("ProjectEventsWindow"));
    openProjectsEventWindow();
    ProjectEventsWindow* w = ProjectEventsWindow::instance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("События проектов"));
    QStringList listed;
    for (int i = 0; i < w->listBox->count(); ++i)
        listed << w->listBox->item(i)->text();
    // Filling two scripts neither adds an entry nor moves one, and events with an empty script are
    // listed as well.
    EXPECT_EQ(listed, seeded);
    w->listBox->setCurrentRow(0);
    EXPECT_EQ(w->memo->toPlainText(), QStringLiteral("select 1"));
    w->memo->setPlainText(QStringLiteral("  select 3  "));
    // One answer is enough, as the second message only reports that the script was saved.
    dialogs.queueResult(Answer::Yes);
    w->saveEventClicked();
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Вы уверены, что желаете сохранить событие?"), QStringLiteral("Сохранено")}));
    db::Query q(conn, QStringLiteral("select SQL_SCRIPT from PROJECTS_EVENT where Event = 'OpenProjects'"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("SQL_SCRIPT")).toString(), QStringLiteral("select 3"));
    w->close();
    // Closing may leave the removal of the window to the event loop, so pending events are handled
    // before instance() is read.
    QApplication::processEvents();
    EXPECT_EQ(ProjectEventsWindow::instance(), nullptr);
}

// An existing database gets the event rows it lacks from the upgrade; a row
// it has keeps its script, and a second run adds nothing.
TEST_F(ProjectEditTest, UpgradeAddsOnlyTheMissingEventRows)
{
    // Leaves one of the seven rows, which then gets a script, so the step meets both a row to keep
    // and rows to add.
    run(QStringLiteral("delete from PROJECTS_EVENT where Event <> 'OpenProjects'"));
    event(QStringLiteral("OpenProjects"), QStringLiteral("select 1"));
    QList<schema::Step> steps;
    for (const schema::Step& st : schema::upgradeSteps())
        if (st.id == QLatin1String("E732"))
            steps << st;
    // Exactly one step must carry this id; with none, the runner would have nothing to do and the
    // checks below would not test the upgrade.
    ASSERT_EQ(steps.size(), 1);
    // The second round runs the same step on its own result, where every row exists already.
    for (int round = 0; round < 2; ++round) {
        schema::UpgradeRunner upgrade(conn);
        const schema::RunResult r = upgrade.run(steps);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from PROJECTS_EVENT")).toInt(), 7);
        // The scripts are joined, so a second OpenProjects row would show up here as an extra part
        // after a bar.
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(SQL_SCRIPT, '|') from PROJECTS_EVENT where Event = 'OpenProjects'")).toString(),
                  QStringLiteral("select 1"));
        // Six different names with an empty script and the one kept row make up the seven counted
        // above, so no event is there twice.
        EXPECT_EQ(scalar(QStringLiteral("select count(distinct Event) from PROJECTS_EVENT where SQL_SCRIPT = ''")).toInt(), 6);
    }
}
