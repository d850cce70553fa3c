#pragma once

#include "tests/contacts/WorkspaceFixture.h"

#include <QTimer>

// The workspace on company database A (the test's own), logged in as user 1
// ("user") with a password; a second company database B on the same
// cluster. The shared connection has passed the password check, as after a
// login.
class SwitchTest : public WorkspaceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static void setPassword(db::Connection& c, int userId, const QString& password);
    // A user of that name in B (a few other users first, so ids differ).
    int addUserInB(const QString& name, const QString& password);
    QVariant scalarIn(db::Connection& c, const QString& sql);
    QVariant mainScalar(const QString& sql) { return scalarIn(main->mainADOConnection, sql); }
    using WorkspaceTest::choose;
    void choose(const QString& shortName);   // the chooser's value, as the user picks it
    // A window of another part of the program, showing.
    QWidget* openOtherWindow();

    QString dbB, baseB;
    db::Connection connB;
    const QString password = QStringLiteral("secret1");
};

// Answers the database password window when it shows.
class PasswordAnswer {
public:
    explicit PasswordAnswer(const QString& typed, bool ok = true);
    int shown = 0;
    QString caption;

private:
    QTimer m_timer;
};
