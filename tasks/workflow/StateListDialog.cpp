/*
 * Shows the undeleted states of the scheme and lets the user add, rename and delete them. Each
 * command works on the current row, writes to ListCondition and then calls openList(), so the grid
 * is filled from the database and not patched. A state that still has stages is not deleted, and
 * deleting only sets a mark. Two helpers in the workflow namespace, one that shows a query in the
 * grid and one that finds the current id, serve the list of stages as well.
 */
#include "tasks/workflow/StateListDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskGrid.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Object name and settings key in one; the constructor reads the size under it and closeEvent()
// saves under it.
const QString kConditionListKey = QStringLiteral("frmConditionList");

QString strsStateDel, strsStateDelGuide, strsStateErDel, strsStateTitle1, strsStateTitle2, strsStateTitle3, strsStateTitle4;

const NamedString kConditionListStrings[] = {
    {&strsStateDel, "Удаление", "Deletion"},
    {&strsStateDelGuide, "Вы уверены, что желаете удалить данное значение из справочника?",
     "Do you really want to delete the value?"},
    {&strsStateErDel, "Данное значение содержит связанные с ним задачи. Удаление не произведено.",
     "The value has tasks linked to it. Nothing was deleted."},
    {&strsStateTitle1, "Ввод нового состояния", "New state"},
    {&strsStateTitle2, "Введите состояние:", "Enter the state:"},
    {&strsStateTitle3, "Наименование состояния", "State name"},
    {&strsStateTitle4, "Введите наименование:", "Enter the name:"},
};

} // namespace

namespace workflow {

// Puts an opened query into the grid and selects a row. The query has to deliver id, since both
// the selection here and schemeCurrentId() look it up in the model. layoutRestored belongs to the
// calling window and is passed by reference, so its value lasts from one reload to the next.
void showSchemeList(GridView* grid, TaskGridModel* model, db::Query& q, const QString& key, bool& layoutRestored,
                    int focusId)
{
    taskforms::showResult(grid, model, q, {"id", "UserName", "DateTime"});
    taskforms::restoreLayoutOnce(grid, key, layoutRestored);
    // An id that is not in the result gives -1, just like focusId 0, and the first row is taken
    // instead. With an empty result no row is set.
    const int row = focusId > 0 ? model->findRow(QStringLiteral("id"), focusId) : -1;
    if (row >= 0)
        grid->setCurrentSourceRow(row);
    else if (model->rowCount() > 0)
        grid->setCurrentSourceRow(0);
}

// Returns 0 for no current row and for an empty model, so callers need only test for an id above 0
// before they act.
int schemeCurrentId(const GridView* grid, const TaskGridModel* model)
{
    const int r = grid->currentSourceRow();
    return r < 0 || model->rowCount() == 0 ? 0 : model->value(r, QStringLiteral("id")).toInt();
}

// Unlike the list of stages, this window opens on an empty scheme too, since the first state is
// entered here.
void mmListsConditionClick()
{
    StateListDialog* w = StateListDialog::instance();
    if (!w)
        w = new StateListDialog(nullptr);
    // The window has WA_DeleteOnClose and is gone after exec(); w must not be used past this line.
    w->exec();
}

} // namespace workflow

StateListDialog::StateListDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    applyNamedStrings(kConditionListStrings);
    setObjectName(kConditionListKey);
    setWindowTitle(QStringLiteral("Список состояний"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Wraps a handler so that buttons and the double click run it inside runCommand.
    auto guard = [this](void (StateListDialog::*handler)()) {
        return [this, handler] { runCommand([this, handler] { (this->*handler)(); }); };
    };
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    tbPlus = taskforms::toolButton(this, bar, "tbPlus", QStringLiteral("Добавить состояние"),
                                   QStyle::SP_FileDialogNewFolder);
    tbEdit = taskforms::toolButton(this, bar, "tbEdit", QStringLiteral("Редактировать состояние"),
                                   QStyle::SP_FileDialogDetailedView);
    tbDelete = taskforms::toolButton(this, bar, "tbDelete", QStringLiteral("Удалить состояние"), QStyle::SP_TrashIcon);
    bar->addStretch(1);
    lay->addLayout(bar);
    // Also sets qryList, which the caption below needs.
    gridForConstructor = taskforms::readOnlyGrid(this, "gridForConstructor", qryList);
    qryList->setCaption(QStringLiteral("name"), QStringLiteral("Наименование"));
    lay->addWidget(gridForConstructor, 1);
    bbNone = taskforms::pushButton(this, taskforms::buttonRow(lay), "bbNone", QStringLiteral("Выход"));
    connect(tbPlus, &QToolButton::clicked, this, guard(&StateListDialog::tbPlusClick));
    connect(tbEdit, &QToolButton::clicked, this, guard(&StateListDialog::tbEditClick));
    connect(tbDelete, &QToolButton::clicked, this, guard(&StateListDialog::tbDeleteClick));
    connect(gridForConstructor->view(), &QAbstractItemView::doubleClicked, this, guard(&StateListDialog::tbEditClick));
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    resize(taskforms::storedSize(kConditionListKey, QStringLiteral("WidthForm"), 400),
           taskforms::storedSize(kConditionListKey, QStringLiteral("HeightForm"), 500));
}

void StateListDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Loads on a real opening only. A show sent by the window system, as after minimising, keeps
    // the rows and the selection.
    if (!e->spontaneous())
        runCommand([this] { openList(); });
}

void StateListDialog::closeEvent(QCloseEvent* e)
{
    // Needs the grid and its model, so it runs before the base class goes on with the close.
    taskforms::saveSizeAndLayout(kConditionListKey, this, gridForConstructor, qryList);
    QDialog::closeEvent(e);
}

// Ids give the order of the scheme, so the rows stand here in the same order as in the list of
// stages' combo box. focusId is the state to select, 0 the first row.
void StateListDialog::openList(int focusId)
{
    db::Query q(session::connection(), QStringLiteral(
        "select id, name, UserName, DateTime from ListCondition where coalesce(FlagDelete, 0)=0 order by id"));
    q.open();
    workflow::showSchemeList(gridForConstructor, qryList, q, kConditionListKey, m_layoutRestored, focusId);
}

int StateListDialog::currentId() const
{
    return workflow::schemeCurrentId(gridForConstructor, qryList);
}

namespace {

// A state needs a name: a blank one is refused, and the user is told.
bool refuseBlankName(const QString& name)
{
    // Blanks alone count as no name, so "   " is refused. True means refused, which lets the
    // callers join it to a cancelled input with ||.
    if (!name.trimmed().isEmpty())
        return false;
    shared::showMessage(QStringLiteral("Поле «Наименование состояния» не может быть пустым."));
    return true;
}

} // namespace

void StateListDialog::tbPlusClick()
{
    QString name;
    // A cancelled input ends the condition at once, so the message about a blank name appears only
    // after a confirmed one. A refused name ends the command; the input is not opened again.
    if (!showInputQueryDefault(strsStateTitle1, strsStateTitle2, QString(), name) || refuseBlankName(name))
        return;
    db::Query q(session::connection(), QStringLiteral(
        "insert into ListCondition (name, UserName, DateTime, FlagDelete) "
        "values (:@name, UserName(:@id_user), getdate(), 0) returning id as ID"));
    q.setParam(QStringLiteral("name"), name.trimmed());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    // run() does the insert and delivers the new id, which openList() then selects.
    openList(q.run().fieldByName(QStringLiteral("ID")).toInt());
}

void StateListDialog::tbEditClick()
{
    const int id = currentId();
    if (id <= 0)
        return;
    // The old name is offered as the starting text; currentId() above 0 has already shown that
    // there is a current row.
    const QString current = qryList->value(gridForConstructor->currentSourceRow(), QStringLiteral("name")).toString();
    QString name;
    if (!showInputQueryDefault(strsStateTitle3, strsStateTitle4, current, name) || refuseBlankName(name))
        return;
    // Only the name changes. The id stays, and with it the state's place in the scheme and its
    // stages.
    db::Query q(session::connection(), QStringLiteral("update ListCondition set name=:@name where id=:@id"));
    q.setParam(QStringLiteral("name"), name.trimmed());
    q.setParam(QStringLiteral("id"), id);
    q.execSQL();
    openList(id);
}

// Confirms first, then looks for stages, so the count is read after the user's answer. One
// undeleted stage is enough to refuse.
void StateListDialog::tbDeleteClick()
{
    const int id = currentId();
    if (id <= 0)
        return;
    if (askUser(strsStateDelGuide, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsStateDel) != Answer::Yes)
        return;
    db::Connection& conn = session::connection();
    // Stages marked as deleted do not count: a state whose three stages are all marked gives 0 and
    // can go.
    db::Query stages(conn, QStringLiteral(
        "select count(*) as KOL from TaskCondition where id_condition=:@id and coalesce(FlagDelete, 0)=0"));
    if (stages.bind(QStringLiteral("id"), id).run().fieldByName(QStringLiteral("KOL")).toInt() > 0) {
        shared::showMessage(strsStateErDel);
        return;
    }
    // The row stays in the table with its mark, and the FlagDelete condition of the list queries
    // leaves it out.
    db::Query q(conn, QStringLiteral("update ListCondition set FlagDelete=1 where id=:@id"));
    q.bind(QStringLiteral("id"), id).execSQL();
    openList();
}
