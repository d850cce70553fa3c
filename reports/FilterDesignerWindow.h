#pragma once

#include "shell/SingleWindow.h"
#include "reports/FilterRows.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

// Set when the user may have changed the filter in the constructor, read when
// it closes; for the whole run of the program.
extern bool filterModified;
// Set by the opener when a saved filter is opened, cleared for a new one.
extern bool filterOpenedExisting;

// "Конструктор фильтров": a filter's name and, step by step, its condition
// rows and folder branch; previews the steps built so far in the main
// window's grid and saves the filter when it closes. One at a time.
class FilterDesignerWindow : public QWidget, public SingleWindow<FilterDesignerWindow> {
    Q_OBJECT
public:
    // Opens the constructor on a saved filter, or on a new one for -1 (the
    // main window's createFilters). False when the open constructor refused
    // to close.
    static bool openWindow(int filterId);

    explicit FilterDesignerWindow(QWidget* parent = nullptr);

    int openFilterId = -1;
    int cloneFilterId = -1;
    int currentStep = 1;
    QStringList stepTreeIds;
    int filterFolderId = -1;
    int dateOffset = 0;
    bool dateCancelled = true;
    QStringList paramTypeNames;   // FILTERS_PARAMTYPE.FParamType by id

    FilterRowsModel* rows() const { return m_rows; }
    QTableView* grid() const { return gridForConstructor; }
    QString filterName() const;

    int stepCount() const;
    void writeStepCaption();
    // The current step's rows are complete; asks or tells otherwise.
    bool checkCurrentStep();
    void stepChange(int delta);   // "Следующий шаг" (+1), "Предыдущий шаг" (-1)
    void makeVariable();
    void btnAddRowClick();
    void btnDeleteRowClick();
    // An entry picked from the list of "Второе выражение": opens its picker.
    void pickValue(const QString& entry);
    void btnTreeClick();
    // The branch edit and panel for a branch id (-1: none).
    void showBranch(int treeId, const QString& name);
    // Writes the filter (one transaction) and translates it; false when a
    // check failed or the save was refused (the window stays as it was).
    bool saveFilters();
    void btnViewClick();

    // The focused row, or null without rows (the pickers write into it).
    FilterRow* focusedRow();
    void focusedRowChanged();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class TFilterOpener;
    void prepareOnShow();
    void loadRows(int filterId);
    void focusCell(int shownRow, int column);
    bool saveCloneFilters();
    bool readyToWrite(int id);
    int writeFilter(int id, const QString& name, bool withParams);
    // Writes every row under `filterId` as the save does (parameter flag and
    // type only when `withParams`).
    void writeRows(int filterId, bool withParams);
    int typeIdByName(const QString& name) const;
    // Column widths of the grid, kept under "frmFilters_Inspector".
    void restoreGridLayout();
    void saveGridLayout() const;
    int operatorId(const QString& text) const;

    FilterRowsModel* m_rows = nullptr;
    QLabel* lblStep = nullptr;
    QLineEdit* edNameFilters = nullptr;
    QWidget* pnlBranch = nullptr;
    QLineEdit* edBranch = nullptr;
    QTableView* gridForConstructor = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnPrev = nullptr;
    QWidget* toolBar = nullptr;
    QStringList m_fieldNames;     // the list of "Столбец"
    QList<QPair<int, QString>> m_ifings;   // FILTERS_IFING in table order
    bool m_closing = false;
};


// The constructor's names of the two pseudo-fields ("-1" and "-2" stored).
QString filterMultiGuideName();
QString filterLinkedTablesName();
