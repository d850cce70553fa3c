#pragma once

#include "platform/db/Query.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QDialog>
#include <functional>

// A company database with the warehouse routines, the session's user 1 and
// the program's messages answered by a script.
class WarehouseTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void run(const QString& sql) { conn.exec(sql); }
    QVariant scalar(const QString& sql);
    // A nGuide row; its id.
    qint64 node(const QString& name, qint64 parent = 0);
    // A picture row of a node; its id.
    qint64 picture(qint64 node, const QByteArray& bytes = QByteArray("x"));
    // Answers the modal windows of the nomenclature (position dialog,
    // pictures) in place of a person.
    void answerModal(std::function<int(QDialog*)> answer);

    ScriptedDialogs dialogs;

private:
    std::function<int(QDialog*)> m_savedRunModal;
};
