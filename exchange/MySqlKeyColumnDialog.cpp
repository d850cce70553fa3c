/*
 * Shows the contact fields that have no guide and copies the chosen one into a row that belongs to
 * the wizard. The caller must set targetRow and call prepareOnShow before a choice can take
 * effect, because the constructor leaves the list empty. A double click takes the same path as the
 * OK button. Every accepted choice ends in accept(), which leads to done().
 */
#include "exchange/MySqlKeyColumnDialog.h"

#include "exchange/MySqlWindowsKit.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

MySqlKeyColumnDialog::MySqlKeyColumnDialog(QWidget* parent)
    : QDialog(parent, Qt::Window)
{
    QVBoxLayout* lay = mysqlwindows::dialogFrame(this, QStringLiteral("frmMySqlContacts"),
                                                 QStringLiteral("Столбцы из главной таблицы"), &lblHeading);
    lstFields = new QTreeWidget(this);
    lstFields->setObjectName(QStringLiteral("lstFields"));
    lstFields->setRootIsDecorated(false);
    lstFields->setColumnCount(ColumnCount);
    lstFields->setHeaderLabels({QStringLiteral("Столбец"), QStringLiteral("Англ. наим.")});
    // The hidden column still holds its text: the user picks by caption, and bbOkClick reads the
    // field name from here.
    lstFields->setColumnHidden(ColField, true);
    lay->addWidget(lstFields, 1);
    bbClear = mysqlwindows::namedButton(this, "bbClear", QStringLiteral("Очистить"));
    mysqlwindows::dialogButtons(this, lay, {bbClear}, &bbOk, &bbExit);

    connect(bbOk, &QPushButton::clicked, this, [this] { bbOkClick(); });
    connect(bbClear, &QPushButton::clicked, this, [this] { bbClearClick(); });
    connect(lstFields, &QTreeWidget::itemDoubleClicked, this, [this] { bbOkClick(); });
    resize(320, 360);
    shared::restoreWindowPlace(this);
}

void MySqlKeyColumnDialog::prepareOnShow()
{
    // Emptied first, since a second call would otherwise list every field twice.
    lstFields->clear();
    // A null Guide counts as 0, so such a field is listed, while a field with Guide 3 is left out.
    db::Query q(session::connection(),
                QStringLiteral("select Field, Field_Name from Field_Name where coalesce(Guide,0)=0 order by id"));
    for (q.open(); !q.eof(); q.next())
        new QTreeWidgetItem(lstFields, {q.fieldByName(QStringLiteral("Field_Name")).toString(),
                                        q.fieldByName(QStringLiteral("Field")).toString()});
}

bool MySqlKeyColumnDialog::bbOkClick()
{
    QTreeWidgetItem* chosen = lstFields->currentItem();
    if (!targetRow || !chosen)
        return false;
    // Caption and field name are written as a pair, so the row never shows one field while naming
    // another.
    targetRow->setText(mysqlwindows::LinkCaption, chosen->text(ColCaption));
    targetRow->setText(mysqlwindows::LinkField, chosen->text(ColField));
    accept();
    return true;
}

bool MySqlKeyColumnDialog::bbClearClick()
{
    if (!targetRow || !lstFields->currentItem())
        return false;
    targetRow->setText(mysqlwindows::LinkCaption, QString());
    targetRow->setText(mysqlwindows::LinkField, QString());
    accept();
    return true;
}

// accept() and reject() both pass through here, so the place is stored after a cancel as well as
// after a choice.
void MySqlKeyColumnDialog::done(int result)
{
    // The window's place: the next opening takes the default.
    logOnly(lcMySqlWindows(), [this] { shared::saveWindowPlace(this); });
    QDialog::done(result);
}
