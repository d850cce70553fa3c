/*
 * Sets how often the contacts grid is refreshed and how many records it may load. The refresh
 * period lives in the registry value FQ, where "-1" means no timed refresh, and the record limit
 * in the user's row of UserCountRecordBigTable. prepareOnShow() reads both and remembers the row's
 * id in m_rowId, which bbSaveClick() needs to choose between insert and update. Saving also
 * applies the settings at once to the main window's timer and limit.
 */
#include "contacts/GridRefreshSettingsDialog.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

GridRefreshSettingsDialog::GridRefreshSettingsDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmReopenTable"));
    setWindowTitle(QStringLiteral("Настройка обновления таблицы"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    // Both radio buttons have the dialog as parent, which is what makes them exclude each other.
    rbObn = new QRadioButton(QStringLiteral("Обновлять таблицу контактов при смене веток"), this);
    rbObn->setObjectName(QStringLiteral("rbObn"));
    rbEx = new QRadioButton(QStringLiteral("Обновлять при смене веток и принудительно каждые:"), this);
    rbEx->setObjectName(QStringLiteral("rbEx"));
    lay->addWidget(rbObn);
    lay->addWidget(rbEx);
    auto* period = new QHBoxLayout;
    editTime = new QSpinBox(this);
    editTime->setObjectName(QStringLiteral("EditTime"));
    // Wider than the 10 to 600 that is accepted, so a value can be typed freely; editTimeExit()
    // pulls it into range afterwards.
    editTime->setRange(0, 999999);
    editTime->setSingleStep(1);
    period->addWidget(editTime);
    period->addWidget(new QLabel(QStringLiteral("секунд (интервал от 10 до 600)"), this));
    lay->addLayout(period);
    cbCount = new QCheckBox(QStringLiteral("Ограничивать количество записей"), this);
    cbCount->setObjectName(QStringLiteral("cbCount"));
    lay->addWidget(cbCount);
    editCount = new QSpinBox(this);
    editCount->setObjectName(QStringLiteral("editCount"));
    editCount->setRange(10, 10000);
    editCount->setValue(300);
    lay->addWidget(editCount);
    auto* buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    lay->addLayout(buttons);

    connect(rbObn, &QRadioButton::toggled, this, &GridRefreshSettingsDialog::rbChanged);
    connect(rbEx, &QRadioButton::toggled, this, &GridRefreshSettingsDialog::rbChanged);
    connect(cbCount, &QCheckBox::toggled, editCount, &QWidget::setEnabled);
    connect(editTime, &QSpinBox::editingFinished, this, &GridRefreshSettingsDialog::editTimeExit);
    connect(bbSave, &QPushButton::clicked, this, &GridRefreshSettingsDialog::bbSaveClick);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
}

void GridRefreshSettingsDialog::run()
{
    GridRefreshSettingsDialog* window = GridRefreshSettingsDialog::instance();
    if (!window)
        window = new GridRefreshSettingsDialog(mainWindowWidget());
    // Must come before exec(): the constructor leaves both radio buttons unchecked and m_rowId not
    // yet read from the table.
    window->prepareOnShow();
    window->exec();
}

// Connected to both buttons, so one switch runs it twice; it depends only on the final state of
// rbEx, so the repeat does no harm.
void GridRefreshSettingsDialog::rbChanged()
{
    editTime->setEnabled(rbEx->isChecked());
    if (rbEx->isChecked() && editTime->text().trimmed().isEmpty())
        editTime->setValue(10);
}

void GridRefreshSettingsDialog::editTimeExit()
{
    // Reads the text, not the value, so that an emptied field is noticed. Empty or 5 becomes 10,
    // 900 becomes 600, and 45 stays.
    const QString text = editTime->text().trimmed();
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 10)
        editTime->setValue(10);
    else if (v > 600)
        editTime->setValue(600);
}

void GridRefreshSettingsDialog::prepareOnShow()
{
    Registry reg(QStringLiteral("ReopenMainTable"));
    // The first opening stores the default, so the read below finds a value.
    if (!reg.valueExists(QStringLiteral("FQ")))
        reg.writeString(QStringLiteral("FQ"), QStringLiteral("-1"));
    const QString fq = reg.readString(QStringLiteral("FQ"));
    if (fq != QLatin1String("-1")) {
        rbEx->setChecked(true);
        editTime->setEnabled(true);
        bool ok = false;
        const int v = fq.trimmed().toInt(&ok);
        // Text that is no number falls back to 10 seconds. A number outside 10 to 600 is shown as
        // stored and corrected on leaving the field or saving.
        editTime->setValue(ok ? v : 10);
    } else {
        rbObn->setChecked(true);
        editTime->setEnabled(false);
    }
    db::Query q(session::connection(), QStringLiteral("select * from UserCountRecordBigTable where id_user=:@id_user order by id"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    // Without a stored row the dialog proposes a limit of 300, switched on, and -1 makes saving
    // insert a row. If the user has several rows, the one with the lowest id is shown and updated.
    if (q.isEmpty()) {
        m_rowId = -1;
        cbCount->setChecked(true);
        editCount->setValue(300);
    } else {
        m_rowId = q.fieldByName(QStringLiteral("id")).toLongLong();
        // The spin box holds 10 to 10000, so a stored 5 is shown, and saved again, as 10.
        editCount->setValue(q.fieldByName(QStringLiteral("CountRecord")).toInt());
        cbCount->setChecked(q.fieldByName(QStringLiteral("bitYesNo")).toInt() != 0);
    }
    // toggled() fires only on a change: a check box that was already unchecked sends nothing, and
    // the count would stay enabled without this line.
    editCount->setEnabled(cbCount->isChecked());
}

void GridRefreshSettingsDialog::bbSaveClick()
{
    Registry reg(QStringLiteral("ReopenMainTable"));
    if (rbEx->isChecked()) {
        // A loaded value the user never touched hasn't passed this check yet. A stored 900 becomes
        // 600 here, so "600" is written and the timer gets 600000 ms.
        editTimeExit();
        reg.writeString(QStringLiteral("FQ"), editTime->text().trimmed());
        armTimer(mainWindow()->gridIntervalTimer(), editTime->value() * 1000, true);
    } else {
        reg.writeString(QStringLiteral("FQ"), QStringLiteral("-1"));
        mainWindow()->gridIntervalTimer()->stop();
    }

    db::Query q(session::connection());
    if (m_rowId < 0) {
        q.setSQL(QStringLiteral("insert into UserCountRecordBigTable (id_user, CountRecord, bitYesNo) "
                                "values (:@id_user, :@CountRecord, :@bitYesNo)"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
    } else {
        q.setSQL(QStringLiteral("update  UserCountRecordBigTable set CountRecord=:@CountRecord, bitYesNo=:@bitYesNo  "
                                "where id=:@id"));
        q.setParam(QStringLiteral("id"), m_rowId);
    }
    // These two parameters are common to both statements; the branches above bind only what
    // differs.
    q.setParam(QStringLiteral("CountRecord"), editCount->value());
    q.setParam(QStringLiteral("bitYesNo"), cbCount->isChecked() ? 1 : 0);
    q.execSQL();

    // -1 stands for no limit. It is set before the test below, which reads it back: the loading
    // mode is renewed when the limit is off or the grid is open, and left alone when a limit is
    // set while the grid is closed.
    mainWindow()->setBigBranchLimit(cbCount->isChecked() ? editCount->value() : -1);
    if (mainWindow()->bigBranchLimit() == -1 || mainWindow()->gridOpen())
        mainWindow()->setGridLoadingMode();
    accept();
}
