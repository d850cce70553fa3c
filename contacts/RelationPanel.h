#pragma once

#include "shell/SingleWindow.h"
#include "shell/IMainWindow.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QMenu;
class QPushButton;
class QSplitterHandle;
class QToolBar;
class QTreeWidgetItem;
class AdditionalInfoPanel;
class TreeList;

// The relation panel of the main window (pnlRight): one kind of relation
// tree at a time (a company, its branches, its people), each node a contact
// placed under another contact. Rows of the contacts grid are dropped onto a
// node, nodes are moved by dragging, leaves are removed; choosing a node
// follows the contact into the folder tree and the grid and marks every node
// of the same contact. It also keeps the hidden additional-information panel
// under the grid. One per main window; installed by the contacts workspace.
class RelationPanel : public QWidget, public RelationLink, public SingleWindow<RelationPanel> {
    Q_OBJECT
public:
    // Node values of treeLinks, by column.
    enum Column { colContacts = 0, coL_Id = 1, Col_Parent = 2, colName = 3, colLinkId = 4, colLinkParent = 5 };

    explicit RelationPanel(IMainWindow* main);

    QComboBox* linkKindBox = nullptr;   // the relation kinds (id as item data)
    QPushButton* bbNewTree = nullptr;
    TreeList* treeLinks = nullptr;
    QToolBar* linksToolBar = nullptr;
    QMenu* ppRM = nullptr;
    QSplitterHandle* splRight = nullptr;  // the splitter above the panel
    AdditionalInfoPanel* pnlBottomTree = nullptr;

    // ---- The relation kinds (the main window's list of them).
    bool kindsOpen() const { return m_kindsOpen; }
    // Reads the kinds again and sets the chooser to `kindId` (the first kind
    // when it is not among them); the tree is not rebuilt.
    void openKinds(int kindId = 0);
    int currentKindId() const;
    QString currentKindName() const;
    // The chooser's key value, as a program sets it: no rebuild.
    void setKind(int kindId);
    // The user closed the chooser on a kind: the tree shows it.
    void linksTreeCloseUp();

    // ---- Building and finding.
    void createNewLinksTree();
    void findContactsLt(qint64 idContacts);
    void findContacts();
    void treeLinksChangeNode();

    // ---- Dragging: the dragged node, drops of a node and of grid rows.
    QTreeWidgetItem* draggedLinkNode = nullptr;
    bool treeLinksDragOver(QObject* source) const;
    void treeLinksBeginDragNode(QTreeWidgetItem* node);
    void treeLinksDragDropNode(QTreeWidgetItem* target);
    // The dragged grid rows (the main window's draggedContactList, in the
    // grid's selection order) under the focused node.
    void treeLinksDragDropContacts();

    // ---- Commands.
    void tbDeleteLinksClick();
    void tbCollapseClick();
    void tbExpandClick();
    void bbNewTreeClick();
    void mmChFieldClick();
    int treeLinksGetImageIndex(const QTreeWidgetItem* node) const;
    // The focused node's contact (0 without a focused node): the nodes that
    // show it are drawn bold on a light-yellow background.
    qint64 markedContact() const;

    // ---- RelationLink.
    void mmFavourContactsClick() override;
    void restoreHeight(int height) override;
    void chooseKind(int kindId) override;
    void restoreAddInfoPanel() override;
    void hideAddInfoPanel() override;
    void openAddInfo() override;
    void closeAddInfo() override;

    // Nodes showing a contact, the root first when asked for -1.
    QList<QTreeWidgetItem*> nodesOfContact(qint64 idContacts) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString contactText(qint64 idContacts, bool* ok = nullptr);
    QTreeWidgetItem* addContactNode(QTreeWidgetItem* parent, qint64 idContacts, qint64 linkId, const QString& text);
    void applyHeight();
    void trackSizes();

    IMainWindow* m_main;
    bool m_kindsOpen = false;
    bool m_following = true;   // a change of the focused node follows the contact
    QPoint m_pressPos;
    QTreeWidgetItem* m_pressNode = nullptr;
};

// The main window's relation panel, while it exists.
