#include "mail/LetterSearchWindow.h"
#include "mail/UnsortedMailWindow.h"
#include "mail/MailClientSettingsDialog.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>

using namespace mail;

namespace {

class PostSetting : public MailTest {
protected:
    QLineEdit* edit(MailClientSettingsDialog& w, const char* name)
    {
        return w.findChild<QLineEdit*>(QLatin1String(name));
    }
    ScriptedDialogs dialogs;
};

UserMailFlags flagsOf(const char* on)
{
    UserMailFlags r;
    const QString s = QString::fromLatin1(on);
    r.pop3 = s.contains(QLatin1Char('P'));
    r.smtp = s.contains(QLatin1Char('S'));
    r.alarm = s.contains(QLatin1Char('A'));
    r.showOnlyHint = s.contains(QLatin1Char('H'));
    r.onlyUserCard = s.contains(QLatin1Char('O'));
    r.noSort = s.contains(QLatin1Char('N'));
    return r;
}

QString flagLetters(const UserMailFlags& r)
{
    QString s;
    if (r.pop3) s += QLatin1Char('P');
    if (r.smtp) s += QLatin1Char('S');
    if (r.alarm) s += QLatin1Char('A');
    if (r.showOnlyHint) s += QLatin1Char('H');
    if (r.onlyUserCard) s += QLatin1Char('O');
    if (r.noSort) s += QLatin1Char('N');
    return s;
}

} // namespace

// The administration grid's rules: P POP3, S SMTP, A alarm, H hint only,
// O own cards, N unsorted.
TEST(PostSettingRules, ClickingAFlagFollowsItsRules)
{
    const struct {
        const char* before;
        MailFlagColumn clicked;
        const char* after;
    } cases[] = {
        {"", MailFlagColumn::Pop3, "PO"},
        {"PAHON", MailFlagColumn::Pop3, "H"},
        {"", MailFlagColumn::Alarm, "PA"},
        {"PA", MailFlagColumn::Alarm, "P"},
        {"", MailFlagColumn::ShowOnlyHint, "PAH"},
        {"PAH", MailFlagColumn::ShowOnlyHint, "PA"},
        {"", MailFlagColumn::OnlyUserCard, "PO"},
        {"", MailFlagColumn::NoSort, "PN"},
        {"", MailFlagColumn::Smtp, "S"},
        {"PS", MailFlagColumn::Smtp, "P"},
    };
    for (const auto& c : cases) {
        UserMailFlags r = flagsOf(c.before);
        toggleMailFlag(r, c.clicked);
        EXPECT_EQ(flagLetters(r), QString::fromLatin1(c.after)) << c.before << " " << int(c.clicked);
    }
}

// Nobody using the program's mail: item 0 stays unchecked and the settings
// hidden; a save with all POP3 fields empty deletes the user's POP3 row and
// writes his SMTP account.
TEST_F(PostSetting, EmptyPop3FieldsDeleteTheAccount)
{
    setAccount(110);
    conn.exec(QStringLiteral("update CONSTANTS_POP3 set UsePop3 = 0"));
    MailClientSettingsDialog w;
    w.prepareOnShow();
    EXPECT_EQ(w.checkListBox->item(0)->text(), QStringLiteral("Клиент в программе"));
    EXPECT_EQ(w.checkListBox->item(0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(w.findChild<QTabWidget*>(QStringLiteral("PageControl"))->isHidden());
    EXPECT_FALSE(w.adminLoaded());
    EXPECT_EQ(edit(w, "edPop3Password")->text(), QStringLiteral("secret"));
    for (const char* name : {"edPop3Host", "edPop3Port", "edPop3User", "edPop3Password", "edPath"})
        edit(w, name)->setText(QStringLiteral("  "));
    edit(w, "edSmtpHost")->setText(QStringLiteral(" smtp.local "));
    edit(w, "edSmtpPassword")->setText(QStringLiteral("pw"));
    ASSERT_TRUE(w.bbYesClick());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CONSTANTS_POP3")).toInt(), 0);
    EXPECT_EQ(column(QStringLiteral("select Host from CONSTANTS_SMTP where id_user = 1")), QStringList{"smtp.local"});
    EXPECT_NE(scalar(QStringLiteral("select Password from CONSTANTS_SMTP where id_user = 1")).toString(), QStringLiteral("pw"));
    EXPECT_EQ(readMailClientSettings(conn, 1).smtp.password, QStringLiteral("pw"));
}

// The administration save: every user gets this window's server and folder,
// each with his own flags and his mail switch on, but not the
// administrator's mailbox login and password, which stay in his own rows;
// item 0 then shows checked.
TEST_F(PostSetting, TheAdministrationSaveGivesEveryUserHisFlags)
{
    setAccount(110);
    const int olga = addUser(QStringLiteral("Ольга"), {2});
    {
        MailClientSettingsDialog w;
        w.prepareOnShow();
        w.checkListBox->item(0)->setCheckState(Qt::Checked);
        w.loadAdminGrid();
        ASSERT_TRUE(w.adminLoaded());
        QList<UserMailFlags> rows = readUserMailFlags(conn);
        int olgaRow = -1;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].idUser == olga)
                olgaRow = i;
        ASSERT_GE(olgaRow, 0);
        w.gridSettingClick(olgaRow, MailFlagColumn::ShowOnlyHint);
        ASSERT_TRUE(w.bbYesClick());
    }
    EXPECT_EQ(column(QStringLiteral("select concat_ws('/', Host, UserName, PATH = '%1', UsePop3, Alarm, ShowOnlyHint) "
                                    "from CONSTANTS_POP3 where id_user = %2").arg(store.path()).arg(olga)),
              QStringList{"127.0.0.1/t/1/1/1"});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CONSTANTS_POP3 where id_user = %1 and Password is not null").arg(olga))
                  .toInt(), 0);
    EXPECT_EQ(column(QStringLiteral("select concat_ws('/', UsePop3, Alarm) from CONSTANTS_POP3 where id_user = 1")),
              QStringList{"1/0"});
    EXPECT_EQ(scalar(QStringLiteral("select postWrite from tUser where id_user = %1").arg(olga)).toInt(), 1);
    MailClientSettingsDialog again;
    again.prepareOnShow();
    EXPECT_EQ(again.checkListBox->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(again.adminLoaded());
}

// An ordinary login (a member of the user role only), signed in as a
// colleague outside the administrators' role who holds the mail-client
// window's menu item, works the unsorted mail, the search and the settings
// of his own accounts; the administration of other users' accounts is not
// loaded for him.
TEST_F(PostSetting, AnOrdinaryLoginWorksTheMailWindows)
{
    setAccount(110);
    const int olga = addUser(QStringLiteral("Ольга"), {2});
    const int colleague = colleagueWithUser1sMail(QStringLiteral("Пётр"));
    // The mail-client window's menu item, which its POP3 period needs.
    conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) values (68, 2)"));
    conn.exec(QStringLiteral("insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, FromDateCreate) "
                             "values (1, 'x@q.ru', 'me@crm.ru', 'hello', '{G1}', 1, now())"));
    signInOrdinary(colleague, QStringLiteral("tx_post"));
    {
        UnsortedMailWindow* w = UnsortedMailWindow::mmPostNoListClick();
        w->tbFullListClick();
        w->pmMarkReadClick();
        w->tbNoSortClick();
        dialogs.queueResult(Answer::Ok);
        w->pmDeleteClick();
        delete w;
        LetterSearchWindow* find = LetterSearchWindow::shared();
        find->setSearchText(QStringLiteral("hello"));
        find->bbFindClick();
        delete find;
        MailClientSettingsDialog s;
        s.prepareOnShow();
        EXPECT_FALSE(s.adminLoaded());
        EXPECT_EQ(s.findChild<QLineEdit*>(QStringLiteral("edPop3Password"))->text(), QStringLiteral("secret"));
        s.findChild<QLineEdit*>(QStringLiteral("edSmtpHost"))->setText(QStringLiteral("smtp.local"));
        EXPECT_TRUE(s.bbYesClick());
    }
    main->mainADOConnection.close();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3")).toInt(), 0);
    EXPECT_EQ(column(QStringLiteral("select Host from CONSTANTS_SMTP where id_user = %1").arg(colleague)),
              QStringList{"smtp.local"});
    EXPECT_EQ(column(QStringLiteral("select Host || '/' || (Password is not null) from CONSTANTS_POP3 "
                                    "where id_user = %1").arg(colleague)),
              QStringList{"127.0.0.1/true"});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CONSTANTS_POP3 where id_user = %1").arg(olga)).toInt(), 0);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Значений не найдено.")});
}

// The settings area keeps the height the user gave it from one opening to
// the next, whichever button closes the window; closed while hidden (item 0
// unchecked) it keeps the height it had.
TEST_F(PostSetting, TheSettingsAreaKeepsItsHeight)
{
    setAccount(110);
    Registry key(QStringLiteral("frmPostCustomers"));
    key.deleteValue(QStringLiteral("FrameH"));
    auto settingsHeight = [](MailClientSettingsDialog& w) { return w.findChild<QTabWidget*>(QStringLiteral("PageControl"))->height(); };
    auto open = [](MailClientSettingsDialog& w, int height) {
        w.prepareOnShow();
        w.resize(700, height);
        w.show();
    };
    int kept = 0;
    {
        MailClientSettingsDialog w;
        open(w, 900);
        const int before = settingsHeight(w);
        auto* split = w.findChild<QSplitter*>(QStringLiteral("splSettings"));
        const QList<int> sizes = split->sizes();
        split->setSizes({sizes[0] + 120, sizes[1] - 120});
        kept = settingsHeight(w);
        ASSERT_EQ(kept, before - 120);
        w.findChild<QPushButton*>(QStringLiteral("bbNo"))->click();
    }
    EXPECT_EQ(key.readInteger(QStringLiteral("FrameH")), kept);
    {
        MailClientSettingsDialog w;
        open(w, 1000);
        EXPECT_EQ(settingsHeight(w), kept);
        w.checkListBox->item(0)->setCheckState(Qt::Unchecked);
        w.close();
    }
    EXPECT_EQ(key.readInteger(QStringLiteral("FrameH")), kept);
}
