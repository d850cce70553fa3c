// The designer's writes: the blank list tools, the cell rows and "Готово".
#include "reports/PrintedBlankDesignerWindow.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "reports/BlankFieldPickerDialog.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>

namespace {

// Adding and renaming a blank use the same caption and prompt, so the two input boxes differ only
// in their starting text.
const QString prNameCaption = QStringLiteral("Наименование бланка");
const QString prNamePrompt = QStringLiteral("Введите наименование:");

} // namespace

// ---------------------------------------------------------------------------
// The cells

void BlankCellsModel::setCells(QList<Cell> cells)
{
    // A reset makes attached views drop the rows, selection and persistent indexes they held,
    // which lets the whole list be swapped in one go. The swap has to stay between the two calls.
    beginResetModel();
    m_cells = std::move(cells);
    endResetModel();
}

// Qt wants the new row numbers announced before the list changes. With three cells the range is 3
// to 3, and the fresh cell then lands at index 3.
void BlankCellsModel::append(const Cell& c)
{
    beginInsertRows(QModelIndex(), m_cells.size(), m_cells.size());
    m_cells << c;
    endInsertRows();
}

// A row outside the list is ignored, so tbDeleteRowClick can pass on a negative current row
// without checking it first.
void BlankCellsModel::removeAt(int row)
{
    if (row < 0 || row >= m_cells.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_cells.removeAt(row);
    endRemoveRows();
}

// Takes the X and Y columns only; an edit reported for another column or for a row outside the
// list changes nothing. The value stays in memory until bbFinishClick writes the cells.
void BlankCellsModel::setCoordinate(int row, int column, int value)
{
    if (row < 0 || row >= m_cells.size() || (column != ColX && column != ColY))
        return;
    (column == ColX ? m_cells[row].x : m_cells[row].y) = value;
    emit dataChanged(index(row, column), index(row, column));
}

// Stores both names of the picked field. The grid shows just fieldScreen, while fieldDb travels
// unseen to the insert in bbFinishClick, so the two must be set together.
void BlankCellsModel::setField(int row, const QString& fieldDb, const QString& fieldScreen)
{
    if (row < 0 || row >= m_cells.size())
        return;
    m_cells[row].fieldDb = fieldDb;
    m_cells[row].fieldScreen = fieldScreen;
    emit dataChanged(index(row, ColField), index(row, ColField));
}

// The model is a flat table: a valid parent is a cell, and cells have no children, hence 0.
int BlankCellsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cells.size();
}

int BlankCellsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Display and edit roles return the same value, so an editor on X or Y starts from the stored
// integer. The default branch is the choose column, whose "..." acts as a button: a click on it
// leads to chooseField.
QVariant BlankCellsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_cells.size())
        return {};
    const Cell& c = m_cells.at(index.row());
    if (role == Qt::TextAlignmentRole && index.column() == ColX)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case ColX: return c.x;
    case ColY: return c.y;
    case ColField: return c.fieldScreen;
    default: return QStringLiteral("...");
    }
}

// Gives each column two names: Qt::UserRole returns the Latin one and Qt::DisplayRole the caption.
// Section 2, for example, answers "FieldScreen" and "Поле". Both arrays are indexed by the column
// number, so a new or moved column must change them too.
QVariant BlankCellsModel::headerData(int section, Qt::Orientation o, int role) const
{
    static const char* const names[] = {"X", "Y", "FieldScreen", "Choose"};
    static const char* const captions[] = {"X", "Y", "Поле", "Выбор"};
    if (o != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::UserRole)
        return QString::fromLatin1(names[section]);
    // The captions contain Cyrillic letters and need fromUtf8; the Latin names above do without
    // it.
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(captions[section]);
    return {};
}

// ---------------------------------------------------------------------------
// The blank list

bool PrintedBlankDesignerWindow::nameTaken(const QString& name, qint64 exceptBlank) const
{
    // Names are compared within the current card page, ignoring case and outer spaces, so " Act "
    // clashes with "act". The blank with the id exceptBlank is left out of the count.
    db::Query q(session::connection(), QStringLiteral(
        "select count(*) as N from PageReport where id_page = :@id_page and lower(trim(Name)) = lower(trim(:@Name)) "
        "and id <> :@id"));
    q.setParam(QStringLiteral("id_page"), currentPageId());
    q.setParam(QStringLiteral("Name"), name);
    q.setParam(QStringLiteral("id"), exceptBlank);
    return q.run().fieldByName(QStringLiteral("N")).toInt() > 0;
}

void PrintedBlankDesignerWindow::tbAddBlankClick()
{
    QString name;
    if (!showInputQuery(prNameCaption, prNamePrompt, name))
        return;
    // Trimmed before the checks, so a name of spaces counts as empty and the stored name has no
    // outer spaces.
    name = name.trimmed();
    if (name.isEmpty()) {
        shared::showMessage(QStringLiteral("Введите наименование бланка."));
        return;
    }
    // There is no blank of its own to leave out yet, so 0 is passed, the value that stands for "no
    // blank" throughout the window.
    if (nameTaken(name, 0)) {
        shared::showMessage(QStringLiteral("Бланк с таким наименованием уже существует."));
        return;
    }
    // A new blank starts with bitSql 0, the cell wizard kind. The returned id lets reopenBlanks
    // put the selection on the new row.
    db::Query ins(session::connection(), QStringLiteral(
        "insert into PageReport (Name, id_page, bitSql) values (:@Name, :@id_page, 0) returning id"));
    ins.setParam(QStringLiteral("Name"), name);
    ins.setParam(QStringLiteral("id_page"), currentPageId());
    const qint64 id = ins.run().fieldByName(QStringLiteral("id")).toLongLong();
    reopenBlanks(id);
}

void PrintedBlankDesignerWindow::tbEditBlankClick()
{
    // An id of 0 means that no row is current, and then there is nothing to rename.
    const qint64 blank = currentBlankId();
    if (blankCount() == 0 || blank == 0)
        return;
    QString name = currentBlankValue("Name");
    if (!showInputQuery(prNameCaption, prNamePrompt, name))
        return;
    name = name.trimmed();
    if (name.isEmpty()) {
        shared::showMessage(QStringLiteral("Введите наименование бланка."));
        return;
    }
    // Passing the blank's own id allows a change of letter case alone: "Act" can become "act"
    // without clashing with itself.
    if (nameTaken(name, blank)) {
        shared::showMessage(QStringLiteral("Бланк с таким наименованием уже существует."));
        return;
    }
    db::Query upd(session::connection(), QStringLiteral("update PageReport set Name = :@Name where id = :@id"));
    upd.setParam(QStringLiteral("Name"), name);
    upd.setParam(QStringLiteral("id"), blank);
    upd.execSQL();
    reopenBlanks(blank);
}

void PrintedBlankDesignerWindow::tbDeleteBlankClick()
{
    const qint64 blank = currentBlankId();
    if (blankCount() == 0 || blank == 0)
        return;
    // Cancel leaves before the transaction is opened, so nothing has been touched by then.
    if (askUser(QStringLiteral("Вы уверены, что жедаете удалить бланк?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                       QStringLiteral("Вопрос")) == Answer::Cancel)
        return;
    // The blank goes with its cells.
    db::Connection& conn = session::connection();
    // Both deletes share one transaction, and the cells go first, so no cell is left pointing at a
    // deleted blank.
    db::Transaction tr(conn);
    db::Query cells(conn, QStringLiteral("delete from PageReportWizard where id_pagereport = :@id"));
    cells.bind(QStringLiteral("id"), blank).execSQL();
    db::Query del(conn, QStringLiteral("delete from PageReport where id = :@id"));
    del.bind(QStringLiteral("id"), blank).execSQL();
    tr.commit();
    // With 0 no blank is asked for, and the first remaining row becomes current.
    reopenBlanks(0);
}

// ---------------------------------------------------------------------------
// The cells of the blank

void PrintedBlankDesignerWindow::tbAddRowClick()
{
    BlankCellsModel::Cell c;
    // The id only marks the row in memory, and the counter goes down with each added row.
    // bbFinishClick inserts cells without their ids.
    c.id = nextNewRowId--;
    c.idPageReport = currentBlankId();
    cellsModel->append(c);
    gridCells->setCurrentSourceRow(cellsModel->rowCount() - 1);
}

void PrintedBlankDesignerWindow::tbDeleteRowClick()
{
    cellsModel->removeAt(gridCells->currentSourceRow());
}

void PrintedBlankDesignerWindow::chooseField(int row)
{
    // The row is checked before the dialog opens. If the dialog returns false, the cell keeps its
    // field.
    if (row < 0 || row >= cellsModel->rowCount())
        return;
    QString fieldDb, fieldScreen;
    if (BlankFieldPickerDialog::choose(currentPageValue("Name").trimmed(), currentPageValue("NameRus"), &fieldDb, &fieldScreen))
        cellsModel->setField(row, fieldDb, fieldScreen);
}

// ---------------------------------------------------------------------------
// "Готово"

bool PrintedBlankDesignerWindow::checkNewTemplate(QString* path)
{
    *path = edFileName->text().remove(QLatin1Char('"')).trimmed();
    // Quotes around a pasted path are already gone here, so "D:/a.xlsx" in quotes is looked up as
    // D:/a.xlsx. An empty path passes as "no new file", while a folder fails isFile.
    if (!path->isEmpty() && !QFileInfo(*path).isFile()) {
        shared::showMessage(QStringLiteral("Файл с шаблоном не найден."));
        return false;
    }
    return true;
}

void PrintedBlankDesignerWindow::bbFinishClick()
{
    // Saving works from the last page only, where the query text and the cells have been loaded
    // for the current blank.
    const qint64 blank = currentBlankId();
    if (pageControl->currentIndex() != pageControl->count() - 1 || blank == 0)
        return;
    // The new template is read before anything is written; an empty name
    // keeps the current one.
    QString path;
    QByteArray contents;
    // The file is checked again although bbNextClick did so on leaving the template page, since it
    // may have gone in the meantime.
    const bool newTemplate = rbNewTemplate->isChecked();
    if (newTemplate) {
        if (!checkNewTemplate(&path))
            return;
        if (!path.isEmpty()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                shared::showMessage(QStringLiteral("Файл с шаблоном не найден."));
                return;
            }
            contents = file.readAll();
        }
    }
    const QString name = currentBlankValue("Name");
    db::Connection& conn = session::connection();
    {
        db::Transaction tr(conn);
        // Two statements are needed because the one without a file must not mention Template and
        // TemplateName; naming them would overwrite the stored template. The matching parameters
        // are set further down under the same condition.
        const bool withTemplate = newTemplate && !path.isEmpty();
        db::Query upd(conn, withTemplate
                                ? QStringLiteral("update PageReport set SqlText = :@SqlText, bitSql = :@bitSql, "
                                                 "Template = :@Template, TemplateName = :@TemplateName where id = :@id")
                                : QStringLiteral("update PageReport set SqlText = :@SqlText, bitSql = :@bitSql where id = :@id"));
        upd.setParam(QStringLiteral("SqlText"), memoSql->toPlainText());
        upd.setParam(QStringLiteral("bitSql"), rbSql->isChecked() ? 1 : 0);
        upd.setParam(QStringLiteral("id"), blank);
        if (withTemplate) {
            upd.setParam(QStringLiteral("Template"), contents);
            // Only the file name is kept, not its folder; prepareTemplatePage shows it as the
            // current template.
            upd.setParam(QStringLiteral("TemplateName"), QFileInfo(path).fileName());
        }
        upd.execSQL();
        // The stored cells are replaced as a whole rather than compared row by row: old rows are
        // deleted, then each row of the model is inserted. Rows removed in the grid vanish this
        // way without being tracked.
        db::Query del(conn, QStringLiteral("delete from PageReportWizard where id_pagereport = :@id"));
        del.bind(QStringLiteral("id"), blank).execSQL();
        db::Query ins(conn, QStringLiteral("insert into PageReportWizard (id_pagereport, FieldDb, FieldScreen, X, Y) "
                                           "values (:@id, :@FieldDb, :@FieldScreen, :@X, :@Y)"));
        // One prepared query serves all cells, so every parameter has to be set again on each
        // pass. An empty list just leaves the blank without cells.
        for (const BlankCellsModel::Cell& c : cellsModel->cells()) {
            ins.setParam(QStringLiteral("id"), blank);
            ins.setParam(QStringLiteral("FieldDb"), c.fieldDb);
            ins.setParam(QStringLiteral("FieldScreen"), c.fieldScreen);
            ins.setParam(QStringLiteral("X"), c.x);
            ins.setParam(QStringLiteral("Y"), c.y);
            ins.execSQL();
        }
        tr.commit();
    }
    // Shown after the inner block has ended, so the transaction is not held open while the user
    // reads the message.
    shared::showMessage(QStringLiteral("Отчет \"%1\" успешно сохранен.").arg(name));
    close();
}
