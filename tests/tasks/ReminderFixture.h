/*
 * Gives reminder tests a workspace with the task windows installed, and shortcuts for writing
 * reminders and reading back what the program stored. A test makes a contact in the shared folder,
 * then either opens the reminder window for it or inserts a row directly, and checks the tables
 * with the query helpers. The windows are reached through static instances and some modes are
 * globals, so TearDown clears both before the workspace goes.
 */
#pragma once

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "tasks/TaskMain.h"
#include "tasks/TaskWindows.h"
#include "tasks/ReminderDialog.h"
#include "tasks/ReminderJournalWindow.h"
#include "tests/contacts/WorkspaceFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>

// The workspace with the reminder windows joined to the main window, a
// folder and contacts; reminders may be saved without message text unless a
// test says otherwise.
class ReminderTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        Registry(QStringLiteral("ReopenTask")).writeString(QStringLiteral("bitText"), QStringLiteral("1"));
        Registry(QStringLiteral("ReopenTask")).writeString(QStringLiteral("bitBlick"), QStringLiteral("1"));
        Registry().deleteKey(QStringLiteral("frmUserTask"));
        Registry().deleteKey(QStringLiteral("frmUserTaskList"));
        installTaskWindows();
        folder = addFolder(QStringLiteral("Клиенты"));
    }
    void TearDown() override
    {
        // The journal is a child of the main window, so both windows go while the workspace still
        // stands; deleting a null instance does nothing.
        delete ReminderDialog::instance();
        delete ReminderJournalWindow::instance();
        userTaskEditMode = 0;
        taskFromGrid = false;
        taskFromJournal = false;
        copiedTaskId = 0;
        WorkspaceTest::TearDown();
    }
    int contact(const QString& name) { return addContact(folder, {{QStringLiteral("Edit1"), name}}); }
    // A new reminder window for the contact (the list holds it), with a task.
    ReminderDialog* newReminder(int contactId, const QString& task)
    {
        reminders::createNewTask(contactId, QString(), false);
        ReminderDialog::instance()->edText->setText(task);
        return ReminderDialog::instance();
    }
    // Cells follow the order of `columns`, not of the select list; a query without rows gives an
    // empty list.
    QList<QVariantList> rowsOf(const QString& sql, const QStringList& columns)
    {
        db::Query q(conn, sql);
        q.open();
        QList<QVariantList> out;
        for (q.first(); !q.eof(); q.next()) {
            QVariantList row;
            for (const QString& c : columns)
                row << q.fieldByName(c);
            out << row;
        }
        return out;
    }
    int count(const QString& sql) { return scalar(sql).toInt(); }
    // A reminder row written directly; its key.
    int reminder(int contactId, int userId, const QString& dueSql, int done, const QString& notes = QStringLiteral("Звонок"))
    {
        // `dueSql` is pasted in as an SQL expression while the other arguments are bound, so a
        // literal date must bring its own quotes. Each row gets a fresh GroupNumber and so starts
        // as a group of its own.
        db::Query q(conn, QStringLiteral("insert into UserTask (id_contacts, id_user, notes, big_notes, DateTime, IsExecuted, "
                                         "VTime, bitExcellent, GroupNumber) values (:@c, :@u, :@notes, '', %1, :@done, 0, 0, "
                                         "'{' || upper(gen_random_uuid()::text) || '}') returning id_usertask")
                              .arg(dueSql));
        q.setParam(QStringLiteral("c"), contactId);
        q.setParam(QStringLiteral("u"), userId);
        q.setParam(QStringLiteral("notes"), notes);
        q.setParam(QStringLiteral("done"), done);
        q.open();
        return q.fieldByName(QStringLiteral("id_usertask")).toInt();
    }

    int folder = 0;
};
