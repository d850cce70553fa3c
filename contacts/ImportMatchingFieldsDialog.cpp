/*
 * Lists the sheet columns whose heading matches an existing contact field and turns the ticked
 * ones into an import job. fillColumns matches each heading through matchField and keeps the sheet
 * position, the display name and both type kinds in the item data of the grid row. bbYesClick
 * reads that data back, so the cells' user roles are what ties a grid row to its sheet column. The
 * run itself belongs to the base class: startImport takes the job, and importFinished reports how
 * it ended.
 */
#include "contacts/ImportMatchingFieldsDialog.h"

#include "card/ContactCardWindow.h"
#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidgetItem>

namespace {
// Brings a heading to the form that the query in matchField builds from Field_Name: "Tel. #2"
// becomes "Tel 2". The replace calls in that query must strip the same characters, or headings
// stop matching.
QString normalised(QString s)
{
    s = s.trimmed();
    s.remove(QLatin1Char('#'));
    s.remove(QLatin1Char('.'));
    return s;
}

// The hex value is the same colour in blue, green, red order: 5C is 92, 85 is 133 and FE is 254.
const QColor kMismatch(254, 133, 92);   // $005C85FE
} // namespace

ImportMatchingFieldsDialog::ImportMatchingFieldsDialog(QWidget* parent)
    : ImportDialogBase(parent, QStringLiteral("frmImportOld"), QStringLiteral("Импорт данных с сопоставлением полей"))
{
    gridField->setColumnCount(4);
    gridField->setHorizontalHeaderLabels({QStringLiteral("Совпадающие столбцы базы и файла"), QStringLiteral("Тип в базе"),
                                          QStringLiteral("Тип в Excel"), QStringLiteral("Переносить")});
    gridField->horizontalHeader()->setSectionResizeMode(colName, QHeaderView::Stretch);
    connect(bbYes, &QPushButton::clicked, this, [this] { runCommand([this] { bbYesClick(); }); });
    // The selected row is drawn in the highlight colour, without the mark.
    connect(gridField, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        // Qt passes -1 when there is no previous or current cell, and a previous row may be gone
        // after the grid is emptied, hence the range check.
        auto paint = [this](int r, bool selected) {
            if (r < 0 || r >= gridField->rowCount())
                return;
            const bool mark = rowMismatch(r) && !selected;
            for (int c = 0; c < gridField->columnCount(); ++c) {
                QTableWidgetItem* it = gridField->item(r, c);
                if (!it)
                    continue;
                QFont f = it->font();
                f.setBold(mark);
                it->setFont(f);
                // An empty brush removes the item's own colour, so the view falls back to its
                // normal and selection colours.
                it->setBackground(mark ? QBrush(kMismatch) : QBrush());
                it->setForeground(mark ? QBrush(Qt::white) : QBrush());
            }
        };
        // The previous row is painted first because both may be the same row. Moving from column 0
        // to column 2 of row 3 calls paint(3, false) and then paint(3, true); in the other order
        // the selected row would end up marked.
        paint(previous, false);
        paint(row, true);
    });
}

// Compares in lower case and also accepts a display name stored in square brackets, so the heading
// "Phone" finds both "Phone" and "[Phone]". Guide-backed fields and id_contacts are left out, so
// neither can become an import target here. When several fields match, the lowest id wins.
// displayName is written only on a match.
QString ImportMatchingFieldsDialog::matchField(const QString& heading, QString* displayName)
{
    const QString name = normalised(heading).toLower();
    db::Query q(session::connection(), QStringLiteral(
        "select Field, Field_Name from Field_Name "
        "where lower(rtrim(replace(replace(Field_Name, '#', ''), '.', ''))) in (:@Field_Name, '[' || :@Field_Name || ']') "
        "and coalesce(Guide, 0) = 0 and lower(Field) <> 'id_contacts' order by id"));
    q.setParam(QStringLiteral("Field_Name"), name);
    q.open();
    if (q.isEmpty())
        return QString();
    if (displayName)
        *displayName = q.fieldByName(QStringLiteral("Field_Name")).toString();
    return q.fieldByName(QStringLiteral("Field")).toString().trimmed();
}

void ImportMatchingFieldsDialog::fillColumns()
{
    gridField->setRowCount(0);
    for (const excelimport::SheetColumn& c : std::as_const(m_sheet.columns)) {
        QString display;
        const QString field = matchField(c.heading, &display);
        if (field.isEmpty())
            continue;
        // Such a heading is skipped even if a field was found. "#" is normalised to an empty
        // string, which would match a field whose display name is empty after the same stripping.
        if (c.heading == QStringLiteral("№") || c.heading == QLatin1String("#"))
            continue;
        // The type comes from the database catalogue, so it is the column's actual type. System
        // columns (attnum of 0 or less) and dropped ones are excluded. A field listed in
        // Field_Name without such a column yields no row, and its type name is then empty.
        const QString typeName = db::Query(session::connection(), QStringLiteral(
                                     "select upper(sqlserver_type_name(a.atttypid::regtype)) as name from pg_attribute a "
                                     "where a.attrelid = 'contacts'::regclass and a.attname = lower(:@Field) "
                                     "and a.attnum > 0 and not a.attisdropped"))
                                     .bind(QStringLiteral("Field"), field)
                                     .run()
                                     .valueOrNull(QStringLiteral("name"))
                                     .toString();
        const int baseKind = excelimport::kindOfTypeName(typeName);
        const int row = gridField->rowCount();
        gridField->insertRow(row);
        auto cell = [&](int column, const QString& text) {
            auto* it = new QTableWidgetItem(text);
            it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            gridField->setItem(row, column, it);
            return it;
        };
        QTableWidgetItem* name = cell(colName, c.heading);
        // The position is that of the column in the sheet, not the grid row: unmatched columns are
        // skipped, so the sheet's third matching column may well sit further right than third.
        // bbYesClick needs it to read the right cells.
        name->setData(Qt::UserRole, c.position);
        // The display name is what bbYesClick looks up again. It may differ from the heading: for
        // "Phone" it can be "[Phone]", which matchField finds through its first alternative.
        name->setData(Qt::UserRole + 1, display);
        name->setData(Qt::UserRole + 2, field);
        // value() gives an empty text for a kind outside the list, while the kind itself stays in
        // the item data for rowMismatch.
        cell(colTypeBase, m_typeNames.value(baseKind))->setData(Qt::UserRole, baseKind);
        cell(colTypeField, m_typeNames.value(c.kind))->setData(Qt::UserRole, c.kind);
        QTableWidgetItem* check = cell(colCheck, QString());
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(Qt::Unchecked);
        // A mismatch only marks the row; it can still be ticked and imported. The colours match
        // those the currentCellChanged handler restores when the selection leaves the row.
        if (baseKind != c.kind) {
            for (int col = 0; col < gridField->columnCount(); ++col) {
                QTableWidgetItem* it = gridField->item(row, col);
                QFont f = it->font();
                f.setBold(true);
                it->setFont(f);
                it->setBackground(kMismatch);
                it->setForeground(Qt::white);
            }
        }
    }
}

// Compares the stored kinds, not the shown texts. The row must exist and have both type cells
// filled.
bool ImportMatchingFieldsDialog::rowMismatch(int row) const
{
    return gridField->item(row, colTypeBase)->data(Qt::UserRole).toInt()
           != gridField->item(row, colTypeField)->data(Qt::UserRole).toInt();
}

void ImportMatchingFieldsDialog::setRowChecked(int row, bool on)
{
    gridField->item(row, colCheck)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Each refusal shows its reason and leaves through abortSilently, which must not return: the code
// below it relies on the check having passed.
void ImportMatchingFieldsDialog::bbYesClick()
{
    if (importRunning())
        return;
    if (dbLCBTree->count() == 0) {
        shared::showMessage(QStringLiteral("Не выбрана ветка дерева."));
        abortSilently();
    }
    // Read once, so the folder checked for contacts is the same one the job gets.
    const int folder = targetFolder();
    if (folderContacts(folder) > 0) {
        shared::showMessage(QStringLiteral("Выберите для переноса ветку без привязанных контактов. "
                                                   "Импорт не произведен."));
        abortSilently();
    }
    if (!m_haveSheet || m_sheet.rows.empty()) {
        shared::showMessage(QStringLiteral("Не могу осуществить такой перенос."));
        abortSilently();
    }
    ContactCardWindow::freeCard(false);
    showResults();

    excelimport::ImportJob job;
    for (int row = 0; row < gridField->rowCount(); ++row) {
        if (gridField->item(row, colCheck)->checkState() != Qt::Checked)
            continue;
        // The field is looked up again: it may have gone since the list was
        // built. A column that cannot be read ends the command with its
        // reason rather than importing without it.
        const QString field = matchField(gridField->item(row, colName)->data(Qt::UserRole + 1).toString());
        // A field that has gone is passed over without a message. If that leaves no target at all,
        // the check after the loop stops the command.
        if (field.isEmpty())
            continue;
        excelimport::Target t = excelimport::describeColumn(session::connection(), field.left(250));
        t.position = gridField->item(row, colName)->data(Qt::UserRole).toInt();
        t.heading = gridField->item(row, colName)->text();
        job.targets << t;
    }
    if (job.targets.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы не отметили ни одного столбца для переноса."));
        abortSilently();
    }
    job.folder = folder;
    job.subFolders = false;
    // The rows are copied, not moved, so m_sheet still holds them if the run fails and the button
    // is pressed again.
    job.rows = m_sheet.rows;
    startImport(std::move(job));
}

// An error leaves the window open with its save button, so the user can try again; a stopped run
// closes it. Only a completed run goes on to refresh the main window and hide the button, which
// keeps the same sheet from being sent twice from here.
void ImportMatchingFieldsDialog::importFinished(bool stopped, const QString& error)
{
    if (!error.isEmpty()) {
        shared::showMessage(error);
        return;
    }
    if (stopped) {
        shared::showMessage(m_strStop);
        close();
        return;
    }
    if (mainWindow()) {
        const int folder = targetFolder();
        // Showing the target folder after the import, which is stored: the user opens it himself.
        logOnly(lcContacts(), [folder] {
            if (QTreeWidgetItem* node = mainWindow()->folderTree()->findNode(0, QString::number(folder))) {
                mainWindow()->folderTree()->setCurrentItem(node);
                node->setExpanded(true);
            }
        });
        // The main grid's refresh after the import, which is stored: the user's next refresh shows it.
        logOnly(lcContacts(), [] { mainWindow()->tbRefreshGridClick(); });
    }
    shared::showMessage(QStringLiteral("Перенос закончен. Результаты можно посмотреть в нижнем окне."));
    bbYes->setVisible(false);
}
