// Copying a user's card and settings to others ("Шаблоны").
#include "tests/admin/AdminFixture.h"

#include "admin/CardTemplatesWindow.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Swallow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QTreeWidgetItem>
#include <algorithm>

namespace {

// The scene has a source user with a full setup and two destinations with old ones. Alpha belongs
// to both roles and so appears twice in the tree, beta and the source once, which lets the tests
// check that a user reached by two paths is handled once.
class TemplatesTest : public AdminTest {
protected:
    void SetUp() override
    {
        AdminTest::SetUp();
        // The process id keeps user names of parallel runs apart. It follows the name, so a later
        // check compares a message just up to "beta".
        const QString sfx = QStringLiteral("%1").arg(QCoreApplication::applicationPid());
        managers = createRole(QStringLiteral("Менеджеры"));
        bosses = createRole(QStringLiteral("Начальники"));
        source = createUser(QStringLiteral("src") + sfx);
        alpha = createUser(QStringLiteral("alpha") + sfx);
        beta = createUser(QStringLiteral("beta") + sfx);
        // Four memberships for three users: %4 is the managers role and takes all of them, %5 is
        // the bosses role and takes alpha alone.
        conn.exec(
            QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, %4), (%2, %4), (%3, %4), (%2, %5)")
                .arg(source)
                .arg(alpha)
                .arg(beta)
                .arg(managers)
                .arg(bosses));
        addLabel(source, QStringLiteral("Имя"));
        addLabel(source, QStringLiteral("Телефон"));
        for (int u : {alpha, beta})
            addLabel(u, QStringLiteral("Старое"));
        // The source's rows are inserted with Number 2 before 1, so insertion order and Number
        // order differ. Alpha gets two old rows to be replaced, while beta gets none here.
        conn.exec(QStringLiteral("insert into position_table (Number, Field, visible, id_user) values "
                                 "(2, 'Phone', 1, %1), (1, 'Name', 1, %1), (1, 'Old', 1, %2), (2, 'Old2', 1, %2)")
                      .arg(source)
                      .arg(alpha));
        conn.exec(QStringLiteral("insert into FILTERS_NAME (Name, id_user) values ('Должники', %1)").arg(source));
        // Takes the highest id as that of the filter just inserted, so no other filter may be
        // added between the two statements. The row in Filters is then tied to it.
        const int filter = scalar(QStringLiteral("select max(id_filtersname) from FILTERS_NAME")).toInt();
        conn.exec(QStringLiteral("insert into Filters (id_filtersname, Field_Name, id_user) values (%1, 'Name', %2)")
                      .arg(filter)
                      .arg(source));
        conn.exec(QStringLiteral("insert into tUserButtons (MenuItem, id_user) values ('mmNomen', %1)").arg(source));
        // This is an update, so it relies on createUser having left the source a row in
        // USER_CONSTANTS.
        conn.exec(
            QStringLiteral("update USER_CONSTANTS set TopPanel = 0, BeforeJob = 15 where id_user = %1").arg(source));
        // One setting is removed and one stored, to cover both defaults and saved values. The copy
        // test expects "-1010" from them: FQ -1 by default, bitStopped 0, bitText 1 as written
        // here, and bitBlick 0.
        Registry task(QStringLiteral("ReopenTask"));
        task.deleteValue(QStringLiteral("FQ"));
        task.writeString(QStringLiteral("bitText"), QStringLiteral("1"));
    }
    void TearDown() override
    {
        // The timeout is static and one test lowers it, so it is restored here for the tests that
        // follow.
        CardTemplatesWindow::lockTimeoutMs = 10000;
        // The window was built on main and therefore goes before the base class's teardown. If it
        // has already closed, the instance is null and the delete does nothing.
        delete CardTemplatesWindow::instance();
        AdminTest::TearDown();
    }
    // The caller does not own the result: the window either closes itself after a copy or is
    // deleted in TearDown through instance(). sourceChanged() is called by hand after the source
    // is selected.
    CardTemplatesWindow* open()
    {
        auto* w = new CardTemplatesWindow(main.get());
        w->prepareOnShow();
        w->cbSource->setCurrentIndex(w->cbSource->findData(source));
        w->sourceChanged();
        return w;
    }
    // Column 1 of a node holds the user's id, or the role's id negated, so nodes(w, -managers)
    // finds a role. A user has one node under each of his roles, returned in tree order.
    QList<QTreeWidgetItem*> nodes(CardTemplatesWindow* w, int curId)
    {
        QList<QTreeWidgetItem*> out;
        for (QTreeWidgetItem* n : w->tvDest->nodesInTreeOrder())
            if (n->text(1).toInt() == curId)
                out << n;
        return out;
    }
    QStringList design(int user)
    {
        return column(QStringLiteral("select Field from contacts_design where id_user = %1 order by Field").arg(user));
    }
    int managers = 0, bosses = 0, source = 0, alpha = 0, beta = 0;
};

} // namespace

TEST_F(TemplatesTest, TheTreeTicksRolesAndMembers)
{
    CardTemplatesWindow* w = open();
    // The two rows are the source's labels added in SetUp, which shows that the choice of source
    // took effect.
    EXPECT_EQ(w->qryBlanc->rowCount(), 2);
    ASSERT_EQ(nodes(w, alpha).size(), 2);   // under both roles
    // value(0) gives null for an empty list, so a missing role is reported by the assertion below
    // and does not crash the test.
    QTreeWidgetItem* managersNode = nodes(w, -managers).value(0);
    ASSERT_NE(managersNode, nullptr);
    managersNode->setCheckState(0, Qt::Checked);
    for (int i = 0; i < managersNode->childCount(); ++i)
        EXPECT_EQ(managersNode->child(i)->checkState(0), Qt::Checked);
    // Clears the ticks just set, so that the list of users checked below comes from alpha's nodes
    // alone.
    managersNode->setCheckState(0, Qt::Unchecked);
    QTreeWidgetItem* alphaUnderBosses = nodes(w, alpha).value(1);
    alphaUnderBosses->setCheckState(0, Qt::Checked);
    EXPECT_EQ(alphaUnderBosses->parent()->checkState(0), Qt::Checked);
    nodes(w, alpha).value(0)->setCheckState(0, Qt::Checked);
    // Both of alpha's nodes and at least one role node are ticked by now, yet the list must hold
    // his id once and no role.
    EXPECT_EQ(w->tickedUsers(), QList<int>{alpha});
    // Everybody, each once, in the order of the ids' decimal texts.
    w->cbSelectAll->click();
    // The ids sort as text, not as numbers: 1, 9, 10, 11 would come out as 1, 10, 11, 9.
    QList<int> all{1, source, alpha, beta};
    std::sort(all.begin(), all.end(), [](int a, int b) { return QString::number(a) < QString::number(b); });
    EXPECT_EQ(w->tickedUsers(), all);
}

TEST_F(TemplatesTest, CopyGivesEachTickedUserTheSourcesSetupOnce)
{
    CardTemplatesWindow* w = open();
    w->cbSelectAll->click();   // the source and alpha (under two roles) too
    w->cbReminders->setChecked(true);
    // Without a ticked element the design is emptied, the settings still go.
    for (int r = 0; r < w->qryBlanc->rowCount(); ++r)
        w->qryBlanc->setChecked(r, QStringLiteral("TYPE"), r == 0);
    // Just the first element is ticked at this point, so each destination must end up with a
    // design of one element in place of "Старое".
    w->bbSaveClick();
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("Вы уверены, что желаете применить этот шаблон?"),
                           QStringLiteral("Шаблон успешно применён.")}));
    // The test runs no event loop that would carry out a deferred deletion, so it is dispatched by
    // hand; without this the window could still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CardTemplatesWindow::instance(), nullptr) << "the window closes";
    // The first row of the window's list is expected to be the source's element with the smallest
    // id.
    const QString firstElement =
        scalar(QStringLiteral("select Field from contacts_design where id_user = %1 order by id limit 1").arg(source))
            .toString();
    for (int u : {alpha, beta}) {
        SCOPED_TRACE(u);
        EXPECT_EQ(design(u), QStringList{firstElement});
        // Of the source's two rows, "2:Phone" and "1:Name", the one numbered 1 arrives, and
        // alpha's "Old" and "Old2" must be gone.
        EXPECT_EQ(column(QStringLiteral("select Number || ':' || Field from position_table where id_user = %1").arg(u)),
                  QStringList{"1:Name"});
        EXPECT_EQ(column(QStringLiteral("select Name from FILTERS_NAME where id_user = %1").arg(u)),
                  QStringList{"Должники"});
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from Filters where id_user = %1").arg(u)).toInt(), 1);
        EXPECT_EQ(column(QStringLiteral("select MenuItem from tUserButtons where id_user = %1").arg(u)),
                  QStringList{"mmNomen"});
        EXPECT_EQ(
            column(QStringLiteral("select TopPanel || ':' || BeforeJob from USER_CONSTANTS where id_user = %1").arg(u)),
            QStringList{"0:15"});
    }
    // The source keeps his own.
    EXPECT_EQ(design(source).size(), 2);
    // The source was ticked as well by "select all". That his filter stays single and his design
    // keeps both elements shows he is not treated as a destination.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FILTERS_NAME where id_user = %1").arg(source)).toInt(), 1);
    // The reminder settings are this workstation's, defaults where it had
    // none, left in the company database for each user (his own rows).
    for (int u : {alpha, beta})
        EXPECT_EQ(column(QStringLiteral("select FQ || bitStopped || bitText || bitBlick || ':' || UserName "
                                        "from tUserTaskSetting where id_user = %1").arg(u)),
                  QStringList{QStringLiteral("-1010:") + scalar(QStringLiteral("select name from tUser where id_user = %1")
                                                                    .arg(u)).toString()});

    // A second copy adds no filter twice and keeps one grid-column row.
    CardTemplatesWindow::templateAddMove(source, alpha);
    // Alpha already holds the setup from the window's copy, so this is the third one in a row and
    // the counts must still be 1.
    CardTemplatesWindow::templateAddMove(source, alpha);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FILTERS_NAME where id_user = %1").arg(alpha)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from position_table where id_user = %1").arg(alpha)).toInt(), 1);
}

TEST_F(TemplatesTest, ADestinationThatFailsKeepsItsSetup)
{
    // Must be set before the save: the copy to beta will wait for a lock that is not released, and
    // gives up after this short time.
    CardTemplatesWindow::lockTimeoutMs = 300;
    CardTemplatesWindow* w = open();
    for (int u : {alpha, beta})
        for (QTreeWidgetItem* n : nodes(w, u))
            n->setCheckState(0, Qt::Checked);
    // Another session holds one of beta's rows that the copy replaces.
    db::Connection other;
    other.open(params);
    // The row has to exist before the other session selects it, as "for update" locks just the
    // rows it finds.
    conn.exec(QStringLiteral("insert into tUserButtons (MenuItem, id_user) values ('mmOld', %1)").arg(beta));
    // The row lock lasts as long as this transaction, so it is held until the rollback after the
    // save.
    other.exec(QStringLiteral("begin"));
    other.exec(QStringLiteral("select * from tUserButtons where id_user = %1 for update").arg(beta));
    // The click returns after both destinations have been tried, so the lock covers the whole
    // attempt.
    w->bbSaveClick();
    other.exec(QStringLiteral("rollback"));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith(QStringLiteral("Шаблон не применён пользователям:\rbeta")))
        << dialogs.messages()[0].toStdString();
    EXPECT_NE(CardTemplatesWindow::instance(), nullptr) << "the window stays open";
    // A failure for one destination does not undo another: alpha has both of the source's labels.
    EXPECT_EQ(design(alpha).size(), 2);
    // The lock is on beta's button row, yet his old design must still be there: a destination is
    // changed completely or not at all.
    EXPECT_EQ(design(beta), QStringList{"Старое"});
    EXPECT_EQ(column(QStringLiteral("select MenuItem from tUserButtons where id_user = %1").arg(beta)),
              QStringList{"mmOld"});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FILTERS_NAME where id_user = %1").arg(beta)).toInt(), 0);
}

// An SQL label's statement runs in the client of the user whose card holds
// it. The copy of a colleague's template brings his labels without their
// statements (he may not write into another's card), and the administrator
// is told how many; an administrator's labels keep theirs.
TEST_F(TemplatesTest, AColleaguesSqlLabelsComeWithoutTheirStatements)
{
    // Adds an SQL label in two steps: the function creates the element and returns its id, then
    // the statement is stored. The text is bound as a parameter because it may contain quotes.
    const auto sqlLabel = [this](int user, const QString& statement) {
        const int id = scalar(QStringLiteral("select INSERT_NEW_ELEMENT('SqlLabel', '', '', 10, 10, %1, 0) as id").arg(user))
                           .toInt();
        db::Query q(conn, QStringLiteral("update contacts_design set SqlLabel = :@t where id = :@id"));
        q.bind(QStringLiteral("t"), statement).bind(QStringLiteral("id"), id).execSQL();
    };
    sqlLabel(source, QStringLiteral("select spUserRoleAdd(%1, 1)::text").arg(source));
    // A null statement is read as an empty string, so a label that lost its text still gives one
    // entry, while a lost label gives none. Ordering by id lists the labels as they were added.
    const auto statements = [this](int user) {
        return column(QStringLiteral("select coalesce(SqlLabel, '') from contacts_design "
                                     "where id_user = %1 and lower(Component) = 'sqllabel' order by id").arg(user));
    };

    CardTemplatesWindow* w = open();
    for (int u : {1, alpha})
        for (QTreeWidgetItem* n : nodes(w, u))
            n->setCheckState(0, Qt::Checked);
    // One SQL label copied to two destinations gives the 2 in the message.
    w->bbSaveClick();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Шаблон применён.\rSQL-меток перенесено без текста запроса: 2. Текст запроса "
                                         "SQL-метки переносится только из карточки администратора CRM: запрос другого "
                                         "пользователя не выполняется с чужими правами.")});
    for (int u : {1, alpha}) {
        SCOPED_TRACE(u);
        EXPECT_EQ(statements(u), QStringList{QString()});
        // The two plain labels from SetUp and the SQL label make 3.
        EXPECT_EQ(design(u).size(), 3) << "every element arrives";
    }
    EXPECT_EQ(statements(source).size(), 1);

    // The membership window's copy does the same; the administrator's own
    // template keeps its statements.
    EXPECT_EQ(CardTemplatesWindow::copyWholeSetup(source, beta), 1);
    EXPECT_EQ(statements(beta), QStringList{QString()});
    // User 1 now has two SQL labels: the one copied to him above, which has no text, and this one
    // with its statement.
    sqlLabel(1, QStringLiteral("select 'Администратор'"));
    EXPECT_EQ(CardTemplatesWindow::copyWholeSetup(1, beta), 0);
    // Two entries and not three: beta's label from the previous copy was replaced, not added to.
    EXPECT_EQ(statements(beta), (QStringList{QString(), QStringLiteral("select 'Администратор'")}));
}
