/*
 * Shows how far a running mail check has come and lets the user interrupt it. startCheck hands out
 * the one registered window, step updates its label and bar, and the check ends either through
 * endCheck, which closes the window, or through showFailure, which leaves it open with the cause.
 * Both take the window out of the registry, so that instance() no longer reports a running check.
 */
#include "mail/MailCheckProgressWindow.h"

#include "mail/Pop3Receive.h"
#include "shell/Messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char* const strsUserStop = "Операция отменена пользователем.";
}

MailCheckProgressWindow::MailCheckProgressWindow()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool)
{
    setObjectName(QStringLiteral("frmPrBar"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Verdana")));
    resize(688, 75);
    auto* lay = new QVBoxLayout(this);
    lblBox = new QLabel(QStringLiteral("Всего писем "), this);
    lblBox->setObjectName(QStringLiteral("lblBox"));
    auto* row = new QHBoxLayout;
    pgBox = new QProgressBar(this);
    pgBox->setObjectName(QStringLiteral("pgBox"));
    btnExit = new QPushButton(QStringLiteral("Прервать"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    row->addWidget(pgBox, 1);
    row->addWidget(btnExit);
    lay->addWidget(lblBox);
    lay->addLayout(row);
    connect(btnExit, &QPushButton::clicked, this, &MailCheckProgressWindow::btnExitClick);
}

MailCheckProgressWindow::~MailCheckProgressWindow() = default;

bool MailCheckProgressWindow::checkShown()
{
    MailCheckProgressWindow* bar = instance();
    return bar && bar->isVisible();
}

MailCheckProgressWindow* MailCheckProgressWindow::startCheck()
{
    if (MailCheckProgressWindow* running = instance())
        return running;
    return new MailCheckProgressWindow;
}

void MailCheckProgressWindow::endCheck()
{
    if (MailCheckProgressWindow* bar = instance()) {
        // Forgotten before closing: WA_DeleteOnClose deletes the widget only later, and until then
        // instance() must not name it.
        bar->forgetInstance();
        bar->close();
    }
}

void MailCheckProgressWindow::step(int done, int total, int unreadable)
{
    // The starting call fixes the bar's maximum; later calls take the total from the bar, not from
    // their argument.
    if (done < 0) {
        pgBox->setRange(0, total);
        pgBox->setValue(0);
        show();
        raise();
        return;
    }
    QString text = QStringLiteral("POP3. Проверено: %1 из %2").arg(done).arg(pgBox->maximum());
    if (unreadable > 0)
        text += QStringLiteral(". Не удалось разобрать: %1").arg(unreadable);
    lblBox->setText(text);
    // The bar runs one letter ahead of the label: of 10 letters, done = 3 puts it at 4, and done =
    // 10 leaves it at 10.
    pgBox->setValue(qMin(done + 1, pgBox->maximum()));
    raise();
}

void MailCheckProgressWindow::showFailure(const QString& text)
{
    lblBox->setWordWrap(true);
    lblBox->setText(QStringLiteral("Приём почты не завершён. ") + text);
    btnExit->setText(QStringLiteral("Закрыть"));
    m_failed = true;
    // No longer the window of a running check, which other mail work waits for.
    forgetInstance();
    setObjectName(QStringLiteral("frmPrBarFailure"));
    show();
    raise();
}

void MailCheckProgressWindow::btnExitClick()
{
    if (m_failed) {
        close();
        return;
    }
    // Only raises the flags; the window stays until endCheck or showFailure.
    mailCheckAbort = true;
    mailCheckInterrupted = true;
    shared::showMessage(QString::fromUtf8(strsUserStop));
}
