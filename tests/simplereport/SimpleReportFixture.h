#pragma once

#include "tests/contacts/WorkspaceFixture.h"

#include <functional>

// The workspace with the simple report windows installed and:
//   contact  Edit1    Edit2 (guide "Город")  Edit3   DateEdit1    page "Заказы" (Товар, Сумма)
//   anna     Анна     Синий                  5       2009-03-05   стол 10.5, стул 20
//   boris    Борис    Красный (under Синий)  -       2100-01-01   -
//   obrien   O'Brien  -                      -       -            -
//   vera     Вера     -                      вера    -            шкаф 7
// and a second, empty page "Цвета" (field Цвет).
class SimpleReportTest : public WorkspaceTest {
public:
    struct Out {
        QString table, field, rus, oper;
        bool guide = false;
    };
    struct Cond {
        QString lb, ltable, lfield;
        int ifing = 1;
        QString label, right, rtable, rfield;
        QString rb, link = QStringLiteral("and");
        bool lguide = false;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    // A stored report written row by row, as the wizard writes it.
    int store(const QString& name, const QList<Out>& outs, const QList<Cond>& conds);
    // The report's rows as "a|b" lines (null as "~"), sorted; "ERR" for the
    // condition marker.
    QStringList runRows(int reportId);
    // Runs `act` once the next modal window is open, then closes it.
    static void whenModal(std::function<void()> act);
    int count(const QString& sql) { return scalar(sql).toInt(); }

    int folder = 0;
    int anna = 0, boris = 0, obrien = 0, vera = 0;
    int blue = 0, red = 0;
};
