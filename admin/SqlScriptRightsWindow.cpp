/*
 * Lists the users with a check box each and writes all the ticks back to the database in one call.
 * run() finds or creates the single window, and prepareOnShow() completes the rights rows, loads
 * them and puts back the saved column layout. Clicks change only the model, so nothing is stored
 * until bbApplyClick() collects the rows. Apply and Cancel both end in close(), where the window
 * place and the grid layout are saved.
 */
#include "admin/SqlScriptRightsWindow.h"

#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/ShowDbError.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <tuple>

namespace {
// Used for both saving and restoring the grid layout, so the two calls must keep sharing it.
const QString kSqlRightKey = QStringLiteral("frmSqlRight");
}

SqlScriptRightsWindow::SqlScriptRightsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // Closing destroys the window, so a pointer to it must not be kept past close().
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmSqlRight"));
    setWindowTitle(QStringLiteral("SQL-script"));
    resize(420, 360);
    auto* lay = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Включить клавиши SQL-скрипт в справочниках и карточке контакта"), this);
    heading->setObjectName(QStringLiteral("lblHeading"));
    heading->setWordWrap(true);
    lay->addWidget(heading);
    grid = new GridView(this);
    grid->setObjectName(QStringLiteral("grid"));
    qrySqlRight = new AdminModel(this);
    qrySqlRight->setCaption(QStringLiteral("Name"), QStringLiteral("Пользователь"));
    qrySqlRight->setCaption(QStringLiteral("BitVisible"), QStringLiteral("Показывать SQL-скрипт"));
    qrySqlRight->setCheckColumn(QStringLiteral("BitVisible"));
    grid->setModel(qrySqlRight);
    // The clicked index belongs to the view, so its row is translated to the model's source row
    // before the tick is toggled.
    connect(grid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        qrySqlRight->toggle(grid->gridModel()->sourceRow(index), index.column());
    });
    lay->addWidget(grid, 1);
    std::tie(bbApply, bbCancel) =
        adminkit::buttonRow(this, lay, "bbApply", QStringLiteral("Применить"), "bbCancel", QStringLiteral("Отмена"));
    connect(bbApply, &QPushButton::clicked, this, [this] { showingDbError([this] { bbApplyClick(); }); });
    connect(bbCancel, &QPushButton::clicked, this, &QWidget::close);
    shared::restoreWindowPlace(this);
}

void SqlScriptRightsWindow::run()
{
    SqlScriptRightsWindow* w = SqlScriptRightsWindow::instance();
    if (!w)
        w = new SqlScriptRightsWindow(mainWindowWidget());
    // Runs on each call, also for a window that is already open, so the rows are read again.
    showingDbError([w] { w->prepareOnShow(); });
    w->show();
    w->raise();
}

void SqlScriptRightsWindow::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    grid->saveLayout(kSqlRightKey);
    QWidget::closeEvent(e);
}

void SqlScriptRightsWindow::prepareOnShow()
{
    db::Connection& cn = session::connection();
    // Must come before the select: the join lists only users that have a SQLRight row, so a user
    // without one would be missing.
    cn.exec(QStringLiteral("select spSqlRightSync()"));
    db::Query q(cn,
                QStringLiteral("select r.id_user, r.BitVisible, t.Name from SQLRight r, tUser t "
                               "where t.id_user = r.id_user order by t.Name"));
    adminkit::fill(qrySqlRight, q);
    // id_user stays loaded but is not shown; bbApplyClick() needs it for each row.
    adminkit::showColumns(grid, {QStringLiteral("Name"), QStringLiteral("BitVisible")});
    grid->restoreLayout(kSqlRightKey);
}

void SqlScriptRightsWindow::bbApplyClick()
{
    // Parallel lists: position n in both belongs to one user. User 3 ticked and user 7 not ticked
    // give "{3,7}" and "{1,0}"; an empty grid gives "{}" twice.
    QStringList ids, visible;
    bool mine = false;
    for (int r = 0; r < qrySqlRight->rowCount(); ++r) {
        const int id = qrySqlRight->value(r, QStringLiteral("id_user")).toInt();
        const bool on = qrySqlRight->checked(r, QStringLiteral("BitVisible"));
        ids << QString::number(id);
        visible << (on ? QStringLiteral("1") : QStringLiteral("0"));
        if (id == currentUserId)
            mine = on;
    }
    db::Query q(session::connection(),
                QStringLiteral("select spSqlRightSave(:@ids::integer[], :@visible::smallint[])"));
    q.setParam(QStringLiteral("ids"), QStringLiteral("{%1}").arg(ids.join(QLatin1Char(','))));
    q.setParam(QStringLiteral("visible"), QStringLiteral("{%1}").arg(visible.join(QLatin1Char(','))));
    q.open();
    // The open card shows or hides its close-script button at once.
    if (QWidget* card = topLevelWindow("frmContacts")) {
        if (auto* button = card->findChild<QToolButton*>(QStringLiteral("btnCloseScript")))
            button->setVisible(mine);
    }
    // Reached only when the save did not throw, so after a failure the window stays open with its
    // ticks.
    close();
}
