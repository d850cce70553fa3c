#pragma once

#include "card/ColumnMapModel.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "projects/ProjectWindows.h"
#include "projects/ProjectsWindow.h"
#include "projects/ProjectFiltersDialog.h"
#include "tests/contacts/WorkspaceFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QAction>
#include <QDialog>
#include <QItemSelectionModel>
#include <QSplitter>

// The workspace with the projects window joined to it, a folder of contacts
// named in Edit1 (the contact panel shows Edit1) and helpers that write
// project fields, projects, stages and payments.
class ProjectsTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        for (const char* key : {"frmProjects", "frmProjectsFilters"})
            Registry().deleteKey(QString::fromLatin1(key));
        installProjectWindows();
        run(QStringLiteral("insert into Field_AppearName (id_user, Field_Name_Eng) values (1, 'Edit1')"));
        folder = addFolder(QStringLiteral("Клиенты"));
    }
    void TearDown() override
    {
        projectsRunModal = [](QDialog* d) { return d->exec(); };
        delete ProjectFiltersDialog::instance();
        delete ProjectsWindow::instance();
        WorkspaceTest::TearDown();
    }
    int contact(const QString& name) { return addContact(folder, {{QStringLiteral("Edit1"), name}}); }
    // Loads the folder into the contacts grid and puts the grid on the contact.
    void showContacts(int contactId)
    {
        main->refreshTree();
        choose(folder);
        main->locateContact(contactId);
    }
    // A catalogue field of a level ("PROJECTS", "Stage", "Payment") with its column.
    int field(const QString& level, const QString& caption, int type, const QString& guide = QString(), int currency = 0,
              int ext = 0)
    {
        db::Query q(conn, QStringLiteral("insert into PROJECTS_FIELDS (Field, StringType, TableName, GuideName, Type_Field, "
                                         "bitCurrency, ExtField) values (:@f, '', :@t, :@g, :@k, :@c, :@e) returning id"));
        q.setParam(QStringLiteral("f"), caption);
        q.setParam(QStringLiteral("t"), level);
        q.setParam(QStringLiteral("g"), guide.isEmpty() ? QVariant() : QVariant(guide));
        q.setParam(QStringLiteral("k"), type);
        q.setParam(QStringLiteral("c"), currency);
        q.setParam(QStringLiteral("e"), ext);
        q.open();
        const int id = q.fieldByName(QStringLiteral("id")).toInt();
        const QString table = level == QLatin1String("PROJECTS") ? QStringLiteral("PROJECTS")
                              : level == QLatin1String("Stage") ? QStringLiteral("PROJECTS_STAGE")
                                                                : QStringLiteral("PROJECTS_PAYMENT");
        const QString sqlType = type == 2 ? QStringLiteral("integer") : type == 3 ? QStringLiteral("double precision")
                                : type == 4 ? QStringLiteral("timestamp") : QStringLiteral("varchar(250)");
        run(QStringLiteral("alter table %1 add column \"%2\" %3").arg(table).arg(id).arg(sqlType));
        return id;
    }
    int insertId(const QString& sql)
    {
        db::Query q(conn, sql + QStringLiteral(" returning id"));
        q.open();
        return q.fieldByName(QStringLiteral("id")).toInt();
    }
    // A row of PROJECTS or PROJECTS_STAGE under its parent, with values of user columns.
    int child(const QString& table, const QString& parent, int parentId, const QString& setColumns, const QString& values)
    {
        return insertId(QStringLiteral("insert into %1 (%2, id_user, DateCreate%3) values (%4, 1, now()%5)")
                            .arg(table, parent, setColumns.isEmpty() ? QString() : QStringLiteral(", ") + setColumns)
                            .arg(parentId)
                            .arg(values.isEmpty() ? QString() : QStringLiteral(", ") + values));
    }
    int project(int contactId, const QString& setColumns = QString(), const QString& values = QString())
    {
        return child(QStringLiteral("PROJECTS"), QStringLiteral("id_contacts"), contactId, setColumns, values);
    }
    int stage(int projectId, const QString& setColumns = QString(), const QString& values = QString())
    {
        return child(QStringLiteral("PROJECTS_STAGE"), QStringLiteral("id_projects"), projectId, setColumns, values);
    }
    int payment(int stageId)
    {
        return insertId(QStringLiteral("insert into PROJECTS_PAYMENT (id_stage, id_user, DateCreate) values (%1, 1, now())").arg(stageId));
    }
    int filter(const QString& name, const QString& sql)
    {
        db::Query q(conn, QStringLiteral("insert into PROJECTS_FILTERS (Name, SQL_Script, FlagDelete, FlagDefault) "
                                         "values (:@n, :@s, 0, 0) returning id"));
        q.setParam(QStringLiteral("n"), name);
        q.setParam(QStringLiteral("s"), sql);
        q.open();
        return q.fieldByName(QStringLiteral("id")).toInt();
    }
    // The script of a project event, written as the event editor writes it:
    // into the database's row of that event, a row added only when it has none.
    void event(const QString& name, const QString& script)
    {
        db::Query q(conn, QStringLiteral("with u as (update PROJECTS_EVENT set SQL_SCRIPT = :@s where Event = :@e returning id) "
                                         "insert into PROJECTS_EVENT (Event, SQL_SCRIPT) select :@e, :@s "
                                         "where not exists (select 1 from u)"));
        q.setParam(QStringLiteral("e"), name);
        q.setParam(QStringLiteral("s"), script);
        q.execSQL();
    }
    // Opens the window for the contacts grid's current contact, as the menu item does.
    ProjectsWindow* open()
    {
        QAction* item = main->menuItem(QStringLiteral("mmProjects"));
        item->setVisible(true);
        item->trigger();
        return ProjectsWindow::instance();
    }
    static QList<qint64> ids(const ProjectGrid& g)
    {
        QList<qint64> out;
        GridModel* m = g.grid->gridModel();
        for (int i = 0; i < m->displayRowCount(); ++i)
            out << g.data->value(m->sourceRowAt(i), QStringLiteral("id")).toLongLong();
        return out;
    }
    // A move the user makes in a grid: the grid has the focus.
    static void userMove(ProjectsWindow* w, ProjectGrid& g, int displayRow)
    {
        QApplication::setActiveWindow(w);
        g.grid->view()->setFocus();
        g.grid->setCurrentSourceRow(g.grid->gridModel()->sourceRowAt(displayRow));
    }
    // Makes the cell of a field in the focused row (the first row when none) the current one.
    static void focusColumn(ProjectGrid& g, const QString& field)
    {
        int row = g.grid->currentSourceRow();
        if (row < 0 && g.rowCount() > 0)
            row = g.grid->gridModel()->sourceRowAt(0);
        const QModelIndex idx = g.grid->gridModel()->indexForSourceRow(row, g.columnOf(field));
        g.grid->view()->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    static void clickHeader(ProjectGrid& g, const QString& field)
    {
        QHeaderView* h = g.grid->header();
        const QPoint at(h->sectionViewportPosition(g.columnOf(field)) + 5, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    }

    int folder = 0;
};
