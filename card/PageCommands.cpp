// The card's page commands: the binding of a page tab, the page row and its
// edit-time rule, and the helpers the cells and the tool bar share.

#include "card/PageCommands.h"

#include "card/CardPageTab.h"
#include "card/DMContactsParts.h"
#include "card/Log.h"
#include "card/PageFooters.h"
#include "card/PictureStrip.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Journal.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

#include <QToolButton>
#include <QVBoxLayout>

// Connects a page tab's tool bar buttons, grid and picture strip to the static handlers of
// PageCommands, and holds the lookups and state those handlers share. Button clicks, cell clicks
// and finished edits reach their handlers through runCommand. The grid asks cellEditable before an
// in-place edit, and the finished edit then goes to gridPageEdited. The hooks and the last-check
// values are static, so all tabs use the same ones. Hooks that start out empty are tested before
// each call, so an unset one makes its command do nothing more.
std::function<void(CardPageTab*)> PageCommands::openRowEntry;
std::function<void(CardPageTab*)> PageCommands::openPageSettings;
std::function<void(CardPageTab*)> PageCommands::openAutoCalc;
std::function<void(CardPageTab*, int)> PageCommands::openPageGuide;
std::function<void(CardPageTab*, int)> PageCommands::openItemPicker;
std::function<void(CardPageTab*, int)> PageCommands::printForm;
std::function<void(const QString&)> PageCommands::dial = [](const QString& digits) {
    // Without a main window the number is dropped without a message.
    if (mainWindow())
        mainWindow()->dialText(digits);
};
std::function<void(CardPageTab*, const pagecell::PageRow&)> PageCommands::recomputeRowHook;
std::function<void(CardPageTab*, const pagecell::PageRow&, const QString&)> PageCommands::afterCellScripts;
// gridDataClick and gridMemoClick call this without testing it, so a replacement must not be
// empty: an empty std::function throws when called.
std::function<int(QDialog*)> PageCommands::runDialog = [](QDialog* d) { return d->exec(); };

// One flag for all tabs, holding the result of the last check that ran. cellEditable leaves it as
// it was when it refuses a cell before reaching the time rule, so read it only right after a
// check.
bool PageCommands::editTimeExpired = false;
QString PageCommands::oldCellValue;
QString PageCommands::newCellValue;
// After gridDataClick this is "-1" for a cancelled dialog, empty for a cleared date, otherwise the
// date as "yyyyMMdd".
QString PageCommands::pickedDateSql;
QString PageCommands::pickedDateText;

QString strrsAdmStop = QStringLiteral("Время заданное администратором для редактирования этой записи истекло.");
QString strsNoReports = QStringLiteral("Отчётов не найдено.");
QString strsHasChildren = QStringLiteral("Запись не будет удалена, так как содержит дочерние элементы.");
QString strsV = QStringLiteral("Вы уверены, что желаете удалить запись?");
QString strsDel = QStringLiteral("Удаление");
QString strrsNoValue = QStringLiteral("На закладке отсутствуют числовые поля.");
QString strsNoRecord = QStringLiteral("Не выбрана строка для шаблона.");
QString strsChangeQuestTable = QStringLiteral("Вы уверены, что желаете использовать выбранную строку как шаблон?");
QString strsChangeQuestTopTable = QStringLiteral("Вопрос");
QString strsChangeQuestSuccTable = QStringLiteral("Строка применена в качестве шаблона.");
QString strsWrongRange = QStringLiteral("Дата начала должна быть меньше даты окончания. ");
QString strsErrDate = QStringLiteral("Вы неверно ввели дату.");
QString strrsFileLoad = QStringLiteral("загружен");
QString strrsNoFile = QStringLiteral("файла нет");
QString strsOpenLocalLink = QStringLiteral("Открыть файл или папку на этом компьютере?");
namespace dmcontacts_detail {

db::Connection& tabConn(CardPageTab* tab)
{
    return tab->connection();
}

bool tabHasRows(CardPageTab* tab)
{
    return tab->model() && tab->model()->rowCount() > 0;
}

// The column the grid's focus is in; nullptr without one.
const PageColumn* focusedPageColumn(CardPageTab* tab)
{
    const int c = tab->grid()->focusedColumn();
    return c < 0 ? nullptr : tab->columnAt(c);
}

// The shown value of a grid cell.
QVariant pageCellValue(CardPageTab* tab, int sourceRow, const QString& dataField)
{
    db::ResultModel* m = tab->model();
    // A row out of range or a field the model lacks gives an invalid QVariant. Callers rely on
    // that: it turns into an empty text, or into 0 as a number, so pageRowIdAt answers 0 where
    // there is no row.
    if (!m || sourceRow < 0 || sourceRow >= m->rowCount())
        return QVariant();
    const int c = m->columnIndex(dataField);
    return c < 0 ? QVariant() : m->value(sourceRow, c);
}

qint64 pageRowIdAt(CardPageTab* tab, int sourceRow)
{
    return pageCellValue(tab, sourceRow, QStringLiteral("id")).toLongLong();
}

bool isPageFileNameColumn(const PageColumn& c)
{
    // The name alone decides, at any position and in any case, whatever the column's kind is. A
    // picture column with such a name counts as a file name, so callers test this before the kind.
    return c.dataField.contains(QLatin1String("files"), Qt::CaseInsensitive);
}

pagecell::CellKind pageColumnKind(const PageColumn& c)
{
    return pagecell::cellKind(c.stringType);
}

// The picture strip form of a tab ("frmWimagePanel<page>" in "pnlImage<page>").
PictureStrip* pagePictureStrip(CardPageTab* tab)
{
    QWidget* panel = tab->imagePanel();
    if (!panel)
        return nullptr;
    // bindPageTab gives the strip this same object name. If the two differed, the strip would
    // never be found and binding again would add another.
    return panel->findChild<PictureStrip*>(QStringLiteral("frmWimagePanel") + tab->tableName());
}

void pageRowEventJournal(CardPageTab* tab, const QString& newValue)
{
    // The line concerns the row as a whole, so the field is written as "0" and newValue carries a
    // label such as "New String". The row id is not journaled, which lets tbAdd call this while
    // the new row is not yet the current one.
    pagecell::PageRow row = PageCommands::pageRow(tab);
    journal::write(tabConn(tab), QStringLiteral("shadowing_page"),
                   {{QStringLiteral("page"), row.table}, {QStringLiteral("field"), QStringLiteral("0")},
                    {QStringLiteral("id_user"), row.userId},
                    {QStringLiteral("newvalue"), newValue}, {QStringLiteral("id_contacts"), row.contactId}},
                   QStringLiteral("date"));
}

} // namespace dmcontacts_detail

using namespace dmcontacts_detail;

namespace {

GridEditorKind pageEditorKind(const PageColumn& c)
{
    // Long texts and pictures fall to None: they are not typed in the grid but opened by a
    // double-click in gridCheckClick.
    switch (pageColumnKind(c)) {
    case pagecell::CellKind::Integer: return GridEditorKind::Integer;
    case pagecell::CellKind::Float: return GridEditorKind::Float;
    case pagecell::CellKind::DateTime: return GridEditorKind::Date;
    case pagecell::CellKind::Text:
    case pagecell::CellKind::Link: return GridEditorKind::Text;
    default: return GridEditorKind::None;
    }
}

// Columns edited in place: those the page leaves open to typing.
void setUpPageEditors(CardPageTab* tab)
{
    // Columns without a place in the grid have a negative gridColumn and are skipped. The
    // conditions for None match those in cellEditable, which adds the checks that depend on the
    // row; change both together.
    for (const PageColumn& c : tab->columns())
        if (c.gridColumn >= 0)
            tab->grid()->setColumnEditor(c.gridColumn, c.locked || c.autoCalc || c.guide || c.fixedColumn()
                                                           ? GridEditorKind::None
                                                           : pageEditorKind(c));
}

} // namespace

// ---------------------------------------------------------------- binding

void PageCommands::bindPageTab(CardPageTab* tab)
{
    if (!tab || !tab->grid())
        return;
    // A button the tab lacks is passed over. The tab is also the context object of the connection,
    // so Qt drops the connection with the tab and the captured pointer is not used after it.
    auto on = [tab](const char* name, void (*handler)(CardPageTab*)) {
        if (QToolButton* b = tab->button(QString::fromLatin1(name)))
            QObject::connect(b, &QToolButton::clicked, tab, [tab, handler] { runCommand([&] { handler(tab); }); });
    };
    on("tbAdd", &PageCommands::tbAddNewTBButtonClick);
    on("tbDelete", &PageCommands::tbDeleteNewTBButtonClick);
    on("tbClear", &PageCommands::tbClearNewTBButtonClick);
    on("tbCopyClipboard", &PageCommands::tbCopyClipboardButtonClick);
    on("tbShb", &PageCommands::tbShbNewTBButtonClick);
    on("tbAllShow", &PageCommands::tbAllShowClick);
    on("tbEdit", &PageCommands::tbEditNewTBButtonClick);
    on("tbSettings", &PageCommands::tbSettingsButtonClick);
    on("tbAutoCalc", &PageCommands::tbAutoCalcButtonClick);
    on("tbReport", &PageCommands::tbReportNewTBButtonClick);
    on("tbPhone", &PageCommands::tbPhoneNewTBButtonClick);
    pagefooters::bindPageGrid(tab);   // footers, menus, grid settings, printed forms

    // The picture strip of nomenclature cells.
    if (QWidget* panel = tab->imagePanel(); panel && !pagePictureStrip(tab)) {
        // Built only while no strip of this name is found, so a second binding reuses the first
        // one.
        auto* strip = new PictureStrip(tab->connection(), panel);
        strip->setObjectName(QStringLiteral("frmWimagePanel") + tab->tableName());
        if (!panel->layout())
            new QVBoxLayout(panel);
        panel->layout()->setContentsMargins(0, 0, 0, 0);
        panel->layout()->addWidget(strip);
        // Stays hidden until stopClick finds pictures for a focused cell of a column with tag -2.
        panel->hide();
    }

    GridView* grid = tab->grid();
    setUpPageEditors(tab);
    // Editors are set by grid column number, and a reload can follow a dropped column, so they are
    // set again each time.
    QObject::connect(tab, &CardPageTab::reloaded, tab, [tab] { setUpPageEditors(tab); });
    grid->setCellEditableHook([tab](int sourceRow, int column) { return cellEditable(tab, sourceRow, column); });
    QObject::connect(grid, &GridView::cellEdited, tab,
                     [tab](int sourceRow, int column, const QVariant&, const QVariant& newValue) {
                         // The old value from the signal is not used: gridPageEdited reads the
                         // shown value from the model itself.
                         runCommand([&] { gridPageEdited(tab, sourceRow, column, newValue); });
                     });
    QObject::connect(grid->view(), &QAbstractItemView::clicked, tab,
                     [tab] { runCommand([&] { stopClick(tab); }); });
    // Qt sends clicked for the first click of a double-click, so stopClick has already run when
    // gridCheckClick starts.
    QObject::connect(grid->view(), &QAbstractItemView::doubleClicked, tab,
                     [tab] { runCommand([&] { gridCheckClick(tab); }); });

    // Picture cells show whether a file is kept; file-name cells the name.
    auto previous = grid->cellStyleHook();
    // The hook found before is kept and runs first, so its style stands in all cells that are
    // neither pictures nor filled file names.
    grid->setCellStyleHook([tab, previous](GridView::CellStyle& s) {
        if (previous)
            previous(s);
        const PageColumn* c = tab->columnAt(s.column);
        if (!c)
            return;
        const bool picture = pageColumnKind(*c) == pagecell::CellKind::Picture && !isPageFileNameColumn(*c);
        if (!picture && !(isPageFileNameColumn(*c) && !s.text.isEmpty()))
            return;
        s.background = s.selected ? QColor(0, 0, 128) : QColor(Qt::white);
        s.foreground = s.selected ? QColor(Qt::white) : QColor(Qt::black);
        // Only the painted text changes. The model keeps its value, which is what tbCopyClipboard
        // copies.
        if (picture)
            s.text = s.text.isEmpty() ? strrsNoFile : strrsFileLoad;
    });
}

pagecell::PageRow PageCommands::pageRow(CardPageTab* tab)
{
    pagecell::PageRow r;
    // The row keeps only the address of the tab's connection, so it must not outlive it.
    r.conn = &tab->connection();
    r.table = tab->tableName();
    // This is the current row. A caller working on another one has to replace rowId, as
    // gridPageEdited does.
    r.rowId = tab->currentRowId();
    r.contactId = tab->contactId();
    r.userId = currentUserId;
    return r;
}

pagecell::EditTime PageCommands::editTime(CardPageTab* tab)
{
    pagecell::EditTime rule;
    rule.limitMinutes = timeReadOnly;
    // The exemption is looked up only when a limit is set; with 0 minutes there is nothing to be
    // exempt from.
    if (rule.limitMinutes > 0)
        rule.unlimited = pagecell::pageFreeOfTimeLimit(tabConn(tab), tab->pageId(), currentUserId);
    return rule;
}

bool PageCommands::readOnlyStopEdit(CardPageTab* tab)
{
    // Cleared first, so that without a current row no answer about an earlier row remains. False
    // then means only that no limit applies, not that a row exists.
    editTimeExpired = false;
    const qint64 id = tab->currentRowId();
    if (id <= 0)
        return false;
    editTimeExpired = pagecell::editTimeOver(tabConn(tab), tab->tableName(), id, editTime(tab));
    return editTimeExpired;
}

bool PageCommands::cellEditable(CardPageTab* tab, int sourceRow, int gridColumn)
{
    const PageColumn* c = tab->columnAt(gridColumn);
    if (tab->readOnly() || !c || c->locked || c->autoCalc || c->guide || c->fixedColumn())
        return false;
    // The grid asks about a given row, which need not be the current one, so the id comes from
    // sourceRow.
    const qint64 id = pageRowIdAt(tab, sourceRow);
    if (id <= 0)
        return false;
    editTimeExpired = pagecell::editTimeOver(tabConn(tab), tab->tableName(), id, editTime(tab));
    return !editTimeExpired;
}
