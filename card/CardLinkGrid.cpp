// The card's link grids: the contact's additional information in two linked
// tables, typed in place or picked from a guide.
#include "card/CardLinkGrid.h"

#include "card/CardValueTable.h"
#include "card/ContactCardWindowShared.h"
#include "guides/MultiValueGuideDialog.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/Commands.h"

#include <QApplication>
#include <QChildEvent>
#include <QClipboard>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTreeView>

using namespace cardunit;

namespace {

// Result columns of both tables' queries.
enum LinkGridResultColumn { lgId = 0, lgName = 1, lgParent = 2, lgComment2 = 3 };

// The column order here is tied to LinkGridResultColumn and to columnFields(): id and id_parent
// are keys, the other eight are the typed fields. The text ends in a space because the where
// clause is appended directly to it.
const char* const kLinkGridSelect =
    "select id, name, id_parent, Comment2, Comment3, Comment4, Comment5, Comment6, Comment7, Comment8 "
    "from Contacts_AdditionalInfo ";

// Field indexes count the eight data fields, result columns also count id and id_parent. Field 0
// (name) is column 1; field 1 (Comment2) is 3 + 1 - 1 = 3, and field 7 (Comment8) is 3 + 7 - 1 =
// 9. Column 2, id_parent, is skipped this way.
int linkGridResultColumn(int fieldIndex)
{
    return fieldIndex == 0 ? lgName : lgComment2 + fieldIndex - 1;
}

// The inverse of linkGridResultColumn: column 1 gives 0 and column 9 gives 9 - 3 + 1 = 7. The key
// columns 0 and 2, and a column of -1 when nothing is focused, give -1, which callers take as "no
// data field".
int linkGridFieldIndex(int resultColumn)
{
    if (resultColumn == lgName)
        return 0;
    return resultColumn >= lgComment2 ? resultColumn - lgComment2 + 1 : -1;
}

// The grid's captions over the rows: the design's captions, the data
// fields as the column names of the stored layout.
class LinkGridCaptions : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QStringList captions;   // by result column
    QStringList names;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Both lists are filled by buildColumns and run parallel to the result columns. Until then
        // names is empty and the base class answers for the header.
        if (orientation == Qt::Horizontal && section >= 0 && section < names.size()) {
            if (role == Qt::DisplayRole)
                return captions.value(section);
            if (role == Qt::UserRole)
                return names.value(section);
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// The user may change link-grid rows: a role without AddInfoReadOnly, or
// the administrators' role.
db::Query rowsAllowedQuery()
{
    // Roles without an AddInfoReadOnly value count as allowed, because isnull turns NULL into 0.
    // One permitting role is enough, even if another role of the same user is read-only.
    db::Query right(cn(), QStringLiteral(
        "select (select count(id) from tRoleTablePanel where id_role in "
        "(select id_role from tUserRole where id_user=:@id_user) and isnull(AddInfoReadOnly,0)=0) >= 1 "
        "or (select count(id_role) from tuserrole where id_user=:@id_user and id_role=1) > 0 as Res"));
    right.setParam(QStringLiteral("id_user"), currentUserId);
    return right;
}

bool linkGridRowsAllowed()
{
    db::Query right = rowsAllowedQuery();
    right.open();
    // The statement has no from clause of its own, so it yields exactly one row and needs no check
    // for an empty result.
    return right.fieldByName(QStringLiteral("Res")).toBool();
}

// The design row of the grid: its id, the table it is and the captions.
db::Query designRowQuery(const QString& name)
{
    // The panel's name is matched against Name and NumberName joined together, without regard to
    // case: Name "Grid" with NumberName 3 answers to "grid3". When several rows match, one of the
    // current user sorts ahead of those of other users, and then the lower id wins; callers read
    // just the first row.
    db::Query q(cn(), QStringLiteral("select id, LinkGridParent, Field, LinkGridName2, LinkGridName3, LinkGridName4, "
                                      "LinkGridName5, LinkGridName6, LinkGridName7, LinkGridName8 from contacts_design "
                                      "where lower(trim(Name) || cast(NumberName as varchar(10)))=lower(:@Name) "
                                      "order by (id_user = :@id_user) desc, id"));
    q.setParam(QStringLiteral("Name"), name);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    return q;
}

// The columns filled from a guide.
db::Query guideColumnsQuery(const QString& name)
{
    // Gives one row per guided column, with the lowest LinkGridGuide id winning where a column is
    // listed twice. C is lower-cased for the lookup in buildColumns, and G falls back to 0 when
    // field_name has no matching field, so such a column stays open for typing.
    db::Query bound(cn(), QStringLiteral(
        "select distinct on (lower(l.LinkGridColumn)) lower(l.LinkGridColumn) as C, "
        "coalesce((select f.Guide from field_name f where lower(f.Field)=lower(trim(l.FieldGuide)) order by f.id "
        "limit 1), 0) as G from LinkGridGuide l where l.ComponentName=:@ComponentName "
        "order by lower(l.LinkGridColumn), l.id"));
    bound.setParam(QStringLiteral("ComponentName"), name);
    return bound;
}

} // namespace

const QStringList& LinkedTablesElement::columnFields()
{
    // The position in this list is the field index used by m_captions, m_guideBound and
    // linkGridResultColumn. A change of order here has to go together with kLinkGridSelect.
    static const QStringList fields = {QStringLiteral("name"),     QStringLiteral("Comment2"), QStringLiteral("Comment3"),
                                       QStringLiteral("Comment4"), QStringLiteral("Comment5"), QStringLiteral("Comment6"),
                                       QStringLiteral("Comment7"), QStringLiteral("Comment8")};
    return fields;
}

// The constructor makes the object a direct child of the panel, so a search of the direct children
// is enough and does not reach link grids nested deeper. A null panel gives nullptr, which lets
// callers pass on the result of a card lookup unchecked.
LinkedTablesElement* LinkedTablesElement::of(const QWidget* element)
{
    return element ? element->findChild<LinkedTablesElement*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The order matters: the model is set before buildColumns, which loads the first rows and restores
// the layout. The grid's signals are connected after that, so the first load does not run the
// handlers for editing or row changes.
LinkedTablesElement::LinkedTablesElement(ContactCardWindow* card, CardGridPanel* panel, const db::Query& design, int contact)
    : QObject(panel), m_card(card), m_panel(panel), m_contact(contact)
{
    setObjectName(QStringLiteral("linkGridRows"));
    // The panel's object name is the key to the design row, the guide bindings and the stored
    // layout.
    m_name = panel->objectName();
    m_rows = new db::ResultModel(this);
    auto* captions = new LinkGridCaptions(this);
    captions->setSourceModel(m_rows);
    m_view = captions;

    QWidget* bar = panel->toolBar();
    const bool allowed = linkGridRowsAllowed();
    // mayEdit reads this tag back, so the right is asked from the database once, when the grid is
    // made.
    bar->setProperty("tag", allowed ? 1 : 0);
    bar->setVisible(allowed);
    for (QAction* a : bar->actions()) {
        const QString n = a->objectName();
        // Actions are matched by object name. One with another name gets no handler here and is
        // left as it is.
        auto handler = n == QLatin1String("tbDel")   ? &LinkedTablesElement::tbDeleteInfoClick
                       : n == QLatin1String("tbAdd") ? &LinkedTablesElement::tbAddInfoClick
                       : n == QLatin1String("tbEdit") ? &LinkedTablesElement::tbEditInfoClick
                                                      : nullptr;
        if (handler)
            onTriggered(a, this, [this, handler] { (this->*handler)(); });
    }

    GridView* g = grid();
    g->setModel(m_view);
    buildColumns(design);
    // In-place typing needs a data column, the right to edit and a column not bound to a guide.
    // Guide-bound cells are changed through tbEditInfoClick instead.
    g->setCellEditableHook([this](int row, int column) {
        const int f = linkGridFieldIndex(column);
        return row >= 0 && f >= 0 && mayEdit() && !m_guideBound.value(f);
    });
    connect(g, &GridView::cellEdited, this,
            [this](int row, int column, const QVariant&, const QVariant& value) { cellEdited(row, column, value); });
    // Moving to another row of a first table refills its second table. While m_filling is set the
    // rows are being replaced or the focus restored, and the code doing that refreshes the second
    // table itself where needed.
    connect(g, &GridView::currentRowChanged, this, [this] {
        if (!m_filling && !isSecondTable())
            runCommand([this] { showLinkGridInfo(); });
    });
    connect(g->view(), &QAbstractItemView::doubleClicked, this, [this] { linkGridDblClick(); });
    // Kept as plain pointers so that eventFilter can compare addresses without going through
    // grid().
    m_treeView = g->view();
    m_viewport = g->view()->viewport();
    g->view()->installEventFilter(this);

    pmLinkGrid = new QMenu(g);
    pmLinkGrid->setObjectName(QStringLiteral("pmLinkGrid"));
    QAction* copy = pmLinkGrid->addAction(QStringLiteral("Копировать"));
    copy->setObjectName(QStringLiteral("pmLinkGridCopy"));
    QAction* paste = pmLinkGrid->addAction(QStringLiteral("Вставить"));
    paste->setObjectName(QStringLiteral("pmLinkGridPaste"));
    onTriggered(copy, this, &LinkedTablesElement::pmLinkGridCopyClick);
    onTriggered(paste, this, &LinkedTablesElement::pmLinkGridPasteClick);
    // The open cell editor offers the menu too.
    g->view()->viewport()->installEventFilter(this);
    g->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    // Offered while a cell is open for editing.
    connect(pmLinkGrid, &QMenu::aboutToShow, this, [this, copy, paste] {
        // Without an open editor both entries are hidden, so the menu follows the editor's state
        // at the moment of showing.
        const bool open = grid()->cellEditor() != nullptr;
        copy->setVisible(open);
        paste->setVisible(open);
    });
    connect(g->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (grid()->cellEditor())
            pmLinkGrid->popup(grid()->view()->viewport()->mapToGlobal(at));
    });
}

GridView* LinkedTablesElement::grid() const
{
    return m_panel->grid();
}

void LinkedTablesElement::buildColumns(const db::Query& design)
{
    // The design row is read again by name because the link-grid settings are needed here: the
    // parent link and the captions of columns two to eight.
    db::Query q = designRowQuery(m_name);
    q.open();
    m_captions.clear();
    m_guideBound.clear();
    if (!q.isEmpty()) {
        m_designId = q.fieldByName(QStringLiteral("id")).toInt();
        // A value above 0 makes this a second table. It has to be known before reopen below, which
        // chooses its query by it.
        m_parentDesignId = q.fieldByName(QStringLiteral("LinkGridParent")).toInt();
        m_captions << q.fieldByName(QStringLiteral("Field")).toString().trimmed();
        for (int i = 2; i <= 8; ++i)
            m_captions << q.fieldByName(QStringLiteral("LinkGridName%1").arg(i)).toString().trimmed();
    } else {
        // Without a design row m_designId stays 0: childTable then finds nothing, and adding and
        // deleting return at once. The element's own row supplies the first caption, and the seven
        // blank ones hide their columns further down.
        m_captions << design.fieldByName(QStringLiteral("Field")).toString().trimmed();
        for (int i = 2; i <= 8; ++i)
            m_captions << QString();
    }
    // The columns filled from a guide, read for all of them at once.
    QSet<QString> guided;
    db::Query bound = guideColumnsQuery(m_name);
    for (bound.open(); !bound.eof(); bound.next())
        if (db::flagValue(bound.fieldByName(QStringLiteral("G"))))
            guided.insert(bound.fieldByName(QStringLiteral("C")).toString());
    // Fills m_guideBound in field index order. The set holds lower-cased names from the query,
    // hence toLower here: "Comment2" is looked up as "comment2".
    for (const QString& field : columnFields())
        m_guideBound << guided.contains(field.toLower());

    auto* captions = static_cast<LinkGridCaptions*>(m_view);
    // These two lists go by result column, unlike m_captions, which goes by field index. id, name
    // and id_parent come first, and the loop appends Comment2 to Comment8 as columns 3 to 9.
    captions->captions = QStringList{QStringLiteral("id"), m_captions[0], QStringLiteral("id_parent")};
    captions->names = QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("id_parent")};
    for (int i = 1; i < 8; ++i) {
        captions->captions << m_captions[i];
        captions->names << columnFields()[i];
    }
    // The columns come with the first result; their least widths, given by
    // name beforehand, are fitted with it.
    GridView* g = grid();
    for (int f = 0; f < 8; ++f)
        g->setColumnWidth(linkGridResultColumn(f), 100);
    // A second table still has m_parentRow at -1 here, so it asks for the children of row -1 until
    // fill or showLinkGridInfo gives it a real one.
    reopen();
    g->restoreLayout(QStringLiteral("frmContacts\\") + m_name);
    // Visibility is set after restoreLayout, so a stored layout cannot bring the key columns into
    // view or show a column that has no caption in the design.
    g->setColumnVisible(lgId, false);
    g->setColumnVisible(lgParent, false);
    for (int f = 0; f < 8; ++f) {
        const int c = linkGridResultColumn(f);
        g->setColumnVisible(c, !m_captions[f].isEmpty());
        g->setColumnEditor(c, GridEditorKind::Text);
    }
    // Connected after the layout was restored, so restoring does not write the same layout back.
    // From then on a change of column width or order is saved at once.
    const auto saveLayout = [this] { grid()->saveLayout(QStringLiteral("frmContacts\\") + m_name); };
    connect(g->header(), &QHeaderView::sectionResized, this, saveLayout);
    connect(g->header(), &QHeaderView::sectionMoved, this, saveLayout);

    // The look of the element's component_position row.
    applyDesignFont(g, design);
}

bool LinkedTablesElement::mayEdit() const
{
    // isVisibleTo asks whether the tool bar itself is hidden within the panel. isVisible would
    // also fail while the card is not yet on screen.
    return !cardsReadOnly && !cardDesignMode && m_panel->toolBar()->property("tag").toInt() == 1
           && m_panel->toolBar()->isVisibleTo(m_panel);
}

int LinkedTablesElement::currentRowId() const
{
    // Works with source rows, the rows of m_rows, so sorting in the view does not change which id
    // is found.
    const int row = grid()->currentSourceRow();
    if (row < 0 || m_rows->isNull(row, lgId))
        return -1;
    return m_rows->value(row, lgId).toInt();
}

LinkedTablesElement* LinkedTablesElement::childTable() const
{
    // The link runs from the second table's design row to the id of the first, so a grid without a
    // design id cannot have one. If several rows name this grid as their parent, the lowest id is
    // taken.
    if (isSecondTable() || m_designId <= 0)
        return nullptr;
    db::Query q(cn(), QStringLiteral("select trim(Name) || cast(NumberName as varchar(50)) as N, LinkGridParent "
                                      "from contacts_design where LinkGridParent=:@id order by id"));
    q.setParam(QStringLiteral("id"), m_designId);
    q.open();
    if (q.isEmpty() || q.fieldByName(QStringLiteral("LinkGridParent")).isNull())
        return nullptr;
    return of(m_card->element(q.fieldByName(QStringLiteral("N")).toString()));
}

QString LinkedTablesElement::focusedField() const
{
    // With no column focused, or a key column, the index is -1 and the first field, name, is used.
    const int f = linkGridFieldIndex(grid()->focusedColumn());
    return columnFields()[f < 0 ? 0 : f];
}

void LinkedTablesElement::fill(int contact)
{
    m_contact = contact;
    if (isSecondTable()) {
        // Reset first, so that when the first table cannot be found the old parent row is not kept
        // and the grid does not go on listing its children.
        m_parentRow = -1;
        db::Query q(cn(), QStringLiteral("select trim(Name) || cast(NumberName as varchar(50)) as N "
                                          "from contacts_design where id=:@id"));
        q.setParam(QStringLiteral("id"), m_parentDesignId);
        q.open();
        // Takes the row focused in the first table at this moment, so the first table has to be
        // filled before the second. fillListElements keeps that order.
        if (!q.isEmpty())
            if (LinkedTablesElement* first = of(m_card->element(q.fieldByName(QStringLiteral("N")).toString())))
                m_parentRow = first->currentRowId();
    }
    reopen();
}

void LinkedTablesElement::readAhead(db::Round& round, const QString& name, int contact)
{
    // These builders are the ones the constructor and buildColumns use, so the round asks the same
    // questions with the same parameters. A query changed in one of those places without its
    // builder would no longer match.
    round.addShared(rowsAllowedQuery());
    round.addShared(designRowQuery(name));
    round.addShared(guideColumnsQuery(name));
    round.addShared(rowsQuery(contact));   // the rows a first-level grid is made with
}

db::Query LinkedTablesElement::rowsQuery(int contact)
{
    // id_parent=0 marks a first-level row; tbAddInfoClick inserts the same 0 for a first table.
    db::Query q(cn(), QString::fromLatin1(kLinkGridSelect)
                          + QStringLiteral("where id_contacts=:@id_contacts and id_parent=0 order by id"));
    q.setParam(QStringLiteral("id_contacts"), contact);
    return q;
}

void LinkedTablesElement::reopen(int keepId)
{
    // A second table replaces the statement and goes by the parent row alone, without the contact.
    db::Query q = rowsQuery(m_contact);
    if (isSecondTable()) {
        q.setSQL(QString::fromLatin1(kLinkGridSelect) + QStringLiteral("where id_parent=:@id order by id"));
        q.setParam(QStringLiteral("id"), m_parentRow);
    }
    q.open();
    // The focused column is read before the result is replaced, because the new rows reset the
    // focus. selectRow puts it back.
    const int column = grid()->focusedColumn();
    // While the flag is set, row changes do not reach showLinkGridInfo. Reopening a first table
    // therefore does not refresh its second table; a caller that moves to another row has to call
    // showLinkGridInfo afterwards.
    m_filling = true;
    // An open editor belongs to a cell of the old rows, so it is closed without taking its text
    // before they go.
    grid()->cancelCellEditor();
    m_rows->setResult(q.result());
    m_filling = false;
    selectRow(keepId, column);
}

void LinkedTablesElement::selectRow(int id, int column)
{
    // The first row is the fallback. With the ids 5, 8, 9 in the result, id 8 selects row 1, while
    // id 7 or the default -1 selects row 0. An empty result leaves -1 and nothing is focused.
    int target = m_rows->rowCount() > 0 ? 0 : -1;
    for (int r = 0; r < m_rows->rowCount() && id > 0; ++r)
        if (m_rows->value(r, lgId).toInt() == id) {
            target = r;
            break;
        }
    if (target < 0)
        return;
    m_filling = true;
    grid()->setCurrentSourceRow(target);
    // The focused column stays.
    const QModelIndex cell = grid()->gridModel()->indexForSourceRow(target, column);
    // NoUpdate moves just the current cell and leaves the selection as setCurrentSourceRow made
    // it.
    if (column >= 0 && cell.isValid())
        grid()->view()->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    m_filling = false;
}

void LinkedTablesElement::showLinkGridInfo()
{
    if (isSecondTable())
        return;
    if (LinkedTablesElement* child = childTable()) {
        // With no row focused this is -1, the same value fill uses for "no parent". The child gets
        // the contact too, so both tables refer to the same one.
        child->m_parentRow = currentRowId();
        child->m_contact = m_contact;
        child->reopen();
    }
}

void LinkedTablesElement::tbAddInfoClick()
{
    // Rows are added for the contact open in the card, so one has to be open, and the grid needs a
    // design row of its own.
    if (openContactId <= 0 || m_designId <= 0)
        return;
    if (isSecondTable() && m_parentRow < 0)
        return;   // the first table has no row to add below
    db::Query ins(cn(), QStringLiteral("insert into Contacts_AdditionalInfo (id_contacts, name, comment, id_parent) "
                                        "values (:@id_contacts, '', '', :@id_parent) returning id"));
    ins.setParam(QStringLiteral("id_contacts"), openContactId);
    ins.setParam(QStringLiteral("id_parent"), isSecondTable() ? m_parentRow : 0);
    // The statement inserts but also returns the new id, so it is opened like a select instead of
    // being run with execSQL.
    ins.open();
    const int id = ins.fieldByName(QStringLiteral("id")).toInt();
    // The new row belongs to the open contact, so the grid must list that contact too, or reopen
    // would not find the row to focus.
    m_contact = openContactId;
    runCommand([&] {
        // reopen focuses the new row with its signal held back, so the second table is refreshed
        // by hand to follow it. For a second table showLinkGridInfo returns at once.
        reopen(id);
        showLinkGridInfo();
    });
    if (id > 0)
        tbEditInfoClick();
}

void LinkedTablesElement::tbDeleteInfoClick()
{
    const int id = currentRowId();
    if (openContactId <= 0 || m_designId <= 0)
        return;
    if (id <= 0) {
        shared::showMessage(QStringLiteral("Строка не выбрана: удалять нечего."));
        return;
    }
    // Counted first to tell the user why nothing is deleted. The delete statement repeats the
    // condition, so a row that gains a child between the two statements is still kept.
    if (!isSecondTable()) {
        db::Query count(cn(), QStringLiteral("select count(id) as Res from Contacts_AdditionalInfo where id_parent=:@id"));
        count.setParam(QStringLiteral("id"), id);
        count.open();
        if (count.fieldByName(QStringLiteral("Res")).toInt() > 0) {
            shared::showMessage(QStringLiteral("У данной записи есть подчиненные записи. Удаление не произведено."));
            return;
        }
    }
    // A second-level row is deleted only while it is still below its row.
    db::Query del(cn(), isSecondTable()
                            ? QStringLiteral("delete from Contacts_AdditionalInfo where id=:@id and id_parent=:@parent")
                            : QStringLiteral("delete from Contacts_AdditionalInfo where id=:@id and not exists "
                                             "(select 1 from Contacts_AdditionalInfo c where c.id_parent=:@id)"));
    del.setParam(QStringLiteral("id"), id);
    if (isSecondTable())
        del.setParam(QStringLiteral("parent"), m_parentRow);
    del.execSQL();
    // The deleted row cannot be kept in focus, so reopen falls back to the first row and the
    // second table is refreshed for that one.
    runCommand([&] {
        reopen();
        showLinkGridInfo();
    });
}

void LinkedTablesElement::tbEditInfoClick()
{
    const int id = currentRowId();
    if (id <= 0) {
        shared::showMessage(QStringLiteral("Строка не выбрана: редактировать нечего."));
        return;
    }
    // Taken before anything opens, since a dialog or an editor may move the focus.
    const QString column = focusedField();
    db::Query link(cn(), QStringLiteral("select id, FieldGuide, LinkGridColumn from LinkGridGuide "
                                         "where ComponentName=:@ComponentName and lower(LinkGridColumn)=lower(:@LinkGridColumn)"));
    link.setParam(QStringLiteral("ComponentName"), m_name);
    link.setParam(QStringLiteral("LinkGridColumn"), column);
    link.open();
    if (link.isEmpty()) {
        // A column typed in the grid itself: its cell opens for typing.
        const int row = grid()->currentSourceRow();
        // When the focus is on no data column, the cell of the name column opens, the same
        // fallback that focusedField uses.
        const int cell = linkGridFieldIndex(grid()->focusedColumn()) >= 0 ? grid()->focusedColumn() : int(lgName);
        // An editor that is already open is left alone. The message appears when the grid refuses
        // the cell, for example because the editable hook said no.
        if (!grid()->cellEditor() && !grid()->editCell(row, cell))
            shared::showMessage(QStringLiteral("Эту ячейку изменить нельзя."));
        return;
    }
    db::Query guide(cn(), QStringLiteral("select Guide, Field_Name, Field from field_name where lower(Field)=lower(:@Field)"));
    guide.setParam(QStringLiteral("Field"), link.fieldByName(QStringLiteral("FieldGuide")).toString().trimmed());
    guide.open();
    if (guide.isEmpty() || !db::flagValue(guide.fieldByName(QStringLiteral("Guide"))) || openContactId <= 0)
        return;
    MultiValueGuideDialog* w = MultiValueGuideDialog::instance();
    if (!w)
        w = new MultiValueGuideDialog;
    // The window may be one that already exists and holds the settings of an earlier use, so the
    // fields are set afresh before exec.
    w->writesAddInfo = true;
    w->editedFieldName = guide.fieldByName(QStringLiteral("Field")).toString().trimmed();
    w->fieldCaption = guide.fieldByName(QStringLiteral("Field_Name")).toString();
    w->targetContactId = openContactId;
    w->guideValueId = -1;
    w->multiSelect = false;
    w->addInfoId = id;
    w->addInfoColumn = column;
    w->onApplied = nullptr;
    w->exec();
    // The edited row keeps its id and its focus, so the second table still lists the right
    // children and needs no refresh.
    runCommand([&] { reopen(id); });
}

void LinkedTablesElement::linkGridDblClick()
{
    // Only while the tool bar is offered (not on a read-only card).
    if (!mayEdit() || cardDesignMode)
        return;
    tbEditInfoClick();
}

void LinkedTablesElement::cellEdited(int sourceRow, int column, const QVariant& newValue)
{
    const int f = linkGridFieldIndex(column);
    if (f < 0 || sourceRow < 0)
        return;
    const int id = m_rows->value(sourceRow, lgId).toInt();
    // A null value becomes an empty string, so the write and the model get the same text.
    const QString text = newValue.isNull() ? QString() : newValue.toString();
    showingDbError([&] {
        // The database comes first: the model takes the new text after the write has gone through,
        // so the grid does not show a value that failed to be stored.
        ContactCardWindow::linkGridEdited(id, columnFields()[f], text);
        m_rows->setValue(sourceRow, column, text);
    });
}

void LinkedTablesElement::pmLinkGridCopyClick()
{
    // An open editor copies its own selected text. Without one, the whole value of the focused
    // cell goes to the clipboard.
    if (auto* editor = qobject_cast<QLineEdit*>(grid()->cellEditor())) {
        editor->copy();
        return;
    }
    const int row = grid()->currentSourceRow();
    const int column = grid()->focusedColumn();
    if (row >= 0 && column >= 0)
        QApplication::clipboard()->setText(m_rows->value(row, column).toString());
}

void LinkedTablesElement::pmLinkGridPasteClick()
{
    // Pasting goes into an open editor alone, so the text is stored through the normal end of
    // editing and its checks.
    if (auto* editor = qobject_cast<QLineEdit*>(grid()->cellEditor()))
        editor->paste();
}

bool LinkedTablesElement::eventFilter(QObject* o, QEvent* e)
{
    // Compared with the watched objects only: events also arrive while the
    // element is being destroyed, and a card being destroyed (no longer the
    // open card) keeps no last link grid.
    if (o == m_treeView && e->type() == QEvent::FocusOut && ContactCardWindow::instance() == m_card)
        m_card->lastFocusedLinkGrid = static_cast<QWidget*>(o);
    // A cell editor is created as a child of the viewport, and this event arrives once it is set
    // up. That is the point to replace the line edit's own context menu.
    if (o == m_viewport && e->type() == QEvent::ChildPolished) {
        auto* editor = qobject_cast<QLineEdit*>(static_cast<QChildEvent*>(e)->child());
        // The policy test also serves as a mark: an editor that already has the custom policy was
        // connected before and is not connected twice.
        if (editor && editor == grid()->cellEditor() && editor->contextMenuPolicy() != Qt::CustomContextMenu) {
            editor->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(editor, &QWidget::customContextMenuRequested, this, [this, editor](const QPoint& at) {
                // An earlier showing may have left the entries hidden, so they are made visible
                // before the menu pops up.
                for (QAction* a : pmLinkGrid->actions())
                    a->setVisible(true);
                pmLinkGrid->popup(editor->mapToGlobal(at));
            });
        }
    }
    // The filter just watches. The event goes on to the view or the viewport as usual.
    return QObject::eventFilter(o, e);
}

// ---------------------------------------------------------------------------
// The card's side

bool ContactCardWindow::isLinkGridColumnGuide(const QString& componentName, const QString& column)
{
    // Goes in two steps: LinkGridGuide names the field behind the column, and that field's row in
    // field_name says whether it is a guide. A missing row in either table gives false.
    db::Query link(cn(), QStringLiteral("select id, FieldGuide, LinkGridColumn from LinkGridGuide "
                                         "where ComponentName=:@ComponentName and lower(LinkGridColumn)=lower(:@LinkGridColumn)"));
    link.setParam(QStringLiteral("ComponentName"), componentName);
    link.setParam(QStringLiteral("LinkGridColumn"), column);
    link.open();
    if (link.isEmpty())
        return false;
    db::Query guide(cn(), QStringLiteral("select Guide, Field_Name, Field from field_name where lower(Field)=lower(:@Field)"));
    guide.setParam(QStringLiteral("Field"), link.fieldByName(QStringLiteral("FieldGuide")).toString().trimmed());
    guide.open();
    return !guide.isEmpty() && db::flagValue(guide.fieldByName(QStringLiteral("Guide")));
}

bool ContactCardWindow::linkGridEdited(int rowId, const QString& column, const QString& value)
{
    // The column name becomes part of the statement's text, which a parameter cannot do, so it has
    // to be one of the eight known fields.
    if (!LinkedTablesElement::columnFields().contains(column, Qt::CaseInsensitive))
        return false;
    // A quoted name is case-sensitive in PostgreSQL, while names created without quotes are stored
    // in lower case. "Comment2" therefore has to be written as "comment2".
    const QString c = db::Connection::quoteIdent(column.toLower());
    // An unchanged value writes nothing.
    db::Query q(cn(), QStringLiteral("update Contacts_AdditionalInfo set %1=:@Value where id=:@id "
                                      "and %1 is distinct from cast(:@Value as varchar)")
                          .arg(c));
    q.setParam(QStringLiteral("Value"), value);
    q.setParam(QStringLiteral("id"), rowId);
    // False means that no row changed: the text was the same or the id does not exist. "is
    // distinct from" treats NULL as a value, so a stored NULL still counts as different from typed
    // text.
    return q.execSQL() > 0;
}

void ContactCardWindow::fillListElements(bool madeFilled)
{
    // Second tables are set aside and filled last, because fill reads the focused row of their
    // first table and the child widgets come in no order that guarantees it. With madeFilled the
    // first tables and value tables already have their rows and are skipped, but second tables are
    // still filled.
    QList<LinkedTablesElement*> second;
    for (QWidget* w : surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (LinkedTablesElement* g = LinkedTablesElement::of(w)) {
            if (g->isSecondTable())
                second << g;
            else if (!madeFilled)
                runCommand([&] { g->fill(openContactId); });
        } else if (ValueTableElement* t = ValueTableElement::of(w); t && !madeFilled) {
            runCommand([&] { t->fill(openContactId); });
        }
    }
    for (LinkedTablesElement* g : second)
        runCommand([&] { g->fill(openContactId); });
}
