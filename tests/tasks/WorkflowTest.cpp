// The contacts-tasks window: the seed of an empty scheme, rights, the lists
// and colours of the stages, the moves through the scheme with their
// journal, the change of responsible and the contact's journal.
#include "tests/tasks/WorkflowFixture.h"

#include "tasks/workflow/NewDateDialog.h"
#include "tasks/workflow/ChangeResponsibleDialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QToolButton>

namespace {

// The seed runs on the first opening; a scheme that has a state only gets
// its stage, in the first state.
TEST_F(WorkflowTest, OpeningSeedsAnEmptyScheme)
{
    // An empty states list stands for a database with neither states nor stages. Otherwise the
    // listed states are created without stages, and the window must leave their names and order
    // alone.
    struct Case {
        const char* name;
        QStringList states;   // existing states
        QStringList expectedStates;
    };
    const Case cases[] = {
        {"empty", {}, {QStringLiteral("1")}},
        {"state without stage", {QStringLiteral("Новые"), QStringLiteral("Старые")},
         {QStringLiteral("Новые"), QStringLiteral("Старые")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stages go before states because a stage names its state through id_condition. Clearing
        // both at the top of each pass keeps the rows left by the previous case out of this one.
        run(QStringLiteral("delete from TaskCondition; delete from ListCondition"));
        for (const QString& s : c.states)
            state(s);
        // Opening is what triggers the seed, so the window is created and destroyed straight away.
        // Deleting it lets the next case open a fresh one, and the checks below read only what
        // reached the database.
        openWindow();
        delete ContactTasksWindow::instance();
        QStringList states;
        // Ordering by id gives the order of creation, so the comparison also catches an extra
        // state or one that has moved.
        for (const QVariantList& r : rowsOf(QStringLiteral("select name from ListCondition order by id"), {QStringLiteral("name")}))
            states << r[0].toString();
        EXPECT_EQ(states, c.expectedStates);
        // The third column is true when the stage belongs to the state with the lowest id. With
        // "Новые" and "Старые" present, that is "Новые", because it was inserted first.
        const auto stages = rowsOf(QStringLiteral("select t.name, t.CurDay, t.id_condition = (select min(id) from ListCondition) "
                                                  "as first from TaskCondition t"),
                                   {QStringLiteral("name"), QStringLiteral("CurDay"), QStringLiteral("first")});
        // Both cases must end with exactly one stage. This is an ASSERT because the following
        // lines index row 0 and would read past the end of an empty list.
        ASSERT_EQ(stages.size(), 1);
        EXPECT_EQ(stages[0][0].toString(), QStringLiteral("2"));
        EXPECT_EQ(stages[0][1].toInt(), 7);
        EXPECT_TRUE(stages[0][2].toBool());
        // Only a state made by the seed carries the name of the signed-in user. The states
        // inserted by the test keep an empty UserName, and a null value from the database also
        // compares equal to QString().
        EXPECT_EQ(scalar(QStringLiteral("select UserName from ListCondition order by id limit 1")).toString(),
                  c.states.isEmpty() ? userName(1) : QString());
    }
}

// A user without the right sees no responsible list; a user with it lists
// another user's contacts.
TEST_F(WorkflowTest, ResponsibleListFollowsTheRight)
{
    const int st = state(QStringLiteral("Работа"));
    const int s1 = stage(st, QStringLiteral("Звонок"), 5);
    const QDate today = QDate::currentDate();
    const int plain = addUser(QStringLiteral("plain"), {3});
    const int viewer = addUser(QStringLiteral("viewer"), {2});
    // The two roles differ only in UserMicroVisible, 1 for role 2 and 0 for role 3. Any difference
    // between the users plain and viewer below therefore comes from that column.
    run(QStringLiteral("insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible) values (2, 1, 1, 1), "
                       "(3, 1, 1, 0)"));
    const int ownOfPlain = member(QStringLiteral("А"), plain, s1, today, today.addDays(5));
    const int ofOther = member(QStringLiteral("Б"), 1, s1, today, today.addDays(5));

    // Each user gets the same sequence: sign in, install the task windows, open the window. The
    // rights are checked on a window opened after the sign-in.
    startAs(plain);
    installTaskWindows();
    openWindow();
    EXPECT_TRUE(ContactTasksWindow::instance()->lbOt->isHidden());
    EXPECT_TRUE(ContactTasksWindow::instance()->dbLookupComboBox->isHidden());
    // The tree identifies a state by its id and a stage by its negated id, so that the two tables
    // can share one tree without clashing. Passing s1 without the minus would mean a state.
    focus(-s1);
    EXPECT_EQ(listed(), QList<qint64>{ownOfPlain});
    // The window of the first user has to go before the next sign-in. Otherwise the checks for
    // viewer could look at controls and rows prepared for plain.
    delete ContactTasksWindow::instance();

    startAs(viewer);
    installTaskWindows();
    openWindow();
    EXPECT_FALSE(ContactTasksWindow::instance()->lbOt->isHidden());
    EXPECT_FALSE(ContactTasksWindow::instance()->dbLookupComboBox->isHidden());
    focus(-s1);
    // The stage holds two contacts, but neither belongs to viewer, so the list starts empty
    // although the right is there. The right adds the choice of a user and does not merge
    // everybody's contacts.
    EXPECT_TRUE(listed().isEmpty());
    ContactTasksWindow::instance()->chooseResponsible(1);
    // QComboBox emits activated only when a user picks an item, not when code changes the index.
    // The test emits it by hand so that the window reacts as it would to a real choice.
    ContactTasksWindow::instance()->dbLookupComboBox->activated(ContactTasksWindow::instance()->dbLookupComboBox->currentIndex());
    EXPECT_EQ(listed(), QList<qint64>{ofOther});
}

// A state empties the list; a stage lists its contacts and, green, the
// participating contacts in no stage; overdue rows are yellow in every stage
// but the final one.
TEST_F(WorkflowTest, StageListsAndRowColours)
{
    const int a = state(QStringLiteral("A"));
    const int s1 = stage(a, QStringLiteral("s1"), 5);
    const int s2 = stage(a, QStringLiteral("s2"), 5);
    const QDate today = QDate::currentDate();
    // Stage 0 means the contact takes part in the scheme but stands in no stage. It is therefore
    // expected under both s1 and s2 below.
    const int loose = member(QStringLiteral("loose"), 1, 0, today, today.addDays(7));
    // The end date is yesterday, which makes the contact overdue. late2 has the same dates but
    // stands in s2, so the pair shows that the colour depends on the stage as well as on the date.
    const int late1 = member(QStringLiteral("late1"), 1, s1, today.addDays(-9), today.addDays(-1));
    const int fine1 = member(QStringLiteral("fine1"), 1, s1, today, today.addDays(3));
    const int late2 = member(QStringLiteral("late2"), 1, s2, today.addDays(-9), today.addDays(-1));
    // This contact, with its extra argument of 1, and the one of olga must not show up under s1.
    // The exact list compared near the end of the test proves that they stay out.
    member(QStringLiteral("out"), 1, s1, today, today.addDays(3), 1);
    member(QStringLiteral("other"), addUser(QStringLiteral("olga"), {2}), s1, today, today.addDays(3));

    openWindow();
    // The last stage of the scheme counts as the final one. The colour expectations rely on it,
    // because being overdue there gives no yellow.
    EXPECT_EQ(ContactTasksWindow::instance()->finalStage, s2);
    focus(a);
    EXPECT_FALSE(ContactTasksWindow::instance()->listOpen());
    EXPECT_EQ(ContactTasksWindow::instance()->listRowCount(), 0);

    const QColor green(0, 170, 0), yellow(255, 239, 149);
    struct Row {
        int stageNode;
        int contact;
        QColor background;
        bool bold;
    };
    // An invalid QColor() means that the hook leaves the background unset. The entry for late1
    // also holds QColor(), but the loop replaces it with yellow before comparing.
    const Row rows[] = {
        {-s1, loose, green, true}, {-s1, late1, QColor(), false}, {-s1, fine1, QColor(), false},
        {-s2, loose, green, true}, {-s2, late2, QColor(), false},
    };
    // The second pass goes back from s2 to s1, so a colour that depended on which stage was opened
    // before would be caught.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& r : rows) {
            focus(r.stageNode);
            // The row is looked up by contact id because its position differs from stage to stage.
            // A negative result means the contact is not listed, and the ASSERT stops before such
            // a row reaches the hook.
            const int row = ContactTasksWindow::instance()->qryContacts->findRow(QStringLiteral("id_contacts"), r.contact);
            ASSERT_GE(row, 0) << r.contact;
            GridView::CellStyle cell;
            cell.sourceRow = row;
            cell.column = 0;
            // The style hook is called directly, with only the source row and a column filled in,
            // so the colours can be checked without painting the grid.
            ContactTasksWindow::instance()->gridForContacts->cellStyleHook()(cell);
            QColor want = r.background;
            if (r.contact == late1)
                want = yellow;   // overdue in a stage that is not the final one
            EXPECT_EQ(cell.background, want) << r.contact << " in stage " << -r.stageNode;
            EXPECT_EQ(cell.bold, r.bold);
        }
    }
    focus(-s1);
    // Comparing lists also checks the order. The contact in no stage comes first, followed by the
    // two that stand in s1.
    EXPECT_EQ(listed(), (QList<qint64>{loose, late1, fine1}));
    // The date columns come first, then the user's grid columns with their captions.
    GridView* g = ContactTasksWindow::instance()->gridForContacts;
    // Hidden columns are skipped while the display order is kept, so the first two entries are
    // what the user sees at the left edge of the grid.
    QStringList visible;
    for (int col : g->columnsInOrder())
        if (g->isColumnVisible(col))
            visible << g->columnCaption(col);
    ASSERT_GE(visible.size(), 3);
    EXPECT_EQ(visible.mid(0, 2), (QStringList{QStringLiteral("Дата начала"), QStringLiteral("Дата окончания")}));
    EXPECT_TRUE(visible.contains(QStringLiteral("Имя")));
    EXPECT_FALSE(visible.contains(QStringLiteral("UserColor")));
}

// Forward and back across states, the ends of the tree, and the journal
// rows and dates each move writes.
TEST_F(WorkflowTest, ForwardAndBackAcrossStates)
{
    // The tree reads A with s1 and s2, B with nothing, C with s3. A step between s2 and s3 must
    // pass over the empty B in either direction.
    const int a = state(QStringLiteral("A"));
    const int s1 = stage(a, QStringLiteral("s1"), 5);
    const int s2 = stage(a, QStringLiteral("s2"), 10);
    state(QStringLiteral("B"));   // no stages
    const int c = state(QStringLiteral("C"));
    const int s3 = stage(c, QStringLiteral("s3"), 3);
    const int olga = addUser(QStringLiteral("olga"), {2});
    const QDate today = QDate::currentDate();
    // The period is 15 days long, which matches none of the stage lengths 5, 10 and 3. An end date
    // that was merely carried over would therefore not pass for a recalculated one.
    const QDate begin(2026, 1, 10), end(2026, 1, 25);
    const QString me = userName(1);

    struct Case {
        const char* name;
        int from;
        bool forward;
        int owner;          // the responsible user before
        int to;             // 0: refused with the end-of-tree message
        QList<QStringList> journal;
        QDate newBegin, newEnd;
    };
    // A forward move starts the period again today and ends it after the days of the target stage:
    // into s3 that is today plus 3. A backward move keeps the begin date and recounts the end from
    // it: back into s2 gives 10.01.2026 plus 10 days, 20.01.2026. As the begin date stays, no
    // journal row for it is expected. A row for the responsible user appears only where he
    // changes, as from olga to the signed-in user.
    const Case cases[] = {
        {"forward into the next state with stages", s2, true, 1, s3,
         {{QStringLiteral("смена задачи"), QStringLiteral("s2"), QStringLiteral("s3")},
          {QStringLiteral("Дата начала"), d(begin), d(today)},
          {QStringLiteral("дата окончания"), d(end), d(today.addDays(3))}},
         today, today.addDays(3)},
        {"back into the previous state with stages, other responsible", s3, false, olga, s2,
         {{QStringLiteral("смена задачи"), QStringLiteral("s3"), QStringLiteral("s2")},
          {QStringLiteral("смена ответственного"), QStringLiteral("olga"), me},
          {QStringLiteral("дата окончания"), d(end), d(begin.addDays(10))}},
         begin, begin.addDays(10)},
        {"forward within a state", s1, true, 1, s2,
         {{QStringLiteral("смена задачи"), QStringLiteral("s1"), QStringLiteral("s2")},
          {QStringLiteral("Дата начала"), d(begin), d(today)},
          {QStringLiteral("дата окончания"), d(end), d(today.addDays(10))}},
         today, today.addDays(10)},
        {"forward from the last stage", s3, true, 1, 0, {}, begin, end},
        {"back from the first stage", s1, false, 1, 0, {}, begin, end},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Recorded dialogs pile up across cases, and the checks below look at the whole message
        // list and at the first request, so each case starts with an empty record.
        dialogs.clear();
        // The contact is written straight to the database. The first case does this before the
        // window opens, while the later ones add it behind an open window.
        const int contact = member(QString::fromLatin1(k.name), k.owner, k.from, begin, end);
        if (!ContactTasksWindow::instance())
            openWindow();
        // The list shows the contacts of one responsible user. For the case owned by olga she has
        // to be chosen first, or the contact could not be selected.
        ContactTasksWindow::instance()->chooseResponsible(k.owner);
        focus(-k.from);
        // The window may already stand on this stage from an earlier case, so the list is reloaded
        // to pick up the contact just inserted.
        ContactTasksWindow::instance()->reloadForTree();
        select({contact});
        (k.forward ? ContactTasksWindow::instance()->forwardButton : ContactTasksWindow::instance()->backButton)->click();
        const auto rec = rowsOf(QStringLiteral("select id_TaskCondition, id_user, date_begin, date_end from Contact_Responsible "
                                               "where id_contacts=%1").arg(contact),
                                {QStringLiteral("id_TaskCondition"), QStringLiteral("id_user"),
                                 QStringLiteral("date_begin"), QStringLiteral("date_end")});
        ASSERT_EQ(rec.size(), 1);
        // A refusal at either end of the tree gives one message and no question. The stage stays
        // as it was and nothing is written to the journal.
        if (k.to == 0) {
            EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Не могу передать далее.")});
            EXPECT_EQ(rec[0][0].toInt(), k.from);
            EXPECT_TRUE(journal(contact).isEmpty());
            continue;
        }
        // The tree focus follows the contact into its new stage.
        EXPECT_EQ(ContactTasksWindow::instance()->focusedTreeId(), -k.to);
        EXPECT_EQ(rec[0][0].toInt(), k.to);
        // After a move the contact belongs to the signed-in user, whoever had it before. In the
        // backward case this replaces olga.
        EXPECT_EQ(rec[0][1].toInt(), 1);
        EXPECT_EQ(rec[0][2].toDateTime(), QDateTime(k.newBegin, QTime(0, 0)));
        EXPECT_EQ(rec[0][3].toDateTime(), QDateTime(k.newEnd, QTime(0, 0)));
        EXPECT_EQ(journal(contact), k.journal);
        ASSERT_FALSE(dialogs.requests().isEmpty());
        EXPECT_EQ(dialogs.requests().first().text, QStringLiteral("Вы уверены, что желаете перенести контакт  в эту задачу?"));
    }
}

// Linking checks the current row only; a drop on a state changes nothing, a
// drop on a stage moves the captured contacts.
TEST_F(WorkflowTest, LinkRefusalsAndDrops)
{
    const int a = state(QStringLiteral("A"));
    const int s1 = stage(a, QStringLiteral("s1"), 5);
    const int s2 = stage(a, QStringLiteral("s2"), 4);
    const QDate today = QDate::currentDate();
    const QDate begin(2026, 2, 1), end(2026, 2, 6);
    // One contact stands in a stage and two stand in none. All share dates in February 2026, so
    // dates recalculated from today are easy to tell apart.
    const int linked = member(QStringLiteral("linked"), 1, s1, begin, end);
    const int loose = member(QStringLiteral("loose"), 1, 0, begin, end);
    const int loose2 = member(QStringLiteral("loose2"), 1, 0, begin, end);
    openWindow();
    focus(-s1);

    select({linked, loose});
    ContactTasksWindow::instance()->linkContactButton->click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Контакт %1 уже соотнесен с задачей.").arg(linked)});
    // The refusal covers the whole selection: loose could have been linked, but it gets neither a
    // stage nor a journal row. toInt() gives 0 for a null stage as well as for a stored 0.
    EXPECT_TRUE(journal(loose).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select id_TaskCondition from Contact_Responsible where id_contacts=%1").arg(loose)).toInt(), 0);

    // Linking the two contacts in no stage.
    dialogs.clear();
    select({loose, loose2});
    ContactTasksWindow::instance()->linkContactButton->click();
    for (int c : {loose, loose2}) {
        EXPECT_EQ(scalar(QStringLiteral("select id_TaskCondition from Contact_Responsible where id_contacts=%1").arg(c)).toInt(), s1);
        // Linking counts the period from today, so with the 5 days of s1 the old end of 06.02.2026
        // becomes today plus 5.
        EXPECT_EQ(scalar(QStringLiteral("select date_end from Contact_Responsible where id_contacts=%1").arg(c)).toDateTime(),
                  QDateTime(today.addDays(5), QTime(0, 0)));
        // Linking writes a single row with today as both old and new value. Unlike a move between
        // stages, it adds no separate rows for the begin and end dates.
        EXPECT_EQ(journal(c), (QList<QStringList>{{QStringLiteral("задача соотнесена"), d(today), d(today)}}));
    }

    // A drop on a state; then on a stage.
    select({linked, loose});
    // The drag is played by calling its handlers in their natural order, first over the grid, then
    // over a tree node, then the drop.
    ContactTasksWindow::instance()->gridForContactsDragOver();
    EXPECT_FALSE(ContactTasksWindow::instance()->structureTreeDragMoved(ContactTasksWindow::instance()->treeNode(a), ContactTasksWindow::instance()->gridForContacts->view()));
    // The target here is a valid stage, but the source is the main window's grid. Only drags that
    // start in this window's contact grid are accepted.
    EXPECT_FALSE(ContactTasksWindow::instance()->structureTreeDragMoved(ContactTasksWindow::instance()->treeNode(-s2), MainWindow::instance()->mainDBGrid->view()));
    // The drop handler is called although the move over this state was refused, which shows that
    // the handler itself also ignores a state.
    ContactTasksWindow::instance()->structureTreeDropped(ContactTasksWindow::instance()->treeNode(a));
    EXPECT_TRUE(journal(linked).isEmpty());
    ASSERT_TRUE(ContactTasksWindow::instance()->structureTreeDragMoved(ContactTasksWindow::instance()->treeNode(-s2), ContactTasksWindow::instance()->gridForContacts->view()));
    ContactTasksWindow::instance()->structureTreeDropped(ContactTasksWindow::instance()->treeNode(-s2));
    EXPECT_EQ(ContactTasksWindow::instance()->focusedTreeId(), -s2);
    // loose2 was linked to s1 earlier and was not part of the drag, so it must not appear here.
    EXPECT_EQ(listed(), (QList<qint64>{linked, loose}));
    EXPECT_EQ(ContactTasksWindow::instance()->currentContact(), loose);
    // The begin date moves to today and the end to today plus the 4 days of s2, with one journal
    // row for each change.
    EXPECT_EQ(journal(linked), (QList<QStringList>{{QStringLiteral("смена задачи"), QStringLiteral("s1"), QStringLiteral("s2")},
                                                   {QStringLiteral("Дата начала"), d(begin), d(today)},
                                                   {QStringLiteral("дата окончания"), d(end), d(today.addDays(4))}}));
}

// The change of responsible: refused for the user shown; with the reminder
// box, one reminder for the new user per contact, its audit and hand-over
// rows.
TEST_F(WorkflowTest, ChangeOfResponsibleWithReminder)
{
    const int a = state(QStringLiteral("A"));
    const int s1 = stage(a, QStringLiteral("s1"), 5);
    const int olga = addUser(QStringLiteral("olga"), {2});
    const QDate today = QDate::currentDate();
    const int c1 = member(QStringLiteral("Иван"), 1, s1, today, today);
    const int c2 = member(QStringLiteral("Петр"), 1, s1, today, today);
    // The reminder names a contact by the field chosen for the receiving user, here Edit1 for
    // olga. Emptying that field for the second contact forces the fallback to its number.
    run(QStringLiteral("insert into FIELD_APPEARNAME (id_user, field_name_eng) values (%1, 'Edit1')").arg(olga));
    run(QStringLiteral("update Contacts set Edit1 = '' where id_contacts=%1").arg(c2));
    openWindow();
    focus(-s1);
    select({c1, c2});

    QString refused;
    // The handler is set before the click, because the click opens a modal dialog and returns only
    // once it is closed. An ASSERT inside the lambda leaves only the lambda, not the test.
    onModal([&](QWidget* w) {
        auto* dlg = qobject_cast<ChangeResponsibleDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->bbYes->click();   // still the responsible shown
        // The message is copied while the dialog is still open. After the refusal the dialog stays
        // up, so the same run can go on to choose olga and confirm.
        refused = dialogs.messages().value(0);
        dlg->dbLookupComboBox->setCurrentIndex(dlg->dbLookupComboBox->findData(olga));
        dlg->cbNewTask->setChecked(true);
        dlg->bbYes->click();
    });
    ContactTasksWindow::instance()->changeResponsibleButton->click();
    EXPECT_EQ(refused, QStringLiteral("Введите нового ответственного."));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contact_Responsible where id_user=%1").arg(olga)).toInt(), 2);
    const QString me = userName(1);
    for (int c : {c1, c2})
        EXPECT_EQ(journal(c), (QList<QStringList>{{QStringLiteral("смена ответственного"), me, QStringLiteral("olga")}}));
    // Sorting by contact id puts c1 at index 0 and c2 at index 1, since c1 was created first. The
    // text checks below depend on that order.
    const auto tasks = rowsOf(QStringLiteral("select id_usertask, id_contacts, notes, big_notes, IsExecuted, DateTime from UserTask "
                                             "where id_user=%1 order by id_contacts").arg(olga),
                              {QStringLiteral("id_usertask"), QStringLiteral("id_contacts"), QStringLiteral("notes"),
                               QStringLiteral("big_notes"), QStringLiteral("IsExecuted"), QStringLiteral("DateTime")});
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0][2].toString(), QStringLiteral("Вам передана карточка Иван"));
    EXPECT_EQ(tasks[1][2].toString(), QStringLiteral("Вам передана карточка № %1").arg(c2));
    for (const QVariantList& t : tasks) {
        EXPECT_EQ(t[3], t[2]);
        EXPECT_EQ(t[4].toInt(), 0);
        EXPECT_EQ(t[5].toDateTime(), QDateTime(today, QTime(0, 0)));
        // The audit row holds the same text as old and new value, the note followed by the
        // receiver, such as "Вам передана карточка Иван->olga".
        const QString side = t[2].toString() + QStringLiteral("->olga");
        EXPECT_EQ(rowsOf(QStringLiteral("select OldValue, NewValue, operation, id_user from Shadowing_Task where id_task=%1")
                             .arg(t[0].toInt()),
                         {QStringLiteral("OldValue"), QStringLiteral("NewValue"), QStringLiteral("operation"),
                          QStringLiteral("id_user")}),
                  (QList<QVariantList>{{side, side, QStringLiteral("Task unchecked"), 1}}));
        // Two hand-over rows are expected in this order: from 0 to user 1, then from user 1 to
        // olga.
        EXPECT_EQ(rowsOf(QStringLiteral("select id_user_from, id_user_to from INFO_UserTask where id_usertask=%1 order by id")
                             .arg(t[0].toInt()),
                         {QStringLiteral("id_user_from"), QStringLiteral("id_user_to")}),
                  (QList<QVariantList>{{0, 1}, {1, olga}}));
    }
    // The window still shows the contacts of user 1, and both now belong to olga, so the stage is
    // empty for him.
    EXPECT_TRUE(listed().isEmpty());
}

// A contact of another responsible user typed into "Контакт №" gives the
// warning with his name and both dates and changes nothing.
TEST_F(WorkflowTest, FindingAContactOfAnotherUser)
{
    const int a = state(QStringLiteral("A"));
    const int s1 = stage(a, QStringLiteral("s1"), 5);
    const int s2 = stage(a, QStringLiteral("s2"), 5);
    const int olga = addUser(QStringLiteral("olga"), {2});
    const int foreign = member(QStringLiteral("чужой"), olga, s1, QDate(2026, 3, 1), QDate(2026, 3, 8));
    const int own = member(QStringLiteral("свой"), 1, s2, QDate(2026, 3, 1), QDate(2026, 3, 8));
    openWindow();
    focus(-s1);
    // The spaces around the number are deliberate: the search must still find the contact.
    ContactTasksWindow::instance()->edNumber->setText(QStringLiteral(" %1 ").arg(foreign));
    ContactTasksWindow::instance()->findContact();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Предупреждение!\rЗадача в работе у пользователя: olga\r"
                                                             "Дата начала: 01.03.2026\rДата окончания: 08.03.2026")});
    EXPECT_EQ(ContactTasksWindow::instance()->focusedTreeId(), -s1);

    // The own contact: its stage is focused and the list stands on it.
    dialogs.clear();
    // This contact stands in s2 while s1 is focused, so finding it has to switch the stage as well
    // as the row.
    ContactTasksWindow::instance()->edNumber->setText(QString::number(own));
    ContactTasksWindow::instance()->findContact();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(ContactTasksWindow::instance()->focusedTreeId(), -s2);
    EXPECT_EQ(ContactTasksWindow::instance()->currentContact(), own);
}

// The contact's journal shows a change made today with its default period;
// the dates are edited through the date dialog.
TEST_F(WorkflowTest, DateChangeShowsInTheContactsJournal)
{
    const int a = state(QStringLiteral("A"));
    const int s1 = stage(a, QStringLiteral("s1"), 5);
    const int c = member(QStringLiteral("Иван"), 1, s1, QDate(2026, 4, 1), QDate(2026, 4, 6));
    openWindow();
    focus(-s1);
    select({c});
    onModal([](QWidget* w) {
        auto* dlg = qobject_cast<NewDateDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        // The dialog must open on the current end date, not on today.
        EXPECT_EQ(dlg->dateInput->date(), QDate(2026, 4, 6));
        dlg->dateInput->setDate(QDate(2026, 4, 20));
        dlg->btnDate->click();
    });
    ContactTasksWindow::instance()->tbDateEnd->click();
    EXPECT_EQ(scalar(QStringLiteral("select date_end from Contact_Responsible where id_contacts=%1").arg(c)).toDateTime(),
              QDateTime(QDate(2026, 4, 20), QTime(0, 0)));
    // A cancelled date changes nothing.
    onModal([](QWidget* w) {
        auto* dlg = qobject_cast<NewDateDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->dateInput->setDate(QDate(2026, 5, 1));
        dlg->btnClose->click();
    });
    ContactTasksWindow::instance()->tbDateBegin->click();
    EXPECT_EQ(scalar(QStringLiteral("select date_begin from Contact_Responsible where id_contacts=%1").arg(c)).toDateTime(),
              QDateTime(QDate(2026, 4, 1), QTime(0, 0)));

    // The rows are copied out of the dialog, because its model is usable only while the dialog
    // exists and they are compared after it has closed.
    QList<QStringList> shown;
    onModal([&](QWidget* w) {
        auto* dlg = qobject_cast<ContactWorkJournalDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->deBegin->date(), QDate::currentDate().addDays(-30));
        EXPECT_EQ(dlg->deEnd->date(), QDate::currentDate().addDays(1));
        TaskGridModel* m = dlg->qryJournTask;
        // The copy has to happen before the period is narrowed below, since applying the new
        // period empties the same model.
        for (int r = 0; r < m->rowCount(); ++r)
            shown << QStringList{m->value(r, QStringLiteral("operation")).toString(),
                                 m->value(r, QStringLiteral("old_value")).toString(),
                                 m->value(r, QStringLiteral("new_value")).toString(),
                                 m->value(r, QStringLiteral("name")).toString()};
        // A period ending yesterday does not list it.
        dlg->deEnd->setDate(QDate::currentDate().addDays(-1));
        dlg->bbApple->click();
        EXPECT_EQ(m->rowCount(), 0);
        dlg->btnClose->click();
    });
    ContactTasksWindow::instance()->tbJournale->click();
    // There is exactly one row, for the end date. The cancelled change of the begin date left no
    // trace in the journal.
    EXPECT_EQ(shown, (QList<QStringList>{{QStringLiteral("дата окончания"), QStringLiteral("06.04.2026"),
                                          QStringLiteral("20.04.2026"), userName(1)}}));
}

// Taking a contact out of the scheme and returning it: it leaves the stage
// list, is listed among the non-participants, and comes back in its stage;
// the grid popup warns about a non-participant.
TEST_F(WorkflowTest, TakeOutReturnAndTheGridPopup)
{
    const int a = state(QStringLiteral("A"));
    // Having s1 before s2 makes the return meaningful: a contact put back into the first stage
    // instead of its own would fail the check at the end.
    const int s1 = stage(a, QStringLiteral("s1"), 5);
    const int s2 = stage(a, QStringLiteral("s2"), 5);
    const QDate today = QDate::currentDate();
    const int c = member(QStringLiteral("Иван"), 1, s2, today, today);
    openWindow();
    focus(-s2);
    select({c});
    ContactTasksWindow::instance()->ppMMDeleteK->trigger();
    EXPECT_TRUE(listed().isEmpty());
    // Taking out only sets a flag. The record of the contact stays, so its stage is still known
    // when it returns.
    EXPECT_EQ(scalar(QStringLiteral("select Flag_Delete from Contact_Responsible where id_contacts=%1").arg(c)).toInt(), 1);

    // The popup of the main grid on that contact.
    delete ContactTasksWindow::instance();
    // The main window is brought onto the same contact first, because its popup command acts on
    // the current row there.
    main->refreshTree();
    choose(folder);
    main->treeFindLocalContact(c);
    dialogs.clear();
    main->menuItem(QStringLiteral("pmKT"))->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Внимание!\rКонтакт не участвует в схеме прохождения.")});
    ASSERT_NE(ContactTasksWindow::instance(), nullptr);
    // Opened for a non-participant, the window switches to the list of non-participants by itself
    // and stands on the contact. The command that returns it is then visible.
    EXPECT_TRUE(ContactTasksWindow::instance()->cbListN->isChecked());
    EXPECT_EQ(ContactTasksWindow::instance()->currentContact(), c);
    EXPECT_TRUE(ContactTasksWindow::instance()->mmInsKont->isVisible());

    ContactTasksWindow::instance()->mmInsKont->trigger();
    EXPECT_FALSE(ContactTasksWindow::instance()->cbListN->isChecked());
    EXPECT_EQ(ContactTasksWindow::instance()->focusedTreeId(), -s2);
    EXPECT_EQ(ContactTasksWindow::instance()->currentContact(), c);
    EXPECT_EQ(scalar(QStringLiteral("select Flag_Delete from Contact_Responsible where id_contacts=%1").arg(c)).toInt(), 0);
    // Neither taking the contact out nor returning it writes to the journal.
    EXPECT_TRUE(journal(c).isEmpty());
    (void)s1;
}

} // namespace
