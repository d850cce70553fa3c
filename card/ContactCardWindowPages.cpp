// The page tabs of the card: building them from the page definitions the
// user's roles see, opening the rows of the active one, tab changes, tab
// order by dragging, and keeping each grid's layout and footers per user.
#include "card/CardPageTab.h"
#include "card/ContactPickerDialog.h"
#include "card/PageAutoCalc.h"
#include "card/PageTabImages.h"
#include "card/ContactCardWindowShared.h"
#include "card/PageCommands.h"
#include "guides/ComputedColumnsDialog.h"

#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/CardEventScript.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/Commands.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

using namespace cardunit;

namespace {

// The database name is part of the key, so two databases that share a grid name keep separate
// layouts: database "crm" and grid "g1" give NewPages\crm\g1. createPagesFromBase reads this key
// first and falls back to the plain NewPages\g1; savePageGrid writes both, or just the plain one
// when the focus leaves the grid.
QString pageLayoutKey(const QString& grid)
{
    return QStringLiteral("NewPages\\") + cn().databaseName() + QLatin1Char('\\') + grid;
}

// Here the grid comes before the database, the reverse of pageLayoutKey. The summary subkeys hang
// below this key, so a change of order would lose the totals users have kept.
QString pageFooterKey(const QString& grid)
{
    return QStringLiteral("NewPages\\SummaryFooter\\") + grid + QLatin1Char('\\') + cn().databaseName();
}

// Colours of the grid (decimal BGR as the design keeps them).
const QColor kAutoCalcColour(233, 233, 237);   // 15591913
// The decimal is blue * 65536 + green * 256 + red: 196 * 65536 + 255 * 256 + 255 = 12910591.
// QColor takes the same parts as red, green, blue.
const QColor kWarehouseColour(255, 255, 196);  // 12910591

// The page's mode (one switch for every user), the user's header switch and
// title field (the header line), and the caption of the column that names
// contacts (it heads the all-rows name column), in one statement.
db::Query pageFactsQuery(const QString& page)
{
    // The join starts from a one-row select, so a user without title settings still gets a row.
    // field_name_eng is null in it, which showUserMakePage reads as no appearance setting.
    db::Query facts(cn(), QStringLiteral(
        "select (select coalesce(pn.bitAllShow, 0) from PageName pn where lower(btrim(pn.Name)) = lower(btrim(:@page)) "
        "order by pn.id limit 1) as bitAllShow, "
        "(select uc.TopPanel from user_constants uc where uc.id_user = :@id_user order by uc.id_user limit 1) as TopPanel, "
        "f.field_name_eng, "
        "(select t.field_name from Field_Name t where lower(btrim(t.Field)) = ContactTitleField(:@id_user) "
        "order by t.id limit 1) as TitleCaption "
        "from (select 1) one left join (Field_AppearName f join Field_Name fn "
        "on lower(btrim(fn.Field)) = lower(btrim(f.field_name_eng))) on f.id_user = :@id_user limit 1"));
    facts.setParam(QStringLiteral("page"), page);
    facts.setParam(QStringLiteral("id_user"), currentUserId);
    return facts;
}

// The header line's value when the user's header switch is on: the first
// value of the contact's field list (SELECT_FIELDS_VALUE, which also keeps
// the user's list in step). With the switch off the routine does not run
// and there is no row, so the statement can be read ahead before the switch
// is known.
db::Query pageHeaderValueQuery(int contact)
{
    // A user without a user_constants row, or with a null switch, counts as switched off through
    // the coalesce.
    db::Query q(cn(), QStringLiteral(
        "select v.Field_Value from SELECT_FIELDS_VALUE(:@id_contacts, :@id_user) v "
        "where coalesce((select uc.TopPanel from user_constants uc where uc.id_user = :@id_user "
        "order by uc.id_user limit 1), 0) <> 0 limit 1"));
    q.setParam(QStringLiteral("id_contacts"), contact);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    return q;
}

// The page's printed forms.
db::Query pageReportsQuery(const QString& page)
{
    // The names are compared trimmed and in lower case, and several pages of one name all give
    // their forms. The id order becomes the order of the report menu.
    db::Query q(cn(), QStringLiteral("select id, Name from PageReport where id_page in "
                                     "(select id from PageName where lower(btrim(Name)) = lower(btrim(:@Name))) order by id"));
    q.setParam(QStringLiteral("Name"), page);
    return q;
}

// A column that its kind keeps from in-place editing: guide, computed, date,
// long text, picture and its file name, nomenclature, warehouse, the id and
// the fixed columns.
bool pageColumnLockedByKind(const PageColumn& c)
{
    // The answer depends on the column's kind alone and must not look at c.locked. Callers combine
    // it with the tab's read-only state each time, so a column locked for a read-only card opens
    // again once the card can be edited. The negative tags cover nomenclature (-1) and warehouse
    // (-4 to -9) columns.
    const QString& t = c.stringType;
    return c.fixedColumn() || c.guide || c.autoCalc || c.tag < 0 || t == QLatin1String("datetime")
           || t == QLatin1String("text") || t == QLatin1String("image") || t == QLatin1String("warehouse")
           || t == QLatin1String("bigint");
}

// Dragging a page tab onto another page tab's place: the tab under the
// mouse at the release; the first three tabs never move.
class PageTabDrag : public QObject {
public:
    PageTabDrag(QTabBar* bar, QObject* parent) : QObject(parent), m_bar(bar) { bar->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            // -1 means that no drag has begun: dragging is locked, another button was pressed, or
            // tabAt found no tab under the mouse.
            m_from = tabDragLocked || me->button() != Qt::LeftButton ? -1 : m_bar->tabAt(me->position().toPoint());
        } else if (e->type() == QEvent::MouseButtonRelease && m_from >= 0) {
            // The start is cleared while it is read, so a second release without a new press moves
            // nothing.
            const int from = std::exchange(m_from, -1);
            const int to = m_bar->tabAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            // Indexes 0 to 2 are the fixed tabs. A press on 5 released on 3 moves the tab;
            // released on 2, or outside the tabs where tabAt gives -1, it does nothing, and a
            // plain click has from equal to to.
            if (from > 2 && to > 2 && from != to) {
                m_bar->moveTab(from, to);
                m_bar->setCurrentIndex(to);
            }
        }
        // The event goes on to the tab bar, which still has to select the clicked tab by itself.
        return false;
    }

private:
    QTabBar* m_bar;
    int m_from = -1;
};

} // namespace

namespace cardunit {

// The join on true keeps one row when the user's roles see no page, so P, R and RES can still be
// read; readers must therefore test the page id for null. RES is the highest VisibleUserPage among
// the user's roles: 0, null and 1 give 1, so a single role is enough. The order by id is the order
// in which the tabs are built.
db::Query pagesQuery()
{
    return userQuery(QStringLiteral(
        "select v.P, v.R, (select coalesce(max(coalesce(t.VisibleUserPage, 0)::integer), 0) from tRoleTablePanel t "
        "where t.id_role in (select ur.id_role from tUserRole ur where ur.id_user = :@id_user)) as RES, p.* "
        "from fsVisibleBeStart(:@id_user) v left join fsPageFromRole(:@id_user) p on true order by p.id"));
}

} // namespace cardunit

// ---------------------------------------------------------------------------
// Building

void ContactCardWindow::setupPageTabs()
{
    // A second call would install another drag filter and double the connections below. To rebuild
    // the tabs later, reopenAllPages calls buildPageTabs alone.
    QTabBar* bar = tabsheetContactsPlus->tabBar();
    // Qt has no multi-line tab strip: it scrolls.
    bar->setUsesScrollButtons(true);
    tabsheetContactsPlus->setTabPosition(QTabWidget::North);
    new PageTabDrag(bar, this);
    // currentChanged reports just the new index, so the index being left is remembered here,
    // before the signal is connected.
    m_lastTabIndex = tabsheetContactsPlus->currentIndex();
    connect(tabsheetContactsPlus, &QTabWidget::currentChanged, this, [this](int index) {
        // The leaving step needs the old index, so it runs before m_lastTabIndex is replaced. The
        // replacement comes before the page opens, so a failed opening still leaves the right
        // index for the next change.
        tabsheetContactsPlusChanging(m_lastTabIndex);
        m_lastTabIndex = index;
        try {
            tabsheetContactsPlusChange();
        } catch (const db::DbError& err) {
            // A lost connection is passed on; other database errors are logged and the tab stays
            // open. EAbort ends the change silently.
            if (err.connectionLost())
                throw;
            logDbError(lcCard(), err, Q_FUNC_INFO);
        } catch (const EAbort&) {
        }
    });
    pmNextPage = new QAction(QStringLiteral("Next Page"), tabsheetContactsPlus);
    pmNextPage->setObjectName(QStringLiteral("pmNextPage"));
    pmNextPage->setShortcut(Qt::Key_F2);
    // F2 works while the focus is in the tab widget or in a child of it, and stays free for the
    // other parts of the window.
    pmNextPage->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tabsheetContactsPlus->addAction(pmNextPage);
    onTriggered(pmNextPage, this, [this] { pmNextPageClick(); });
    // A page grid keeps its layout when the focus leaves it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Moving between the grid and one of its own child widgets is not an exit. A null `now`,
        // as when the application loses the focus, does count as one.
        for (CardPageTab* tab : pageTabs())
            if (old && tab->grid()->isAncestorOf(old) && !(now && tab->grid()->isAncestorOf(now)))
                gridExit(tab);
    });
    // What saving a page cell runs besides the value.
    const QPointer<ContactCardWindow> card(this);
    // The hooks are static and can outlive this window, so they hold a guarded pointer that turns
    // null when the card is destroyed. Setting up another card replaces them.
    PageCommands::recomputeRowHook = [card](CardPageTab* tab, const pagecell::PageRow& row) {
        if (card)
            card->recalcRowOf(tab, row.rowId);
    };
    PageCommands::afterCellScripts = [card](CardPageTab* tab, const pagecell::PageRow& row, const QString& column) {
        if (!card)
            return;
        // The page's script runs before the column's. For page "Deals" and column "Sum" the events
        // are Deals_AfterCalculated and then Deals_AfterCalculated_Sum; the row id goes to the
        // second, whose answer may fill cells of that row.
        card->execCardEventScript(tab->pageName() + QStringLiteral("_AfterCalculated"));
        card->execPageRowEventScript(tab->pageName() + QStringLiteral("_AfterCalculated_") + column, row.rowId);
    };
    // This hook works on the connection it is handed and uses nothing of the card, so it needs no
    // guard.
    ComputedColumnsDialog::recomputePageRows = [](db::Connection& c, const QString& page) {
        pagecalc::recomputePage(c, pagecalc::stringListAutoCalculate(c, page));
    };
    ComputedColumnsDialog::formulaChanged = [card](const QString& page, const QString& field, bool computed) {
        if (card)
            card->pageFormulaChanged(page, field, computed);
    };
    PageCommands::openAutoCalc = [card](CardPageTab* tab) {
        ComputedColumnsDialog window(cn(), tab->pageName(), card);
        window.exec();
    };
    // The tabs come last: adding them can change the current index, and the connections and hooks
    // above must be in place by then.
    buildPageTabs();
}

// Shared by the first setup and by reopenAllPages. Database errors end in a message here, except a
// lost connection, which goes on to the caller.
void ContactCardWindow::buildPageTabs()
{
    // A failure ends the building; the tabs built so far stay.
    try {
        createPagesFromBase();
    } catch (const db::DbError& err) {
        if (err.connectionLost())
            throw;
        shared::showMessage(QStringLiteral("Ошибка:\r") + shared::dbErrorText(err));
    }
}

// The server function decides. No row, or a null result, counts as "not a guide".
bool ContactCardWindow::pageItIsGuide(const QString& page, const QString& field)
{
    db::Query q(cn(), QStringLiteral("select pageItIsGuide(:@PageName, :@Field) as Res"));
    q.setParam(QStringLiteral("PageName"), page);
    q.setParam(QStringLiteral("Field"), field);
    q.open();
    return !q.isEmpty() && q.fieldByName(QStringLiteral("Res")).toInt() != 0;
}

void ContactCardWindow::createPagesFromBase()
{
    // History rights, the user column and the pages of the user's roles,
    // in one statement: a row without a page when the roles see none.
    db::Query pages = pagesQuery();
    pages.open();
    applyHistoryRights(!pages.isEmpty() && pages.fieldByName(QStringLiteral("P")).toInt() >= 1);
    // The user column shows when the user's own right R is set or when one of the roles grants it.
    // The value is applied to TURNAME once the layout is restored.
    const bool userColumn = !pages.isEmpty() && (pages.fieldByName(QStringLiteral("R")).toInt() > 0
                                                 || pages.fieldByName(QStringLiteral("RES")).toInt() == 1);
    // The join with pg_attribute marks definitions whose column is absent from the page's table;
    // to_regclass gives null for an absent table instead of an error. Such fields come back with
    // InTable false and are skipped below. For a picture field "Photo", FieldDop is "Photofiles",
    // the column with its file name.
    db::Query fields(cn(), QStringLiteral(
        "select pf.*, case lower(btrim(pf.StringType)) when 'image' then btrim(pf.Field) || 'files' else '' end as FieldDop, "
        "a.attname is not null as InTable "
        "from PageField pf "
        "left join pg_attribute a on a.attrelid = to_regclass(quote_ident(lower(btrim(pf.PageName)))) "
        "and a.attname = lower(btrim(pf.Field)) and a.attnum > 0 and not a.attisdropped "
        "where lower(btrim(pf.PageName)) = lower(btrim(:@PageName)) and coalesce(pf.DeletePages, 0) = 0 "
        "order by pf.id"));
    // Every page's fields in one round trip.
    db::Round fieldsAhead(cn());
    for (; !pages.eof(); pages.next())
        if (!pages.fieldByName(QStringLiteral("id")).isNull()) {
            // This copy has the same text and the same trimmed name as the `fields` query opened
            // in the building loop. Keep the two alike, since the rows are read ahead for that
            // opening.
            db::Query f(cn(), fields.sql());
            f.setParam(QStringLiteral("PageName"), pages.fieldByName(QStringLiteral("name")).toString().trimmed());
            fieldsAhead.add(f);
        }
    // No page means nothing was added, so there is no round to run.
    if (!fieldsAhead.isEmpty())
        fieldsAhead.run();
    // The pass above left the cursor at the end, so the pages are rewound before they are walked
    // again.
    for (pages.first(); !pages.eof(); pages.next()) {
        if (pages.fieldByName(QStringLiteral("id")).isNull())
            continue;
        tabsheetContactsPlus->show();
        const QString name = pages.fieldByName(QStringLiteral("name")).toString().trimmed();
        // addTab makes the tab widget the owner of the tab. removeTab does not delete it, which is
        // why reopenAllPages deletes each tab itself.
        auto* tab = new CardPageTab(cn(), pages.fieldByName(QStringLiteral("id")).toInt(), name,
                                     pages.fieldByName(QStringLiteral("NameRus")).toString());
        tabsheetContactsPlus->addTab(tab, pagetabimages::icon(pages.fieldByName(QStringLiteral("ImageInt")).toInt()),
                                     tab->caption());
        // m_pageOnlyRead is the page's own setting and stays as read here. m_readOnly also takes
        // in the card's read-only state, which showUserMakePage adds at each opening.
        tab->m_pageOnlyRead = pages.flag(QStringLiteral("OnlyRead"));
        tab->m_readOnly = tab->m_pageOnlyRead;
        tab->setProperty("Tag", tab->m_pageOnlyRead ? 1 : 0);
        for (QToolButton* b : tab->toolBar()->findChildren<QToolButton*>())
            if (b->property("offWhenReadOnly").toBool())
                b->setEnabled(!tab->m_pageOnlyRead);
        if (QToolButton* report = tab->button(QStringLiteral("tbReport")))
            report->setMenu(tab->reportMenu());

        // Columns in the order the page procedures give them: id, the page
        // fields (a picture with its file name), the nomenclature items with
        // their names, the user, then the all-rows columns.
        QList<PageColumn> cols;
        // Nomenclature columns are gathered apart because they stand after the page fields in the
        // column list, while visualOrder keeps their defined place. Fields A, item B, C give the
        // list id, A, C, B, B's name, but are shown as A, B, B's name, C.
        QList<PageColumn> items;
        QList<QString> visualOrder;
        PageColumn id = pageIdColumn();
        id.caption = QStringLiteral("id");
        cols << id;
        fields.close();
        fields.setParam(QStringLiteral("PageName"), name);
        fields.open();
        for (; !fields.eof(); fields.next()) {
            // A definition without its column in the table would have no data to show or save, so
            // it makes no column.
            if (!fields.fieldByName(QStringLiteral("InTable")).toBool())
                continue;
            PageColumn c = pageFieldColumn(fields);
            c.guideName = fields.fieldByName(QStringLiteral("GuideName")).toString().trimmed();
            c.guide = !c.guideName.isEmpty();
            const QString& t = c.stringType;
            if (t == QLatin1String("bigint") || t == QLatin1String("guiim")) {
                // Both nomenclature types become "bigint", the one pageColumnLockedByKind knows. t
                // refers to this same string and changes with it, so nothing may test t for the
                // old type after this line.
                c.stringType = QStringLiteral("bigint");
                c.tag = -1;
                // The name column is derived from c, so the type and the tag are set before it is
                // made. The tag -1 hides the id column itself later on.
                const PageColumn itemName = pageItemNameColumn(c);
                items << c << itemName;
                visualOrder << c.componentName << itemName.componentName;
                continue;
            }
            if (t == QLatin1String("warehouse")) {
                // The -4 column holds the field itself and is hidden; the user sees the five part
                // columns that follow it.
                c.tag = -4;
                cols << c;
                visualOrder << c.componentName;
                const struct {
                    const char* word;
                    const char* caption;
                    int tag;
                } parts[] = {{"Product", "Продукт", -5}, {"Quantity", "Количество", -6}, {"Comment", "Комментарий", -7},
                             {"WarGuid", "Операция", -8}, {"Warehouse", "Склад", -9}};
                for (const auto& part : parts) {
                    // A part is a copy of the warehouse column, so it shares its field and data
                    // field with the other parts; the tag and the component name tell them apart.
                    // Field "Stock" gives _StockProduct_, _StockQuantity_ and so on.
                    PageColumn w = c;
                    w.caption = QString::fromUtf8(part.caption);
                    w.componentName = QLatin1Char('_') + c.field + QLatin1String(part.word) + QLatin1Char('_');
                    w.tag = part.tag;
                    cols << w;
                    visualOrder << w.componentName;
                }
                continue;
            }
            cols << c;
            visualOrder << c.componentName;
            if (t == QLatin1String("image")) {
                const PageColumn file = pageFileColumn(c, fields.fieldByName(QStringLiteral("FieldDop")).toString());
                cols << file;
                visualOrder << file.componentName;
            }
        }
        cols << items;
        // The last three columns come from the rows query and not from the page's definitions. The
        // caption of PPZ is replaced at each opening by that of the user's title field.
        for (const auto& [data, caption] : {std::pair{"TURNAME", "Пользователь"}, {"PIC", "№"}, {"PPZ", "Подробности"}}) {
            PageColumn c;
            c.dataField = QLatin1String(data);
            c.caption = QString::fromUtf8(caption);
            c.componentName = QLatin1Char('_') + c.dataField + QLatin1Char('_');
            c.locked = true;
            cols << c;
            visualOrder << c.componentName;
        }
        for (int i = 0; i < cols.size(); ++i) {
            // gridColumn is the position in the list and so the model column. Moving columns on
            // screen does not change it, and the visibility, summary and grouping calls below all
            // address columns by it.
            cols[i].gridColumn = i;
            cols[i].locked = pageColumnLockedByKind(cols[i]) || tab->m_pageOnlyRead;
        }
        tab->m_columns = cols;
        GridView* grid = tab->grid();
        grid->setModel(tab->m_shown);
        // Columns are placed from left to right, so a placed one is not pushed away by the next.
        // The id is not in visualOrder and ends up behind the listed columns, where it is hidden.
        for (int i = 0; i < visualOrder.size(); ++i)
            grid->moveColumn(grid->columnByName(visualOrder[i]), i);
        // The default width is set before the layout is restored, so that a kept width can replace
        // it.
        for (int i = 0; i < cols.size(); ++i)
            grid->setColumnWidth(i, 100);
        grid->setCellStyleHook([tab](GridView::CellStyle& s) {
            const PageColumn* c = tab->columnAt(s.column);
            if (!c)
                return;
            // The computed colour is tested first and wins over the warehouse one.
            if (c->autoCalc)
                s.background = kAutoCalcColour;
            else if (c->tag <= -5 && c->tag >= -9)
                s.background = kWarehouseColour;
            if (c->stringType == QLatin1String("float") && !s.text.isEmpty()) {
                bool ok = false;
                // The number is taken from the source row and not from the shown text. Empty cells
                // and values that do not convert keep their text as it is.
                const double v = tab->model()->value(s.sourceRow, tab->model()->columnIndex(c->dataField)).toDouble(&ok);
                if (ok)
                    s.text = datecodec::amountText(v, 2);
            }
        });

        // The mode, the period and the layout kept for this database.
        tab->m_bitAllShow = pages.flag(QStringLiteral("bitAllShow"));
        // This is the mode at building time; showUserMakePage reads it again and sets the panel
        // and the button anew.
        tab->m_allPanel->setVisible(tab->m_bitAllShow);
        tab->button(QStringLiteral("tbAllShow"))->setChecked(tab->m_bitAllShow);
        const QString gridName = grid->objectName();
        Registry layout(pageLayoutKey(gridName));
        // A date that was not kept leaves the field alone; a year before 1990 is replaced by a
        // default when the page opens.
        if (layout.valueExists(QStringLiteral("AllDateBegin")))
            tab->m_dateBegin->setDate(QDate::fromString(layout.readString(QStringLiteral("AllDateBegin")), Qt::ISODate));
        if (layout.valueExists(QStringLiteral("AllDateEnd")))
            tab->m_dateEnd->setDate(QDate::fromString(layout.readString(QStringLiteral("AllDateEnd")), Qt::ISODate));
        // A layout of this database, else the one the grid kept without one.
        if (!grid->restoreLayout(pageLayoutKey(gridName)))
            grid->restoreLayout(QStringLiteral("NewPages\\") + gridName);
        // Read after the layout is restored, because a kept layout can bring its own grouping.
        const QList<int> grouped = grid->gridModel()->grouping();
        // These rules override the visibility a kept layout brought back: the id, the raw
        // nomenclature id and the warehouse base column stay hidden, and columns with tag 0 or
        // above are shown. The warehouse parts, -5 to -9, match no rule and keep what the layout
        // gave them.
        for (const PageColumn& c : tab->m_columns) {
            if (c.dataField == QLatin1String("id"))
                grid->setColumnVisible(c.gridColumn, false);
            else if (c.dataField == QLatin1String("TURNAME"))
                grid->setColumnVisible(c.gridColumn, userColumn);
            else if (c.dataField == QLatin1String("PIC") || c.dataField == QLatin1String("PPZ"))
                grid->setColumnVisible(c.gridColumn, tab->m_bitAllShow);
            else if (c.tag == -1 || c.tag == -4)
                grid->setColumnVisible(c.gridColumn, false);
            else if (c.tag >= 0)
                grid->setColumnVisible(c.gridColumn, true);
            // Tested last, so that a grouped column is hidden even though a rule above has just
            // shown it.
            if (grouped.contains(c.gridColumn))
                grid->setColumnVisible(c.gridColumn, false);
        }
        // Group panel, footer and the totals kept for this grid.
        Registry footer(pageFooterKey(gridName));
        grid->setGroupPanelVisible(footer.readBool(QStringLiteral("bitShowGroupPanel")));
        grid->gridModel()->setGroupFootersVisible(footer.readBool(QStringLiteral("bitShowRowFooter")));
        // Without a kept value the grid's own footer setting stays.
        if (footer.valueExists(QStringLiteral("bitShowFooter")))
            grid->setFooterVisible(footer.readBool(QStringLiteral("bitShowFooter")));
        auto readKinds = [&](const QString& subKey, bool group) {
            Registry kinds(pageFooterKey(gridName) + QLatin1Char('\\') + subKey);
            // The value names are the component names savePageGrid wrote. A name that no longer
            // matches a column, as after a field was removed from the page, is passed over.
            for (const QString& valueName : kinds.valueNames()) {
                const QString kind = kinds.readString(valueName);
                const PageColumn* c = tab->column(valueName);
                if (kind.isEmpty() || !c)
                    continue;
                if (group)
                    grid->gridModel()->setGroupSummary(c->gridColumn, summaryKindFromName(kind));
                else
                    grid->gridModel()->setFooterSummary(c->gridColumn, summaryKindFromName(kind));
            }
        };
        readKinds(QStringLiteral("AdvancedSummaryFooter"), true);
        readKinds(QStringLiteral("ResultSummaryFooter"), false);

        // The add button drops down its choice while the grid is grouped.
        connect(grid->gridModel(), &GridModel::rowsRebuilt, tab, [this, tab] { pageGridGroupingChanged(tab); });
        // The grouping was restored before the signal was connected, so the add button is brought
        // in step once by hand.
        pageGridGroupingChanged(tab);
        connect(tab->m_allButton, &QPushButton::clicked, tab,
                [tab] { runCommand([tab] { PageCommands::allButtonClick(tab); }); });
        PageCommands::bindPageTab(tab);
    }
}

// ---------------------------------------------------------------------------
// Opening the active page

CardPageTab* ContactCardWindow::activePageTab() const
{
    // Null when the open tab is not a page tab, for example the orders tab; callers have to test
    // for it.
    return qobject_cast<CardPageTab*>(tabsheetContactsPlus->currentWidget());
}

QList<CardPageTab*> ContactCardWindow::pageTabs() const
{
    // The list is a copy, so reopenAllPages can delete tabs while it walks through it.
    return pageTabsIn(tabsheetContactsPlus);
}

// Opens the active page for the open contact: formulas and facts first, then mode and period, then
// the rows, and last the header, the locks and the report menu. The rows depend on the mode and
// the period, so that order must hold. The result tells whether the rows opened; it is false when
// the active tab is not a page.
bool ContactCardWindow::showUserMakePage()
{
    CardPageTab* tab = activePageTab();
    if (!tab)
        return false;
    tab->imagePanel()->hide();
    // Emptied before the reading, so that a failure cannot leave the previous page's formulas for
    // recalcRowOf to apply to this page.
    autoCalcUpdateStatements.clear();
    autoCalcFieldNames.clear();
    // What the tab reads comes in one round trip, read before each part asks
    // for it: the page's formulas, its mode and the user's header facts, the
    // header line's value, the printed forms and its rows as the tab was
    // left (mode, period and title field; when the facts change them, the
    // rows are read again). The round keeps the rows until reload() takes
    // them.
    db::Query facts = pageFactsQuery(tab->pageName());
    db::Query topValue = pageHeaderValueQuery(openContactId);
    db::Query forms = pageReportsQuery(tab->pageName());
    db::Round round(cn());
    {
        round.add(pagecalc::autoCalcTermsQuery(cn(), tab->pageName()));
        round.add(facts);
        round.add(topValue);
        round.add(forms);
        tab->readRowsAhead(round, openContactId);
        round.run();
        runCommand([&] {
            const pagecalc::AutoCalc calc = pagecalc::stringListAutoCalculate(cn(), tab->pageName());
            autoCalcUpdateStatements = calc.updates;
            autoCalcFieldNames = calc.fields;
        });
        // Opened outside runCommand: without the facts neither the mode nor the header can be set,
        // so an error here ends the opening.
        facts.open();
        // The header value and the forms are used below, after the rows;
        // they are taken from the round here.
        runCommand([&] { forms.open(); });
        if (facts.flag(QStringLiteral("TopPanel"))) {
            try {
                topValue.open();
            } catch (const db::DbError& err) {
                // The header value is not essential. On an error other than a lost connection the
                // query is closed and the page opens with an empty header line.
                if (err.connectionLost())
                    throw;
                topValue.close();
            }
        }
    }
    // The field name is null when the user has no title field setting, as the facts row itself is
    // there in either case.
    const bool appearRows = !facts.fieldByName(QStringLiteral("field_name_eng")).isNull();
    const bool topPanel = facts.flag(QStringLiteral("TopPanel"));
    // The all-rows mode names the contacts by the one title rule (the
    // server's), under the caption of the column that names them.
    const QString titleCaption = facts.fieldByName(QStringLiteral("TitleCaption")).toString().trimmed();
    for (PageColumn& c : tab->m_columns)
        if (c.dataField == QLatin1String("PPZ"))
            c.caption = titleCaption.isEmpty() ? QStringLiteral("№") : titleCaption;
    const bool all = facts.flag(QStringLiteral("bitAllShow"));
    tab->m_bitAllShow = all;
    tab->m_allPanel->setVisible(all);
    tab->button(QStringLiteral("tbAllShow"))->setChecked(all);
    for (const QString& fixed : {QStringLiteral("PIC"), QStringLiteral("PPZ")})
        if (const PageColumn* c = tab->column(fixed))
            tab->grid()->setColumnVisible(c->gridColumn, all);

    // The contact and the read-only state are noted on the tab. followContactOnPageTab compares
    // them with the card's to see whether the page must be opened again.
    tab->m_contactId = openContactId;
    tab->m_readOnly = tab->m_pageOnlyRead || cardsReadOnly;
    if (tab->m_bitAllShow) {
        // A year before 1990 is taken as no date chosen. The period then runs from three months
        // ago to today: on 15 May, from 15 February to 15 May. This has to be settled before
        // reload reads the rows.
        if (tab->m_dateBegin->date().year() < 1990)
            tab->m_dateBegin->setDate(QDate::currentDate().addMonths(-3));
        if (tab->m_dateEnd->date().year() < 1990)
            tab->m_dateEnd->setDate(QDate::currentDate());
    }
    const bool opened = tab->reload(true);

    // The header line about the contact.
    QLabel* header = tab->headerText();
    header->clear();
    header->setVisible(appearRows || topPanel);
    // isVisible is also false while a parent widget is hidden; the header text is then not read
    // and the line stays empty.
    if (header->isVisible()) {
        QString text;
        try {
            if (topPanel) {
                // With the header switch on, the first value of the user's field list is shown,
                // and a missing one leaves the line empty. The contact's display name is used just
                // when the switch is off and a title field is set.
                if (topValue.isOpen() && !topValue.isEmpty())
                    text = topValue.fieldByName(QStringLiteral("Field_Value")).toString().trimmed();
            } else {
                // The contact named as every window names it.
                text = ContactPickerDialog::contactDisplayName(cn(), currentUserId, openContactId);
            }
        } catch (const db::DbError& err) {
            if (err.connectionLost())
                throw;
            text.clear();
        }
        header->setText(text);
    }

    // Read-only: no tool bar, nothing edited in place.
    tab->toolBar()->setVisible(!cardsReadOnly);
    // The locks are worked out anew from the kind, so columns open again when a read-only card
    // becomes editable.
    for (PageColumn& c : tab->m_columns)
        c.locked = pageColumnLockedByKind(c) || tab->m_readOnly;

    // The printed forms of the page.
    QMenu* reports = tab->reportMenu();
    reports->clear();
    runCommand([&] {
        // The isOpen test covers forms that could not be read above: the menu then stays empty and
        // the button below is disabled.
        for (; forms.isOpen() && !forms.eof(); forms.next()) {
            QAction* a = reports->addAction(forms.fieldByName(QStringLiteral("Name")).toString());
            a->setData(forms.fieldByName(QStringLiteral("id")));
        }
    });
    if (QToolButton* report = tab->button(QStringLiteral("tbReport"))) {
        // Three forms give a button with a drop-down menu, one form an enabled button without a
        // menu, none a disabled button. The name hides the query `forms` inside this block.
        const int forms = reports->actions().size();
        report->setPopupMode(forms > 1 ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
        report->setMenu(forms > 1 ? reports : nullptr);
        report->setEnabled(forms > 0 && !tab->m_pageOnlyRead);
    }
    return opened;
}

// Cheap to call whenever the card changes: the page opens again just when its contact or its
// read-only state differs from the card's.
void ContactCardWindow::followContactOnPageTab()
{
    CardPageTab* tab = activePageTab();
    if (tab && (tab->m_contactId != openContactId || tab->m_readOnly != (tab->m_pageOnlyRead || cardsReadOnly)))
        runCommand([this] { showUserMakePage(); });
}

// ---------------------------------------------------------------------------
// Tab changes

void ContactCardWindow::tabsheetContactsPlusChanging(int leavingIndex)
{
    // Null when the tab being left is not a page tab or the index is -1. The value holds until
    // tabsheetContactsPlusChange clears it.
    leavingPageGrid = qobject_cast<CardPageTab*>(tabsheetContactsPlus->widget(leavingIndex));
}

void ContactCardWindow::tabsheetContactsPlusChange()
{
    auto* tab = activePageTab();
    if (tab && tab->allPanel()) {
        if (tab->m_dateBegin->date().year() < 1990)
            tab->m_dateBegin->setDate(QDate::currentDate().addMonths(-3));
        if (tab->m_dateEnd->date().year() < 1990)
            tab->m_dateEnd->setDate(QDate::currentDate());
    }
    leavingPageGrid = nullptr;
    // A changed card layout locks tab dragging; the design mode asks on the
    // same tab change whether to keep it.
    tabDragLocked = cardLayoutChanged;
    if (!tab)
        return;
    // The page's mode (one switch for every user) is read again by the opening.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt stacks override cursors, so the wait cursor must be taken off on the failing path too, or
    // it would stay on screen.
    try {
        showUserMakePage();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void ContactCardWindow::pmNextPageClick()
{
    const int n = tabsheetContactsPlus->count();
    if (n == 0)
        return;
    int i = tabsheetContactsPlus->currentIndex();
    // The search wraps around and passes hidden tabs, but stops at tab 0 without testing it. With
    // five tabs, the current one 3 and tab 4 hidden, it goes on to 0. The step count keeps the
    // loop finite.
    for (int step = 0; step < n; ++step) {
        i = (i + 1) % n;
        if (i == 0 || tabsheetContactsPlus->isTabVisible(i))
            break;
    }
    tabsheetContactsPlus->setCurrentIndex(i);
}

void ContactCardWindow::pageGridGroupingChanged(CardPageTab* tab)
{
    QToolButton* add = tab->button(QStringLiteral("tbAdd"));
    if (!add)
        return;
    const bool grouped = !tab->grid()->gridModel()->grouping().isEmpty();
    // The grid signals each rebuild of its rows, not just a change of grouping, so nothing is
    // touched while the button already fits.
    if (grouped == (add->menu() != nullptr))
        return;
    if (grouped) {
        add->setMenu(tab->addMenu());
        add->setPopupMode(QToolButton::MenuButtonPopup);
    } else {
        add->setMenu(nullptr);
        add->setPopupMode(QToolButton::DelayedPopup);
        // Adding a nested row needs a group, so that choice is reset together with the menu.
        tab->setAddNested(false);
    }
}

// ---------------------------------------------------------------------------
// Rebuilding and saving

void ContactCardWindow::reopenAllPages()
{
    // Works on the open card, if there is one; without it the pages are built when a card is next
    // set up.
    ContactCardWindow* card = ContactCardWindow::instance();
    if (!card)
        return;
    // The tabs' layouts kept: they open at their defaults.
    logOnly(lcCard(), [card] { card->saveRegAllPages(); });
    // Removing a tab makes a neighbour current, which would open that page just before it is
    // deleted as well. The block lasts through the rebuilding, so no page is opened by the signal
    // there either.
    const QSignalBlocker block(card->tabsheetContactsPlus);
    for (CardPageTab* tab : card->pageTabs()) {
        card->tabsheetContactsPlus->removeTab(card->tabsheetContactsPlus->indexOf(tab));
        delete tab;
    }
    // The signal that normally keeps this index is blocked, so it is set by hand.
    card->m_lastTabIndex = card->tabsheetContactsPlus->currentIndex();
    card->buildPageTabs();
}

// With withDatabase the layout also goes under the database's key, together with the period.
// Without it, as on leaving the grid, just the plain layout and the totals are kept.
void ContactCardWindow::savePageGrid(CardPageTab* tab, bool withDatabase)
{
    GridView* grid = tab->grid();
    const QString gridName = grid->objectName();
    grid->saveLayout(QStringLiteral("NewPages\\") + gridName);
    if (withDatabase) {
        grid->saveLayout(pageLayoutKey(gridName));
        Registry layout(pageLayoutKey(gridName));
        // Equal dates pass, as they make a period of one day.
        if (tab->periodEnd() >= tab->periodBegin()) {
            layout.writeString(QStringLiteral("AllDateBegin"), tab->periodBegin().toString(Qt::ISODate));
            layout.writeString(QStringLiteral("AllDateEnd"), tab->periodEnd().toString(Qt::ISODate));
        } else {
            // A period ending before it begins is never kept: the kept one is shown again.
            const QDate begin = QDate::fromString(layout.readString(QStringLiteral("AllDateBegin")), Qt::ISODate);
            const QDate end = QDate::fromString(layout.readString(QStringLiteral("AllDateEnd")), Qt::ISODate);
            // The kept period is used when both dates can be read and are in order; otherwise the
            // fields show today to tomorrow.
            const bool kept = begin.isValid() && end.isValid() && end >= begin;
            tab->m_dateBegin->setDate(kept ? begin : QDate::currentDate());
            tab->m_dateEnd->setDate(kept ? end : QDate::currentDate().addDays(1));
        }
    }
    Registry footer(pageFooterKey(gridName));
    for (const auto& [subKey, group] : {std::pair{QStringLiteral("AdvancedSummaryFooter"), true},
                                        std::pair{QStringLiteral("ResultSummaryFooter"), false}}) {
        // The old totals are deleted first, so that a column without a total, or one no longer on
        // the page, leaves no value behind. The group panel and footer switches lie beside these
        // subkeys and are not touched.
        footer.deleteKey(subKey);
        Registry kinds(pageFooterKey(gridName) + QLatin1Char('\\') + subKey);
        for (const PageColumn& c : tab->columns()) {
            const SummaryKind kind = group ? grid->gridModel()->groupSummary(c.gridColumn)
                                           : grid->gridModel()->footerSummary(c.gridColumn);
            // A group total of None is left out, and with the key just emptied it is then absent
            // at the next reading. A footer's kind is written even when it is None.
            if (group && kind == SummaryKind::None)
                continue;
            kinds.writeString(c.componentName, summaryKindName(kind));
        }
    }
}

void ContactCardWindow::saveRegAllPages()
{
    for (CardPageTab* tab : pageTabs())
        savePageGrid(tab, true);
}

void ContactCardWindow::gridExit(CardPageTab* tab)
{
    // The tab's layout kept on leaving its grid: it opens at its default.
    logOnly(lcCard(), [this, tab] { savePageGrid(tab, false); });
}

// ---------------------------------------------------------------------------
// Auto-calculated columns and page scripts

bool ContactCardWindow::recalcPageRow(qint64 rowId)
{
    CardPageTab* tab = activePageTab();
    if (!tab)
        return false;
    // True means that no database error occurred, also when the page has no computed columns or
    // the row is not shown. A lost connection is thrown on and not reported as false.
    try {
        recalcRowOf(tab, rowId);
        return true;
    } catch (const db::DbError& err) {
        if (err.connectionLost())
            throw;
        logDbError(lcCard(), err, Q_FUNC_INFO);
        return false;
    }
}

void ContactCardWindow::recalcRowOf(CardPageTab* tab, qint64 rowId)
{
    pagecalc::AutoCalc calc;
    // showUserMakePage has already read the active page's formulas, so they are reused; another
    // tab's formulas are read from the database.
    if (tab == activePageTab()) {
        calc.updates = autoCalcUpdateStatements;
        calc.fields = autoCalcFieldNames;
    } else {
        calc = pagecalc::stringListAutoCalculate(cn(), tab->pageName());
    }
    if (calc.isEmpty())
        return;
    pagecalc::recomputeRow(cn(), calc, rowId);
    // The computed values are shown in the row.
    QStringList columns;
    // The names are lowered before they are quoted, because a quoted name in PostgreSQL must match
    // the stored case. The page's name is also the name of its table.
    for (const QString& f : calc.fields)
        columns << db::Connection::quoteIdent(f.toLower());
    db::Query q(cn(), QStringLiteral("select %1 from %2 where id = :@id")
                          .arg(columns.join(QLatin1String(", ")), db::Connection::quoteIdent(tab->pageName().toLower())));
    q.setParam(QStringLiteral("id"), rowId);
    q.open();
    const int row = tab->rowOfId(rowId);
    // The values are already computed in the database at this point. A row that was deleted, or
    // that the tab does not hold, just has nothing to show.
    if (q.isEmpty() || row < 0)
        return;
    // The select lists the columns in the order of calc.fields, so result column i belongs to
    // field i.
    for (int i = 0; i < calc.fields.size(); ++i)
        tab->setCellValue(row, calc.fields[i], q.result()->value(0, i));
}

// Returns 1 when the script ran, 0 when the event has no script, and 255 when the script table is
// absent or the database reports an error.
int ContactCardWindow::execPageRowEventScript(const QString& event, qint64 rowId)
{
    try {
        const cardscript::EventScript s = cardscript::find(cn(), event);
        if (s.lookup == cardscript::Lookup::NoTable)
            return 255;   // this runner does not look for the table first
        if (!s)
            return 0;
        cardscript::Placeholders v;
        v.contactId = openContactId;
        v.pageRow = rowId;
        const auto answer = cardscript::answer(cn(), cardscript::filled(s.text, v));
        CardPageTab* tab = activePageTab();
        if (answer && tab) {
            const int res = answer->columnIndex(QStringLiteral("Res"));
            const int res1 = answer->columnIndex(QStringLiteral("Res1"));
            const int row = tab->rowOfId(rowId);
            // A row of the answer names a column in Res and its value in Res1: Res "Total" with
            // Res1 120 puts 120 into the Total cell of this row. An answer lacking either column
            // changes nothing.
            for (int r = 0; res >= 0 && res1 >= 0 && row >= 0 && r < answer->rowCount(); ++r)
                tab->setCellValue(row, answer->text(r, res).trimmed(), answer->value(r, res1));
        }
        return 1;
    } catch (const db::DbError& err) {
        if (err.connectionLost())
            throw;
        logDbError(lcCard(), err, Q_FUNC_INFO);
        return 255;
    }
}

void ContactCardWindow::doScriptCardDateExit(const QString& componentName, bool mayAsk)
{
    try {
        // The component name is the kind followed by the number: "DateEdit" and 7 match
        // "DateEdit7". The element's field then names the event, such as Exit_Birthday, with
        // Exit_Birthday_question asked before it.
        db::Query q(cn(), QStringLiteral("select Field as sField from CONTACTS_DESIGN "
                                         "where Component || cast(NumberName as varchar(250)) = :@ComponentName limit 1"));
        q.setParam(QStringLiteral("ComponentName"), componentName);
        q.open();
        if (q.isEmpty())
            return;
        const QString event = QStringLiteral("Exit_") + q.fieldByName(QStringLiteral("sField")).toString().trimmed();
        const cardscript::EventScript question = cardscript::find(cn(), event + QStringLiteral("_question"));
        if (question.lookup == cardscript::Lookup::NoTable)
            return;
        if (question) {
            const auto a = cardscript::answer(cn(), cardscript::filled(question.text, openContactId));
            // A "1" in column 3 of the question's answer stops everything, before the user is
            // asked and before the exit script runs.
            if (cardscript::answerText(a, 3) == QLatin1String("1"))
                return;
            // Column 0 tells whether to ask, column 2 holds the text and column 1 the title. The
            // test of column 0 must stay first, as `a` is read directly once it has matched. With
            // mayAsk false the question is skipped and the exit script still runs.
            if (cardscript::answerText(a, 0) == QLatin1String("1") && mayAsk
                && askUser(a->text(0, 2), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, a->text(0, 1)) != Answer::Ok)
                return;
        }
        const cardscript::EventScript exit = cardscript::find(cn(), event);
        if (exit)
            runCommand([&] { cardscript::answer(cn(), cardscript::filled(exit.text, openContactId)); });
    } catch (const db::DbError& err) {
        if (err.connectionLost())
            throw;
        logDbError(lcCard(), err, Q_FUNC_INFO);
    }
}

void ContactCardWindow::execPageColumnScript(const QString& field, qint64 rowId)
{
    CardPageTab* tab = activePageTab();
    if (!tab || field.isEmpty())
        return;
    runCommand([&] {
        const cardscript::EventScript s = cardscript::findPageColumn(cn(), tab->pageName(), field);
        if (!s)
            return;
        cardscript::Placeholders v;
        v.contactId = openContactId;
        // The row goes into pageRowNumber here, while execPageRowEventScript fills pageRow; they
        // are separate placeholders, so the two calls are not interchangeable.
        v.pageRowNumber = rowId;
        v.pageName = tab->pageName();
        v.columnName = field;
        cardscript::run(cn(), cardscript::filled(s.text, v));
    });
}

void ContactCardWindow::pageFormulaChanged(const QString& page, const QString& field, bool computed)
{
    // The flags are changed on all tabs of the page, active or not. A tab in the background reads
    // its formulas when it is next opened.
    for (CardPageTab* tab : pageTabs()) {
        if (tab->pageName().compare(page, Qt::CaseInsensitive) != 0)
            continue;
        for (PageColumn& c : tab->m_columns)
            if (c.field == field && c.tag >= 0) {
                // The lock is derived from autoCalc, so the flag is set first. Columns with a
                // negative tag, nomenclature and warehouse, are left out by the test above.
                c.autoCalc = computed;
                c.locked = pageColumnLockedByKind(c) || tab->m_readOnly;
            }
        // The cell style hook reads autoCalc while painting, so a repaint is enough to show or
        // remove the computed colour.
        tab->grid()->view()->viewport()->update();
    }
    CardPageTab* active = activePageTab();
    if (active && active->pageName().compare(page, Qt::CaseInsensitive) == 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Opening the page again reloads the formulas that recalcRowOf reuses for the active tab,
        // along with the rows.
        runCommand([this] { showUserMakePage(); });
        QApplication::restoreOverrideCursor();
    }
}
