/*
 * Edits weekly work timetables and keeps each one tied to a guide value that carries the same
 * name. A single reusable WorkScheduleDialog holds the form: an opener clears it, sets editMode,
 * loads a row when editing, runs it modally and then reads the ids that the save left in it.
 * Saving writes the schedule and its guide value in one transaction on the session's connection.
 * The list window and the two schedulevalues functions are the openers; the list also marks
 * schedules as deleted. Days are numbered 1 to 7 from Monday and times 1 to 4, while the widget
 * arrays count from 0.
 */
#include "guides/WorkScheduleListDialog.h"
#include "guides/GuideWindowKit.h"

#include "guides/Log.h"
#include "guides/SqlScriptEditorDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const char* const kScheduleDayNames[7] = {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота",
                                          "Воскресенье"};

// The columns of a weekday's timetable, in the order of the time edits.
QString scheduleTimeColumn(int day, int which)
{
    // The four numbers stand for day begin, day end, break begin and break end, so day 3 with 3
    // gives "Day3DinnerBegin". The result serves both as column name and as parameter name in the
    // save, so the two cannot drift apart.
    switch (which) {
    case 1: return QStringLiteral("Day%1HourBegin").arg(day);
    case 2: return QStringLiteral("Day%1HourEnd").arg(day);
    case 3: return QStringLiteral("Day%1DinnerBegin").arg(day);
    default: return QStringLiteral("Day%1DinnerEnd").arg(day);
    }
}

// Offers the time edits `first`..`last` (1..4) of a weekday's row; taking
// them away clears them.
void enableScheduleTimes(QTimeEdit* const (&times)[4], int first, int last, bool on)
{
    // Enabling leaves the times as they are; only disabling resets them. With 3, 4 and false the
    // break's two edits go to 00:00 and the working hours stay untouched.
    for (int w = first; w <= last; ++w) {
        times[w - 1]->setEnabled(on);
        if (!on)
            times[w - 1]->setTime(QTime(0, 0));
    }
}

// Times are kept as a time of day on the zero date.
QVariant scheduleStoredTime(const QTime& t)
{
    // An unused time is stored as midnight, not as null, so 00:00 alone does not tell whether a
    // day or break is in use. The bitDay and bitDinner columns carry that.
    return QDateTime(QDate(1899, 12, 30), t);
}

// The date part is ignored and seconds are dropped, so 09:30:45 is shown as 09:30. Null becomes
// 00:00.
QTime scheduleShownTime(const QVariant& v)
{
    return v.isNull() ? QTime(0, 0) : QTime(v.toDateTime().time().hour(), v.toDateTime().time().minute());
}

} // namespace

// ---------------------------------------------------------------- dialog

WorkScheduleDialog::WorkScheduleDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMultiGuideShedulerAdd"));
    setWindowTitle(QStringLiteral("Внесение данных"));
    resize(522, 411);
    auto* root = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Наименование"), this));
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setMaxLength(250);
    nameRow->addWidget(edName, 1);
    root->addLayout(nameRow);
    btnApple = new QPushButton(QStringLiteral("Применить верхнюю строку"), this);
    btnApple->setObjectName(QStringLiteral("btnApple"));
    root->addWidget(btnApple);
    for (int d = 1; d <= 7; ++d) {
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("pnlDay%1").arg(d));
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, d <= 5 ? QColor(252, 233, 182) : d == 6 ? QColor(250, 207, 137) : QColor(250, 204, 135));
        panel->setPalette(pal);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(4, 2, 4, 2);
        m_day[d - 1] = new QCheckBox(QString::fromUtf8(kScheduleDayNames[d - 1]), panel);
        m_day[d - 1]->setObjectName(QStringLiteral("cb%1_1").arg(d));
        m_day[d - 1]->setMinimumWidth(110);
        row->addWidget(m_day[d - 1]);
        for (int w = 1; w <= 4; ++w) {
            // The break box goes in before the third edit, so a row reads day, begin, end, break,
            // break begin, break end.
            if (w == 3) {
                m_break[d - 1] = new QCheckBox(QStringLiteral("Перерыв"), panel);
                m_break[d - 1]->setObjectName(QStringLiteral("cb%1_2").arg(d));
                row->addWidget(m_break[d - 1]);
            }
            auto* t = new QTimeEdit(panel);
            t->setObjectName(QStringLiteral("teDay%1_%2").arg(d).arg(w));
            t->setDisplayFormat(QStringLiteral("HH:mm"));
            m_time[d - 1][w - 1] = t;
            row->addWidget(t);
        }
        // clicked fires for the user's clicks but not for setChecked(). Code that ticks these
        // boxes therefore has to call dayClick() or breakClick() itself to bring the time edits in
        // line.
        connect(m_day[d - 1], &QCheckBox::clicked, this, [this, d] { dayClick(d); });
        connect(m_break[d - 1], &QCheckBox::clicked, this, [this, d] { breakClick(d); });
        root->addWidget(panel);
    }
    auto* bottom = new QHBoxLayout;
    addGuideButtons(this, bottom, bbSave, "bbSave", QStringLiteral("Применить"), bbNone, "bbNone", QStringLiteral("Выход"));
    root->addLayout(bottom);
    connect(btnApple, &QPushButton::clicked, this, &WorkScheduleDialog::btnAppleClick);
    connect(bbSave, &QPushButton::clicked, this, &WorkScheduleDialog::bbSaveClick);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
    // This has to come after the loop, because it touches the boxes and time edits of all seven
    // days.
    clearSchedule();
}

// Creates a dialog without a parent only when instance() has none. Because the form is reused, it
// still holds the previous schedule until clearSchedule() runs. Inside this class shared:: still
// means the namespace, since a lookup before :: ignores functions.
WorkScheduleDialog* WorkScheduleDialog::shared()
{
    WorkScheduleDialog* w = WorkScheduleDialog::instance();
    if (!w)
        w = new WorkScheduleDialog;
    return w;
}

// Resets the form to Monday to Friday working, without breaks and with all times at 00:00.
// editMode and fromScheduleList are left alone, so each opener sets them itself.
void WorkScheduleDialog::clearSchedule()
{
    edName->clear();
    editedScheduleId = 0;
    guideValueId = 0;
    for (int d = 1; d <= 7; ++d) {
        const bool working = d <= 5;
        m_day[d - 1]->setChecked(working);
        m_break[d - 1]->setChecked(false);
        m_break[d - 1]->setEnabled(working);
        for (int w = 1; w <= 4; ++w) {
            m_time[d - 1][w - 1]->setTime(QTime(0, 0));
            // Only begin and end of a working day are open, as the breaks start switched off. On
            // day 3 edits 1 and 2 are enabled and 3 and 4 are not; on day 6 none is.
            m_time[d - 1][w - 1]->setEnabled(w <= 2 && working);
        }
    }
}

// Switching on opens all four edits, which fits the break being ticked below. A caller that wants
// the day without a break must untick it afterwards and call breakClick(). Switching off also
// resets the four times.
void WorkScheduleDialog::dayClick(int day)
{
    const bool on = m_day[day - 1]->isChecked();
    enableScheduleTimes(m_time[day - 1], 1, 4, on);
    m_break[day - 1]->setEnabled(on);
    // Switching a day on switches its break on; off clears it.
    m_break[day - 1]->setChecked(on);
}

void WorkScheduleDialog::breakClick(int day)
{
    const bool on = m_break[day - 1]->isChecked();
    enableScheduleTimes(m_time[day - 1], 3, 4, on);
}

// Brings the enabled states in line with the ticks without resetting a time or ticking a break,
// unlike dayClick(). That lets showEvent() run it over a freshly loaded schedule without losing
// values.
void WorkScheduleDialog::showDayState(int day)
{
    const bool on = m_day[day - 1]->isChecked();
    if (!on)
        m_break[day - 1]->setChecked(false);
    m_break[day - 1]->setEnabled(on);
    m_time[day - 1][0]->setEnabled(on);
    m_time[day - 1][1]->setEnabled(on);
    const bool breakOn = on && m_break[day - 1]->isChecked();
    m_time[day - 1][2]->setEnabled(breakOn);
    m_time[day - 1][3]->setEnabled(breakOn);
}

void WorkScheduleDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. Only a show made by the program goes on to refresh the days and raise the window.
    if (e->spontaneous())
        return;
    for (int d = 1; d <= 7; ++d)
        showDayState(d);
    raise();
    activateWindow();
}

// The dialog is reused between openings, so its place is saved at each close and not left to its
// destruction.
void WorkScheduleDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

void WorkScheduleDialog::loadSchedule(qint64 id)
{
    db::Query q(session::connection(), QStringLiteral("select * from MultiGuideSheduler where id=:@id"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    // A missing row leaves the form as it was, which is why the openers call clearSchedule()
    // before loading.
    if (q.isEmpty())
        return;
    editedScheduleId = id;
    guideValueId = q.fieldByName(QStringLiteral("id_multiguide")).toLongLong();
    edName->setText(q.fieldByName(QStringLiteral("Value")).toString());
    for (int d = 1; d <= 7; ++d) {
        m_day[d - 1]->setChecked(q.fieldByName(QStringLiteral("bitDay%1").arg(d)).toInt() == 1);
        // The order matters. dayClick() ticks the break of a working day, so the stored break flag
        // is set after it, and breakClick() resets the break times when that flag is off. The
        // stored times come last, because the earlier steps could set them back to 00:00.
        dayClick(d);
        m_break[d - 1]->setChecked(q.fieldByName(QStringLiteral("bitDinner%1").arg(d)).toInt() == 1);
        breakClick(d);
        for (int w = 1; w <= 4; ++w)
            m_time[d - 1][w - 1]->setTime(scheduleShownTime(q.fieldByName(scheduleTimeColumn(d, w))));
    }
}

// Copies Monday to the six other days, Saturday and Sunday included. With Monday at 09:00 to 18:00
// and a break from 13:00 to 14:00, all seven days end up with these times. With Monday off,
// dayClick() clears the others and no times are copied.
void WorkScheduleDialog::btnAppleClick()
{
    const bool monday = m_day[0]->isChecked();
    for (int d = 2; d <= 7; ++d) {
        m_day[d - 1]->setChecked(monday);
        dayClick(d);
        if (!monday)
            continue;
        m_break[d - 1]->setChecked(m_break[0]->isChecked());
        breakClick(d);
        for (int w = 1; w <= 4; ++w)
            m_time[d - 1][w - 1]->setTime(m_time[0][w - 1]->time());
    }
}

void WorkScheduleDialog::bbSaveClick()
{
    // A schedule without a name has no working day.
    if (edName->text().trimmed().isEmpty())
        for (int d = 1; d <= 7; ++d) {
            m_day[d - 1]->setChecked(false);
            dayClick(d);
        }
    db::Connection& cn = session::connection();
    // The list holds six columns for each of the seven days plus the name, 43 in all. Update and
    // insert are both built from it, and bindAll must bind a parameter for each entry.
    QStringList columns;
    for (int d = 1; d <= 7; ++d) {
        columns << QStringLiteral("bitDay%1").arg(d) << QStringLiteral("bitDinner%1").arg(d);
        for (int w = 1; w <= 4; ++w)
            columns << scheduleTimeColumn(d, w);
    }
    columns << QStringLiteral("Value");
    auto bindAll = [&](db::Query& q) {
        for (int d = 1; d <= 7; ++d) {
            q.setParam(QStringLiteral("bitDay%1").arg(d), m_day[d - 1]->isChecked() ? 1 : 0);
            q.setParam(QStringLiteral("bitDinner%1").arg(d), m_break[d - 1]->isChecked() ? 1 : 0);
            for (int w = 1; w <= 4; ++w)
                q.setParam(scheduleTimeColumn(d, w), scheduleStoredTime(m_time[d - 1][w - 1]->time()));
        }
        q.setParam(QStringLiteral("Value"), edName->text());
    };
    try {
        db::Transaction tr(cn);
        if (editMode == 1) {
            QStringList sets;
            // arg() replaces both places of %1, so "bitDay1" gives "bitDay1=:@bitDay1".
            for (const QString& c : columns)
                sets << QStringLiteral("%1=:@%1").arg(c);
            db::Query upd(cn, QStringLiteral("update MultiGuideSheduler set %1 where id=:@id").arg(sets.join(QLatin1Char(','))));
            bindAll(upd);
            upd.setParam(QStringLiteral("id"), editedScheduleId);
            upd.execSQL();
            db::Query value(cn, QStringLiteral("select id_multiguide from MultiGuideSheduler where id=:@id"));
            value.setParam(QStringLiteral("id"), editedScheduleId);
            value.open();
            // The link is read from the table again inside the transaction. A linked guide value
            // is renamed along with its schedule, while a schedule without one is saved alone.
            const QVariant guideValue = value.valueOrNull(QStringLiteral("id_multiguide"));
            if (!guideValue.isNull()) {
                guideValueId = guideValue.toLongLong();
                db::Query ren(cn, QStringLiteral("update MultiGuide set Value=:@v where id=:@id"));
                ren.setParam(QStringLiteral("v"), edName->text());
                ren.setParam(QStringLiteral("id"), guideValueId);
                ren.execSQL();
            }
        } else {
            QStringList marks;
            for (const QString& c : columns)
                marks << QStringLiteral(":@") + c;
            db::Query ins(cn, QStringLiteral("insert into MultiGuideSheduler (%1) values (%2) returning id")
                                  .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
            bindAll(ins);
            // The statement returns the new id as a row, so it is opened like a select. The
            // openers find the id in editedScheduleId afterwards.
            ins.open();
            editedScheduleId = ins.fieldByName(QStringLiteral("id")).toLongLong();
            guideValueId = 0;
            // The new guide value is filed under the guide that names MultiGuideSheduler as its
            // AdvancedNameGuide. If there is no such guide, the schedule is still saved,
            // guideValueId stays 0 and addScheduleValue() reports that nothing was added.
            db::Query field(cn, QStringLiteral("select Field, Field_Name from Field_Name where Guide=1 and "
                                               "AdvancedNameGuide='MultiGuideSheduler' order by id limit 1"));
            field.open();
            if (!field.isEmpty()) {
                db::Query value(cn, QStringLiteral(
                    "insert into MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq, FlagDelete) "
                    "values (:@f, :@v, 'varchar', 0, :@rus, 0, 0) returning id"));
                value.setParam(QStringLiteral("f"), field.fieldByName(QStringLiteral("Field")).toString().trimmed());
                value.setParam(QStringLiteral("v"), edName->text());
                value.setParam(QStringLiteral("rus"), field.fieldByName(QStringLiteral("Field_Name")).toString());
                value.open();
                guideValueId = value.fieldByName(QStringLiteral("id")).toLongLong();
                // The link needs a third statement because the schedule is inserted before its
                // guide value has an id.
                db::Query link(cn, QStringLiteral("update MultiGuideSheduler set id_multiguide=:@g where id=:@id"));
                link.setParam(QStringLiteral("g"), guideValueId);
                link.setParam(QStringLiteral("id"), editedScheduleId);
                link.execSQL();
            }
        }
        tr.commit();
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        // The transaction object belongs to the try block, so it is already gone while the message
        // waits for an answer. Closing as rejected keeps the openers from treating the schedule as
        // saved.
        shared::showMessage(shared::dbErrorText(e));
        done(QDialog::Rejected);
        return;
    }
    // The callback runs after the commit, so it can read the saved row, and before the dialog
    // closes.
    if (saved)
        saved(editedScheduleId);
    accept();
}

// ---------------------------------------------------------------- list

WorkScheduleListDialog::WorkScheduleListDialog(db::Connection& cn, QWidget* parent) : QDialog(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("frmMultiGuideSheduler"));
    setWindowTitle(QStringLiteral("Расписание работы"));
    resize(442, 408);
    auto* root = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    auto tool = [&](const char* name, const QString& hint) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(hint);
        b->setToolTip(hint);
        bar->addWidget(b);
        return b;
    };
    tbAdd = tool("tbAdd", QStringLiteral("Добавить расписание"));
    tbEdit = tool("tbEdit", QStringLiteral("Изменить расписание"));
    tbDelete = tool("tbDelete", QStringLiteral("Удалить расписание"));
    root->addWidget(bar);
    dbMultiGuide = new GridView(this);
    dbMultiGuide->setObjectName(QStringLiteral("dbMultiGuide"));
    m_model = new db::ResultModel(this);
    root->addWidget(dbMultiGuide, 1);
    auto* bottom = new QHBoxLayout;
    addGuideButtons(this, bottom, bbSave, "bbSave", QStringLiteral("Изменить"), bbNone, "bbNone", QStringLiteral("Выход"));
    root->addLayout(bottom);
    // Turns a member function into a slot whose database errors go through showingDbError. The
    // lambda takes no arguments, so it also fits doubleClicked, whose index is dropped.
    auto safe = [this](void (WorkScheduleListDialog::*f)()) {
        return [this, f] { showingDbError([this, f] { (this->*f)(); }); };
    };
    connect(tbAdd, &QToolButton::clicked, this, safe(&WorkScheduleListDialog::tbAddClick));
    connect(tbEdit, &QToolButton::clicked, this, safe(&WorkScheduleListDialog::tbEditClick));
    connect(bbSave, &QPushButton::clicked, this, safe(&WorkScheduleListDialog::tbEditClick));
    connect(tbDelete, &QToolButton::clicked, this, safe(&WorkScheduleListDialog::tbDeleteClick));
    connect(dbMultiGuide->view(), &QAbstractItemView::doubleClicked, this, safe(&WorkScheduleListDialog::tbEditClick));
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
    reopenList();
}

WorkScheduleListDialog::~WorkScheduleListDialog()
{
    shared::saveWindowPlace(this);
}

// The list gets the session's connection, the same one on which the schedule dialog loads and
// saves.
void WorkScheduleListDialog::run()
{
    WorkScheduleListDialog w(session::connection());
    guidewindows::runModal(&w);
}

void WorkScheduleListDialog::reopenList(qint64 locateId)
{
    // currentId() and tbDeleteClick() read columns by position: 0 is the schedule id, 1 the name
    // and 2 the guide value id. Keep this order when changing the select. A null bitDelete counts
    // as not deleted.
    db::Query q(m_cn, QStringLiteral("select mgs.id, mgs.Value as \"Список\", mgs.id_MultiGuide from MultiGuideSheduler mgs "
                                     "where coalesce(mgs.bitDelete,0)<>1 order by mgs.Value, mgs.id"));
    q.open();
    m_model->setResult(q.result());
    dbMultiGuide->setModel(m_model);
    for (int c = 0; c < m_model->columnCount(); ++c)
        dbMultiGuide->setColumnVisible(c, c == 1);
    if (locateId > 0)
        for (int r = 0; r < m_model->rowCount(); ++r)
            if (m_model->value(r, 0).toLongLong() == locateId)
                dbMultiGuide->setCurrentSourceRow(r);
    // Falls back to the first row when no row is current, so that a filled list has a selection
    // for editing and deleting.
    if (dbMultiGuide->currentSourceRow() < 0 && m_model->rowCount() > 0)
        dbMultiGuide->setCurrentSourceRow(0);
}

// Gives 0 when no row is selected, which tbEditClick() takes as nothing to edit.
qint64 WorkScheduleListDialog::currentId() const
{
    const int r = dbMultiGuide->currentSourceRow();
    return r < 0 ? 0 : m_model->value(r, 0).toLongLong();
}

void WorkScheduleListDialog::tbAddClick()
{
    WorkScheduleDialog* d = WorkScheduleDialog::shared();
    d->clearSchedule();
    d->editMode = 0;
    d->fromScheduleList = 1;
    if (guidewindows::runModal(d) == QDialog::Accepted)
        reopenList(d->editedScheduleId);
}

void WorkScheduleListDialog::tbEditClick()
{
    const qint64 id = currentId();
    if (id <= 0)
        return;
    WorkScheduleDialog* d = WorkScheduleDialog::shared();
    d->clearSchedule();
    d->editMode = 1;
    d->fromScheduleList = 1;
    d->loadSchedule(id);
    // A new name can move the row in the sorted list, so the schedule is found again by its id.
    if (guidewindows::runModal(d) == QDialog::Accepted)
        reopenList(id);
}

void WorkScheduleListDialog::tbDeleteClick()
{
    const int r = dbMultiGuide->currentSourceRow();
    if (r < 0)
        return;
    const qint64 id = m_model->value(r, 0).toLongLong();
    const QVariant value = m_model->value(r, 2);
    // The guide value is marked deleted like every deletion of guide values,
    // so that contacts holding it still find its row.
    db::Transaction tr(m_cn);
    db::Query q(m_cn, QStringLiteral("update MultiGuideSheduler set bitDelete=1 where id=:@id"));
    q.setParam(QStringLiteral("id"), id);
    q.execSQL();
    // A schedule without a guide value has null here, and then only its own row is marked.
    if (!value.isNull()) {
        db::Query g(m_cn, QStringLiteral("update MultiGuide set FlagDelete=1 where id=:@id"));
        g.setParam(QStringLiteral("id"), value.toLongLong());
        g.execSQL();
    }
    tr.commit();
    reopenList();
}

// ---------------------------------------------------------------- pickers

namespace schedulevalues {

// Returns the id of the new guide value, or 0 when the dialog was not accepted or the save made no
// guide value.
qint64 addScheduleValue(db::Connection& cn, qint64 parentKey)
{
    WorkScheduleDialog* d = WorkScheduleDialog::shared();
    d->clearSchedule();
    d->editMode = 0;
    d->fromScheduleList = 0;
    if (guidewindows::runModal(d) != QDialog::Accepted || d->guideValueId <= 0)
        return 0;
    // The save stores new values at the top level with id_parent 0. A parentKey above 0 moves the
    // value below that parent in a separate update, after the dialog's own commit.
    if (parentKey > 0) {
        db::Query q(cn, QStringLiteral("update MultiGuide set id_parent=:@p where id=:@id"));
        q.setParam(QStringLiteral("p"), parentKey);
        q.setParam(QStringLiteral("id"), d->guideValueId);
        q.execSQL();
    }
    return d->guideValueId;
}

// Returns false without opening a window when the value has no schedule that is not deleted. If
// several are linked, the one with the lowest id is edited.
bool editScheduleValue(db::Connection& cn, qint64 valueId)
{
    db::Query q(cn, QStringLiteral("select id from MultiGuideSheduler where coalesce(bitDelete,0)<>1 and "
                                   "Id_MultiGuide=:@v order by id limit 1"));
    q.setParam(QStringLiteral("v"), valueId);
    q.open();
    if (q.isEmpty())
        return false;
    WorkScheduleDialog* d = WorkScheduleDialog::shared();
    d->clearSchedule();
    d->editMode = 1;
    d->fromScheduleList = 0;
    d->loadSchedule(q.fieldByName(QStringLiteral("id")).toLongLong());
    return guidewindows::runModal(d) == QDialog::Accepted;
}

} // namespace schedulevalues
