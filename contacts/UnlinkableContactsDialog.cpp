/*
 * Shows a list of text lines in a modal window with a single "Ок" button. run() reuses the living
 * instance or creates one, replaces its lines and blocks until it is closed; the window deletes
 * itself on close.
 */
#include "contacts/UnlinkableContactsDialog.h"

#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

UnlinkableContactsDialog::UnlinkableContactsDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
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
    shared::restoreWindowPlace(this);
}

void UnlinkableContactsDialog::run(const QStringList& lines)
{
    UnlinkableContactsDialog* window = UnlinkableContactsDialog::instance();
    if (!window)
        window = new UnlinkableContactsDialog(mainWindowWidget());
    // A reused instance still holds the lines of its previous call.
    window->lbError->clear();
    window->lbError->addItems(lines);
    window->exec();
}

void UnlinkableContactsDialog::done(int r)
{
    // Button, Esc and title bar all end in done(), so the place is saved whichever way the window
    // closes.
    shared::saveWindowPlace(this);
    QDialog::done(r);
}
