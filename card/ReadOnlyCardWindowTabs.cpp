// The read-only card's tabs: letters, history and one tab per page.
#include "card/ReadOnlyCardWindow.h"

#include "card/CardHost.h"
#include "card/CardMailTab.h"
#include "card/CardPageTab.h"
#include "card/ContactPickerDialog.h"
#include "card/Log.h"
#include "card/PageTabImages.h"
#include "card/ContactCardWindow.h"
#include "card/ContactCardWindowShared.h"
#include "card/PageCommands.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"

#include <QAction>
#include <QMenu>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

using cardunit::userQuery;

namespace {

// Asked of the session at each call and not kept, so a query takes the connection the session
// gives at that moment.
db::Connection& roTabsCn()
{
    return session::connection();
}

// Captions of a result's columns by their names.
class ReadOnlyCaptionModel final : public QIdentityProxyModel {
public:
    // The keys of `captions` must be lower case: headerData() lowers the column name before the
    // lookup, so a key with a capital would never match.
    ReadOnlyCaptionModel(db::ResultModel* source, QHash<QString, QString> captions, QObject* parent)
        : QIdentityProxyModel(parent), m_rows(source), m_captions(std::move(captions))
    {
        setSourceModel(source);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        const QVariant name = QIdentityProxyModel::headerData(section, o, Qt::DisplayRole);
        // A column without a caption keeps its database name. "FromDateCreate" is looked up as
        // "fromdatecreate" and shows "Дата"; "id_post_pop3" has no entry and shows as it is.
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            return m_captions.value(name.toString().toLower(), name.toString());
        // The untranslated name stays readable under UserRole, so a column can still be told by
        // its name after its heading has changed.
        if (o == Qt::Horizontal && role == Qt::UserRole)
            return name;
        return QIdentityProxyModel::headerData(section, o, role);
    }
    // The letter kind as its picture, not its number.
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The column is found by name, not by position, so the order of the result's columns does
        // not matter. The name comes from the base class because this class's own headerData()
        // would answer with the caption "Тип".
        const QString column = QIdentityProxyModel::headerData(index.column(), Qt::Horizontal, Qt::DisplayRole)
                                   .toString();
        if (column.compare(QLatin1String("ImageIndex"), Qt::CaseInsensitive) == 0) {
            // No text for this column, so the number does not stand beside the picture.
            if (role == Qt::DisplayRole)
                return QVariant();
            // The number is read through the base class, as this method itself returns nothing for
            // the display role. A null value counts as 0.
            if (role == Qt::DecorationRole)
                return mailKindIcon(QIdentityProxyModel::data(index, Qt::DisplayRole).toInt());
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    db::ResultModel* m_rows;
    QHash<QString, QString> m_captions;
};

// A tab with its bold caption line over a grid.
GridView* roCaptionedGrid(QWidget* tab, QLabel** caption, const QString& captionName, const QString& gridName)
{
    auto* lay = new QVBoxLayout(tab);
    lay->setContentsMargins(0, 0, 0, 0);
    *caption = new QLabel(tab);
    (*caption)->setObjectName(captionName);
    (*caption)->setFixedHeight(33);
    // A copy of the label's font is changed and set back, so the family and size stay as they were
    // and only the weight differs.
    QFont f = (*caption)->font();
    f.setBold(true);
    (*caption)->setFont(f);
    lay->addWidget(*caption);
    auto* grid = new GridView(tab);
    grid->setObjectName(gridName);
    grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lay->addWidget(grid);
    return grid;
}

// Shows exactly the named columns and hides the rest, comparing names without regard to case. It
// walks the columns the model has now, so it has to run after each setResult(). Hidden columns
// stay in the model and can still be read from it. Without a source model it does nothing.
void roHideAllBut(GridView* grid, const QStringList& shown)
{
    for (int c = 0; grid->sourceModel() && c < grid->sourceModel()->columnCount(); ++c)
        grid->setColumnVisible(c, shown.contains(grid->columnName(c), Qt::CaseInsensitive));
}

} // namespace

// Each of the two tabs gets a result model under a caption model: the first holds the rows, the
// second only changes how they show. The rows come later, from loadMail() and
// openHistoryContacts(), which put a new result into the same model, so the grids are never given
// another one. tabsheetContactsPlus must exist before this runs.
void ReadOnlyCardWindow::buildFixedTabs()
{
    tabsheetContactsAdditional = new QWidget;
    tabsheetContactsAdditional->setObjectName(QStringLiteral("tabsheetContactsAdditional"));
    gridPost = roCaptionedGrid(tabsheetContactsAdditional, &pnlTopName, QStringLiteral("pnlTopName"),
                               QStringLiteral("gridPost"));
    m_mail = new db::ResultModel(this);
    gridPost->setModel(new ReadOnlyCaptionModel(m_mail,
                                           {{QStringLiteral("imageindex"), QStringLiteral("Тип")},
                                            {QStringLiteral("from"), QStringLiteral("Отправитель")},
                                            {QStringLiteral("to"), QStringLiteral("Получатель")},
                                            {QStringLiteral("subject"), QStringLiteral("Тема")},
                                            {QStringLiteral("fromdatecreate"), QStringLiteral("Дата")},
                                            {QStringLiteral("size"), QStringLiteral("Размер")},
                                            {QStringLiteral("body"), QStringLiteral("Текст письма")}},
                                           this));
    connect(gridPost->view(), &QAbstractItemView::doubleClicked, this, [this] { gridPostDblClick(); });
    tabsheetContactsPlus->addTab(tabsheetContactsAdditional, QStringLiteral("Почта"));

    tabsheetContactsAdditionalSub = new QWidget;
    tabsheetContactsAdditionalSub->setObjectName(QStringLiteral("tabsheetContactsAdditionalSub"));
    treeHistiry = roCaptionedGrid(tabsheetContactsAdditionalSub, &pnlText, QStringLiteral("pnlText"),
                                  QStringLiteral("treeHistiry"));
    m_history = new db::ResultModel(this);
    treeHistiry->setModel(new ReadOnlyCaptionModel(m_history,
                                              {{QStringLiteral("date"), QStringLiteral("Дата")},
                                               {QStringLiteral("message"), QStringLiteral("Текст")},
                                               {QStringLiteral("notes"), QStringLiteral("Напоминание")},
                                               {QStringLiteral("username"), QStringLiteral("Пользователь")}},
                                              this));
    tabsheetContactsPlus->addTab(tabsheetContactsAdditionalSub, QStringLiteral("История контакта"));
}

std::function<void(const QString& html, qint64 idPostPop3, bool attachments)> ReadOnlyCardWindow::showLetter;

// Reads the letter from m_mail itself, not through the grid's columns: Body, id_post_pop3 and
// ResAt are not among the columns loadMail() leaves visible.
void ReadOnlyCardWindow::gridPostDblClick()
{
    const int row = gridPost->currentSourceRow();
    // A negative row means no letter is current. The handler is tested too, because calling an
    // empty std::function throws.
    if (row < 0 || !showLetter)
        return;
    showLetter(m_mail->value(row, QStringLiteral("Body")).toString(),
               m_mail->value(row, QStringLiteral("id_post_pop3")).toLongLong(),
               m_mail->value(row, QStringLiteral("ResAt")).toInt() != 0);
}

void ReadOnlyCardWindow::loadMail(int idContacts)
{
    db::Query q(roTabsCn(), QStringLiteral("exec SELECT_HISTORY_OUTBOX :@id_user, :@id_contacts"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("id_contacts"), idContacts);
    q.open();
    // The result goes in before the columns are hidden, since roHideAllBut() works on the columns
    // of the loaded result.
    m_mail->setResult(q.result());
    roHideAllBut(gridPost, {QStringLiteral("ImageIndex"), QStringLiteral("From"), QStringLiteral("To"),
                            QStringLiteral("Subject"), QStringLiteral("FromDateCreate"), QStringLiteral("Size")});
    captionLine(pnlTopName, false);
}

void ReadOnlyCardWindow::openHistoryContacts(int idContacts)
{
    // The first half takes the entries without a user task (id_usertask null or 0) and gives them
    // an empty note; the second takes those with one and brings the note from usertask. The two
    // conditions exclude each other, so "union all" cannot repeat an entry. "order by 2" sorts the
    // whole union by its second column, the date, newest first.
    db::Query q(roTabsCn(), QStringLiteral(
        "select id, date, Message, UserName(Id_User) as UserName, Id_Contacts, coalesce(id_usertask,0) as id_usertask, "
        "''::varchar as Notes from HistoryContacts where Id_Contacts=:@c and coalesce(id_usertask,0)=0 "
        "union all "
        "select hk.id, hk.date, hk.Message, UserName(hk.Id_User), hk.Id_Contacts, coalesce(hk.id_usertask,0), "
        "u.notes::varchar from HistoryContacts hk join usertask u on u.id_usertask=hk.id_usertask "
        "where hk.Id_Contacts=:@c and coalesce(hk.id_usertask,0)<>0 "
        "order by 2 desc"));
    q.setParam(QStringLiteral("c"), idContacts);
    q.open();
    m_history->setResult(q.result());
    roHideAllBut(treeHistiry, {QStringLiteral("date"), QStringLiteral("Message"), QStringLiteral("Notes"),
                               QStringLiteral("UserName")});
    captionLine(pnlText, false);
}

// The top panel switch decides first: when on, the label takes the first row of
// SELECT_FIELDS_VALUE, whatever the count of title fields. When off, a user with at least one
// title field gets the contact's display name. With neither, no text is set, and `clearFirst`
// decides whether the label is emptied or keeps what it had.
void ReadOnlyCardWindow::captionLine(QLabel* panel, bool clearFirst)
{
    if (clearFirst)
        panel->clear();
    const int c = openContactId;
    // The user's switch and whether he has a title field, in one statement.
    db::Query facts(roTabsCn(), QStringLiteral(
        "select (select uc.TopPanel from user_constants uc where uc.id_user=:@id_user limit 1) as TopPanel, "
        "(select count(*) from Field_AppearName a where a.id_user=:@id_user) as A"));
    // The statement selects two subqueries with no table of its own, so it gives one row even for
    // a user without a user_constants row; TopPanel is then null and the count is still a number.
    facts.setParam(QStringLiteral("id_user"), currentUserId);
    facts.open();
    const bool topPanel = facts.flag(QStringLiteral("TopPanel"));
    const bool appear = facts.fieldByName(QStringLiteral("A")).toInt() > 0;
    if (appear && !topPanel) {
        // The contact named as every window names it.
        QString text;
        try {
            text = ContactPickerDialog::contactDisplayName(roTabsCn(), currentUserId, c);
        } catch (const db::DbError& err) {
            // A failed name lookup costs only the caption, which is then set empty. A lost
            // connection is passed on, as the queries that follow would fail as well.
            if (err.connectionLost())
                throw;
        }
        panel->setText(text);
    } else if (topPanel) {
        db::Query v(roTabsCn(), QStringLiteral("exec SELECT_FIELDS_VALUE :@id_contacts, :@id_user"));
        v.setParam(QStringLiteral("id_contacts"), c);
        v.setParam(QStringLiteral("id_user"), currentUserId);
        v.open();
        // Only the first row is used; with no rows the label is left alone.
        if (!v.isEmpty())
            panel->setText(v.fieldByName(QStringLiteral("Field_Value")).toString().trimmed());
    }
}

// ---------------------------------------------------------------------------
// Page tabs

namespace {

// One row with two facts: how many times the user holds role 1, and the highest VisibleUserPage
// among his roles, so a single role that grants it is enough. createPagesFromBase() and
// readAheadTabs() both take the query from here, which keeps the statement read ahead identical to
// the one opened later.
db::Query roRightQuery()
{
    return userQuery(QStringLiteral(
        "select (select count(id_role) from tUserRole where id_user=:@id_user and id_role=1) as KOL, "
        "(select max(coalesce(VisibleUserPage,0)::integer) from tRoleTablePanel "
        "where id_role in (select id_role from tUserRole where id_user=:@id_user)) as RES"));
}

// A user can reach one page through several roles; the grouping makes that one row, and so one
// tab. The maximum lets the stricter role win: OnlyRead 0 in one role and 1 in another gives 1.
// Pages marked as deleted are left out.
db::Query roPagesQuery()
{
    return userQuery(QStringLiteral(
        "select pn.id, pn.name, pn.NameRus, pn.ImageInt, max(coalesce(up.OnlyRead,0)::integer) as OnlyRead "
        "from tUserPage up join PageName pn on pn.id=up.id_page "
        "where coalesce(pn.deletepages,0)=0 and up.id_role in (select id_role from tUserRole where id_user=:@id_user) "
        "group by pn.id, pn.name, pn.NameRus, pn.ImageInt order by pn.id"));
}

// Sorted by position because orderTabs() moves the tabs one after another in this order, from left
// to right.
db::Query roOrderQuery()
{
    return userQuery(QStringLiteral("select pagename, PageIndex from pagepositionindex "
                                    "where id_user=:@id_user order by PageIndex"));
}

} // namespace

void ReadOnlyCardWindow::readAheadTabs(db::Round& round, bool withPages)
{
    if (withPages) {
        round.add(roRightQuery());
        round.add(roPagesQuery());
    }
    round.add(roOrderQuery());
}

// Adds one tab per page the user's roles reach. For each it lists the columns, numbers them,
// attaches the model, restores the stored layout and last corrects the visibility. Tabs are only
// added, never removed, so a second run on the same window would double them.
void ReadOnlyCardWindow::createPagesFromBase()
{
    db::Query right = roRightQuery();
    right.open();
    // Read before the loop, which needs it for each tab's user column. Either fact is enough: KOL
    // 0 with RES 1 shows the column; KOL 0 with a null RES counts as 0 and hides it.
    m_userColumn = right.fieldByName(QStringLiteral("KOL")).toInt() > 0 || right.fieldByName(QStringLiteral("RES")).toInt() == 1;

    db::Query pages = roPagesQuery();
    pages.open();
    // One query object serves all pages and is opened again with each page's name. Fields belong
    // to a page by name, compared without case or outer blanks. FieldDop is filled for pictures
    // only: a field "Photo" of type image gives "Photofiles".
    db::Query fields(roTabsCn(), QStringLiteral(
        "select pf.*, case lower(btrim(pf.StringType)) when 'image' then btrim(pf.Field) || 'files' else '' end as FieldDop "
        "from PageField pf where lower(btrim(pf.PageName))=lower(btrim(:@PageName)) and coalesce(pf.DeletePages,0)=0 "
        "order by pf.id"));
    for (; !pages.eof(); pages.next()) {
        const QString name = pages.fieldByName(QStringLiteral("name")).toString().trimmed();
        auto* tab = new CardPageTab(roTabsCn(), pages.fieldByName(QStringLiteral("id")).toInt(), name,
                                     pages.fieldByName(QStringLiteral("NameRus")).toString());
        tabsheetContactsPlus->addTab(tab, pagetabimages::icon(pages.fieldByName(QStringLiteral("ImageInt")).toInt()),
                                     tab->caption());
        // m_pageOnlyRead carries the right stored for the page, while m_readOnly is set for every
        // tab of this window whatever that right says.
        tab->m_pageOnlyRead = pages.fieldByName(QStringLiteral("OnlyRead")).toInt() > 0;
        tab->m_readOnly = true;
        tab->setProperty("Tag", tab->m_pageOnlyRead ? 1 : 0);
        tab->toolBar()->hide();
        tab->m_allPanel->hide();
        // Nothing is added here: the add menu's rows stay out of reach.
        for (QAction* add : tab->addMenu()->actions())
            add->setEnabled(false);

        // The id, each field's column (two for a picture or a nomenclature
        // item), then the user who wrote the row.
        QList<PageColumn> cols;
        cols << pageIdColumn();
        // Closed first, because the previous page's result is still open when the next name is
        // set.
        fields.close();
        fields.setParam(QStringLiteral("PageName"), name);
        fields.open();
        for (; !fields.eof(); fields.next()) {
            PageColumn c = pageFieldColumn(fields);
            c.locked = true;
            // Such a field becomes two columns: its own value, marked with tag -1 and hidden
            // below, and the item's name beside it. The "continue" keeps the first from being
            // added again further down.
            if (c.stringType == QLatin1String("bigint")) {
                c.tag = -1;
                cols << c << pageItemNameColumn(c);
                continue;
            }
            cols << c;
            if (c.stringType == QLatin1String("image")) {
                PageColumn file = pageFileColumn(c, fields.fieldByName(QStringLiteral("FieldDop")).toString());
                // With the type emptied, the file column does not match the "image" test in the
                // style hook, so its own text is not replaced.
                file.stringType.clear();
                cols << file;
            }
        }
        PageColumn user;
        user.dataField = QStringLiteral("TURNAME");
        user.caption = QStringLiteral("Пользователь");
        user.componentName = QStringLiteral("_TURNAME_");
        user.locked = true;
        cols << user;
        // Numbered only when the list is complete, since some fields take two places. An id, a
        // bigint field and a text field give id 0, value 1, item name 2, text 3 and TURNAME 4.
        for (int i = 0; i < cols.size(); ++i)
            cols[i].gridColumn = i;
        tab->m_columns = cols;
        GridView* grid = tab->grid();
        grid->setModel(tab->m_shown);
        grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // A starting width, set before restoreLayout() so that stored widths can replace it.
        for (int i = 0; i < cols.size(); ++i)
            grid->setColumnWidth(i, 100);
        // The hook looks the column up in the tab on each call instead of keeping a copy, so it
        // follows m_columns.
        grid->setCellStyleHook([tab](GridView::CellStyle& s) {
            const PageColumn* c = tab->columnAt(s.column);
            if (!c)
                return;
            if (c->autoCalc)
                s.background = QColor(233, 233, 237);
            // The cell tells only whether a picture is there: an empty value reads "файла нет",
            // any other "загружен".
            if (c->stringType == QLatin1String("image"))
                s.text = s.text.isEmpty() ? QStringLiteral("файла нет") : QStringLiteral("загружен");
        });
        // The key must stay the same as in saveRegAllPages(), or the saved layouts are no longer
        // found.
        grid->restoreLayout(QStringLiteral("NewPages\\") + grid->objectName());
        // Comes after restoreLayout(), which could otherwise bring back a hidden column or show
        // the user column to someone without the right to it.
        for (const PageColumn& c : std::as_const(tab->m_columns)) {
            if (c.dataField == QLatin1String("id") || c.tag == -1)
                grid->setColumnVisible(c.gridColumn, false);   // whatever the layout says
            else if (c.dataField == QLatin1String("TURNAME"))
                grid->setColumnVisible(c.gridColumn, m_userColumn);
        }
        grid->setEnabled(false);
        connect(grid->view(), &QAbstractItemView::clicked, tab, [tab](const QModelIndex&) {
            const PageColumn* c = tab->columnAt(tab->grid()->focusedColumn());
            if (c && c->stringType == QLatin1String("link"))
                PageCommands::startClickHyperColumn(tab, c->gridColumn);
        });
    }
}

QList<CardPageTab*> ReadOnlyCardWindow::pageTabs() const
{
    return pageTabsIn(tabsheetContactsPlus);
}

// Works in two passes: the stored order first, then the three fixed tabs to positions 0 to 2. The
// second pass has the last word, so a page stored at position 0 still ends up behind them.
void ReadOnlyCardWindow::orderTabs()
{
    // The user's order of the tabs: they show in their stored order.
    logOnly(lcCard(), [this] {
        db::Query q = roOrderQuery();
        q.open();
        QTabBar* bar = tabsheetContactsPlus->tabBar();
        for (; !q.eof(); q.next()) {
            const QString page = q.fieldByName(QStringLiteral("pagename")).toString().trimmed();
            const int to = q.fieldByName(QStringLiteral("PageIndex")).toInt();
            // Tabs are matched by object name. A stored position outside the present tabs is
            // ignored: with five tabs only 0 to 4 count, so a 7 left from a time with more pages
            // moves nothing.
            for (int i = 0; i < tabsheetContactsPlus->count(); ++i)
                if (tabsheetContactsPlus->widget(i)->objectName() == page && to >= 0 && to < tabsheetContactsPlus->count())
                    bar->moveTab(i, to);
        }
    });
    // The fixed tabs come first.
    const QList<QWidget*> fixed{tabsheetContactsInfo, tabsheetContactsAdditional, tabsheetContactsAdditionalSub};
    // Keeps the moves and the final selection from announcing a tab change, which would load data
    // for tabs passed on the way. Only the tab widget is blocked, not its bar, whose signals the
    // widget needs to keep pages and tabs in step.
    const QSignalBlocker block(tabsheetContactsPlus);
    // The index is looked up anew for each tab because every move shifts the others. Going upwards
    // leaves the places already filled untouched, as the remaining fixed tabs stand to their
    // right.
    for (int k = 0; k < fixed.size(); ++k)
        tabsheetContactsPlus->tabBar()->moveTab(tabsheetContactsPlus->indexOf(fixed[k]), k);
    // Position 0 is now the "Контакт" tab. The blocker is still in force, so this selection does
    // not fill the tab.
    tabsheetContactsPlus->setCurrentIndex(0);
}

void ReadOnlyCardWindow::showUserMakePage()
{
    auto* tab = qobject_cast<CardPageTab*>(tabsheetContactsPlus->currentWidget());
    // The cast gives null when a fixed tab or no tab is current.
    if (!tab)
        return;
    tab->imagePanel()->hide();
    // The contact is set before reload(), so that the rows are loaded for it.
    tab->m_contactId = openContactId;
    tab->m_bitAllShow = false;
    tab->reload();
    // Cleared first, so the caption of the contact shown before cannot remain when captionLine()
    // sets no text.
    captionLine(tab->headerText(), true);
}

void ReadOnlyCardWindow::tabsheetContactsPlusChange()
{
    const std::optional<int> listId = cardHost().currentContactId();
    // The list's contact goes first, with a negative id turned into 0; openContactId serves only
    // when the list has none. The result is for the mail and history branches, as
    // showUserMakePage() takes openContactId itself.
    const int id = listId.has_value() ? std::max(0, *listId) : openContactId;
    QWidget* page = tabsheetContactsPlus->currentWidget();
    if (page == tabsheetContactsInfo) {
        showCurrentBlank();
        secretPanel->setFocus();
    } else if (page == tabsheetContactsAdditional) {
        loadMail(id);
    } else if (page == tabsheetContactsAdditionalSub) {
        openHistoryContacts(id);
    } else if (page && page->objectName().contains(QLatin1String("PageForCont"))) {
        showUserMakePage();
    }
}

// Unlike tabsheetContactsPlusChange(), it goes by openContactId without asking the list, and does
// nothing on the "Контакт" tab.
void ReadOnlyCardWindow::refreshActiveTab()
{
    QWidget* page = tabsheetContactsPlus->currentWidget();
    if (page == tabsheetContactsAdditional)
        loadMail(openContactId);
    else if (page == tabsheetContactsAdditionalSub)
        openHistoryContacts(openContactId);
    else if (page && page->objectName().contains(QLatin1String("PageForCont")))
        showUserMakePage();
}

// Covers the page tabs only; the mail and history grids are not saved here. createPagesFromBase()
// restores these layouts under the same key.
void ReadOnlyCardWindow::saveRegAllPages()
{
    for (CardPageTab* tab : pageTabs())
        tab->grid()->saveLayout(QStringLiteral("NewPages\\") + tab->grid()->objectName());
}
