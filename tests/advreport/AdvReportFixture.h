#pragma once

#include "tests/design/DesignFixture.h"

// A company database with three contacts and what the advanced reports read
// of them, and two ordinary logins (DesignTest):
//   contact    edit1   num1  dt1               g1 (guide)  page rows ("1", id_user)
//   anna       Анна    10    2024-03-05 14:30  Синий       стол, стул (user 1)
//   boris      NULL     5    NULL              -           -
//   vera       Вера     7    2024-01-02 09:00  -           шкаф (user 1)
// Anna has a live project with a live stage holding a live and a deleted
// payment; Boris a deleted project with a live stage and payment. The change
// journal: Anna and Boris created (user 1), one other entry of Anna.
class AdvReportTest : public DesignTest {
protected:
    void SetUp() override;

    int anna = 0, boris = 0, vera = 0;
    int livePayment = 0;
    QString page;        // the page table's name
    QString adminName;   // name of user 1
};
