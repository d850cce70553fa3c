/*
 * Shows and stores how often the program looks for a new version: daily, weekly, monthly or never.
 * Each show event runs prepareOnShow(), which reads the flags of row 1 of tVersionNumber into the
 * radio buttons, and bbYesClick() sends the buttons' state back through a server function. Both
 * open a local connection that lasts only for the call, with parameters derived from m_params. The
 * picture beside the buttons has to follow the choice, whether it comes from a click or from the
 * stored row.
 */
#include "shell/UpdateCheckScheduleDialog.h"

#include "platform/db/Query.h"
#include "shell/LoginCore.h"
#include "shell/Messages.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

UpdateCheckScheduleDialog::UpdateCheckScheduleDialog(const db::ConnectParams& companyParams, QWidget* parent)
    : QDialog(parent), m_params(companyParams)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmRefresh"));
    setWindowTitle(QStringLiteral("Проверка обновлений"));

    auto* layout = new QHBoxLayout(this);
    auto* pictures = new QVBoxLayout;
    const int size = 48;
    checkingOnIcon = new QLabel(this);
    checkingOnIcon->setObjectName(QStringLiteral("im1"));
    checkingOnIcon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(size, size));
    checkingOffIcon = new QLabel(this);
    checkingOffIcon->setObjectName(QStringLiteral("im2"));
    checkingOffIcon->setPixmap(style()->standardIcon(QStyle::SP_DialogCancelButton).pixmap(size, size));
    pictures->addWidget(checkingOnIcon);
    pictures->addWidget(checkingOffIcon);
    pictures->addStretch();
    layout->addLayout(pictures);

    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(QStringLiteral("Проверка обновлений:"), this));
    // The buttons share this dialog as parent, so Qt makes them exclusive: ticking one unticks the
    // others. They stand in the column in the order of the calls.
    auto radio = [this, column](const char* name, const QString& text) {
        auto* r = new QRadioButton(text, this);
        r->setObjectName(QString::fromLatin1(name));
        column->addWidget(r);
        return r;
    };
    rbDay = radio("rbDay", QStringLiteral("Ежедневно"));
    rbWeek = radio("rbWeek", QStringLiteral("Еженедельно"));
    rbMonth = radio("rbMonth", QStringLiteral("Ежемесячно"));
    rbNone = radio("rbNone", QStringLiteral("Никогда"));
    auto* buttons = new QHBoxLayout;
    bbYes = new QPushButton(QStringLiteral("Сохранить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbYes);
    buttons->addWidget(bbClose);
    column->addLayout(buttons);
    layout->addLayout(column);

    // clicked comes from the user only; setChecked() does not emit it, which is why
    // prepareOnShow() calls showPicture() itself.
    for (QRadioButton* r : {rbDay, rbWeek, rbMonth})
        connect(r, &QRadioButton::clicked, this, [this] { showPicture(true); });
    connect(rbNone, &QRadioButton::clicked, this, [this] { showPicture(false); });
    connect(bbYes, &QPushButton::clicked, this, &UpdateCheckScheduleDialog::bbYesClick);
    connect(bbClose, &QPushButton::clicked, this, &UpdateCheckScheduleDialog::bbCloseClick);
    // Until a row is read the picture for checking switched on shows; it also stays when the first
    // reading finds no row or fails.
    checkingOffIcon->setVisible(false);
}

void UpdateCheckScheduleDialog::showEvent(QShowEvent* e)
{
    prepareOnShow();
    QDialog::showEvent(e);
}

// Exactly one of the two pictures is set visible, so they take turns in the same column.
void UpdateCheckScheduleDialog::showPicture(bool checkingOn)
{
    checkingOnIcon->setVisible(checkingOn);
    checkingOffIcon->setVisible(!checkingOn);
}

void UpdateCheckScheduleDialog::prepareOnShow()
{
    try {
        db::Connection c;
        c.open(login::templateParams(m_params));
        db::Query q(c, QStringLiteral("select EveryDay, EveryWeek, EveryMonth, CheckNewVersion "
                                      "from tVersionNumber where id = 1"));
        q.open();
        // Without the row the buttons keep the state they had.
        if (q.isEmpty())
            return;
        const std::pair<const char*, QRadioButton*> kinds[] = {
            {"EveryDay", rbDay}, {"EveryWeek", rbWeek}, {"EveryMonth", rbMonth}};
        // The loop runs through all three flags and the buttons are exclusive, so the last flag
        // set wins: EveryDay and EveryMonth both set end with rbMonth ticked.
        for (const auto& [column, button] : kinds) {
            if (q.flag(QString::fromLatin1(column))) {
                button->setChecked(true);
                button->setFocus();
                showPicture(true);
            }
        }
        // Tested after the periods so that it overrides them: EveryWeek set with CheckNewVersion
        // unset shows rbNone and the other picture.
        if (!q.flag(QStringLiteral("CheckNewVersion"))) {
            rbNone->setChecked(true);
            showPicture(false);
        }
    } catch (const db::DbError& e) {
        shared::showMessage(shared::dbErrorText(e));
    }
}

void UpdateCheckScheduleDialog::bbYesClick()
{
    try {
        db::Connection c;
        c.open(login::templateParams(m_params));
        db::Query q(c, QStringLiteral("select tarvix_version_schedule(:@EveryDay, :@EveryWeek, :@EveryMonth, :@CheckNewVersion)"));
        // The ticked button becomes four flags: rbWeek sends 0, 1, 0, 1 and rbNone sends 0, 0, 0,
        // 0. The last one is the reverse of rbNone.
        q.setParam(QStringLiteral("EveryDay"), rbDay->isChecked() ? 1 : 0);
        q.setParam(QStringLiteral("EveryWeek"), rbWeek->isChecked() ? 1 : 0);
        q.setParam(QStringLiteral("EveryMonth"), rbMonth->isChecked() ? 1 : 0);
        q.setParam(QStringLiteral("CheckNewVersion"), rbNone->isChecked() ? 0 : 1);
        q.execSQL();
    } catch (const db::DbError& e) {
        shared::showMessage(shared::dbErrorText(e));
        // A failed store keeps the dialog open with the user's choice, so it can be tried again.
        return;
    }
    close();
}

void UpdateCheckScheduleDialog::bbCloseClick()
{
    close();
}
