/*
 * Prepares and clears the state the filter window tests share: two folders, three contacts and
 * helpers that store a filter, answer a modal window and name the grid's contacts. SetUp builds on
 * the workspace fixture; TearDown removes the windows before the workspace under them.
 */
#include "tests/filterwindows/FilterWindowsFixture.h"

#include "platform/db/Query.h"
#include "reports/FilterWindows.h"
#include "reports/FilterDesignerWindow.h"
#include "reports/FilterListWindow.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>

void FilterWindowsTest::SetUp()
{
    WorkspaceTest::SetUp();
    // A fatal failure in the base only returns from the base, so it has to be checked here.
    if (HasFatalFailure())
        return;
    installFilterWindows();
    a = addFolder(QStringLiteral("A"));
    b = addFolder(QStringLiteral("B"));
    anna = addContact(a, {{QStringLiteral("Edit1"), QStringLiteral("Анна")}, {QStringLiteral("Edit3"), QStringLiteral("1.5")}});
    boris = addContact(a, {{QStringLiteral("Edit1"), QStringLiteral("Борис")}, {QStringLiteral("DateEdit1"), QDate(2024, 3, 5).startOfDay()}});
    vera = addContact(b, {{QStringLiteral("Edit1"), QStringLiteral("Вера")}});
    main->refreshTree();
    choose(a);
}

void FilterWindowsTest::TearDown()
{
    filterModified = false;
    if (FilterDesignerWindow::instance())
        FilterDesignerWindow::instance()->close();
    // close() may already have destroyed the designer, so instance() is asked again; deleting null
    // does nothing.
    delete FilterDesignerWindow::instance();
    delete FilterListWindow::instance();
    delete FilterFieldListWindow::instance();
    QApplication::processEvents();
    WorkspaceTest::TearDown();
}

int FilterWindowsTest::savedFilter(const QString& name, const QList<Row>& rows)
{
    db::Query ins(conn, QStringLiteral("exec INSERT_FILTERSNAME :@name, 1, :@id OUTPUT"));
    ins.bind(QStringLiteral("name"), name).execSQL();
    const int id = ins.paramValue(QStringLiteral("id")).toInt();
    for (const Row& r : rows) {
        db::Query q(conn, QStringLiteral("exec INSERT_STRINGFILTERS :@f, :@field, :@ifing, :@cr, :@join, 0, :@step, 1, "
                                         ":@tree, '', :@out OUTPUT"));
        q.setParam(QStringLiteral("f"), id);
        q.setParam(QStringLiteral("field"), r.field);
        q.setParam(QStringLiteral("ifing"), r.ifing);
        q.setParam(QStringLiteral("cr"), r.cr);
        q.setParam(QStringLiteral("join"), r.join);
        q.setParam(QStringLiteral("step"), r.step);
        q.setParam(QStringLiteral("tree"), r.tree);
        q.execSQL();
    }
    // Translates the stored rows, so it must come after the last insert.
    db::Query make(conn, QStringLiteral("exec FILTERS_MAKES :@f, :@e OUTPUT"));
    make.bind(QStringLiteral("f"), id).execSQL();
    return id;
}

void FilterWindowsTest::whenModal(std::function<void()> act)
{
    // The timer fires once events are processed, normally inside the window's own exec(), so
    // whenModal goes before the call that opens the window.
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        act();
        // Ends exec() even when an assertion left act early. The pointers are compared first
        // because act may have destroyed modal.
        if (modal && QApplication::activeModalWidget() == modal && modal->isVisible())
            modal->close();
    });
}

QStringList FilterWindowsTest::namesInGrid() const
{
    QStringList out;
    for (qint64 id : gridContacts())
        out << (id == anna ? QStringLiteral("Анна") : id == boris ? QStringLiteral("Борис")
                : id == vera ? QStringLiteral("Вера") : QString::number(id));
    std::sort(out.begin(), out.end());
    return out;
}
