#pragma once

#include "shell/SingleWindow.h"
#include "contacts/ImportDialogBase.h"

// "Импорт данных с созданием полей": every ticked column becomes a new
// contact field with its label and edit on the importer's card; every row a
// new contact in the chosen folder (200 a sub-folder from 200 rows on).
class ImportCreatingFieldsDialog : public ImportDialogBase, public SingleWindow<ImportCreatingFieldsDialog> {
    Q_OBJECT
public:
    enum Column { colName = 0, colType = 1, colCheck = 2 };
    explicit ImportCreatingFieldsDialog(QWidget* parent = nullptr);

    void bbYesClick();
    // The grid's type choice and tick of a sheet column's row.
    void setRowType(int row, int kind);
    int rowType(int row) const;
    void setRowChecked(int row, bool on);

protected:
    void fillColumns() override;
    void importFinished(bool stopped, const QString& error) override;

private:
    // An import of the same sheet into the same folder by this user that was
    // cut off: asks to go on with it, undo it or do nothing, and starts what
    // was chosen. False when there is none.
    bool offerInterruptedRun();
    int m_folder = 0;
    bool m_undoing = false;
};

