// Administration of the scheme: states and stages added and deleted, the
// scheme reordered from the contacts-tasks window.
#include "tests/tasks/WorkflowFixture.h"

#include "tasks/workflow/StageDialog.h"
#include "tasks/workflow/StateListDialog.h"
#include "tasks/workflow/StageListDialog.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Drives the state and stage list dialogs and the reorder buttons of the contacts-tasks window,
// then checks the tables directly with SQL. Tests create a scheme through state(), stage() and
// member(), act on a window, and compare either single columns or the whole live scheme as
// returned by scheme().
class SchemeAdminTest : public WorkflowTest {
protected:
    void TearDown() override
    {
        // Runs even when a test stopped at a failed ASSERT, so a list window left open does not
        // reach the next test. Deleting a null instance does nothing. The windows go before the
        // base TearDown, while the fixture they were opened under still stands.
        delete StateListDialog::instance();
        delete StageListDialog::instance();
        WorkflowTest::TearDown();
    }
    int stageOf(int contact)
    {
        // A contact without a stage holds 0 here, which is also what toInt() gives for a null
        // value.
        return scalar(QStringLiteral("select id_TaskCondition from Contact_Responsible where id_contacts=%1").arg(contact)).toInt();
    }
    QStringList scheme()
    {
        // One string for each live stage, "stateId:stateName/stageId:stageName", in id order,
        // because the ids carry the order of the scheme. The check on t.FlagDelete sits in the
        // join and not in the where clause, so a state whose stages are all deleted still gives a
        // row. State 5 named B without live stages comes out as "5:B/:".
        QStringList out;
        for (const QVariantList& r : rowsOf(QStringLiteral(
                 "select l.id as sid, l.name as state, coalesce(t.id::text, '') as tid, t.name as stage from ListCondition l "
                 "left join TaskCondition t on t.id_condition = l.id and coalesce(t.FlagDelete, 0)=0 "
                 "where coalesce(l.FlagDelete, 0)=0 order by l.id, t.id"),
                 {QStringLiteral("sid"), QStringLiteral("state"), QStringLiteral("tid"), QStringLiteral("stage")}))
            out << QStringLiteral("%1:%2/%3:%4").arg(r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString());
        return out;
    }
};

// A blank state name, new or edited, is refused with a message naming the
// field; nothing is written.
TEST_F(SchemeAdminTest, BlankStateNameIsRefused)
{
    const int st = state(QStringLiteral("Работа"));
    auto* list = new StateListDialog;
    list->show();
    // Puts the list on the existing state, the one the edit pass works on.
    list->openList(st);
    const QString refusal = QStringLiteral("Поле «Наименование состояния» не может быть пустым.");
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit);
        // Cleared on each pass, so the comparison below sees one refusal and not the one from the
        // pass before.
        dialogs.clear();
        dialogs.queueInput(QStringLiteral("   "));
        if (edit)
            list->tbEditClick();
        else
            list->tbPlusClick();
        EXPECT_EQ(dialogs.messages(), QStringList{refusal});
        // The part after the slash is empty because the state has no stage. Comparing the whole
        // scheme proves both that no second state appeared and that the old name survived the
        // edit.
        EXPECT_EQ(scheme(), QStringList{QStringLiteral("%1:Работа/:").arg(st)});
    }
}

// Deleting states and stages only marks them; a state with live stages is
// refused; a deleted stage's contacts, participating or not, fall back to no
// stage; a new stage gets the next id and so becomes the final stage.
TEST_F(SchemeAdminTest, AddingAndDeletingStatesAndStages)
{
    const int st = state(QStringLiteral("Работа"));
    const int s1 = stage(st, QStringLiteral("Звонок"), 5);
    const QDate today = QDate::currentDate();
    const int in = member(QStringLiteral("А"), 1, s1, today, today.addDays(5));
    // The last argument sets Flag_Delete to 1, which makes this the contact that no longer
    // participates. It still has to appear in the question and lose its stage below.
    const int out = member(QStringLiteral("Б"), 1, s1, today, today.addDays(5), 1);

    auto* list = new StateListDialog;
    list->show();
    dialogs.queueInput(QStringLiteral("  Продажи  "));
    list->tbPlusClick();
    // The newest state has the highest id, so max(id) finds the row just added. Its name is stored
    // without the blanks typed around it.
    const int added = scalar(QStringLiteral("select max(id) from ListCondition")).toInt();
    EXPECT_EQ(scalar(QStringLiteral("select name from ListCondition where id=%1").arg(added)).toString(), QStringLiteral("Продажи"));
    EXPECT_EQ(list->currentId(), added);
    // A cancelled input must add nothing: the count stays at 2, the state made at the start and
    // the one added above.
    dialogs.queue(DialogReply{Answer::Cancel, QString(), false, {}});
    list->tbPlusClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ListCondition")), 2);

    // The state with a live stage stays.
    list->openList(st);
    dialogs.clear();
    // The answer is queued before the click, since the question is asked during tbDeleteClick().
    // Even with Yes the state is kept, because s1 is still a live stage of it.
    dialogs.queueResult(Answer::Yes);
    list->tbDeleteClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral(
        "Данное значение содержит связанные с ним задачи. Удаление не произведено.")});
    EXPECT_EQ(count(QStringLiteral("select FlagDelete from ListCondition where id=%1").arg(st)), 0);

    // Its stage deleted, with the second question naming the contacts.
    auto* stages = new StageListDialog;
    // The states are loaded first, as findData() can select the state only once the combo box
    // holds it.
    stages->fillStates();
    stages->dbLookupComboBox->setCurrentIndex(stages->dbLookupComboBox->findData(st));
    stages->show();
    dialogs.clear();
    // Two answers for two questions: the deletion itself, then the one that lists the linked
    // contacts.
    dialogs.queueResult(Answer::Yes);
    dialogs.queueResult(Answer::Yes);
    stages->tbDeleteClick();
    ASSERT_EQ(dialogs.requests().size(), 2);
    // Contact ids follow the line break in the order they were made, each ended by \r. With ids 11
    // and 12 the tail reads "11\r12\r".
    EXPECT_EQ(dialogs.requests()[1].text, QStringLiteral("Вы точно желаете удалить значение?\nЗначение связано с контактами: \r%1\r%2\r")
                                              .arg(in).arg(out));
    EXPECT_EQ(stageOf(in), 0);
    EXPECT_EQ(stageOf(out), 0);
    EXPECT_EQ(count(QStringLiteral("select FlagDelete from TaskCondition where id=%1").arg(s1)), 1);
    EXPECT_EQ(stages->qryList->rowCount(), 0);

    // The emptied state goes; its deleted stage keeps pointing at it.
    list->openList(st);
    // Drops the earlier questions and answers. Now a single Yes is enough and no message may
    // follow, because the one stage of this state is marked deleted.
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    list->tbDeleteClick();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(count(QStringLiteral("select FlagDelete from ListCondition where id=%1").arg(st)), 1);
    // The deleted stage keeps its id_condition, so its row still refers to a state that is itself
    // only marked.
    EXPECT_EQ(count(QStringLiteral("select id_condition from TaskCondition where id=%1").arg(s1)), st);

    // A new stage of the other state: 14 days proposed, the next id, final.
    stages->fillStates();
    // The list was filled while the first state was still live, so it is filled again before the
    // other state is chosen.
    stages->dbLookupComboBox->setCurrentIndex(stages->dbLookupComboBox->findData(added));
    stages->openList();
    auto* dlg = new StageDialog(stages, StageDialog::Mode::NewStage);
    EXPECT_EQ(dlg->edDay->text(), QStringLiteral("14"));
    dlg->edName->setText(QStringLiteral(" Договор "));
    // Zero is refused although it is a whole number: the value must be positive. apply() returns
    // false and the same dialog is then corrected and applied again.
    dlg->edDay->setText(QStringLiteral("0"));
    dialogs.clear();
    EXPECT_FALSE(dlg->apply());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Введите целое положительное число.")});
    // Blanks around the number are accepted, so " 10 " is stored as 10, just as the name loses its
    // own blanks.
    dlg->edDay->setText(QStringLiteral(" 10 "));
    EXPECT_TRUE(dlg->apply());
    const auto made = rowsOf(QStringLiteral("select id, name, CurDay, id_condition from TaskCondition order by id desc limit 1"),
                             {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("CurDay"), QStringLiteral("id_condition")});
    ASSERT_EQ(made.size(), 1);
    // The new id must exceed s1 although s1 is deleted; places in the scheme follow the ids, so a
    // higher id means a later stage.
    EXPECT_GT(made[0][0].toInt(), s1);
    EXPECT_EQ(made[0][1].toString(), QStringLiteral("Договор"));
    EXPECT_EQ(made[0][2].toInt(), 10);
    EXPECT_EQ(made[0][3].toInt(), added);
    EXPECT_EQ(stages->currentId(), made[0][0].toInt());
}

TEST_F(SchemeAdminTest, StagesWindowNeedsAState)
{
    // SetUp has emptied ListCondition, so there is no state to attach stages to. The click ends in
    // a message and the window is never created.
    workflow::mmTaskConditionClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Сначала задайте состояния через список состояний.")});
    EXPECT_EQ(StageListDialog::instance(), nullptr);
}

// Moves of states and stages, each from a fresh tree.
TEST_F(SchemeAdminTest, ReorderingWalksTheScheme)
{
    const int a = state(QStringLiteral("A"));
    // Made between A and B so that its id lies between theirs. Moving A down has to step over it
    // and exchange with B.
    const int gone = state(QStringLiteral("удалённое"));
    const int b = state(QStringLiteral("B"));
    run(QStringLiteral("update ListCondition set FlagDelete=1 where id=%1").arg(gone));
    const int a1 = stage(a, QStringLiteral("a1"), 1);
    const int a2 = stage(a, QStringLiteral("a2"), 2);
    // Takes an id between a2 and b1, so the stage moves meet a deleted neighbour as well.
    const int deletedStage = stage(a, QStringLiteral("x"), 3);
    run(QStringLiteral("update TaskCondition set FlagDelete=1 where id=%1").arg(deletedStage));
    const int b1 = stage(b, QStringLiteral("b1"), 4);
    const QDate today = QDate::currentDate();
    const int c1 = member(QStringLiteral("C1"), 1, a1, today, today);
    const int c2 = member(QStringLiteral("C2"), 1, a2, today, today, 1);
    const QStringList start = scheme();

    // focus is a tree id, positive for a state and negative for a stage; down chooses the bottom
    // button, otherwise the top one.
    struct Case {
        const char* name;
        int focus;
        bool down;
        QStringList expected;   // empty: unchanged
    };
    const QString A = QString::number(a), B = QString::number(b);
    const QString A1 = QString::number(a1), A2 = QString::number(a2), B1 = QString::number(b1);
    // Ids stay in place and the contents move. When state A goes down, id a takes the name B and
    // stage b1, while id b takes the name A with a1 and a2. A stage crossing into another state
    // keeps its id and changes id_condition. Two stages within one state exchange their names, so
    // id a1 is then called a2.
    const Case cases[] = {
        {"first state up", a, false, {}},
        {"last state down", b, true, {}},
        {"first stage of the first state up", -a1, false, {}},
        {"last stage of the last state down", -b1, true, {}},
        {"state down past a deleted one",
         a, true, {A + ":B/" + B1 + ":b1", B + ":A/" + A1 + ":a1", B + ":A/" + A2 + ":a2"}},
        {"last stage of a state down", -a2, true,
         {A + ":A/" + A1 + ":a1", B + ":B/" + A2 + ":a2", B + ":B/" + B1 + ":b1"}},
        {"first stage of a state up", -b1, false,
         {A + ":A/" + A1 + ":a1", A + ":A/" + A2 + ":a2", A + ":A/" + B1 + ":b1", B + ":B/:"}},
        {"two stages exchanged", -a1, true, {A + ":A/" + A1 + ":a2", A + ":A/" + A2 + ":a1", B + ":B/" + B1 + ":b1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts names, parents and the contacts' stages back by id, undoing the previous case; rows
        // not named in a case keep their name. The deleted stage is left out by id <> %6, so any
        // change a move made to it would remain visible after the loop.
        run(QStringLiteral("update ListCondition set name = case id when %1 then 'A' when %2 then 'B' else name end; "
                           "update TaskCondition set name = case id when %3 then 'a1' when %4 then 'a2' when %5 then 'b1' "
                           "else name end, id_condition = case id when %5 then %2 else %1 end where id <> %6; "
                           "update Contact_Responsible set id_TaskCondition = case id_contacts when %7 then %3 else %4 end")
                .arg(a).arg(b).arg(a1).arg(a2).arg(b1).arg(deletedStage).arg(c1));
        // Stops the test if the reset did not restore the start, since later cases would then be
        // measured from a wrong scheme.
        ASSERT_EQ(scheme(), start);
        openWindow();
        focus(c.focus);
        c.down ? ContactTasksWindow::instance()->tbBottomClick() : ContactTasksWindow::instance()->tbTopClick();
        EXPECT_EQ(scheme(), c.expected.isEmpty() ? start : c.expected);
        delete ContactTasksWindow::instance();
    }
    // The exchanged stages took their contacts along; the deleted stage and
    // state were not renumbered.
    EXPECT_EQ(stageOf(c1), a2);
    EXPECT_EQ(stageOf(c2), a1);
    EXPECT_EQ(count(QStringLiteral("select FlagDelete from TaskCondition where id=%1 and name='x'").arg(deletedStage)), 1);
    EXPECT_EQ(count(QStringLiteral("select FlagDelete from ListCondition where id=%1").arg(gone)), 1);
}

// Another connection exchanged two stages after the tree was read: nothing
// moves, the tree shows the database again.
TEST_F(SchemeAdminTest, StaleTreeMovesNothing)
{
    const int a = state(QStringLiteral("A"));
    const int a1 = stage(a, QStringLiteral("a1"), 1);
    const int a2 = stage(a, QStringLiteral("a2"), 2);
    const int a3 = stage(a, QStringLiteral("a3"), 3);
    openWindow();
    {
        // The change is made after openWindow(), so the tree holds the old names while the
        // database already has id a1 named a2.
        db::Connection other;
        other.open(conn.params());
        other.exec(QStringLiteral("update TaskCondition set name = case id when %1 then 'a2' else 'a1' end where id in (%1, %2)")
                       .arg(a1).arg(a2));
    }
    focus(-a1);   // the tree still calls it a1
    ContactTasksWindow::instance()->tbBottomClick();
    // The order left by the other connection stands. Had the click exchanged the two again, the
    // result would be "a1,a2,a3".
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(name, ',' order by id) from TaskCondition")).toString(),
              QStringLiteral("a2,a1,a3"));
    EXPECT_EQ(ContactTasksWindow::instance()->treeNode(-a1)->text(0), QStringLiteral("a2"));
    // The untouched third stage is checked too, to show that the tree still holds the whole state
    // after being read again.
    EXPECT_EQ(ContactTasksWindow::instance()->treeNode(-a3)->text(0), QStringLiteral("a3"));
}

} // namespace
