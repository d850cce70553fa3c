/*
 * Shows a folder tree beside a grid of the chosen folder's contacts, with an optional search that
 * steps through its hits in both. A change of the tree's current item runs folderChosen, which
 * refills the `contacts` model, and the grid shows that model through a column map. A search
 * stores only (folder, contact) pairs. Going to a hit makes its folder current, which loads the
 * contacts, and only then looks for the row, so openTree must have filled the tree before. Two
 * tree and button helpers and the SQL naming of contacts come first.
 */
#include "warehouse/WarehousePicker.h"

#include "card/ColumnMapModel.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/IconList.h"
#include "platform/widgets/TreeList.h"
#include "shell/CardServices.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Tree nodes carry the id and the access mark as text in hidden columns. These numbers must match
// the order of the texts openTree makes and of the header labels.
enum { WpNameColumn = 0, WpIdColumn = 1, WpDenColumn = 2 };
constexpr int kWpHistoryMax = 10;

} // namespace

namespace warehouse {

QPushButton* barButton(QWidget* parent, QBoxLayout* bar, const QString& name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // In a QDialog an auto-default button can be pressed by Enter typed in some other field.
    b->setAutoDefault(false);
    bar->addWidget(b);
    return b;
}

void fillTree(QTreeWidget* tree, db::Query& q, const QString& idColumn, const QString& parentColumn,
              const std::function<QStringList(db::Query&)>& texts)
{
    // Two passes, because a child's row may come before its parent's. With rows (5, parent 2) and
    // (2, parent 0), node 5 waits in `pending` until node 2 exists; node 2 goes to the top if no
    // row has id 0. If two rows share an id both get nodes, but children go under the later one.
    QHash<qint64, QTreeWidgetItem*> nodes;
    QList<QPair<qint64, QTreeWidgetItem*>> pending;
    for (q.first(); !q.eof(); q.next()) {
        auto* node = new QTreeWidgetItem(texts(q));
        nodes.insert(q.fieldByName(idColumn).toLongLong(), node);
        pending << qMakePair(q.fieldByName(parentColumn).toLongLong(), node);
    }
    for (const auto& [parent, node] : pending) {
        // An unknown parent gives null here, so its node is kept at the top instead of lost; a row
        // that names itself as parent also goes there.
        if (QTreeWidgetItem* p = nodes.value(parent); p && p != node)
            p->addChild(node);
        else
            tree->addTopLevelItem(node);
    }
}

} // namespace warehouse

// Runs no query and keeps only the connection's address, so the connection must outlive the value.
// A default-built field has no connection, and expression() would dereference null.
WarehouseContactField WarehouseContactField::read(db::Connection& cn, int userId)
{
    WarehouseContactField f;
    f.m_cn = &cn;
    f.m_userId = userId;
    return f;
}

QString WarehouseContactField::expression(const QString& alias) const
{
    // The server returns a piece of SQL, not a name: the caller puts it into its own statement,
    // where `alias` must be the name of the contacts row.
    db::Query q(*m_cn, QStringLiteral("select ContactTitleSql(:@alias, :@id_user) as e"));
    q.bind(QStringLiteral("alias"), alias).bind(QStringLiteral("id_user"), m_userId).open();
    return q.fieldByName(QStringLiteral("e")).toString() + QStringLiteral("::varchar(250)");
}

QString WarehouseContactField::displayOf(db::Connection& cn, int idContacts) const
{
    if (idContacts <= 0)
        return QString();
    QString text;
    runCommand([&] {
        // The expression is read through the stored connection, the name itself through `cn`.
        db::Query q(cn, QStringLiteral("select %1 as Res from contacts k where k.id_contacts=:@id").arg(expression(QStringLiteral("k"))));
        q.setParam(QStringLiteral("id"), idContacts);
        q.open();
        text = q.valueOrNull(QStringLiteral("Res")).toString();
    });
    return text;
}

// Builds the widgets and reads the stored settings without a query; columns and folders come later
// from buildContactGrid and openTree. Without `quickSearch` the three search widgets stay null,
// and cbFind is what other methods test for that.
WarehousePicker::WarehousePicker(db::Connection& cn, const QString& registryKey, const QString& gridName,
                                   bool quickSearch, QWidget* parent)
    : QWidget(parent), m_cn(cn), m_key(registryKey), m_gridName(gridName)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    if (quickSearch) {
        auto* bar = new QHBoxLayout;
        cbFind = new QComboBox(this);
        cbFind->setObjectName(QStringLiteral("cbFind"));
        cbFind->setEditable(true);
        // The list must mirror m_history row for row, since Delete removes by row number; Qt
        // adding typed text by itself would break that.
        cbFind->setInsertPolicy(QComboBox::NoInsert);
        // Keys go to the popup while it is open and to the edit line otherwise, so both are
        // watched.
        cbFind->view()->installEventFilter(this);
        cbFind->lineEdit()->installEventFilter(this);
        bbFind = new QPushButton(QStringLiteral("Быстрый поиск"), this);
        bbFind->setObjectName(QStringLiteral("bbFind"));
        bbFindNext = new QPushButton(QStringLiteral("Поиск далее (F3)"), this);
        bbFindNext->setObjectName(QStringLiteral("bbFindNext"));
        bbFindNext->setVisible(false);
        for (QPushButton* b : {bbFind, bbFindNext})
            b->setAutoDefault(false);
        bar->addWidget(cbFind, 1);
        bar->addWidget(bbFind);
        bar->addWidget(bbFindNext);
        root->addLayout(bar);
        connect(bbFind, &QPushButton::clicked, this, [this] { runCommand([this] { quickFind(); }); });
        connect(bbFindNext, &QPushButton::clicked, this, [this] { runCommand([this] { findNext(); }); });
        connect(cbFind, &QComboBox::editTextChanged, this, [this] { bbFindNext->setVisible(false); });
        auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), this);
        connect(f3, &QShortcut::activated, this, [this] {
            // The button's visibility doubles as the sign that the hits still belong to the typed
            // mask, so F3 does nothing once editing has hidden it.
            if (bbFindNext->isVisible())
                runCommand([this] { findNext(); });
        });
        // Each stored entry ends with a carriage return, so the split leaves an empty last piece,
        // which the loop drops.
        const QStringList stored = Registry(m_key).readString(QStringLiteral("Finding")).split(QLatin1Char('\r'));
        for (const QString& s : stored)
            if (!s.trimmed().isEmpty() && m_history.size() < kWpHistoryMax)
                m_history << s.trimmed();
        restyleCombo();
    }
    m_split = new QSplitter(this);
    dbTreeList = new TreeList(m_split);
    dbTreeList->setObjectName(QStringLiteral("dbTreeList"));
    dbTreeList->setColumnCount(3);
    dbTreeList->setHeaderLabels({QStringLiteral("Дерево контактов"), QStringLiteral("id_tree"), QStringLiteral("den")});
    dbTreeList->setColumnHidden(WpIdColumn, true);
    dbTreeList->setColumnHidden(WpDenColumn, true);
    // Images: 0 closed folder, 1 without sub-folders, 2 open, 3 a folder the
    // user may open.
    m_images = std::make_unique<IconList>();
    // The order of these pictures is the index the function below returns.
    for (QStyle::StandardPixmap p : {QStyle::SP_DirClosedIcon, QStyle::SP_FileIcon, QStyle::SP_DirOpenIcon, QStyle::SP_DirLinkIcon})
        m_images->add(style()->standardIcon(p));
    dbTreeList->setImages(m_images.get());
    dbTreeList->setImageIndexFn([](const QTreeWidgetItem* node, bool) {
        // The access mark is tested first, so a folder that may be opened looks the same with or
        // without children, expanded or not.
        if (node->text(WpDenColumn).trimmed() == QLatin1String("1"))
            return 3;
        if (node->childCount() == 0)
            return 1;
        return node->isExpanded() ? 2 : 0;
    });
    contacts = new db::ResultModel(this);
    m_shown = new ColumnMapModel(contacts, this);
    grid = new GridView(m_split);
    grid->setObjectName(gridName);
    grid->setModel(m_shown);
    // The splitter numbers its children in the order they were made: the tree is 0, the grid 1.
    // Extra width goes to the grid.
    m_split->setStretchFactor(1, 1);
    root->addWidget(m_split, 1);
    connect(dbTreeList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { runCommand([&] { folderChosen(node); }); });
    connect(grid->view(), &QAbstractItemView::doubleClicked, this, [this] {
        if (const int id = currentContact(); id > 0)
            emit contactChosen(id);
    });
    bool ok = false;
    const int width = Registry(m_key).readInteger(QStringLiteral("TreeFrame"), &ok);
    // A collapsed pane reports a width of 0, so a stored 0 is ignored and the tree shows again.
    if (ok && width > 0)
        m_split->setSizes({width, 400});
    grid->restoreLayout(m_key + QLatin1Char('\\') + m_gridName);
}

// Defined here because the header only forward-declares IconList, and unique_ptr needs the full
// type to delete it.
WarehousePicker::~WarehousePicker() = default;

void WarehousePicker::storeSettings() const
{
    grid->saveLayout(m_key + QLatin1Char('\\') + m_gridName);
    Registry reg(m_key);
    reg.writeInteger(QStringLiteral("TreeFrame"), m_split->sizes().value(0));
    // Without the quick search the history was not loaded, so the stored one is left alone instead
    // of being overwritten with nothing.
    if (cbFind) {
        QString text;
        for (const QString& s : m_history)
            text += s + QLatin1Char('\r');
        reg.writeString(QStringLiteral("Finding"), text);
    }
}

void WarehousePicker::buildContactGrid()
{
    showUserContactColumns(m_cn, grid, m_shown, [this](const QString& field) { return m_gridName + field; });
}

void WarehousePicker::openTree()
{
    contacts->setResult(nullptr);
    // Holds to the end of the method, so neither clearing the tree nor resetting the current item
    // runs folderChosen. The contact list stays empty until a folder is chosen.
    const QSignalBlocker block(dbTreeList);
    dbTreeList->clear();
    db::Query q(m_cn, QStringLiteral("exec Select_TreeReserve :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    warehouse::fillTree(dbTreeList, q, QStringLiteral("id_tree"), QStringLiteral("id_parent"), [](db::Query& r) {
        return QStringList{r.fieldByName(QStringLiteral("name")).toString(), r.fieldByName(QStringLiteral("id_tree")).toString(),
                           r.fieldByName(QStringLiteral("den")).toString()};
    });
    dbTreeList->expandToDepth(0);
    // Comes after the expanding, since the picture depends on isExpanded().
    dbTreeList->updateImages();
    dbTreeList->setCurrentItem(nullptr);
}

void WarehousePicker::folderChosen(QTreeWidgetItem* node)
{
    // Emptied before the checks, so a closed folder or a failed query does not leave the previous
    // folder's contacts on show.
    contacts->setResult(nullptr);
    if (!node || node->text(WpDenColumn).trimmed() != QLatin1String("1"))
        return;   // a folder the user may not open lists nothing
    db::Query q(m_cn, QStringLiteral("exec SELECT_CONTACTS :@id_tree, :@id_user"));
    q.setParam(QStringLiteral("id_tree"), node->text(WpIdColumn).toInt());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    contacts->setResult(q.result());
    if (contacts->rowCount() > 0)
        grid->setCurrentSourceRow(0);
}

int WarehousePicker::currentContact() const
{
    const int row = grid->currentSourceRow();
    const int col = contacts->columnIndex(QStringLiteral("id_contacts"));
    // The id column is missing while no result is loaded; that counts as no contact, like having
    // no current row.
    return row < 0 || col < 0 ? 0 : contacts->value(row, col).toInt();
}

void WarehousePicker::restyleCombo()
{
    if (!cbFind)
        return;
    const QString text = cbFind->currentText();
    // clear() and setEditText() would emit editTextChanged, which hides the "find next" button.
    // The typed text is saved above because clear() drops it.
    const QSignalBlocker block(cbFind);
    cbFind->clear();
    cbFind->addItems(m_history);
    cbFind->setMaxVisibleItems(std::max<int>(1, m_history.size()));
    cbFind->setFrame(!m_history.isEmpty());
    cbFind->setEditText(text);
}

void WarehousePicker::rememberFindMask(const QString& mask)
{
    // Moves a known mask to the front instead of doubling it: a, b, c with b searched again
    // becomes b, a, c.
    m_history.removeAll(mask);
    m_history.prepend(mask);
    while (m_history.size() > kWpHistoryMax)
        m_history.removeLast();
    restyleCombo();
}

void WarehousePicker::quickFind()
{
    const QString typed = cbFind->currentText().trimmed();
    if (typed.isEmpty()) {
        shared::showMessage(QStringLiteral("Введите маску для поиска."));
        return;
    }
    // Stars make the mask match anywhere: "abc" is sent as "*abc*", "*abc" gets only the last
    // star. The history keeps what was typed.
    QString mask = typed;
    if (!mask.startsWith(QLatin1Char('*')))
        mask.prepend(QLatin1Char('*'));
    if (!mask.endsWith(QLatin1Char('*')))
        mask.append(QLatin1Char('*'));
    // Cleared before the query, so after a failed search findNext has no old hits to walk.
    m_found.clear();
    try {
        db::Query q(m_cn, QStringLiteral("exec SELECT_FULLFIND :@id_user, :@Value"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.setParam(QStringLiteral("Value"), mask);
        q.open();
        for (q.first(); !q.eof(); q.next())
            m_found << qMakePair(q.fieldByName(QStringLiteral("id_tree")).toInt(), q.fieldByName(QStringLiteral("id_contacts")).toInt());
    } catch (const db::DbError& e) {
        // A lost connection is no fault of the mask, so it goes on to the caller; other database
        // errors are answered as a bad mask.
        if (e.connectionLost())
            throw;
        shared::showMessage(QStringLiteral("Не могу искать по заданному вами значению. Проверьте введенное значение."));
        return;
    }
    if (m_found.isEmpty()) {
        shared::showMessage(QStringLiteral("Не найдено ни одного значения."));
        bbFindNext->setVisible(false);
        return;
    }
    rememberFindMask(typed);
    m_foundPos = 0;
    goToFound();
    // Shown even when the first hit was refused, so the user can go on to the next.
    bbFindNext->setVisible(true);
}

void WarehousePicker::findNext()
{
    if (m_found.isEmpty())
        return;
    // Wraps round: with three hits the position goes 0, 1, 2, 0.
    m_foundPos = (m_foundPos + 1) % m_found.size();
    goToFound();
}

void WarehousePicker::goToFound()
{
    const auto [tree, contact] = m_found.value(m_foundPos);
    if (selectFoundFolder(tree))
        selectFoundContact(contact);
}

bool WarehousePicker::selectFoundFolder(int idTree)
{
    // A folder the tree does not list is one the user may not open either.
    QTreeWidgetItem* node = dbTreeList->findNode(WpIdColumn, QString::number(idTree));
    if (!node || node->text(WpDenColumn).trimmed() != QLatin1String("1")) {
        shared::showMessage(QStringLiteral("У Вас нет прав для доступа к контакту."));
        return false;
    }
    // Opens every ancestor, so the node is visible at any depth.
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    node->setExpanded(true);
    // The signal runs folderChosen before this returns, so the contacts are ready for
    // selectFoundContact. If the folder is already current no signal comes, and its loaded list is
    // used.
    dbTreeList->setCurrentItem(node);
    return true;
}

void WarehousePicker::selectFoundContact(int idContacts)
{
    const int col = contacts->columnIndex(QStringLiteral("id_contacts"));
    if (col < 0)
        return;
    // If the folder's list lacks the contact, nothing stays selected and no message is shown.
    grid->view()->clearSelection();
    for (int r = 0; r < contacts->rowCount(); ++r)
        if (contacts->value(r, col).toInt() == idContacts) {
            grid->setCurrentSourceRow(r);
            return;
        }
}

// Enter in the combo searches; Delete in its open list forgets the entry.
bool WarehousePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (cbFind && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == cbFind->lineEdit() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            runCommand([this] { quickFind(); });
            // Swallowed, so Enter does not also reach the default button of a surrounding dialog.
            return true;
        }
        if (watched == cbFind->view() && key == Qt::Key_Delete) {
            const int row = cbFind->view()->currentIndex().row();
            if (row >= 0 && row < m_history.size()) {
                // Changes the history in memory only; storeSettings writes it out.
                m_history.removeAt(row);
                cbFind->hidePopup();
                restyleCombo();
            }
            return true;
        }
    }
    if (cbFind && watched == cbFind->lineEdit() && event->type() == QEvent::FocusIn)
        bbFindNext->setVisible(false);
    return QWidget::eventFilter(watched, event);
}
