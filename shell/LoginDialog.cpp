#include "shell/LoginDialog.h"

#include "platform/registry/Registry.h"
#include "shell/Crypt32.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TLoginDialog::TLoginDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("Идентификация"));

    dialogLayout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Имя"), edName);
    form->addRow(QStringLiteral("Пароль"), edPassword);
    dialogLayout->addLayout(form);

    cbSettings = new QCheckBox(QStringLiteral("Настройка"), this);
    cbSettings->setObjectName(QStringLiteral("cbSettings"));
    dialogLayout->addWidget(cbSettings);

    gbSettings = new QGroupBox(this);
    gbSettings->setObjectName(QStringLiteral("gbSettings"));
    settingsLayout = new QFormLayout(gbSettings);
    cbServers = new QComboBox(gbSettings);
    cbServers->setObjectName(QStringLiteral("cbServers"));
    cbServers->setEditable(true);
    cbServers->setToolTip(QStringLiteral("(local) — встроенный сервер; имя[:порт] или папка сокета"));
    edBase = new QLineEdit(gbSettings);
    edBase->setObjectName(QStringLiteral("edBase"));
    rbNT = new QRadioButton(QStringLiteral("NT безопасность"), gbSettings);
    rbNT->setObjectName(QStringLiteral("rbNT"));
    rbnamePassword = new QRadioButton(QStringLiteral("Имя и пароль на MS SQL server"), gbSettings);
    rbnamePassword->setObjectName(QStringLiteral("rbnamePassword"));
    edSQLName = new QLineEdit(gbSettings);
    edSQLName->setObjectName(QStringLiteral("edSQLName"));
    edSQLPassword = new QLineEdit(gbSettings);
    edSQLPassword->setObjectName(QStringLiteral("edSQLPassword"));
    edSQLPassword->setEchoMode(QLineEdit::Password);
    settingsLayout->addRow(QStringLiteral("Сервер:"), cbServers);
    settingsLayout->addRow(QStringLiteral("База:"), edBase);
    settingsLayout->addRow(rbNT);
    settingsLayout->addRow(rbnamePassword);
    settingsLayout->addRow(QStringLiteral("Имя"), edSQLName);
    settingsLayout->addRow(QStringLiteral("Пароль"), edSQLPassword);
    gbSettings->setVisible(false);
    dialogLayout->addWidget(gbSettings);
}

void TLoginDialog::addButtons()
{
    auto* buttons = new QHBoxLayout;
    btnOpen = new QPushButton(QStringLiteral("Вход"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnClose = new QPushButton(QStringLiteral("Отмена"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addStretch();
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnClose);
    dialogLayout->addLayout(buttons);
    dialogLayout->setSizeConstraint(QLayout::SetFixedSize);
}

void TLoginDialog::showStoredSignIn(const Registry& reg)
{
    if (reg.readBool(QStringLiteral("klfReturnAlign"))) {
        rbNT->setChecked(true);
        edSQLName->setEnabled(false);
        edSQLPassword->setEnabled(false);
    } else {
        rbnamePassword->setChecked(true);
        edSQLName->setEnabled(true);
        edSQLPassword->setEnabled(true);
        const Crypt32::Triple a = Crypt32::settingsTriple();
        edSQLName->setText(Crypt32::decryptText(reg.readString(QStringLiteral("klfReturnSize")), a));
        edSQLPassword->setText(Crypt32::decryptText(reg.readString(QStringLiteral("klfReturnWidth")), a));
    }
}
