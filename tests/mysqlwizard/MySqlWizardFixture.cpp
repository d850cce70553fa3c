/*
 * Prepares and clears the state the import tests run in. Setup removes the windows' registry keys,
 * registers the windows and saves the hook that runs modal dialogs; teardown destroys the windows
 * and puts the hook back. The MariaDB server starts on the first maria() call and is kept until
 * the suite ends.
 */
#include "tests/mysqlwizard/MySqlWizardFixture.h"

#include "exchange/ExchangeWindows.h"
#include "exchange/MySqlWindowsKit.h"
#include "exchange/MySqlImportWizard.h"
#include "exchange/MySqlImportResultsWindow.h"
#include "exchange/MySqlPreviewWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QDialog>

std::unique_ptr<peers::MariaDbPeer> MySqlWizardTest::s_maria;
QString MySqlWizardTest::s_whyNot;

namespace {
std::function<int(QDialog*)> g_savedRunModal;
bool g_tried = false;
}

void MySqlWizardTest::SetUpTestSuite()
{
    g_tried = false;
}

void MySqlWizardTest::TearDownTestSuite()
{
    if (s_maria)
        s_maria->finish(::testing::UnitTest::GetInstance()->Failed());
    s_maria.reset();
}

void MySqlWizardTest::SetUp()
{
    WorkspaceTest::SetUp();
    for (const char* key : {"frmMySqlMove", "frmMySqlNotebook", "frmMySqlAdd", "frmMySqlContacts", "frmShowTable"})
        Registry().deleteKey(QString::fromLatin1(key));
    installExchangeWindows();
    g_savedRunModal = mysqlwindows::runDialog;
}

void MySqlWizardTest::TearDown()
{
    // The windows go before the workspace they were opened in. Deleting a null instance does
    // nothing, so a test need not have opened them all.
    delete MySqlPreviewWindow::instance();
    delete MySqlImportWizard::instance();
    delete MySqlImportResultsWindow::instance();
    QApplication::processEvents();
    mysqlwindows::runDialog = g_savedRunModal;
    WorkspaceTest::TearDown();
}

peers::MariaDbPeer* MySqlWizardTest::maria()
{
    // Only one start is attempted per suite: after a failure g_tried keeps later calls from trying
    // again, and they return null while s_whyNot keeps the reason.
    if (!s_maria && !g_tried) {
        g_tried = true;
        s_maria = peers::MariaDbPeer::start(&s_whyNot);
    }
    return s_maria.get();
}

qint64 MySqlWizardTest::notice(qint64 contact, const QString& type, const QDateTime& when, const QList<int>& users,
                               int processedBy, const QDateTime& processedAt)
{
    db::Query ins(conn, QStringLiteral("insert into MySqlHint (id_contacts, TypeInfo, DateInfo, flNew) "
                                       "values (:@c, :@t, :@d, 0) returning id"));
    const qint64 id = ins.bind("c", contact).bind("t", type).bind("d", when).run().fieldByName("id").toLongLong();
    for (int user : users) {
        db::Query j(conn, QStringLiteral("insert into MySqlHintJourn (id_MySqlHint, bitCheck, id_user, DateCheck, id_user_apple) "
                                         "values (:@h, :@b, :@u, :@d, :@a)"));
        // A processedBy of 0 means still open: bitCheck is 0 and both the date and the processor
        // are null. Otherwise every user's row gets the same processor and time.
        j.bind("h", id).bind("b", processedBy ? 1 : 0).bind("u", user);
        j.bind("d", processedBy ? QVariant(processedAt) : QVariant());
        j.bind("a", processedBy ? QVariant(processedBy) : QVariant());
        j.execSQL();
    }
    return id;
}

QStringList MySqlWizardTest::column(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << q.value(q.recNo(), q.fieldNames().value(0)).toString();
    return out;
}

void MySqlWizardTest::answerModal(std::function<int(QDialog*)> answer)
{
    mysqlwindows::runDialog = std::move(answer);
}
