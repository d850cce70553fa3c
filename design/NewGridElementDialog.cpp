/*
 * Asks which guide a new table on the contact card should take its data from, and has the card
 * build the table at the clicked point. newGrid hands openFor a callback that stores the point and
 * fills the guide list through setUp; the save button then passes the shown guide name and that
 * point to the card. The dialog accepts only when this raised no database error.
 */
#include "design/NewGridElementDialog.h"

#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "shell/Session.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NewGridElementDialog::NewGridElementDialog(ContactCardWindow* card, QWidget* parent) : NewElementDialog(card, parent)
{
    m_forgetOnClose = [this] { forgetInstance(); };
    QVBoxLayout* lay = frame("frmNewGrid", QStringLiteral("Новая таблица"), 328, 106);
    auto* label = new QLabel(QStringLiteral("Данные брать из справочника:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    lay->addWidget(label);
    dbGuide = new QComboBox(this);
    dbGuide->setObjectName(QStringLiteral("dbGuide"));
    lay->addWidget(dbGuide);
    const auto b = finishFrame(lay, {"bbSave", QStringLiteral("Применить")}, {"bbNone", QStringLiteral("Отмена")}, true);
    connect(b.ok, &QPushButton::clicked, this, &NewGridElementDialog::bbSaveClick);
}

void NewGridElementDialog::newGrid(ContactCardWindow* card, QPoint at)
{
    openFor(NewGridElementDialog::instance(), card, [at](NewGridElementDialog& w) {
        w.m_at = at;
        w.setUp();
    });
}

void NewGridElementDialog::setUp()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_GUIDE_USER :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    dbGuide->clear();
    for (q.first(); !q.eof(); q.next())
        dbGuide->addItem(q.fieldByName(QStringLiteral("RusName")).toString(),
                         q.fieldByName(QStringLiteral("Field")).toString().trimmed());
    // A user with no guides gets an empty list and index -1, for which bbSaveClick does nothing.
    dbGuide->setCurrentIndex(dbGuide->count() > 0 ? 0 : -1);
}

void NewGridElementDialog::bbSaveClick()
{
    if (dbGuide->currentIndex() < 0 || !m_card)
        return;
    try {
        // The card is given the guide's display name, not the field kept as item data.
        m_card->createNewGrid(dbGuide->currentText(), m_at);
    } catch (const db::DbError& e) {
        newelement::reportError(e);
        return;   // the dialog stays open after an error
    }
    accept();
}
