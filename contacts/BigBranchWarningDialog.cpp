/*
 * Shows a warning text in a single modal window and keeps the user's wish not to see it again. run
 * fills the window and blocks until it closes; done then stores the two boxes through
 * finishOnClose. run tests neither stored choice, so whether to warn at all is up to its caller.
 */
#include "contacts/BigBranchWarningDialog.h"

#include "platform/registry/Registry.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

BigBranchWarningDialog::BigBranchWarningDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmErrorRecordCount"));
    setWindowTitle(QStringLiteral("Предупреждение"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    mmText = new QPlainTextEdit(this);
    mmText->setObjectName(QStringLiteral("mmText"));
    mmText->setReadOnly(true);
    mmText->setPlainText(QStringLiteral("Предупреждение.\n\nВ этой ветке более 300 контактов. Для ускорения работы "
                                        "программы желательно сократить число контактов в ветке до 300 или менее."));
    lay->addWidget(mmText, 1);
    cbNo = new QCheckBox(QStringLiteral("Больше не показывать это предупреждение в данной сессии."), this);
    cbNo->setObjectName(QStringLiteral("cbNo"));
    cbSuperbNone = new QCheckBox(QStringLiteral("Не показывать это предупреждение никогда."), this);
    cbSuperbNone->setObjectName(QStringLiteral("cbSuperbNone"));
    lay->addWidget(cbNo);
    lay->addWidget(cbSuperbNone);
    bbYes = new QPushButton(QStringLiteral("Ок"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    lay->addWidget(bbYes, 0, Qt::AlignRight);
    // The two boxes exclude each other.
    connect(cbNo, &QCheckBox::toggled, this, [this](bool on) { if (on) cbSuperbNone->setChecked(false); });
    // Unchecking the other box emits toggled(false), which both handlers ignore, so the two cannot
    // call each other in a loop. Both may be off.
    connect(cbSuperbNone, &QCheckBox::toggled, this, [this](bool on) { if (on) cbNo->setChecked(false); });
    connect(bbYes, &QPushButton::clicked, this, &QDialog::accept);
}

void BigBranchWarningDialog::run(const QString& text)
{
    BigBranchWarningDialog* window = BigBranchWarningDialog::instance();
    if (!window)
        window = new BigBranchWarningDialog(mainWindowWidget());
    // replace changes the string in place, hence the copy of the constant argument.
    window->mmText->setPlainText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // With WA_DeleteOnClose set, exec deletes the dialog before it returns, so the pointer must
    // not be used after this line.
    window->exec();
}

// "Never" writes the registry value and also sets the session flag, so it takes effect at once;
// the other box sets the flag only.
void BigBranchWarningDialog::finishOnClose()
{
    if (cbSuperbNone->isChecked())
        Registry(QStringLiteral("AllTroubleNone")).writeString(QStringLiteral("DFG"), QStringLiteral("No Show"));
    if (cbSuperbNone->isChecked() || cbNo->isChecked())
        noBigBranchWarning = true;
}

// The button, Esc and the window's close box all end here, so the boxes are stored whichever way
// the user leaves.
void BigBranchWarningDialog::done(int r)
{
    finishOnClose();
    QDialog::done(r);
}
