#pragma once

#include "platform/db/Connection.h"
#include "platform/spreadsheet/Workbook.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableWidget;
class QThread;

// The workbook side of the Excel imports and the import run itself, shared by
// "Импорт данных с созданием полей" (TfrmImport) and "Импорт данных с
// сопоставлением полей" (TfrmImportOld).
namespace excelimport {

// Column kinds, in the order of the type pick list (Field_Type ids 1..4).
enum ColumnKind { KindText = 0, KindInteger = 1, KindFloat = 2, KindDate = 3 };

// Data rows looked at to tell a column's kind.
constexpr int kKindRows = 8;
// A new sub-folder is started every that many rows (imports with field creation).
constexpr int kFolderRows = 200;
// Rows written by one statement.
constexpr int kBatchRows = 100;

struct SheetColumn {
    int position = 0;     // column of the sheet, from 0
    QString heading;      // trimmed
    int kind = KindText;
};

// One worksheet: the first row holds the headings, the rows below the data.
struct SheetData {
    QString name;
    QList<SheetColumn> columns;                  // columns with a non-blank heading, in sheet order
    std::vector<std::vector<QVariant>> rows;     // data rows, cells by position (null: empty)
    QVariant cell(int row, int position) const;
};

// Reads a workbook: .xls through FreeXL, .xlsx and .ods through the
// spreadsheet reader. Failures raise sheet::SpreadsheetError.
sheet::Workbook loadWorkbook(const QString& path);
SheetData sheetData(const sheet::Workbook& book, int index);

// The kind of a column by its first data rows (kKindRows, empty cells not
// counted): all dates give a date-time, all numbers an integer when every
// one is whole, else a floating-point number; anything else (or nothing)
// gives text.
int detectKind(const SheetData& sheet, int position);

// The column type and card control of a new field of a kind.
QString kindSqlType(int kind);    // "varchar(250)", "int", "float", "datetime"
QString kindControl(int kind);    // "Edit" or "DateEdit"
// The kind of a type name as the catalogue function gives it ("VARCHAR",
// "INT", "FLOAT", "DATETIME"; any other: text).
int kindOfTypeName(const QString& typeName);

// A sheet column written into a Contacts column.
struct Target {
    int position = 0;        // sheet column
    QString heading;
    QString column;          // Contacts column (filled after a new field is made)
    int kind = KindText;     // how the value is sent
    QString castType;        // one of: text, integer, bigint, smallint, double precision, numeric, timestamp
    int maxLength = 0;       // characters a text column holds; 0: no limit
};
// A Contacts column's kind, cast type and text length.
Target describeColumn(db::Connection& conn, const QString& column);

// The text sent for a cell: numbers in the dot notation (a decimal comma
// becomes a point), dates as ISO date-times, texts cut to the column's
// length (`cut` tells), an empty cell as the type's empty value.
QString valueText(const QVariant& cell, const Target& target, bool* cut);

// A field to create before the rows: the sheet column's heading and kind,
// placed on the importer's card below its elements, one line per field.
struct NewField {
    int position = 0;
    QString heading;
    int kind = KindText;
};

struct ImportJob {
    db::ConnectParams params;
    int userId = 0;
    int folder = 0;                // the chosen folder
    bool subFolders = false;       // 200 rows per new sub-folder when the sheet has 200 rows or more
    QList<NewField> newFields;     // created first, each in its own short transaction
    QList<Target> targets;         // existing columns (new fields are added as they are made)
    std::vector<std::vector<QVariant>> rows;
};

// The import run on a connection of its own, off the GUI thread. Its signals
// reach the window queued.
class TImportWorker : public QObject {
    Q_OBJECT
public:
    explicit TImportWorker(ImportJob job, QObject* parent = nullptr);
    void run();                      // on the worker thread
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }

signals:
    void progress(int checked, int total);
    void lines(const QStringList& lines);
    // stopped: the stop request ended the loop; error: what ended the run
    // early (empty when it ran to its end).
    void finished(bool stopped, const QString& error);

private:
    void createFields(db::Connection& conn);
    void renameFields(db::Connection& conn);
    void importRows(db::Connection& conn);
    int newFolder(db::Connection& conn, int number);
    // Writes rows [first, first + count) into `folder`; the failed rows' numbers.
    QList<int> writeRows(db::Connection& conn, int first, int count, int folder, bool single);
    QString rowText(int row, QStringList* notes) const;

    ImportJob m_job;
    std::atomic<bool> m_stop{false};
    QStringList m_created;           // columns made by this run
    QString m_insert;                // the row statement
};

} // namespace excelimport

// What the two import windows share: the file, the sheet list, the target
// folder, the result list and progress, and the run with its stop request.
class TImportBase : public QDialog {
    Q_OBJECT
public:
    explicit TImportBase(QWidget* parent, const QString& objectName, const QString& caption);
    ~TImportBase() override;

    QLineEdit* feEdit = nullptr;          // the workbook file
    QPushButton* feButton = nullptr;      // "..." file chooser
    QComboBox* cbSheet = nullptr;
    QComboBox* dbLCBTree = nullptr;       // "Приёмник": leaf folders but the root, by name (data: id_tree)
    QTableWidget* gridField = nullptr;
    QListWidget* lbResult = nullptr;      // "Результаты переноса"
    QLabel* pnlProgress = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPushButton* bbYes = nullptr;         // "Сохранить"
    QPushButton* bbClose = nullptr;       // "Выход"
    QSplitter* splResult = nullptr;

    // The folder list (qryTree); false when it has no row.
    bool OpenTreeList();
    // Reads the workbook named in feEdit and shows the sheet of that index.
    void ExcelConnect(int sheetIndex);
    // The file name changed: the first sheet, every error swallowed.
    void feEditChange();
    void cbSheetCloseUp();
    void bbCloseClick();
    bool importRunning() const { return m_thread != nullptr; }
    bool stopRequested() const { return m_worker && m_worker->stopRequested(); }
    int targetFolder() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    // The column list of a newly read sheet.
    virtual void FillColumns() = 0;
    virtual void ImportFinished(bool stopped, const QString& error) = 0;
    void startImport(excelimport::ImportJob job);
    void showResults();
    int folderContacts(int folder);
    QString m_strStop;

    sheet::Workbook m_book;
    excelimport::SheetData m_sheet;
    bool m_haveSheet = false;
    QStringList m_typeNames;               // Field_Type names, ids 1..4

private:
    QThread* m_thread = nullptr;
    excelimport::TImportWorker* m_worker = nullptr;
    bool m_closeAfterRun = false;
    int m_total = 0;
};

// "Импорт данных с созданием полей": every ticked column becomes a new
// contact field with its label and edit on the importer's card; every row a
// new contact in the chosen folder (200 a sub-folder from 200 rows on).
class TfrmImport : public TImportBase {
    Q_OBJECT
public:
    enum Column { colName = 0, colType = 1, colCheck = 2 };
    explicit TfrmImport(QWidget* parent = nullptr);
    ~TfrmImport() override;

    void bbYesClick();
    // The grid's type choice and tick of a sheet column's row.
    void setRowType(int row, int kind);
    int rowType(int row) const;
    void setRowChecked(int row, bool on);

protected:
    void FillColumns() override;
    void ImportFinished(bool stopped, const QString& error) override;

private:
    int m_folder = 0;
};

extern TfrmImport* frmImport;
