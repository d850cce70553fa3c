/*
 * Lets the user pick an existing field and puts a memo for it on the card at the point kept from
 * the click. The list is refilled each time the window is prepared, with captions as text and
 * trimmed field names as item data, and saving reads both from the selected item. Saving widens
 * the column first, then inserts the design row, and only then touches the card, which needs the
 * new row's id.
 */
#include "design/NewMemoElementDialog.h"

#include "card/CardHost.h"
#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "shell/Session.h"

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

NewMemoElementDialog::NewMemoElementDialog(ContactCardWindow* card, QWidget* parent) : NewElementDialog(card, parent)
{
    m_forgetOnClose = [this] { forgetInstance(); };
    QVBoxLayout* lay = frame("frmNewMemo", QStringLiteral("Редактор"), 339, 104);
    dbLookExistsField = new QComboBox(this);
    dbLookExistsField->setObjectName(QStringLiteral("dbLookExistsField"));
    dbLookExistsField->setMaxVisibleItems(14);
    lay->addWidget(dbLookExistsField);
    const auto b = finishFrame(lay, {"bbSave", QStringLiteral("Сохранить")}, {"bbNone", QStringLiteral("Отмена")}, true);
    connect(b.ok, &QPushButton::clicked, this, &NewMemoElementDialog::bbSaveClick);
}

void NewMemoElementDialog::newMemo(ContactCardWindow* card, QPoint at)
{
    openFor(NewMemoElementDialog::instance(), card, [at](NewMemoElementDialog& w) {
        w.m_at = at;
        w.prepareOnShow();
    });
}

void NewMemoElementDialog::prepareOnShow()
{
    db::Connection& cn = session::connection();
    db::Query(cn, QStringLiteral("exec INSERT_FIRSTNUMBER")).execSQL();
    db::Query q(cn, QStringLiteral("exec SELECT_FIELD_OnlyEdit :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    dbLookExistsField->clear();
    for (q.first(); !q.eof(); q.next())
        dbLookExistsField->addItem(q.fieldByName(QStringLiteral("Field_Name")).toString(),
                                   q.fieldByName(QStringLiteral("Field")).toString().trimmed());
    // An empty list gets index -1, which bbSaveClick takes as nothing to save.
    dbLookExistsField->setCurrentIndex(dbLookExistsField->count() > 0 ? 0 : -1);
}

void NewMemoElementDialog::bbSaveClick()
{
    if (dbLookExistsField->currentIndex() < 0)
        return;
    const QString field = dbLookExistsField->currentData().toString();
    const QString caption = dbLookExistsField->currentText();
    try {
        db::Connection& cn = session::connection();
        // A text column shorter than 1000 is widened first, by the routine
        // the card's build uses for memos.
        db::Query(cn, QStringLiteral("select WidenMemoColumn(:@field) as L")).bind(QStringLiteral("field"), field).run();
        const QVariant id = newelement::insertNewElement(QStringLiteral("Memo"), caption, QString(), m_at, false,
                                                         "INSERT_NEW_memo");
        // With a null id or no card the card is left as it is, yet the window still closes. The
        // list is refreshed before the element is added by its id.
        if (!id.isNull() && m_card) {
            cardHost().refreshList();
            m_card->addNewElement(id.toInt());
        }
    } catch (const db::DbError& e) {
        newelement::reportError(e);
        // Returning here skips accept(), so the window stays open with its selection after a
        // database error.
        return;
    }
    accept();
}
