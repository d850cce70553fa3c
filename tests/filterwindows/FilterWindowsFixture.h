#pragma once

#include "tests/contacts/WorkspaceFixture.h"

#include <functional>

// The workspace with the filter windows installed, folders A and B and
// contacts named (Edit1) in them: Анна and Борис in A, Вера in B.
class FilterWindowsTest : public WorkspaceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    struct Row {
        int step;
        QString field;   // caption
        int ifing;
        QString cr;
        QString join = QStringLiteral("И (все условия)");
        int tree = -1;
    };
    // A saved, translated filter of user 1.
    int savedFilter(const QString& name, const QList<Row>& rows);
    // Runs `act` once the next modal window is open (the picker or the
    // parameter window), then lets the caller's exec() return.
    static void whenModal(std::function<void()> act);
    QStringList namesInGrid() const;   // Edit1 of the grid's contacts, sorted
    int count(const QString& sql) { return scalar(sql).toInt(); }

    int a = 0, b = 0;
    int anna = 0, boris = 0, vera = 0;
};
