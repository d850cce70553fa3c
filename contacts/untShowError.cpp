/*
 * Shows a list of text lines in a modal window. A call reuses the existing window or makes one,
 * and its lines replace those shown before.
 */
#include "contacts/untShowError.h"

#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfrmShowError::TfrmShowError(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmShowError"));
    setWindowTitle(QStringLiteral("Список неразвязываемых контактов"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    lbError = new QListWidget(this);
    lbError->setObjectName(QStringLiteral("lbError"));
    lay->addWidget(lbError, 1);
    bbYes = new QPushButton(QStringLiteral("Ок"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    lay->addWidget(bbYes, 0, Qt::AlignRight);
    connect(bbYes, &QPushButton::clicked, this, &QDialog::accept);
    TDMFunction::wRegFormLoad(this);
}

void TfrmShowError::Execute(const QStringList& lines)
{
    TfrmShowError* window = TfrmShowError::instance();
    if (!window)
        window = new TfrmShowError(mainWindowWidget());
    window->lbError->clear();
    window->lbError->addItems(lines);
    window->exec();
}

void TfrmShowError::done(int r)
{
    // Accepting, rejecting and closing all come through here, so the settings loaded in the
    // constructor are saved on each way out, before the base class hides the window.
    TDMFunction::wRegFormSave(this);
    QDialog::done(r);
}
