#pragma once

#include "shell/SingleWindow.h"
#include "contacts/FindColumnsModel.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QToolButton;
class GridView;

// The search window's grid shows the hits of a search (all fields or one) a block
// of this many rows at a time: the first block at once, the next ones as the
// grid is scrolled, all of them when every hit is needed (sort, export).
constexpr int kSearchWindowBlock = 200;

// "Поиск по контактам": finds contacts by a value in all fields or one field,
// in the page tables and the linked tables, or field by field with AND/OR;
// a click on a result moves the main window to the contact. Its contact
// results are the main window's search results that "Поиск далее" walks.
// One instance, modeless, stays on top.
class ContactSearchWindow : public QWidget, public SingleWindow<ContactSearchWindow> {
    Q_OBJECT
public:
    explicit ContactSearchWindow(QWidget* parent = nullptr);
    static void run();

    // ---- simple mode
    QWidget* pnlClient = nullptr;
    QComboBox* edFind = nullptr;
    QComboBox* dbComboFind = nullptr;     // the field: data = Field_Name.id
    QCheckBox* cbAllFind = nullptr;       // "Поиск по всем полям "
    QCheckBox* cbPage = nullptr;          // "Включая закладки"
    QCheckBox* cbMask = nullptr;          // "Маска по умолчанию"
    QCheckBox* cbLinkTable = nullptr;     // "Включая связанные таблицы"
    QPushButton* bbSave = nullptr;        // "Поиск"
    QPushButton* bbExcel = nullptr;
    // ---- field-by-field mode
    QToolButton* tbName = nullptr;        // "Вид поиска"
    QToolButton* tbStandartField = nullptr;
    QToolButton* tbClear = nullptr;
    QToolButton* tbType = nullptr;        // 3 = AND, 4 = OR
    QMenu* pmType = nullptr;
    QSplitter* splFind = nullptr;
    QScrollArea* sbAllFind = nullptr;
    QWidget* sbAllFindBox = nullptr;      // the inputs' surface
    // ---- results
    QTabWidget* pageControlFind = nullptr;
    GridView* mainDBGrid = nullptr;      // tab 0 "Карточки"
    FindColumnsModel* findModel = nullptr;
    GridView* linkGrid = nullptr;
    FindColumnsModel* linkModel = nullptr;
    QProgressBar* pbNT = nullptr;

    bool isAdmin = false;
    QString highlightText;
    QString pageMask;
    int tbTypeImage = 3;

    void prepareOnShow();
    void bbSaveClick();                   // simple search, or field by field
    void tbNameClick();                   // switches the mode
    void tbClearClick();
    void tbTypeClick();
    void tbStandartFieldClick();
    void cbAllFindClick();
    void cbPageClick();
    void cbLinkTableClick();
    void cbMaskClick();
    void mainDBGridClick();
    void findGridClick(GridView* grid);
    void pageControlFindChange();
    // Rebuilds the field-by-field inputs from StandartFind and lays them out.
    void buildStandardInputs();
    void layoutStandardInputs();
    bool fieldByFieldMode() const;
    // The shown results as a spreadsheet report; returns the file written,
    // empty when nothing was (no rows, or no program to hand it to when `open`).
    QString bbExcelClick(bool open = true, const QString& fileName = QString());
    // The mark of a result tab: 0 with hits, -1 without.
    int tabImage(int index) const;
    GridView* pageGrid(const QString& pageName) const;
    FindColumnsModel* pageModel(const QString& pageName) const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    void createPages();
    void setTabImage(int index, int image);
    void searchFieldByField();
    QList<FindColumnsModel::Column> pageColumns(const QString& pageName) const;
    void styleCell(const GridView* grid, void* cell) const;
    void positionOnFirstHit();
    struct FieldRow {
        int id;
        QString field;
        QString caption;
        bool guide;
    };
    QList<FieldRow> m_fields;
    QHash<QString, GridView*> m_pageGrids;       // page table name -> grid
    QHash<QString, FindColumnsModel*> m_pageModels;
    QHash<QWidget*, int> m_tabImages;
    bool m_showing = false;
};

