/*
 * Lets the user pick a picture column of the contacts and places an element showing it on the
 * card. NewImageSql makes a fresh window, and FormShow fills the list and tells whether there is
 * anything to choose. btnSaveClick writes the design row through newelement::insertNewElement and
 * then has the card add the element by the new row's id. Each way of ending the dialog passes
 * through done(), which releases the card's design tools.
 */
#include "design/untNewImageSql.h"

#include "card/untContacts.h"
#include "design/untNewEdit.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/untDMFunction.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmNewImageSql* frmNewImageSql = nullptr;

TfrmNewImageSql::TfrmNewImageSql(TfrmContacts* card, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_card(card)
{
    frmNewImageSql = this;
    setObjectName(QStringLiteral("frmNewImageSql"));
    setWindowTitle(QStringLiteral("Новый рисунок"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(403, 100);
    auto* lay = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Поле"), this);
    label->setObjectName(QStringLiteral("Label1"));
    dbCombo = new QComboBox(this);
    dbCombo->setObjectName(QStringLiteral("dbCombo"));
    row->addWidget(label);
    row->addWidget(dbCombo, 1);
    lay->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = new QPushButton(QStringLiteral("Создать"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("Отмена"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    buttons->addWidget(btnSave);
    buttons->addWidget(Button1);
    lay->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, &TfrmNewImageSql::btnSaveClick);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    TDMFunction::wRegFormLoad(this);
}

TfrmNewImageSql::~TfrmNewImageSql()
{
    if (frmNewImageSql == this)
        frmNewImageSql = nullptr;
}

void TfrmNewImageSql::NewImageSql(TfrmContacts* card, QPoint at)
{
    // Deleting a null pointer does nothing, and the destructor clears frmNewImageSql, so the
    // constructor below registers the new window in an empty slot.
    delete frmNewImageSql;
    QPointer<TfrmNewImageSql> dlg = new TfrmNewImageSql(card, card);
    dlg->m_at = at;
    // Stays false when the query throws, so after the error is reported the dialog is rejected
    // just as with an empty list.
    bool any = false;
    try {
        any = dlg->FormShow();
    } catch (const db::DbError& e) {
        newelement::reportError(e);
    }
    if (!dlg)
        return;
    if (any)
        dlg->exec();
    else
        dlg->reject();   // no picture column: the tools are released, nothing shows
}

// Only the Field_Name side of the comparison is trimmed and lower-cased, so a column matches when
// ContactColumnXType returns its name in that form: " Photo " is compared as "photo". The id in
// the sort order keeps fields with equal captions in a fixed order.
bool TfrmNewImageSql::FormShow()
{
    // Picture columns of Contacts, by the type names the designer compares.
    db::Query q(session::connection(),
                QStringLiteral("select f.id, f.Field, f.Field_Name from Field_Name f "
                               "where lower(btrim(f.Field)) in (select t.Field from ContactColumnXType() t where t.xtype = 34) "
                               "order by f.Field_Name, f.id"));
    q.open();
    dbCombo->clear();
    for (q.first(); !q.eof(); q.next())
        dbCombo->addItem(q.fieldByName(QStringLiteral("Field_Name")).toString(),
                         q.fieldByName(QStringLiteral("Field")).toString().trimmed());
    dbCombo->setCurrentIndex(dbCombo->count() > 0 ? 0 : -1);
    return dbCombo->count() > 0;
}

void TfrmNewImageSql::btnSaveClick()
{
    // The index is -1 when the list is empty, and then there is no column to write.
    if (dbCombo->currentIndex() < 0)
        return;
    try {
        // The item data, that is the trimmed column name, goes in as the field name, not the
        // caption the user sees.
        const QVariant id = newelement::insertNewElement(QStringLiteral("SqlImage"), dbCombo->currentData().toString(),
                                                         QString(), m_at, false);
        // A null id means that no row was written: the card is left alone, but the dialog still
        // closes as accepted.
        if (!id.isNull() && m_card)
            m_card->AddNewElement(id.toInt());
    } catch (const db::DbError& e) {
        newelement::reportError(e);
        return;
    }
    accept();
}

void TfrmNewImageSql::done(int r)
{
    // Runs for accept and reject alike, including the reject of a window that was not shown.
    newelement::releaseTools(m_card);
    TDMFunction::wRegFormSave(this);
    // Closed windows are freed: the next use makes a new one.
    if (frmNewImageSql == this)
        frmNewImageSql = nullptr;
    QDialog::done(r);
}
