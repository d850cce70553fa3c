/*
 * Shows the contacts of one relation kind as a tree and keeps it in step with the contacts grid.
 * Choosing a kind rebuilds the tree from contacts_links; each node carries its contact, link id
 * and parent link id in hidden columns, and the commands and drops work from those texts. Focusing
 * a node by hand moves the folder tree and the grid to its contact, while focus set by the code
 * switches m_following off first, so that the two sides don't chase each other. Changes are
 * written to the database before the tree is altered. The panel also places itself and the
 * additional-information panel under the grid and tracks their heights.
 */
#include "contacts/RelationPanel.h"

#include "card/ContactCardWindow.h"
#include "contacts/Log.h"
#include "contacts/AdditionalInfoPanel.h"
#include "contacts/FieldPickerDialog.h"
#include "contacts/ContactLinksDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/TreeList.h"
#include "shell/Abort.h"
#include "shell/CardServices.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/Commands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// What the contacts grid puts on a drag (its selected contacts) and what a
// node drag inside the relation tree carries.
const QString kContactsMime = QStringLiteral("application/x-tarvix-contacts");
const QString kNodeMime = QStringLiteral("application/x-tarvix-relation-node");

// Images of the nodes: 0 a collapsed node with children, 1 a leaf, 3 an
// expanded node with children.
QIcon nodeIcon(int index)
{
    // Built at the first call, when the application's style is available. Index 2 is an empty icon
    // that keeps 3 in its place.
    static const QIcon icons[] = {
        QApplication::style()->standardIcon(QStyle::SP_DirClosedIcon),
        QApplication::style()->standardIcon(QStyle::SP_FileIcon),
        QIcon(),
        QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon),
    };
    return index >= 0 && index < 4 ? icons[index] : QIcon();
}

// Draws the node images and marks the nodes of the focused node's contact:
// bold, and on a light-yellow background unless selected.
class RelationDelegate : public QStyledItemDelegate {
public:
    explicit RelationDelegate(RelationPanel* panel) : QStyledItemDelegate(panel), m_panel(panel) {}

protected:
    // Only the name column is dressed up; the hidden columns keep the default style.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() != RelationPanel::colName)
            return;
        // In a tree model the children and the expanded state belong to column 0, and the contact
        // number is there as well, so every check goes through this sibling.
        const QModelIndex first = index.sibling(index.row(), 0);
        const bool children = index.model()->hasChildren(first);
        const int image = !children ? 1 : (m_panel->treeLinks->isExpanded(first) ? 3 : 0);
        option->icon = nodeIcon(image);
        option->features |= QStyleOptionViewItem::HasDecoration;
        // 0 means that no node is focused. A contact linked in several places has all of its nodes
        // marked at once.
        const qint64 marked = m_panel->markedContact();
        if (marked == 0 || first.data().toLongLong() != marked)
            return;
        option->font.setBold(true);
        if (!(option->state & QStyle::State_Selected))
            option->backgroundBrush = colorcodec::fromBgr(0xBBFFFF);
    }

private:
    RelationPanel* m_panel;
};

// A contact node's text: the user's naming field, or, while that is not
// chosen or empty for the contact, the contact's number, so that no node is
// blank.
QString relationNodeText(qint64 idContacts, const QString& named)
{
    return named.trimmed().isEmpty() ? QStringLiteral("№ %1").arg(idContacts) : named;
}

// createNewLinksTree gives the root the contact number -1, which is what sets it apart.
bool isRoot(const QTreeWidgetItem* node)
{
    return node && node->text(RelationPanel::colContacts) == QLatin1String("-1");
}

} // namespace

RelationPanel::RelationPanel(IMainWindow* main) : QWidget(main->rightSide()), m_main(main)
{
    setObjectName(QStringLiteral("pnlRight"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);

    auto* top = new QHBoxLayout;
    linkKindBox = new QComboBox(this);
    linkKindBox->setObjectName(QStringLiteral("RxDBTreeLincs"));
    bbNewTree = new QPushButton(QStringLiteral("..."), this);
    bbNewTree->setObjectName(QStringLiteral("bbNewTree"));
    bbNewTree->setFixedWidth(30);
    top->addWidget(linkKindBox, 1);
    top->addWidget(bbNewTree);
    lay->addLayout(top);

    treeLinks = new TreeList(this);
    treeLinks->setObjectName(QStringLiteral("treeLinks"));
    treeLinks->setColumnCount(6);
    treeLinks->setHeaderLabels({QStringLiteral("№"), QString(), QString(), QStringLiteral("Отношения контактов"),
                                QString(), QString()});
    // These columns hold data, not display text: createNewLinksTree and addContactNode fill the
    // contact, the link id and the parent link id, and leave the other two empty.
    for (int c : {int(colContacts), int(coL_Id), int(Col_Parent), int(colLinkId), int(colLinkParent)})
        treeLinks->setColumnHidden(c, true);
    treeLinks->setTreePosition(colName);
    treeLinks->header()->setStretchLastSection(false);
    treeLinks->header()->setSectionResizeMode(colName, QHeaderView::Stretch);
    treeLinks->setItemDelegate(new RelationDelegate(this));
    treeLinks->setAcceptDrops(true);
    treeLinks->viewport()->setAcceptDrops(true);
    // Mouse and drag events of an item view arrive at its viewport, so that is where the filter
    // has to sit.
    treeLinks->viewport()->installEventFilter(this);
    treeLinks->setContextMenuPolicy(Qt::CustomContextMenu);
    lay->addWidget(treeLinks, 1);

    linksToolBar = new QToolBar(this);
    linksToolBar->setObjectName(QStringLiteral("ToolBar2"));
    // An ignored width keeps the buttons from setting a minimum width for the panel.
    linksToolBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lay->addWidget(linksToolBar);
    auto button = [this](const char* name, const char* hint, void (RelationPanel::*handler)()) {
        QAction* a = linksToolBar->addAction(QString::fromUtf8(hint));
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(QString::fromUtf8(hint));
        onTriggered(a, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    button("tbCreate", "Обновить дерево", &RelationPanel::createNewLinksTree);
    button("tbDeleteLinks", "Удаление узла", &RelationPanel::tbDeleteLinksClick);
    button("tbCollapse", "Свернуть все", &RelationPanel::tbCollapseClick);
    button("tbExpand", "Раскрыть все", &RelationPanel::tbExpandClick);

    ppRM = new QMenu(this);
    ppRM->setObjectName(QStringLiteral("ppRM"));
    auto item = [this](const char* name, const char* caption, void (RelationPanel::*handler)()) {
        QAction* a = ppRM->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (handler)
            onTriggered(a, this, [this, handler] { (this->*handler)(); });
        else
            a->setEnabled(false);   // a command without action
        return a;
    };
    item("mrDelNodel", "Удалить узел", &RelationPanel::tbDeleteLinksClick);
    item("mrCollapse", "Свернуть все", &RelationPanel::tbCollapseClick);
    item("mrFullOpen", "Раскрыть все", &RelationPanel::tbExpandClick);
    item("mmChField", "Выбрать поле", &RelationPanel::mmChFieldClick);
    item("mrRefresh", "Обновить", nullptr);
    // The position comes in viewport coordinates, so the viewport maps it to the screen.
    connect(treeLinks, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ppRM->popup(treeLinks->viewport()->mapToGlobal(pos)); });

    connect(bbNewTree, &QPushButton::clicked, this, &RelationPanel::bbNewTreeClick);
    // `activated` fires for a choice made by the user, not when openKinds or setKind change the
    // index.
    connect(linkKindBox, &QComboBox::activated, this, [this] { linksTreeCloseUp(); });
    // Also fires when the code moves the focus; callers that don't want the grid to follow turn
    // m_following off or block the signals.
    connect(treeLinks, &QTreeWidget::currentItemChanged, this, [this] { treeLinksChangeNode(); });
    connect(treeLinks, &QTreeWidget::itemDoubleClicked, this, [this] { findContacts(); });

    // Under the grid: the additional-information panel, then this one.
    QSplitter* side = main->rightSide();
    pnlBottomTree = new AdditionalInfoPanel(main, side);
    // Position 0 is the grid's. The sizes read and written by applyHeight and trackSizes count on
    // this order: grid, additional information, relations.
    side->insertWidget(1, pnlBottomTree);
    side->insertWidget(2, this);
    // Only the grid grows and shrinks with the window; both panels keep their heights.
    side->setStretchFactor(0, 1);
    side->setStretchFactor(1, 0);
    side->setStretchFactor(2, 0);
    // handle(i) is the bar in front of widget i, so it can be fetched only after the widgets have
    // been inserted.
    pnlBottomTree->splTT = side->handle(1);
    pnlBottomTree->splTT->setObjectName(QStringLiteral("splTT"));
    splRight = side->handle(2);
    splRight->setObjectName(QStringLiteral("splRight"));
    pnlBottomTree->hideAdditionalInfoPanel();
    hide();
    splRight->hide();
    connect(side, &QSplitter::splitterMoved, this, [this] { trackSizes(); });
}

// ---------------------------------------------------------------- relation kinds

void RelationPanel::openKinds(int kindId)
{
    // Fills the chooser and selects the given kind, or the first one when that id is gone, or
    // nothing when there are no kinds. The query runs before the list is cleared, so a failing one
    // leaves the old list in place.
    db::Query q(m_main->connection(), QStringLiteral("select * from Contacts_Lincs_Tree order by id"));
    q.open();
    const QSignalBlocker block(linkKindBox);
    linkKindBox->clear();
    for (q.first(); !q.eof(); q.next())
        linkKindBox->addItem(q.fieldByName(QStringLiteral("name")).toString().trimmed(),
                               q.fieldByName(QStringLiteral("id")).toInt());
    m_kindsOpen = true;
    const int i = linkKindBox->findData(kindId);
    linkKindBox->setCurrentIndex(i >= 0 ? i : (linkKindBox->count() > 0 ? 0 : -1));
    // Stores the kind really selected, which may differ from the one asked for. With an empty list
    // the stored number stays.
    if (linkKindBox->currentIndex() >= 0)
        m_main->sidePanels().numberTree = currentKindId();
}

// 0 means no kind is selected; the tree then stays empty and dropped contacts are refused.
int RelationPanel::currentKindId() const
{
    return linkKindBox->currentIndex() >= 0 ? linkKindBox->currentData().toInt() : 0;
}

QString RelationPanel::currentKindName() const
{
    return linkKindBox->currentText().trimmed();
}

void RelationPanel::setKind(int kindId)
{
    const int i = linkKindBox->findData(kindId);
    // An unknown kind leaves both the selection and the stored number alone. The tree is not
    // rebuilt here; the caller does that.
    if (i < 0)
        return;
    const QSignalBlocker block(linkKindBox);
    linkKindBox->setCurrentIndex(i);
    m_main->sidePanels().numberTree = kindId;
}

void RelationPanel::linksTreeCloseUp()
{
    if (linkKindBox->currentIndex() >= 0)
        m_main->sidePanels().numberTree = currentKindId();
    createNewLinksTree();
}

// ---------------------------------------------------------------- building

QString RelationPanel::contactText(qint64 idContacts, bool* ok)
{
    // An empty text can mean either a contact without a value or a failed query; `ok` tells them
    // apart. Either way the node shows the contact's number through relationNodeText.
    if (ok)
        *ok = true;
    try {
        db::Query q(m_main->connection(),
                    QStringLiteral("exec SELECT_FieldNameUniqueContactsValue :@id_contacts, :@id_user"));
        q.setParam(QStringLiteral("id_contacts"), idContacts);
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        return q.isEmpty() ? QString() : q.value(0, q.fieldNames().value(0)).toString();
    } catch (const db::DbError& e) {
        logDbError(lcContacts(), e, "relation node text");
        if (ok)
            *ok = false;
        return QString();
    }
}

// The new node is attached to the parent at once, and takes the parent's link id as its own parent
// link id, so the hidden columns match the stored row.
QTreeWidgetItem* RelationPanel::addContactNode(QTreeWidgetItem* parent, qint64 idContacts, qint64 linkId,
                                                const QString& text)
{
    return new QTreeWidgetItem(parent, {QString::number(idContacts), QString(), QString(), relationNodeText(idContacts, text),
                                        QString::number(linkId), parent->text(colLinkId)});
}

void RelationPanel::createNewLinksTree()
{
    // Clearing and refilling would change the current item, and each change would drag the folder
    // tree and the grid along.
    const QSignalBlocker block(treeLinks);
    treeLinks->clear();
    // clear() deletes the nodes, so a remembered one would dangle.
    draggedLinkNode = nullptr;
    if (!m_kindsOpen)
        openKinds(m_main->sidePanels().numberTree);
    const int kind = currentKindId();
    // No kind, no tree: the panel stays empty.
    if (kind == 0)
        return;
    db::Connection& conn = m_main->connection();

    db::Query root(conn, QStringLiteral("exec ExecMainNode :@id, :@name"));
    root.setParam(QStringLiteral("id"), kind);
    root.setParam(QStringLiteral("name"), currentKindName());
    root.open();
    // The id of the kind's root link; contacts dropped on the root node are stored with it as
    // their parent.
    const qint64 rootId = root.fieldByName(QStringLiteral("id")).toLongLong();

    // Every row of the kind in one statement, the texts of all its contacts
    // in another; the nodes are built from them in memory.
    db::Query rows(conn, QStringLiteral("select id, id_parent, id_contacts from contacts_links "
                                        "where id_contactstree=:@id_contactstree order by id"));
    rows.setParam(QStringLiteral("id_contactstree"), kind);
    rows.open();
    QHash<qint64, QString> texts;
    try {
        // The title expression is SQL text and goes into the statement itself, not in as a
        // parameter. Root rows are left out because the root node shows the kind's name instead.
        db::Query labels(conn, QStringLiteral(
            "select k.id_contacts, %1 as V from Contacts k where k.id_contacts in (select id_contacts from contacts_links "
            "where id_contactstree=:@id_contactstree and id_parent <> -1)")
                                   .arg(shared::contactTitleExpression(conn, QStringLiteral("k"))));
        labels.setParam(QStringLiteral("id_contactstree"), kind);
        labels.open();
        const db::ResultSet* r = labels.result().get();
        for (int i = 0; i < r->rowCount(); ++i)
            texts.insert(r->text(i, 0).toLongLong(), r->text(i, 1));
    } catch (const db::DbError& e) {
        // The nodes are still built, without their texts.
        logDbError(lcContacts(), e, "relation node texts");
    }

    const db::ResultSet* r = rows.result().get();
    const int n = r->rowCount();
    QHash<qint64, QList<int>> children;   // parent link id -> rows, in the returned order
    QList<int> rootRows;
    children.reserve(n);
    for (int i = 0; i < n; ++i) {
        // A row without a parent is filed under 0, apart from the root rows marked -1.
        const qint64 parent = r->isNull(i, 1) ? 0 : r->text(i, 1).toLongLong();
        if (parent == -1)
            rootRows << i;
        else
            children[parent] << i;
    }

    // All root rows share this one node, so if a kind has several, their children appear side by
    // side under it.
    auto* rootNode = new QTreeWidgetItem(QStringList{QStringLiteral("-1"), QString(), QString(), currentKindName(),
                                                     QString::number(rootId), QStringLiteral("-1")});
    // Children before the next row, each row placed once: rows that point at
    // one another in a circle are not followed again.
    QSet<qint64> placed;
    struct Step {
        qint64 linkId;
        QTreeWidgetItem* node;
    };
    QList<Step> stack;
    // Pushed in reverse because takeLast takes from the end: the first row is then handled first.
    // With rows 2 and 3 under 1, and 4 under 2, the nodes are made in the order 2, 3, 4.
    for (auto it = rootRows.crbegin(); it != rootRows.crend(); ++it) {
        const qint64 id = r->text(*it, 0).toLongLong();
        placed.insert(id);
        stack.append({id, rootNode});
    }
    while (!stack.isEmpty()) {
        const Step step = stack.takeLast();
        const QList<int> kids = children.value(step.linkId);
        QList<Step> next;
        for (int row : kids) {
            const qint64 id = r->text(row, 0).toLongLong();
            // Skips a row that already has a node. Rows that can't be reached from a root row,
            // such as a ring pointing only at itself, get no node at all.
            if (placed.contains(id))
                continue;
            placed.insert(id);
            const qint64 contact = r->text(row, 2).toLongLong();
            auto* node = new QTreeWidgetItem(step.node, {QString::number(contact), QString(), QString(),
                                                         relationNodeText(contact, texts.value(contact)), QString::number(id),
                                                         QString::number(step.linkId)});
            next.append({id, node});
        }
        for (auto it = next.crbegin(); it != next.crend(); ++it)
            stack.append(*it);
    }
    // The whole branch is built loose and added in one step. Expanding comes after, since an item
    // that is not yet in a tree ignores setExpanded.
    treeLinks->addTopLevelItem(rootNode);
    rootNode->setExpanded(true);

    // Puts the focus on the grid's current contact, if the kind has it. The signals are still
    // blocked, so the grid isn't moved in return.
    runCommand([this] {
        if (m_main->gridOpen())
            findContactsLt(m_main->gridContactId());
    });
    // With the signals blocked, treeLinksChangeNode didn't run, so the marks are repainted here.
    treeLinks->viewport()->update();
}

// ---------------------------------------------------------------- finding

QList<QTreeWidgetItem*> RelationPanel::nodesOfContact(qint64 idContacts) const
{
    QList<QTreeWidgetItem*> out;
    const QString key = QString::number(idContacts);
    for (QTreeWidgetItemIterator it(treeLinks); *it; ++it)
        if ((*it)->text(colContacts) == key)
            out << *it;
    return out;
}

void RelationPanel::findContactsLt(qint64 idContacts)
{
    const QList<QTreeWidgetItem*> nodes = nodesOfContact(idContacts);
    // A contact without a node in this kind leaves the focus where it was.
    if (nodes.isEmpty())
        return;
    // The focus comes from the grid: it is not followed back into it.
    const bool following = m_following;
    // The old value is put back afterwards rather than set to true, so that nested calls don't
    // switch following on too early.
    m_following = false;
    treeLinks->setCurrentItem(nodes.first());
    treeLinks->scrollToItem(nodes.first());
    m_following = following;
}

// Gives 0 without a focused node and -1 on the root.
qint64 RelationPanel::markedContact() const
{
    const QTreeWidgetItem* node = treeLinks->currentItem();
    return node ? node->text(colContacts).toLongLong() : 0;
}

void RelationPanel::treeLinksChangeNode()
{
    if (m_following)
        findContacts();
    // Nodes elsewhere in the tree gain or lose the mark as well, so the whole viewport is
    // repainted, not just the two rows whose focus changed.
    treeLinks->viewport()->update();
}

void RelationPanel::findContacts()
{
    QTreeWidgetItem* focused = treeLinks->currentItem();
    if (!focused)
        return;
    const qint64 contact = focused->text(colContacts).toLongLong();
    // Every node of the contact becomes visible, one level of it open.
    for (QTreeWidgetItem* node : nodesOfContact(contact)) {
        node->setExpanded(true);
        // Opening a node alone doesn't show it while a parent above is closed, so the path up to
        // the root is opened too.
        for (QTreeWidgetItem* up = node->parent(); up; up = up->parent())
            up->setExpanded(true);
    }

    db::Query links(m_main->connection(),
                    QStringLiteral("select * from linksTreeContacts where id_contacts=:@id_contacts"));
    links.setParam(QStringLiteral("id_contacts"), contact);
    links.open();
    if (links.isEmpty())
        return;
    // If the contact lies in several folders, the first returned row decides.
    const QString folderId = links.fieldByName(QStringLiteral("id_tree")).toString();
    QTreeWidgetItem* folder = m_main->folderTree()->findNode(0, folderId);
    if (!folder)
        return;
    // The folder is chosen before the contact is looked for in the grid; if the folder isn't in
    // the tree, the grid is left alone.
    m_main->folderTree()->setCurrentItem(folder);
    m_main->folderTree()->scrollToItem(folder);
    if (m_main->gridOpen() && m_main->locateContact(contact)) {
        QTreeView* view = m_main->contactsGrid()->view();
        // Any earlier selection is dropped, so commands on selected contacts apply to this row
        // only.
        view->selectionModel()->select(view->currentIndex(),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (m_main->cardLink() && m_main->cardLink()->showing())
            m_main->mainDBGridDblClick();
    }
}

// ---------------------------------------------------------------- dragging

bool RelationPanel::treeLinksDragOver(QObject* source) const
{
    // Both the views and their viewports are accepted, because either may be given as the source
    // of a drag; this tree's own drags name the viewport.
    return source && (source == m_main->contactsGrid()->view() || source == m_main->contactsGrid()->view()->viewport()
                      || source == treeLinks || source == treeLinks->viewport());
}

void RelationPanel::treeLinksBeginDragNode(QTreeWidgetItem* node)
{
    draggedLinkNode = node;
}

void RelationPanel::treeLinksDragDropNode(QTreeWidgetItem* target)
{
    QTreeWidgetItem* dragged = draggedLinkNode;
    if (!target || !dragged)
        return;
    const QString contact = dragged->text(colContacts);
    // Looks at the target and everything above it for the dragged contact. If contact 5 holds
    // contact 7, dropping 5 on 7 climbs from 7 to 5 and is refused. The comparison is by contact,
    // not by link, so a place under another node of the same contact is refused too. The root
    // can't be moved either, since every target has it above.
    for (QTreeWidgetItem* up = target; up; up = up->parent()) {
        if (up->text(colContacts) == contact) {
            shared::showMessage(QStringLiteral("Переносить ветку саму в себя нельзя."));
            abortSilently();
        }
    }
    db::Query q(m_main->connection(),
                QStringLiteral("update contacts_links set  id_parent=:@id_parent where id=:@id"));
    q.setParam(QStringLiteral("id_parent"), target->text(colLinkId).toLongLong());
    q.setParam(QStringLiteral("id"), dragged->text(colLinkId).toLongLong());
    // The row is updated first: if that fails, the exception leaves the tree as it was.
    q.execSQL();
    const QSignalBlocker block(treeLinks);
    // Taking the node out moves the focus to another one; it is given back at the end, all with
    // the signals blocked.
    const bool wasCurrent = treeLinks->currentItem() == dragged;
    if (QTreeWidgetItem* from = dragged->parent())
        from->removeChild(dragged);
    target->addChild(dragged);
    // Keeps the hidden column equal to the stored id_parent.
    dragged->setText(colLinkParent, target->text(colLinkId));
    target->setExpanded(true);
    if (wasCurrent)
        treeLinks->setCurrentItem(dragged);
    treeLinks->viewport()->update();
}

void RelationPanel::treeLinksDragDropContacts()
{
    // A reference to the main window's own list. It is cleared on every way out that returns, so
    // the next drop can't add the same contacts again.
    QStringList& ids = m_main->draggedContactIds();
    if (!ids.isEmpty() && (currentKindId() == 0 || !treeLinks->currentItem())) {
        ids.clear();
        shared::showMessage(currentKindId() == 0
                                        ? QStringLiteral("Нет ни одного вида отношений. Создайте его кнопкой \"...\".")
                                        : QStringLiteral("Перетащите контакты на узел дерева отношений."));
        return;
    }
    try {
        // Taken once, before the loop: each added node becomes the current item, and reading it
        // again would hang every contact under the one before.
        QTreeWidgetItem* target = treeLinks->currentItem();
        const int kind = currentKindId();
        db::Query add(m_main->connection(), QStringLiteral(
            "exec Insert_NewContactsLinks :@id_contacts, :@id_parent, :@intid_Contacts, :@id_Contactstree, :@Res output"));
        for (const QString& id : ids) {
            if (!target)
                break;
            const qint64 contact = id.toLongLong();
            add.setParam(QStringLiteral("id_contacts"), contact);
            add.setParam(QStringLiteral("id_parent"), target->text(colLinkId).toLongLong());
            add.setParam(QStringLiteral("intid_Contacts"), 0);
            add.setParam(QStringLiteral("id_Contactstree"), kind);
            // Res is an output parameter; it is emptied for each contact and read back as the id
            // of the new link.
            add.setParam(QStringLiteral("Res"), QVariant());
            add.execSQL();
            const qint64 linkId = add.paramValue(QStringLiteral("Res")).toLongLong();
            QTreeWidgetItem* node = addContactNode(target, contact, linkId, contactText(contact));
            target->setExpanded(true);
            // The new node is focused; the grid it came from stays as it is.
            const bool following = m_following;
            m_following = false;
            treeLinks->setCurrentItem(node);
            m_following = following;
        }
    } catch (const db::DbError& e) {
        // The contacts added before the refusal stay in the tree, as stored.
        logDbError(lcContacts(), e, "contacts dropped on the relation tree");
        shared::showMessage(shared::dbErrorText(e));
    } catch (const std::exception& e) {
        // Errors that don't come from the database are shown as well, and the list is still
        // cleared below.
        shared::showMessage(shared::errorText(e));
    }
    ids.clear();
    treeLinks->viewport()->update();
}

// Turns mouse events on the viewport into node drags and handles drops from this tree and from the
// grid. Presses and releases are only noted and passed on, so selecting and expanding work as
// usual.
bool RelationPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != treeLinks->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        m_pressPos = e->position().toPoint();
        // Null for other buttons and for empty space, and then a move starts no drag.
        m_pressNode = e->button() == Qt::LeftButton ? treeLinks->itemAt(m_pressPos) : nullptr;
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // The pointer must travel the platform's drag distance first, so a slightly shaky click
        // doesn't move a node.
        if (!m_pressNode || !(e->buttons() & Qt::LeftButton)
            || (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            break;
        QTreeWidgetItem* node = m_pressNode;
        // Cleared before exec(), which runs its own event loop until the drop and lets further
        // events into this filter.
        m_pressNode = nullptr;
        treeLinksBeginDragNode(node);
        auto* drag = new QDrag(treeLinks->viewport());
        auto* mime = new QMimeData;
        // The link id serves to mark the drag's kind; the drop itself takes the node from
        // draggedLinkNode.
        mime->setData(kNodeMime, node->text(colLinkId).toLatin1());
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressNode = nullptr;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // This cast covers both cases, because QDragEnterEvent derives from QDragMoveEvent.
        auto* e = static_cast<QDragMoveEvent*>(event);
        const QMimeData* mime = e->mimeData();
        if ((mime->hasFormat(kNodeMime) || mime->hasFormat(kContactsMime)) && treeLinksDragOver(e->source()))
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        QObject* source = e->source();
        QTreeWidgetItem* target = treeLinks->itemAt(e->position().toPoint());
        if (e->mimeData()->hasFormat(kNodeMime) && (source == treeLinks->viewport() || source == treeLinks)) {
            e->acceptProposedAction();
            treeLinksDragDropNode(target);
        } else if (e->mimeData()->hasFormat(kContactsMime) && source
                   && (source == m_main->contactsGrid()->view() || source == m_main->contactsGrid()->view()->viewport())) {
            e->acceptProposedAction();
            // Over empty space the focus isn't moved, and the contacts go to the node that was
            // current before.
            if (target) {
                const bool following = m_following;
                m_following = false;
                treeLinks->setCurrentItem(target);
                m_following = following;
            }
            treeLinksDragDropContacts();
        }
        // Consumed in every case, so the tree widget's own drop handling never rearranges the
        // items.
        return true;
    }
    default:
        break;
    }
    return false;
}

// ---------------------------------------------------------------- commands

void RelationPanel::tbDeleteLinksClick()
{
    QTreeWidgetItem* node = treeLinks->currentItem();
    // The root stays: it stands for the kind itself and is the only node whose parent link is -1.
    if (!node || isRoot(node) || node->text(colLinkParent) == QLatin1String("-1"))
        return;
    // Only a leaf may go, so that no stored row is left pointing at a deleted parent.
    if (node->childCount() > 0) {
        shared::showMessage(QStringLiteral("Удалять узел нельзя - сначала удалите все дочерние ветки."));
        abortSilently();
    }
    db::Query q(m_main->connection(), QStringLiteral("delete from contacts_links  where id=:@id"));
    q.setParam(QStringLiteral("id"), node->text(colLinkId).toLongLong());
    q.execSQL();
    // The node is about to be deleted, so a remembered drag must not keep pointing at it.
    if (draggedLinkNode == node)
        draggedLinkNode = nullptr;
    delete node;
    treeLinks->viewport()->update();
}

void RelationPanel::tbCollapseClick()
{
    treeLinks->collapseAll();
}

void RelationPanel::tbExpandClick()
{
    treeLinks->expandAll();
}

void RelationPanel::bbNewTreeClick()
{
    ContactLinksDialog::run();
    // The kinds may have been added, renamed or removed: the chooser and
    // the tree show them at once (the kind shown stays when it still exists).
    openKinds(currentKindId() > 0 ? currentKindId() : m_main->sidePanels().numberTree);
    createNewLinksTree();
}

void RelationPanel::mmChFieldClick()
{
    FieldPickerDialog::run();
    createNewLinksTree();   // the nodes take the chosen field's texts
}

// Uses the same numbers as RelationDelegate: 1 for a leaf or no node, 3 for an open node, 0 for a
// closed one. The two have to change together.
int RelationPanel::treeLinksGetImageIndex(const QTreeWidgetItem* node) const
{
    if (!node || node->childCount() == 0)
        return 1;
    return node->isExpanded() ? 3 : 0;
}

// ---------------------------------------------------------------- showing the panel

void RelationPanel::mmFavourContactsClick()
{
    // Toggles the panel. The kinds are loaded even when the panel is about to be hidden, if they
    // weren't yet.
    if (!m_kindsOpen)
        openKinds();
    // isHidden reports whether the panel itself was hidden, even while its window isn't on screen.
    if (!isHidden()) {
        splRight->hide();
        hide();
        m_main->sidePanels().visible_RightPanel = false;
        return;
    }
    if (openContactId == 0 && !m_main->gridOpen())
        shared::showMessage(QStringLiteral("Сначала следует открыть главную таблицу контактов."));
    if (!m_main->gridOpen())
        return;
    if (openContactId == 0)
        openContactId = int(m_main->gridContactId());
    // Shown before the height is applied, because a splitter counts a hidden widget as 0 high.
    show();
    splRight->show();
    m_main->sidePanels().visible_RightPanel = true;
    applyHeight();
    createNewLinksTree();
}

// Gives the panel its stored height and the rest to the grid. With 600 in all, 220 for this panel
// and 100 for the additional information, the sizes become 280, 100 and 220.
void RelationPanel::applyHeight()
{
    int height = m_main->sidePanels().treeHeight;
    if (height < 1)
        height = 220;   // before any stored height
    QSplitter* side = m_main->rightSide();
    QList<int> sizes = side->sizes();
    int total = 0;
    for (int s : sizes)
        total += s;
    // Before the first layout the sizes add up to nothing; the total then leaves at least 100 for
    // the rest above the panel.
    if (total <= 0)
        total = qMax(side->height(), height + 100);
    const int addInfo = pnlBottomTree->isHidden() ? 0 : sizes.value(1);
    // The grid keeps at least 1 when the panels ask for more than there is.
    sizes = {qMax(1, total - height - addInfo), addInfo, height};
    side->setSizes(sizes);
    m_main->sidePanels().treeHeight = height;
}

void RelationPanel::trackSizes()
{
    // A hidden panel reports 0, which must not replace the height kept for its next showing.
    if (!isHidden())
        m_main->sidePanels().treeHeight = m_main->rightSide()->sizes().value(2);
    if (!pnlBottomTree->isHidden())
        m_main->sidePanels().addInfoPanel = m_main->rightSide()->sizes().value(1);
}

// While the panel is hidden the height is only stored; mmFavourContactsClick applies it when the
// panel is shown.
void RelationPanel::restoreHeight(int height)
{
    m_main->sidePanels().treeHeight = height;
    if (!isHidden())
        applyHeight();
}

// An unknown id acts differently by state: a first load falls back to the first kind, while a
// loaded list keeps its present selection. A hidden panel isn't rebuilt, since showing it builds
// the tree anyway.
void RelationPanel::chooseKind(int kindId)
{
    if (!m_kindsOpen)
        openKinds(kindId);
    else
        setKind(kindId);
    if (!isHidden())
        createNewLinksTree();
}

void RelationPanel::restoreAddInfoPanel()
{
    pnlBottomTree->restoreAdditionalInfoPanel();
}

void RelationPanel::hideAddInfoPanel()
{
    pnlBottomTree->hideAdditionalInfoPanel();
}

void RelationPanel::openAddInfo()
{
    pnlBottomTree->showAdditionalInfo();
}

void RelationPanel::closeAddInfo()
{
    pnlBottomTree->hideAdditionalInfo();
}
