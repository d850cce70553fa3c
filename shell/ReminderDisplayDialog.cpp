/*
 * Lets the user change how reminders are shown and stores the answers in two places: the settings
 * key ReopenTask and the user's USER_CONSTANTS row. run() fills the controls through prepareOnShow
 * and then blocks in exec(). Saving checks the period first, then writes the settings, restarts or
 * stops the main window's reminder timer, and updates the row through storeUserConstants. The new
 * values therefore take effect without a restart.
 */
#include "shell/ReminderDisplayDialog.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Messages.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Settings values that hold "0" or "1". prepareOnShow walks this list to create the ones that do
// not exist yet; a flag added here must also be read there and written in bbSaveClick.
const char* const kFlagValues[] = {"bitStopped", "bitText", "bitBlick"};
constexpr int kDefaultPeriod = 900;   // seconds shown while FQ is "-1"
constexpr int kMinPeriod = 10;        // the check's period the user may choose, in seconds
constexpr int kMaxPeriod = 3600;
} // namespace

ReminderDisplayDialog::ReminderDisplayDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmScr"));
    setWindowTitle(QStringLiteral("Настройка показа напоминаний"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    lay->setSizeConstraint(QLayout::SetFixedSize);   // sized to its contents

    auto* period = new QHBoxLayout;
    editTime = new QSpinBox(this);
    editTime->setObjectName(QStringLiteral("EditTime"));
    // Any whole number may be typed: one outside 10..3600 is refused on
    // saving with a message, where a narrow range would put back the old
    // value without a word.
    editTime->setRange(0, 999999);
    editTime->setSingleStep(1);   // page keys step by 10
    period->addWidget(editTime);
    period->addWidget(new QLabel(QStringLiteral("секунд (интервал от 10 до 3600)"), this));
    period->addStretch(1);
    lay->addLayout(period);

    // The box is taken by reference to the pointer, so the call fills the member itself. Each call
    // also appends to the layout, which makes the order of the calls the order on screen; that is
    // why the last two boxes are created after the minutes row.
    auto check = [this, lay](QCheckBox*& box, const char* name, const QString& text) {
        box = new QCheckBox(text, this);
        box->setObjectName(QString::fromLatin1(name));
        lay->addWidget(box);
    };
    check(cbOffTask, "cbOffTask", QStringLiteral("Отключить показ напоминаний"));
    check(cbText, "cbText", QStringLiteral("Разрешить напоминания без текста"));
    check(cbBlick, "cbBlick", QStringLiteral("Мигающая скрепка вместо всплывающего окна"));

    auto* minutes = new QHBoxLayout;
    seMinute = new QSpinBox(this);
    seMinute->setObjectName(QStringLiteral("seMinute"));
    seMinute->setRange(0, 10);
    minutes->addWidget(seMinute);
    minutes->addWidget(new QLabel(QStringLiteral("Срабатывать за (Мин) до начала"), this));
    minutes->addStretch(1);
    lay->addLayout(minutes);
    check(cbAutoMessage, "cbAutoMessage", QStringLiteral("В беседе автоматически открывать сообщение"));
    check(cbOnlyHour, "cbOnlyHour", QStringLiteral("\"К выполнению\" с точностью до часа"));

    auto* buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    // Enter in the dialog presses this button, so it saves.
    bbSave->setDefault(true);
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    lay->addLayout(buttons);

    connect(cbOffTask, &QCheckBox::toggled, this, &ReminderDisplayDialog::cbOffTaskClick);
    connect(bbSave, &QPushButton::clicked, this, &ReminderDisplayDialog::bbSaveClick);
    // Leaves without storing what was changed in the controls.
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
}

void ReminderDisplayDialog::run()
{
    ReminderDisplayDialog* w = ReminderDisplayDialog::instance();
    if (!w)
        w = new ReminderDisplayDialog(MainWindow::instance());
    w->prepareOnShow();
    // The window has WA_DeleteOnClose, so exec() deletes it before returning; w must not be used
    // after this call.
    w->exec();
}

// Loads the stored values into the controls and must run before the dialog is shown. Settings that
// do not exist yet are created first, so the reads below find "-1" for the period and "0" for the
// flags.
void ReminderDisplayDialog::prepareOnShow()
{
    Registry reg(QStringLiteral("ReopenTask"));
    if (!reg.valueExists(QStringLiteral("FQ")))
        reg.writeString(QStringLiteral("FQ"), QStringLiteral("-1"));
    for (const char* name : kFlagValues)
        if (!reg.valueExists(QString::fromLatin1(name)))
            reg.writeString(QString::fromLatin1(name), QStringLiteral("0"));

    // "-1" (not set) and a text that is no number show the default period.
    bool ok = false;
    const int fq = reg.readString(QStringLiteral("FQ")).trimmed().toInt(&ok);
    // A stored "120" shows 120, while "-1" or "abc" shows 900. A number outside the allowed
    // period, such as "5", is shown as it is and is refused only when the user saves.
    editTime->setValue(ok && fq != -1 ? fq : kDefaultPeriod);
    // Any text other than "0" counts as ticked, not just "1".
    auto ticked = [&reg](const char* name) { return reg.readString(QString::fromLatin1(name)) != QLatin1String("0"); };
    cbOffTask->setChecked(ticked("bitStopped"));
    cbText->setChecked(ticked("bitText"));
    cbBlick->setChecked(ticked("bitBlick"));

    db::Query q(session::connection(), QStringLiteral("select * from USER_CONSTANTS where id_user=:@id_user order by id"));
    q.bind(QStringLiteral("id_user"), currentUserId);
    q.open();
    // Each column on its own: NULL shows as 0 or unticked.
    seMinute->setValue(q.valueOrNull(QStringLiteral("BeforeJob")).toInt());
    cbAutoMessage->setChecked(db::flagValue(q.valueOrNull(QStringLiteral("AutoMessage"))));
    cbOnlyHour->setChecked(db::flagValue(q.valueOrNull(QStringLiteral("OnlyHour"))));

    // toggled fires only when the state changes, so a box that was unticked and stays so would not
    // call the slot. The direct call brings the period field into line in both cases.
    cbOffTaskClick();
}

void ReminderDisplayDialog::cbOffTaskClick()
{
    editTime->setEnabled(!cbOffTask->isChecked());
}

// The lock and the write share one transaction. The advisory lock is released when that
// transaction ends, so a second session saving for the same user waits here until the first has
// committed and then finds its row.
void ReminderDisplayDialog::storeUserConstants(db::Connection& conn, int idUser, int beforeJob, bool autoMessage, bool onlyHour)
{
    db::Transaction tr(conn);
    db::Query lock(conn, QStringLiteral("select pg_advisory_xact_lock(hashtext('tarvix.USER_CONSTANTS'), cast(:@id_user as integer))"));
    lock.setParam(QStringLiteral("id_user"), idUser);
    lock.open();
    // The values pass through v once, with their types fixed by the casts, and serve both
    // branches. For a user with no row, upd returns nothing and the insert adds one; on the next
    // save upd returns the row's id, "not exists" is false and nothing is inserted. TopPanel is
    // set only by the insert, so an update leaves it as it was.
    db::Query q(conn, QStringLiteral(
        "with v as (select cast(:@Minute as integer) as m, cast(:@Id_user as integer) as u, "
        "                  cast(:@AutoMessage as smallint) as a, cast(:@OnlyHour as smallint) as h), "
        "upd as (update USER_CONSTANTS c set BeforeJob=v.m, AutoMessage=v.a, OnlyHour=v.h from v "
        "        where c.id_user=v.u returning c.id) "
        "insert into USER_CONSTANTS (BeforeJob, id_user, TopPanel, AutoMessage, OnlyHour) "
        "select v.m, v.u, 1, v.a, v.h from v where not exists (select 1 from upd)"));
    q.setParam(QStringLiteral("Id_user"), idUser);
    q.setParam(QStringLiteral("Minute"), beforeJob);
    q.setParam(QStringLiteral("AutoMessage"), autoMessage ? 1 : 0);
    q.setParam(QStringLiteral("OnlyHour"), onlyHour ? 1 : 0);
    q.execSQL();
    tr.commit();
}

void ReminderDisplayDialog::bbSaveClick()
{
    // Checked before anything is written, so a refused period leaves the settings, the timer and
    // the database row unchanged. Both limits are allowed: 10 and 3600 pass, 9 and 3601 do not.
    if (editTime->value() < kMinPeriod || editTime->value() > kMaxPeriod) {
        shared::showMessage(QStringLiteral("Интервал показа напоминаний должен быть от %1 до %2 секунд.")
                                .arg(kMinPeriod)
                                .arg(kMaxPeriod));
        editTime->setFocus();
        editTime->selectAll();
        return;
    }
    Registry reg(QStringLiteral("ReopenTask"));
    reg.writeString(QStringLiteral("FQ"), QString::number(editTime->value()));
    reg.writeString(QStringLiteral("bitStopped"), cbOffTask->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    reg.writeString(QStringLiteral("bitText"), cbText->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    reg.writeString(QStringLiteral("bitBlick"), cbBlick->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));

    MainWindow* main = MainWindow::instance();
    // The main window may be absent; the settings are stored all the same. The field holds seconds
    // and the timer takes milliseconds: 900 becomes 900000, and the largest period, 3600000, fits
    // an int easily.
    if (main) {
        if (cbOffTask->isChecked())
            main->tmUserTask->stop();
        else
            armTimer(main->tmUserTask, editTime->value() * 1000, true);
    }

    storeUserConstants(session::connection(), currentUserId, seMinute->value(), cbAutoMessage->isChecked(),
                       cbOnlyHour->isChecked());

    // Set after the row has been stored, so the running program uses the same lead time that was
    // just saved.
    if (main)
        main->reminderLeadMinutes = seMinute->value();
    accept();
}
