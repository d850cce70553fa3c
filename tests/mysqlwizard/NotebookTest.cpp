#include "tests/mysqlwizard/MySqlWizardFixture.h"

#include "exchange/MySqlImportResultsWindow.h"
#include "platform/widgets/GridView.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

class Notebook : public MySqlWizardTest {
protected:
    void SetUp() override
    {
        MySqlWizardTest::SetUp();
        folder = addFolder(QStringLiteral("TempMySql"));
        a = addContact(folder, {{"Edit1", "Анна"}});
        b = addContact(folder, {{"Edit1", "Борис"}});
        petr = addUser(QStringLiteral("Пётр"), {1});
        olga = addUser(QStringLiteral("Ольга"), {1});
        main->refreshTree();
    }
    MySqlImportResultsWindow* open()
    {
        main->openRegisteredWindow("MySqlImportResultsWindow");
        return MySqlImportResultsWindow::instance();
    }
    // The contacts of a model, with their kinds as shown.
    static QStringList shown(const MySqlNoticeModel* m)
    {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, MySqlNoticeModel::ColContact).data().toString() + ":"
                       + m->index(r, MySqlNoticeModel::ColType).data().toString() + ":"
                       + m->index(r, MySqlNoticeModel::ColName).data().toString();
        return out;
    }
    int openFor(int user)
    {
        return scalar(QStringLiteral("select count(id) from MySqlHintJourn where id_user=%1 and bitCheck=0").arg(user)).toInt();
    }

    int folder = 0;
    qint64 a = 0, b = 0;
    int petr = 0, olga = 0;
};

} // namespace

// Two users notified of one contact: one acceptance closes the notice for
// both, records who accepted it, and the reminder's count drops for both.
// The first tab lists the open notices of every user, also for a user who
// receives none.
TEST_F(Notebook, AcceptingClosesTheNoticeForEveryNotifiedUser)
{
    const QDateTime now = QDateTime::currentDateTime().addSecs(-60);
    notice(a, "INSERT", now, {petr, olga});
    notice(b, "UPDATE", now, {petr, olga});

    MySqlImportResultsWindow* w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pageControl->currentIndex(), 0);
    EXPECT_EQ(shown(w->notices), QStringList({QString::number(a) + ":Внесён контакт:", QString::number(b) + ":Обновлён контакт:"}));
    EXPECT_TRUE(w->bbAccept->isEnabled());

    // The first row's box, then "Принять".
    w->notices->setChecked(0, true);
    w->bbAcceptClick();
    EXPECT_EQ(shown(w->notices), QStringList({QString::number(b) + ":Обновлён контакт:"}));
    EXPECT_EQ(column(QStringLiteral("select j.id_user || ':' || j.bitCheck || ':' || j.id_user_apple || ':' || "
                                    "(j.DateCheck is not null) from MySqlHintJourn j join MySqlHint h on h.id=j.id_MySqlHint "
                                    "where h.id_contacts=%1 order by j.id_user").arg(a)),
              QStringList({QStringLiteral("%1:1:1:true").arg(petr), QStringLiteral("%1:1:1:true").arg(olga)}));
    EXPECT_EQ(openFor(petr), 1);
    EXPECT_EQ(openFor(olga), 1);

    // "Выделить всё" then "Принять" closes the rest.
    w->cbSelectAll->setChecked(true);
    w->cbSelectAllClick();
    w->bbAcceptClick();
    EXPECT_EQ(w->notices->rowCount(), 0);
    EXPECT_EQ(openFor(petr) + openFor(olga), 0);
}

TEST_F(Notebook, FirstTabShowsEveryonesOpenNotices)
{
    notice(a, "INSERT", QDateTime::currentDateTime(), {petr});
    const int stranger = addUser(QStringLiteral("Гость"), {1});
    startAs(stranger);
    MySqlImportResultsWindow* w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->notices->rowCount(), 1);
    // Opening again brings up the same window.
    main->openRegisteredWindow("MySqlImportResultsWindow");
    EXPECT_EQ(MySqlImportResultsWindow::instance(), w);
}

// "Обработано" with both dates today lists what was accepted today, up to
// midnight, with who accepted it; "Принять" is off there.
TEST_F(Notebook, ProcessedTabListsTheDaysAcceptances)
{
    const QDate today = QDate::currentDate();
    notice(a, "INSERT", QDateTime(today.addDays(-3), QTime(9, 0)), {petr}, 1, QDateTime(today, QTime(0, 0, 1)));
    notice(b, "UPDATE", QDateTime(today.addDays(-3), QTime(9, 0)), {petr}, olga, QDateTime(today.addDays(-1), QTime(23, 59, 59)));
    MySqlImportResultsWindow* w = open();
    w->pageControl->setCurrentIndex(1);
    EXPECT_FALSE(w->bbAccept->isEnabled());
    EXPECT_EQ(shown(w->notices), QStringList({QString::number(a) + ":Внесён контакт:" + scalar("select name from tUser where id_user=1").toString()}));
    w->deProcBegin->setDate(today.addDays(-1));
    w->refreshNotices();
    EXPECT_EQ(w->notices->rowCount(), 2);
}

// "Все импортированные": a row per notice of the period and per processor
// (one without while nobody processed it); a date field that holds no date
// leaves the grid as it was.
TEST_F(Notebook, ImportedTabByImportDate)
{
    const QDateTime now = QDateTime::currentDateTime();
    notice(a, "INSERT", now, {petr}, olga, now);
    notice(b, "UPDATE", now, {petr, olga});
    notice(b, "UPDATE", now.addDays(-2), {petr});
    MySqlImportResultsWindow* w = open();
    w->pageControl->setCurrentIndex(2);
    EXPECT_EQ(shown(w->imported),
              QStringList({QString::number(a) + ":Внесён контакт:Ольга", QString::number(b) + ":Обновлён контакт:"}));

    w->deImpBegin->setDate(w->deImpBegin->minimumDate());
    run(QStringLiteral("delete from MySqlHint"));
    w->refreshImported();
    EXPECT_EQ(w->imported->rowCount(), 2);
}

// "Перейти к карточке" leads to the contact of the current row.
TEST_F(Notebook, GoToCardFindsTheContact)
{
    notice(b, "UPDATE", QDateTime::currentDateTime(), {1});
    MySqlImportResultsWindow* w = open();
    ASSERT_EQ(w->notices->rowCount(), 1);
    w->bbGoToCardClick();
    EXPECT_EQ(main->gridContactId(), b);
}
