/*
 * Lets the user pick one CRM column as the target of a MySQL column and writes the choice into a
 * row owned by the caller. The caller sets presetTable, presetColumn and targetRow first, because
 * showTable looks for the preset while it fills the tree from the database. Ticks act like radio
 * buttons: a change of a tick runs uncheckAllTreeWithoutCurNode, which leaves at most one table
 * with one of its columns ticked. bbOkClick relies on that and takes the first ticked pair it
 * finds. m_checking is raised while the code itself sets ticks, so that those changes do not run
 * the rules again.
 */
#include "exchange/MySqlFieldTargetDialog.h"

#include "exchange/MySqlWindowsKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// One key serves the frame, the restoring of the tree layout and its saving in done; they must
// agree or a saved layout is not found again.
const char* const kMySqlAddKey = "frmMySqlAdd";
}

MySqlFieldTargetDialog::MySqlFieldTargetDialog(QWidget* parent)
    : QDialog(parent, Qt::Window)
{
    QVBoxLayout* lay = mysqlwindows::dialogFrame(this, QString::fromLatin1(kMySqlAddKey), QStringLiteral("Соотнести с полем"),
                                                 &lblHeading);
    treeFields = new TreeList(this);
    treeFields->setObjectName(QStringLiteral("treeFields"));
    treeFields->setColumnCount(ColumnCount);
    treeFields->setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Таблица/Столбец"), QStringLiteral("Выбрать"),
                                 QStringLiteral("Справочник"), QStringLiteral("Наим. справочника")});
    // The hidden columns still carry data: ColName is matched against the preset, and bbOkClick
    // copies both into the wizard's row.
    treeFields->setColumnHidden(ColName, true);
    treeFields->setColumnHidden(ColGuideName, true);
    treeFields->setColumnWidth(ColCaption, 220);
    lay->addWidget(treeFields, 1);
    mysqlwindows::dialogButtons(this, lay, {}, &bbOk, &bbExit);

    connect(bbOk, &QPushButton::clicked, this, [this] { bbOkClick(); });
    // itemChanged also comes from setCheckState calls made in code, so without the m_checking test
    // the tick rules would call themselves.
    connect(treeFields, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int column) {
        if (column == ColCheck && !m_checking)
            uncheckAllTreeWithoutCurNode(node);
    });
    connect(treeFields, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node, int) { treeClick(node); });
    // A table row has no parent, so a double click on it does not accept the dialog.
    connect(treeFields, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node, int) {
        if (node && node->parent())
            bbOkClick();
    });

    resize(420, 400);
    shared::restoreWindowPlace(this);
    mysqlwindows::restoreTreeLayout(treeFields, QString::fromLatin1(kMySqlAddKey));
}

QTreeWidgetItem* MySqlFieldTargetDialog::addRoot(const QString& name, const QString& caption)
{
    QTreeWidgetItem* root = treeFields->addNode(nullptr, {name, caption});
    root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
    root->setCheckState(ColCheck, Qt::Unchecked);
    return root;
}

// The guide flag is kept twice: as the visible "Да" and as a bool under Qt::UserRole. bbOkClick
// reads the bool, so the shown word can change without touching the result.
void MySqlFieldTargetDialog::addColumn(QTreeWidgetItem* root, const QString& name, const QString& caption, bool guide,
                             const QString& guideName)
{
    QTreeWidgetItem* node = treeFields->addNode(root, {name, caption, QString(), guide ? QStringLiteral("Да") : QString(),
                                                       guideName});
    node->setData(ColGuide, Qt::UserRole, guide);
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(ColCheck, Qt::Unchecked);
}

// Rebuilds the tree from scratch. m_checking stays raised until the preset has been ticked, as
// each new node's setCheckState would otherwise start a pass over the whole tree.
void MySqlFieldTargetDialog::showTable()
{
    m_checking = true;
    treeFields->clear();
    db::Connection& conn = session::connection();

    QTreeWidgetItem* contacts = addRoot(QStringLiteral("Contacts"), QStringLiteral("Контакты"));
    db::Query fields(conn, QStringLiteral("select id, Field, Field_Name, Guide, Field as GuideName from Field_Name order by id"));
    for (fields.open(); !fields.eof(); fields.next())
        addColumn(contacts, fields.fieldByName(QStringLiteral("Field")).toString(),
                  fields.fieldByName(QStringLiteral("Field_Name")).toString(), fields.flag(QStringLiteral("Guide")),
                  fields.fieldByName(QStringLiteral("GuideName")).toString());

    // Card pages: their live columns that are neither calculated, pictures
    // nor bigint, with the display name of their guide.
    db::Query pages(conn, QStringLiteral("select id, Name, NameRus from PageName where coalesce(DeletePages,0)=0 order by id"));
    // Opened once per page with a new PageName. The coalesce around StringType matters: a NULL
    // compared with 'image' gives NULL, and the column would drop out of the list.
    db::Query columns(conn, QStringLiteral(
        "select Field, FieldRus, PageName, case coalesce(GuideName,'') when '' then 0 else 1 end as Guide, "
        "coalesce(pageGuideName(coalesce(GuideName,'')),'') as GuideName from PageField "
        "where coalesce(DeletePages,0)=0 and coalesce(AutoCalculateField,0)=0 and coalesce(StringType,'')<>'image' "
        "and coalesce(StringType,'')<>'bigint' and lower(PageName)=lower(:@PageName) order by id"));
    for (pages.open(); !pages.eof(); pages.next()) {
        const QString page = pages.fieldByName(QStringLiteral("Name")).toString();
        QTreeWidgetItem* root = addRoot(page, pages.fieldByName(QStringLiteral("NameRus")).toString());
        columns.setParam(QStringLiteral("PageName"), page);
        for (columns.open(); !columns.eof(); columns.next())
            addColumn(root, columns.fieldByName(QStringLiteral("Field")).toString(),
                      columns.fieldByName(QStringLiteral("FieldRus")).toString(), columns.flag(QStringLiteral("Guide")),
                      columns.fieldByName(QStringLiteral("GuideName")).toString());
    }

    QTreeWidgetItem* history = addRoot(QStringLiteral("HISTORYCONTACTS"), QStringLiteral("История контакта"));
    addColumn(history, QStringLiteral("Message"), QStringLiteral("Сообщение"), false, QString());

    // Tables without columns offer nothing to choose. The loop runs backwards because taking an
    // item out shifts the indexes after it, and the taken item belongs to the caller, hence the
    // delete.
    for (int i = treeFields->topLevelItemCount() - 1; i >= 0; --i)
        if (treeFields->topLevelItem(i)->childCount() == 0)
            delete treeFields->takeTopLevelItem(i);

    // Tree names are upper-cased before the comparison, so the preset must be upper case already:
    // "Contacts" is found by "CONTACTS", not by "Contacts".
    QTreeWidgetItem* preset = nullptr;
    for (int i = 0; i < treeFields->topLevelItemCount() && !preset; ++i) {
        QTreeWidgetItem* root = treeFields->topLevelItem(i);
        if (root->text(ColName).toUpper() != presetTable)
            continue;
        for (int c = 0; c < root->childCount() && !preset; ++c)
            if (root->child(c)->text(ColName).toUpper() == presetColumn)
                preset = root->child(c);
    }
    treeFields->collapseAll();
    if (preset) {
        // The itemChanged handler is muted here, so the table's tick has to be set by hand;
        // bbOkClick skips tables that are not ticked.
        preset->setCheckState(ColCheck, Qt::Checked);
        preset->parent()->setCheckState(ColCheck, Qt::Checked);
        preset->parent()->setExpanded(true);
        treeFields->setCurrentItem(preset);
    } else if (treeFields->topLevelItemCount() > 0) {
        // Without a preset nothing is ticked; the first table just becomes current.
        treeFields->setCurrentItem(treeFields->topLevelItem(0));
    }
    m_checking = false;
}

// Ticking a table also ticks its first column, and unticking it clears its columns. Ticking a
// column ticks its table and clears the column chosen before, even under the same table; unticking
// it unticks the table.
void MySqlFieldTargetDialog::uncheckAllTreeWithoutCurNode(QTreeWidgetItem* node)
{
    if (!node)
        return;
    m_checking = true;
    QTreeWidgetItem* root = mysqlwindows::rootOf(node);
    // When the node is a table, its own columns are among the others and are cleared too; the
    // first one is ticked again below if the table is on.
    for (QTreeWidgetItem* other : treeFields->nodesInTreeOrder())
        if (other != node && other != root)
            other->setCheckState(ColCheck, Qt::Unchecked);
    const bool on = node->checkState(ColCheck) == Qt::Checked;
    if (node == root) {
        if (on) {
            root->setExpanded(true);
            if (root->childCount() > 0)
                root->child(0)->setCheckState(ColCheck, Qt::Checked);
        }
    } else {
        root->setCheckState(ColCheck, on ? Qt::Checked : Qt::Unchecked);
    }
    m_checking = false;
}

// A click anywhere on a column's row chooses it. The setCheckState call raises itemChanged, which
// clears the previous choice. A click that has just emptied the box ticks it again, so the mouse
// moves a choice but does not remove it.
void MySqlFieldTargetDialog::treeClick(QTreeWidgetItem* node)
{
    if (node && node->parent() && node->checkState(ColCheck) != Qt::Checked)
        node->setCheckState(ColCheck, Qt::Checked);
}

// Needs both a ticked table and a ticked column in it. Without such a pair the dialog stays open.
bool MySqlFieldTargetDialog::bbOkClick()
{
    for (int i = 0; i < treeFields->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = treeFields->topLevelItem(i);
        if (root->checkState(ColCheck) != Qt::Checked)
            continue;
        for (int c = 0; c < root->childCount(); ++c) {
            QTreeWidgetItem* child = root->child(c);
            if (child->checkState(ColCheck) != Qt::Checked)
                continue;
            // Without a row the dialog still accepts, and the choice goes nowhere. The row is a
            // plain pointer into the wizard's list and must live as long as the dialog may use it.
            if (targetRow) {
                using namespace mysqlwindows;
                targetRow->setText(MapTable, root->text(ColName));
                targetRow->setText(MapColumn, child->text(ColName));
                // The two captions are joined by a dot, for example "История контакта.Сообщение".
                targetRow->setText(MapCaption, root->text(ColCaption) + QLatin1Char('.') + child->text(ColCaption));
                targetRow->setText(MapGuide, child->data(ColGuide, Qt::UserRole).toBool() ? QStringLiteral("1")
                                                                                           : QStringLiteral("0"));
                targetRow->setText(MapGuideName, child->text(ColGuideName));
            }
            accept();
            return true;
        }
    }
    shared::showMessage(QStringLiteral("Вы забыли выбрать столбец."));
    return false;
}

// QDialog's accept and reject both end here, so the layout is stored whichever way the dialog is
// left.
void MySqlFieldTargetDialog::done(int result)
{
    // The window's place and layout: the next opening takes the defaults.
    logOnly(lcMySqlWindows(), [this] {
        shared::saveWindowPlace(this);
        mysqlwindows::saveTreeLayout(treeFields, QString::fromLatin1(kMySqlAddKey));
    });
    QDialog::done(result);
}
