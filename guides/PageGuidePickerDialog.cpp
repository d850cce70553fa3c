/*
 * Shows the values of a guide as a tree and writes the key of the chosen one into a cell of a page
 * row. On showing, prepareOnShow finds guideKey first, because the loading of rows, the value type
 * and the editor depend on it, and then fills and positions the tree. Applying stores the value,
 * the accounting marks and the journal entry in one transaction, and runs the value's script after
 * the commit. Editing goes through the tree editor, or through the schedule functions for a
 * schedule guide. Derived pickers replace the loading, positioning and applying steps.
 */
#include "guides/PageGuidePickerDialog.h"
#include "guides/GuideImportDialog.h"

#include "guides/GuideTreeEditor.h"
#include "guides/GuideWindowKit.h"
#include "guides/Log.h"
#include "guides/MultiGuide.h"
#include "guides/SqlScriptEditorDialog.h"
#include "guides/WorkScheduleListDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultSet.h"
#include "platform/widgets/IconList.h"
#include "shell/CardEventScript.h"
#include "shell/Journal.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/CardServices.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/Commands.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QString strsPageGuideTaken()
{
    return QStringLiteral("Значение уже занято другой записью.");
}

// A database error of a picker action is shown and ends the action.
template <class F>
auto pageGuideSafely(PageGuidePickerDialog* w, F handler)
{
    // This only builds the callable and runs nothing, which is why the import callback below needs
    // a second pair of parentheses. The call goes through a member pointer, so a virtual handler
    // reaches the derived picker's version.
    return [w, handler] { showingDbError([w, handler] { (w->*handler)(); }); };
}

// Thrown inside the apply transaction when a value of a strict-accounting
// guide was taken meanwhile.
struct PageGuideValueTaken {};

} // namespace

// Builds the widgets and connections; the guide itself is read in prepareOnShow, when the opener
// has filled the public fields. Journal mode changes the object name, the size and the minimize
// button here, and later hides the import and script buttons.
PageGuidePickerDialog::PageGuidePickerDialog(db::Connection& cn, bool journalMode, QWidget* parent)
    : QDialog(parent), m_cn(cn), m_journal(journalMode)
{
    setObjectName(journalMode ? QStringLiteral("frmPageJournGuide") : QStringLiteral("frmPageGuide"));
    applyGuideEditStrings();
    setWindowTitle(strsGuideCaption);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint
                   | (journalMode ? Qt::WindowMinimizeButtonHint : Qt::WindowType(0)));
    resize(journalMode ? QSize(441, 481) : QSize(371, 424));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);

    const GuideToolPanel top = addGuideToolPanel(this, "pnlTop");
    pnlTop = top.panel;
    tbGuide = top.bar;
    QHBoxLayout* tl = top.row;
    addGuideEditTools(tbGuide, tbPlus, tbPlusEnter, tbEdit, tbDelete, tbBack, tbSeparator);
    tbRefresh = addGuideTool(tbGuide, "tbRefresh", QStyle::SP_BrowserReload, QStringLiteral("Обновить дерево"));
    tl->addWidget(tbGuide);
    tl->addStretch(1);
    sbLoadGuide = new QPushButton(QStringLiteral("Загрузить справочник из Excel"), pnlTop);
    sbLoadGuide->setObjectName(QStringLiteral("sbLoadGuide"));
    tl->addWidget(sbLoadGuide);
    btnSqlScript = new QPushButton(QStringLiteral("Установить SQL скрипт"), pnlTop);
    btnSqlScript->setObjectName(QStringLiteral("btnSqlScript"));
    tl->addWidget(btnSqlScript);
    root->addWidget(pnlTop);

    valueTree = new GuideTreeList(this);
    valueTree->setObjectName(QStringLiteral("dxDBTreeListMNV"));
    // The labels stand in the order of the column enum, and both places that call addNode list
    // their texts in this same order. A column added or moved has to change in all of them
    // together.
    valueTree->setHeaderLabels({QStringLiteral("keyGuide"), QStringLiteral("id"), QStringLiteral("FieldName"),
                                      QStringLiteral("Значение"), QStringLiteral("TypeName"), QStringLiteral("id_parent"),
                                      QStringLiteral("SQL Script")});
    // The hidden columns are the data store of the tree: key, field name and parent are read back
    // from a node's text. The script column starts hidden too, and its button toggles it.
    for (int c : {colKey, colId, colFieldName, colTypeName, colParent, colSqlScript})
        valueTree->setColumnHidden(c, true);
    valueTree->setColumnWidth(colValue, 300);
    valueTree->setColumnWidth(colSqlScript, 100);
    m_images = prepareGuideTree(valueTree);
    root->addWidget(valueTree, 1);

    m_editor = new GuideTreeEditor(valueTree, {colKey, colValue, colParent, colTypeName}, this);
    // The type is asked for when the editor needs it, not now: guideKey is still unset during
    // construction.
    m_editor->typeName = [this] { return valueType(); };
    // Builds the node of a value the editor has added. Its number is 0, since running numbers are
    // given only by fillTree, and a top-level value gets parent 0 because keyOf returns 0 for a
    // null node.
    m_editor->makeNode = [this](QTreeWidgetItem* parent, int key, const QString& value, const QString& type) {
        return valueTree->addNode(parent, {QString::number(key), QStringLiteral("0"), guideKey, value, type,
                                                 QString::number(keyOf(parent)), QStringLiteral("...")});
    };
    m_editor->reload = [this] { tbRefreshClick(); };

    pmGuide = new QMenu(this);
    pmGuide->setObjectName(QStringLiteral("pmGuide"));
    addGuideMenuItems(pmGuide, {tbPlus, tbPlusEnter, tbEdit, tbDelete, tbBack, tbRefresh},
                      {"N1", "N2", "mmEd", "N4", "mmMove", "N6"});
    // Qt sends this signal only under the custom menu policy, which setEditing switches on and off
    // with the editing rights.
    connect(valueTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (m_toolbarShown)
            pmGuide->popup(valueTree->viewport()->mapToGlobal(at));
    });

    auto* bottom = new QHBoxLayout;
    addGuideButtons(this, bottom, btnApple, "btnApple", QStringLiteral("Применить"), btnClose, "btnClose",
                    QStringLiteral("Выход"));
    btnApple->setDefault(true);
    root->addLayout(bottom);

    onTriggered(tbPlus, this, pageGuideSafely(this, &PageGuidePickerDialog::tbPlusClick));
    onTriggered(tbPlusEnter, this, pageGuideSafely(this, &PageGuidePickerDialog::tbPlusEnterClick));
    onTriggered(tbEdit, this, pageGuideSafely(this, &PageGuidePickerDialog::tbEditClick));
    onTriggered(tbDelete, this, pageGuideSafely(this, &PageGuidePickerDialog::tbDeleteClick));
    onTriggered(tbBack, this, pageGuideSafely(this, &PageGuidePickerDialog::tbBackClick));
    onTriggered(tbRefresh, this, pageGuideSafely(this, &PageGuidePickerDialog::tbRefreshClick));
    connect(btnSqlScript, &QPushButton::clicked, this, [this] {
        valueTree->setColumnHidden(colSqlScript, !valueTree->isColumnHidden(colSqlScript));
    });
    connect(valueTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node, int column) {
        if (column == colSqlScript && !valueTree->isColumnHidden(colSqlScript))
            sqlScriptClick(node);
    });
    // Called through a lambda, so that a derived picker's override of btnAppleClick runs.
    connect(btnApple, &QPushButton::clicked, this, [this] { btnAppleClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(sbLoadGuide, &QPushButton::clicked, this, [this] {
        GuideImportTarget target;
        target.kind = GuideImportTarget::Kind::PageGuide;
        target.key = guideKey;
        target.caption = guideCaption;
        // A failed type lookup must not keep the import from opening, so it falls back to varchar.
        // A lost connection is passed on, as elsewhere in this dialog.
        try {
            target.typeName = valueType();
        } catch (const db::DbError& e) {
            if (e.connectionLost())
                throw;
            target.typeName = QStringLiteral("varchar");
        }
        guides::openLoadGuide(nullptr, target, [this] { pageGuideSafely(this, &PageGuidePickerDialog::tbRefreshClick)(); });
    });
    // A double click applies the value, except in the script column, where a click already opens
    // the script editor.
    connect(valueTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int column) {
        if (column != colSqlScript)
            btnAppleClick();
    });
    // Comes after the resize above, so the default size does not overwrite a remembered place.
    shared::restoreWindowPlace(this);
}

PageGuidePickerDialog::~PageGuidePickerDialog()
{
    // The tree is a child widget and is still alive here; the base class destructors delete it
    // after the icons.
    delete m_images;
}

// Finds the guide bound to a column of a page. Among several matches the lowest id wins. On false
// both output strings are left untouched, so the caller must test the result before using them.
bool PageGuidePickerDialog::findColumnGuide(db::Connection& cn, const QString& page, const QString& field, QString* guideName,
                                    QString* guideField)
{
    db::Query q(cn, QStringLiteral("select f.Field, f.Field_Name from Field_Name f where lower(rtrim(f.Field_Name)) in "
                                   "(select lower(rtrim(pf.GuideName)) from PageField pf where lower(pf.PageName)=lower(:@page) "
                                   "and pf.Field=:@field) and f.Guide=1 order by f.id limit 1"));
    q.setParam(QStringLiteral("page"), page);
    q.setParam(QStringLiteral("field"), field);
    q.open();
    if (q.isEmpty())
        return false;
    *guideName = q.fieldByName(QStringLiteral("Field_Name")).toString().trimmed();
    *guideField = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
    return true;
}

// Returns 0 for a null node and for text that is not a number, so 0 serves throughout as "no
// value" and as the parent of a top-level value.
qint64 PageGuidePickerDialog::keyOf(const QTreeWidgetItem* node)
{
    return node ? node->text(colKey).toLongLong() : 0;
}

// Keys of 0 or less match no node, so an unset or -1 value gives null without a search.
QTreeWidgetItem* PageGuidePickerDialog::nodeOf(qint64 key) const
{
    return key <= 0 ? nullptr : valueTree->findNode(colKey, QString::number(key));
}

void PageGuidePickerDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Loading again then would throw away the user's focus and expanded branches.
    if (e->spontaneous())
        return;
    try {
        prepareOnShow();
    } catch (const db::DbError& err) {
        if (err.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(err));
        // The close is queued because the window is still in the middle of being shown; the event
        // loop rejects it once that has finished.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
}

void PageGuidePickerDialog::done(int result)
{
    // Accept, reject and closing the window all pass through done, so the place is saved whichever
    // way the dialog ends.
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

QString PageGuidePickerDialog::valueType() const
{
    db::Query q(m_cn, QStringLiteral("select pageFieldType(:@Field) as TypeField"));
    q.setParam(QStringLiteral("Field"), guideKey);
    q.open();
    const QString t = q.valueOrNull(QStringLiteral("TypeField")).toString().trimmed();
    // An empty answer and "-1" both count as no known type and give varchar; any other answer,
    // such as "int", is returned as it is.
    return t.isEmpty() || t == QLatin1String("-1") ? QStringLiteral("varchar") : t;
}

bool PageGuidePickerDialog::scheduleGuide() const
{
    // Worked out from the current guideKey at each call, so it is meaningful only after
    // prepareOnShow has set the key.
    return shared::advancedGuideName(guideKey) == QLatin1String("MultiGuideSheduler");
}

void PageGuidePickerDialog::readRights()
{
    // Three separate counts for the current user: the administrator role, the script right, and
    // roles that do not hide the guide panel. They decide the buttons and the toolbar below.
    db::Query r(m_cn, QStringLiteral("select count(id_role) as R from tuserrole where id_user=:@id_user and id_role=1"));
    r.setParam(QStringLiteral("id_user"), currentUserId);
    r.open();
    const int admin = r.fieldByName(QStringLiteral("R")).toInt();
    db::Query s(m_cn, QStringLiteral("select count(id_user) as Res from SqlRight where id_user=:@id_user and BitVisible=1"));
    s.setParam(QStringLiteral("id_user"), currentUserId);
    s.open();
    db::Query p(m_cn, QStringLiteral("select count(id) as Res from tRoleTablePanel where id_role in (select id_role from "
                                     "tUserRole where id_user=:@id_user) and coalesce(HideGuidesPanel,0)=0"));
    p.setParam(QStringLiteral("id_user"), currentUserId);
    p.open();
    sbLoadGuide->setVisible(!m_journal && admin == 1);
    btnSqlScript->setVisible(!m_journal && s.fieldByName(QStringLiteral("Res")).toInt() >= 1);
    // The panel shows for an administrator or when at least one role leaves it visible. It also
    // holds the import and script buttons, so a user with the script right but no panel does not
    // see the script button either.
    m_toolbarShown = p.fieldByName(QStringLiteral("Res")).toInt() >= 1 || admin > 0;
    pnlTop->setVisible(m_toolbarShown);
}

void PageGuidePickerDialog::setEditing(bool toolbar, bool usersGuide)
{
    // The users guide is never edited here, even with the toolbar shown. In that case the refresh
    // tool stays while the add, edit, delete and move tools, the editor and the context menu are
    // turned off.
    const bool editing = toolbar && !usersGuide;
    for (QAction* a : {tbPlus, tbPlusEnter, tbEdit, tbDelete, tbBack, tbSeparator})
        a->setVisible(editing);
    m_editor->setEditing(editing);
    valueTree->setContextMenuPolicy(editing ? Qt::CustomContextMenu : Qt::NoContextMenu);
}

QList<PageGuidePickerDialog::ValueRow> PageGuidePickerDialog::loadRows()
{
    QList<ValueRow> rows;
    // guideKey may still be empty here; the caption is passed as well, and prepareOnShow then
    // takes the key from the first row returned.
    db::Query q(m_cn, QStringLiteral("exec OpenPageMultiGuide :@FieldName, :@FieldNameRus"));
    q.setParam(QStringLiteral("FieldName"), guideKey);
    q.setParam(QStringLiteral("FieldNameRus"), columnGuideName);
    q.open();
    // Remembers which keys were listed, so that the cell's own value is added below only when the
    // procedure left it out.
    QSet<qint64> keys;
    for (; !q.eof(); q.next()) {
        ValueRow r{q.fieldByName(QStringLiteral("keyGuide")).toLongLong(),
                   q.fieldByName(QStringLiteral("FieldName")).toString().trimmed(),
                   q.fieldByName(QStringLiteral("Value")).toString(),
                   q.fieldByName(QStringLiteral("TypeName")).toString().trimmed(),
                   q.fieldByName(QStringLiteral("id_parent")).toLongLong()};
        keys.insert(r.key);
        rows << r;
    }
    // A strict-accounting guide hides the values in use, but the cell's own
    // value stays choosable.
    if (currentValueId > 0 && !keys.contains(currentValueId) && !rows.isEmpty()) {
        // The id alone is not enough: the value must also belong to the same guide as the first
        // listed row and not be flagged as deleted. If the cell holds 7 and 7 belongs to another
        // guide, nothing is added.
        db::Query own(m_cn, QStringLiteral("select id, FieldName, Value, TypeName, id_parent from MultiGuide where id=:@id "
                                           "and coalesce(FlagDelete,0)=0 and lower(trim(FieldName))=lower(trim(:@key))"));
        own.setParam(QStringLiteral("id"), currentValueId);
        own.setParam(QStringLiteral("key"), rows.first().fieldName);
        own.open();
        if (!own.isEmpty())
            rows << ValueRow{currentValueId, own.fieldByName(QStringLiteral("FieldName")).toString().trimmed(),
                             own.fieldByName(QStringLiteral("Value")).toString(),
                             own.fieldByName(QStringLiteral("TypeName")).toString().trimmed(),
                             own.fieldByName(QStringLiteral("id_parent")).toLongLong()};
    }
    return rows;
}

void PageGuidePickerDialog::fillTree(const QList<ValueRow>& rows)
{
    // Deletes all nodes, so node pointers taken before a refill are invalid afterwards; callers
    // keep the key and look the node up again.
    valueTree->clear();
    // With sorting off, adding a node does not reorder those already in the tree.
    valueTree->setSortingEnabled(false);
    QHash<qint64, QTreeWidgetItem*> byKey;
    // Nesting is a second pass because a child may be listed before its parent. A row with key 12
    // and parent 5 is first added at the top level and noted as (node, 5); nestGuideNodes gets
    // that list with the key map once every row has a node.
    QList<QPair<QTreeWidgetItem*, qint64>> placed;
    int number = 0;
    for (const ValueRow& r : rows) {
        QTreeWidgetItem* n = valueTree->addNode(nullptr, {QString::number(r.key), QString::number(++number),
                                                                  r.fieldName, r.value, r.typeName,
                                                                  QString::number(r.parent), QStringLiteral("...")});
        byKey.insert(r.key, n);
        placed << qMakePair(n, r.parent);
    }
    nestGuideNodes(valueTree, placed, byKey, colValue);
    valueTree->collapseAll();
    valueTree->updateImages();
}

void PageGuidePickerDialog::focusNode(QTreeWidgetItem* node)
{
    // Null is accepted and leaves the focus alone, so callers can pass the result of nodeOf
    // directly.
    if (!node)
        return;
    // fillTree leaves the tree collapsed, so the ancestors are opened to bring the node into view.
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    valueTree->clearSelection();
    valueTree->setCurrentItem(node);
    node->setSelected(true);
}

void PageGuidePickerDialog::positionOnOpen()
{
    QTreeWidgetItem* node = currentValueId == -1 ? nullptr : nodeOf(currentValueId);
    // A value no longer listed leaves no old text to journal.
    oldCellValue = node ? node->text(colValue).trimmed() : QString();
    // Only the opening fixes oldCellValue. A later refresh moves the focus through focusNode and
    // does not come here, so the journal still gets the text the cell had at the start.
    focusNode(node ? node : valueTree->topLevelItem(0));
}

void PageGuidePickerDialog::prepareOnShow()
{
    // The window's own opening script runs before the rights and values are read, so both see what
    // it changed. Of several stored scripts the one with the lowest id is used, and journal mode
    // runs none.
    if (!m_journal) {
        runCommand([this] {
            db::Query s(m_cn, QStringLiteral("select SQL_SCRIPT from AdvancedQuery where Event='FormShow' and "
                                             "Form='frmPageGuide' order by id limit 1"));
            s.open();
            const QString script = s.valueOrNull(QStringLiteral("SQL_SCRIPT")).toString();
            if (!script.trimmed().isEmpty())
                cardscript::run(m_cn, script);
        });
    }
    // The script column is hidden again at each opening, whatever the user left toggled before.
    valueTree->setColumnHidden(colSqlScript, true);
    // Has to precede setEditing, which takes m_toolbarShown from it.
    readRights();

    // The key of the values: the column's own guide, else the contact field's.
    guideKey.clear();
    if (!columnName.isEmpty()) {
        db::Query k(m_cn, QStringLiteral("select pageGuideName(:@name) as GuideName"));
        k.setParam(QStringLiteral("name"), columnName);
        k.open();
        guideKey = k.valueOrNull(QStringLiteral("GuideName")).toString().trimmed();
    }
    // Second try: with no column name, or no guide found for it, the field is looked up by the
    // guide's caption. A third try follows after loading, from the first row.
    if (guideKey.isEmpty()) {
        db::Query f(m_cn, QStringLiteral("select Field from Field_Name where lower(rtrim(Field_Name))=lower(rtrim(:@n)) "
                                         "order by id limit 1"));
        f.setParam(QStringLiteral("n"), columnGuideName);
        f.open();
        guideKey = f.valueOrNull(QStringLiteral("Field")).toString().trimmed();
    }
    db::Query users(m_cn, QStringLiteral("select count(*) as Res from Field_Name where lower(trim(Field))=lower(trim(:@f)) "
                                         "and AdvancedNameGuide='tUser'"));
    users.setParam(QStringLiteral("f"), guideKey);
    users.open();
    // For a users guide the values are synchronised before loadRows, so the list is read from the
    // result, and editing is turned off.
    const bool usersGuide = users.fieldByName(QStringLiteral("Res")).toInt() > 0;
    if (usersGuide)
        guides::syncUsersGuide(m_cn, true);
    setEditing(m_toolbarShown, usersGuide);

    const QList<ValueRow> rows = loadRows();
    // Must come before the editor is set up, since both guideField and the schedule check use the
    // key. An empty guide without a known key leaves it empty.
    if (guideKey.isEmpty() && !rows.isEmpty())
        guideKey = rows.first().fieldName;
    // A key field given by the opener takes precedence over the key found here.
    m_editor->guideField = guideKeyField.isEmpty() ? guideKey : guideKeyField;
    m_editor->scheduleGuide = scheduleGuide();
    fillTree(rows);
    positionOnOpen();
    setWindowTitle(strsGuideCaption + QStringLiteral(":   ") + guideCaption);
}

// ---------------------------------------------------------------- applying

void PageGuidePickerDialog::btnAppleClick()
{
    QTreeWidgetItem* node = valueTree->currentItem();
    if (!node)
        return;
    const qint64 key = keyOf(node);
    const QString value = node->text(colValue);
    // Table and column names cannot be bound as parameters, so they are quoted into the statement,
    // while the value and the row id stay bound.
    const QString table = db::Connection::quoteIdent(pageTable.trimmed().toLower());
    const QString column = db::Connection::quoteIdent(pageField.trimmed().toLower());
    try {
        // The cell, the accounting marks, the journal entry and the row hook belong together: an
        // exception from one of them leaves the block before the commit.
        db::Transaction tr(m_cn);
        db::Query upd(m_cn, QStringLiteral("update %1 set %2=:@v where id=:@id").arg(table, column));
        // The cell stores the value's key, not its text; the texts go to the journal further down.
        upd.setParam(QStringLiteral("v"), QString::number(key));
        upd.setParam(QStringLiteral("id"), writtenRowId);
        upd.execSQL();
        // A strict-accounting guide: the cell's old value is free again and
        // the new one is taken, unless another row took it meanwhile.
        db::Query uniq(m_cn, QStringLiteral("select bitCheck from GuideUniq where lower(trim(Field))=lower(trim(:@f)) "
                                            "order by id limit 1"));
        uniq.setParam(QStringLiteral("f"), node->text(colFieldName));
        uniq.open();
        // Applying the value the cell already holds must skip this step: it is marked as taken by
        // this very cell, so taking it again would update no row and be refused. When 7 is
        // replaced by 9, value 7 goes back to CheckUniq = 0 and 9 is set to 1.
        if (uniq.valueOrNull(QStringLiteral("bitCheck")).toInt() == 1 && key != currentValueId) {
            if (currentValueId > 0) {
                db::Query release(m_cn, QStringLiteral("update MultiGuide set CheckUniq=0 where id=:@id"));
                release.setParam(QStringLiteral("id"), currentValueId);
                release.execSQL();
            }
            // The test for a free value and the marking are one statement, so two users choosing
            // the same value cannot both succeed. No updated row means it was already taken.
            db::Query take(m_cn, QStringLiteral("update MultiGuide set CheckUniq=1 where id=:@id and coalesce(CheckUniq,0)=0"));
            take.setParam(QStringLiteral("id"), key);
            if (take.execSQL() == 0)
                throw PageGuideValueTaken{};
        }
        // Old and new text are each cut to 250 characters for the journal.
        journal::writePageCell(m_cn, pageTable, pageField, oldCellValue.left(250), value.left(250), targetContactId);
        // Still inside the transaction, so the recomputed row and the new value are committed
        // together.
        if (!m_journal && recomputeRowHook)
            recomputeRowHook(writtenRowId);
        tr.commit();
    } catch (const PageGuideValueTaken&) {
        shared::showMessage(strsPageGuideTaken());
        // Reloads the list to show what is free now, and the dialog stays open for another choice.
        tbRefreshClick();
        return;
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        // The dialog stays open after an ordinary database error; only a lost connection is passed
        // on to the caller.
        shared::showMessage(shared::dbErrorText(e));
        return;
    }
    // The page shown anew after the value is stored: its next opening reads it.
    if (reloadPage)
        logOnly(lcGuides(), [&] { reloadPage(); });
    // Runs after the commit, so the script works on the stored value and its failure cannot undo
    // it.
    if (!m_journal && writtenRowId >= 0) {
        // The value's script may change the row: it says so with Refresh = 1.
        const bool refresh = runValueScript(key, writtenRowId);
        if (afterValueScript)
            runCommand([&] { afterValueScript(writtenRowId); });
        // The page was already reloaded before the script ran, so changes made by the script need
        // a second reload.
        if (refresh && reloadPage)
            logOnly(lcGuides(), [&] { reloadPage(); });
    }
    // Reached only when the value has been committed; the error branches above return without
    // closing.
    accept();
}

// Runs the script stored for a value and tells whether it asked for a refresh. That takes a first
// result row with a column Refresh holding 1; no script, no row or no such column gives false. The
// entry picker uses it as well.
bool PageGuidePickerDialog::runValueScript(qint64 valueId, qint64 rowId)
{
    bool refresh = false;
    // The returns inside leave only this lambda, and refresh is captured by reference, so it keeps
    // false unless the script's answer sets it.
    runCommand([&] {
        db::Query q(m_cn, QStringLiteral("select SQL_SCRIPT from MultiGuide_SqlScript where id_multiguide=:@id "
                                         "order by id limit 1"));
        q.setParam(QStringLiteral("id"), valueId);
        q.open();
        const QString script = q.valueOrNull(QStringLiteral("SQL_SCRIPT")).toString();
        if (script.trimmed().isEmpty())
            return;
        cardscript::Placeholders p;
        p.contactId = targetContactId;
        // A negative row id means there is no row, so that placeholder is left unset.
        if (rowId >= 0)
            p.pageRowNumber = rowId;
        p.pageName = pageTable;
        const auto answer = cardscript::answer(m_cn, cardscript::filled(script, p));
        if (answer && answer->rowCount() > 0) {
            // The column index is tested first, because a script may return rows without a Refresh
            // column.
            const int c = answer->columnIndex(QStringLiteral("Refresh"));
            refresh = c >= 0 && answer->text(0, c).trimmed() == QLatin1String("1");
        }
    });
    return refresh;
}

// ---------------------------------------------------------------- editing

void PageGuidePickerDialog::tbPlusClick()
{
    if (!scheduleGuide()) {
        m_editor->addBeside();
        return;
    }
    QTreeWidgetItem* focused = valueTree->currentItem();
    // The new value goes beside the focused one, under the same parent: with 12 focused under 5
    // the parent is 5, and with a top-level value or no focus it is 0.
    const qint64 parent = focused ? keyOf(focused->parent()) : 0;
    const qint64 id = schedulevalues::addScheduleValue(m_cn, parent);
    // An id of 0 or less means nothing was added, so the tree and its focus stay as they are.
    if (id > 0) {
        // The refresh deletes the old nodes, so the new value is found again by its id and not by
        // a kept pointer.
        tbRefreshClick();
        focusNode(nodeOf(id));
    }
}

void PageGuidePickerDialog::tbPlusEnterClick()
{
    if (!scheduleGuide()) {
        m_editor->addBelow();
        return;
    }
    // Unlike adding beside, adding below needs a focused value, because its key becomes the
    // parent.
    QTreeWidgetItem* focused = valueTree->currentItem();
    if (!focused)
        return;
    const qint64 id = schedulevalues::addScheduleValue(m_cn, keyOf(focused));
    if (id > 0) {
        tbRefreshClick();
        focusNode(nodeOf(id));
    }
}

void PageGuidePickerDialog::tbEditClick()
{
    if (!scheduleGuide()) {
        m_editor->renameFocused();
        return;
    }
    QTreeWidgetItem* focused = valueTree->currentItem();
    // Reloads only when the schedule editor reports a change; the refresh then returns the focus
    // to the same key.
    if (focused && schedulevalues::editScheduleValue(m_cn, keyOf(focused)))
        tbRefreshClick();
}

void PageGuidePickerDialog::tbDeleteClick()
{
    // Deleting, like moving up below, uses the tree editor for schedule guides too; the editor
    // knows the kind from its scheduleGuide flag.
    m_editor->deleteSelected();
}

void PageGuidePickerDialog::tbBackClick()
{
    m_editor->moveFocusedUp();
}

void PageGuidePickerDialog::tbRefreshClick()
{
    // The key has to be read before the refill deletes the node. If value 12 is still listed it
    // gets the focus again; if it has gone, nodeOf gives null and focusNode does nothing.
    const qint64 key = keyOf(valueTree->currentItem());
    // loadRows is virtual, so the entry picker refreshes with its own query.
    runCommand([&] { fillTree(loadRows()); });
    focusNode(nodeOf(key));
}

void PageGuidePickerDialog::sqlScriptClick(QTreeWidgetItem* node)
{
    bool ok = false;
    const qint64 key = node ? node->text(colKey).toLongLong(&ok) : 0;
    // Only a value with a positive numeric key can have a script, since scripts are stored by that
    // key.
    if (!ok || key <= 0)
        return;
    SqlScriptEditorDialog::editValueScript(m_cn, key, this);
}
