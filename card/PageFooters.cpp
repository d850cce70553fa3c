/*
 * Adds computed group-footer values, popup menus and printing to a card's page grids, and shows or
 * hides the text column of the history tab. bindPageGrid is the entry for a page: it sets the
 * footer drawing hook, applies the stored panels and installs one mouse filter on the grid, header
 * and footer. Right clicks then run from the filter through pageGridMouseUp to a grid menu or
 * pmPage. Drawing and panels both read their settings from the registry under footerKey. The edit
 * menu is shared by a card's controls and keeps in its "target" property the one it was opened
 * over.
 */
#include "card/PageFooters.h"

#include "card/CardPageTab.h"
#include "card/Log.h"
#include "card/PagePrintForms.h"
#include "card/PageCommands.h"
#include "card/PageGridSettingsDialog.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridMenus.h"
#include "platform/widgets/GridView.h"
#include "shell/Swallow.h"
#include "shell/Environment.h"
#include "shell/Messages.h"
#include "shell/Commands.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeView>
#include <cmath>

QString strsNoGroupOperations =
    QStringLiteral("Не найдено групп строк, между которыми можно проводить арифметические операции.");

namespace pagefooters {

namespace {

// Right clicks on a page grid: its rows, its header and its footer.
class footerPageGridMouse : public QObject {
public:
    footerPageGridMouse(CardPageTab* tab) : QObject(tab), m_tab(tab) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::ContextMenu) {
            auto* ce = static_cast<QContextMenuEvent*>(e);
            if (ce->reason() != QContextMenuEvent::Mouse) {
                // A menu asked for by keyboard has no footer position, so it opens as over the
                // rows.
                pmPagePopup(m_tab, false);
                pmPage(m_tab)->popup(ce->globalPos());
            }
            return true;   // a mouse's menu comes with the button's release
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::RightButton) {
                runCommand([&] { pageGridMouseUp(m_tab, me->globalPosition().toPoint(), me->modifiers()); });
                return true;
            }
        }
        return false;
    }

private:
    CardPageTab* m_tab;
};

QWidget* footerGridFooterBar(const GridView* grid)
{
    return grid ? grid->findChild<QWidget*>(QStringLiteral("footer")) : nullptr;
}

// The value of a group total of the column with that component name; 0 when
// the page has no such column or the total is no number.
double footerGroupOperand(const CardPageTab* tab, const QModelIndex& group, const QString& componentName)
{
    // An operand that cannot be read counts as 0, not as an error: with a first total of 50, "+"
    // still shows 50, while "/" by it leaves the cell empty.
    const PageColumn* c = componentName.isEmpty() ? nullptr : tab->column(componentName);
    if (!c || c->gridColumn < 0)
        return 0;
    bool ok = false;
    const double v = tab->grid()->gridModel()->groupValue(group, c->gridColumn).toDouble(&ok);
    return ok ? v : 0;
}

// The card window's focused control (the control the menu acts on).
QWidget* footerActiveControl(QWidget* card)
{
    QWidget* w = QApplication::focusWidget();
    return w && card && card->isAncestorOf(w) ? w : nullptr;
}

GridView* footerGridOf(QWidget* w)
{
    // The walk starts at the widget itself, so the grid, its view or an editor inside it all lead
    // to the same grid; null simply ends in null.
    for (; w; w = w->parentWidget())
        if (auto* g = qobject_cast<GridView*>(w))
            return g;
    return nullptr;
}

// The focused cell's shown text of a grid; empty without one.
QString footerFocusedCellText(GridView* grid)
{
    const QModelIndex cur = grid->view()->currentIndex();
    if (!cur.isValid() || grid->currentSourceRow() < 0)
        return QString();
    return grid->gridModel()->index(cur.row(), cur.column(), cur.parent()).data(Qt::DisplayRole).toString();
}

// Prints a form; a failure shows its own text (a statement of the form, a
// file that cannot be written).
void footerPrintForm(CardPageTab* tab, int reportId)
{
    // Handlers are tried from top to bottom: a lost connection goes on to the caller, EAbort ends
    // the printing silently, and other database errors and standard exceptions end in a message.
    try {
        printforms::clickPageReport(tab, reportId);
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        shared::showMessage(shared::errorText(e));
    }
}

} // namespace

// The grid's object name and the database name are both part of the path, so renaming the grid
// makes it start without its stored panels and operations. The tab must have a grid; the callers
// here check that first.
QString footerKey(const CardPageTab* tab)
{
    return QStringLiteral("NewPages\\SummaryFooter\\") + tab->grid()->objectName() + QLatin1Char('\\')
        + tab->connection().databaseName();
}

void applyStoredPanels(CardPageTab* tab)
{
    if (!tab || !tab->grid())
        return;
    const Registry key(footerKey(tab));
    tab->grid()->setGroupPanelVisible(key.readBool(QStringLiteral("bitShowGroupPanel")));
    tab->grid()->gridModel()->setGroupFootersVisible(key.readBool(QStringLiteral("bitShowRowFooter")));
}

void curPageCustomDrawFooterNode(const CardPageTab* tab, GridModel::FooterCell& cell)
{
    // Runs for grid footers too: the first occurrence of each marker goes, four characters each,
    // so "MAX=12" becomes "12".
    for (const QLatin1String marker : {QLatin1String("MAX="), QLatin1String("MIN="), QLatin1String("AVG=")}) {
        const int at = int(cell.text.indexOf(marker));
        if (at >= 0)
            cell.text.remove(at, 4);
    }
    if (!cell.inGroup || !tab || !tab->grid())
        return;
    const PageColumn* drawn = tab->columnAt(cell.column);
    if (!drawn)
        return;
    const QString key = footerKey(tab);
    // Kept across the loop: an operation whose stored colour cannot be read uses the colour of the
    // matching one before it. -1 means no colour and leaves the background as it is.
    int colour = -1;
    for (const QString& sub : Registry(key).keyNames()) {
        if (!sub.contains(QLatin1String("ResultSummary")))
            continue;
        const Registry op(key + QLatin1Char('\\') + sub);
        if (op.readString(QStringLiteral("ResultColumn")) != drawn->componentName)
            continue;
        bool ok = true;
        const int stored = op.valueExists(QStringLiteral("ResultColor"))
            ? op.readInteger(QStringLiteral("ResultColor"), &ok) : -1;
        if (ok)
            colour = stored;
        if (colour != -1) {
            const QColor c = colorcodec::fromBgr(colour);
            if (c.isValid())
                cell.background = c;
        }
        const double a = footerGroupOperand(tab, cell.group, op.readString(QStringLiteral("Column1")));
        const double b = footerGroupOperand(tab, cell.group, op.readString(QStringLiteral("Column2")));
        const QString sign = op.readString(QStringLiteral("Op")).trimmed();
        // An unknown sign or a zero divisor leaves NAN, which empties the cell below instead of
        // leaving the summary text in place. Totals 120 and 4 show 30 for "/" and 480 for "*".
        double r = NAN;
        if (sign == QLatin1String("+"))
            r = a + b;
        else if (sign == QLatin1String("-"))
            r = a - b;
        else if (sign == QLatin1String("*"))
            r = a * b;
        else if (sign == QLatin1String("/") && b != 0)
            r = a / b;
        cell.text = std::isfinite(r) ? datecodec::numberText(r) : QString();
    }
}

bool isOnFooter(const CardPageTab* tab, const QPoint& globalPos)
{
    QWidget* footer = tab ? footerGridFooterBar(tab->grid()) : nullptr;
    return footer && footer->isVisible() && footer->rect().contains(footer->mapFromGlobal(globalPos));
}

bool pageGridMouseUp(CardPageTab* tab, const QPoint& globalPos, Qt::KeyboardModifiers modifiers)
{
    if (!tab || !tab->grid())
        return false;
    // With Shift, Ctrl or Alt held the grid's own menus are passed over, and pmPage opens even on
    // the header or footer.
    if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        && GridPopupMenuManager::instance()->showGridPopupAt(tab->grid(), globalPos))
        return true;
    // Visibility is set before popup, since the aboutToShow handler knows only about editing and
    // not about the footer.
    pmPagePopup(tab, isOnFooter(tab, globalPos));
    pmPage(tab)->popup(globalPos);
    return true;
}

QMenu* pmPage(CardPageTab* tab)
{
    // Built on first use and then found by its object name, so later calls for a tab get the same
    // menu and its handlers are connected once. Only direct children are searched, which keeps out
    // a menu of the same name deeper in the tab.
    if (auto* menu = tab->findChild<QMenu*>(QStringLiteral("pmPage"), Qt::FindDirectChildrenOnly))
        return menu;
    auto* menu = new QMenu(tab);
    menu->setObjectName(QStringLiteral("pmPage"));
    QAction* copy = menu->addAction(QStringLiteral("Копировать"));
    copy->setObjectName(QStringLiteral("pmPageCopy"));
    QAction* paste = menu->addAction(QStringLiteral("Вставить"));
    paste->setObjectName(QStringLiteral("pmPagePaste"));
    QAction* object = menu->addAction(QStringLiteral("Объект в базе"));
    object->setObjectName(QStringLiteral("pmOb"));
    onTriggered(copy, tab, [tab] { runCommand([&] { pmPageCopyClick(tab); }); });
    onTriggered(paste, tab, [tab] { runCommand([&] { pmPagePasteClick(tab); }); });
    onTriggered(object, tab, [tab] { runCommand([&] { pmObClick(tab); }); });
    // Copying and pasting work on the text of a cell being edited.
    QObject::connect(menu, &QMenu::aboutToShow, tab, [tab, copy, paste] {
        const bool editing = tab->grid()->cellEditor() != nullptr;
        copy->setVisible(editing);
        paste->setVisible(editing);
    });
    return menu;
}

void pmPagePopup(CardPageTab* tab, bool overFooter)
{
    QMenu* menu = pmPage(tab);
    const bool editing = tab->grid()->cellEditor() != nullptr;
    for (QAction* a : menu->actions()) {
        if (a->objectName() == QLatin1String("pmOb"))
            a->setVisible(!overFooter);
        else
            a->setVisible(editing);
    }
}

void pmPageCopyClick(CardPageTab* tab)
{
    if (QWidget* editor = tab->grid()->cellEditor()) {
        QMetaObject::invokeMethod(editor, "copy");
        return;
    }
    shared::copyTextToClipboard(footerFocusedCellText(tab->grid()));
}

void pmPagePasteClick(CardPageTab* tab)
{
    if (QWidget* editor = tab->grid()->cellEditor())
        QMetaObject::invokeMethod(editor, "paste");
}

QString pageObjectText(const CardPageTab* tab)
{
    QString text = QStringLiteral("Объект в базе.\rТаблица: ") + tab->tableName();
    const PageColumn* c = tab->columnAt(tab->grid()->focusedColumn());
    if (c) {
        text += QStringLiteral("\rПоле: [") + (c->field.isEmpty() ? c->dataField : c->field)
                + QStringLiteral("] (наименование в интерфейсе \"") + c->caption + QStringLiteral("\")");
    }
    return text;
}

void pmObClick(CardPageTab* tab)
{
    shared::showMessage(pageObjectText(tab));
}

void footerOperations(CardPageTab* tab, int /*column*/, bool groupFooter)
{
    GridView* grid = tab->grid();
    bool any = false;
    // One column with a summary is enough, and the loop stops there. The check comes before the
    // test of groupFooter, so a grid footer without totals gets the message too.
    for (int c = 0; c < grid->gridModel()->columnCount() && !any; ++c)
        any = (groupFooter ? grid->gridModel()->groupSummary(c) : grid->gridModel()->footerSummary(c))
            != SummaryKind::None;
    if (!any) {
        shared::showMessage(strsNoGroupOperations);
        return;
    }
    if (!groupFooter)
        return;   // operations between grid-footer totals belong to the projects window
    GroupOperationDialog window(tab, tab->window());
    PageCommands::runDialog(&window);
}

// Call once per tab: a second call would connect the signals again, and a form chosen in the
// report menu would print twice. The tab is the context object of the connections, so they end
// with it.
void bindPageGrid(CardPageTab* tab)
{
    if (!tab || !tab->grid())
        return;
    // These two handlers are shared by all tabs, so they take the tab as an argument and capture
    // nothing. They are filled only when empty, which leaves a handler set earlier in place.
    if (!PageCommands::openPageSettings)
        PageCommands::openPageSettings = [](CardPageTab* t) { PageGridSettingsDialog::run(t); };
    if (!PageCommands::printForm)
        PageCommands::printForm = [](CardPageTab* t, int index) {
            const QList<QAction*> forms = t->reportMenu() ? t->reportMenu()->actions() : QList<QAction*>();
            if (index >= 0 && index < forms.size())
                footerPrintForm(t, forms.at(index)->data().toInt());
        };
    GridView* grid = tab->grid();
    grid->gridModel()->setFooterTextHook([tab](GridModel::FooterCell& cell) { curPageCustomDrawFooterNode(tab, cell); });
    applyStoredPanels(tab);
    pmPage(tab);
    auto* mouse = new footerPageGridMouse(tab);
    // Mouse events of a scrolling view go to its viewport, so a filter on the view itself would
    // miss them.
    grid->view()->viewport()->installEventFilter(mouse);
    grid->header()->viewport()->installEventFilter(mouse);
    if (QWidget* footer = footerGridFooterBar(grid))
        footer->installEventFilter(mouse);
    QObject::connect(grid, &GridView::footerOperationsRequested, tab, [tab](int column, bool groupFooter) {
        runCommand([&] { footerOperations(tab, column, groupFooter); });
    });
    // Connecting the menu rather than its actions also covers actions added to it later.
    if (QMenu* reports = tab->reportMenu())
        QObject::connect(reports, &QMenu::triggered, tab, [tab](QAction* a) {
            footerPrintForm(tab, a->data().toInt());
        });
}

// ---------------------------------------------------------------- pmBigEdit

QMenu* bigEditMenu(QWidget* card)
{
    if (auto* menu = card->findChild<QMenu*>(QStringLiteral("pmBigEdit"), Qt::FindDirectChildrenOnly))
        return menu;
    auto* menu = new QMenu(card);
    menu->setObjectName(QStringLiteral("pmBigEdit"));
    const struct {
        const char* name;
        const char* caption;
        void (*handler)(QWidget*);
    } items[] = {{"pmCut", "Вырезать", &pmCutClick},
                 {"ppCopy", "Копировать", &ppCopyClick},
                 {"pmPaste", "Вставить", &pmPasteClick},
                 {"pmSelect", "Выделить все ", &pmSelectClick}};
    for (const auto& it : items) {
        QAction* a = menu->addAction(QString::fromUtf8(it.caption));
        a->setObjectName(QString::fromLatin1(it.name));
        // The handler pointer is copied into the lambda because the table is local and gone when
        // the action fires.
        onTriggered(a, card, [card, h = it.handler] { runCommand([&] { h(card); }); });
    }
    QObject::connect(menu, &QMenu::aboutToShow, card, [card] { pmBigEditPopup(card); });
    return menu;
}

namespace {

// The control the edit menu acts on: the one it was opened over, else the
// card's focused control.
QWidget* bigEditTarget(QWidget* card)
{
    QMenu* menu = bigEditMenu(card);
    // A target is used only while it lies inside this card; otherwise the focus decides, as when
    // the menu is shown without attachBigEditMenu.
    auto* over = qobject_cast<QWidget*>(menu->property("target").value<QObject*>());
    return over && card->isAncestorOf(over) ? over : footerActiveControl(card);
}

} // namespace

void attachBigEditMenu(QWidget* card, QWidget* control)
{
    QMenu* menu = bigEditMenu(card);
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(control, &QWidget::customContextMenuRequested, menu, [menu, control](const QPoint& at) {
        // The target must be set before popup, which emits aboutToShow, where pmBigEditPopup reads
        // it to choose the visible actions.
        menu->setProperty("target", QVariant::fromValue<QObject*>(control));
        menu->popup(control->mapToGlobal(at));
    });
}

void pmBigEditPopup(QWidget* card)
{
    QMenu* menu = bigEditMenu(card);
    menu->raise();
    // One menu serves text fields and grids in turn, so the actions are set both ways: over a grid
    // three of the four go, and over a text field they come back.
    const bool onGrid = footerGridOf(bigEditTarget(card)) != nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() != QLatin1String("ppCopy"))
            a->setVisible(!onGrid);   // a grid's cells are only copied
}

namespace {

// Cut, copy, paste or select-all on the card's active edit control.
void footerEditCommand(QWidget* card, const char* command)
{
    QWidget* w = bigEditTarget(card);
    // These three classes share no text-editing base, but each has the four slots, so the call by
    // name works. With no control at all the casts fail and the message is shown.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
        QMetaObject::invokeMethod(w, command);
    else
        shared::showMessage(QStringLiteral("Выберите поле с текстом: команда меняет только текст поля."));
}

} // namespace

void pmCutClick(QWidget* card)
{
    footerEditCommand(card, "cut");
}

void ppCopyClick(QWidget* card)
{
    // The grid is tried first, so a control inside a grid copies the focused cell's shown text
    // rather than its own selection.
    if (GridView* grid = footerGridOf(bigEditTarget(card))) {
        const QString text = footerFocusedCellText(grid);
        if (text.isEmpty())
            shared::showMessage(QStringLiteral("Ячейка пуста: копировать нечего."));
        else
            shared::copyTextToClipboard(text);
        return;
    }
    footerEditCommand(card, "copy");
}

void pmPasteClick(QWidget* card)
{
    footerEditCommand(card, "paste");
}

void pmSelectClick(QWidget* card)
{
    footerEditCommand(card, "selectAll");
}

// ---------------------------------------------------------------- history tab

namespace {

// The history tree's text column: its grid and column, -1 without one.
int footerHistoryTextColumn(QWidget* card, GridView** grid, QTreeView** tree)
{
    const QString caption = QStringLiteral("Текст");
    QWidget* w = card->findChild<QWidget*>(QStringLiteral("treeHistiry"));
    // On success exactly one of the two pointers is set. The tree is not written when the widget
    // is a grid, so the caller must start both at null. A widget that is neither, or is absent,
    // gives -1.
    if ((*grid = qobject_cast<GridView*>(w))) {
        for (int c = 0; c < (*grid)->gridModel()->columnCount(); ++c)
            if ((*grid)->columnCaption(c) == caption)
                return c;
    } else if ((*tree = qobject_cast<QTreeView*>(w)) && (*tree)->model()) {
        for (int c = 0; c < (*tree)->model()->columnCount(); ++c)
            if ((*tree)->model()->headerData(c, Qt::Horizontal).toString() == caption)
                return c;
    }
    return -1;
}

void footerShowHistoryText(QWidget* card, bool toggle)
{
    GridView* grid = nullptr;
    QTreeView* tree = nullptr;
    const int c = footerHistoryTextColumn(card, &grid, &tree);
    if (c < 0)
        return;
    // The two widgets count opposite ways: setColumnVisible takes shown, setColumnHidden takes
    // hidden. Toggling passes the negated present state to either; without toggle the column is
    // shown by true for one and by false for the other.
    if (grid)
        grid->setColumnVisible(c, toggle ? !grid->isColumnVisible(c) : true);
    else
        tree->setColumnHidden(c, toggle ? !tree->isColumnHidden(c) : false);
}

} // namespace

void toggleHistoryText(QWidget* card)
{
    footerShowHistoryText(card, true);
}

void tabsheetContactsPlusEnter(QWidget* card)
{
    // Repeating it changes nothing, as a shown column stays shown.
    footerShowHistoryText(card, false);
}

} // namespace pagefooters
