#pragma once

#include "shell/SingleWindow.h"
#include <QAbstractTableModel>
#include <QList>
#include <QWidget>
#include <functional>

class QPushButton;
class QSplitter;
class QToolButton;
class QTreeWidgetItem;
class GridView;
class GuideTreeEditor;
class TreeList;

// The plain guides as "Редактирование справочников" lists them: numbered
// from 1 in caption order; the caption ("Наименование") is edited in place.
class EditGuideListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColId, ColFieldName, ColName, ColIdFn, ColumnCount };
    struct Row {
        int id = 0;
        QString fieldName;   // the Contacts column
        QString sName;       // the caption
        int idFn = 0;        // Field_Name.id
    };
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    void setName(int row, const QString& name);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<Row> m_rows;
};

// "Редактирование справочников": the administrator's window for plain
// guides. It lists them, creates a guide (a new Contacts column), renames
// and deletes guides, and edits the values of the focused guide in a tree.
// One instance, modeless, stays on top, freed on close.
class GuideEditorWindow : public QWidget, public SingleWindow<GuideEditorWindow> {
    Q_OBJECT
public:
    explicit GuideEditorWindow(QWidget* parent = nullptr);

    // Creates the window when missing and shows it.
    static void run();

    // The guide focused when the import of values was opened.
    QString importField;

    // The most columns Contacts may have for a new guide to be made.
    static constexpr int kMaxContactColumns = 200;

    void prepareOnShow();
    // Reloads the guide list; `focusName`: the guide to focus (by caption).
    void openGuideList(const QString& focusName = QString());
    // The values of the focused guide.
    void openGuideValues();
    void tbAddTopGuideClick();
    void tbDeleteTopGuideClick();
    // An in-place edit of a guide's caption.
    void gridGuideListEdited(int row, const QString& newName);

    // The values of the focused guide (GuideEditorWindowValues.cpp).
    void tbPlusClick();
    void tbPlusEnterClick();
    void tbDeleteClick();
    void tbBackClick();
    // A value's text edited in place.
    void gridGuideEdited(QTreeWidgetItem* node, const QString& newText);
    // A value dragged under `newParent` (nullptr: the top).
    void gridGuideDragDrop(QTreeWidgetItem* node, QTreeWidgetItem* newParent);
    // Writes a value being edited in place (before the tree is read again).
    void postValueEdit();
    // The node of a value, or nullptr.
    QTreeWidgetItem* valueNode(qint64 idMultiGuide) const;
    static qint64 valueKey(const QTreeWidgetItem* node);

    // The focused guide: its row in the list, -1 without one.
    int currentGuideRow() const;
    const EditGuideListModel::Row* currentGuide() const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildWindow();
    void buildValuePanel(QWidget* panel);
    // Adds an empty value under `parent` (0: the top), focused for typing.
    void addValue(qint64 parent);

    QSplitter* splitter = nullptr;
    QWidget* pnlLeft = nullptr;
    QToolButton* tbAddTopGuide = nullptr;
    QToolButton* tbDeleteTopGuide = nullptr;
    GridView* gridGuideList = nullptr;
    EditGuideListModel* guideList = nullptr;
    QWidget* pnlRight = nullptr;
    TreeList* gridGuide = nullptr;
    QToolButton *tbPlus = nullptr, *tbPlusEnter = nullptr, *tbDelete = nullptr, *tbBack = nullptr,
                *sbLoadGuide = nullptr;
    QPushButton* bbNone = nullptr;
    GuideTreeEditor* m_values = nullptr;
    bool m_fillingValues = false;
    QString m_loadedField;
};

// Runs an action of the guide editor's windows: a database failure is logged
// and shown with the server's message, a silent abort ends the action.
void editGuideReport(const std::function<void()>& step);
