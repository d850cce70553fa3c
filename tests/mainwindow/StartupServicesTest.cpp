// Start-up services: the login's busy flag after a failure, the template
// database only read at start-up, and helper-module card services.
#include "tests/mainwindow/MainWindowFixture.h"

#include "platform/db/Query.h"
#include "shell/CardServices.h"
#include "shell/FilesAndFolders.h"
#include "shell/LoginCore.h"
#include "shell/CrmLoginDialog.h"
#include "sql/installer/SchemaInstaller.h"
#include "tests/support/ScriptedDialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <stdexcept>

using StartupServices = MainWindowTest;

namespace {

QString templateDb() { return schema::SchemaInstaller::templateDatabase(); }

// Renames template tables away for the scope, as on a template that never
// had them.
class TemplateWithout {
public:
    explicit TemplateWithout(QStringList tables) : m_tables(std::move(tables))
    {
        for (const QString& t : m_tables)
            testdb::execAdmin(QStringLiteral("ALTER TABLE %1 RENAME TO %1_away").arg(t), templateDb());
    }
    ~TemplateWithout()
    {
        for (const QString& t : m_tables)
            testdb::execAdmin(QStringLiteral("ALTER TABLE %1_away RENAME TO %1").arg(t), templateDb());
    }

private:
    QStringList m_tables;
};

bool templateHas(const QString& table)
{
    db::Connection c;
    c.open(testdb::adminParams(templateDb()));
    db::Query q(c, QStringLiteral("select (to_regclass(:@t) is not null)::int as n"));
    q.setParam(QStringLiteral("t"), table);
    q.open();
    return q.fieldByName(QStringLiteral("n")).toInt() == 1;
}

} // namespace

// The start-up and the login's version check only read the template: a
// template without its version and settings tables is at version 0, the
// start-up completes and nothing is created there.
TEST_F(StartupServices, TheTemplateIsOnlyReadAtStartup)
{
    const TemplateWithout away({QStringLiteral("tversionnumberupdate"), QStringLiteral("tversionnumber"),
                                QStringLiteral("tusertasksetting")});
    EXPECT_FALSE(login::templateVersionNewer(params, 0));
    ScriptedDialogs dialogs;
    runStartup();
    EXPECT_GT(main->sessionStatId, 0);
    for (const char* t : {"tversionnumberupdate", "tversionnumber", "tusertasksetting"})
        EXPECT_FALSE(templateHas(QString::fromLatin1(t))) << t;
}

// An unexpected failure inside the login (here the message window itself
// failing once) leaves "Вход" working: the next attempt logs in.
TEST_F(StartupServices, LoginWorksAgainAfterAnUnexpectedFailure)
{
    testdb::execAdmin(QStringLiteral("update tVersionNumberUpdate set VersionUpdate = 999999 where id = 1"), templateDb());
    struct Restore {
        ~Restore()
        {
            testdb::execAdmin(QStringLiteral("update tVersionNumberUpdate set VersionUpdate = 0 where id = 1"),
                              templateDb());
        }
    } restore;
    main->mainADOConnection.close();
    CrmLoginDialog dlg(main.get());
    dlg.prepareOnShow();
    dlg.cbServers->setEditText(testdb::socketDir() + QLatin1Char(':') + QString::number(testdb::tcpPort()));
    dlg.edBase->setText(baseName);
    dlg.findChild<QRadioButton*>(QStringLiteral("rbNT"))->setChecked(true);
    dlg.edName->setText(QStringLiteral("user"));
    dlg.edPassword->setText(QString());

    QStringList shown;
    bool failOnce = true;
    setDialogResponder([&](const DialogRequest& rq) {
        shown << rq.text;
        if (failOnce) {
            failOnce = false;
            throw std::runtime_error("message window failed");
        }
        DialogReply r;
        r.result = Answer::Ok;
        return r;
    });
    auto* open = dlg.findChild<QPushButton*>(QStringLiteral("btnOpen"));
    open->click();
    EXPECT_FALSE(dlg.loginBusy);
    EXPECT_FALSE(dlg.loginOk);
    open->click();
    setDialogResponder(nullptr);
    EXPECT_FALSE(dlg.loginBusy);
    EXPECT_TRUE(dlg.loginOk) << shown.join('|').toStdString();
}

// Copying a contact's additional information takes each row with its
// children and the multi-guide values; nothing of other contacts.
TEST_F(StartupServices, CopyAdditionalInfoTakesRowsChildrenAndGuides)
{
    const int a = insertContact({}), b = insertContact({}), other = insertContact({});
    conn.exec(QStringLiteral("insert into Contacts_AdditionalInfo (id, id_parent, name, comment, comment8, id_contacts) values "
                             "(901, 0, 'Реквизиты', 'ИНН', 'x8', %1), (902, 901, 'Банк', 'БИК', null, null), "
                             "(903, 0, 'Чужое', '', null, %2)")
                 .arg(a)
                 .arg(other));
    conn.exec(QStringLiteral("select setval(pg_get_serial_sequence('contacts_additionalinfo', 'id'), 1000)"));
    conn.exec(QStringLiteral("insert into Contacts_MGuide (id_guide, id_contacts, Field) values (5, %1, 'Edit1'), (6, %2, 'Edit1')")
                  .arg(a)
                  .arg(other));
    shared::copyContactAdditionalInfo(a, b);
    db::Query q(conn, QStringLiteral(
        "select p.name, p.comment, p.comment8, c.name as child, c.comment as child_comment, c.id_contacts as child_contact "
        "from Contacts_AdditionalInfo p join Contacts_AdditionalInfo c on c.id_parent = p.id "
        "where p.id_contacts = :@b"));
    q.setParam(QStringLiteral("b"), b);
    q.open();
    ASSERT_EQ(q.result()->rowCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("name")).toString(), QStringLiteral("Реквизиты"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("comment8")).toString(), QStringLiteral("x8"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("child")).toString(), QStringLiteral("Банк"));
    EXPECT_TRUE(q.fieldByName(QStringLiteral("child_contact")).isNull());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts_AdditionalInfo where id_contacts = %1").arg(b)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id_guide::text, ',') from Contacts_MGuide where id_contacts = %1").arg(b))
                  .toString(),
              QStringLiteral("5"));
}

// The HTML card's pictures are written under their names into the picture
// folder, never outside it; no grid means no current contact.
TEST_F(StartupServices, BrowserImagesStayInTheirFolderAndNoGridMeansNoContact)
{
    EXPECT_EQ(shared::currentContactId(), -1);
    const QString folder = shared::imageFolder();
    const QString outside = QDir(folder).absoluteFilePath(QStringLiteral("../escaped_h13b.gif"));
    QFile::remove(outside);
    conn.exec(QStringLiteral("insert into Browser_Image (Name, BImage, IntOrder) values "
                             "('head_h13b.gif', 'GIF89a'::bytea, 1), ('../escaped_h13b.gif', 'bad'::bytea, 2)"));
    shared::saveBrowserImages();
    QFile head(folder + QStringLiteral("head_h13b.gif"));
    ASSERT_TRUE(head.open(QIODevice::ReadOnly));
    EXPECT_EQ(head.readAll(), QByteArray("GIF89a"));
    EXPECT_FALSE(QFile::exists(outside));
    QFile escaped(folder + QStringLiteral("escaped_h13b.gif"));
    EXPECT_TRUE(escaped.exists());
    head.remove();
    escaped.remove();
}
