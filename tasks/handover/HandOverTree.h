#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
namespace db { class Query; }

// The tree of the hand-over windows over a local copy of the rows of
// tSelectMoveUserInfo / tSelectRemoveUserInfo: "Позиция" and the tick
// "Перенести". Unticking a node unticks everything below it; ticking one
// ticks everything below it and every node above it up to the root.
class HandOverTree : public QObject {
    Q_OBJECT
public:
    struct Row {
        int id = 0;
        QString idContacts;
        int type = 0;          // 0 root, 1 contact of reminders, 2 reminder, 3 contact
        int parent = 0;
        qint64 task = 0;
        QString notes;
        bool move = false;
    };

    explicit HandOverTree(QTreeWidget* tree);
    // Reads the rows of the open query into the local copy and the tree.
    void fill(db::Query& q);
    void clear();
    bool isOpen() const { return m_open; }
    const QList<Row>& rows() const { return m_rows; }
    // Ticks or unticks the node of the row, with the rules above.
    void setTicked(int rowId, bool ticked);
    bool ticked(int rowId) const;
    QTreeWidgetItem* item(int rowId) const;

private:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void tickDown(QTreeWidgetItem* item, bool ticked);
    void post(QTreeWidgetItem* item);

    QTreeWidget* m_tree;
    QList<Row> m_rows;
    bool m_open = false;
    bool m_applying = false;
};
