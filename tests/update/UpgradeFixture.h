#pragma once

#include "platform/db/Connection.h"
#include "sql/installer/UpgradeRunner.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

// Readable texts in failure reports.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// A company database as old as the first release: the compatibility
// functions and the baseline only, no upgrade yet.
class FreshDbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One run of the step list; the log lines and the failing statements are
    // collected.
    schema::RunResult runOnce(QStringList* log = nullptr, QList<schema::StepFailure>* failures = nullptr);

    QString dbName;
    db::Connection conn;
};
