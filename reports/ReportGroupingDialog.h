#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QTreeWidget>

class QTreeWidgetItem;
namespace db { class Connection; }

// The tree of "Группировка отчетов": items move only by the window's rules.
class ReportGroupingTree : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    std::function<void(QTreeWidgetItem* dragged, QTreeWidgetItem* target)> onDrop;

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QTreeWidgetItem* m_dragged = nullptr;
};

// "Группировка отчетов": the folders and reports of the report menu, arranged
// by the user and saved whole (in one transaction). Every report is shown,
// whatever the rights.
class ReportGroupingDialog : public QDialog, public SingleWindow<ReportGroupingDialog> {
    Q_OBJECT
public:
    explicit ReportGroupingDialog(QWidget* parent = nullptr);

    // The menu item: the window, modal.
    static void mmFolderToReportClick();

    db::Connection* dbConnection = nullptr;
    ReportGroupingTree* treelistReport = nullptr;
    QTreeWidgetItem* rootNode = nullptr;
    QTreeWidgetItem* draggedNode = nullptr;

    // Adds the reports that have no row, removes the rows of deleted
    // reports, and loads the tree.
    void prepareOnShow();
    void procCreateReportTree(int parentId, QTreeWidgetItem* item);

    void tbPlusClick();
    void tbEditClick();
    void tbDeleteClick();
    void tbCollapseClick();
    void tbExpandClick();
    void tbCommentClick();     // move left
    void moveItemUp();   // move up
    void moveItemDown();   // move down
    // Drop of `dragged` on `target`: into a folder as its first child.
    void dropOn(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
    // "Сохранить": false when the user said "Нет" or the save failed.
    bool bbOkClick();

    static bool isFolder(const QTreeWidgetItem* item);

protected:
    void done(int r) override;

private:
    db::Connection& conn() const;
    QTreeWidgetItem* newItem(const QString& id, const QString& caption, bool folder);
    void loadTree();
};

