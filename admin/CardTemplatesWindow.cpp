/*
 * Copies one user's card template and related settings to other users. The source combo fills a
 * grid of card elements to tick, the tree collects destinations by role, and saving gives each
 * ticked user a separate transaction, so a failure for one leaves the others' copies in place.
 * Inside it the card elements go first, then the panel, columns, fields and filters, then the
 * reminders if asked for, and the buttons. copyWholeSetup takes a shorter path that ignores the
 * ticks and leaves out reminders and buttons. The m_checking flag keeps the tree's programmatic
 * check changes from being handled as user clicks.
 */
#include "admin/CardTemplatesWindow.h"

#include "admin/Log.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

// In milliseconds, so the default lets one lock wait last up to 10 seconds. It limits each wait
// for a lock, not the length of the whole copy.
int CardTemplatesWindow::lockTimeoutMs = 10000;

namespace {

const QString kBlancGridKey = QStringLiteral("frmBlancgridBlanc");

db::Connection& blancConn()
{
    return session::connection();
}

void blancExec(const QString& sql, std::initializer_list<std::pair<const char*, QVariant>> params)
{
    db::Query q(blancConn(), sql);
    // Names are given without the ":@" that marks them in the SQL: "id_user" fills :@id_user.
    for (const auto& [name, value] : params)
        q.setParam(QString::fromLatin1(name), value);
    q.execSQL();
}

QVariant blancScalar(const QString& sql, std::initializer_list<std::pair<const char*, QVariant>> params)
{
    db::Query q(blancConn(), sql);
    for (const auto& [name, value] : params)
        q.setParam(QString::fromLatin1(name), value);
    q.open();
    // Returns the first column of the first row. No row gives an invalid QVariant, which callers
    // test with isValid to skip a setting that the user does not have.
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

// Copies one card element to the user: true when it is an SQL label that
// arrived without its statement.
bool moveElement(const QVariant& element, int dest)
{
    db::Query q(blancConn(), QStringLiteral("select BLANC_MOVE_ELEMENT(:@id, :@id_user) as Dropped"));
    q.setParam(QStringLiteral("id"), element);
    q.setParam(QStringLiteral("id_user"), dest);
    q.open();
    return !q.isEmpty() && q.fieldByName(QStringLiteral("Dropped")).toBool();
}

// One destination's copy: a transaction that waits a bounded time for rows
// other sessions hold.
template <typename F> void inDestinationTransaction(F&& copy)
{
    db::Connection& cn = blancConn();
    db::Transaction tr(cn);
    // SET LOCAL ends with the transaction, so other work on this shared connection keeps its own
    // timeout. The value is at least 1 because PostgreSQL takes 0 as waiting without limit.
    cn.exec(QStringLiteral("SET LOCAL lock_timeout = %1").arg(qMax(1, CardTemplatesWindow::lockTimeoutMs)));
    // An exception from copy leaves this function before the commit, so the steps of one
    // destination are committed together or not at all. The copy steps must therefore run on this
    // same connection.
    copy();
    tr.commit();
}

} // namespace

CardTemplatesWindow::CardTemplatesWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // The window deletes itself on closing, so no pointer to it may be kept past close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmBlanc"));
    setWindowTitle(QStringLiteral("Шаблоны"));
    resize(700, 480);
    auto* lay = new QVBoxLayout(this);
    auto* split = new QSplitter(this);
    auto* left = new QWidget(split);
    auto* leftLay = new QVBoxLayout(left);
    leftLay->addWidget(new QLabel(QStringLiteral("Пользователь-источник"), left));
    cbSource = new QComboBox(left);
    cbSource->setObjectName(QStringLiteral("cbSource"));
    leftLay->addWidget(cbSource);
    gridBlanc = new GridView(left);
    gridBlanc->setObjectName(QStringLiteral("gridBlanc"));
    qryBlanc = new AdminModel(this);
    qryBlanc->setCaption(QStringLiteral("FName"), QStringLiteral("Элемент карточки"));
    qryBlanc->setCaption(QStringLiteral("TYPE"), QStringLiteral("Перенос"));
    qryBlanc->setCheckColumn(QStringLiteral("TYPE"));
    gridBlanc->setModel(qryBlanc);
    connect(gridBlanc->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // The clicked index belongs to the view, so its row is mapped to the model's source row
        // before the tick is changed; the two can differ once the grid reorders rows.
        qryBlanc->toggle(gridBlanc->gridModel()->sourceRow(index), index.column());
    });
    leftLay->addWidget(gridBlanc, 1);
    auto* right = new QWidget(split);
    auto* rightLay = new QVBoxLayout(right);
    rightLay->addWidget(new QLabel(QStringLiteral("Пользователь-приемник"), right));
    tvDest = new TreeList(right);
    tvDest->setObjectName(QStringLiteral("tvDest"));
    tvDest->setCheckBoxes(true);
    tvDest->setColumnCount(2);
    tvDest->setHeaderLabels({QStringLiteral("Передать"), QStringLiteral("curId")});
    // The hidden second column carries the id that the tick handling depends on: a positive number
    // is a user, a negative one a role.
    tvDest->setColumnHidden(1, true);
    rightLay->addWidget(tvDest, 1);
    cbSelectAll = new QCheckBox(QStringLiteral("Выделить всех"), right);
    cbSelectAll->setObjectName(QStringLiteral("cbSelectAll"));
    rightLay->addWidget(cbSelectAll);
    lay->addWidget(split, 1);
    cbReminders = new QCheckBox(QStringLiteral("Передать настройки напоминаний"), this);
    cbReminders->setObjectName(QStringLiteral("cbReminders"));
    lay->addWidget(cbReminders);
    std::tie(bbSave, bbCancel) =
        adminkit::buttonRow(this, lay, "bbSave", QStringLiteral("Сохранить"), "bbCancel", QStringLiteral("Отмена"));

    // The activated signal comes only from a choice made by the user. Code that sets the index
    // itself, as prepareOnShow does, has to call sourceChanged explicitly.
    connect(cbSource, &QComboBox::activated, this, [this] { showingDbError([this] { sourceChanged(); }); });
    connect(tvDest, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int column) {
        if (column == 0)
            destinationChecked(node);
    });
    connect(cbSelectAll, &QCheckBox::clicked, this, &CardTemplatesWindow::selectAllClick);
    connect(bbSave, &QPushButton::clicked, this, [this] { showingDbError([this] { bbSaveClick(); }); });
    connect(bbCancel, &QPushButton::clicked, this, &QWidget::close);
    shared::restoreWindowPlace(this);
}

void CardTemplatesWindow::run()
{
    CardTemplatesWindow* w = CardTemplatesWindow::instance();
    const bool created = !w;
    if (created)
        w = new CardTemplatesWindow(mainWindowWidget());
    // Only a new window is loaded. Bringing an open one forward keeps the source and the ticks
    // already chosen in it.
    if (created)
        showingDbError([w] { w->prepareOnShow(); });
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
}

void CardTemplatesWindow::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    gridBlanc->saveLayout(kBlancGridKey);
    QWidget::closeEvent(e);
}

void CardTemplatesWindow::prepareOnShow()
{
    cbSource->clear();
    db::Query q(blancConn(), QStringLiteral("select id_user, name from tUser where \"delete\"=0 order by name"));
    q.open();
    for (q.first(); !q.eof(); q.next())
        cbSource->addItem(q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("id_user")));
    // When the current user is not in the list, findData returns -1 and no source is selected;
    // sourceChanged then asks for user 0, and saving demands a choice first.
    cbSource->setCurrentIndex(cbSource->findData(currentUserId));
    sourceChanged();
    // Comes after sourceChanged, which fills the grid and sets its default columns; the saved
    // layout is laid over those.
    gridBlanc->restoreLayout(kBlancGridKey);
    buildDestinations();
}

void CardTemplatesWindow::sourceChanged()
{
    db::Query q(blancConn(), QStringLiteral("exec SELECT_BLANC_NC :@id_user"));
    q.setParam(QStringLiteral("id_user"), cbSource->currentIndex() >= 0 ? cbSource->currentData().toInt() : 0);
    adminkit::fill(qryBlanc, q);
    adminkit::showColumns(gridBlanc, {QStringLiteral("FName"), QStringLiteral("TYPE")});
    // A new source resets only this box. The ticks in the destination tree stay as they are.
    cbSelectAll->setChecked(false);
}

void CardTemplatesWindow::buildDestinations()
{
    // One top node per role with a member who is not deleted, each such
    // member under it (a user of several roles under each).
    db::Query q(blancConn(),
                QStringLiteral("select r.id_role, r.name as role_name, u.id_user, u.name as user_name "
                               "from tRole r join tUserRole ur on ur.id_role = r.id_role "
                               "join tUser u on u.id_user = ur.id_user and coalesce(u.\"delete\", 0) = 0 "
                               "order by r.name, r.id_role, u.name, u.id_user"));
    q.open();
    // Setting a check state below emits itemChanged. The flag stops destinationChecked from
    // reacting while the tree is only half built.
    m_checking = true;
    tvDest->clear();
    QTreeWidgetItem* role = nullptr;
    int roleId = 0;
    for (q.first(); !q.eof(); q.next()) {
        const int id = q.fieldByName(QStringLiteral("id_role")).toInt();
        // Rows come sorted by role name and then role id, so one role's members are adjacent even
        // if two roles share a name, and a change of id starts a new top node.
        if (!role || id != roleId) {
            role =
                tvDest->addNode(nullptr, {q.fieldByName(QStringLiteral("role_name")).toString(), QString::number(-id)});
            role->setCheckState(0, Qt::Unchecked);
            roleId = id;
        }
        QTreeWidgetItem* user = tvDest->addNode(role,
                                                {q.fieldByName(QStringLiteral("user_name")).toString(),
                                                 q.fieldByName(QStringLiteral("id_user")).toString()});
        user->setCheckState(0, Qt::Unchecked);
    }
    tvDest->expandAll();
    m_checking = false;
}

void CardTemplatesWindow::destinationChecked(QTreeWidgetItem* node)
{
    // Changes made by code, including those made further down, arrive here again through
    // itemChanged and are dropped.
    if (m_checking || !node)
        return;
    m_checking = true;
    const Qt::CheckState state = node->checkState(0);
    if (node->text(1).toInt() > 0) {
        // Ticking a user also ticks the role above, but the flag keeps that from spreading to the
        // role's other members. Unticking a user leaves the role ticked, which does no harm as
        // tickedUsers ignores role nodes.
        if (state == Qt::Checked && node->parent())
            node->parent()->setCheckState(0, Qt::Checked);
    } else {
        // A role passes its new state, ticked or not, to its direct members. The same user under
        // another role is a separate node and keeps its own state.
        for (int i = 0; i < node->childCount(); ++i)
            node->child(i)->setCheckState(0, state);
    }
    tvDest->setCurrentItem(node);
    m_checking = false;
}

void CardTemplatesWindow::selectAllClick()
{
    // The flag is held over the whole loop, so each node gets its state directly here, without
    // roles cascading to members or each change moving the current item.
    m_checking = true;
    const Qt::CheckState state = cbSelectAll->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (QTreeWidgetItem* node : tvDest->nodesInTreeOrder())
        node->setCheckState(0, state);
    if (tvDest->topLevelItemCount() > 0)
        tvDest->setCurrentItem(tvDest->topLevelItem(0));
    m_checking = false;
}

QList<int> CardTemplatesWindow::tickedUsers() const
{
    QStringList ids;
    for (QTreeWidgetItem* node : tvDest->nodesInTreeOrder()) {
        // A user ticked under several roles is taken once, and role nodes are left out by their
        // negative ids. With user 7 ticked under two roles and role 3 ticked too, the result is
        // just 7.
        if (node->checkState(0) == Qt::Checked && node->text(1).toInt() > 0 && !ids.contains(node->text(1)))
            ids << node->text(1);
    }
    // The ids are still strings here, so the order is textual: 10 comes before 9. It decides the
    // order in which users are copied and failures listed.
    std::sort(ids.begin(), ids.end());
    QList<int> out;
    for (const QString& id : ids)
        out << id.toInt();
    return out;
}

void CardTemplatesWindow::bbSaveClick()
{
    const QList<int> users = tickedUsers();
    if (cbSource->currentIndex() < 0) {
        shared::showMessage(QStringLiteral("Выберите пользователя, чей шаблон нужно перенести."));
        return;
    }
    if (users.isEmpty()) {
        shared::showMessage(QStringLiteral("Отметьте пользователей, которым нужно перенести шаблон."));
        return;
    }
    const int source = cbSource->currentData().toInt();
    if (!adminkit::confirm(QStringLiteral("Вы уверены, что желаете применить этот шаблон?"),
                           QStringLiteral("Перенос шаблона")))
        return;
    // Done only after the confirmation, so answering no leaves the card link untouched.
    if (mainWindow() && mainWindow()->cardLink() && mainWindow()->cardLink()->exists())
        mainWindow()->cardLink()->release();
    const bool reminders = cbReminders->isChecked();
    QStringList failures;
    int withoutStatement = 0;
    for (int dest : users) {
        // The source may be ticked too, for example by selecting everyone. It has to be skipped,
        // because the copy clears the destination's settings before it reads the source's.
        if (dest == source)
            continue;
        try {
            inDestinationTransaction([&] {
                withoutStatement += templateBeginMove(source, dest);
                templateAddMove(source, dest);
                if (reminders)
                    userTaskMove(source, dest);
                templateAddButtons(source, dest);
            });
        } catch (const db::DbError& e) {
            logDbError(lcAdmin(), e, "copying a template");
            // The failed transaction's object has already been destroyed when this handler runs,
            // so the name is looked up outside it. The loop then goes on with the next user.
            const QString name =
                blancScalar(QStringLiteral("select name from tUser where id_user=:@id"), {{"id", dest}}).toString();
            failures << name + QStringLiteral(": ") + shared::dbErrorText(e);
        }
    }
    // The templates are stored; the main grid takes them at its next rebuild.
    if (mainWindow())
        logOnly(lcAdmin(), [] { mainWindow()->restructureTable(); });
    const QString labels = labelsWithoutStatementText(withoutStatement);
    // If a user failed, the window stays open with its ticks, so the copy can be tried again; it
    // closes only when no failure was recorded.
    if (!failures.isEmpty()) {
        shared::showMessage(QStringLiteral("Шаблон не применён пользователям:\r")
                                    + failures.join(QLatin1Char('\r'))
                                    + (labels.isEmpty() ? QString() : QStringLiteral("\r") + labels));
        return;
    }
    shared::showMessage(labels.isEmpty() ? QStringLiteral("Шаблон успешно применён.")
                                         : QStringLiteral("Шаблон применён.\r") + labels);
    close();
}

int CardTemplatesWindow::templateBeginMove(int source, int dest)
{
    // The source is not needed here: the grid already holds the elements that sourceChanged loaded
    // for it, and its ticks decide which of them are moved.
    Q_UNUSED(source);
    // Has to come before the loop, since the elements moved below are stored for this same user.
    blancExec(QStringLiteral("exec BLANC_DELETE :@id_user"), {{"id_user", dest}});
    int withoutStatement = 0;
    for (int r = 0; r < qryBlanc->rowCount(); ++r) {
        if (qryBlanc->checked(r, QStringLiteral("TYPE")) && moveElement(qryBlanc->value(r, QStringLiteral("id")), dest))
            ++withoutStatement;
    }
    return withoutStatement;
}

int CardTemplatesWindow::templateBeginAllMove(int source, int dest)
{
    blancExec(QStringLiteral("exec BLANC_DELETE :@id_user"), {{"id_user", dest}});
    // Reads the source's elements from the database with the query that also fills the grid, so
    // neither the grid nor its ticks affect the result.
    db::Query q(blancConn(), QStringLiteral("exec SELECT_BLANC_NC :@id_user"));
    q.setParam(QStringLiteral("id_user"), source);
    q.open();
    int withoutStatement = 0;
    for (q.first(); !q.eof(); q.next())
        if (moveElement(q.fieldByName(QStringLiteral("id")), dest))
            ++withoutStatement;
    return withoutStatement;
}

QString CardTemplatesWindow::labelsWithoutStatementText(int count)
{
    // An empty result tells bbSaveClick to use the plain message with no remark about labels.
    if (count <= 0)
        return QString();
    return QStringLiteral("SQL-меток перенесено без текста запроса: %1. Текст запроса SQL-метки переносится "
                          "только из карточки администратора CRM: запрос другого пользователя не выполняется "
                          "с чужими правами.")
        .arg(count);
}

void CardTemplatesWindow::templateAddMove(int source, int dest)
{
    // The top panel.
    {
        db::Query top(blancConn(),
                      QStringLiteral("select TopPanel from user_constants where id_user=:@id order by id limit 1"));
        top.setParam(QStringLiteral("id"), source);
        top.open();
        // A source without a stored row leaves the destination's top panel as it was.
        if (!top.isEmpty())
            blancExec(
                QStringLiteral("exec SP_TopPanel :@id_user, :@TopPanel, :@Top OUTPUT"),
                {{"id_user", dest}, {"TopPanel", top.fieldByName(QStringLiteral("TopPanel"))}, {"Top", QVariant()}});
    }
    // The grid columns: the source's first one only.
    blancExec(QStringLiteral("delete from position_table where id_user=:@dest"), {{"dest", dest}});
    blancExec(QStringLiteral("insert into position_table (Number, Field, visible, id_user) "
                             "select 1, p.Field, p.visible, :@dest from position_table p where p.id_user=:@source "
                             "order by p.Number, p.id limit 1"),
              {{"dest", dest}, {"source", source}});
    // The card-panel field.
    const QVariant appear = blancScalar(
        QStringLiteral("select field_name_eng from field_appearname where id_user=:@id limit 1"), {{"id", dest}});
    if (appear.isValid()) {
        blancExec(QStringLiteral("exec INSERT_APPEARNAME :@id_user, :@field"), {{"id_user", dest}, {"field", appear}});
        blancExec(QStringLiteral("exec INSERT_FORTASK :@id_user, :@field"), {{"id_user", dest}, {"field", appear}});
        // Both sides are lowered because the field name may be stored with different letter case
        // in the two tables. Without a caption the designer step is skipped.
        const QVariant caption = blancScalar(
            QStringLiteral("select Field_Name from field_name where lower(Field)=lower(:@field) order by id limit 1"),
            {{"field", appear}});
        if (caption.isValid())
            blancExec(QStringLiteral("exec UPDATE_POSITION_DESIGNER 1, 1, :@id_user, :@Field_Name"),
                      {{"id_user", dest}, {"Field_Name", caption}});
    }
    // The card window's place.
    blancExec(QStringLiteral("exec SAVE_POSITION_BLANC :@source, :@dest, :@form"),
              {{"source", source}, {"dest", dest}, {"form", QStringLiteral("frmContacts")}});
    // The task field.
    const QVariant task = blancScalar(
        QStringLiteral("select EngFieldName from tFieldsForTask where id_user=:@id limit 1"), {{"id", source}});
    if (task.isValid())
        blancExec(QStringLiteral("exec INSERT_FORTASK :@id_user, :@field"), {{"id_user", dest}, {"field", task}});
    // The title field.
    const QVariant title =
        blancScalar(QStringLiteral("select FieldNameEng from FieldNameUniqueContacts where id_user=:@id limit 1"),
                    {{"id", source}});
    if (title.isValid()) {
        // The old row is deleted only once the source is known to have a title field, so a source
        // without one does not cost the destination its own.
        blancExec(QStringLiteral("delete from FieldNameUniqueContacts where id_user=:@dest"), {{"dest", dest}});
        blancExec(
            QStringLiteral("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (:@dest, :@field)"),
            {{"dest", dest}, {"field", title}});
    }
    // Linked grids hang under the destination's first top-level linked grid.
    blancExec(QStringLiteral("update contacts_design d set LinkGridParent = coalesce("
                             " (select t.id from contacts_design t where t.id_user=:@dest and t.Name like 'LinkGrid%' "
                             "   and t.LinkGridParent=0 order by t.id limit 1), d.LinkGridParent) "
                             "where d.id_user=:@dest and d.Name like 'LinkGrid%' and d.LinkGridParent>0"),
              {{"dest", dest}});
    filtersMove(source, dest);
}

void CardTemplatesWindow::filtersMove(int source, int dest)
{
    db::Query filters(blancConn(),
                      QStringLiteral("select s.id_filtersname from FILTERS_NAME s where s.id_user=:@source and s.bitPreview = 0 "
                                     "and not exists (select 1 from FILTERS_NAME d where d.id_user=:@dest "
                                     "  and d.Name = s.Name) order by s.id_filtersname"));
    filters.setParam(QStringLiteral("source"), source);
    filters.setParam(QStringLiteral("dest"), dest);
    filters.open();
    for (filters.first(); !filters.eof(); filters.next()) {
        const QVariant old = filters.fieldByName(QStringLiteral("id_filtersname"));
        // The insert returns the new filter's id, and the four statements after it copy the child
        // rows under that id. If old filter 12 becomes 40, its conditions, contacts, steps and
        // results are read by 12 and written with 40.
        const QVariant id = blancScalar(
            QStringLiteral("insert into FILTERS_NAME (Name, Create_Date, id_user, id_tree) "
                           "select Name, Create_Date, :@dest, id_tree from FILTERS_NAME where id_filtersname=:@old "
                           "returning id_filtersname"),
            {{"dest", dest}, {"old", old}});
        blancExec(
            QStringLiteral(
                "insert into Filters (id_filtersname, Field_Name, Ifing, cr, AndField, id_step, id_user, Field_RealName, "
                " Field_RealIfing, AndField_Real, Field_CRReal, DeltaDay, ResultDate) "
                "select :@new, Field_Name, Ifing, cr, AndField, id_step, :@dest, Field_RealName, Field_RealIfing, "
                " AndField_Real, Field_CRReal, DeltaDay, ResultDate from Filters where id_filtersname=:@old order by id"),
            {{"new", id}, {"dest", dest}, {"old", old}});
        blancExec(QStringLiteral(
                      "insert into FILTERS_CONTACTS (id_contacts, id_filters, id_step) "
                      "select id_contacts, :@new, id_step from FILTERS_CONTACTS where id_filters=:@old order by id"),
                  {{"new", id}, {"old", old}});
        blancExec(
            QStringLiteral("insert into FILTERS_STEP (id_filtersname, id_tree, id_step) "
                           "select :@new, id_tree, id_step from FILTERS_STEP where id_filtersname=:@old order by id"),
            {{"new", id}, {"old", old}});
        // Only results belonging to the current session are copied, as picked out by
        // FilterResultSession().
        blancExec(QStringLiteral("insert into FILTERS_RESULT (id_filters, id_contacts) "
                                 "select :@new, id_contacts from FILTERS_RESULT where id_filters=:@old "
                                 "and crm_session=FilterResultSession() order by id"),
                  {{"new", id}, {"old", old}});
    }
}

void CardTemplatesWindow::userTaskMove(int source, int dest)
{
    // The destination's row is replaced, not merged. If the source has no row, the insert adds
    // nothing and the destination is left without one. templateAddMove has to run earlier, since
    // this replaces the row whole, TopPanel included.
    blancExec(QStringLiteral("delete from USER_CONSTANTS where id_user=:@dest"), {{"dest", dest}});
    blancExec(
        QStringLiteral("insert into USER_CONSTANTS (id_user, TopPanel, BeforeJob, AutoMessage) "
                       "select :@dest, TopPanel, BeforeJob, AutoMessage from USER_CONSTANTS where id_user=:@source "
                       "order by id limit 1"),
        {{"dest", dest}, {"source", source}});
    // The reminder settings of this workstation, defaults written where missing.
    Registry task(QStringLiteral("ReopenTask"));
    QStringList values;
    for (const auto& [key, fallback] :
         {std::pair{"FQ", "-1"}, std::pair{"bitStopped", "0"}, std::pair{"bitText", "0"}, std::pair{"bitBlick", "0"}}) {
        const QString k = QString::fromLatin1(key);
        if (!task.valueExists(k))
            task.writeString(k, QString::fromLatin1(fallback));
        values << task.readString(k);
    }
    // Kept for the user's next start as his own rows (read and taken by him
    // alone), with his name as the settings always carried it.
    blancExec(QStringLiteral("delete from tUserTaskSetting where id_user=:@dest"), {{"dest", dest}});
    // The name and id are selected from tUser, so an id with no user there inserts no row.
    blancExec(QStringLiteral("insert into tUserTaskSetting (FQ, bitStopped, bitText, bitBlick, UserName, id_user) "
                             "select :@FQ::varchar, :@bitStopped::varchar, :@bitText::varchar, :@bitBlick::varchar, "
                             "Name, id_user from tUser where id_user=:@dest"),
              {{"FQ", values[0]}, {"bitStopped", values[1]}, {"bitText", values[2]}, {"bitBlick", values[3]},
               {"dest", dest}});
}

void CardTemplatesWindow::templateAddButtons(int source, int dest)
{
    // The destination's buttons are replaced as a set; a source without buttons leaves the
    // destination with none.
    blancExec(QStringLiteral("delete from tUserButtons where id_user=:@dest"), {{"dest", dest}});
    blancExec(QStringLiteral("insert into tUserButtons (MenuItem, id_user) "
                             "select MenuItem, :@dest from tUserButtons where id_user=:@source order by id"),
              {{"dest", dest}, {"source", source}});
}

int CardTemplatesWindow::copyWholeSetup(int source, int dest)
{
    int withoutStatement = 0;
    // A database error passes on to the caller after the uncommitted copy is abandoned; unlike
    // bbSaveClick, nothing is caught or shown here. The returned count can be given to
    // labelsWithoutStatementText.
    inDestinationTransaction([&] {
        withoutStatement = templateBeginAllMove(source, dest);
        templateAddMove(source, dest);
    });
    return withoutStatement;
}
