/*
 * Lists one user's stage tasks and reminders and can show a month calendar below them with the
 * busy days in red. Period, day and month loads all end in openManager, which runs one server
 * procedure with a different mode number and refills the same grid. The hidden checkbox cbCryDay
 * holds the calendar state that the refresh, timer and toggle code consult. The user must be set
 * before the window is shown, since the show event does the first load. From a row the user goes
 * on to the reminder editor, the contact tasks window or the contact in the main window.
 */
#include "tasks/workflow/CurrentTasksWindow.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/CardServices.h"
#include "shell/ClientState.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskGrid.h"
#include "tasks/TaskMain.h"
#include "tasks/workflow/WorkflowRecords.h"
#include "tasks/workflow/ContactTasksWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kCurTakeKey = QStringLiteral("frmCurTake");

// The caption of the list's "Adv" column: the caption of the field that
// names contacts for the user (the server names them by ContactTitleSql);
// empty when contacts go by their number.
QString contactTitleCaption(db::Connection& cn)
{
    // Only the stored field name is trimmed and lower-cased, so the match relies on
    // ContactTitleField returning a lower-case name without blanks. If several rows match, the
    // lowest id wins.
    db::Query q(cn, QStringLiteral("select fn.Field_Name from Field_Name fn "
                                   "where lower(btrim(fn.Field)) = ContactTitleField(:@id_user) order by fn.id limit 1"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    return q.valueOrNull(QStringLiteral("Field_Name")).toString().trimmed();
}

const QColor kMonthBack(255, 255, 213);
// Used twice: as the selection background of the calendar and as the text colour of today's
// number.
const QColor kMonthBlue(0, 128, 255);
const QColor kMonthRed(255, 0, 0);

QToolButton* curTakeButton(QWidget* parent, QLayout* lay, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    lay->addWidget(b);
    return b;
}

} // namespace

namespace workflow {

void openCurTake(int userId)
{
    // close() runs closeEvent, which saves the size and period that the new window reads in its
    // constructor. WA_DeleteOnClose alone would delete the old window only later from the event
    // loop; the explicit delete removes it now, and Qt drops the pending deferred delete together
    // with the object.
    if (CurrentTasksWindow* open = CurrentTasksWindow::instance()) {
        open->close();
        delete open;
    }
    auto* w = new CurrentTasksWindow(nullptr);
    // Has to come before show(): the constructor preselects the logged-in user, and showEvent
    // loads the list for whoever is selected at that moment.
    w->setUser(userId, QStringLiteral("Пользователь: ") + userName(session::connection(), userId));
    w->show();
    w->raise();
    w->activateWindow();
}

void mmCurTaskClick()
{
    openCurTake(currentUserId);
}

} // namespace workflow

CurrentTasksWindow::CurrentTasksWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(kCurTakeKey);
    setWindowTitle(QStringLiteral("Текущие задачи"));
    setAttribute(Qt::WA_DeleteOnClose);
    selectedUserId = currentUserId;
    buildWindow();
    resize(taskforms::storedSize(kCurTakeKey, QStringLiteral("WidthForm"), 663),
           taskforms::storedSize(kCurTakeKey, QStringLiteral("HeightForm"), 400));
    // One reading of the date serves the default period, 15 days either side, the first calendar
    // month and the mark on today's cell.
    m_today = QDate::currentDate();
    deBegin->setDate(taskforms::storedDate(kCurTakeKey, QStringLiteral("deBeginText"), m_today.addDays(-15)));
    deEnd->setDate(taskforms::storedDate(kCurTakeKey, QStringLiteral("deEndText"), m_today.addDays(15)));
    shownMonth = m_today.month();
    shownYear = m_today.year();
}

// Stores the user and caption without reloading; the list and the calendar marks follow at their
// next load.
void CurrentTasksWindow::setUser(int userId, const QString& caption)
{
    selectedUserId = userId;
    lbUser->setText(caption);
}

void CurrentTasksWindow::buildWindow()
{
    // Turns a member function into a slot without arguments that runs through runCommand. The
    // returned lambda holds this and the member pointer by value, so it stays valid after
    // buildWindow returns.
    auto guard = [this](void (CurrentTasksWindow::*handler)()) {
        return [this, handler] { runCommand([this, handler] { (this->*handler)(); }); };
    };
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    sbRefresh = curTakeButton(pnlTop, top, "sbRefresh", QString(), QStringLiteral("Обновить"));
    sbRefresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    sbCalendar = curTakeButton(pnlTop, top, "sbCalendar", QString(), QStringLiteral("Календарь"));
    sbCalendar->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    sbCalendar->setCheckable(true);
    sbOpenCard = curTakeButton(pnlTop, top, "sbOpenCard", QString(), QStringLiteral("Перейти к контакту"));
    sbOpenCard->setIcon(style()->standardIcon(QStyle::SP_FileLinkIcon));
    lbUser = new QLabel(QStringLiteral("Пользователь:"), pnlTop);
    lbUser->setObjectName(QStringLiteral("lbUser"));
    top->addWidget(lbUser);
    top->addStretch(1);
    lay->addWidget(pnlTop);

    btSplitter = new QSplitter(Qt::Vertical, this);
    btSplitter->setObjectName(QStringLiteral("btSplitter"));
    gridForContacts = taskforms::readOnlyGrid(btSplitter, "gridForContacts", qryManager, this);
    qryManager->setCaption(QStringLiteral("id_contacts"), QStringLiteral("№"));
    qryManager->setCaption(QStringLiteral("Adv"), QStringLiteral("Выбранное поле"));
    qryManager->setCaption(QStringLiteral("Type"), QStringLiteral("Тип"));
    qryManager->setCaption(QStringLiteral("TAKE"), QStringLiteral("Задача"));
    qryManager->setCaption(QStringLiteral("Date_Begin"), QStringLiteral("Дата начала"));
    qryManager->setCaption(QStringLiteral("Date_End"), QStringLiteral("Дата окончания"));
    // Changes only the displayed text: 1 reads as a reminder, any other value, null included, as a
    // task. The model keeps the number, and gridDblClick tests that number, so both places have to
    // agree on the meaning of 1.
    gridForContacts->setCellStyleHook([this](GridView::CellStyle& cell) {
        if (cell.sourceRow < 0 || cell.column != qryManager->columnIndex(QStringLiteral("Type")))
            return;
        cell.text = qryManager->value(cell.sourceRow, QStringLiteral("Type")).toInt() == 1 ? QStringLiteral("Напоминание")
                                                                                          : QStringLiteral("Задача");
    });
    btSplitter->addWidget(gridForContacts);

    pnlBot = new QWidget(btSplitter);
    pnlBot->setObjectName(QStringLiteral("pnlBot"));
    auto* bot = new QVBoxLayout(pnlBot);
    bot->setContentsMargins(0, 0, 0, 0);
    auto* monthBar = new QHBoxLayout;
    pnlLeftYear = curTakeButton(pnlBot, monthBar, "pnlLeftYear", QStringLiteral("<<"), QStringLiteral("Предыдущий год"));
    pnlLeftMonth = curTakeButton(pnlBot, monthBar, "pnlLeftMonth", QStringLiteral("<"), QStringLiteral("Предыдущий месяц"));
    pnlMonthMove = new QLabel(pnlBot);
    pnlMonthMove->setObjectName(QStringLiteral("pnlMonthMove"));
    pnlMonthMove->setAlignment(Qt::AlignCenter);
    monthBar->addWidget(pnlMonthMove, 1);
    pnlRightMonth = curTakeButton(pnlBot, monthBar, "pnlRightMonth", QStringLiteral(">"), QStringLiteral("Следующий месяц"));
    pnlRightYear = curTakeButton(pnlBot, monthBar, "pnlRightYear", QStringLiteral(">>"), QStringLiteral("Следующий год"));
    bot->addLayout(monthBar);
    // Starts without rows; buildMonth adds them. The seven columns begin with Monday, which is
    // what the dayOfWeek() - 1 column calculation there expects.
    monthGrid = new QTableWidget(0, 7, pnlBot);
    monthGrid->setObjectName(QStringLiteral("monthGrid"));
    monthGrid->setHorizontalHeaderLabels({QStringLiteral("Понедельник"), QStringLiteral("Вторник"), QStringLiteral("Среда"),
                                          QStringLiteral("Четверг"), QStringLiteral("Пятница"), QStringLiteral("Суббота"),
                                          QStringLiteral("Воскресенье")});
    monthGrid->verticalHeader()->hide();
    monthGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    monthGrid->setShowGrid(false);
    monthGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    monthGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    monthGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    monthGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette pal = monthGrid->palette();
    pal.setColor(QPalette::Base, kMonthBack);
    pal.setColor(QPalette::Highlight, kMonthBlue);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    monthGrid->setPalette(pal);
    monthGrid->installEventFilter(this);
    bot->addWidget(monthGrid, 1);
    btSplitter->addWidget(pnlBot);
    pnlBot->hide();
    lay->addWidget(btSplitter, 1);

    auto* bottom = new QHBoxLayout;
    taskforms::periodBoxes(this, bottom, deBegin, deEnd);
    bbApple = taskforms::pushButton(this, bottom, "bbApple", QStringLiteral("Период"));
    btnDate = taskforms::pushButton(this, bottom, "btnDate", QStringLiteral("Перейти"));
    // Never shown to the user: it is the state flag of the calendar, written by setCalendarShown
    // together with the button and the panel.
    cbCryDay = new QCheckBox(QStringLiteral("Календарь"), this);
    cbCryDay->setObjectName(QStringLiteral("cbCryDay"));
    cbCryDay->hide();
    cbMoveCard = new QCheckBox(QStringLiteral("Перейти с открытием карточки"), this);
    cbMoveCard->setObjectName(QStringLiteral("cbMoveCard"));
    // Checked and hidden, so goToContact goes on to open the card unless other code clears it.
    cbMoveCard->setChecked(true);
    cbMoveCard->hide();
    bottom->addStretch(1);
    btnClose = taskforms::pushButton(this, bottom, "btnClose", QStringLiteral("Выход"));
    lay->addLayout(bottom);

    tmRefresh = new QTimer(this);
    tmRefresh->setObjectName(QStringLiteral("tmRefresh"));
    // Two minutes in milliseconds. The timer is only set up here; showEvent starts it and
    // closeEvent stops it.
    tmRefresh->setInterval(120000);

    connect(sbRefresh, &QToolButton::clicked, this, guard(&CurrentTasksWindow::sbRefreshClick));
    connect(sbCalendar, &QToolButton::clicked, this, guard(&CurrentTasksWindow::sbCalendarClick));
    connect(sbOpenCard, &QToolButton::clicked, this, guard(&CurrentTasksWindow::goToContact));
    connect(btnDate, &QPushButton::clicked, this, guard(&CurrentTasksWindow::goToContact));
    connect(bbApple, &QPushButton::clicked, this, guard(&CurrentTasksWindow::loadPeriod));
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    // The timer's refresh: a failed one keeps the list as it was and the next tick reads it again.
    connect(tmRefresh, &QTimer::timeout, this, [this] { logOnly(lcTasks(), [this] { tmRefreshTimer(); }); });
    auto step = [this](int months) { return [this, months] { runCommand([this, months] { stepMonth(months); }); }; };
    connect(pnlLeftYear, &QToolButton::clicked, this, step(-12));
    connect(pnlLeftMonth, &QToolButton::clicked, this, step(-1));
    connect(pnlRightMonth, &QToolButton::clicked, this, step(1));
    connect(pnlRightYear, &QToolButton::clicked, this, step(12));
    connect(monthGrid, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { runCommand([=, this] { monthGridDay(row, column); }); });
    // The signal's index is ignored; the column comes from the grid itself, and gridDblClick
    // compares it with the model's column index.
    connect(gridForContacts->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        runCommand([this] { gridDblClick(gridForContacts->focusedColumn()); });
    });
}

void CurrentTasksWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (e->spontaneous())
        return;
    // Skipped for spontaneous shows, so restoring a minimized window does not reload. The caption
    // of the Adv column is replaced before the load; when none is found, the one from buildWindow
    // stays.
    runCommand([this] {
        const QString caption = contactTitleCaption(session::connection());
        if (!caption.isEmpty())
            qryManager->setCaption(QStringLiteral("Adv"), caption);
        loadPeriod();
    });
    tmRefresh->start();
}

void CurrentTasksWindow::closeEvent(QCloseEvent* e)
{
    // Deletion after closing is deferred, so without the stop a tick could still query for a
    // window that is already closed.
    tmRefresh->stop();
    taskforms::saveSizeAndLayout(kCurTakeKey, this, gridForContacts, qryManager);
    taskforms::savePeriod(kCurTakeKey, deBegin, deEnd);
    QWidget::closeEvent(e);
}

bool CurrentTasksWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == monthGrid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad. Returning true keeps the
        // table from handling the key as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const int row = monthGrid->currentRow(), column = monthGrid->currentColumn();
            runCommand([=, this] { monthGridDay(row, column); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the list

int CurrentTasksWindow::listRowCount() const
{
    // Before the first successful load the count is 0 whatever the model holds, so the row actions
    // find nothing to work on.
    return m_listOpen ? qryManager->rowCount() : 0;
}

// The type argument is the load mode: 0 for a period, 1 for one day, 4 for a whole month. It is
// unrelated to the Type column of the result, where 1 marks a reminder.
void CurrentTasksWindow::openManager(int type, const QDateTime& begin, const QDateTime& end, int day, int month, int year)
{
    db::Query q(session::connection(), QStringLiteral(
        "exec Select_Manager :@Date_Begin, :@DateEnd, :@ddDay, :@curMonth, :@curYear, :@id_user, :@Field, :@Type"));
    q.setParam(QStringLiteral("Date_Begin"), begin);
    q.setParam(QStringLiteral("DateEnd"), end);
    q.setParam(QStringLiteral("ddDay"), day);
    q.setParam(QStringLiteral("curMonth"), month);
    q.setParam(QStringLiteral("curYear"), year);
    q.setParam(QStringLiteral("id_user"), selectedUserId);
    // The label column follows the one title rule on the server; the field is
    // passed for the procedure's contract only.
    q.setParam(QStringLiteral("Field"), QStringLiteral("id_contacts"));
    q.setParam(QStringLiteral("Type"), type);
    q.open();
    taskforms::showResult(gridForContacts, qryManager, q);
    // Set only once the query has opened and the grid is filled. The columns are hidden after each
    // load, while m_layoutRestored limits restoring the stored layout to one time, so reloads
    // leave the user's column changes alone.
    m_listOpen = true;
    taskforms::hideColumns(gridForContacts, qryManager, {"id", "id_usertask"});
    taskforms::restoreLayoutOnce(gridForContacts, kCurTakeKey, m_layoutRestored);
}

void CurrentTasksWindow::loadPeriod()
{
    // A period load always leaves calendar mode. isVisible() is false while the window itself is
    // hidden, so the flag is tested too. setCalendarShown(false) loads nothing, so there is no
    // recursion.
    if (pnlBot->isVisible() || cbCryDay->isChecked())
        setCalendarShown(false);
    // Midnight after the end day is passed so that the whole day falls inside: an end of 10 March
    // goes out as 11 March 00:00. The day, month and year are 0 in this mode.
    openManager(0, QDateTime(deBegin->date(), QTime(0, 0)), QDateTime(deEnd->date().addDays(1), QTime(0, 0)), 0, 0, 0);
}

void CurrentTasksWindow::loadDay(int day)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The day is selected by number within the month on display: cell 5 of March 2024 sends 5, 3
    // and 2024. The two timestamps merely fill the date parameters.
    openManager(1, now, now, day, shownMonth, shownYear);
}

void CurrentTasksWindow::loadMonth()
{
    const QDateTime now = QDateTime::currentDateTime();
    openManager(4, now, now, 0, shownMonth, shownYear);
}

void CurrentTasksWindow::sbRefreshClick()
{
    // The selection is remembered by the row's id, because a reload can move rows. If the row has
    // gone, findRow gives a negative result and the selection stays as the reload left it.
    const int row = m_listOpen ? gridForContacts->currentSourceRow() : -1;
    const QVariant id = row >= 0 ? qryManager->value(row, QStringLiteral("id")) : QVariant();
    loadPeriod();
    const int again = id.isValid() ? qryManager->findRow(QStringLiteral("id"), id) : -1;
    if (again >= 0)
        gridForContacts->setCurrentSourceRow(again);
}

void CurrentTasksWindow::tmRefreshTimer()
{
    // With the calendar open the list holds a day or a month, and the period load below would
    // replace it under the user's hands.
    if (cbCryDay->isChecked())
        return;
    const int row = m_listOpen ? gridForContacts->currentSourceRow() : -1;
    const QVariant id = row >= 0 ? qryManager->value(row, QStringLiteral("id")) : QVariant();
    openManager(0, QDateTime(deBegin->date(), QTime(0, 0)), QDateTime(deEnd->date().addDays(1), QTime(0, 0)), 0, 0, 0);
    const int again = id.isValid() ? qryManager->findRow(QStringLiteral("id"), id) : -1;
    if (again >= 0)
        gridForContacts->setCurrentSourceRow(again);
}

// ---------------------------------------------------------------- the calendar

void CurrentTasksWindow::sbCalendarClick()
{
    // The button is checkable and has already flipped itself when this runs, so the new state is
    // derived from cbCryDay. setCalendarShown then sets both; setChecked does not emit clicked, so
    // the handler is not entered again.
    setCalendarShown(!cbCryDay->isChecked());
    if (cbCryDay->isChecked())
        loadMonth();
    else
        loadPeriod();
}

void CurrentTasksWindow::setCalendarShown(bool shown)
{
    cbCryDay->setChecked(shown);
    sbCalendar->setChecked(shown);
    pnlBot->setVisible(shown);
    // The month is rebuilt at each showing, so the busy days are read again; hiding runs no query.
    if (shown)
        buildMonth();
}

void CurrentTasksWindow::stepMonth(int months)
{
    // Counting from the 1st avoids the clamping of addMonths for short months and carries the
    // year: December 2024 plus 1 gives January 2025, and January 2025 minus 12 gives January 2024.
    const QDate d = QDate(shownYear, shownMonth, 1).addMonths(months);
    shownMonth = d.month();
    shownYear = d.year();
    buildMonth();
    loadMonth();
}

void CurrentTasksWindow::buildMonth()
{
    const QDate first(shownYear, shownMonth, 1);
    const int days = first.daysInMonth();
    // Without this, days of the previous month would remain in first-row cells that the new month
    // leaves empty.
    monthGrid->clearContents();
    monthGrid->setRowCount(1);
    int row = 0;
    for (int day = 1; day <= days; ++day) {
        const int column = QDate(shownYear, shownMonth, day).dayOfWeek() - 1;
        auto* item = new QTableWidgetItem(QString::number(day));
        item->setTextAlignment(Qt::AlignCenter);
        monthGrid->setItem(row, column, item);
        // A Sunday closes the week and opens a new row. March 2024 starts on a Friday, so day 1
        // goes to column 4 and day 3 to column 6, and day 4 begins row 1. It also ends on a
        // Sunday, which leaves an empty last row; dayAt returns 0 there.
        if (column == 6) {
            ++row;
            monthGrid->setRowCount(row + 1);
        }
    }
    workDays.clear();
    // Days with work come from two sources: stage tasks by their begin date, and reminders not yet
    // executed, where a null IsExecuted counts as not executed. The upper bound is exclusive, so
    // March covers 1 March 00:00 up to but not including 1 April 00:00. The union drops repeated
    // days.
    db::Query q(session::connection(), QStringLiteral(
        "select extract(day from cr.date_begin)::integer as d from Contact_Responsible cr "
        "join TaskCondition tc on tc.id = cr.id_TaskCondition "
        "where cr.id_user=:@id_user and cr.date_begin >= :@first and cr.date_begin < :@next "
        "union select extract(day from ut.DateTime)::integer from UserTask ut "
        "where ut.id_user=:@id_user and coalesce(ut.IsExecuted, 0)=0 and ut.DateTime >= :@first and ut.DateTime < :@next"));
    q.setParam(QStringLiteral("id_user"), selectedUserId);
    q.setParam(QStringLiteral("first"), QDateTime(first, QTime(0, 0)));
    q.setParam(QStringLiteral("next"), QDateTime(first.addMonths(1), QTime(0, 0)));
    for (q.open(); !q.eof(); q.next())
        workDays.insert(q.fieldByName(QStringLiteral("d")).toInt());
    // Needs both the new cells and the filled workDays, so it comes after the loop.
    paintMonth();
    // Puts the cursor on day 1, so Enter works at once. Moving the cursor loads nothing; that
    // takes Enter or a double click.
    monthGrid->setCurrentCell(0, first.dayOfWeek() - 1);
    // The standalone form is the one for a month name without a day number; in Russian it differs
    // from the form used inside a date.
    pnlMonthMove->setText(QLocale().standaloneMonthName(shownMonth, QLocale::LongFormat) + QLatin1Char(' ')
                          + QString::number(shownYear));
}

void CurrentTasksWindow::paintMonth()
{
    // Colours are only added, never reset, which works because buildMonth creates new items before
    // each call.
    const bool todayShown = m_today.month() == shownMonth && m_today.year() == shownYear;
    for (int r = 0; r < monthGrid->rowCount(); ++r)
        for (int c = 0; c < 7; ++c) {
            QTableWidgetItem* item = monthGrid->item(r, c);
            if (!item)
                continue;
            const int day = item->text().toInt();
            QFont font = monthGrid->font();
            if (workDays.contains(day)) {
                item->setBackground(kMonthRed);
                item->setForeground(Qt::white);
            }
            if (todayShown && day == m_today.day()) {
                font.setItalic(true);
                font.setUnderline(true);
                // Today with work keeps white text on red and is told apart by italics and
                // underline only; blue text is for a today without work.
                if (!workDays.contains(day))
                    item->setForeground(kMonthBlue);
            }
            item->setFont(font);
        }
}

int CurrentTasksWindow::dayAt(int row, int column) const
{
    // The cell text is the day number itself, read back here and in paintMonth, so any other text
    // in a cell would break both.
    const QTableWidgetItem* item = monthGrid->item(row, column);
    return item ? item->text().toInt() : 0;
}

void CurrentTasksWindow::monthGridDay(int row, int column)
{
    const int day = dayAt(row, column);
    if (day > 0)
        loadDay(day);
}

// ---------------------------------------------------------------- going to the work

qint64 CurrentTasksWindow::currentContact() const
{
    // Returns 0 when the list is empty or has no current row; goToContact treats that as nothing
    // to do.
    const int r = listRowCount() > 0 ? gridForContacts->currentSourceRow() : -1;
    return r < 0 ? 0 : qryManager->value(r, QStringLiteral("id_contacts")).toLongLong();
}

void CurrentTasksWindow::gridDblClick(int column)
{
    const int r = listRowCount() > 0 ? gridForContacts->currentSourceRow() : -1;
    if (r < 0)
        return;
    // The Type column opens the work item itself; a double click in any other column goes to the
    // contact.
    const bool typeColumn = column >= 0 && column == qryManager->columnIndex(QStringLiteral("Type"));
    if (!typeColumn) {
        goToContact();
        return;
    }
    const qint64 contact = qryManager->value(r, QStringLiteral("id_contacts")).toLongLong();
    if (qryManager->value(r, QStringLiteral("Type")).toInt() == 1) {
        // The reminder is read again from the table, because the list lacks most of its fields.
        // Only the text and start date come from the list row. If the reminder has been deleted
        // since the list was loaded, the result is empty and nothing opens. The list is not
        // reloaded here after the editor call.
        db::Query q(session::connection(), QStringLiteral("select * from usertask where id_usertask=:@id_usertask"));
        q.bind(QStringLiteral("id_usertask"), qryManager->value(r, QStringLiteral("id_usertask"))).open();
        if (q.isEmpty())
            return;
        reminders::updateOldTask(int(contact), qryManager->value(r, QStringLiteral("TAKE")).toString(), currentUserId,
                                 q.fieldByName(QStringLiteral("bitExcellent")).toInt() != 0,
                                 q.fieldByName(QStringLiteral("VTime")).toInt(),
                                 q.fieldByName(QStringLiteral("big_notes")).toString(),
                                 q.fieldByName(QStringLiteral("id_usertask")).toLongLong(),
                                 q.fieldByName(QStringLiteral("IsExecuted")).toInt() != 0,
                                 qryManager->value(r, QStringLiteral("Date_Begin")).toDateTime());
        return;
    }
    // The command runs first and the instance is looked up afterwards; without an instance nothing
    // more happens. cbListN is cleared so that the search starts with it off, and locateInMyTask
    // turns it on again if the contact is not found.
    workflow::mmCustTaskClick();
    if (ContactTasksWindow* myTask = ContactTasksWindow::instance()) {
        myTask->cbListN->setChecked(false);
        runCommand([this, contact] { locateInMyTask(contact); });
    }
}

void CurrentTasksWindow::locateInMyTask(qint64 contactId)
{
    ContactTasksWindow* myTask = ContactTasksWindow::instance();
    if (!myTask)
        return;
    myTask->findStageForContact(contactId);
    // The stage is selected first, then the row is searched for. On a miss cbListN is checked and
    // the search is repeated once; the second result is not tested, so a contact still not found
    // passes silently.
    if (!myTask->positionOn(contactId)) {
        myTask->cbListN->setChecked(true);
        myTask->positionOn(contactId);
    }
}

void CurrentTasksWindow::goToContact()
{
    const qint64 contact = currentContact();
    if (contact <= 0)
        return;
    // Moves the contact tasks window along only if it is already open and visible; it is not
    // opened from here. This happens before the main window check, so it works without a main
    // window too.
    if (ContactTasksWindow* myTask = ContactTasksWindow::instance(); myTask && myTask->isVisible())
        runCommand([this, contact] { locateInMyTask(contact); });
    if (!mainWindow())
        return;
    // The card opens only after the folder call has succeeded; otherwise the double click would
    // act on whatever row the main grid has current.
    if (workflow::openContactFolder(contact) && cbMoveCard->isChecked())
        mainWindow()->mainDBGridDblClick();
}
