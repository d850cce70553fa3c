/*
 * Lets the user pick one contact: a folder tree on the left fills the grid on the right, and Save,
 * a double click or Enter takes the grid's current row. Each show empties the previous choice and
 * reloads the tree; a change of the current folder then runs folderChosen, which loads that
 * folder's contacts and sets m_open. bbSaveClick needs m_open and a current row, and leaves the
 * result in targetContactId and contactName before it accepts. Window place, splitter width and
 * grid layout are restored in the constructor and saved in done().
 */
#include "card/ContactPickerDialog.h"

#include "card/ColumnMapModel.h"
#include "card/Log.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/IconList.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Root of the settings the dialog keeps: the constructor reads the splitter width and the grid
// layout under it, done() writes them back, so both must use the same names.
const QString kPickerKey = QStringLiteral("frmProjectsCont");

// Tree columns: the shown name, then the folder id and its right.
enum { PickerNameColumn = 0, PickerIdColumn = 1, PickerDenColumn = 2 };

} // namespace

ContactPickerDialog::ContactPickerDialog(QWidget* parent)
    : QDialog(parent, Qt::Window), m_cn(session::connection())
{
    setObjectName(QStringLiteral("frmProjectsCont"));
    setWindowTitle(QStringLiteral("Выбор контакта"));
    setMinimumSize(350, 300);
    resize(700, 450);
    auto* root = new QVBoxLayout(this);
    auto* split = new QSplitter(this);
    split->setObjectName(QStringLiteral("Splitter1"));
    dbTreeList = new TreeList(split);
    dbTreeList->setObjectName(QStringLiteral("dbTreeList"));
    dbTreeList->setColumnCount(3);
    dbTreeList->setHeaderLabels({QStringLiteral("Дерево контактов"), QStringLiteral("id_tree"), QStringLiteral("den")});
    dbTreeList->setColumnHidden(PickerIdColumn, true);
    dbTreeList->setColumnHidden(PickerDenColumn, true);
    dbTreeList->setMinimumWidth(130);
    // Folder images: 0 closed, 1 without sub-folders, 3 open, 8 a folder the
    // user may open.
    m_images = std::make_unique<IconList>();
    // The position in this array is the image index, so the order matters. The entries at 2 and 4
    // to 7 only fill the gaps that put the open folder at 3 and the link icon at 8.
    const QStyle::StandardPixmap pictures[] = {QStyle::SP_DirClosedIcon, QStyle::SP_DirIcon, QStyle::SP_DirIcon,
                                               QStyle::SP_DirOpenIcon,   QStyle::SP_DirIcon, QStyle::SP_DirIcon,
                                               QStyle::SP_DirIcon,       QStyle::SP_DirIcon, QStyle::SP_DirLinkIcon};
    for (QStyle::StandardPixmap p : pictures)
        m_images->add(style()->standardIcon(p));
    dbTreeList->setImages(m_images.get());
    dbTreeList->setImageIndexFn([](const QTreeWidgetItem* node, bool) {
        // Tested first, so a folder with den 1 shows image 8 whether or not it has sub-folders or
        // is expanded; the other images are left for the rest.
        if (node->text(PickerDenColumn).trimmed() == QLatin1String("1"))
            return 8;
        if (node->childCount() == 0)
            return 1;
        return node->isExpanded() ? 3 : 0;
    });
    m_contacts = new db::ResultModel(this);
    m_shown = new ColumnMapModel(m_contacts, this);
    mainDBGridWCard = new GridView(split);
    mainDBGridWCard->setObjectName(QStringLiteral("mainDBGridWCard"));
    mainDBGridWCard->setModel(m_shown);
    mainDBGridWCard->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mainDBGridWCard->view()->installEventFilter(this);
    split->setStretchFactor(1, 1);
    root->addWidget(split, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    // Buttons in a QDialog are auto-default, and Enter could press one of them from elsewhere in
    // the window. With this off, Enter chooses a contact only through the grid's event filter.
    bbSave->setAutoDefault(false);
    bbClose->setAutoDefault(false);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbClose);
    root->addLayout(buttons);

    connect(bbSave, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    connect(bbClose, &QPushButton::clicked, this, [this] { bbCloseClick(); });
    connect(mainDBGridWCard->view(), &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { bbSaveClick(); }); });
    connect(dbTreeList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { runCommand([&] { folderChosen(node); }); });

    shared::restoreWindowPlace(this);
    Registry reg(kPickerKey);
    bool ok = false;
    const int width = reg.readInteger(QStringLiteral("TreeFrame"), &ok);
    // The grid gets what the tree leaves of the window, but at least 100: a saved 200 in a window
    // 700 wide gives 200 and 500, a saved 650 gives 650 and 100. This needs the window's size, so
    // it follows restoreWindowPlace.
    if (ok && width > 0)
        split->setSizes({width, std::max(100, this->width() - width)});
    // The columns have to exist before restoreLayout can apply a saved layout to them.
    buildColumns();
    mainDBGridWCard->restoreLayout(kPickerKey + QStringLiteral("\\mainDBGridWCard"));
}

ContactPickerDialog::~ContactPickerDialog()
{
    // The grid's parts send events while it is being deleted.
    mainDBGridWCard->view()->removeEventFilter(this);
    // Deleted by hand, ahead of the children the base destructor removes, so the grid goes while
    // its models m_shown and m_contacts still exist.
    delete mainDBGridWCard;
    mainDBGridWCard = nullptr;
}

// A new dialog belongs to the main window. It comes back without its folders loaded; they are read
// when it is shown.
ContactPickerDialog* ContactPickerDialog::shared()
{
    if (ContactPickerDialog* open = instance())
        return open;
    return new ContactPickerDialog(mainWindowWidget());
}

void ContactPickerDialog::buildColumns()
{
    // The function gives the name for a field's column: the field "phone" becomes
    // "mainDBGridWCardphone", and id_contacts alone has a fixed name of its own.
    showUserContactColumns(m_cn, mainDBGridWCard, m_shown, [](const QString& field) {
        return field == QLatin1String("id_contacts") ? QStringLiteral("mainDBGridReseveid_contacts")
                                                     : QStringLiteral("mainDBGridWCard") + field;
    });
}

void ContactPickerDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    runCommand([this] { prepareOnShow(); });
}

// Runs on show, so a caller that wants a folder preset must call selectFolder after showing the
// dialog; a selection made earlier is cleared with the tree.
void ContactPickerDialog::prepareOnShow()
{
    targetContactId = 0;
    contactName.clear();
    m_open = false;
    m_contacts->setResult(nullptr);
    // Clearing and refilling the tree would otherwise emit currentItemChanged and run folderChosen
    // in the middle of loading. As the signal is held back, m_open and the grid are reset by hand
    // above.
    const QSignalBlocker block(dbTreeList);
    dbTreeList->clear();
    db::Query q(m_cn, QStringLiteral("exec Select_TreeReserve :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    // Two passes, because a folder may come before its parent in the rows: with 5 (parent 2) ahead
    // of 2, node 5 waits in pending until nodes knows 2. A folder whose parent is not among the
    // rows, or is itself, goes to the top level.
    QHash<int, QTreeWidgetItem*> nodes;
    QList<QPair<int, QTreeWidgetItem*>> pending;
    for (q.first(); !q.eof(); q.next()) {
        const int id = q.fieldByName(QStringLiteral("id_tree")).toInt();
        auto* node = new QTreeWidgetItem(QStringList{q.fieldByName(QStringLiteral("name")).toString(),
                                                     QString::number(id),
                                                     q.fieldByName(QStringLiteral("den")).toString()});
        nodes.insert(id, node);
        pending << qMakePair(q.fieldByName(QStringLiteral("id_parent")).toInt(), node);
    }
    for (const auto& [parent, node] : pending) {
        if (QTreeWidgetItem* p = nodes.value(parent); p && p != node)
            p->addChild(node);
        else
            dbTreeList->addTopLevelItem(node);
    }
    dbTreeList->expandToDepth(0);
    // The images depend on child counts and on what is expanded, and both are settled only here.
    dbTreeList->updateImages();
    // With no current folder, a click on any of them, the first included, is a change and reaches
    // folderChosen.
    dbTreeList->setCurrentItem(nullptr);
}

// Finds the folder by the id text in the hidden column. Making it current emits
// currentItemChanged, which loads its contacts through folderChosen. False means the folder is not
// in the tree; true does not promise contacts, as the folder may be a denied one.
bool ContactPickerDialog::selectFolder(int idTree)
{
    QTreeWidgetItem* node = dbTreeList->findNode(PickerIdColumn, QString::number(idTree));
    if (!node)
        return false;
    dbTreeList->setCurrentItem(node);
    return true;
}

void ContactPickerDialog::folderChosen(QTreeWidgetItem* node)
{
    // Emptied before anything is checked, so contacts of the previous folder cannot be chosen
    // under a denied one, or when the query below fails.
    m_open = false;
    m_contacts->setResult(nullptr);
    // A folder the user's rights deny (den 0) shows no contacts.
    if (!node || node->text(PickerDenColumn).trimmed() != QLatin1String("1"))
        return;
    db::Query q(m_cn, QStringLiteral("exec SELECT_CONTACTS :@id_tree, :@id_user"));
    q.setParam(QStringLiteral("id_tree"), node->text(PickerIdColumn).toInt());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    m_contacts->setResult(q.result());
    m_open = true;
    // Makes the first contact current, so Save works at once; in an empty folder bbSaveClick finds
    // no row.
    if (m_contacts->rowCount() > 0)
        mainDBGridWCard->setCurrentSourceRow(0);
}

QString ContactPickerDialog::contactDisplayName(db::Connection& cn, int userId, int idContacts)
{
    // Named as every window names a contact for the user (the server's
    // rule); a contact with nothing there is "№" and its number.
    db::Query q(cn, QStringLiteral("select V from SELECT_FieldNameUniqueContactsValue(:@id, :@id_user)"));
    q.setParam(QStringLiteral("id"), idContacts);
    q.setParam(QStringLiteral("id_user"), userId);
    q.open();
    // A null name turns into an empty string, so null and empty both lead to the number: contact
    // 42 becomes "№ 42".
    const QString name = q.valueOrNull(QStringLiteral("V")).toString();
    return name.isEmpty() ? QStringLiteral("№ %1").arg(idContacts) : name;
}

void ContactPickerDialog::bbSaveClick()
{
    const int row = mainDBGridWCard->currentSourceRow();
    const int col = m_contacts->columnIndex(QStringLiteral("id_contacts"));
    if (!m_open || row < 0 || col < 0)
        return;   // no folder open: no choice, the window stays
    // The row is used as an index into m_contacts, so it has to be the source row and not the row
    // as the grid shows it. Both results are set before accept(), ready for a caller that reads
    // them once the dialog closes.
    targetContactId = m_contacts->value(row, col).toInt();
    contactName = contactDisplayName(m_cn, currentUserId, targetContactId);
    accept();
}

void ContactPickerDialog::bbCloseClick()
{
    reject();
}

// Enter in the grid chooses the focused contact.
bool ContactPickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainDBGridWCard->view() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runCommand([this] { bbSaveClick(); });
            // Consumes the key, so neither the grid nor the dialog acts on the same Enter again.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// accept() and reject() both end here, so the layout is kept whether a contact was chosen or not.
void ContactPickerDialog::done(int result)
{
    // The window's place and layout kept: they open at their defaults.
    logOnly(lcCard(), [this] {
        shared::saveWindowPlace(this);
        mainDBGridWCard->saveLayout(kPickerKey + QStringLiteral("\\mainDBGridWCard"));
        // Found by the object name given in the constructor. The first size is the tree's width;
        // should there be none, 0 is written, which the constructor ignores.
        if (auto* split = findChild<QSplitter*>(QStringLiteral("Splitter1")))
            Registry(kPickerKey).writeInteger(QStringLiteral("TreeFrame"), split->sizes().value(0));
    });
    QDialog::done(result);
}
