/*
 * Runs a Python OData server as a child process and sets up a test workspace, the transfer engine
 * and the wizard around it. SetUp builds the workspace before the server; TearDown takes down the
 * wizard, the engine link, the server and the workspace, in that order. Tests either link the
 * engine directly, save settings and call transfer, or drive the wizard page by page through
 * openWizard, next and choose.
 */
#include "tests/onec/OneCFixture.h"
#include "tests/support/Waits.h"

#include "exchange/OneCTransferWizard.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/TreeList.h"

#include <QComboBox>
#include <QLineEdit>
#include <stdexcept>

OneCBase::OneCBase(const QString& mode)
{
    QStringList args{QStringLiteral(TARVIX_ODATA_FIXTURE)};
    if (!mode.isEmpty())
        args << mode;
    process.start(QStringLiteral(TARVIX_PYTHON), args);
    // The process id exists only once the process has started, so the tether is made after this
    // wait and before the wait for output.
    if (process.waitForStarted(testwait::hungMs))
        tether = peers::ServerTether(peers::killScript(process.processId()));
    if (!process.waitForReadyRead(testwait::hungMs))
        throw std::runtime_error("the OData fixture did not start");
    // The script's first output line is read as the port, which address() then puts into the URL.
    port = process.readLine().trimmed().toInt();
}

OneCBase::~OneCBase()
{
    // Closing the script's standard input comes first; if it has not ended ten seconds later it is
    // killed. The tether is released only after both waits.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
    tether.release();
}

void OneCTest::SetUp()
{
    WorkspaceTest::SetUp();
    // Settings stored by an earlier run would otherwise show up in the fields of a new wizard.
    Registry().deleteKey(QStringLiteral("frm1c"));
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit4 double precision;"
                       "ALTER TABLE Contacts ADD COLUMN Edit5 integer;"
                       "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit4', 'Оборот', 0), ('Edit5', 'Активен', 0)"));
    base = std::make_unique<OneCBase>();
}

void OneCTest::TearDown()
{
    if (wizard) {
        wizard->close();
        // A test that deletes the wizard itself must also null the pointer, or it would be deleted
        // twice here.
        delete wizard;
        wizard = nullptr;
    }
    if (OneCTransferEngine* engine = OneCTransferEngine::instance())
        engine->release();
    base.reset();
    WorkspaceTest::TearDown();
}

void OneCTest::link(OneCBase& b)
{
    ASSERT_TRUE(OneCTransferEngine::shared()->connect1C(b.address(), QStringLiteral("secret"), QStringLiteral("Админ")));
}

void OneCTest::saveSettings(const QString& query, int folder, const QList<QStringList>& fields, const QString& code)
{
    // Old rows go first, so a test can save again with another folder or start code and still have
    // one set.
    run(QStringLiteral("delete from \"1c_query\"; delete from \"1c_tree\"; delete from \"1c_table\"; delete from \"1c_code\";"
                       "delete from \"1c_fields\""));
    db::Query(conn, QStringLiteral("insert into \"1c_query\" (id, Query) values (1, :@q)")).bind(QStringLiteral("q"), query).execSQL();
    db::Query(conn, QStringLiteral("insert into \"1c_tree\" (id, id_tree) values (1, :@t)")).bind(QStringLiteral("t"), folder).execSQL();
    run(QStringLiteral("insert into \"1c_table\" (id, Name) values (1, 'Контрагенты')"));
    db::Query(conn, QStringLiteral("insert into \"1c_code\" (id, CODE, GUIDE) values (1, :@c, 'Контрагенты')"))
        .bind(QStringLiteral("c"), code)
        .execSQL();
    for (const QStringList& f : fields)
        db::Query(conn, QStringLiteral("insert into \"1c_fields\" (MSSQL, \"1c\", \"1c_type\") values (:@m, :@c, :@t)"))
            .bind(QStringLiteral("m"), f.value(0))
            .bind(QStringLiteral("c"), f.value(1))
            .bind(QStringLiteral("t"), f.value(2))
            .execSQL();
}

OneCTransferEngine::TransferResult OneCTest::transfer()
{
    return OneCTransferEngine::shared()->transferRows(params, 1, {});
}

OneCTransferWizard* OneCTest::openWizard(OneCBase& b)
{
    wizard = new OneCTransferWizard;
    wizard->show();
    wizard->edPath->setText(b.address());
    wizard->edAdm->setText(QStringLiteral("Админ"));
    wizard->edPwd->setText(QStringLiteral("secret"));
    return wizard;
}

void OneCTest::next(int expectedPage)
{
    // Passing the current page's number checks that the wizard refused to move on. A failed ASSERT
    // leaves only this helper, not the calling test.
    wizard->bbNextClick();
    ASSERT_EQ(wizard->page(), expectedPage) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
}

QTreeWidgetItem* OneCTest::attribute(const QString& path) const
{
    // "Банк<>БИК" gives two parts, the top node "Банк" and its child "БИК"; a path without "<>"
    // gives one part and returns the top node itself.
    const QStringList parts = path.split(QStringLiteral("<>"));
    for (int i = 0; i < wizard->tree1C->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = wizard->tree1C->topLevelItem(i);
        if (top->text(0) != parts.first())
            continue;
        if (parts.size() == 1)
            return top;
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->text(0) == parts.last())
                return top->child(c);
    }
    throw std::runtime_error("no attribute node " + path.toStdString());
}

void OneCTest::choose(const QString& path, const QString& caption)
{
    QComboBox* box = wizard->choiceOf(attribute(path));
    ASSERT_NE(box, nullptr);
    const int index = box->findText(caption);
    ASSERT_GE(index, 0) << caption.toStdString();
    box->setCurrentIndex(index);
}
