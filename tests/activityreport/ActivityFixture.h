#pragma once

#include "tests/contacts/WorkspaceFixture.h"

#include <QStringList>

class GridView;

// The workspace with the report windows installed; closes whatever report
// window a test left open.
class ActivityReportTest : public WorkspaceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Each row of the grid as its cells' shown texts (the grid's own draw
    // hook applied), joined by "|", for the named columns.
    static QStringList shownRows(GridView* grid, const QStringList& columns);
    int count(const QString& sql) { return scalar(sql).toInt(); }
    // Frees the windows closed meanwhile.
    static void settle();
};
