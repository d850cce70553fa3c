#pragma once

#include "shell/SingleWindow.h"
#include "contacts/ImportDialogBase.h"

class QPushButton;
class QTableWidget;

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

    // The user's imports that were cut off, newest first ("Незаконченные
    // импорты"), with «Продолжить» and «Отменить».
    QTableWidget* gridRuns = nullptr;
    QPushButton* btnRunContinue = nullptr;
    QPushButton* btnRunUndo = nullptr;
    void refreshRuns();
    void continueChosenRun();
    void undoChosenRun();

private:
    // A cut-off import as its record tells it.
    struct UnfinishedRun {
        int id = 0;
        int folder = 0;
        QString folderName;
        QString sheet;
        int stored = 0, done = 0, total = 0;
        QList<excelimport::NewField> fields;   // planned, in order
        QStringList made;                      // columns made so far
        QList<int> folders;
    };
    QList<UnfinishedRun> m_runs;
    // The user's cut-off run that the open sheet continues: the same sheet
    // name, with a column for every caption the run makes (the workbook's
    // bytes may differ: a cell corrected since). Null when none.
    const UnfinishedRun* runOfSheet() const;
    // The unfinished run chosen in the list, none while an import runs.
    const UnfinishedRun* chosenRun() const;
    // A cut-off import of the open sheet: asks to go on with it, to undo it
    // (and then to import the sheet anew) or to do nothing, and starts what
    // was chosen. False when there is none.
    bool offerInterruptedRun();
    void continueRun(const UnfinishedRun& run);
    void undoRun(const UnfinishedRun& run, bool offerAnew);
    int m_folder = 0;
    bool m_undoing = false;
    // After the undo: the run's captions and kinds, ticked for a fresh import
    // when the user asks for one.
    QList<excelimport::NewField> m_anew;
    int m_anewFolder = 0;
};

