// The reminder journal and its extra-columns dialog.
#include "tasks/ReminderJournalWindow.h"

#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskGrid.h"
#include "tasks/TaskMain.h"
#include "tasks/TaskRecords.h"
#include "platform/widgets/DateCodec.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// Lists one user's reminders in a grid and lets them be filtered, edited, completed or deleted; a
// second dialog chooses the extra columns. Each reload asks the server for the statement text,
// binds the limits of the current viewMode, runs it and lays out the columns again. Actions that
// change data commit first and then reload, which replaces the rows, so keys needed later are read
// beforehand and looked up again by locate. Completing a reminder may create a copy, which is then
// selected and opened for editing. The dialog stores its ticks and the setting for making a new
// reminder on completion, then reloads the journal if it is open.
QString strsDelAll, strsDelList;

namespace {

// Each entry pairs a string with its Russian and its English text. pmDeleteDeNClick shows them as
// the question and its title.
const NamedString kUserTaskListStrings[] = {
    {&strsDelAll, "Вы уверены, что желаете удалить сообщение полностью?", "Delete the message completely?"},
    {&strsDelList, "Удаление", "Deleting"},
};

// The journal's own columns, in their order, with their captions.
const std::pair<const char*, const char*> kJournalColumns[] = {
    {"bitExcellent", "Важность"}, {"UserVsValue", "Контакт"}, {"notes", "Задача"},
    {"big_notes", "Сообщение"},   {"DateTime", "Дата"},       {"IsExecuted", "Выполнено"},
};

// Background of each cell in a row whose bitExcellent flag is set.
const QColor kImportant(254, 203, 141);

} // namespace

// Builds the window, connects the controls, restores the saved settings and fills the user list.
// It loads no reminders: the grid stays empty until reloadForListedUser runs.
ReminderJournalWindow::ReminderJournalWindow(QWidget* parent) : QWidget(parent, kWindowKeptAboveOpener)
{
    // The name is also the key for the registry values and the grid layout, so changing it would
    // cut the window off from its saved settings.
    setObjectName(QStringLiteral("frmUserTaskList"));
    setWindowTitle(QStringLiteral("Журнал напоминаний"));
    // The window is destroyed when it closes, which is why closeEvent first makes it stop being
    // the current instance.
    setAttribute(Qt::WA_DeleteOnClose);
    applyNamedStrings(kUserTaskListStrings);

    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    pnlUser = new QWidget(this);
    pnlUser->setObjectName(QStringLiteral("pnlUser"));
    auto* userLay = new QHBoxLayout(pnlUser);
    userLay->setContentsMargins(0, 0, 0, 0);
    userLay->addWidget(new QLabel(QStringLiteral("Пользователь"), pnlUser));
    lcUser = new QComboBox(pnlUser);
    lcUser->setObjectName(QStringLiteral("lcUser"));
    userLay->addWidget(lcUser);
    top->addWidget(pnlUser);
    rbNo = new QRadioButton(QStringLiteral("К выполнению"), this);
    rbNo->setObjectName(QStringLiteral("rbNo"));
    rbYes = new QRadioButton(QStringLiteral("Выполненные"), this);
    rbYes->setObjectName(QStringLiteral("rbYes"));
    rbAll = new QRadioButton(QStringLiteral("Все"), this);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    rbExecuted = new QRadioButton(QStringLiteral("Запланированные"), this);
    rbExecuted->setObjectName(QStringLiteral("rbExecuted"));
    edDay = new QLineEdit(this);
    edDay->setObjectName(QStringLiteral("edDay"));
    edDay->setMaximumWidth(50);
    for (QWidget* w : std::initializer_list<QWidget*>{rbNo, rbYes, rbAll, rbExecuted, edDay})
        top->addWidget(w);
    top->addWidget(new QLabel(QStringLiteral("дн."), this));
    top->addStretch(1);
    lay->addLayout(top);

    gridTask = taskforms::readOnlyGrid(this, "gridTask", rows);
    for (const auto& [column, caption] : kJournalColumns)
        rows->setCaption(QString::fromLatin1(column), QString::fromUtf8(caption));
    rows->setCaption(QStringLiteral("id_contacts"), QStringLiteral("Контакт"));
    // With this policy Qt builds the context menu from the view's own actions, so adding the
    // action below is enough.
    gridTask->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* pmDeleteDeN = new QAction(QStringLiteral("Удалить полностью"), gridTask->view());
    pmDeleteDeN->setObjectName(QStringLiteral("pmDeleteDeN"));
    gridTask->view()->addAction(pmDeleteDeN);
    lay->addWidget(gridTask, 1);

    auto* bottom = new QHBoxLayout;
    sbUser = taskforms::toolButton(this, bottom, "sbUser", QStringLiteral("Перейти к карточке"), QStyle::SP_FileIcon);
    sbHistory = taskforms::toolButton(this, bottom, "sbHistory", QStringLiteral("Перейти к истории"),
                                      QStyle::SP_FileDialogDetailedView);
    extraFieldsButton = taskforms::toolButton(this, bottom, "SpeedButton1", QStringLiteral("Дополнительные поля"),
                                         QStyle::SP_FileDialogListView);
    bottom->addStretch(1);
    bbYes = taskforms::pushButton(this, bottom, "bbYes", QStringLiteral("Изменить"));
    bbClose = taskforms::pushButton(this, bottom, "bbClose", QStringLiteral("Выход"));
    lay->addLayout(bottom);

    // Decides the colour and the text of a single cell at drawing time; the loaded rows keep their
    // raw values.
    gridTask->setCellStyleHook([this](GridView::CellStyle& cell) {
        if (cell.sourceRow < 0 || !rows->result())
            return;
        const QString name = rows->result()->columnName(cell.column);
        // The columns come from a statement built on the server, so the flag is looked up by name.
        // If the column is absent, no row counts as important.
        const int important = rows->columnIndex(QStringLiteral("bitExcellent"));
        const bool isImportant = important >= 0 && db::flagValue(rows->value(cell.sourceRow, important));
        if (isImportant)
            cell.background = kImportant;
        // The two flag columns show a mark or nothing in place of their value. Names are compared
        // without regard to case, since PostgreSQL folds unquoted column names to lower case.
        if (name.compare(QLatin1String("bitExcellent"), Qt::CaseInsensitive) == 0)
            cell.text = isImportant ? QStringLiteral("!") : QString();
        else if (name.compare(QLatin1String("IsExecuted"), Qt::CaseInsensitive) == 0)
            cell.text = db::flagValue(rows->value(cell.sourceRow, cell.column)) ? QStringLiteral("✔") : QString();
        const QVariant v = rows->value(cell.sourceRow, cell.column);
        if (v.typeId() == QMetaType::QDateTime) {
            // Dates before 1901 mean a time of day only.
            const QDateTime d = v.toDateTime();
            if (datecodec::isTimeOnly(d))
                cell.text = datecodec::dateTimeText(d);
        }
    });

    // The mode numbers have to agree with chooseView and with the switch in reloadForListedUser: 1
    // is all, 2 done, 3 to do, 4 planned.
    const std::pair<QRadioButton*, int> views[] = {{rbAll, 1}, {rbYes, 2}, {rbNo, 3}, {rbExecuted, 4}};
    for (const auto& [button, mode] : views) {
        const int m = mode;
        // Qt emits clicked for the user's own click but not for setChecked, so chooseView can tick
        // a button without being called again.
        connect(button, &QRadioButton::clicked, this, [this, m] { runCommand([this, m] { chooseView(m); }); });
    }
    // Qt emits activated only for a choice made by the user, so chooseUser can set the index
    // without starting a reload.
    connect(lcUser, &QComboBox::activated, this, [this] { runCommand([this] { reloadForListedUser(); }); });
    taskforms::onSignal(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QWidget::close);
    taskforms::onSignal(pmDeleteDeN, &QAction::triggered, this, [this] { pmDeleteDeNClick(); });
    taskforms::onSignal(sbUser, &QToolButton::clicked, this, [this] { sbUserClick(); });
    taskforms::onSignal(sbHistory, &QToolButton::clicked, this, [this] { sbHistoryClick(); });
    taskforms::onSignal(extraFieldsButton, &QToolButton::clicked, this, [this] { chooseExtraFields(); });
    connect(gridTask->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        runCommand([this, index] { gridTaskDblClick(index.column()); });
    });
    edDay->installEventFilter(this);

    // setUp.
    Registry reg(objectName());
    // Defaults are written only where no value exists yet, so saved settings survive. This comes
    // before the window's place and the day count are read, so the first run finds values too.
    for (const auto& [name, value] : {std::pair{"WidthForm", "725"}, std::pair{"HeightForm", "330"},
                                      std::pair{"CountDay", "10"}})
        if (!reg.valueExists(QString::fromLatin1(name)))
            reg.writeString(QString::fromLatin1(name), QString::fromLatin1(value));
    shared::restoreWindowPlace(this);
    db::Connection& conn = session::connection();
    db::Query users(conn, QStringLiteral("select id_user, name as UserName from tUser where \"delete\"=0 order by name"));
    users.open();
    for (users.first(); !users.eof(); users.next())
        lcUser->addItem(users.fieldByName(QStringLiteral("UserName")).toString(),
                        users.fieldByName(QStringLiteral("id_user")).toInt());
    // The list has to be filled first, because the user is looked up among its items.
    chooseUser(currentUserId);
    // The user picker is shown to users who have role 1 or a role with UserMicroVisible set. For
    // others it is hidden but still filled, so listedUser keeps giving the user chosen above.
    db::Query right(conn, QStringLiteral(
        "select (exists (select 1 from tUserRole where id_user=:@id_user and id_role=1) "
        "or exists (select 1 from tRoleTablePanel p join tUserRole r on r.id_role=p.id_role "
        "where r.id_user=:@id_user and p.UserMicroVisible=1))::int as Res"));
    pnlUser->setVisible(right.bind(QStringLiteral("id_user"), currentUserId).run().fieldByName(QStringLiteral("Res")).toInt() == 1);
    prepareOnShow();
}

// Gives 0 when nothing is selected, because an invalid QVariant converts to 0.
int ReminderJournalWindow::listedUser() const
{
    return lcUser->currentData().toInt();
}

// An id that is not in the list gives index -1, which clears the selection; listedUser then
// returns 0.
void ReminderJournalWindow::chooseUser(int userId)
{
    lcUser->setCurrentIndex(lcUser->findData(userId));
}

// Ticks the button of the mode and reloads only when the mode changes, so clicking the active view
// again runs no query. viewMode is set before the reload, which reads it.
void ReminderJournalWindow::chooseView(int mode)
{
    const std::pair<QRadioButton*, int> views[] = {{rbAll, 1}, {rbYes, 2}, {rbNo, 3}, {rbExecuted, 4}};
    for (const auto& [button, m] : views)
        if (m == mode)
            button->setChecked(true);
    if (mode == viewMode)
        return;
    viewMode = mode;
    reloadForListedUser();
}

// Turns the typed day count into a number from 1 to 365 and writes the result back into the field:
// "500" becomes 365, "0" becomes 1, and empty or non-numeric text becomes 1.
int ReminderJournalWindow::plannedDays()
{
    bool ok = false;
    int days = edDay->text().trimmed().toInt(&ok);
    if (!ok)
        days = 1;
    days = std::clamp(days, 1, 365);
    edDay->setText(QString::number(days));
    return days;
}

// Works in two queries: the first returns the text of the statement, the second runs that text.
// The selection does not carry over by itself, so callers that want to keep it use
// refreshKeepPosition or locate.
void ReminderJournalWindow::reloadForListedUser()
{
    db::Connection& conn = session::connection();
    const int user = listedUser();
    db::Query text(conn, QStringLiteral("select Res from utlCreateSql2(:@field, cast(:@type as smallint))"));
    // The contact column follows the one title rule on the server (the
    // session's user); the field is passed for the routine's contract only.
    text.setParam(QStringLiteral("field"), QStringLiteral("id_contacts"));
    // The planned view asks for the other form of the statement, the one that takes two date
    // limits; the remaining views bind a single DateTime.
    text.setParam(QStringLiteral("type"), viewMode == 4 ? 1 : 0);
    db::Query q(conn, text.run().fieldByName(QStringLiteral("Res")).toString());
    q.setParam(QStringLiteral("id_user"), user);
    // A date far ahead, for the views that should not be cut off by date.
    const QDateTime far(QDate(2049, 1, 1), QTime(0, 0));
    switch (viewMode) {
    case 4:
        // The pair of flags is 0 and 0 for the views of open reminders, 1 and 1 for the done ones,
        // and 0 and 1 for the view of all.
        q.setParam(QStringLiteral("NotIsExecuted1"), 0);
        q.setParam(QStringLiteral("NotIsExecuted2"), 0);
        // The range starts a minute ago, so a reminder due at this very moment is not lost.
        q.setParam(QStringLiteral("DateTime1"), QDateTime::currentDateTime().addSecs(-60));
        // The upper limit is the midnight after the last planned day: on 1 March with 10 days it
        // is 12 March 00:00, which takes in the whole of 11 March.
        q.setParam(QStringLiteral("DateTime2"), QDateTime(QDate::currentDate().addDays(plannedDays() + 1), QTime(0, 0)));
        break;
    case 3: {
        q.setParam(QStringLiteral("NotIsExecuted1"), 0);
        q.setParam(QStringLiteral("NotIsExecuted2"), 0);
        // With this setting the view reaches only as far ahead as the listed user's lead time: at
        // 10:00 with BeforeJob 15 the limit is 10:15. Without it the limit is the coming midnight,
        // so the rest of today is included.
        if (currentHourOnly) {
            db::Query lead(conn, QStringLiteral("select BeforeJob from USER_CONSTANTS where id_user=:@id_user order by id limit 1"));
            const int minutes = lead.bind(QStringLiteral("id_user"), user).run().valueOrNull(QStringLiteral("BeforeJob")).toInt();
            q.setParam(QStringLiteral("DateTime"), QDateTime::currentDateTime().addSecs(qint64(minutes) * 60));
        } else {
            q.setParam(QStringLiteral("DateTime"), QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)));
        }
        break;
    }
    case 2:
        q.setParam(QStringLiteral("NotIsExecuted1"), 1);
        q.setParam(QStringLiteral("NotIsExecuted2"), 1);
        q.setParam(QStringLiteral("DateTime"), far);
        break;
    case 1:
        q.setParam(QStringLiteral("NotIsExecuted1"), 0);
        q.setParam(QStringLiteral("NotIsExecuted2"), 1);
        q.setParam(QStringLiteral("DateTime"), far);
        break;
    // Taken when viewMode is none of the four modes: open reminders up to the present moment by
    // the database server's clock.
    default: {
        db::Query now(conn, QStringLiteral("select getdate() as CurDate"));
        q.setParam(QStringLiteral("NotIsExecuted1"), 0);
        q.setParam(QStringLiteral("NotIsExecuted2"), 0);
        q.setParam(QStringLiteral("DateTime"), now.run().fieldByName(QStringLiteral("CurDate")));
        break;
    }
    }
    q.open();
    taskforms::showResult(gridTask, rows, q);
    // Has to follow each new result, since the set of extra columns may have changed since the
    // last one.
    refreshExtraColumns();
}

// Works in layers: hide the reminder's columns, show and place the journal's own ones, append the
// extra ones, and apply the saved layout last.
void ReminderJournalWindow::refreshExtraColumns()
{
    if (!rows->result())
        return;
    // The statement gives the reminder's columns, UserVsValue, then one
    // column per extra field: those after UserVsValue are the extra ones.
    const QStringList names = rows->result()->columnNames();
    // If UserVsValue is missing, this stays at the column count and no column is taken for an
    // extra one.
    int firstExtra = names.size();
    for (int c = 0; c < names.size(); ++c)
        if (names[c].compare(QLatin1String("UserVsValue"), Qt::CaseInsensitive) == 0) {
            firstExtra = c + 1;
            break;
        }
    // The journal's own columns first, then the extra ones; every other
    // column of the reminder is hidden.
    for (int c = 0; c < firstExtra; ++c)
        gridTask->setColumnVisible(c, false);
    // The next free position, counted only for columns that are present. If notes were missing,
    // big_notes would move up to position 2 and no gap would be left.
    int place = 0;
    for (const auto& [column, caption] : kJournalColumns) {
        const int c = rows->columnIndex(QString::fromLatin1(column));
        if (c >= 0) {
            gridTask->setColumnVisible(c, true);
            gridTask->moveColumn(c, place++);
        }
    }
    for (int c = firstExtra; c < names.size(); ++c) {
        gridTask->setColumnVisible(c, true);
        gridTask->setColumnWidth(c, 100);
        gridTask->moveColumn(c, place++);
    }
    // Comes last, so that the user's saved arrangement has the final word over the defaults set
    // above. closeEvent saves it under the same name.
    gridTask->restoreLayout(objectName());
}

// The key is read before the reload, because a row number means nothing in the new result. If the
// reminder is no longer listed, the selection stays as the reload left it.
void ReminderJournalWindow::refreshKeepPosition()
{
    const qint64 key = currentTask();
    reloadForListedUser();
    if (key >= 0)
        locate(key);
}

// Selects the reminder if the current listing contains it. False is an ordinary outcome: a
// reminder just completed drops out of the to-do view.
bool ReminderJournalWindow::locate(qint64 taskId)
{
    const int row = rows->findRow(QStringLiteral("id_usertask"), taskId);
    if (row < 0)
        return false;
    gridTask->setCurrentSourceRow(row);
    return true;
}

// Gives -1 when no row is selected or nothing is loaded; callers test for a key of at least 0.
qint64 ReminderJournalWindow::currentTask() const
{
    const int row = gridTask->currentSourceRow();
    return row < 0 || !rows->result() ? -1 : rows->value(row, QStringLiteral("id_usertask")).toLongLong();
}

// Gives 0 when there is no row, and callers treat 0 as no contact.
int ReminderJournalWindow::currentContact() const
{
    const int row = gridTask->currentSourceRow();
    return row < 0 || !rows->result() ? 0 : rows->value(row, QStringLiteral("id_contacts")).toInt();
}

// Shows the reminder mark on the open card only if the current user still has an open reminder for
// that contact. It goes by currentUserId and not by the user chosen in the journal, and does
// nothing while the card is hidden.
void ReminderJournalWindow::refreshCardReminderMark()
{
    ContactCardWindow* card = ContactCardWindow::instance();
    if (!card || !card->isVisible())
        return;
    db::Query q(session::connection(), QStringLiteral(
        "select count(*) as KOL from UserTask where id_user=:@id_user and IsExecuted=0 "
        "and DateTime<:@DateTime and id_contacts=:@id_contacts"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("DateTime"), QDateTime(QDate(2049, 1, 1), QTime(0, 0)));
    q.setParam(QStringLiteral("id_contacts"), openContactId);
    const bool any = q.run().fieldByName(QStringLiteral("KOL")).toInt() > 0;
    if (auto* clip = card->findChild<QWidget*>(QStringLiteral("aLTask")))
        clip->setVisible(any);
}

// Hands the selected row over for editing with the values the grid loaded, without reading them
// from the database again. A row without a contact is not opened.
void ReminderJournalWindow::bbYesClick()
{
    const int row = gridTask->currentSourceRow();
    if (row < 0 || currentContact() == 0)
        return;
    auto v = [&](const char* name) { return rows->value(row, QString::fromLatin1(name)); };
    reminders::updateOldTask(v("id_contacts").toInt(), v("notes").toString(), listedUser(), db::flagValue(v("bitExcellent")),
                             v("VTime").toInt(), v("big_notes").toString(), v("id_usertask").toLongLong(),
                             db::flagValue(v("IsExecuted")), v("DateTime").toDateTime());
}

// A double click in the IsExecuted column switches the done state; in another column it opens the
// reminder.
void ReminderJournalWindow::gridTaskDblClick(int column)
{
    if (!rows->result() || gridTask->currentSourceRow() < 0)
        return;
    if (rows->result()->columnName(column).compare(QLatin1String("IsExecuted"), Qt::CaseInsensitive) == 0)
        toggleDone();
    else
        bbYesClick();
}

// Flips the done state and writes the audit in one transaction, then refreshes the journal and, on
// completion, goes on to the next reminder.
void ReminderJournalWindow::toggleDone()
{
    const int row = gridTask->currentSourceRow();
    if (row < 0)
        return;
    db::Connection& conn = session::connection();
    // The values needed later are copied now, because after the reload the same row number may
    // belong to another reminder.
    const qint64 key = rows->value(row, QStringLiteral("id_usertask")).toLongLong();
    const int user = rows->value(row, QStringLiteral("id_user")).toInt();
    // The new state is the opposite of what the grid shows, so it rests on the last reload.
    const bool nowDone = !db::flagValue(rows->value(row, QStringLiteral("IsExecuted")));
    const QString task = rows->value(row, QStringLiteral("notes")).toString();
    {
        db::Transaction tr(conn);
        db::Query upd(conn, QStringLiteral("update usertask set isExecuted=:@done where id_usertask=:@id"));
        upd.setParam(QStringLiteral("done"), nowDone ? 1 : 0);
        upd.setParam(QStringLiteral("id"), key);
        upd.execSQL();
        const QString side = reminders::auditSide(task, reminders::userName(conn, currentUserId));
        reminders::writeAudit(conn, key, side, side, rows->value(row, QStringLiteral("id_contacts")).toLongLong(), nowDone);
        tr.commit();
    }
    reloadForListedUser();
    locate(key);
    // Works from the copied user and key and not from the selection, since the completed reminder
    // may no longer be listed in this view.
    if (nowDone)
        nextReminder(user, key);
    // Comes last, so that an open reminder just created by nextReminder is counted as well.
    refreshCardReminderMark();
}

// Copies the group of a completed reminder when the user's settings ask for it, then opens the
// copy. The copy and its history entries share one transaction, so neither is stored without the
// other.
void ReminderJournalWindow::nextReminder(int userId, qint64 taskId)
{
    db::Connection& conn = session::connection();
    {
        db::Transaction tr(conn);
        // Nothing has been copied at this point, so leaving without a commit loses nothing.
        if (!reminders::checkNeedCopy(conn, userId))
            return;
        copiedTaskId = reminders::copyGroup(conn, taskId);
        // A key of 0 or less means that no copy was made; then there is no history to add, and the
        // method stops after the transaction.
        if (copiedTaskId > 0)
            reminders::addGroupHistory(conn, copiedTaskId);
        tr.commit();
    }
    if (copiedTaskId <= 0)
        return;
    refreshKeepPosition();
    // bbYesClick acts on the selected row, so the copy has to be selected first. If the current
    // view does not list it, the copy stays saved and no window opens.
    if (locate(copiedTaskId)) {
        taskFromJournal = true;
        bbYesClick();
    }
}

// Asks first, then deletes the selected reminder and clears the history links that no longer lead
// to one.
void ReminderJournalWindow::pmDeleteDeNClick()
{
    if (askUser(strsDelAll, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsDelList) != Answer::Yes)
        return;
    db::Connection& conn = session::connection();
    const qint64 key = currentTask();
    {
        // The reminder and its history links go together or not at all.
        db::Transaction tr(conn);
        // With nothing selected the key is -1: no reminder is deleted, and only the cleanup of
        // links below runs.
        if (key >= 0) {
            db::Query del(conn, QStringLiteral("delete from UserTask where id_usertask=:@id_usertask"));
            del.bind(QStringLiteral("id_usertask"), key).execSQL();
        }
        // Has to follow the delete, because until then the link still finds its reminder. It is
        // not limited to this reminder: each history entry whose reminder is gone has its link set
        // to 0, and entries already at 0 are passed over.
        conn.exec(QStringLiteral("update HistoryContacts set id_usertask=0 where id_usertask<>0 "
                                 "and not exists (select 1 from UserTask u where u.id_usertask=HistoryContacts.id_usertask)"));
        tr.commit();
    }
    refreshCardReminderMark();
    reloadForListedUser();
}

// Moves the main window to the contact first, then brings the card forward. A card that does not
// exist is not created here.
void ReminderJournalWindow::sbUserClick()
{
    const int contact = currentContact();
    if (contact == 0 || !mainWindow())
        return;
    mainWindow()->findIdContacts(contact);
    if (CardLink* card = mainWindow()->cardLink(); card && card->exists())
        card->activate();
}

void ReminderJournalWindow::sbHistoryClick()
{
    const int contact = currentContact();
    if (contact != 0)
        reminders::showContactHistory(contact);
}

void ReminderJournalWindow::chooseExtraFields()
{
    ReminderJournalColumnsDialog::run();
}

// Leaving the field corrects its text in every view, but only the planned view depends on the day
// count and needs a reload.
void ReminderJournalWindow::edDayExit()
{
    plannedDays();
    if (viewMode == 4)
        reloadForListedUser();
}

// Spontaneous show events come from the window system, for instance on restoring a minimized
// window. They are skipped, so the settings are read again only when the program itself shows the
// window.
void ReminderJournalWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous())
        runCommand([this] { prepareOnShow(); });
}

// Takes over the current user's OnlyHour setting and the saved day count. It does not reload, so
// both take effect with the next reload.
void ReminderJournalWindow::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("select OnlyHour from USER_CONSTANTS where id_user=:@id_user order by id limit 1"));
    currentHourOnly = q.bind(QStringLiteral("id_user"), currentUserId).run().flag(QStringLiteral("OnlyHour"));
    edDay->setText(Registry(objectName()).readString(QStringLiteral("CountDay")));
}

// Saves the place, the day count and the column layout while the widgets still exist. The instance
// is given up before the base class handles the close, after which the window is deleted.
void ReminderJournalWindow::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    Registry(objectName()).writeString(QStringLiteral("CountDay"), edDay->text().trimmed());
    gridTask->saveLayout(objectName());
    forgetInstance();
    QWidget::closeEvent(e);
}

// Watches the day field for two events: Enter applies the count and switches to the planned view,
// and losing the focus goes through edDayExit.
bool ReminderJournalWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edDay) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Does not use chooseView, which would skip the reload if the planned view were
                // already active, and a changed day count would then have no effect.
                runCommand([this] {
                    plannedDays();
                    rbExecuted->setChecked(true);
                    viewMode = 4;
                    reloadForListedUser();
                });
                // The key is used up here, so it does not reach the field or the window as well.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            runCommand([this] { edDayExit(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- "Дополнительные поля".

ReminderJournalColumnsDialog::ReminderJournalColumnsDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmUserTaskLiskField"));
    setWindowTitle(QStringLiteral("Дополнительные поля"));
    // The dialog deletes itself on closing, so run must not touch it once exec has returned.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    cbTask = new QCheckBox(QStringLiteral("При выполнении новое напоминание "), this);
    cbTask->setObjectName(QStringLiteral("cbTask"));
    lay->addWidget(cbTask);
    clbRusField = new QListWidget(this);
    clbRusField->setObjectName(QStringLiteral("clbRusField"));
    lay->addWidget(clbRusField, 1);
    auto* buttons = taskforms::buttonRow(lay);
    bbYes = taskforms::pushButton(this, buttons, "bbYes", QStringLiteral("Применить"));
    bbNo = taskforms::pushButton(this, buttons, "bbNo", QStringLiteral("Отмена"));
    taskforms::onSignal(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
    connect(bbNo, &QPushButton::clicked, this, &QWidget::close);
    // The size for a first opening; it has to come before the saved place is restored, or it would
    // override it.
    resize(300, 400);
    shared::restoreWindowPlace(this);
}

// Belongs to the journal if that is open, otherwise to the main window. The contents are loaded
// before exec, which blocks until the dialog is closed.
void ReminderJournalColumnsDialog::run()
{
    QWidget* list = ReminderJournalWindow::instance();
    auto* dlg = new ReminderJournalColumnsDialog(list ? list : mainWindowWidget());
    runCommand([dlg] { dlg->prepareOnShow(); });
    dlg->exec();
}

// Brings the stored list of extra fields into line with Field_Name, then shows it with its ticks.
void ReminderJournalColumnsDialog::prepareOnShow()
{
    ReminderJournalWindow* journal = ReminderJournalWindow::instance();
    // The user chosen in the journal counts only if the picker is available there; otherwise the
    // settings are those of the current user. isVisibleTo answers for the panel itself, even while
    // the journal window is hidden.
    selectedUserId = journal && journal->pnlUser->isVisibleTo(journal) ? journal->listedUser() : currentUserId;
    db::Connection& conn = session::connection();
    db::Query create(conn, QStringLiteral("select CreateTask from UserTaskCreate where id_user=:@id_user order by id limit 1"));
    cbTask->setChecked(create.bind(QStringLiteral("id_user"), selectedUserId).run().flag(QStringLiteral("CreateTask")));
    {
        // Entries whose field is gone are removed and missing fields are added unticked, in one
        // transaction. Names match regardless of case and surrounding spaces, so " Phone" and
        // "phone" are the same field and the existing tick is kept.
        db::Transaction tr(conn);
        conn.exec(QStringLiteral("delete from UserTaskListField u where not exists (select 1 from Field_Name f "
                                 "where lower(trim(f.Field))=lower(trim(u.Field)))"));
        conn.exec(QStringLiteral("insert into UserTaskListField (Field, Checked) select f.Field, 0 from Field_Name f "
                                 "where not exists (select 1 from UserTaskListField u "
                                 "where lower(trim(u.Field))=lower(trim(f.Field))) order by f.id"));
        tr.commit();
    }
    db::Query list(conn, QStringLiteral("select u.id, f.Field_Name, u.Checked from Field_Name f join UserTaskListField u "
                                        "on lower(trim(u.Field))=lower(trim(f.Field)) order by f.Field_Name, u.id"));
    list.open();
    clbRusField->clear();
    for (list.first(); !list.eof(); list.next()) {
        auto* item = new QListWidgetItem(list.fieldByName(QStringLiteral("Field_Name")).toString(), clbRusField);
        // The row id travels with the item, so bbYesClick can save each tick without relying on
        // the displayed name or the order.
        item->setData(Qt::UserRole, list.fieldByName(QStringLiteral("id")));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(list.flag(QStringLiteral("Checked")) ? Qt::Checked : Qt::Unchecked);
    }
}

// Writes the ticks and the completion setting in one transaction, so a failure keeps the earlier
// choice whole.
void ReminderJournalColumnsDialog::bbYesClick()
{
    db::Connection& conn = session::connection();
    {
        db::Transaction tr(conn);
        for (int i = 0; i < clbRusField->count(); ++i) {
            QListWidgetItem* item = clbRusField->item(i);
            // The ticks are stored by field, without a user, whereas CreateTask below belongs to
            // selectedUserId.
            db::Query upd(conn, QStringLiteral("update UserTaskListField set Checked=:@checked where id=:@id"));
            upd.setParam(QStringLiteral("checked"), item->checkState() == Qt::Checked ? 1 : 0);
            upd.setParam(QStringLiteral("id"), item->data(Qt::UserRole));
            upd.execSQL();
        }
        db::Query upd(conn, QStringLiteral("update UserTaskCreate set CreateTask=:@v where id_user=:@id_user"));
        upd.setParam(QStringLiteral("v"), cbTask->isChecked() ? 1 : 0);
        upd.setParam(QStringLiteral("id_user"), selectedUserId);
        // No updated row means that the user has no entry yet, so one is inserted.
        if (upd.execSQL() == 0) {
            db::Query ins(conn, QStringLiteral("insert into UserTaskCreate (id_user, CreateTask) values (:@id_user, :@v)"));
            ins.setParam(QStringLiteral("v"), cbTask->isChecked() ? 1 : 0);
            ins.setParam(QStringLiteral("id_user"), selectedUserId);
            ins.execSQL();
        }
        tr.commit();
    }
    // Comes after the commit, because the reload asks the server for a new statement and that has
    // to see the saved ticks.
    if (ReminderJournalWindow* list = ReminderJournalWindow::instance())
        list->reloadForListedUser();
    close();
}

void ReminderJournalColumnsDialog::closeEvent(QCloseEvent* e)
{
    taskforms::closeKeptDialog(this, e);
}
