/*
 * Shows one role's rights to columns as a grid of check boxes and stores them back in a single
 * call. loadRole fills the model from the server, clicks change only that model through
 * toggleCell, and saveRole sends the model's state for the role that roleId() gives at that
 * moment. The boxes are linked in two pairs, TYPE with OnlyRead and ControlExit with StopExit, and
 * the pairs are applied at each click, not when saving.
 */
#include "admin/ColumnRightsDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/IMainWindow.h"

#include <QTreeView>

namespace adminkit {

void toggleLinked(AdminModel* model, int row, const QString& column,
                  const QList<QPair<QString, QString>>& leaderFollower)
{
    // When the toggle is refused, the linked box must stay as it was too.
    if (!model->toggle(row, model->columnIndex(column)))
        return;
    // Read after the toggle, so this is the new state. With both boxes clear, ticking OnlyRead
    // gives on = true and matches the follower, so TYPE is ticked as well; ticking TYPE matches no
    // branch and leaves OnlyRead alone.
    const bool on = model->checked(row, column);
    for (const auto& [leader, follower] : leaderFollower) {
        if (!on && column.compare(leader, Qt::CaseInsensitive) == 0)
            model->setChecked(row, follower, false);
        if (on && column.compare(follower, Qt::CaseInsensitive) == 0)
            model->setChecked(row, leader, true);
    }
}

} // namespace adminkit

ColumnRightsDialog::ColumnRightsDialog(QWidget* parent)
    : RoleRightsDialog("frmGroupColumn", QStringLiteral("Доступ к столбцам"), parent)
{
    grid = new GridView(this);
    grid->setObjectName(QStringLiteral("grid"));
    qryColumns = new AdminModel(this);
    const std::pair<const char*, const char*> captions[] = {{"RusName", "Столбцы"},
                                                            {"TYPE", "Разрешить"},
                                                            {"OnlyRead", "Только чтение"},
                                                            {"ControlExit", "Заполнять"},
                                                            {"StopExit", "Принудительно"}};
    for (const auto& [column, caption] : captions) {
        qryColumns->setCaption(QString::fromLatin1(column), QString::fromUtf8(caption));
        // RusName stays plain text; the other four columns become check boxes.
        if (QLatin1String(column) != QLatin1String("RusName"))
            qryColumns->setCheckColumn(QString::fromLatin1(column));
    }
    grid->setModel(qryColumns);
    connect(grid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        // The clicked index belongs to the view, so its row is translated to the model's own row
        // before the toggle.
        if (qryColumns->isCheckColumn(i.column()))
            toggleCell(grid->gridModel()->sourceRow(i), qryColumns->result()->columnName(i.column()));
    });
    body->addWidget(grid);
}

void ColumnRightsDialog::run()
{
    ColumnRightsDialog window(mainWindowWidget());
    showingDbError([&window] { window.openRoles(); });
    window.exec();
}

void ColumnRightsDialog::toggleCell(int row, const QString& column)
{
    adminkit::toggleLinked(qryColumns, row, column,
                           {{QStringLiteral("TYPE"), QStringLiteral("OnlyRead")},
                            {QStringLiteral("ControlExit"), QStringLiteral("StopExit")}});
}

void ColumnRightsDialog::loadRole()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_ACCESSCOLUMN :@id_role"));
    q.setParam(QStringLiteral("id_role"), roleId());
    adminkit::fill(qryColumns, q);
    // The id is not among the shown columns but stays in the result, where saveRole reads it.
    adminkit::showColumns(grid,
                          {QStringLiteral("RusName"), QStringLiteral("TYPE"), QStringLiteral("OnlyRead"),
                           QStringLiteral("ControlExit"), QStringLiteral("StopExit")});
    // The window shows every right's column whole.
    grid->widenWindowToColumns();
}

void ColumnRightsDialog::showEvent(QShowEvent* event)
{
    RoleRightsDialog::showEvent(event);
    grid->widenWindowToColumns();
}

void ColumnRightsDialog::saveRole()
{
    // The arrays are parallel: all five are taken from the same unchanged model, so one position
    // in each stands for one row.
    db::Query q(
        session::connection(),
        QStringLiteral("select spSaveColumnRights(:@id_role, :@ids::integer[], :@t::smallint[], :@ro::smallint[], "
                       ":@ce::smallint[], :@se::smallint[])"));
    q.setParam(QStringLiteral("id_role"), roleId());
    q.setParam(QStringLiteral("ids"), adminkit::arrayOf(qryColumns, QStringLiteral("id")));
    q.setParam(QStringLiteral("t"), adminkit::arrayOf(qryColumns, QStringLiteral("TYPE")));
    q.setParam(QStringLiteral("ro"), adminkit::arrayOf(qryColumns, QStringLiteral("OnlyRead")));
    q.setParam(QStringLiteral("ce"), adminkit::arrayOf(qryColumns, QStringLiteral("ControlExit")));
    q.setParam(QStringLiteral("se"), adminkit::arrayOf(qryColumns, QStringLiteral("StopExit")));
    q.open();
}
