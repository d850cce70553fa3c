/*
 * Warns the user where the archive will be written and remembers whether to warn again. The caller
 * sets a module-wide flag through request; showRequested consumes it and runs the dialog modally,
 * or does nothing when the flag is not set. The answer is stored when the dialog closes,
 * separately for the backup window and the scheduler.
 */
#include "admin/BackupNoticeDialog.h"

#include "platform/registry/Registry.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
bool g_archWarningRequested = false;
}

BackupNoticeDialog::BackupNoticeDialog(bool forScheduler, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), archWarningForScheduler(forScheduler)
{
    setObjectName(QStringLiteral("frmArchWarning"));
    setWindowTitle(QStringLiteral("Предупреждение"));
    auto* lay = new QVBoxLayout(this);
    mWarning = new QPlainTextEdit(this);
    mWarning->setObjectName(QStringLiteral("mWarning"));
    mWarning->setReadOnly(true);
    // The archive is written by this program, on the computer it runs on.
    mWarning->setPlainText(QStringLiteral("Внимание!\nПуть к архиву указывается в файловой системе этого компьютера.  \n"
                                          "Архив будет создан на этом компьютере, в выбранной папке. "));
    lay->addWidget(mWarning);
    cbNoMore = new QCheckBox(QStringLiteral("Больше не показывать предупреждение"), this);
    cbNoMore->setObjectName(QStringLiteral("cbNoMore"));
    lay->addWidget(cbNoMore);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("Ок"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    row->addWidget(btnOk);
    lay->addLayout(row);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    resize(420, 200);
}

void BackupNoticeDialog::request()
{
    g_archWarningRequested = true;
}

void BackupNoticeDialog::showRequested(bool forScheduler)
{
    if (!g_archWarningRequested)
        return;
    // Cleared before the dialog runs, so one request gives one notice: a second showRequested
    // without a new request returns at once.
    g_archWarningRequested = false;
    BackupNoticeDialog notice(forScheduler, mainWindowWidget());
    notice.exec();
}

void BackupNoticeDialog::done(int result)
{
    // Runs for the button, Escape and the title bar alike, since QDialog ends them all through
    // done. An unticked box is stored as "0", so closing the notice writes a value either way.
    Registry(QStringLiteral("frmArchWarning"))
        .writeString(archWarningForScheduler ? QStringLiteral("frmSqlAgent") : QStringLiteral("frmArch"),
                     cbNoMore->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    QDialog::done(result);
}
