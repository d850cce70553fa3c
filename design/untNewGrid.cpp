/*
 * Asks which guide a new table on the card takes its data from, then has the card build that
 * table. NewGrid reuses or creates the single window held in frmNewGrid, sets the card and the
 * click point, fills the list through FormCreate and runs the dialog modally. bbSaveClick hands
 * the chosen caption and the point to the card. Accepting and cancelling both end in done(), which
 * releases the design tools and clears frmNewGrid.
 */
#include "design/untNewGrid.h"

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

TfrmNewGrid* frmNewGrid = nullptr;

TfrmNewGrid::TfrmNewGrid(TfrmContacts* card, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_card(card)
{
    frmNewGrid = this;
    setObjectName(QStringLiteral("frmNewGrid"));
    setWindowTitle(QStringLiteral("Новая таблица"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(328, 106);
    auto* lay = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Данные брать из справочника:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    lay->addWidget(label);
    dbGuide = new QComboBox(this);
    dbGuide->setObjectName(QStringLiteral("dbGuide"));
    lay->addWidget(dbGuide);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Применить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbSave->setDefault(true);
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    // Without auto-default this button does not become the default when it has the focus, so Enter
    // keeps going to bbSave.
    bbNone->setAutoDefault(false);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    lay->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, &TfrmNewGrid::bbSaveClick);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    TDMFunction::wRegFormLoad(this);
}

TfrmNewGrid::~TfrmNewGrid()
{
    // done() may already have cleared the pointer and a newer window taken it over; the comparison
    // keeps this one from wiping the newer entry.
    if (frmNewGrid == this)
        frmNewGrid = nullptr;
}

void TfrmNewGrid::NewGrid(TfrmContacts* card, QPoint at)
{
    // The constructor stores the new window in frmNewGrid, so the result of new is not needed
    // here.
    if (!frmNewGrid)
        new TfrmNewGrid(card, card);
    QPointer<TfrmNewGrid> dlg = frmNewGrid;
    dlg->m_card = card;
    dlg->m_at = at;
    try {
        dlg->FormCreate();
    } catch (const db::DbError& e) {
        newelement::reportError(e);
    }
    // A failed fill still opens the dialog; the QPointer turns null if the window was destroyed
    // while the error was being reported.
    if (dlg)
        dlg->exec();
}

void TfrmNewGrid::FormCreate()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_GUIDE_USER :@id_user"));
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.open();
    dbGuide->clear();
    for (q.first(); !q.eof(); q.next())
        dbGuide->addItem(q.fieldByName(QStringLiteral("RusName")).toString(),
                         q.fieldByName(QStringLiteral("Field")).toString().trimmed());
    dbGuide->setCurrentIndex(dbGuide->count() > 0 ? 0 : -1);
}

void TfrmNewGrid::bbSaveClick()
{
    // Index -1 means an empty list. m_card turns null by itself when the card is destroyed.
    if (dbGuide->currentIndex() < 0 || !m_card)
        return;
    try {
        m_card->CreateNewGrid(dbGuide->currentText(), m_at);
    } catch (const db::DbError& e) {
        newelement::reportError(e);
        return;   // the dialog stays open after an error
    }
    accept();
}

void TfrmNewGrid::done(int r)
{
    newelement::releaseTools(m_card);
    TDMFunction::wRegFormSave(this);
    // Closed windows are freed: the next use makes a new one.
    if (frmNewGrid == this)
        frmNewGrid = nullptr;
    QDialog::done(r);
}
