// The reminder window: building it, showing and closing it, the contact list,
// the repetition controls and the navigation buttons. Saving is in
// ReminderDialogSave.cpp.
#include "tasks/ReminderDialog.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskMain.h"
#include "tasks/TaskRecords.h"
#include "tasks/ReminderTitleFieldDialog.h"
#include "tasks/TaskNamesDialog.h"
#include "tasks/ReminderTransferHistoryDialog.h"
#include "tasks/PostponeReminderDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// One value for the whole program, not a field of the window. The show, delete and click handlers
// read it at the moment they run, so an opener has to set it before showing the window.
int userTaskEditMode = 0;

// These hold no text until the constructor hands the table below to applyNamedStrings.
QString strsNoCont, strsContSuc, strsTasNo, strsTextNo, strsCeilNull, strsStopEdit, strsNoMove, strrsComp;

namespace {

// Each row ties a variable to its Russian and English text. A new message needs the variable, its
// extern declaration in the header and a row here.
const NamedString kUserTaskStrings[] = {
    {&strsNoCont, "Отсутствуют контакты в списке.", "There are no contacts in the list."},
    {&strsContSuc, "Напоминания созданы успешно.", "Reminders were created."},
    {&strsTasNo, "Вы забыли внести задачу.", "You forgot to enter the task."},
    {&strsTextNo, "Вы забыли внести текст сообщения.", "You forgot to enter the message text."},
    {&strsCeilNull, "Следует ввести целое положительное число или ноль.", "Enter a positive whole number or zero."},
    {&strsStopEdit, "При редактировании список контактов менять запрещено.",
     "The contact list cannot be changed while editing."},
    {&strsNoMove, "Напоминание не передавалось.", "The reminder was never handed over."},
    {&strrsComp, "Задание выполнено.", "Task done."},
};

// Shared by the task line and the message. QLineEdit enforces it through setMaxLength, while
// QPlainTextEdit has no such setting and is cut in the textChanged handler.
constexpr int kMemoLimit = 250;

// Writes a value only when the name is missing, so sizes stored by an earlier closing survive.
// Numbers are kept as text and converted on reading.
void userTaskDefault(Registry& reg, const char* name, const char* value)
{
    if (!reg.valueExists(QString::fromLatin1(name)))
        reg.writeString(QString::fromLatin1(name), QString::fromLatin1(value));
}

} // namespace

// Builds the widgets, connects them, then fills the user box and restores the sizes. No reminder
// is loaded here: the openers fill the public fields afterwards, and prepareOnShow finishes the
// state when the window is shown.
ReminderDialog::ReminderDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)
{
    setObjectName(QStringLiteral("frmUserTask"));
    setWindowTitle(QStringLiteral("Напоминание"));
    setAttribute(Qt::WA_DeleteOnClose);
    applyNamedStrings(kUserTaskStrings);

    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    pnlTop = new QLabel(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setAlignment(Qt::AlignCenter);
    QFont f = pnlTop->font();
    f.setBold(true);
    f.setPointSize(10);
    pnlTop->setFont(f);
    spField = taskforms::toolButton(this, nullptr, "spField", QStringLiteral("Выбор поля для заголовка"),
                                    QStyle::SP_FileDialogListView);
    top->addWidget(pnlTop, 1);
    top->addWidget(spField);
    lay->addLayout(top);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Дата"), this), 0, 0);
    dtDate = new QDateEdit(QDate::currentDate(), this);
    dtDate->setObjectName(QStringLiteral("dtDate"));
    dtDate->setCalendarPopup(true);
    dtDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    grid->addWidget(dtDate, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Время"), this), 0, 2);
    dtTime = new QTimeEdit(QTime::currentTime(), this);
    dtTime->setObjectName(QStringLiteral("dtTime"));
    dtTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    bbPostpone = taskforms::toolButton(this, nullptr, "bbPostpone", QStringLiteral("Отложить напоминание"),
                                       QStyle::SP_BrowserReload);
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(dtTime, 1);
    timeRow->addWidget(bbPostpone);
    grid->addLayout(timeRow, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Пользователь"), this), 1, 0);
    dbcbUser = new QComboBox(this);
    dbcbUser->setObjectName(QStringLiteral("dbcbUser"));
    grid->addWidget(dbcbUser, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Задача"), this), 2, 0);
    edText = new QLineEdit(this);
    edText->setObjectName(QStringLiteral("edText"));
    // Typing is blocked, but setText still works, which is how the stored task text gets in. The
    // length limit cuts text set by code as well.
    edText->setReadOnly(true);
    edText->setMaxLength(kMemoLimit);
    bbGuide = taskforms::toolButton(this, nullptr, "bbGuide", QStringLiteral("Список задач"),
                                    QStyle::SP_FileDialogContentsView);
    auto* taskRow = new QHBoxLayout;
    taskRow->addWidget(edText, 1);
    taskRow->addWidget(bbGuide);
    grid->addLayout(taskRow, 2, 1, 1, 3);
    lay->addLayout(grid);

    auto* flags = new QHBoxLayout;
    cbIsExecuted = new QCheckBox(QStringLiteral("Выполнено"), this);
    cbIsExecuted->setObjectName(QStringLiteral("cbIsExecuted"));
    cbExcellent = new QCheckBox(QStringLiteral("Высокая важность"), this);
    cbExcellent->setObjectName(QStringLiteral("cbExcellent"));
    cbWithoutHistory = new QCheckBox(QStringLiteral("Не вносить в историю"), this);
    cbWithoutHistory->setObjectName(QStringLiteral("cbWithoutHistory"));
    sbEx = taskforms::toolButton(this, nullptr, "sbEx", QStringLiteral("Задать период"), QStyle::SP_ArrowDown);
    flags->addWidget(cbIsExecuted);
    flags->addWidget(cbExcellent);
    flags->addWidget(cbWithoutHistory);
    flags->addStretch(1);
    flags->addWidget(sbEx);
    lay->addLayout(flags);

    pnlEx = new QWidget(this);
    pnlEx->setObjectName(QStringLiteral("pnlEx"));
    auto* ex = new QHBoxLayout(pnlEx);
    ex->setContentsMargins(0, 0, 0, 0);
    onceButton = new QRadioButton(QStringLiteral("Однократно"), pnlEx);
    onceButton->setObjectName(QStringLiteral("rb1"));
    everyDaysButton = new QRadioButton(QStringLiteral("Каждые, дн.:"), pnlEx);
    everyDaysButton->setObjectName(QStringLiteral("rb2"));
    edV = new QLineEdit(QStringLiteral("0"), pnlEx);
    edV->setObjectName(QStringLiteral("edV"));
    onceButton->setChecked(true);
    ex->addWidget(onceButton);
    ex->addWidget(everyDaysButton);
    ex->addWidget(edV);
    ex->addStretch(1);
    lay->addWidget(pnlEx);

    auto* split = new QSplitter(Qt::Vertical, this);
    pnlList = new QWidget(split);
    pnlList->setObjectName(QStringLiteral("pnlList"));
    auto* listLay = new QVBoxLayout(pnlList);
    listLay->setContentsMargins(0, 0, 0, 0);
    listLay->addWidget(new QLabel(QStringLiteral("Список контактов для напоминаний"), pnlList));
    lbNumber = new QTreeWidget(pnlList);
    lbNumber->setObjectName(QStringLiteral("lbNumber"));
    lbNumber->setColumnCount(2);
    lbNumber->setHeaderLabels({QStringLiteral("№"), QStringLiteral("Заголовок")});
    lbNumber->setRootIsDecorated(false);
    // With this policy Qt builds the context menu from the widget's own actions, so adding pmDel
    // below is enough to offer it.
    lbNumber->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* pmDel = new QAction(QStringLiteral("Удалить"), lbNumber);
    pmDel->setObjectName(QStringLiteral("pmDel"));
    lbNumber->addAction(pmDel);
    listLay->addWidget(lbNumber);
    memo = new QPlainTextEdit(split);
    memo->setObjectName(QStringLiteral("Memo"));
    lay->addWidget(split, 1);

    auto* bottom = new QHBoxLayout;
    sbUser = taskforms::toolButton(this, bottom, "sbUser", QStringLiteral("Перейти к карточке"), QStyle::SP_FileIcon);
    sbHistCard = taskforms::toolButton(this, bottom, "sbHistCard", QStringLiteral("Перейти к истории"),
                                       QStyle::SP_FileDialogDetailedView);
    sbHistory = taskforms::toolButton(this, bottom, "sbHistory", QStringLiteral("История передач напоминаний"),
                                      QStyle::SP_FileDialogInfoView);
    sbProjects = taskforms::toolButton(this, bottom, "sbProjects", QStringLiteral("Перейти к проектам"),
                                       QStyle::SP_DirIcon);
    bottom->addStretch(1);
    bbYes = taskforms::pushButton(this, bottom, "bbYes", QStringLiteral("Сохранить"));
    // QDialog lets Enter in a field press an auto-default button. With it off for both buttons,
    // Enter in edV just ends the entry and runs edVExit.
    bbYes->setAutoDefault(false);
    bbClose = taskforms::pushButton(this, bottom, "bbClose", QStringLiteral("Отмена"));
    bbClose->setAutoDefault(false);
    lay->addLayout(bottom);

    // The message is at most 250 characters.
    connect(memo, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = memo->toPlainText();
        if (t.size() > kMemoLimit) {
            // setPlainText emits textChanged again, but the second pass finds exactly 250
            // characters and stops. It also puts the cursor at the start, hence the move to the
            // end. Pasting 300 characters into an empty box keeps the first 250.
            memo->setPlainText(t.left(kMemoLimit));
            memo->moveCursor(QTextCursor::End);
        }
    });
    taskforms::onSignal(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QWidget::close);
    taskforms::onSignal(pmDel, &QAction::triggered, this, [this] { pmDelClick(); });
    taskforms::onSignal(lbNumber, &QTreeWidget::itemClicked, this, [this] { lbNumberClick(); });
    taskforms::onSignal(lbNumber, &QTreeWidget::itemDoubleClicked, this, [this] { lbNumberDblClick(); });
    taskforms::onSignal(onceButton, &QRadioButton::clicked, this, [this] { onceClicked(); });
    taskforms::onSignal(sbEx, &QToolButton::clicked, this, [this] { sbExClick(); });
    taskforms::onSignal(sbUser, &QToolButton::clicked, this, [this] { sbUserClick(); });
    taskforms::onSignal(sbHistCard, &QToolButton::clicked, this, [this] { sbHistCardClick(); });
    taskforms::onSignal(sbHistory, &QToolButton::clicked, this, [this] { sbHistoryClick(); });
    taskforms::onSignal(sbProjects, &QToolButton::clicked, this, [this] { sbProjectsClick(); });
    taskforms::onSignal(spField, &QToolButton::clicked, this, [this] { spFieldClick(); });
    taskforms::onSignal(bbGuide, &QToolButton::clicked, this, [this] { bbGuideClick(); });
    taskforms::onSignal(bbPostpone, &QToolButton::clicked, this, [this] { bbPostponeClick(); });
    connect(edV, &QLineEdit::editingFinished, this, [this] { edVExit(); });

    // setUp.
    mustSaveNew = false;
    // Only users not marked as deleted are offered. The column name is quoted because DELETE is an
    // SQL keyword. The id goes into the item's data as an int, which chosenUser and chooseUser
    // rely on.
    db::Query users(session::connection(), QStringLiteral("select id_user, name from tUser where \"delete\"=0 order by name"));
    users.open();
    for (users.first(); !users.eof(); users.next())
        dbcbUser->addItem(users.fieldByName(QStringLiteral("name")).toString(),
                          users.fieldByName(QStringLiteral("id_user")).toInt());
    chooseUser(currentUserId);
    creatorId = currentUserId;
    // Stays false without a main window or when the lookup fails, so the button is hidden in both
    // cases.
    bool projects = false;
    if (mainWindow())
        // Whether the projects button shows: a main window without the item hides it.
        logOnly(lcTasks(), [&] { projects = mainWindow()->menuItem(QStringLiteral("mmProjects"))->isVisible(); });
    sbProjects->setVisible(projects);

    // The key is the object name set at the top of the constructor. finishOnClose and wRegLoadTask
    // use the same one, so renaming the window would lose its stored values.
    Registry reg(objectName());
    userTaskDefault(reg, "lbNumber", "100");
    userTaskDefault(reg, "Memo", "150");
    userTaskDefault(reg, "WidthForm", "250");
    userTaskDefault(reg, "HeightForm", "450");
    // Text that is not a number converts to 0, and the lower bound then applies: "100" gives 100
    // pixels, while "5" or an empty value gives 20.
    lbNumber->header()->resizeSection(0, qMax(20, reg.readString(QStringLiteral("lbNumber")).toInt()));
    // Despite its name, "Memo" holds the height of the contact list panel, the upper pane;
    // finishOnClose stores pnlList's height under it. The splitter shares out the real height in
    // proportion to these two numbers.
    split->setSizes({qMax(40, reg.readString(QStringLiteral("Memo")).toInt()), 150});
    // The designed least size, but never narrower than the labels and flags
    // need to read whole.
    setMinimumSize(QSize(430, 330).expandedTo(lay->totalMinimumSize()));
    shared::restoreWindowPlace(this);
}

// With no row chosen, currentData() is an invalid QVariant, which toInt() turns into 0.
int ReminderDialog::chosenUser() const
{
    return dbcbUser->currentData().toInt();
}

// An id that is not in the box, such as a user marked as deleted, makes findData return -1. That
// clears the selection, and chosenUser then returns 0.
void ReminderDialog::chooseUser(int userId)
{
    dbcbUser->setCurrentIndex(dbcbUser->findData(userId));
}

// Reads the widgets at the time of the call, so it includes unsaved changes.
// PostponeReminderDialog adds its interval to this value.
QDateTime ReminderDialog::shownMoment() const
{
    return reminders::dueMoment(dtDate->date(), dtTime->time());
}

void ReminderDialog::showMoment(const QDateTime& moment)
{
    dtDate->setDate(moment.date());
    dtTime->setTime(moment.time());
}

// Keeps the panel, the radio buttons and the number in step: 7 shows the panel with "every 7
// days", 0 selects "once", resets the number and hides the panel. Neither setChecked nor setText
// sets off onceClicked or edVExit, since clicked and editingFinished do not fire for changes made
// by code.
void ReminderDialog::showRepetition(int days)
{
    if (days != 0) {
        pnlEx->show();
        everyDaysButton->setChecked(true);
        edV->setText(QString::number(days));
    } else {
        onceButton->setChecked(true);
        edV->setText(QStringLiteral("0"));
        pnlEx->hide();
    }
}

void ReminderDialog::clearList()
{
    lbNumber->clear();
}

// The tree passed as parent appends the item and owns it; clearList deletes it. The key is kept as
// text, and the click handlers act only on keys that read as whole numbers.
void ReminderDialog::addListRow(const QString& key, const QString& title)
{
    new QTreeWidgetItem(lbNumber, {key, title});
}

QStringList ReminderDialog::listKeys() const
{
    QStringList out;
    for (int i = 0; i < lbNumber->topLevelItemCount(); ++i)
        out << lbNumber->topLevelItem(i)->text(0);
    return out;
}

// Spontaneous events, such as restoring a minimised window, are skipped. Otherwise prepareOnShow
// would run again, making another group number and, in new mode, replacing the task text.
void ReminderDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous())
        runCommand([this] { prepareOnShow(); });
}

// Relies on userTaskEditMode and openTaskId being set before the show. A reminderGroup assigned
// earlier is replaced here by a new number, in edit mode too.
void ReminderDialog::prepareOnShow()
{
    cbWithoutHistory->setVisible(userTaskEditMode == 0);
    reminderGroup = reminders::newGroupNumber();
    bool postpone = false;
    // Postponing is offered only for an existing reminder, and only when SCH has a row with
    // TaskPostpone=1. count(*) returns one row even for an empty table, so the field can be read
    // without an eof check.
    if (openTaskId != 0) {
        db::Query q(session::connection(), QStringLiteral("select count(*) as KOL from SCH where TaskPostpone=1"));
        postpone = q.run().fieldByName(QStringLiteral("KOL")).toInt() > 0;
    }
    bbPostpone->setVisible(postpone);
    // New mode only: in edit mode this would overwrite the opened reminder's own task with the
    // last one used.
    if (userTaskEditMode == 0)
        wRegLoadTask();
}

// Brings back the text finishOnClose stored at the last closing. When none is stored, the field
// keeps what it has.
void ReminderDialog::wRegLoadTask()
{
    Registry reg(objectName());
    if (reg.valueExists(QStringLiteral("CurTask")))
        edText->setText(reg.readString(QStringLiteral("CurTask")));
}

// Escape calls reject(), which in QDialog hides the window without a close event. Going through
// close() makes Escape obey mustSaveNew and store the sizes like the other ways of closing.
void ReminderDialog::reject()
{
    close();
}

void ReminderDialog::closeEvent(QCloseEvent* e)
{
    if (mustSaveNew) {
        // An ignored close event leaves the window open, and a running exec() goes on.
        e->ignore();
        shared::showMessage(QStringLiteral("Вы должны создать новую задачу."));
        return;
    }
    // The window's sizes, place and last task text are kept for the next
    // opening only: a failed save keeps the last ones.
    logOnly(lcTasks(), [this] { finishOnClose(); });
    // Sets the result and ends a running exec(). The base closeEvent is not called because it
    // would call reject(), which here starts another close().
    QDialog::done(QDialog::Rejected);
    e->accept();
}

// The trimmed task text becomes the starting text of the next new reminder, through wRegLoadTask.
void ReminderDialog::finishOnClose()
{
    Registry reg(objectName());
    reg.writeString(QStringLiteral("lbNumber"), QString::number(lbNumber->header()->sectionSize(0)));
    reg.writeString(QStringLiteral("Memo"), QString::number(pnlList->height()));
    reg.writeString(QStringLiteral("CurTask"), edText->text().trimmed());
    shared::saveWindowPlace(this);
    forgetInstance();
}

// ---- The contact list and the repetition controls.

void ReminderDialog::pmDelClick()
{
    if (userTaskEditMode == 1) {
        shared::showMessage(strsStopEdit);
        return;
    }
    QTreeWidgetItem* item = lbNumber->currentItem();
    // Stays false when no row is current or the key is not a whole number, so such a row cannot be
    // removed. Deleting the item also takes it out of the tree.
    bool ok = false;
    if (item)
        item->text(0).toInt(&ok);
    if (ok)
        delete item;
}

void ReminderDialog::lbNumberClick()
{
    // A click switches reminders in edit mode only; in new mode it merely selects the row.
    if (userTaskEditMode != 1 || !lbNumber->currentItem())
        return;
    bool ok = false;
    const int key = lbNumber->currentItem()->text(0).toInt(&ok);
    if (ok)
        reopenTask(key);
}

// Works in both modes. Qt reports a click before the double click, so in edit mode lbNumberClick
// has already switched to this contact's reminder.
void ReminderDialog::lbNumberDblClick()
{
    if (!lbNumber->currentItem() || !mainWindow())
        return;
    bool ok = false;
    const int key = lbNumber->currentItem()->text(0).toInt(&ok);
    if (!ok)
        return;
    mainWindow()->findIdContacts(key);
    // cardLink() may return null, and a card that does not exist is left alone; the contact lookup
    // above has run either way.
    if (CardLink* card = mainWindow()->cardLink(); card && card->exists())
        card->activate();
}

// Accepts whole numbers from 0 up and sets the matching radio button: "7" selects "every", "0"
// selects "once". Empty text, "2.5" and "-1" bring the message, return the focus to the field and
// give false. The editingFinished connection ignores the result.
bool ReminderDialog::edVExit()
{
    bool ok = false;
    const int days = edV->text().trimmed().toInt(&ok);
    if (!ok || days < 0) {
        shared::showMessage(strsCeilNull);
        edV->setFocus(Qt::OtherFocusReason);
        return false;
    }
    (days == 0 ? onceButton : everyDaysButton)->setChecked(true);
    return true;
}

// Resets the number so that it agrees with "once"; edVExit does the reverse and sets the button
// from the number.
void ReminderDialog::onceClicked()
{
    edV->setText(QStringLiteral("0"));
}

void ReminderDialog::sbExClick()
{
    // isHidden() reads the panel's own flag, whereas isVisible() would also depend on its parents.
    // Folding the panel away leaves the chosen period unchanged.
    pnlEx->setVisible(pnlEx->isHidden());
}

// ---- Navigation.

void ReminderDialog::sbUserClick()
{
    if (!mainWindow())
        return;
    // Uses the window's own contact, not the row selected in the list; lbNumberDblClick is the one
    // that follows the row.
    mainWindow()->findIdContacts(targetContactId);
    if (CardLink* card = mainWindow()->cardLink(); card && card->exists())
        card->activate();
}

void ReminderDialog::sbHistCardClick()
{
    reminders::showContactHistory(targetContactId);
}

void ReminderDialog::sbHistoryClick()
{
    db::Query q(session::connection(), QStringLiteral("select count(*) as KOL from INFO_UserTask where id_usertask=:@id"));
    // The history window opens only when the open reminder has at least one row in INFO_UserTask;
    // otherwise a message says it was never handed over.
    if (q.bind(QStringLiteral("id"), openTaskId).run().fieldByName(QStringLiteral("KOL")).toInt() == 0) {
        shared::showMessage(strsNoMove);
        return;
    }
    ReminderTransferHistoryDialog::run(openTaskId);
}

void ReminderDialog::sbProjectsClick()
{
    if (!mainWindow())
        return;
    mainWindow()->findIdContacts(targetContactId);
    // Triggers the main window's own menu action, after the contact lookup. The constructor shows
    // this button only if it found that item visible.
    mainWindow()->menuItem(QStringLiteral("mmProjects"))->trigger();
}

void ReminderDialog::spFieldClick()
{
    ReminderTitleFieldDialog::run();
}

void ReminderDialog::bbGuideClick()
{
    TaskNamesDialog::run();
}

void ReminderDialog::bbPostponeClick()
{
    // The group is read from the stored reminder because reminderGroup does not hold it:
    // prepareOnShow has put a new number there. The postpone dialog updates by this value.
    db::Query q(session::connection(), QStringLiteral("select GroupNumber from usertask where id_usertask=:@id"));
    PostponeReminderDialog::run(q.bind(QStringLiteral("id"), openTaskId).run().valueOrNull(QStringLiteral("GroupNumber")).toString());
}
