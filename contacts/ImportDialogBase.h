#pragma once

#include "contacts/ExcelImportWorker.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableWidget;
class QThread;

// What the two import windows share: the file, the sheet list, the target
// folder, the result list and progress, and the run with its stop request.
class ImportDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit ImportDialogBase(QWidget* parent, const QString& objectName, const QString& caption);
    ~ImportDialogBase() override;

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
    bool openTreeList();
    // Reads the workbook named in feEdit and shows the sheet of that index.
    void excelConnect(int sheetIndex);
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
    virtual void fillColumns() = 0;
    virtual void importFinished(bool stopped, const QString& error) = 0;
    void startImport(excelimport::ImportJob job);
    void showResults();
    int folderContacts(int folder);
    QString m_strStop;

    sheet::Workbook m_book;
    excelimport::SheetData m_sheet;
    bool m_haveSheet = false;
    QStringList m_typeNames;               // Field_Type names, ids 1..4
    QString m_source;                      // the workbook's digest (SHA-256, hex), kept in a run's record
    bool m_listRunFolders = false;         // the folder list offers the folders of cut-off import runs

private:
    QThread* m_thread = nullptr;
    excelimport::ImportWorker* m_worker = nullptr;
    bool m_closeAfterRun = false;
    int m_total = 0;
};
