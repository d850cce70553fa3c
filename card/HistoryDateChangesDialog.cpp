/*
 * Lists the date changes of one history entry in a read-out dialog. The constructor builds an
 * empty grid and restores the window's place; open then runs the query, gives the result to the
 * model and sets up the grid, so it has to be called to fill the dialog. Leaving through done
 * stores the grid layout and the window's place.
 */
#include "card/HistoryDateChangesDialog.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/WindowSettings.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

HistoryDateChangesDialog::HistoryDateChangesDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHistoryDate"));
    setWindowTitle(QStringLiteral("История изменения дат"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The default size, set before the kept place is restored so that it cannot overwrite it.
    resize(870, 640);
    auto* lay = new QVBoxLayout(this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    lay->addWidget(listGrid, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 16, 0);
    bottom->addStretch(1);
    bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bottom->addWidget(bbNone);
    lay->addLayout(bottom);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    m_model = new db::ResultModel(this);
    shared::restoreWindowPlace(this);
}

void HistoryDateChangesDialog::open(db::Connection& cn, int historyId)
{
    // The left join keeps changes whose user no longer has a row; their user name is empty.
    // Changes with the same time are ordered by id.
    db::Query q(cn, QStringLiteral(
        "select h.id, h.id_history, h.DateOld as \"Старая дата\", h.DateNew as \"Новая дата\", "
        "h.DateOper as \"Дата изменения\", u.name as \"Пользователь\" "
        "from HistoryContacts_Date h left join tUser u on h.id_user = u.id_user "
        "where h.id_history = :@id order by h.DateOper, h.id"));
    q.setParam(QStringLiteral("id"), historyId);
    q.open();
    // The result goes in before the columns are looked up by name, as the names come from it.
    m_model->setResult(q.result());
    listGrid->setModel(m_model);
    listGrid->setColumnVisible(listGrid->columnByName(QStringLiteral("id")), false);
    listGrid->setColumnVisible(listGrid->columnByName(QStringLiteral("id_history")), false);
    listGrid->restoreLayout(QStringLiteral("frmHistoryDate"));
}

// The Exit button and closing the window both arrive here through reject, so the saves sit in one
// place and run before the base class ends the dialog.
void HistoryDateChangesDialog::done(int result)
{
    listGrid->saveLayout(QStringLiteral("frmHistoryDate"));
    shared::saveWindowPlace(this);
    QDialog::done(result);
}
