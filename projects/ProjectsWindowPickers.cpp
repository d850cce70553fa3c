// The value pickers of the projects window: a double click on a guide cell,
// a stage's contact cell or a currency cell while the grid is editable.
#include "card/ContactPickerDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/db/ResultSet.h"
#include "projects/Log.h"
#include "projects/ProjectWindows.h"
#include "projects/ProjectsWindow.h"
#include "projects/ProjectCurrencyDialog.h"
#include "projects/ProjectGuidePickerDialog.h"
#include "shell/Session.h"
#include "shell/Swallow.h"

#include <QDateTime>
#include <QToolButton>

// Turns a double click in a grid that is in edit mode into a value picked in a dialog and stored
// in the cell. Three cases are tried in order: a guide column (tag 99), the contact column of the
// stages grid (tag -1), then a numeric currency column. Guide and currency values go through
// gridEdited, while a contact is written straight to the database. After an accepted currency
// edit, logCurrencyEntry records it from the window's currencyEntry members, which are read once
// the dialog has closed.
void ProjectsWindow::gridDblClick(ProjectGrid& g)
{
    QToolButton* sw = &g == &projects ? tbEditTableProjects : &g == &stages ? tbEditTableStage : tbEditTablePayment;
    const int column = g.grid->focusedColumn();
    if (!sw->isChecked() || column < 0 || column >= g.cols.size())
        return;
    // A copy, not a reference: a modal dialog runs its own event loop, and the column must stay
    // valid if g.cols changes meanwhile.
    const ProjectColumn c = g.cols.at(column);
    const int row = g.grid->currentSourceRow();
    const int dataColumn = g.data->columnIndex(c.field);

    if (c.tag == 99) {
        ProjectGuidePickerDialog* w = ProjectGuidePickerDialog::instance();
        if (!w)
            w = new ProjectGuidePickerDialog(this);
        w->fieldId = c.field;
        // An instance already on screen is only brought forward, and this call ends without
        // writing a value.
        if (w->isVisible()) {
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            return;
        }
        if (projectsRunModal(w) != QDialog::Accepted || row < 0 || dataColumn < 0)
            return;
        const QString value = w->chosenValue;
        // An empty choice is passed on as a null QVariant, so the cell is cleared to null instead
        // of holding empty text.
        gridEdited(g, row, c.field, g.data->value(row, dataColumn), value.isEmpty() ? QVariant() : QVariant(value));
        return;
    }

    if (&g == &stages && c.tag == -1) {
        ContactPickerDialog* picker = ContactPickerDialog::shared();
        if (projectsRunModal(picker) != QDialog::Accepted || picker->targetContactId <= 0) {
            // Cancelling, or accepting without a contact, also resets the previous pick, so no old
            // contact lingers in these members.
            pickedContactName.clear();
            pickedContactId = 0;
            return;
        }
        pickedContactId = picker->targetContactId;
        pickedContactName = picker->contactName;
        const qint64 stageId = stages.focusedId();
        if (stageId < 0)
            return;
        // A column name can't be a bound parameter, so it is quoted as an identifier; the values
        // are bound. The table stores the contact's id while the grid shows the name.
        db::Query u(session::connection(), QStringLiteral("update PROJECTS_STAGE set %1 = :@contact where id = :@id")
                                               .arg(db::Connection::quoteIdent(c.field)));
        u.setParam(QStringLiteral("contact"), pickedContactId);
        u.setParam(QStringLiteral("id"), stageId);
        u.execSQL();
        // Shown by its name; no event script and no recomputation follow.
        if (row >= 0 && dataColumn >= 0)
            g.data->setValue(row, dataColumn, pickedContactName);
        return;
    }

    const bool numeric = dataColumn >= 0 && g.data->result()
                         && GridModel::isNumericType(g.data->result()->columnType(dataColumn));
    if (!numeric || !currencyFields.contains(g.kind + c.field, Qt::CaseInsensitive))
        return;
    // Set before the dialog runs, so the entry counts as cancelled unless the flag has been
    // cleared by the time it closes.
    currencyEntryCancelled = true;
    if (ProjectCurrencyDialog* open = ProjectCurrencyDialog::instance(); open && open->isVisible()) {
        if (open->isMinimized())
            open->showNormal();
        open->raise();
        return;
    }
    auto* picker = new ProjectCurrencyDialog(this);
    if (&g != &projects)
        picker->raise();
    projectsRunModal(picker);
    if (currencyEntryCancelled || row < 0)
        return;
    // Read before gridEdited so that the log entry names the row the value was entered for.
    const qint64 id = g.data->value(row, QStringLiteral("id")).toLongLong();
    // An integer cell takes the sum rounded.
    QVariant value = currencyEntrySum;
    // Numeric types other than double and float get a whole number as text: a sum of 12.5 is
    // passed as "13".
    const int type = g.data->result()->columnType(dataColumn).id();
    if (type != QMetaType::Double && type != QMetaType::Float)
        value = QString::number(qRound64(currencyEntrySum.toDouble()));
    // A refused edit leaves no log entry.
    if (!gridEdited(g, row, c.field, g.data->value(row, dataColumn), value))
        return;
    runCommand([&] {
        logCurrencyEntry(g.kind, id, currencyEntryRate, currencyEntryAmount, currencyEntrySum, c.field);
    });
}

void ProjectsWindow::logCurrencyEntry(const QString& tableKind, qint64 rowId, const QString& rate, const QString& amount,
                                    const QString& sum, const QString& field)
{
    // The currency name and the user come from window members, not arguments, so call this before
    // another currency entry changes them. The table kind and the row id together identify the
    // row.
    db::Query q(session::connection(), QStringLiteral(
        "insert into ProjectsCurrencyLog (DateRecord, id_user, CurrencyName, Currency, CountCurrency, SumF, sTable, id_table, Field) "
        "values (:@DateRecord, :@id_user, :@CurrencyName, :@Currency, :@CountCurrency, :@SumF, :@sTable, :@id_table, :@Field)"));
    q.setParam(QStringLiteral("DateRecord"), QDateTime::currentDateTime());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("CurrencyName"), currencyEntryName);
    q.setParam(QStringLiteral("Currency"), rate);
    q.setParam(QStringLiteral("CountCurrency"), amount);
    q.setParam(QStringLiteral("SumF"), sum);
    q.setParam(QStringLiteral("sTable"), tableKind);
    q.setParam(QStringLiteral("id_table"), rowId);
    q.setParam(QStringLiteral("Field"), field);
    q.execSQL();
}
