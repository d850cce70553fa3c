// Dialling through the softphone: a script of the test's own stands for the
// softphone and writes down every start with its arguments.
#include "mail/phone/SoftphoneDialler.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Messages.h"
#include "tests/support/PgFixture.h"
#include "tests/support/Waits.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

class Softphone : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        calls = dir.filePath(QStringLiteral("calls.txt"));
        // "--stay" keeps it running under its own name (the shell waits for its
        // sleep); every run is written down first.
        writeScript(prog,
                    QStringLiteral("#!/bin/sh\necho \"run:$*\" >> '%1'\n"
                                   "if [ \"$1\" = --stay ]; then sleep 30; fi\n").arg(calls));
        Registry(QStringLiteral("Telephone")).writeString(QStringLiteral("SoftphoneFolder"), dir.path());
        phoneName(prog + QStringLiteral(".exe"));
        phone = std::make_unique<SoftphoneDialler>(conn, nullptr);
        phone->showStatus = [this](const QString& text) { status = text; };
        phone->reportMessage = [](const QString& text) { shared::showMessage(text); };
    }
    void TearDown() override
    {
        if (running.state() != QProcess::NotRunning) {
            running.kill();
            running.waitForFinished(3000);
        }
        phone.reset();
        Registry(QStringLiteral("Telephone")).deleteValue(QStringLiteral("SoftphoneFolder"));
        DbTest::TearDown();
    }
    void writeScript(const QString& name, const QString& text)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void phoneName(const QString& name)
    {
        conn.exec(QStringLiteral("delete from SCH"));
        db::Query(conn, QStringLiteral("insert into SCH (PhoneName) values (:@name)")).bind(QStringLiteral("name"), name).execSQL();
    }
    QStringList runs()
    {
        QFile f(calls);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    // A name of this test process's own: tests running side by side must not
    // see each other's softphone.
    const QString prog = QStringLiteral("tp%1").arg(QCoreApplication::applicationPid());
    QString calls;
    QString status;
    QProcess running;
    std::unique_ptr<SoftphoneDialler> phone;
    ScriptedDialogs dialogs;
};

} // namespace

// A stopped softphone is started and gets the number after the wait, while
// the program goes on; the bottom panel shows the command.
TEST_F(Softphone, StoppedSoftphoneIsStartedThenGetsTheNumber)
{
    EXPECT_FALSE(SoftphoneDialler::softphoneRunning(prog));
    QElapsedTimer clock;
    clock.start();
    phone->callNumber(SoftphoneDialler::onlyDigits(QStringLiteral("+7 (495) 123-45-67")));
    EXPECT_LT(clock.elapsed(), phone->startWait);   // not blocked by the wait
    EXPECT_EQ(status, dir.filePath(prog) + QStringLiteral(" callto:74951234567"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runs().isEmpty(); }, testwait::hungMs));
    EXPECT_EQ(runs(), QStringList{QStringLiteral("run:")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs().size() == 2; }, testwait::hungMs));
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_EQ(runs(), (QStringList{QStringLiteral("run:"), QStringLiteral("run:callto:74951234567")}));
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

// A running softphone gets the number at once.
TEST_F(Softphone, RunningSoftphoneGetsTheNumberAtOnce)
{
    running.start(dir.filePath(prog), {QStringLiteral("--stay")});
    ASSERT_TRUE(running.waitForStarted(testwait::hungMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runs().isEmpty(); }, testwait::hungMs));
    EXPECT_TRUE(SoftphoneDialler::softphoneRunning(prog));
    phone->callNumber(QStringLiteral("88005553535"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs().size() == 2; }, testwait::hungMs));
    EXPECT_EQ(runs().value(1), QStringLiteral("run:callto:88005553535"));
}

// A softphone that cannot be started says so; nothing is dialled later.
TEST_F(Softphone, MissingProgramShowsTheMessage)
{
    const struct {
        const char* name;
        const char* program;
    } cases[] = {{"absent", "nosuchphone.exe"}, {"not executable", "notrunnable"}};
    QFile plain(dir.filePath(QStringLiteral("notrunnable")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const auto& c : cases) {
        dialogs.clear();
        phoneName(QString::fromLatin1(c.program));
        phone->startWait = 100;
        phone->callNumber(QStringLiteral("123"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages().isEmpty(); }, testwait::hungMs)) << c.name;
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Не могу открыть файл.")}) << c.name;
    }
    EXPECT_TRUE(runs().isEmpty());
}

// The folder setting gets a final "/"; a program name is matched with and
// without ".exe".
TEST_F(Softphone, FolderAndProgramName)
{
    const struct {
        const char* folder;
        const char* result;
    } folders[] = {{"", ""}, {"/opt/phone", "/opt/phone/"}, {"/opt/phone/", "/opt/phone/"}, {"  /opt/p  ", "/opt/p/"}};
    for (const auto& c : folders) {
        Registry(QStringLiteral("Telephone")).writeString(QStringLiteral("SoftphoneFolder"), QString::fromLatin1(c.folder));
        EXPECT_EQ(SoftphoneDialler::softphoneFolder(), QString::fromLatin1(c.result)) << c.folder;
    }
    EXPECT_FALSE(SoftphoneDialler::softphoneRunning(QString()));
}
