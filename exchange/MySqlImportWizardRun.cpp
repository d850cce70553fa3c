// The run of "Ok": the import engine in wizard mode, off the GUI thread, with
// the step marks, the progress and the question before contacts are created.
#include "exchange/MySqlImportWizard.h"

#include "exchange/MySqlWindowsKit.h"
#include "exchange/MySqlImportEngine.h"
#include "platform/ssh/SshTunnel.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "shell/SshSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

void MySqlImportWizard::bbOkClick()
{
    if (m_running)
        return;
    if (!m_engine) {
        m_engine = new MySqlImportEngine(this);
        connect(m_engine, &MySqlImportEngine::progress, this, [this](int done, int total, const QString& text) {
            if (text.startsWith(QStringLiteral("№"))) {
                lblContacts->setText(text);
                return;
            }
            pbImport->setMaximum(qMax(total, 1));
            pbImport->setValue(qMin(done, qMax(total, 1)));
            lblImported->setText(text);
        });
        connect(m_engine, &MySqlImportEngine::message, this, [](const QString& text) { shared::showMessage(text); });
        connect(m_engine, &MySqlImportEngine::stepFinished, this, [this](int step, bool ok) { setStepMark(step - 1, ok ? 1 : 2); });
        connect(m_engine, &MySqlImportEngine::finished, this, [this](const MySqlRunResult& result) {
            showingDbError([this, &result] { runFinished(result); });
        });
    }
    MySqlRunOptions o;
    o.mode = MySqlRunOptions::Mode::Wizard;
    o.pg = session::connection().params();
    o.userId = currentUserId;
    o.userName = currentUserName;
    o.settings = pageSettings();
    o.database = m_database;
    o.table = selectedTable();
    o.keyColumn = selectedKeyColumn();
    o.startValue = edStartValue->text().trimmed();
    o.columns = checkedColumns();
    o.rewrite = cbRewrite->isChecked();
    o.confirmCreate = [](int total, int unlinked) {
        return askUser(QStringLiteral("Из %1 записей %2 шт. не имеют связи с контактами. Для них будут созданы новые "
                                             "контакты. Продолжить?").arg(total).arg(unlinked),
                              MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Вопрос")) != Answer::Cancel;
    };
    o.confirmHostKey = [](const ssh::HostKeyQuestion& q) {
        return sshsettings::confirmHostKey(q.host, q.port, q.keyType, q.fingerprint);
    };
    for (int i = 0; i < 4; ++i)
        setStepMark(i, 0);
    pbImport->setValue(0);
    lblImported->setText(QStringLiteral("Импортировано 0 из 0"));
    lblContacts->clear();
    if (!m_engine->start(o))
        return;
    // No second run while this one works: the buttons stay off until it ends.
    m_running = true;
    for (QPushButton* b : {bbOk, bbPrior, btnClose})
        b->setEnabled(false);
}

void MySqlImportWizard::runFinished(const MySqlRunResult& result)
{
    m_running = false;
    for (QPushButton* b : {bbOk, bbPrior, btnClose})
        b->setEnabled(true);
    // New contacts stand in the folder "TempMySql", which the tree may not show yet.
    if (result.created > 0 && mainWindow())
        mainWindow()->refreshTree();
    using Status = MySqlRunResult::Status;
    switch (result.status) {
    case Status::NothingToImport:
        saveStartValue();
        return;
    case Status::Imported: {
        edStartValue->setText(result.newKey);
        if (mainWindow())
            // The import is stored; the grid shows it at its next refresh.
            logOnly(lcMySqlWindows(), [] { mainWindow()->tbRefreshGridClick(); });
        // The results count the rows that stayed out.
        QString done = QStringLiteral("Операция завершена.");
        if (result.skipped > 0)
            done += QStringLiteral("\rНе перенесено записей: %1 (см. журнал импорта).").arg(result.skipped);
        if (result.atStartKey > 0)
            done += QStringLiteral("\rЗаписей с ключом, равным начальному значению <%1>, не перенесено: %2.")
                        .arg(result.oldKey)
                        .arg(result.atStartKey);
        shared::showMessage(done);
        close();
        return;
    }
    default:
        // The engine has said what went wrong; the window stays for another try.
        return;
    }
}
