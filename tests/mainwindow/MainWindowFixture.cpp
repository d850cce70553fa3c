#include "tests/mainwindow/MainWindowFixture.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/MainMenu.h"
#include "shell/HelperModule.h"

#include <QAction>

void MainWindowTest::SetUp()
{
    DbTest::SetUp();
    Registry root;
    for (const char* key : {"ReopenTask", "ReopenMainTable", "AllTroubleNone", "TypeScrollMainTable", "frmFilm"})
        root.deleteKey(QString::fromLatin1(key));
    root.deleteValue(QStringLiteral("Talk_Sec"));
    startAs(1);
}

void MainWindowTest::TearDown()
{
    helper.reset();
    main.reset();
    CurrentUserId = 0;
    DbTest::TearDown();
}

void MainWindowTest::startAs(int userId)
{
    helper.reset();
    main.reset();
    main = std::make_unique<TfrmMain>();
    main->mainADOConnection.open(params);
    CurrentUserId = userId;
    helper = std::make_unique<TDMFunction::Module>();
}

void MainWindowTest::grantMenu(int role, const QList<int>& menuIds)
{
    for (int id : menuIds)
        conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) values (%1, %2)").arg(id).arg(role));
}

void MainWindowTest::setModules(int sch, int adv, int project)
{
    conn.exec(QStringLiteral("delete from SCH"));
    conn.exec(QStringLiteral("insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) "
                             "values (1, %1, %2, %3, 0)").arg(sch).arg(adv).arg(project));
}

QVariant MainWindowTest::scalar(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

std::string MainWindowTest::visibleItems() const
{
    QStringList names;
    for (auto it = main->mainMenu->items().cbegin(); it != main->mainMenu->items().cend(); ++it)
        if (it.value()->isVisible())
            names << it.key();
    names.sort();
    return names.join(QLatin1Char(' ')).toStdString();
}

std::string MainWindowTest::shownButtons() const
{
    QStringList names;
    for (TToolButton* b : main->mainToolButtons)
        if (b->shown())
            names << b->objectName();
    names.sort();
    return names.join(QLatin1Char(' ')).toStdString();
}
