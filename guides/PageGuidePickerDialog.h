#pragma once

#include <QDialog>
#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QToolBar;
class QTreeWidgetItem;
class GuideTreeEditor;
class GuideTreeList;
class IconList;

namespace db { class Connection; }

// The guide picker of a page cell ("Справочник"): the tree of the column's
// guide values. Applying writes the chosen value's id into the page row with
// its journal row (and, on the card, the row's recompute) in one transaction,
// then runs the value's script and refreshes the page. Users with the rights
// maintain the guide in place through the shared guide-tree editor.
//
// In journal mode (the page journal's twin) there is no start-up script, no
// script or import button, no recompute and no value script.
class PageGuidePickerDialog : public QDialog {
    Q_OBJECT
public:
    PageGuidePickerDialog(db::Connection& cn, bool journalMode = false, QWidget* parent = nullptr);
    ~PageGuidePickerDialog() override;

    // Set by the opener.
    QString columnName;        // the column's guide key candidate ("<page>_<field>")
    QString pageField;         // the page column written ("3")
    QString pageTable;          // the page table ("PageForCont1")
    QString columnGuideName;         // Field_Name.Field_Name of the column's guide
    QString guideCaption;      // shown in the title
    QString guideKeyField;        // Field_Name.Field of the column's guide
    qint64 currentValueId = -1;   // the value id in the cell; -1 when the cell is empty
    int targetContactId = 0;            // the contact the journal row names
    qint64 writtenRowId = 0;             // the page row written

    // What the host does around an apply: the recompute of the row's
    // computed columns inside the writing transaction (a throw undoes the
    // apply), the page's reload afterwards, and the recompute after a value
    // script changed the row.
    std::function<void(qint64 rowId)> recomputeRowHook;
    std::function<void()> reloadPage;
    std::function<void(qint64 rowId)> afterValueScript;

    // The text of the cell's value when the window opened; what the journal
    // row gets as the old value.
    QString oldCellValue;
    QString guideKey;          // MultiGuide.FieldName of the values
    bool journalMode() const { return m_journal; }

    // Finds the guide of a page column (caption and contact field); false
    // when the column has none.
    static bool findColumnGuide(db::Connection& cn, const QString& page, const QString& field, QString* guideName,
                                QString* guideField);

    // Tree columns.
    enum Column { colKey, colId, colFieldName, colValue, colTypeName, colParent, colSqlScript };

    void prepareOnShow();
    virtual void btnAppleClick();
    void tbPlusClick();
    void tbPlusEnterClick();
    void tbEditClick();
    void tbDeleteClick();
    void tbBackClick();
    void tbRefreshClick();
    void sqlScriptClick(QTreeWidgetItem* node);
    // Runs a value's script with the placeholders filled; true when it
    // answered Refresh = "1". Errors are dropped.
    bool runValueScript(qint64 valueId, qint64 rowId);

    GuideTreeList* tree() const { return valueTree; }
    GuideTreeEditor* editor() const { return m_editor; }
    QTreeWidgetItem* nodeOf(qint64 key) const;
    static qint64 keyOf(const QTreeWidgetItem* node);

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;
    // The guide's values: rows of (keyGuide, FieldName, Value, TypeName, id_parent).
    struct ValueRow { qint64 key; QString fieldName, value, typeName; qint64 parent; };
    virtual QList<ValueRow> loadRows();
    // Places the focus when the window opens.
    virtual void positionOnOpen();
    void fillTree(const QList<ValueRow>& rows);
    // Focuses a node, opening its parents.
    void focusNode(QTreeWidgetItem* node);
    void setEditing(bool toolbar, bool usersGuide);
    void readRights();
    // The guide's value type for the checks of new and renamed values.
    QString valueType() const;
    bool scheduleGuide() const;

    db::Connection& m_cn;
    bool m_journal = false;
    bool m_toolbarShown = false;
    QWidget* pnlTop = nullptr;
    QToolBar* tbGuide = nullptr;
    QAction *tbPlus = nullptr, *tbPlusEnter = nullptr, *tbEdit = nullptr, *tbDelete = nullptr, *tbBack = nullptr,
            *tbSeparator = nullptr, *tbRefresh = nullptr;
    QPushButton* sbLoadGuide = nullptr;
    QPushButton* btnSqlScript = nullptr;
    QPushButton* btnApple = nullptr;
    QPushButton* btnClose = nullptr;
    QMenu* pmGuide = nullptr;
    GuideTreeList* valueTree = nullptr;
    GuideTreeEditor* m_editor = nullptr;
    IconList* m_images = nullptr;
};

// The page journal's picker: the same window in journal mode.
class JournalGuidePickerDialog : public PageGuidePickerDialog {
public:
    explicit JournalGuidePickerDialog(db::Connection& cn, QWidget* parent = nullptr) : PageGuidePickerDialog(cn, true, parent) {}
};
