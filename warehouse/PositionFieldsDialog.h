#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QList>
#include <QString>

class QTableWidget;
class QToolBar;

namespace db { class Connection; }

// "Дополнительные поля": the extra fields of nomenclature positions with
// their captions and types, and the captions of the built-in comment and
// serial-number fields. Saving creates a new nGuide column for every new
// field (or changed type) and marks removed fields deleted; columns are
// never dropped.
class PositionFieldsDialog : public QDialog, public SingleWindow<PositionFieldsDialog> {
    Q_OBJECT
public:
    explicit PositionFieldsDialog(db::Connection& cn, QWidget* parent = nullptr);

    // Opens the one window modeless (created when missing).
    static void openWindow(db::Connection& cn, QWidget* parent);

    // Grid columns.
    enum { colCaption = 0, colType = 1 };

    void prepareOnShow();
    void addRow();                  // "Приход": a new row
    void deleteRow(int row);        // "Расход"
    // Sets a row's type by its name; refused on a built-in row.
    bool setRowType(int row, const QString& typeName);
    void setRowCaption(int row, const QString& caption);
    // "Ok": validates, saves in one transaction and closes; false when a
    // message stopped it.
    bool bbOkClick();

    int rowCount() const;
    int rowOf(const QString& caption) const;   // -1 when absent
    QStringList typeNames;                     // the pick list
    QTableWidget* grid = nullptr;
    QToolBar* tbMain = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void loadList();
    void saveRows();

    db::Connection& m_cn;
    int nextNewRowId = -1;
    QList<int> deletedFieldIds;
};
