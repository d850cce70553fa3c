#pragma once

#include "tests/switching/SwitchFixture.h"

#include <QStringList>
#include <QTemporaryDir>

// The main window on company database A (see SwitchTest), a folder of its
// own for archives, and the databases a test makes, dropped afterwards.
class BackupTest : public SwitchTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A short name not taken yet; its database is dropped after the test.
    QString newBaseName(const char* stem);
    bool databaseExists(const QString& fullName);
    int databaseCount();
    // A fingerprint of every table's rows of a database.
    QString contentOf(const QString& fullName);
    // A backup of the database in use through the window: true when made.
    bool backUp(const QString& file);
    // The main window's connection opened again as a new login role (a
    // member of the owner role) with a password, over the loopback
    // listener; the role is dropped after the test.
    QString loginWithPassword(const char* stem, const QString& secret, bool mayCreateDatabases);

    QTemporaryDir folder;
    QStringList madeDatabases;
    int counter = 0;
};
