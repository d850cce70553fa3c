/*
 * Lets the user pick one date: the date stays in dateInput and the outcome in dateSaved, which is
 * set before accept() or reject() ends the dialog.
 */
#include "tasks/workflow/NewDateDialog.h"

#include "tasks/TaskForms.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NewDateDialog::NewDateDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmNewDate"));
    setWindowTitle(QStringLiteral("Новая дата"));
    setMinimumSize(250, 130);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Изменить дату:"), this));
    dateInput = new QDateEdit(this);
    dateInput->setObjectName(QStringLiteral("DateEdit"));
    dateInput->setCalendarPopup(true);
    dateInput->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dateInput->setDate(QDate::currentDate());
    lay->addWidget(dateInput);
    auto* buttons = taskforms::buttonRow(lay);
    btnDate = taskforms::pushButton(this, buttons, "btnDate", QStringLiteral("Сохранить"));
    // Without autoDefault, Enter does not press a button by itself and saves only through
    // keyPressEvent.
    btnDate->setAutoDefault(false);
    btnClose = taskforms::pushButton(this, buttons, "btnClose", QStringLiteral("Выход"));
    btnClose->setAutoDefault(false);
    connect(btnDate, &QPushButton::clicked, this, &NewDateDialog::btnDateClick);
    connect(btnClose, &QPushButton::clicked, this, &NewDateDialog::btnCloseClick);
    resize(250, 130);
}

void NewDateDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    dateInput->setFocus();
}

void NewDateDialog::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && dateInput->hasFocus()) {
        btnDateClick();
        return;
    }
    // QDialog would answer Escape with a plain reject() and leave dateSaved true, so the key goes
    // through btnCloseClick instead.
    if (e->key() == Qt::Key_Escape) {
        btnCloseClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

void NewDateDialog::btnDateClick()
{
    // Typed text may not have been taken over yet; interpretText() makes date() match what is on
    // screen. An invalid date keeps the dialog open and dateSaved unchanged.
    dateInput->interpretText();
    if (!dateInput->date().isValid())
        return;
    dateSaved = true;
    accept();
}

void NewDateDialog::btnCloseClick()
{
    dateSaved = false;
    reject();
}
