/*
 * Fills the workflow tables for a test, drives the contacts-tasks window and reads the outcome
 * back. SetUp empties the tables, after which a test builds from the top down: state() returns the
 * id that stage() needs, and stage() the one that member() needs. openWindow() follows once the
 * rows exist, because the tree shows what it read on opening. focus(), select() and listed() reach
 * the window through its static instance, so they need it open. journal() and userName() query the
 * database and work without it.
 */
#pragma once

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "tasks/TaskGrid.h"
#include "tasks/workflow/WorkflowRecords.h"
#include "tasks/workflow/ContactWorkJournalDialog.h"
#include "tasks/workflow/ContactTasksWindow.h"
#include "tests/tasks/ReminderFixture.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>

// The reminder workspace with a scheme of states and stages of our own and
// the contacts-tasks window at hand.
class WorkflowTest : public ReminderTest {
protected:
    void SetUp() override
    {
        // The base comes first, since run() below needs its connection.
        ReminderTest::SetUp();
        Registry().deleteKey(QStringLiteral("frmMyTask"));
        Registry().deleteKey(QStringLiteral("frmJournTake"));
        // Leaves the tables empty but promises nothing about the next ids, so tests keep the
        // returned ids and do not assume 1, 2, 3.
        run(QStringLiteral("delete from TaskCondition; delete from ListCondition; delete from Contact_Responsible"));
    }
    void TearDown() override
    {
        // Both windows close before the base is torn down. A test that never opened them is fine,
        // as deleting null does nothing.
        delete ContactWorkJournalDialog::instance();
        delete ContactTasksWindow::instance();
        ReminderTest::TearDown();
    }
    int state(const QString& name)
    {
        // "returning id" makes the insert yield a row, from which the new id is read. Later calls
        // get higher ids, so the order of calls is the order of the scheme.
        db::Query q(conn, QStringLiteral("insert into ListCondition (name, FlagDelete) values (:@n, 0) returning id"));
        return q.bind(QStringLiteral("n"), name).run().fieldByName(QStringLiteral("id")).toInt();
    }
    int stage(int stateId, const QString& name, int days)
    {
        db::Query q(conn, QStringLiteral("insert into TaskCondition (name, FlagDelete, id_condition, CurDay) "
                                         "values (:@n, 0, :@s, :@d) returning id"));
        q.setParam(QStringLiteral("n"), name);
        q.setParam(QStringLiteral("s"), stateId);
        q.setParam(QStringLiteral("d"), days);
        return q.run().fieldByName(QStringLiteral("id")).toInt();
    }
    // A contact in the folder with its workflow record.
    int member(const QString& name, int userId, int stageId, const QDate& begin, const QDate& end, int out = 0)
    {
        const int c = contact(name);
        // The same user is stored as responsible and as creator. A stageId of 0 means no stage,
        // and out = 1 sets Flag_Delete for a contact that no longer participates. Both dates are
        // stored at midnight.
        db::Query q(conn, QStringLiteral(
            "insert into Contact_Responsible (id_contacts, id_user, id_user_create, date_create, id_TaskCondition, "
            "date_begin, date_end, Flag_Delete) values (:@c, :@u, :@u, getdate(), :@s, :@b, :@e, :@f)"));
        q.setParam(QStringLiteral("c"), c);
        q.setParam(QStringLiteral("u"), userId);
        q.setParam(QStringLiteral("s"), stageId);
        q.setParam(QStringLiteral("b"), QDateTime(begin, QTime(0, 0)));
        q.setParam(QStringLiteral("e"), QDateTime(end, QTime(0, 0)));
        q.setParam(QStringLiteral("f"), out);
        q.execSQL();
        return c;
    }
    ContactTasksWindow* openWindow()
    {
        workflow::mmCustTaskClick();
        return ContactTasksWindow::instance();
    }
    // States have positive tree ids and stages negative ones, which keeps equal ids of the two
    // tables apart: focus(7) is state 7, focus(-7) is stage 7.
    void focus(int treeId) { ContactTasksWindow::instance()->structureTree->setCurrentItem(ContactTasksWindow::instance()->treeNode(treeId)); }
    // Selects the rows of these contacts, the first one current.
    void select(const QList<int>& contacts)
    {
        GridView* g = ContactTasksWindow::instance()->gridForContacts;
        g->view()->clearSelection();
        bool first = true;
        for (int c : contacts) {
            const int row = ContactTasksWindow::instance()->qryContacts->findRow(QStringLiteral("id_contacts"), c);
            // A failed ASSERT leaves this helper but not the calling test, which goes on with a
            // partial selection.
            ASSERT_GE(row, 0) << "contact " << c << " not listed";
            // The first row is made current; the others are added with Select and no Clear flag,
            // so the rows chosen before stay selected.
            if (first)
                g->setCurrentSourceRow(row);
            else
                g->view()->selectionModel()->select(g->gridModel()->indexForSourceRow(row),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
            first = false;
        }
    }
    QList<qint64> listed() const
    {
        QList<qint64> out;
        for (int r = 0; r < ContactTasksWindow::instance()->listRowCount(); ++r)
            out << ContactTasksWindow::instance()->qryContacts->value(r, QStringLiteral("id_contacts")).toLongLong();
        // Sorted by id, so tests can compare without depending on the order of the grid.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Runs `act` on the next modal window once it is shown.
    static void onModal(std::function<void(QWidget*)> act)
    {
        // Call this before the code that opens the window, because a modal call does not return
        // until it is closed. The timer fires inside the event loop, and while no modal window is
        // up the helper queues itself again. act is captured by copy, as the caller's object may
        // be gone by then.
        QTimer::singleShot(0, [act] {
            if (QWidget* w = QApplication::activeModalWidget())
                act(w);
            else
                onModal(act);
        });
    }
    // The journal rows of a contact: operation, old, new.
    QList<QStringList> journal(int contactId)
    {
        QList<QStringList> out;
        for (const QVariantList& r : rowsOf(QStringLiteral("select operation, old_value, new_value from journal_task "
                                                           "where id_contacts=%1 order by id").arg(contactId),
                                            {QStringLiteral("operation"), QStringLiteral("old_value"),
                                             QStringLiteral("new_value")}))
            out << QStringList{r[0].toString(), r[1].toString(), r[2].toString()};
        return out;
    }
    QString userName(int id) { return scalar(QStringLiteral("select name from tUser where id_user=%1").arg(id)).toString(); }
    // Two-digit day and month: 5 March 2024 gives "05.03.2024".
    static QString d(const QDate& date) { return date.toString(QStringLiteral("dd.MM.yyyy")); }
};
