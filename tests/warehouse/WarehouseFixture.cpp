/*
 * Sets up the session user and guards the nomenclature's modal hook around each test, and gives
 * the tests short ways to insert rows and read one value. The hook is saved in SetUp and put back
 * in TearDown, so an answer set through answerModal ends with its test.
 */
#include "tests/warehouse/WarehouseFixture.h"

#include "shell/Session.h"
#include "warehouse/NomenclatureDialog.h"

void WarehouseTest::SetUp()
{
    DbTest::SetUp();
    currentUserId = 1;
    currentUserName = QStringLiteral("user");
    m_savedRunModal = NomenclatureDialog::runDialog;
}

void WarehouseTest::TearDown()
{
    NomenclatureDialog::runDialog = m_savedRunModal;
    DbTest::TearDown();
}

QVariant WarehouseTest::scalar(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    // Without a row the result is an invalid QVariant, which toInt() reads as 0; otherwise only
    // the first column of the first row counts.
    return q.isEmpty() ? QVariant() : q.fieldByName(q.fieldNames().first());
}

qint64 WarehouseTest::node(const QString& name, qint64 parent)
{
    db::Query q(conn, QStringLiteral("insert into nGuide (NamePos, id_parent) values (:@n, :@p) returning id"));
    q.setParam(QStringLiteral("n"), name);
    q.setParam(QStringLiteral("p"), parent);
    q.open();
    return q.fieldByName(QStringLiteral("id")).toLongLong();
}

qint64 WarehouseTest::picture(qint64 nodeId, const QByteArray& bytes)
{
    db::Query q(conn, QStringLiteral("insert into nGuideBmp (id_guide, Message, CurImage) values (:@g, '', :@b) returning id"));
    q.setParam(QStringLiteral("g"), nodeId);
    q.setParam(QStringLiteral("b"), bytes);
    q.open();
    const qint64 id = q.fieldByName(QStringLiteral("id")).toLongLong();
    // The id is known only after the insert, so a second statement copies it into id_sort, which
    // gives each picture its own sort value.
    run(QStringLiteral("update nGuideBmp set id_sort = id where id = %1").arg(id));
    return id;
}

void WarehouseTest::answerModal(std::function<int(QDialog*)> answer)
{
    NomenclatureDialog::runDialog = std::move(answer);
}
