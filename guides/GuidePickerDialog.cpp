/*
 * Shows one guide as a tree of values and writes the chosen value into a contact's field. The
 * constructor builds the widgets once; each programmatic show runs prepareOnShow(), which reads
 * the user's rights, resolves guideKeyField from editedFieldName, loads the tree and focuses the
 * value the contact holds. The opener therefore has to set editedFieldName and targetContactId
 * before showing the window. Edits go through the shared tree editor, or through the schedule
 * functions when m_scheduleGuide is set, and schedule changes are followed by a reload. Applying
 * writes the contact field, its colour and the used-once marks, then calls onApplied and closes.
 */
#include "guides/GuidePickerDialog.h"

#include "guides/GuideTreeEditor.h"
#include "guides/GuideWindowKit.h"
#include "guides/MultiGuide.h"
#include "guides/WorkScheduleListDialog.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCell.h"
#include "platform/widgets/IconList.h"
#include "platform/widgets/TreeList.h"
#include "shell/Journal.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/CardServices.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/Swallow.h"
#include "shell/Commands.h"
#include "guides/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

db::Connection& cn()
{
    return session::connection();
}

// A handler of the window: a database error is shown and ends the action.
template <class F>
auto safely(GuidePickerDialog* w, F handler)
{
    // The window pointer and the member pointer are captured by value, since the returned lambda
    // runs long after safely() has returned. Other exception types pass through. Handlers
    // connected without this wrapper either catch DbError themselves, as btnAppleClick() does, or
    // run no query, as sbSynchClick() does.
    return [w, handler] {
        try {
            (w->*handler)();
        } catch (const db::DbError& e) {
            shared::showMessage(shared::dbErrorText(e));
        }
    };
}

} // namespace

GuidePickerDialog::GuidePickerDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGuide"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setMinimumSize(320, 200);
    resize(420, 520);
    updateTexts();
    buildWindow();
    // Comes after resize(), so the default size cannot overwrite the restored place.
    shared::restoreWindowPlace(this);
}

GuidePickerDialog::~GuidePickerDialog()
{
    // The images come from prepareGuideTree() as a plain pointer, and the window owns them.
    delete m_images;
}

void GuidePickerDialog::updateTexts()
{
    applyGuideEditStrings();
}

void GuidePickerDialog::buildWindow()
{
    setWindowTitle(strsGuideCaption);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);

    const GuideToolPanel top = addGuideToolPanel(this, "pnlToolbar");
    pnlToolbar = top.panel;
    tbGuide = top.bar;
    QHBoxLayout* tl = top.row;
    addGuideEditTools(tbGuide, tbPlus, tbPlusEnter, tbEdit, tbDelete, tbBack, tbSeparator);
    tbColor = addGuideTool(tbGuide, "tbColor", QStyle::SP_DesktopIcon, QStringLiteral("Цвет строки главной таблицы"));
    tbRefresh = addGuideTool(tbGuide, "tbRefresh", QStyle::SP_BrowserReload, QStringLiteral("Обновить дерево"));
    sbSynch = addGuideTool(tbGuide, "sbSynch", QStyle::SP_ArrowRight, QStringLiteral("Синхронизация"));
    sbLoadGuide = addGuideTool(tbGuide, "sbLoadGuide", QStyle::SP_DialogOpenButton, QStringLiteral("Загрузить справочник из Excel"));
    tl->addWidget(tbGuide);
    root->addWidget(pnlToolbar);

    pnlSynch = new QWidget(this);
    pnlSynch->setObjectName(QStringLiteral("pnlSynch"));
    auto* sl = new QHBoxLayout(pnlSynch);
    sl->setContentsMargins(2, 0, 2, 0);
    sl->addWidget(new QLabel(QStringLiteral("Синхронизировать с:"), pnlSynch));
    synchCombo = new QComboBox(pnlSynch);
    synchCombo->setObjectName(QStringLiteral("synchCombo"));
    sl->addWidget(synchCombo, 1);
    applySynchButton = new QPushButton(QStringLiteral("Применить"), pnlSynch);
    applySynchButton->setObjectName(QStringLiteral("Button1"));
    sl->addWidget(applySynchButton);
    pnlSynch->hide();
    root->addWidget(pnlSynch);

    buildScheduleFilter();
    root->addWidget(pnlFilterKono);

    guideTree = new GuideTreeList(this);
    guideTree->setObjectName(QStringLiteral("dxDBTreeListMN"));
    // The order of these labels is the order in which addValueNode() and loadGuide() list a node's
    // texts. A column added or moved here has to be changed in both, and in the col... constants.
    guideTree->setHeaderLabels({QStringLiteral("keyGuide"), QStringLiteral("id"), QStringLiteral("FieldName"),
                                     QStringLiteral("Значение"), QStringLiteral("TypeName"), QStringLiteral("id_parent"),
                                     QStringLiteral("SQL Script"), QStringLiteral("Цвет"), QStringLiteral("Письмо")});
    for (int c : {colKey, colId, colFieldName, colTypeName, colParent, colSqlScript, colColor})
        guideTree->setColumnHidden(c, true);
    guideTree->setColumnWidth(colValue, 300);
    guideTree->setColumnWidth(colColor, 140);
    guideTree->setItemDelegateForColumn(colColor, new ColorCellDelegate(guideTree, {QString(), QStringLiteral("0")}));
    m_images = prepareGuideTree(guideTree);
    guideTree->setSortingEnabled(true);
    guideTree->sortByColumn(colValue, Qt::AscendingOrder);
    guideTree->setDragDropMode(QAbstractItemView::InternalMove);
    // The editor works on any guide tree, so it is told which columns hold the key, the value, the
    // parent and the type. The three callbacks below supply what depends on this window.
    m_editor = new GuideTreeEditor(guideTree, {colKey, colValue, colParent, colTypeName}, this);
    // The type is looked up when the editor asks for it, not now: the window is built in the
    // constructor, before the opener has set editedFieldName.
    m_editor->typeName = [this] { return shared::fieldType(editedFieldName); };
    // A value the editor creates starts with no colour; one is read from the database at the next
    // loadGuide().
    m_editor->makeNode = [this](QTreeWidgetItem* parent, int key, const QString& value, const QString& type) {
        return addValueNode(parent, key, value, type, QString());
    };
    m_editor->reload = [this] { tbRefreshClick(); };
    root->addWidget(guideTree, 1);

    pmGuide = new QMenu(this);
    pmGuide->setObjectName(QStringLiteral("pmGuide"));
    addGuideMenuItems(pmGuide, {tbPlus, tbPlusEnter, tbEdit, tbDelete, tbBack, tbRefresh},
                      {"N1", "N2", "N3", "N4", "N5", "N6"}, {&addValueAction, &addChildValueAction, &editValueAction, &deleteValueAction, &levelUpAction, &refreshTreeAction});
    deleteValueAction->setShortcut(QKeySequence::Delete);
    guideTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu follows the same conditions as the toolbar: no menu without editing rights, and
    // none for the users guide, where setEditing() hides tbPlus while the panel itself stays. The
    // position arrives in viewport coordinates, so it is mapped from the viewport and not from the
    // tree, whose origin includes the header.
    connect(guideTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (m_toolbarShown && pnlToolbar->isVisible() && tbPlus->isVisible())
            pmGuide->popup(guideTree->viewport()->mapToGlobal(at));
    });
    // Lets eventFilter() see Del before the tree handles it.
    guideTree->installEventFilter(this);

    auto* bottom = new QHBoxLayout;
    btnSqlScript = new QPushButton(QStringLiteral("SQL скрипт"), this);
    btnSqlScript->setObjectName(QStringLiteral("btnSqlScript"));
    bottom->addWidget(btnSqlScript);
    addGuideButtons(this, bottom, btnApple, "btnApple", QStringLiteral("Применить"), btnClose, "btnClose",
                    QStringLiteral("Выход"));
    btnApple->setDefault(true);
    root->addLayout(bottom);

    onTriggered(tbPlus, this, safely(this, &GuidePickerDialog::tbPlusClick));
    onTriggered(tbPlusEnter, this, safely(this, &GuidePickerDialog::tbPlusEnterClick));
    onTriggered(tbEdit, this, safely(this, &GuidePickerDialog::tbEditClick));
    onTriggered(tbDelete, this, safely(this, &GuidePickerDialog::tbDeleteClick));
    onTriggered(tbBack, this, safely(this, &GuidePickerDialog::tbBackClick));
    onTriggered(tbRefresh, this, safely(this, &GuidePickerDialog::tbRefreshClick));
    // Toggles the column for the current showing; prepareOnShow() hides it again the next time the
    // window opens.
    onTriggered(tbColor, this,
                [this] { guideTree->setColumnHidden(colColor, !guideTree->isColumnHidden(colColor)); });
    onTriggered(sbSynch, this, &GuidePickerDialog::sbSynchClick);
    connect(applySynchButton, &QPushButton::clicked, this, safely(this, &GuidePickerDialog::applySynchClicked));
    connect(btnSqlScript, &QPushButton::clicked, this, [this] {
        guideTree->setColumnHidden(colSqlScript, !guideTree->isColumnHidden(colSqlScript));
    });
    connect(btnApple, &QPushButton::clicked, this, &GuidePickerDialog::btnAppleClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click applies like the button, and btnAppleClick() ignores it when the window was
    // not opened from a card.
    connect(guideTree, &QTreeWidget::itemDoubleClicked, this, [this] { btnAppleClick(); });
    connectValueExtras();
}

bool GuidePickerDialog::eventFilter(QObject* o, QEvent* e)
{
    // Del deletes while the editing tools are offered.
    if (o == guideTree && e->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        // Del is consumed even when deleting is not offered, so the key does nothing then instead
        // of reaching the tree.
        if (m_toolbarShown && tbDelete->isVisible())
            safely(this, &GuidePickerDialog::tbDeleteClick)();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

// ---------------------------------------------------------------------------
// Showing

void GuidePickerDialog::showEvent(QShowEvent* e)
{
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored. The guide is not reloaded then, so the focused value, the expanded branches and
    // an active hour filter survive.
    QDialog::showEvent(e);
    if (!e->spontaneous())
        fillGuideWindow(this, [this] { prepareOnShow(); });
}

void GuidePickerDialog::done(int result)
{
    // Accepting, rejecting and closing by the title bar all end here, so the filter is stored
    // whichever way the window is left. isHidden() asks about the panel's own hide state and does
    // not depend on whether the window around it is on screen.
    if (m_scheduleGuide && !pnlFilterKono->isHidden())
        saveScheduleFilter();
    pnlSynch->hide();
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

void GuidePickerDialog::prepareOnShow()
{
    // The SQL and colour columns may have been switched on during an earlier showing, so both are
    // hidden again on each one.
    guideTree->setColumnHidden(colSqlScript, true);
    db::Query rights(cn(), QStringLiteral("exec fsSelect_Guide :@id_user, :@ComponentName"));
    rights.setParam(QStringLiteral("id_user"), currentUserId);
    rights.setParam(QStringLiteral("ComponentName"), editedFieldName);
    rights.open();
    pnlSynch->hide();
    // Hidden first and shown again just in the Rrole branch, so a right seen for an earlier guide
    // does not linger.
    sbSynch->setVisible(false);
    const int resTP = rights.fieldByName(QStringLiteral("ResTP")).toInt();
    const int resR = rights.fieldByName(QStringLiteral("ResR")).toInt();
    const int rRole = rights.fieldByName(QStringLiteral("Rrole")).toInt();
    // Three levels: Rrole of 1 or more gives the toolbar with import and synchronisation, ResTP
    // alone gives the toolbar without them, and neither hides the toolbar. With Rrole 0 and ResTP
    // 1, for instance, values can be edited but not imported. ResR is independent and governs just
    // the SQL button.
    if (rRole >= 1) {
        m_toolbarShown = true;
        sbLoadGuide->setVisible(true);
        sbSynch->setVisible(true);
    } else if (resTP >= 1) {
        m_toolbarShown = true;
        sbLoadGuide->setVisible(false);
    } else {
        m_toolbarShown = false;
    }
    pnlToolbar->setVisible(m_toolbarShown);
    btnSqlScript->setVisible(resR >= 1);

    // From here on the guide is addressed by guideKeyField. The queries below, loadGuideSync() and
    // the nodes made by addValueNode() use it, so it must be set before any of them;
    // editedFieldName remains the name passed to the stored procedures that take a component name.
    guideKeyField = rights.fieldByName(QStringLiteral("FieldNameEng")).toString().trimmed();
    m_fieldNameRus = rights.fieldByName(QStringLiteral("FieldNameRus")).toString();
    shared::loadGuideSync(guideKeyField);

    // The value the contact holds now.
    currentValueId = 0;
    db::Query current(cn(), QStringLiteral("exec SELECT_CONTACTS_FIELD_VALUE :@Field, :@id_contacts, 1"));
    current.setParam(QStringLiteral("Field"), guideKeyField);
    current.setParam(QStringLiteral("id_contacts"), targetContactId);
    current.open();
    if (!current.isEmpty() && current.result()->columnCount() > 0) {
        bool ok = false;
        // The field holds the value's key as text. "17" gives 17; text that is not a whole number
        // gives 0, and the first top-level node is focused instead.
        const int v = current.result()->text(0, 0).trimmed().toInt(&ok);
        currentValueId = ok ? v : 0;
    }

    // The users guide follows the users table and is not edited by hand.
    db::Query users(cn(), QStringLiteral("select count(*) as Res from Field_Name where lower(Field)=lower(:@Field) "
                                          "and AdvancedNameGuide='tUser'"));
    users.setParam(QStringLiteral("Field"), guideKeyField);
    users.open();
    const bool usersGuide = users.fieldByName(QStringLiteral("Res")).toInt() > 0;
    // Runs before loadGuide(), so the tree already lists the values as synchronised.
    if (usersGuide)
        guides::syncUsersGuide(cn(), true);
    setEditing(m_toolbarShown, usersGuide);

    loadGuide();
    guideTree->collapseAll();
    // loadGuide() has replaced all nodes, so the focus is looked up by key. Everything was
    // collapsed just before, hence the ancestors are opened one by one to make the focused node
    // visible. In an empty guide there is no first node either, and nothing is focused.
    QTreeWidgetItem* focus = nodeOf(currentValueId);
    if (!focus)
        focus = guideTree->topLevelItem(0);
    if (focus) {
        for (QTreeWidgetItem* p = focus->parent(); p; p = p->parent())
            p->setExpanded(true);
        guideTree->setCurrentItem(focus);
    }

    // Decides whether the add and edit buttons use the schedule functions or the plain tree
    // editor, and whether the hour filter is shown. The editor gets the same flag because deleting
    // and moving go through it for both kinds of guide.
    m_scheduleGuide = shared::advancedGuideName(guideKeyField) == QLatin1String("MultiGuideSheduler");
    m_editor->guideField = guideKeyField;
    m_editor->scheduleGuide = m_scheduleGuide;
    pnlFilterKono->setVisible(m_scheduleGuide);
    if (m_scheduleGuide)
        loadScheduleFilter();
    setWindowTitle(strsGuideCaption + QStringLiteral(":   ") + m_fieldNameRus);

    guideTree->setColumnHidden(colColor, true);
    guideTree->setColumnHidden(colLetter, !session::moduleSwitches().postLetter);
    fillSyncCombo();
}

void GuidePickerDialog::setEditing(bool toolbar, bool usersGuide)
{
    // For the users guide the panel can stay visible with its refresh, colour and other tools
    // while adding, renaming, deleting and moving are taken away. The editor is told as well,
    // since hiding actions does not by itself stop changes made directly in the tree.
    const bool editing = toolbar && !usersGuide;
    for (QAction* a : {tbPlus, tbPlusEnter, tbEdit, tbDelete, tbBack, tbSeparator})
        a->setVisible(editing);
    m_editor->setEditing(editing);
}

QTreeWidgetItem* GuidePickerDialog::addValueNode(QTreeWidgetItem* parent, int keyGuide, const QString& value,
                                         const QString& typeName, const QString& color)
{
    // A top-level node records parent key 0. The id, SQL and letter columns stay empty, as the
    // node is built without reading the database.
    const int parentKey = parent ? keyOf(parent) : 0;
    return guideTree->addNode(parent, {QString::number(keyGuide), QString(), guideKeyField, value, typeName,
                                            QString::number(parentKey), QString(), color, QString()});
}

void GuidePickerDialog::loadGuide()
{
    // Deletes every node, so pointers to items held from before this call are invalid afterwards;
    // callers remember the key and look it up again.
    guideTree->clear();
    db::Query q(cn(), QStringLiteral("exec OpenGuide :@ComponentName, :@Id_User"));
    q.setParam(QStringLiteral("ComponentName"), editedFieldName);
    q.setParam(QStringLiteral("Id_User"), currentUserId);
    q.open();
    // Nodes first, then each under its parent; a parent outside the list puts
    // the value at the top.
    QHash<qint64, QTreeWidgetItem*> byKey;
    // Each node with the key of its wanted parent. Nesting waits until all rows are read, because
    // a child may arrive before its parent: if key 8 with parent 3 comes first, node 3 does not
    // exist yet when 8 is made.
    QList<QPair<QTreeWidgetItem*, qint64>> rows;
    // With sorting on, the tree could reorder itself at each insertion.
    guideTree->setSortingEnabled(false);
    for (; !q.eof(); q.next()) {
        const int key = q.fieldByName(QStringLiteral("keyGuide")).toInt();
        QTreeWidgetItem* n = guideTree->addNode(nullptr, {
            QString::number(key), q.fieldByName(QStringLiteral("id")).toString(),
            q.fieldByName(QStringLiteral("FieldName")).toString(), q.fieldByName(QStringLiteral("Value")).toString(),
            q.fieldByName(QStringLiteral("TypeName")).toString(), q.fieldByName(QStringLiteral("id_parent")).toString(),
            QString(), q.fieldByName(QStringLiteral("Color")).toString(), QString()});
        byKey.insert(key, n);
        rows.append({n, q.fieldByName(QStringLiteral("id_parent")).toInt()});
    }
    nestGuideNodes(guideTree, rows, byKey, colValue);
    guideTree->updateImages();
    paintValueColors();
}

QTreeWidgetItem* GuidePickerDialog::nodeOf(int keyGuide) const
{
    return m_editor->nodeOf(keyGuide);
}

int GuidePickerDialog::keyOf(const QTreeWidgetItem* node)
{
    // Null gives 0, so callers can pass the parent of a top-level node or the current item of an
    // empty tree directly.
    return node ? node->text(colKey).toInt() : 0;
}

// ---------------------------------------------------------------------------
// Applying

void GuidePickerDialog::btnAppleClick()
{
    QTreeWidgetItem* node = guideTree->currentItem();
    if (!fromCard || !node)
        return;
    const int key = keyOf(node);
    const QString value = node->text(colValue).trimmed();
    // Tells the error handler whether the field itself was already stored. The colour and
    // used-once updates follow as separate statements, so a failure there does not undo it.
    bool written = false;
    try {
        if (!value.isEmpty()) {
            db::Query save(cn(), QStringLiteral("exec UPDATE_EDIT :@Value, :@ComponentName, :@id_contacts, :@id_user"));
            // The contact stores the value's key, not its text.
            save.setParam(QStringLiteral("Value"), QString::number(key));
            save.setParam(QStringLiteral("ComponentName"), editedFieldName);
            save.setParam(QStringLiteral("id_contacts"), targetContactId);
            save.setParam(QStringLiteral("id_user"), currentUserId);
            save.execSQL();
            written = true;
        } else {
            // The empty entry clears the field: on this contact and on every
            // contact that holds the empty entry, with one journal row here.
            const QString column = db::Connection::quoteIdent(guideKeyField.toLower());
            QString oldText;
            // The old text serves just the journal row. If it cannot be read, the error is logged
            // and the field is still cleared, with an empty old value journalled. The read comes
            // before the transaction opens, so its failure cannot abort the writes.
            try {
                db::Query old(cn(), QStringLiteral("select Value from MultiGuide where id::text in "
                                                    "(select trim(%1::text) from contacts where id_contacts=:@id)")
                                        .arg(column));
                old.setParam(QStringLiteral("id"), targetContactId);
                old.open();
                if (!old.isEmpty())
                    oldText = old.fieldByName(QStringLiteral("Value")).toString();
            } catch (const db::DbError& err) {
                logDbError(lcGuides(), err, Q_FUNC_INFO);
                oldText.clear();
            }
            // The update and the journal row are committed together; an error in either leaves the
            // block before commit() and before written is set.
            db::Transaction tr(cn());
            // If the empty entry has key 42, every contact whose column holds "42" is cleared,
            // along with the target contact whatever it holds.
            db::Query clear(cn(), QStringLiteral("update contacts set %1='' where trim(%1::text)=:@key or id_contacts=:@id")
                                      .arg(column));
            clear.setParam(QStringLiteral("key"), QString::number(key));
            clear.setParam(QStringLiteral("id"), targetContactId);
            clear.execSQL();
            journal::write(cn(), QStringLiteral("shadowing_contacts"),
                           {{QStringLiteral("field"), guideKeyField}, {QStringLiteral("user"), currentUserId},
                            {QStringLiteral("oldvalue"), oldText},
                            {QStringLiteral("newvalue"), QString()}, {QStringLiteral("id_contacts"), targetContactId}},
                           QStringLiteral("date"));
            tr.commit();
            written = true;
        }

        // The contact takes the value's row colour; a colour cleared in this
        // window clears the contact's.
        QString color = node->text(colColor).trimmed();
        // An empty text and "0" both mean no colour, and are folded into one so that the tests
        // below need a single comparison.
        if (color.isEmpty())
            color = QStringLiteral("0");
        // Three outcomes: a coloured value inserts or replaces the contact's colour, a value whose
        // colour was cleared in this window removes it, and any other uncoloured value leaves the
        // contact's colour as it is.
        if (color != QLatin1String("0")) {
            db::Query c(cn(), QStringLiteral("insert into ContactsColor (id_contacts, Color) values (:@id, :@Color) "
                                              "on conflict (id_contacts) do update set Color = excluded.Color"));
            c.setParam(QStringLiteral("id"), targetContactId);
            c.setParam(QStringLiteral("Color"), color);
            c.execSQL();
        } else if (key == clearedColorValueId) {
            db::Query c(cn(), QStringLiteral("delete from ContactsColor where id_contacts=:@id"));
            c.setParam(QStringLiteral("id"), targetContactId);
            c.execSQL();
        }

        // A guide whose values are used once: the old value is free again, the new one taken.
        db::Query uniq(cn(), QStringLiteral("select bitCheck from GuideUniq where lower(Field)=lower(:@Field) order by id"));
        uniq.setParam(QStringLiteral("Field"), guideKeyField);
        uniq.open();
        // The first GuideUniq row by id decides; a guide without a row counts as not used once.
        if (!uniq.isEmpty() && uniq.fieldByName(QStringLiteral("bitCheck")).toInt() == 1) {
            db::Query mark(cn(), QStringLiteral("update MultiGuide set CheckUniq=:@v where id=:@id"));
            // The order matters when the contact keeps its value: with old and new both 17, the
            // mark goes to 0 and then to 1, so 17 ends up taken. Reversed, it would end up free.
            // One prepared query serves both updates with new parameters.
            mark.setParam(QStringLiteral("v"), 0);
            mark.setParam(QStringLiteral("id"), currentValueId);
            mark.execSQL();
            mark.setParam(QStringLiteral("v"), 1);
            mark.setParam(QStringLiteral("id"), key);
            mark.execSQL();
        }
    } catch (const db::DbError& e) {
        // The window stays open after an error, so the user can try again or choose another value.
        shared::showMessage(shared::dbErrorText(e));
        // A value already written stays: the list and the card show it.
        if (written && onApplied)
            onApplied();
        return;
    }
    // Reached just when all the writes above went through, and before onApplied, so the card
    // refreshes after the extras have run.
    runValueExtras(key);
    if (onApplied)
        onApplied();
    accept();
}

// ---------------------------------------------------------------------------
// Editing the guide: the shared guide-tree editor does it

void GuidePickerDialog::tbPlusClick()
{
    if (m_scheduleGuide) {
        QTreeWidgetItem* focused = guideTree->currentItem();
        // Adds beside the focused value, that is, under its parent; a top-level value or no focus
        // gives parent 0. A result of 0 or less skips the reload.
        if (schedulevalues::addScheduleValue(cn(), focused ? keyOf(focused->parent()) : 0) > 0)
            tbRefreshClick();
        return;
    }
    m_editor->addBeside();
}

void GuidePickerDialog::tbPlusEnterClick()
{
    if (m_scheduleGuide) {
        QTreeWidgetItem* focused = guideTree->currentItem();
        // The new value goes under the focused one, so without a focus nothing is added.
        if (focused && schedulevalues::addScheduleValue(cn(), keyOf(focused)) > 0)
            tbRefreshClick();
        return;
    }
    m_editor->addBelow();
}

void GuidePickerDialog::tbEditClick()
{
    if (m_scheduleGuide) {
        QTreeWidgetItem* focused = guideTree->currentItem();
        if (focused && schedulevalues::editScheduleValue(cn(), keyOf(focused)))
            tbRefreshClick();
        return;
    }
    m_editor->renameFocused();
}

void GuidePickerDialog::tbDeleteClick()
{
    m_editor->deleteSelected();
}

void GuidePickerDialog::tbBackClick()
{
    m_editor->moveFocusedUp();
}

void GuidePickerDialog::moveGuideValue(QTreeWidgetItem* newParent)
{
    m_editor->dropSelected(newParent);
}

void GuidePickerDialog::tbRefreshClick()
{
    // The key is taken before loadGuide() deletes the nodes, and the focus is put back through it.
    // If the value is gone after the reload, no node is selected here. Branches the user had
    // opened collapse, except those leading to the focus.
    const int key = keyOf(guideTree->currentItem());
    loadGuide();
    guideTree->collapseAll();
    if (QTreeWidgetItem* n = nodeOf(key)) {
        for (QTreeWidgetItem* p = n->parent(); p; p = p->parent())
            p->setExpanded(true);
        guideTree->setCurrentItem(n);
    }
}

// ---------------------------------------------------------------------------
// The hour filter of the work-schedule guide

namespace {

// Where the filter's box and times are kept.
const QString kFilterKey = QStringLiteral("frmGuide");
// The date part carried by stored times; loadScheduleFilter() drops it and uses the time alone.
const QDate kZeroDate(1899, 12, 30);

// The values of a guide that a filter takes out: the earliest time of the
// kind over a value's live schedules (00:00 without any) is compared with
// the time asked for. A start later than the time is kept, an end earlier
// than it too.
const QString kFilterSql = QStringLiteral(
    "with f as (select cast(:@kind as integer) as kind, cast(:@time as time) as t), "
    "v as (select mg.id, "
    "  coalesce(min(least(s.Day1HourBegin::time, s.Day2HourBegin::time, s.Day3HourBegin::time, "
    "                     s.Day4HourBegin::time, s.Day5HourBegin::time)), time '00:00') as weekday_start, "
    "  coalesce(min(least(s.Day1DinnerBegin::time, s.Day2DinnerBegin::time, s.Day3DinnerBegin::time, "
    "                     s.Day4DinnerBegin::time, s.Day5DinnerBegin::time)), time '00:00') as lunch_start, "
    "  coalesce(min(least(s.Day6HourBegin::time, s.Day7HourBegin::time)), time '00:00') as weekend_start, "
    "  coalesce(min(least(s.Day1HourEnd::time, s.Day2HourEnd::time, s.Day3HourEnd::time, s.Day4HourEnd::time, "
    "                     s.Day5HourEnd::time, s.Day6HourEnd::time, s.Day7HourEnd::time)), time '00:00') as day_end "
    "  from MultiGuide mg "
    "  left join MultiGuideSheduler s on s.id_MultiGuide = mg.id and coalesce(s.bitDelete, 0) <> 1 "
    " where lower(trim(mg.FieldName)) = lower(trim(:@guide)) and coalesce(mg.FlagDelete, 0) = 0 "
    " group by mg.id) "
    "select v.id from v, f "
    " where (f.kind = 1 and f.t > v.weekday_start) or (f.kind = 2 and f.t > v.lunch_start) "
    "    or (f.kind = 3 and f.t > v.weekend_start) or (f.kind = 4 and f.t < v.day_end)");

} // namespace

void GuidePickerDialog::buildScheduleFilter()
{
    pnlFilterKono = new QWidget(this);
    pnlFilterKono->setObjectName(QStringLiteral("pnlFilterKono"));
    // Two filters a line, so that the window keeps its narrow size.
    auto* fl = new QGridLayout(pnlFilterKono);
    fl->setContentsMargins(2, 0, 2, 0);
    int at = 0;
    // Creates one button and time edit pair, fills the two member pointers through references and
    // ties the button to its filter. The counter gives the grid cell: pair 0 takes row 0, columns
    // 0 and 1, pair 1 takes row 0, columns 2 and 3, and pair 2 starts row 1. With four pairs, row
    // 2 is free for the check box below.
    const auto addFilter = [&](QPushButton*& button, const char* buttonName, const QString& caption, QTimeEdit*& edit,
                               const char* editName, ScheduleFilter which) {
        button = new QPushButton(caption, pnlFilterKono);
        button->setObjectName(QLatin1String(buttonName));
        edit = new QTimeEdit(pnlFilterKono);
        // The edit's object name is also the name its time is stored under, so renaming one loses
        // the saved time.
        edit->setObjectName(QLatin1String(editName));
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        fl->addWidget(button, at / 2, (at % 2) * 2);
        fl->addWidget(edit, at / 2, (at % 2) * 2 + 1);
        ++at;
        connect(button, &QPushButton::clicked, this, [this, which] { runCommand([&] { filterBySchedule(which); }); });
    };
    // The letters c of "Будни c:" and "Вых. c:" are Latin, as the window has always shown them.
    addFilter(btnDay, "btnDay", QStringLiteral("Будни c:"), teDay, "teDay", ScheduleFilter::WeekdayStart);
    addFilter(btnDinner, "btnDinner", QStringLiteral("Обед с:"), teDinner, "teDinner", ScheduleFilter::LunchStart);
    addFilter(btnHol, "btnHol", QStringLiteral("Вых. c:"), teHol, "teHol", ScheduleFilter::WeekendStart);
    addFilter(btnEnd, "btnEnd", QStringLiteral("Оконч. до:"), teEnd, "teEnd", ScheduleFilter::DayEnd);
    cbCur = new QCheckBox(QStringLiteral("Искать в текущем"), pnlFilterKono);
    cbCur->setObjectName(QStringLiteral("cbCur"));
    // Spans all four columns, below the two lines of filters.
    fl->addWidget(cbCur, 2, 0, 1, 4);
    pnlFilterKono->hide();
}

void GuidePickerDialog::filterBySchedule(ScheduleFilter which)
{
    const QTimeEdit* edit = which == ScheduleFilter::WeekdayStart ? teDay
                            : which == ScheduleFilter::LunchStart ? teDinner
                            : which == ScheduleFilter::WeekendStart ? teHol
                                                                    : teEnd;
    // The query returns the values to remove, not those to keep. With 09:00 asked for weekday
    // starts, a value starting at 08:00 is returned and removed, while one starting at 10:00
    // stays. For the day end with 18:00, a value ending at 19:00 is removed and one ending at
    // 17:00 stays. A value without live schedules counts as 00:00, so any later start time removes
    // it and the end filter keeps it.
    db::Query q(cn(), kFilterSql);
    // The numbers of ScheduleFilter have to match the kinds 1 to 4 tested in kFilterSql; a filter
    // added to the enum needs its own condition there.
    q.setParam(QStringLiteral("kind"), int(which));
    q.setParam(QStringLiteral("time"), edit->time());
    q.setParam(QStringLiteral("guide"), guideKeyField);
    q.open();
    // Unticked "Искать в текущем": the filter starts from the whole list.
    if (!cbCur->isChecked())
        tbRefreshClick();
    // Read after the possible reload and kept as a key, because the loop below may delete the
    // focused node. When the box is ticked there is no reload, so successive filters narrow the
    // list further.
    const int focusKey = keyOf(guideTree->currentItem());
    for (; !q.eof(); q.next()) {
        // Nodes are looked up one by one at this point, since an earlier reload has replaced them.
        // A value that an earlier filter already removed is not found and is skipped.
        QTreeWidgetItem* node = nodeOf(q.fieldByName(QStringLiteral("id")).toInt());
        if (!node)
            continue;
        // Values under a value taken out stay in the list, at the top, as a
        // value whose parent is not listed is shown.
        for (QTreeWidgetItem* child : node->takeChildren())
            guideTree->addTopLevelItem(child);
        // Deleting a tree item also deletes its children, so they must have been taken out first.
        // It removes the node from the list; the database is not touched.
        delete node;
    }
    guideTree->updateImages();
    // If the focused value was filtered out, the focus moves to the first one left, so that the
    // buttons still have a value to work on.
    if (QTreeWidgetItem* n = nodeOf(focusKey))
        guideTree->setCurrentItem(n);
    else if (guideTree->topLevelItemCount() > 0)
        guideTree->setCurrentItem(guideTree->topLevelItem(0));
}

void GuidePickerDialog::loadScheduleFilter()
{
    const Registry key(kFilterKey);
    cbCur->setChecked(key.readBool(QStringLiteral("cbCur")));
    for (QTimeEdit* edit : {teDay, teDinner, teHol, teEnd}) {
        const QDateTime stored = QDateTime::fromString(key.readString(edit->objectName()), Qt::ISODate);
        // A time never stored, or stored in an unreadable form, becomes 00:00.
        edit->setTime(stored.isValid() ? stored.time() : QTime(0, 0));
    }
}

void GuidePickerDialog::saveScheduleFilter()
{
    Registry key(kFilterKey);
    // The same names are read by loadScheduleFilter(). They are shared by all schedule guides,
    // because kFilterKey does not contain the guide's name. A time of 08:30 is written as
    // 1899-12-30T08:30:00.
    key.writeBool(QStringLiteral("cbCur"), cbCur->isChecked());
    // Date-time values with the zero date, as the times of the schedules are kept.
    for (const QTimeEdit* edit : {teDay, teDinner, teHol, teEnd})
        key.writeString(edit->objectName(), QDateTime(kZeroDate, edit->time()).toString(Qt::ISODate));
}

// ---------------------------------------------------------------------------
// Synchronisation

void GuidePickerDialog::fillSyncCombo()
{
    synchCombo->clear();
    // The blank entry stands for no synchronisation; choosing it and applying removes the link.
    synchCombo->addItem(QString(), QString());
    // Offers the guides that do not themselves follow another one, and leaves out the guide being
    // shown, so that it cannot be linked to itself.
    db::Query q(cn(), QStringLiteral("select Field, Field_Name from FIELD_NAME where Guide=1 "
                                      "and trim(isnull(synchronization,''))='' and lower(Field)<>lower(:@Field) "
                                      "order by Field_Name"));
    q.setParam(QStringLiteral("Field"), guideKeyField);
    q.open();
    for (; !q.eof(); q.next())
        synchCombo->addItem(q.fieldByName(QStringLiteral("Field_Name")).toString(),
                            q.fieldByName(QStringLiteral("Field")).toString().trimmed());
    db::Query cur(cn(), QStringLiteral("select synchronization from FIELD_NAME where lower(Field)=lower(:@Field)"));
    cur.setParam(QStringLiteral("Field"), guideKeyField);
    cur.open();
    const QString source = cur.isEmpty() ? QString() : cur.fieldByName(QStringLiteral("synchronization")).toString().trimmed();
    // findData() compares the field name kept as the entry's data, not the caption shown. It
    // returns -1 when the stored source is not among the entries, and the blank entry is selected
    // then.
    const int index = synchCombo->findData(source);
    synchCombo->setCurrentIndex(index < 0 ? 0 : index);
}

void GuidePickerDialog::sbSynchClick()
{
    // Just shows or hides the choice; nothing is stored until the apply button is pressed.
    pnlSynch->setVisible(!pnlSynch->isVisible());
}

void GuidePickerDialog::applySynchClicked()
{
    db::Query q(cn(), QStringLiteral("update FIELD_NAME set synchronization=:@Source where lower(Field)=lower(:@Field)"));
    // Stores the link itself: the source's field name goes into this guide's FIELD_NAME row. The
    // tree on screen is not reloaded here.
    q.setParam(QStringLiteral("Source"), synchCombo->currentData().toString());
    q.setParam(QStringLiteral("Field"), guideKeyField);
    q.execSQL();
}
