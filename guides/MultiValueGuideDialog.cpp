/*
 * Shows the values of one guide as a tree and applies the chosen ones to a contact. The caller
 * sets the public fields first, because prepareOnShow() derives rights, tools, captions and the
 * loaded tree from them when the window is shown. Editing is left to m_editor, which calls back
 * for the guide's type and for a reload. Applying either adds a Contacts_MGuide row for each
 * selected value or copies the current value's text into one Contacts_AdditionalInfo cell. Each
 * load replaces all tree nodes, so a value is remembered across a refresh by its id, not by its
 * node.
 */
#include "guides/MultiValueGuideDialog.h"
#include "guides/GuideImportDialog.h"

#include "guides/GuideTreeEditor.h"
#include "guides/GuideWindowKit.h"
#include "guides/Log.h"
#include "guides/MultiGuide.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/IconList.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/CardServices.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/Commands.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

// When set, this takes the place of the built-in import behind sbLoadGuide, for all dialogs of
// this class.
std::function<void(QWidget*, const QString&)> MultiValueGuideDialog::openGuideImport;

namespace {

const char* const kMGuideKey = "frmMGuide";

db::Connection& mguideConn()
{
    return session::connection();
}

// The columns an additional-information cell may be written to.
QString mguideAddInfoColumn(const QString& column)
{
    // The name becomes part of the SQL text in bbShowClick(), so only listed columns get through.
    // " Comment2 " comes back as "comment2"; a name not in the list comes back empty and nothing
    // is written.
    static const QStringList allowed = {QStringLiteral("name"),     QStringLiteral("comment2"), QStringLiteral("comment3"),
                                        QStringLiteral("comment4"), QStringLiteral("comment5"), QStringLiteral("comment6"),
                                        QStringLiteral("comment7"), QStringLiteral("comment8")};
    const QString c = column.trimmed().toLower();
    return allowed.contains(c) ? c : QString();
}

} // namespace

MultiValueGuideDialog::MultiValueGuideDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMGuide"));
    // The dialog deletes itself when it is closed or finished, so it has to be created with new,
    // and its pointer must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setMinimumSize(250, 300);
    resize(360, 480);
    applyGuideEditStrings();
    buildWindow();
    shared::restoreWindowPlace(this);
}

MultiValueGuideDialog::~MultiValueGuideDialog()
{
    // prepareGuideTree() creates the icon list without a parent and leaves it to its caller.
    delete m_images;
}

void MultiValueGuideDialog::buildWindow()
{
    setWindowTitle(strsGuideCaption);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);

    const GuideToolPanel top = addGuideToolPanel(this, "pnlToolbar");
    pnlToolbar = top.panel;
    tbGuide = top.bar;
    QHBoxLayout* tl = top.row;
    // The tools are made before the editor and the context menu, since both are wired to these
    // actions further down.
    addGuideEditTools(tbGuide, tbPlus, tbPlusEnter, tbEdit, tbDelete, tbBack, tbSeparator);
    tbRefresh = addGuideTool(tbGuide, "tbRefresh", QStyle::SP_BrowserReload, QStringLiteral("Обновить дерево"));
    sbLoadGuide = addGuideTool(tbGuide, "sbLoadGuide", QStyle::SP_DialogOpenButton, QStringLiteral("Загрузить справочник из Excel"));
    tl->addWidget(tbGuide);
    root->addWidget(pnlToolbar);

    dbTree = new GuideTreeList(this);
    dbTree->setObjectName(QStringLiteral("dbTree"));
    dbTree->setHeaderLabels({QStringLiteral("id"), QStringLiteral("Значения")});
    dbTree->setColumnHidden(colId, true);
    dbTree->setColumnWidth(colValue, 300);
    m_images = prepareGuideTree(dbTree);
    dbTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbTree->setSortingEnabled(true);
    dbTree->sortByColumn(colValue, Qt::AscendingOrder);
    // The double-click handler below opens and closes levels itself. With Qt's own handling also
    // on, a level would toggle twice and look unchanged.
    dbTree->setExpandsOnDoubleClick(false);
    root->addWidget(dbTree, 1);

    m_editor = new GuideTreeEditor(dbTree, {colId, colValue, -1, -1}, this);
    m_editor->quoteRefusedValue = false;
    // Given as calls rather than values because editedFieldName is set only after the constructor
    // has run.
    m_editor->typeName = [this] { return guideType(); };
    m_editor->reload = [this] { tbRefreshClick(); };
    m_editor->bindActions(tbPlus, tbPlusEnter, tbEdit, tbDelete, tbBack);

    pmGuide = new QMenu(this);
    pmGuide->setObjectName(QStringLiteral("pmGuide"));
    addGuideMenuItems(pmGuide, {tbPlus, tbPlusEnter, tbEdit, tbDelete, tbBack, tbRefresh},
                      {"N1", "N2", "N3", "N4", "N5", "N6"}, {&addValueAction, &addChildValueAction, &editValueAction, &deleteValueAction, &levelUpAction, &refreshTreeAction});
    dbTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dbTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // prepareOnShow() hides tbPlus for users without editing rights and for the users guide,
        // so neither gets the menu.
        if (m_toolbarShown && tbPlus->isVisible())
            pmGuide->popup(dbTree->viewport()->mapToGlobal(at));
    });

    auto* bottom = new QHBoxLayout;
    addGuideButtons(this, bottom, bbShow, "bbShow", QStringLiteral("Применить"), bbClose, "bbClose", QStringLiteral("Выход"));
    bbShow->setDefault(true);
    root->addLayout(bottom);

    onTriggered(tbRefresh, this, [this] {
        // tbRefreshClick() lets database errors through, and an exception must not escape into
        // Qt's event handling.
        try {
                tbRefreshClick();
        } catch (const db::DbError& e) {
                shared::showMessage(shared::dbErrorText(e));
        }
    });
    onTriggered(sbLoadGuide, this, [this] {
        if (openGuideImport) {
                openGuideImport(this, editedFieldName);
        } else {
                GuideImportTarget target;
                target.key = editedFieldName;
                target.typeName = QStringLiteral("varchar");
                guides::openLoadGuide(nullptr, target, {});
        }
        // The tree is read again after either kind of import, whether or not something was loaded,
        // as no result is looked at here.
        runCommand([this] { tbRefreshClick(); });
    });
    connect(bbShow, &QPushButton::clicked, this, [this] {
        try {
            bbShowClick();
        } catch (const db::DbError& e) {
            shared::showMessage(shared::dbErrorText(e));
        }
    });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    // A value without children is applied; one with children opens a level.
    connect(dbTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) {
        if (node->childCount() > 0) {
            node->setExpanded(!node->isExpanded());
            return;
        }
        try {
            bbShowClick();
        } catch (const db::DbError& e) {
            shared::showMessage(shared::dbErrorText(e));
        }
    });
}

void MultiValueGuideDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Loading again then would lose the user's selection and open levels.
    if (!e->spontaneous())
        fillGuideWindow(this, [this] { prepareOnShow(); });
}

void MultiValueGuideDialog::done(int result)
{
    // The header state is binary, so it is kept as Base64 text; prepareOnShow() decodes it the
    // same way.
    Registry(QString::fromLatin1(kMGuideKey))
        .writeString(QStringLiteral("TreeLayout"), QString::fromLatin1(dbTree->header()->saveState().toBase64()));
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

QString MultiValueGuideDialog::guideType() const
{
    // Reads the type of the contacts column that bears the guide's field name. System columns have
    // numbers below 1, and PostgreSQL keeps dropped columns in its catalog, so both are filtered
    // out.
    db::Query q(mguideConn(), QStringLiteral("select sqlserver_type_name(a.atttypid::regtype) as T from pg_attribute a "
                                              "where a.attrelid = 'contacts'::regclass and a.attnum > 0 "
                                              "and not a.attisdropped and a.attname = lower(trim(:@Field))"));
    q.setParam(QStringLiteral("Field"), editedFieldName);
    q.open();
    const QString type = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("T")).toString().trimmed();
    // A field that is no column of contacts counts as varchar, a type for which checkGuideValue()
    // accepts any text.
    return type.isEmpty() ? QStringLiteral("varchar") : type;
}

void MultiValueGuideDialog::prepareOnShow()
{
    const QString layout = Registry(QString::fromLatin1(kMGuideKey)).readString(QStringLiteral("TreeLayout"));
    if (!layout.isEmpty())
        dbTree->header()->restoreState(QByteArray::fromBase64(layout.toLatin1()));
    // The restored header state also says which columns are hidden, so the id column is hidden
    // again whatever was stored.
    dbTree->setColumnHidden(colId, true);
    dbTree->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);

    // Rights: the tool bar for a role that shows the guides' panel or for
    // the administrators, the import for the administrators only.
    db::Query admin(mguideConn(), QStringLiteral("select count(id_role) as R from tUserRole "
                                                  "where id_user=:@id_user and id_role=1"));
    admin.setParam(QStringLiteral("id_user"), currentUserId);
    admin.open();
    const bool isAdmin = admin.fieldByName(QStringLiteral("R")).toInt() > 0;
    // One role that does not hide the panel is enough, and a null HideGuidesPanel counts as not
    // hidden.
    db::Query panel(mguideConn(), QStringLiteral("select count(id) as Res from tRoleTablePanel where id_role in "
                                                  "(select id_role from tUserRole where id_user=:@id_user) "
                                                  "and isnull(HideGuidesPanel,0)=0"));
    panel.setParam(QStringLiteral("id_user"), currentUserId);
    panel.open();
    m_toolbarShown = isAdmin || panel.fieldByName(QStringLiteral("Res")).toInt() > 0;
    pnlToolbar->setVisible(m_toolbarShown);
    sbLoadGuide->setVisible(isAdmin);

    // The users guide follows the users table and is not edited by hand.
    db::Query users(mguideConn(), QStringLiteral("select count(*) as Res from Field_Name where lower(Field)=lower(:@Field) "
                                                  "and AdvancedNameGuide='tUser'"));
    users.setParam(QStringLiteral("Field"), editedFieldName);
    users.open();
    const bool usersGuide = users.fieldByName(QStringLiteral("Res")).toInt() > 0;
    // Runs before loadGuide() so that newly added users are already in the tree. With false,
    // values that name no user at all are left alone.
    if (usersGuide)
        guides::syncUsersGuide(mguideConn(), false);
    // In the users guide the bar itself can stay visible: the refresh tool remains usable while
    // the editing tools go.
    const bool editing = m_toolbarShown && !usersGuide;
    for (QAction* a : {tbPlus, tbPlusEnter, tbEdit, tbDelete, tbBack, tbSeparator})
        a->setVisible(editing);
    m_editor->setEditing(editing);
    m_editor->guideField = editedFieldName;
    m_editor->scheduleGuide = shared::advancedGuideName(editedFieldName) == QLatin1String("MultiGuideSheduler");

    dbTree->headerItem()->setText(colValue, fieldCaption);
    setWindowTitle(strsGuideCaption + (fieldCaption.isEmpty() ? QString() : QStringLiteral(":   ") + fieldCaption));
    loadGuide();
    dbTree->collapseAll();
    QTreeWidgetItem* focus = guideValueId != -1 ? nodeOf(guideValueId) : nullptr;
    // A value that is not in the tree, for example one marked deleted, falls back to the first
    // top-level node. In an empty guide that is null too, and nothing is selected.
    if (!focus)
        focus = dbTree->topLevelItem(0);
    if (focus) {
        // The tree was just collapsed, so the levels above the value are opened; otherwise the
        // selected row would be out of sight.
        for (QTreeWidgetItem* p = focus->parent(); p; p = p->parent())
            p->setExpanded(true);
        dbTree->clearSelection();
        dbTree->setCurrentItem(focus);
        focus->setSelected(true);
        dbTree->setFocus();
    }
}

void MultiValueGuideDialog::loadGuide()
{
    // Deletes the existing nodes; item pointers taken before this call are invalid from here on.
    dbTree->clear();
    db::Query q(mguideConn(), QStringLiteral("select id, Value, id_parent from MultiGuide "
                                              "where lower(FieldName)=lower(:@FieldName) and isnull(FlagDelete,0)<>1 "
                                              "order by id"));
    q.setParam(QStringLiteral("FieldName"), editedFieldName);
    q.open();
    QHash<qint64, QTreeWidgetItem*> byId;
    QList<QPair<QTreeWidgetItem*, qint64>> rows;
    // With sorting on, rows would move about while they are added and nested. nestGuideNodes()
    // switches it on again.
    dbTree->setSortingEnabled(false);
    for (; !q.eof(); q.next()) {
        const int id = q.fieldByName(QStringLiteral("id")).toInt();
        // Every value starts at the top level because rows come by id and a parent may follow its
        // child: value 5 can belong to value 9, which has no node yet.
        QTreeWidgetItem* n = dbTree->addNode(nullptr, {QString::number(id), q.fieldByName(QStringLiteral("Value")).toString()});
        byId.insert(id, n);
        rows.append({n, q.fieldByName(QStringLiteral("id_parent")).toInt()});
    }
    // Each value under its parent; a parent outside the list (or a chain back
    // to the value itself) leaves it at the top.
    nestGuideNodes(dbTree, rows, byId, colValue);
    // Has to follow the nesting, since the icon depends on whether a node has children.
    dbTree->updateImages();
}

QTreeWidgetItem* MultiValueGuideDialog::nodeOf(int id) const
{
    return m_editor->nodeOf(id);
}

void MultiValueGuideDialog::tbRefreshClick()
{
    // The id is read before loadGuide() deletes the current node. If the value is gone after the
    // reload, the block that selects it again is skipped.
    const int id = m_editor->keyOf(dbTree->currentItem());
    loadGuide();
    dbTree->collapseAll();
    dbTree->setFocus();
    if (QTreeWidgetItem* n = nodeOf(id)) {
        for (QTreeWidgetItem* p = n->parent(); p; p = p->parent())
            p->setExpanded(true);
        dbTree->setCurrentItem(n);
        n->setSelected(true);
    }
}

void MultiValueGuideDialog::bbShowClick()
{
    QTreeWidgetItem* current = dbTree->currentItem();
    // Without a current value that has a positive id nothing is applied and the dialog stays open.
    if (!current || m_editor->keyOf(current) <= 0)
        return;
    if (!writesAddInfo) {
        // Every selected value, in tree order; an insert that fails stops
        // the loop, the rows before it stay.
        QList<QTreeWidgetItem*> chosen;
        for (QTreeWidgetItem* n : dbTree->nodesInTreeOrder())
            if (n->isSelected())
                chosen << n;
        // A row can be current without being selected, for instance after Ctrl+click takes its
        // selection away; the current value is then applied alone.
        if (chosen.isEmpty())
            chosen << current;
        // One query serves all values, with its parameters set again before each run. If the third
        // of three inserts fails, two rows exist already, which is why the handler below calls
        // onApplied as well.
        db::Query ins(mguideConn(), QStringLiteral("insert into Contacts_MGuide (id_guide, id_contacts, Field) "
                                                    "values (:@id_guide, :@id_contacts, :@Field)"));
        try {
            for (QTreeWidgetItem* n : chosen) {
                ins.setParam(QStringLiteral("id_guide"), m_editor->keyOf(n));
                ins.setParam(QStringLiteral("id_contacts"), targetContactId);
                ins.setParam(QStringLiteral("Field"), editedFieldName);
                ins.execSQL();
            }
        } catch (const db::DbError&) {
            // The grid shown anew before the refusal is told: its next refresh shows it.
            if (onApplied)
                logOnly(lcGuides(), [this] { onApplied(); });
            // The button and double-click handlers show the error. accept() is not reached, so the
            // dialog stays open for another try.
            throw;
        }
        // Called before accept(), so an exception from it leaves the dialog open although the rows
        // are already stored.
        if (onApplied)
            onApplied();
        accept();
        return;
    }
    // The cell receives the value's text.
    const QString column = mguideAddInfoColumn(addInfoColumn);
    if (column.isEmpty())
        return;
    // A column name cannot be bound as a parameter; the one put in here has passed the list in
    // mguideAddInfoColumn().
    db::Query upd(mguideConn(), QStringLiteral("update Contacts_AdditionalInfo set %1=:@Value where id=:@id")
                                    .arg(db::Connection::quoteIdent(column)));
    // Only the current value counts here, even with several selected, and the cell gets a copy of
    // its text rather than its id.
    upd.setParam(QStringLiteral("Value"), current->text(colValue));
    upd.setParam(QStringLiteral("id"), addInfoId);
    upd.execSQL();
    // onApplied is not called on this path; the accepted result is what tells the caller that the
    // cell was written.
    accept();
}
