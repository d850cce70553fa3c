#pragma once

#include "tests/switching/SwitchFixture.h"

#include <QTemporaryDir>

#include <functional>

class QProgressBar;

namespace sheet { struct Workbook; struct Sheet; }

// Database A (the test's own, the program in it) with a configuration of
// every kind; workbooks saved from it and applied as new databases.
class MigrationTest : public SwitchTest {
protected:
    void TearDown() override;

    // Fields of every type, a guide tree, pages, states, task kinds, checks,
    // auto-calculations, reports, a role with rights of every kind, filters,
    // design and window places of users 1 and `otherUser`.
    void fillConfiguration();
    // Saves A through the save window; the workbook's path.
    QString saveThroughWindow(const QString& fileName = QStringLiteral("a.xlsx"));
    // Applies the workbook as "CRM" + name through the apply window.
    void applyThroughWindow(const QString& file, const QString& name);
    QString newName(const char* stem);
    bool databaseExists(const QString& fullName);
    // Rows of a statement, each row's values joined by "|".
    static QStringList rows(db::Connection& c, const QString& sql);
    // A connection to a database made by the test.
    db::Connection& open(const QString& fullName);

    // The last window's progress bar: the highest value it showed, its maximum.
    int progressPeak = 0, progressMaximum = 0;
    // Called each time that bar moves on, on the window's thread, before the
    // work goes on: a test steps in between two steps of the work there.
    std::function<void()> onProgress;

    QTemporaryDir dir;
    QStringList created;
    int otherUser = 0;

private:
    void watchProgress(QProgressBar* bar);
    std::vector<std::unique_ptr<db::Connection>> m_opened;
    int m_counter = 0;
};

// A sheet of a workbook by name, for editing a saved workbook.
sheet::Sheet& sheetOf(sheet::Workbook& book, const char* name);
// The 0-based column of a sheet's header cell.
int columnOf(const sheet::Sheet& sh, const char* name);
