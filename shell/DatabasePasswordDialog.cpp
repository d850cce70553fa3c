/*
 * Asks for a password in a small form and hands it to the main window. obtain gives the window,
 * building it when instance() has none. Ok or Enter goes through btnOkClick, which stores the text
 * and accepts, while Cancel only rejects; both ways reach done, which saves the window place that
 * the constructor restores.
 */
#include "shell/DatabasePasswordDialog.h"

#include "shell/WindowSettings.h"
#include "shell/MainWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

DatabasePasswordDialog::DatabasePasswordDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmPWD"));
    setWindowTitle(QStringLiteral("Пароль к базе"));

    auto* lay = new QVBoxLayout(this);
    // The layout holds the dialog at its size hint, so the user cannot resize it.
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

    connect(btnOk, &QPushButton::clicked, this, &DatabasePasswordDialog::btnOkClick);
    connect(edPWD, &QLineEdit::returnPressed, this, &DatabasePasswordDialog::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
}

DatabasePasswordDialog* DatabasePasswordDialog::obtain()
{
    DatabasePasswordDialog* w = instance();
    // The main window becomes the parent, so Qt deletes the dialog together with it.
    if (!w)
        w = new DatabasePasswordDialog(MainWindow::instance());
    return w;
}

void DatabasePasswordDialog::btnOkClick()
{
    // Stored before accept(), so the password is in place when the modal call returns.
    if (MainWindow* main = MainWindow::instance())
        main->switchPassword = edPWD->text().trimmed();
    accept();
}

void DatabasePasswordDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The window is reused, so the focus could otherwise stay where the last use left it.
    edPWD->setFocus();
}

void DatabasePasswordDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}
