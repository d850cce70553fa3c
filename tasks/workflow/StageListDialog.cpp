/*
 * Shows the undeleted stages of the state chosen in the combo box and lets the user add, edit and
 * delete them. mmTaskConditionClick() takes the one window, fills the combo box and runs it;
 * showEvent() then loads the grid for the chosen state. Adding and editing are left to
 * StageDialog, which reads the current row through the public getters and calls openList() itself
 * after writing. Deleting is done here in a transaction. Button handlers go through runCommand.
 */
#include "tasks/workflow/StageListDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskGrid.h"
#include "tasks/workflow/StageDialog.h"
#include "tasks/workflow/StateListDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Names the window and also the place of its stored size and layout; reading and saving must use
// the same key.
const QString kTaskConditionKey = QStringLiteral("frmTaskCondition");

QString strsStageDel, strsStageDelGuide, strsStageErr1, strsStageTaskL;

const NamedString kTaskConditionStrings[] = {
    {&strsStageDel, "Удаление", "Deletion"},
    {&strsStageDelGuide, "Вы уверены, что желаете удалить данное значение из справочника?",
     "Do you really want to delete the value?"},
    {&strsStageErr1, "Вы точно желаете удалить значение?\nЗначение связано с контактами: ",
     "Do you really want to delete the value?\nIt is linked to the contacts: "},
    {&strsStageTaskL, "Сначала задайте состояния через список состояний.", "Define the states in the list of states first."},
};

} // namespace

namespace workflow {

// The window may already exist, so it is looked up first. The states are read anew on each call,
// which picks up changes made in the list of states.
void mmTaskConditionClick()
{
    applyNamedStrings(kTaskConditionStrings);
    StageListDialog* w = StageListDialog::instance();
    if (!w)
        w = new StageListDialog(nullptr);
    // Has to precede exec(): showing the window loads the grid by the combo box's current state.
    w->fillStates();
    if (w->dbLookupComboBox->count() == 0) {
        // A window that was not shown gets no close event to trigger WA_DeleteOnClose, so it is
        // deleted by hand.
        delete w;
        shared::showMessage(strsStageTaskL);
        return;
    }
    // Setting the index in code does not emit activated(), so this starts no query; the load comes
    // with showEvent().
    w->dbLookupComboBox->setCurrentIndex(0);
    w->exec();
}

} // namespace workflow

StageListDialog::StageListDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    applyNamedStrings(kTaskConditionStrings);
    setObjectName(kTaskConditionKey);
    setWindowTitle(QStringLiteral("Список задач"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Turns a handler without parameters into a slot that runs inside runCommand. openList() takes
    // an int and does not fit this type, hence its own lambda for the combo box below.
    auto guard = [this](void (StageListDialog::*handler)()) {
        return [this, handler] { runCommand([this, handler] { (this->*handler)(); }); };
    };
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    tbPlus = taskforms::toolButton(this, bar, "tbPlus", QStringLiteral("Добавить задачу"), QStyle::SP_FileDialogNewFolder);
    tbEdit = taskforms::toolButton(this, bar, "tbEdit", QStringLiteral("Редактировать задачу"),
                                   QStyle::SP_FileDialogDetailedView);
    tbDelete = taskforms::toolButton(this, bar, "tbDelete", QStringLiteral("Удалить задачу"), QStyle::SP_TrashIcon);
    bar->addStretch(1);
    lay->addLayout(bar);
    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(new QLabel(QStringLiteral("Состояние"), this));
    dbLookupComboBox = new QComboBox(this);
    dbLookupComboBox->setObjectName(QStringLiteral("DBLookupComboBox"));
    stateRow->addWidget(dbLookupComboBox, 1);
    lay->addLayout(stateRow);
    // This call also sets qryList, so the captions can be given only after it.
    gridForConstructor = taskforms::readOnlyGrid(this, "gridForConstructor", qryList);
    qryList->setCaption(QStringLiteral("name"), QStringLiteral("Наименование"));
    qryList->setCaption(QStringLiteral("CurDay"), QStringLiteral("Срок исполнения (дн.)"));
    lay->addWidget(gridForConstructor, 1);
    bbNone = taskforms::pushButton(this, taskforms::buttonRow(lay), "bbNone", QStringLiteral("Выход"));
    connect(tbPlus, &QToolButton::clicked, this, guard(&StageListDialog::tbPlusClick));
    connect(tbEdit, &QToolButton::clicked, this, guard(&StageListDialog::tbEditClick));
    connect(tbDelete, &QToolButton::clicked, this, guard(&StageListDialog::tbDeleteClick));
    connect(gridForConstructor->view(), &QAbstractItemView::doubleClicked, this, guard(&StageListDialog::tbEditClick));
    // activated() comes from the user's choice only, so refilling the combo box does not reload
    // the grid. The lambda drops the signal's index, which must not be taken for a stage id.
    connect(dbLookupComboBox, qOverload<int>(&QComboBox::activated), this, [this] {
        runCommand([this] { openList(); });
    });
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    resize(taskforms::storedSize(kTaskConditionKey, QStringLiteral("WidthForm"), 400),
           taskforms::storedSize(kTaskConditionKey, QStringLiteral("HeightForm"), 500));
}

void StageListDialog::showEvent(QShowEvent* e)
{
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window. Reloading then would move the user back to the first row.
    QDialog::showEvent(e);
    if (!e->spontaneous())
        runCommand([this] { openList(); });
}

void StageListDialog::closeEvent(QCloseEvent* e)
{
    // Saves before the base class handles the close, while grid and model still exist. The exit
    // button is connected to close(), so it passes through here too.
    taskforms::saveSizeAndLayout(kTaskConditionKey, this, gridForConstructor, qryList);
    QDialog::closeEvent(e);
}

void StageListDialog::fillStates()
{
    // Cleared first, because an existing window is filled again. Each item carries the state's id
    // as its data, which chosenState() reads back.
    dbLookupComboBox->clear();
    db::Query q(session::connection(),
                QStringLiteral("select id, name from ListCondition where coalesce(FlagDelete, 0)=0 order by id"));
    for (q.open(); !q.eof(); q.next())
        dbLookupComboBox->addItem(q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("id")).toInt());
}

int StageListDialog::chosenState() const
{
    const QVariant v = dbLookupComboBox->currentData();
    return v.isValid() ? v.toInt() : 0;
}

// Reloads the grid for the chosen state, in id order, which is the order of the scheme. focusId
// names the stage to select; 0 selects the first row.
void StageListDialog::openList(int focusId)
{
    db::Query q(session::connection(), QStringLiteral(
        "select id, name, UserName, DateTime, CurDay from TaskCondition "
        "where id_condition=:@state and coalesce(FlagDelete, 0)=0 order by id"));
    q.bind(QStringLiteral("state"), chosenState()).open();
    workflow::showSchemeList(gridForConstructor, qryList, q, kTaskConditionKey, m_layoutRestored, focusId);
}

int StageListDialog::currentId() const
{
    return workflow::schemeCurrentId(gridForConstructor, qryList);
}

// Without a current row this gives an empty name and currentDays() gives 0. tbEditClick() rules
// that case out before it opens the dialog.
QString StageListDialog::currentName() const
{
    const int r = gridForConstructor->currentSourceRow();
    return r < 0 ? QString() : qryList->value(r, QStringLiteral("name")).toString();
}

int StageListDialog::currentDays() const
{
    const int r = gridForConstructor->currentSourceRow();
    return r < 0 ? 0 : qryList->value(r, QStringLiteral("CurDay")).toInt();
}

void StageListDialog::tbPlusClick()
{
    // No delete is needed, as the dialog has WA_DeleteOnClose, and no reload, as it calls
    // openList() when it saves.
    auto* dlg = new StageDialog(this, StageDialog::Mode::NewStage);
    dlg->exec();
}

void StageListDialog::tbEditClick()
{
    if (currentId() <= 0)
        return;
    auto* dlg = new StageDialog(this, StageDialog::Mode::EditStage);
    dlg->exec();
}

// Asks once in general and a second time if contacts are assigned to the stage, listing them. Any
// answer other than Yes leaves the data untouched.
void StageListDialog::tbDeleteClick()
{
    const int id = currentId();
    if (id <= 0)
        return;
    if (askUser(strsStageDelGuide, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsStageDel) != Answer::Yes)
        return;
    db::Connection& conn = session::connection();
    db::Query members(conn, QStringLiteral(
        "select id_contacts from Contact_Responsible where id_TaskCondition=:@id order by id"));
    members.bind(QStringLiteral("id"), id).open();
    if (!members.isEmpty()) {
        // Each contact id goes on a line of its own: for contacts 12 and 40 the question is
        // followed by "12" and "40".
        QString text = strsStageErr1 + QLatin1Char('\r');
        for (; !members.eof(); members.next())
            text += members.fieldByName(QStringLiteral("id_contacts")).toString() + QLatin1Char('\r');
        if (askUser(text, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsStageDel) != Answer::Yes)
            return;
    }
    // Opened only after the last question, so no transaction waits for the user. Marking the stage
    // and freeing its contacts belong together: otherwise contacts could point to a stage that no
    // list shows.
    db::Transaction tr(conn);
    db::Query mark(conn, QStringLiteral("update TaskCondition set FlagDelete=1 where id=:@id"));
    mark.bind(QStringLiteral("id"), id).execSQL();
    // Works by stage id and not by the list read above, so a contact assigned while the question
    // was open is freed as well.
    db::Query free(conn, QStringLiteral("update Contact_Responsible set id_TaskCondition=0 where id_TaskCondition=:@id"));
    free.bind(QStringLiteral("id"), id).execSQL();
    tr.commit();
    // The deleted row is gone from the list, so the selection falls back to the first one.
    openList();
}
