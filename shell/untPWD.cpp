/*
 * Asks for a database password in a small dialog and hands the trimmed text to the main window.
 * obtain() reuses the existing dialog or makes one under the main window. The OK button and Return
 * in the field lead to btnOkClick, Cancel to reject, and both ways end in done().
 */
#include "shell/untPWD.h"

#include "shell/WindowSettings.h"
#include "shell/untMain.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TfrmPWD::TfrmPWD(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmPWD"));
    setWindowTitle(QStringLiteral("Пароль к базе"));

    auto* lay = new QVBoxLayout(this);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    lay->setSizeConstraint(QLayout::SetFixedSize);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Пароль:"), this));
    edPWD = new QLineEdit(this);
    edPWD->setObjectName(QStringLiteral("edPWD"));
    edPWD->setEchoMode(QLineEdit::Password);
    edPWD->setMinimumWidth(200);
    row->addWidget(edPWD);
    lay->addLayout(row);

    auto* buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("Ок"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    lay->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &TfrmPWD::btnOkClick);
    connect(edPWD, &QLineEdit::returnPressed, this, &TfrmPWD::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    TDMFunction::wRegFormLoad(this);
}

TfrmPWD* TfrmPWD::obtain()
{
    TfrmPWD* w = instance();
    if (!w)
        w = new TfrmPWD(TfrmMain::instance());
    return w;
}

void TfrmPWD::btnOkClick()
{
    // Stored before accept(), so the password is in place when the dialog ends; " abc " is stored
    // as "abc".
    if (TfrmMain* main = TfrmMain::instance())
        main->SwitchPassword = edPWD->text().trimmed();
    accept();
}

void TfrmPWD::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A reused dialog would otherwise open with the focus where it was last left.
    edPWD->setFocus();
}

void TfrmPWD::done(int result)
{
    // accept() and reject() both pass through here, so the form's settings are saved on Cancel
    // too.
    TDMFunction::wRegFormSave(this);
    QDialog::done(result);
}
