#pragma once

#include "tests/contacts/WorkspaceFixture.h"
#include "tests/support/MariaDbPeer.h"

#include <QDateTime>
#include <functional>
#include <memory>

class QDialog;

// The workspace logged in as the first administrator, with the import's
// windows registered, and a MariaDB server on 127.0.0.1 shared by the tests
// of a suite (each test makes its own source database).
class MySqlWizardTest : public WorkspaceTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The shared server; a test that needs it is skipped when it cannot start.
    peers::MariaDbPeer* maria();
    // A notice of the import about a contact, with a journal row for each
    // user (processed ones with their processor and time); its id.
    qint64 notice(qint64 contact, const QString& type, const QDateTime& when, const QList<int>& users,
                  int processedBy = 0, const QDateTime& processedAt = QDateTime());
    QStringList column(const QString& sql);   // the first column of every row, as text
    // Answers the modal dialogs of the wizard in place of a person.
    void answerModal(std::function<int(QDialog*)> answer);

    static std::unique_ptr<peers::MariaDbPeer> s_maria;
    static QString s_whyNot;
};
