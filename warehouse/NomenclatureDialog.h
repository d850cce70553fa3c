#pragma once

#include <QDialog>
#include <QHash>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <functional>

class QPushButton;
class QToolBar;
class QTreeView;
class QMenu;
class QWidget;
class CardPageTab;
class FileDrop;
class NomenclaturePositionDialog;
class NomenclatureModel;
class ResultTreeModel;

namespace db { class Connection; }

// The nomenclature window "Справочник номенклатуры": the tree of nGuide with
// its extra fields, edited from the main menu, or a picker that writes the
// chosen node into a page cell of the contact card.
class NomenclatureDialog : public QDialog {
    Q_OBJECT
public:
    explicit NomenclatureDialog(db::Connection& cn, QWidget* parent = nullptr);

    // Tree columns, by name; extra fields follow as "treeNomenclator" + number.
    enum Column { colId = 0, colName, colComment, colParent, colFind, colSerNumber, colExtra };

    // Dialog parameters.
    qint64 shownPositionId = 0;
    bool openedFromMenu = true;
    CardPageTab* pageGrid = nullptr;     // picker: the card's page
    QString pageTable;                     // picker: the page table
    QString pageField;                    // picker: the column holding the node id
    qint64 pageRowId = 0;                 // picker: the page row
    int targetContactId = 0;                    // picker: the card's contact

    // Opens the window in editing mode (main menu) or as a picker of a page
    // cell; modal.
    static void openFromMenu();
    // The same on a window's connection, over that window.
    static void openFromMenu(db::Connection& cn, QWidget* parent);
    static void openPicker(CardPageTab* tab, int gridColumn);
    // Runs a modal window of the nomenclature (this one, the pictures, the
    // position dialog); tests answer in place of a person.
    static std::function<int(QDialog*)> runDialog;

    // Reads the extra fields, lays out the columns and builds the tree.
    void prepareOnShow();
    // Rebuilds the tree from one query and focuses the node (0: none).
    void refreshNomenclatureTree(qint64 id);
    void tbCurRefreshClick();

    // Commands.
    void tbAddClick();          // a node at the top level
    void tbAddTreeClick();      // a child of the focused node
    void tbEditTreeClick();
    void tbDeleteClick();
    void tbBackClick();         // one level up
    void tbFindFClick();        // search
    void tbShowImageClick();    // pictures, editing
    void tbShEdClick();         // pictures, view only
    void tbFieldsClick();
    void sbLoadGuideClick();
    void bbSaveClick();         // as a double click
    // Moves `dragged` under `target`; false when refused (with the message).
    bool dropNode(const QModelIndex& dragged, const QModelIndex& target);
    // Marks the nodes whose name holds the text and focuses the last.
    void findText(const QString& text);

    // Closing keeps the geometry and the tree's layout.
    void done(int r) override;

    // The tree: a view over the model of the last query's rows. Nodes are
    // the model's indexes in column 0.
    QTreeView* tree() const { return treeNomenclator; }
    const ResultTreeModel* treeModel() const;
    QModelIndex nodeOf(qint64 id) const;          // invalid when not shown
    qint64 nodeId(const QModelIndex& node) const;  // 0 for none
    QString nodeText(const QModelIndex& node, int column) const;
    QModelIndex currentNode() const;
    // The selected nodes, each once, in the order they were selected.
    QModelIndexList selectedNodes() const;
    // Visible columns by name in their shown order.
    QStringList visibleColumnNames() const;
    QString columnName(int column) const { return m_columnNames.value(column); }
    int columnOf(const QString& name) const { return m_columnNames.indexOf(name); }

    QTreeView* treeNomenclator = nullptr;
    QToolBar* tbEditing = nullptr;        // editing tool bar (with the Excel button)
    QWidget* pnlTop = nullptr;
    QToolBar* tbPicker = nullptr;
    QPushButton* bbSave = nullptr;        // "Применить"
    QPushButton* bbNone = nullptr;        // "Выход"
    QMenu* pmTree = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildColumns();
    // Geometry and the tree's layout (columns shown, order, widths).
    void saveLayout();
    void addNode(qint64 parentId);
    // Writes a position's row and its extra fields in one transaction; a
    // refusal is told with the position's name and nothing is stored.
    bool savePosition(const QString& name, const std::function<void()>& write);
    bool hasPictures(qint64 id) const;
    bool confirmDuplicate(const QString& name, qint64 exceptId, const QString& caption);
    // Deletes one node after the checks; false when it stayed.
    bool deleteNode(const QModelIndex& node);
    void pickNode(const QModelIndex& node);
    void openPictures(bool viewOnly);
    NomenclaturePositionDialog* makePositionDialog(const QString& caption);

    db::Connection& m_cn;
    NomenclatureModel* m_model = nullptr;
    QStringList m_columnNames;
    QStringList extraFieldNames;
    bool m_layoutRestored = false;
};

// Named strings of the nomenclature window.
extern const QString strsNomNoFolderWithPictures, strsNomNoNameEditors, strsNomNoEditNode, strsNomNoDeleteNode, strsNomDeleteOne,
    strsNomHasChildBranches, strsNomHasContent, strsNomDeleteSelected, strsNomDropIntoPictures, strsNomDropIntoItself;
