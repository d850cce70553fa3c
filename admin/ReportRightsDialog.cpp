/*
 * Lets a role's access to two lists of reports be edited as check marks and saved together. The
 * constructor builds both grids with one helper, run() opens the roles and shows the window, and
 * loadRole fills both models for the chosen role. Clicks change the models only; saveRole then
 * sends both in a single call.
 */
#include "admin/ReportRightsDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/IMainWindow.h"

#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

ReportRightsDialog::ReportRightsDialog(QWidget* parent)
    : RoleRightsDialog("frmGroupReport", QStringLiteral("Доступ к отчетам"), parent)
{
    // Makes a grid with its model and stores the model in the member passed by reference, so
    // qryAdvReport and qryReport are set before loadRole can use them.
    auto grid = [this](const char* name, AdminModel*& model, const QString& nameCaption) {
        auto* g = new GridView(this);
        g->setObjectName(QString::fromLatin1(name));
        model = new AdminModel(this);
        model->setCaption(QStringLiteral("Name"), nameCaption);
        model->setCaption(QStringLiteral("Type"), QStringLiteral("Разрешить"));
        model->setCheckColumn(QStringLiteral("Type"));
        g->setModel(model);
        // The click handler runs long after this helper has returned, so it keeps its own copies
        // of the two pointers.
        AdminModel* m = model;
        connect(g->view(), &QAbstractItemView::clicked, this,
                [g, m](const QModelIndex& i) { m->toggle(g->gridModel()->sourceRow(i), i.column()); });
        return g;
    };
    body->addWidget(new QLabel(QStringLiteral("Отчеты"), this));
    gridAdv = grid("gridAdv", qryAdvReport, QStringLiteral("Наименование"));
    body->addWidget(gridAdv);
    auto* simpleHeading = new QLabel(QStringLiteral("Простые отчеты"), this);
    simpleHeading->hide();
    body->addWidget(simpleHeading);
    // The model behind this grid must exist although the grid is hidden, because loadRole and
    // saveRole use both models without a check.
    gridSimple = grid("gridSimple", qryReport, QStringLiteral("Отчет"));
    gridSimple->hide();
    body->addWidget(gridSimple);
}

void ReportRightsDialog::run()
{
    ReportRightsDialog window(mainWindowWidget());
    showingDbError([&window] { window.openRoles(); });
    window.exec();
}

void ReportRightsDialog::loadRole()
{
    // Each model is paired with its own grid and query, so the two lists go through the same
    // steps. The columns are chosen after the fill, once the rows of the new role are in.
    for (auto [model, grid, sql] : {std::tuple{qryAdvReport, gridAdv, "exec SELECT_ACCESSADVREPORT :@id_role"},
                                    std::tuple{qryReport, gridSimple, "exec SELECT_ACCESSREPORT :@id_role"}}) {
        db::Query q(session::connection(), QString::fromLatin1(sql));
        q.setParam(QStringLiteral("id_role"), roleId());
        adminkit::fill(model, q);
        adminkit::showColumns(grid, {QStringLiteral("Name"), QStringLiteral("Type")});
    }
}

// Sends each list as two parallel arrays, ids and check marks: reports 4 and 7 with only 7 allowed
// pair 4 with 0 and 7 with 1. Unchecked rows are sent too, so that a permission can be taken away.
// The hidden list cannot be clicked, so its marks go back as they were loaded.
void ReportRightsDialog::saveRole()
{
    db::Query q(session::connection(),
                QStringLiteral("select spSaveReportRights(:@id_role, :@r::integer[], :@rt::smallint[], :@a::integer[], "
                               ":@at::smallint[])"));
    q.setParam(QStringLiteral("id_role"), roleId());
    q.setParam(QStringLiteral("r"), adminkit::arrayOf(qryReport, QStringLiteral("id_report")));
    q.setParam(QStringLiteral("rt"), adminkit::arrayOf(qryReport, QStringLiteral("Type")));
    q.setParam(QStringLiteral("a"), adminkit::arrayOf(qryAdvReport, QStringLiteral("id_advreport")));
    q.setParam(QStringLiteral("at"), adminkit::arrayOf(qryAdvReport, QStringLiteral("Type")));
    q.open();
}
