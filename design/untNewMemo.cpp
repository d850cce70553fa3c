/*
 * Places a memo for an existing contact field on the card. NewMemo reuses or creates the window in
 * frmNewMemo, sets the card and the point, and fills the field list through FormShow. bbSaveClick
 * widens the column, inserts the design row through INSERT_NEW_memo, and on success refreshes the
 * host's list before the card adds the element. A database error in these steps is reported and
 * leaves the dialog open.
 */
#include "design/untNewMemo.h"

#include "card/CardHost.h"
#include "card/untContacts.h"
#include "design/untNewEdit.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/untDMFunction.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TfrmNewMemo* frmNewMemo = nullptr;

TfrmNewMemo::TfrmNewMemo(TfrmContacts* card, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_card(card)
{
    frmNewMemo = this;
    setObjectName(QStringLiteral("frmNewMemo"));
    setWindowTitle(QStringLiteral("Редактор"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(339, 104);
    auto* lay = new QVBoxLayout(this);
    dbLookExistsField = new QComboBox(this);
    dbLookExistsField->setObjectName(QStringLiteral("dbLookExistsField"));
    dbLookExistsField->setMaxVisibleItems(14);
    lay->addWidget(dbLookExistsField);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbSave->setDefault(true);
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bbNone->setAutoDefault(false);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    lay->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, &TfrmNewMemo::bbSaveClick);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    TDMFunction::wRegFormLoad(this);
}

TfrmNewMemo::~TfrmNewMemo()
{
    // By the time this window is destroyed another may be registered, and that entry has to stay.
    if (frmNewMemo == this)
        frmNewMemo = nullptr;
}

void TfrmNewMemo::NewMemo(TfrmContacts* card, QPoint at)
{
    // The constructor registers the window in frmNewMemo, which is read right after.
    if (!frmNewMemo)
        new TfrmNewMemo(card, card);
    QPointer<TfrmNewMemo> dlg = frmNewMemo;
    dlg->m_card = card;
    dlg->m_at = at;
    try {
        dlg->FormShow();
    } catch (const db::DbError& e) {
        newelement::reportError(e);
    }
    // The error message may have outlived the window, so the guarded pointer is tested again.
    // After a failed first fill the dialog opens with an empty list.
    if (dlg)
        dlg->exec();
}

void TfrmNewMemo::FormShow()
{
    db::Connection& cn = session::connection();
    // Runs ahead of the select, so that what it writes is in place when the fields are read. If
    // either statement throws, the list keeps its former contents, as it is cleared only after the
    // query has opened.
    db::Query(cn, QStringLiteral("exec INSERT_FIRSTNUMBER")).execSQL();
    db::Query q(cn, QStringLiteral("exec SELECT_FIELD_OnlyEdit :@id_user"));
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.open();
    dbLookExistsField->clear();
    for (q.first(); !q.eof(); q.next())
        dbLookExistsField->addItem(q.fieldByName(QStringLiteral("Field_Name")).toString(),
                                   q.fieldByName(QStringLiteral("Field")).toString().trimmed());
    // An empty list gives -1, which bbSaveClick refuses.
    dbLookExistsField->setCurrentIndex(dbLookExistsField->count() > 0 ? 0 : -1);
}

void TfrmNewMemo::bbSaveClick()
{
    if (dbLookExistsField->currentIndex() < 0)
        return;
    // Both values are needed: WidenMemoColumn takes the column name, while INSERT_NEW_memo is
    // given the caption as its FieldName.
    const QString field = dbLookExistsField->currentData().toString();
    const QString caption = dbLookExistsField->currentText();
    try {
        db::Connection& cn = session::connection();
        // A text column shorter than 1000 is widened first, by the routine
        // the card's build uses for memos.
        db::Query(cn, QStringLiteral("select WidenMemoColumn(:@field) as L")).bind(QStringLiteral("field"), field).run();
        db::Query q(cn, QStringLiteral("exec INSERT_NEW_memo :@Component, :@FieldName, :@TypeNewField, :@X, :@Y, "
                                       ":@id_user, :@ShowButton, :@ID_ELEMENT output"));
        q.setParam(QStringLiteral("Component"), QStringLiteral("Memo"));
        q.setParam(QStringLiteral("FieldName"), caption);
        q.setParam(QStringLiteral("TypeNewField"), QString());
        q.setParam(QStringLiteral("X"), m_at.x());
        q.setParam(QStringLiteral("Y"), m_at.y());
        q.setParam(QStringLiteral("id_user"), CurrentUserId);
        q.setParam(QStringLiteral("ShowButton"), 0);
        // Goes in as null and is marked output in the statement, so the new row's id can be read
        // back after execSQL.
        q.setParam(QStringLiteral("ID_ELEMENT"), QVariant());
        q.execSQL();
        const QVariant id = q.paramValue(QStringLiteral("ID_ELEMENT"));
        // Without an id there is no row to show; the card and the host's list are then left as
        // they are, and the dialog closes.
        if (!id.isNull() && m_card) {
            cardHost().refreshList();
            m_card->AddNewElement(id.toInt());
        }
    } catch (const db::DbError& e) {
        newelement::reportError(e);
        return;
    }
    accept();
}

void TfrmNewMemo::done(int r)
{
    // Cancelling passes through here as well, so the creation tool does not stay pressed.
    newelement::releaseTools(m_card);
    TDMFunction::wRegFormSave(this);
    // Closed windows are freed: the next use makes a new one.
    if (frmNewMemo == this)
        frmNewMemo = nullptr;
    QDialog::done(r);
}
