/*
 * Carries out what the user does on a page tab of the card: adding, editing, clearing and deleting
 * rows, opening files, links and dates, and the other tool bar commands. bindPageTab wires one
 * tab's buttons and grid to static handlers, which get the tab as an argument and keep nothing per
 * tab. A change of a row usually passes the read-only and edit-time checks, is written with its
 * journal entry in one transaction, and ends with a reload of the tab. Larger windows are reached
 * through replaceable hooks. The static result fields are shared between tabs, so they describe
 * only the latest action.
 */
#include "card/untDMContacts.h"

#include "card/CardPageTab.h"
#include "card/Log.h"
#include "card/PageFiles.h"
#include "card/PageFooters.h"
#include "card/untContacts.h"
#include "card/untWimagePanel.h"
#include "guides/untMemo.h"
#include "guides/untValueGuideDate.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/TGridView.h"
#include "shell/CardEventScript.h"
#include "shell/Journal.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/untDMFunction.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

// Handlers test these hooks before calling them, so one that is not set leaves its command without
// a window instead of throwing std::bad_function_call.
std::function<void(TCardPageTab*)> TDMContacts::OpenRowEntry;
std::function<void(TCardPageTab*)> TDMContacts::OpenPageSettings;
std::function<void(TCardPageTab*)> TDMContacts::OpenAutoCalc;
std::function<void(TCardPageTab*, int)> TDMContacts::OpenPageGuide;
std::function<void(TCardPageTab*, int)> TDMContacts::OpenItemPicker;
std::function<void(TCardPageTab*, int)> TDMContacts::PrintForm;
// Gets bare digits from tbPhoneNewTBButtonClick. Without a main window the default does nothing.
std::function<void(const QString&)> TDMContacts::Dial = [](const QString& digits) {
    if (mainWindow())
        mainWindow()->DialText(digits);
};
std::function<void(TCardPageTab*, const pagecell::PageRow&)> TDMContacts::RecomputeRow;
std::function<void(TCardPageTab*, const pagecell::PageRow&, const QString&)> TDMContacts::AfterCellScripts;
// Called without a test, unlike the other hooks, so it must hold a function at all times. Callers
// ignore the returned code and look at what the dialog left behind.
std::function<int(QDialog*)> TDMContacts::RunModal = [](QDialog* d) { return d->exec(); };

// The latest answer of the edit-time check. ReadOnlyStopEdit resets it first, while cellEditable
// leaves it untouched when it refuses a cell for another reason, so it is no general "may not
// edit" flag.
bool TDMContacts::EditTimeExpired = false;
// Text before the latest change, set by typing, by the date dialog and by clearing. An edit
// refused before saving leaves the earlier text here.
QString TDMContacts::OldCellValue;
QString TDMContacts::NewCellValue;
// "-1" until the date dialog gives an answer; then "yyyymmdd", or an empty text for a cleared
// date.
QString TDMContacts::PickedDateSql;
QString TDMContacts::PickedDateText;

QString strrsAdmStop = QStringLiteral("Время заданное администратором для редактирования этой записи истекло.");
QString strsNoReports = QStringLiteral("Отчётов не найдено.");
QString strsHasChildren = QStringLiteral("Запись не будет удалена, так как содержит дочерние элементы.");
QString strsV = QStringLiteral("Вы уверены что желаете удалить запись?");
QString strsDel = QStringLiteral("Удаление");
QString strrsNoValue = QStringLiteral("На закладке отсутствуют числовые поля.");
QString strsNoRecord = QStringLiteral("Не выбрана строка для шаблона.");
QString strsChangeQuestTable = QStringLiteral("Вы уверены что желаете использовать выбранную строку как шаблон?");
QString strsChangeQuestTopTable = QStringLiteral("Вопрос");
QString strsChangeQuestSuccTable = QStringLiteral("Строка применена в качестве шаблона.");
QString strsWrongRange = QStringLiteral("Дата начала должна быть меньше даты окончания. ");
QString strsErrDate = QStringLiteral("Вы неверно ввели дату.");
QString strrsFileLoad = QStringLiteral("загружен");
QString strrsNoFile = QStringLiteral("файла нет");
QString strsOpenLocalLink = QStringLiteral("Открыть файл или папку на этом компьютере?");

namespace {

db::Connection& tabConn(TCardPageTab* tab)
{
    return tab->connection();
}

bool tabHasRows(TCardPageTab* tab)
{
    return tab->model() && tab->model()->rowCount() > 0;
}

// The column the grid's focus is in; nullptr without one.
const TPageColumn* focusedPageColumn(TCardPageTab* tab)
{
    const int c = tab->grid()->focusedColumn();
    return c < 0 ? nullptr : tab->columnAt(c);
}

// The shown value of a grid cell.
QVariant pageCellValue(TCardPageTab* tab, int sourceRow, const QString& dataField)
{
    db::ResultModel* m = tab->model();
    if (!m || sourceRow < 0 || sourceRow >= m->rowCount())
        return QVariant();
    const int c = m->columnIndex(dataField);
    return c < 0 ? QVariant() : m->value(sourceRow, c);
}

// A missing model, row or column gives an empty QVariant and so the id 0, which cellEditable
// refuses with its test for id <= 0.
qint64 pageRowIdAt(TCardPageTab* tab, int sourceRow)
{
    return pageCellValue(tab, sourceRow, QStringLiteral("id")).toLongLong();
}

// Decided by the column's name alone: "files" anywhere in it, in any letter case. The answer
// changes how a double click, clearing, cell painting and the copying of grouping values treat the
// column.
bool isPageFileNameColumn(const TPageColumn& c)
{
    return c.dataField.contains(QLatin1String("files"), Qt::CaseInsensitive);
}

pagecell::CellKind pageColumnKind(const TPageColumn& c)
{
    return pagecell::cellKind(c.stringType);
}

// A script's answer column as a date text for a message ("" when null).
QString scriptAnswerDate(const std::shared_ptr<const db::ResultSet>& a, int column)
{
    // A script may answer with no row or with fewer columns than the caller asks for, so both are
    // tested before the value is read.
    if (!a || a->rowCount() == 0 || column >= a->columnCount() || a->isNull(0, column))
        return QString();
    return pagecell::cellText(a->value(0, column));
}

// The script of a page event with its row number filled in; empty when none.
QString pageToolScript(TCardPageTab* tab, const QString& event, qint64 rowNumber)
{
    const cardscript::EventScript s = cardscript::find(tabConn(tab), event);
    if (!s)
        return QString();
    cardscript::Placeholders p;
    p.contactId = tab->contactId();
    p.pageRowNumber = rowNumber;
    p.pageName = tab->tableName();
    return cardscript::filled(s.text, p);
}

// The before-script of adding a row: false when it stops the command.
bool pageAddBeforeScript(TCardPageTab* tab, bool nested)
{
    // The table name is part of the event name: a nested add on table "Calls" looks for
    // "tbAdd_Before_Level1Calls", a plain one for "tbAdd_Before_Level0Calls". The row number
    // passed is 0 because the row does not exist yet.
    const QString event = (nested ? QStringLiteral("tbAdd_Before_Level1") : QStringLiteral("tbAdd_Before_Level0"))
                          + tab->tableName();
    const QString script = pageToolScript(tab, event, 0);
    if (script.isEmpty())
        return true;
    const auto a = cardscript::answer(tabConn(tab), script);
    if (!a)
        return true;
    // Column 0 selects the reaction. "1" shows the text of column 1, with the date of column 2
    // added, and goes on unless column 4 is exactly "STOP PROCESS". "2" asks the text as a
    // question and goes on only after Yes. Any other kind lets the row be added without a word.
    const QString kind = cardscript::answerText(a, 0);
    QString text = cardscript::answerText(a, 1);
    const QString date = scriptAnswerDate(a, 2);
    if (!date.isEmpty())
        text += QLatin1Char(' ') + date;
    if (kind == QLatin1String("1")) {
        TDMFunction::ZOTShowMessage(text);
        return cardscript::answerText(a, 4) != QLatin1String("STOP PROCESS");
    }
    if (kind == QLatin1String("2"))
        return ShowMessageDlg(text, mtConfirmation, mbYes | mbNo, cardscript::answerText(a, 3)) == mrYes;
    return true;
}

// The page's template switch: "1" opens the row-entry window after adding.
QString rowEntryCheckAutoCalc(const QString& table)
{
    Registry reg(QStringLiteral("frmAddLinesPages\\") + table);
    QString v = reg.readString(QStringLiteral("CheckAutoCalc"));
    // An empty value counts as not set yet. The default "1" is written back, so the setting exists
    // in the registry from the first read on.
    if (v.isEmpty()) {
        v = QStringLiteral("1");
        reg.writeString(QStringLiteral("CheckAutoCalc"), v);
    }
    return v;
}

// The picture strip form of a tab ("frmWimagePanel<page>" in "pnlImage<page>").
TfrmWimagePanel* pagePictureStrip(TCardPageTab* tab)
{
    QWidget* panel = tab->imagePanel();
    if (!panel)
        return nullptr;
    // bindPageTab gives the strip this same object name. Both places must build it alike, or
    // clicks find no strip and binding does not notice one that is already there.
    return panel->findChild<TfrmWimagePanel*>(QStringLiteral("frmWimagePanel") + tab->tableName());
}

void pageRowEventJournal(TCardPageTab* tab, const QString& newValue)
{
    // The entry is about the whole row, so "field" holds "0" instead of a column name. Callers
    // write it before they commit, on the connection that changed the row.
    pagecell::PageRow row = TDMContacts::pageRow(tab);
    journal::write(tabConn(tab), QStringLiteral("shadowing_page"),
                   {{QStringLiteral("page"), row.table}, {QStringLiteral("field"), QStringLiteral("0")},
                    {QStringLiteral("id_user"), row.userId},
                    {QStringLiteral("newvalue"), newValue}, {QStringLiteral("id_contacts"), row.contactId}},
                   QStringLiteral("date"));
}

GridEditorKind pageEditorKind(const TPageColumn& c)
{
    switch (pageColumnKind(c)) {
    case pagecell::CellKind::Integer: return GridEditorKind::Integer;
    case pagecell::CellKind::Float: return GridEditorKind::Float;
    case pagecell::CellKind::DateTime: return GridEditorKind::Date;
    case pagecell::CellKind::Text:
    case pagecell::CellKind::Link: return GridEditorKind::Text;
    // The remaining kinds, long texts and pictures among them, get no editor in the cell;
    // gridCheckClick opens them on a double click.
    default: return GridEditorKind::None;
    }
}

// Columns edited in place: those the page leaves open to typing.
void setUpPageEditors(TCardPageTab* tab)
{
    // Columns that are not in the grid have a negative gridColumn and are skipped. The conditions
    // for None match those in cellEditable, which adds the checks that depend on the tab and the
    // row; keep the two in step.
    for (const TPageColumn& c : tab->columns())
        if (c.gridColumn >= 0)
            tab->grid()->setColumnEditor(c.gridColumn, c.locked || c.autoCalc || c.guide || c.fixedColumn()
                                                           ? GridEditorKind::None
                                                           : pageEditorKind(c));
}

} // namespace

// ---------------------------------------------------------------- binding

void TDMContacts::bindPageTab(TCardPageTab* tab)
{
    if (!tab || !tab->grid())
        return;
    // A button the tab does not have is skipped. The tab is the context object of the connection,
    // so the lambda is not called after the tab is destroyed. Handlers run through swallow because
    // an exception must not leave a slot called by Qt.
    auto on = [tab](const char* name, void (*handler)(TCardPageTab*)) {
        if (QToolButton* b = tab->button(QString::fromLatin1(name)))
            QObject::connect(b, &QToolButton::clicked, tab, [tab, handler] { swallow(lcCard(), [&] { handler(tab); }); });
    };
    on("tbAdd", &TDMContacts::tbAddNewTBButtonClick);
    on("tbDelete", &TDMContacts::tbDeleteNewTBButtonClick);
    on("tbClear", &TDMContacts::tbClearNewTBButtonClick);
    on("tbCopyClipboard", &TDMContacts::tbCopyClipboardButtonClick);
    on("tbShb", &TDMContacts::tbShbNewTBButtonClick);
    on("tbAllShow", &TDMContacts::tbAllShowClick);
    on("tbEdit", &TDMContacts::tbEditNewTBButtonClick);
    on("tbSettings", &TDMContacts::tbSettingsButtonClick);
    on("tbAutoCalc", &TDMContacts::tbAutoCalcButtonClick);
    on("tbReport", &TDMContacts::tbReportNewTBButtonClick);
    on("tbPhone", &TDMContacts::tbPhoneNewTBButtonClick);
    pagefooters::bindPageGrid(tab);   // footers, menus, grid settings, printed forms

    // The picture strip of nomenclature cells.
    if (QWidget* panel = tab->imagePanel(); panel && !pagePictureStrip(tab)) {
        auto* strip = new TfrmWimagePanel(tab->connection(), panel);
        strip->setObjectName(QStringLiteral("frmWimagePanel") + tab->tableName());
        if (!panel->layout())
            new QVBoxLayout(panel);
        panel->layout()->setContentsMargins(0, 0, 0, 0);
        panel->layout()->addWidget(strip);
        // Stays hidden until StopClick finds pictures for the clicked cell.
        panel->hide();
    }

    TGridView* grid = tab->grid();
    setUpPageEditors(tab);
    // The editors are chosen from the tab's column list, so they are set again after a reload,
    // when that list is read anew.
    QObject::connect(tab, &TCardPageTab::reloaded, tab, [tab] { setUpPageEditors(tab); });
    // Editors are set for whole columns; this hook decides for the single cell, because the edit
    // time depends on the row.
    grid->setCellEditableHook([tab](int sourceRow, int column) { return cellEditable(tab, sourceRow, column); });
    QObject::connect(grid, &TGridView::cellEdited, tab,
                     [tab](int sourceRow, int column, const QVariant&, const QVariant& newValue) {
                         swallow(lcCard(), [&] { gridPageEdited(tab, sourceRow, column, newValue); });
                     });
    // Qt sends clicked before doubleClicked, so StopClick has already run for the cell when
    // gridCheckClick starts.
    QObject::connect(grid->view(), &QAbstractItemView::clicked, tab,
                     [tab] { swallow(lcCard(), [&] { StopClick(tab); }); });
    QObject::connect(grid->view(), &QAbstractItemView::doubleClicked, tab,
                     [tab] { swallow(lcCard(), [&] { gridCheckClick(tab); }); });

    // Picture cells show whether a file is kept; file-name cells the name.
    auto previous = grid->cellStyleHook();
    // The hook set before this one is kept and called first; replacing it outright would lose its
    // styling. What is set below then wins for picture and file-name cells.
    grid->setCellStyleHook([tab, previous](TGridView::CellStyle& s) {
        if (previous)
            previous(s);
        const TPageColumn* c = tab->columnAt(s.column);
        if (!c)
            return;
        const bool picture = pageColumnKind(*c) == pagecell::CellKind::Picture && !isPageFileNameColumn(*c);
        // Other columns and empty file-name cells keep the style they already have. Empty picture
        // cells go on, since they have to show that there is no file.
        if (!picture && !(isPageFileNameColumn(*c) && !s.text.isEmpty()))
            return;
        s.background = s.selected ? QColor(0, 0, 128) : QColor(Qt::white);
        s.foreground = s.selected ? QColor(Qt::white) : QColor(Qt::black);
        // The cell's own text serves only as a sign here: empty becomes strrsNoFile, anything else
        // strrsFileLoad.
        if (picture)
            s.text = s.text.isEmpty() ? strrsNoFile : strrsFileLoad;
    });
}

pagecell::PageRow TDMContacts::pageRow(TCardPageTab* tab)
{
    // Describes the tab's current row at this moment. The connection is a pointer to the tab's
    // own, so the result must not outlive it. Code that means another row has to replace rowId, as
    // gridPageEdited does.
    pagecell::PageRow r;
    r.conn = &tab->connection();
    r.table = tab->tableName();
    r.rowId = tab->currentRowId();
    r.contactId = tab->contactId();
    r.userId = CurrentUserId;
    return r;
}

pagecell::EditTime TDMContacts::editTime(TCardPageTab* tab)
{
    pagecell::EditTime rule;
    rule.limitMinutes = TimeReadOnly;
    // The page's exemption is looked up only when a limit is set; with a limit of 0 or less the
    // lookup is spared.
    if (rule.limitMinutes > 0)
        rule.unlimited = pagecell::pageFreeOfTimeLimit(tabConn(tab), tab->pageId(), CurrentUserId);
    return rule;
}

bool TDMContacts::ReadOnlyStopEdit(TCardPageTab* tab)
{
    EditTimeExpired = false;
    const qint64 id = tab->currentRowId();
    // Without a current row there is nothing that could have expired, so the answer is false and
    // the flag stays cleared.
    if (id <= 0)
        return false;
    EditTimeExpired = pagecell::editTimeOver(tabConn(tab), tab->tableName(), id, editTime(tab));
    return EditTimeExpired;
}

bool TDMContacts::cellEditable(TCardPageTab* tab, int sourceRow, int gridColumn)
{
    const TPageColumn* c = tab->columnAt(gridColumn);
    if (tab->readOnly() || !c || c->locked || c->autoCalc || c->guide || c->fixedColumn())
        return false;
    // The row comes from the argument and not from the focus, because the grid can ask about a
    // cell outside the current row.
    const qint64 id = pageRowIdAt(tab, sourceRow);
    if (id <= 0)
        return false;
    EditTimeExpired = pagecell::editTimeOver(tabConn(tab), tab->tableName(), id, editTime(tab));
    return !EditTimeExpired;
}

// ---------------------------------------------------------------- cells

pagecell::SaveResult TDMContacts::gridPageEdited(TCardPageTab* tab, int sourceRow, int gridColumn,
                                                 const QVariant& newValue)
{
    pagecell::SaveResult r;
    NewCellValue.clear();
    const TPageColumn* c = tab->columnAt(gridColumn);
    // The cell is checked again although the grid checked it before opening the editor: the edit
    // time may have run out while the user was typing.
    if (!c || !cellEditable(tab, sourceRow, gridColumn)) {
        r.status = pagecell::SaveResult::Refused;
        return r;
    }
    const pagecell::CellKind kind = pageColumnKind(*c);
    pagecell::PageRow row = pageRow(tab);
    // The edited row can differ from the focused one, so its own id replaces the one pageRow took
    // from the focus.
    row.rowId = pageRowIdAt(tab, sourceRow);
    const QString current = pagecell::cellText(pageCellValue(tab, sourceRow, c->dataField));
    QVariant value = newValue;
    if ((kind == pagecell::CellKind::Integer || kind == pagecell::CellKind::Float) && !newValue.isNull()) {
        const QString typed = newValue.toString();
        // validateTyped returns the text to keep, and any difference from the typed text means
        // refusal. If it answers "12" for a typed "12a", nothing is saved. A null value skips this
        // test, so a number can be emptied.
        const QString kept = pagecell::validateTyped(kind, typed, current);
        if (kept != typed) {
            // Not a number: the shown value stays.
            r.status = pagecell::SaveResult::Refused;
            return r;
        }
    }
    pagecell::SaveSteps steps;
    // An unset hook leaves its step empty. The lambdas add the tab, which saveCell does not know;
    // it passes on only the row and, for scripts, the column.
    if (RecomputeRow)
        steps.recompute = [tab](const pagecell::PageRow& rr) { RecomputeRow(tab, rr); };
    if (AfterCellScripts)
        steps.scripts = [tab](const pagecell::PageRow& rr, const QString& col) { AfterCellScripts(tab, rr, col); };
    r = pagecell::saveCell(row, c->field, kind, value, steps);
    OldCellValue = r.oldText;
    NewCellValue = r.newText;
    // Stored reloads because the recompute and script steps may have changed more than this cell.
    // Failed reloads to replace the typed text by what the table holds. Refused speaks up only for
    // dates; the refusals further up have already returned without a message.
    switch (r.status) {
    case pagecell::SaveResult::Refused:
        if (kind == pagecell::CellKind::DateTime)
            TDMFunction::ZOTShowMessage(strsErrDate);
        break;
    case pagecell::SaveResult::Failed:
        TDMFunction::ZOTShowMessage(r.error);
        tab->reload();
        break;
    case pagecell::SaveResult::Stored:
        tab->reload();
        break;
    case pagecell::SaveResult::Unchanged:
        break;
    }
    return r;
}

void TDMContacts::StopClick(TCardPageTab* tab)
{
    const TPageColumn* c = focusedPageColumn(tab);
    QWidget* panel = tab->imagePanel();
    TfrmWimagePanel* strip = pagePictureStrip(tab);
    // Done before any return below, so that the pictures of an earlier cell do not stay beside a
    // column they do not belong to.
    if (panel && (!c || c->tag != -2))
        panel->hide();
    if (!c)
        return;
    // For a column tagged -1 the click is the command to hide it; nothing else is done with the
    // cell.
    if (c->tag == -1) {
        tab->grid()->setColumnVisible(c->gridColumn, false);
        return;
    }
    if (c->tag == -2) {
        if (strip && panel) {
            // The item id is read from the column named by field, whereas the shown text of a cell
            // is read through dataField. A missing or non-numeric value gives 0.
            const qint64 item = pageCellValue(tab, tab->grid()->currentSourceRow(), c->field).toLongLong();
            strip->ShowItemPictures(item);
            panel->setVisible(strip->pictureCount() > 0);
        }
        return;
    }
    // Called only to refresh EditTimeExpired for the clicked row; the result is not used and no
    // message appears.
    if (!tab->readOnly() && !c->autoCalc)
        ReadOnlyStopEdit(tab);
}

void TDMContacts::gridCheckClick(TCardPageTab* tab)
{
    const TPageColumn* c = focusedPageColumn(tab);
    if (!c || tab->currentRowId() <= 0)
        return;
    // Item columns are settled here, before the kind of the column is looked at. On a read-only
    // page the double click does nothing.
    if (c->tag == -2) {
        if (!tab->readOnly() && OpenItemPicker)
            OpenItemPicker(tab, c->gridColumn);
        return;
    }
    const pagecell::CellKind kind = pageColumnKind(*c);
    const bool fileName = isPageFileNameColumn(*c);
    const bool writable = !tab->readOnly();
    // An expired row still opens its long texts and files for reading.
    if (!fileName && writable && kind != pagecell::CellKind::LongText && ReadOnlyStopEdit(tab))
        return;
    // The order of the branches matters. File names and long texts come first because they also
    // open for reading. The protected case follows and leaves only links working, so the later
    // branches are reached only on a writable page, in columns that are neither computed nor
    // fixed.
    if (fileName) {
        gridFilesClick(tab);
    } else if (kind == pagecell::CellKind::LongText) {
        gridMemoClick(tab);
    } else if (!writable || c->autoCalc || c->fixedColumn()) {
        if (kind == pagecell::CellKind::Link)
            StartClickHyperColumn(tab, c->gridColumn);
    } else if (kind == pagecell::CellKind::Picture) {
        gridFilesClick(tab);
    } else if (c->guide) {
        gridClick(tab);
    } else if (kind == pagecell::CellKind::DateTime) {
        swallow(lcCard(), [&] { gridDataClick(tab); });
    } else if (kind == pagecell::CellKind::Link) {
        StartClickHyperColumn(tab, c->gridColumn);
    }
}

void TDMContacts::gridDataClick(TCardPageTab* tab)
{
    const TPageColumn* c = focusedPageColumn(tab);
    if (!c)
        return;
    const QString field = c->field;
    pagecell::PageRow row = pageRow(tab);
    const QVariant stored = pagecell::storedValue(tabConn(tab), row.table, field, row.rowId);
    PickedDateSql = QStringLiteral("-1");
    PickedDateText.clear();
    OldCellValue = stored.isNull() ? QString() : stored.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    // The dialog opens on the cell's date; "Готово" replaces it with
    // "yyyymmdd" or an empty text, "Отмена" leaves it as it was.
    const QString preset = stored.isNull() ? QStringLiteral("-1") : OldCellValue;
    // A cancel is recognised by the text being unchanged, so the preset must differ from every
    // real answer. For a stored 5 March 2024 it is "05.03.2024", and choosing the same day again
    // returns "20240305", which still counts as chosen. An empty cell starts as "-1", because an
    // empty text means the date was cleared.
    QString sql = preset;

    TDateDialogOpener opener;
    opener.kind = TDateDialogOpener::Kind::Card;
    opener.conn = &tabConn(tab);
    // The dialog writes through these pointers into local variables. That works because they are
    // declared before it and it is run modally within this method.
    opener.pickedSql = &sql;
    opener.pickedText = &PickedDateText;
    opener.pageTable = row.table;
    opener.pageColumn = field;
    opener.pageRowId = row.rowId;
    opener.userId = CurrentUserId;
    TfrmValueGuideDate dialog(opener, tab->window());
    RunModal(&dialog);
    if (sql == preset)
        return;   // cancelled
    PickedDateSql = sql;
    // "20240306" becomes midnight at the start of that day; an empty text becomes null and empties
    // the cell.
    const QVariant value = sql.isEmpty() ? QVariant() : QVariant(QDate::fromString(sql, QStringLiteral("yyyyMMdd")).startOfDay());
    {
        db::Transaction tx(tabConn(tab));
        // Table and column names cannot be bound as parameters, so they are put into the text as
        // identifiers, while the value and the id stay bound.
        db::Query upd(tabConn(tab), QStringLiteral("update %1 set %2 = :@value where id = :@id")
                                     .arg(pagecell::tableIdent(row.table), db::Connection::quoteIdent(field.toLower())));
        upd.setParam(QStringLiteral("value"), value);
        upd.setParam(QStringLiteral("id"), row.rowId);
        upd.execSQL();
        // Choosing the date the cell already shows still runs the update, but it leaves no journal
        // entry and does not start the column's script.
        if (OldCellValue != PickedDateText) {
            pagecell::journal(row, field, OldCellValue, PickedDateText);
            // The column's own script, on the card the tab belongs to.
            if (frmContacts && frmContacts->isAncestorOf(tab))
                pagecell::runIsolated(tabConn(tab), [&] { frmContacts->ExecPageColumnScript(field, row.rowId); });
        }
        tx.commit();
    }
    tab->reload();
    // The reload fills the grid again, so the edited row is made current once more by its id.
    tab->setCurrentRowId(row.rowId);
}

void TDMContacts::gridMemoClick(TCardPageTab* tab)
{
    const TPageColumn* c = focusedPageColumn(tab);
    if (!c)
        return;
    const pagecell::PageRow row = pageRow(tab);
    TMemoOpener opener;
    opener.conn = row.conn;
    opener.table = row.table;
    opener.rowId = row.rowId;
    opener.contactId = row.contactId;
    opener.userId = row.userId;
    // The id is copied into the callback, so the memo comes back to the row it was opened for even
    // if the current row has changed since.
    opener.reload = [tab, id = row.rowId] {
        tab->reload();
        tab->setCurrentRowId(id);
    };
    TfrmMemo memo(opener, tab->window());
    memo.ColumnName = c->field;
    // The text is read from the table by row id and not taken from the grid cell.
    memo.setText(pagecell::storedValue(tabConn(tab), row.table, c->field, row.rowId).toString());
    // The time check runs only on a writable page. If either test fails the memo still opens, but
    // for reading only.
    const bool mayWrite = !tab->readOnly() && !ReadOnlyStopEdit(tab);
    memo.setReadOnly(!mayWrite);
    RunModal(&memo);
}

void TDMContacts::gridFilesClick(TCardPageTab* tab)
{
    const TPageColumn* c = focusedPageColumn(tab);
    if (!c)
        return;
    const pagecell::PageRow row = pageRow(tab);
    // Opening a kept file comes before the read-only test because it changes nothing; choosing a
    // new file for a picture cell comes after it.
    if (isPageFileNameColumn(*c)) {
        pagefiles::openFile(tabConn(tab), row.table, c->field, row.rowId);
        return;
    }
    if (tab->readOnly())
        return;
    const QString path = pagefiles::ChooseFile(tab->window(), pagefiles::strrsSaveFileToDB);
    if (path.isEmpty())
        return;
    // Any result other than Stored leaves the grid as it is, without a reload.
    if (pagefiles::storeFile(row, c->field, path) == pagefiles::StoreResult::Stored) {
        tab->reload();
        tab->setCurrentRowId(row.rowId);
    }
}

void TDMContacts::gridClick(TCardPageTab* tab)
{
    const TPageColumn* c = focusedPageColumn(tab);
    if (c && OpenPageGuide)
        OpenPageGuide(tab, c->gridColumn);
}

void TDMContacts::StartClickHyperColumn(TCardPageTab* tab, int gridColumn)
{
    const TPageColumn* c = tab->columnAt(gridColumn);
    if (!c)
        return;
    OpenLinkText(pageCellValue(tab, tab->grid()->currentSourceRow(), c->dataField).toString());
}

void TDMContacts::OpenLinkText(const QString& linkText)
{
    const QString text = linkText.trimmed();
    if (text.isEmpty())
        return;
    QUrl url;
    // A text with "@" but no "://" is taken for a mail address. With "://" the "@" may be part of
    // an ordinary link, so that text goes on to the URL parsing.
    if (text.contains(QLatin1Char('@')) && !text.contains(QLatin1String("://"))) {
        url = QUrl(QStringLiteral("mailto:") + text);
    } else {
        // fromUserInput adds a scheme to a bare host name. For text it cannot turn into a URL it
        // returns an empty one, whose empty scheme leads to the same question as a local file.
        url = QUrl::fromUserInput(text);
        // A link names an address; a file or folder of this computer opens
        // only when the user says so.
        if (url.isLocalFile() || url.scheme().isEmpty()) {
            if (ShowMessageDlg(strsOpenLocalLink + QLatin1Char('\n') + text, mtConfirmation, mbYes | mbNo) != mrYes)
                return;
            url = QUrl::fromLocalFile(text);
        }
    }
    QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------- tool bar

void TDMContacts::tbAddNewTBButtonClick(TCardPageTab* tab)
{
    if (tab->readOnly())
        return;
    // Read once, so that the before-script, the insert and the choice of opening the entry window
    // go by the same mode.
    const bool nested = tab->addNested();
    // Runs ahead of the transaction, so a question waiting for the user does not hold one open.
    if (!pageAddBeforeScript(tab, nested))
        return;
    db::Connection& cn = tabConn(tab);
    const QString table = pagecell::tableIdent(tab->tableName());
    TGridView* grid = tab->grid();
    const QList<int> grouping = grid->gridModel() ? grid->gridModel()->grouping() : QList<int>();
    const qint64 current = tab->currentRowId();
    // A nested row copies the grouping values of the current row.
    QStringList groupColumns;
    // Without a current row there is nothing to copy from; groupColumns stays empty and a nested
    // add becomes a plain insert.
    if (!grouping.isEmpty() && current > 0) {
        for (int g : grouping) {
            const TPageColumn* c = tab->columnAt(g);
            // Fixed, file-name and item columns are not copied, even when the grid is grouped by
            // them.
            if (!c || c->fixedColumn() || isPageFileNameColumn(*c) || c->tag == -2)
                continue;
            groupColumns << db::Connection::quoteIdent(c->field.toLower());
        }
    }
    const bool grouped = !grouping.isEmpty();
    qint64 newId = 0;
    {
        db::Transaction tx(cn);
        db::Query ins(cn);
        // Grouped by City and Kind with row 15 current, this inserts a row that takes city and
        // kind from row 15. The user, the contact and the record date are set fresh and not
        // copied.
        if (nested && !groupColumns.isEmpty()) {
            const QString cols = groupColumns.join(QLatin1String(", "));
            ins.setSQL(QStringLiteral("insert into %1 (%2, id_user, id_contacts, daterecord) "
                                      "select %2, :@id_user, :@id_contacts, getdate() from %1 where id = :@id "
                                      "returning id")
                           .arg(table, cols));
            ins.setParam(QStringLiteral("id"), current);
        } else {
            ins.setSQL(QStringLiteral("insert into %1 (id_contacts, id_user, daterecord) "
                                      "values (:@id_contacts, :@id_user, getdate()) returning id").arg(table));
        }
        ins.setParam(QStringLiteral("id_user"), CurrentUserId);
        ins.setParam(QStringLiteral("id_contacts"), tab->contactId());
        ins.open();
        newId = ins.valueOrNull(QStringLiteral("id")).toLongLong();
        // No id comes back when the row to copy from no longer exists, because the select then
        // yields nothing. The method ends before the commit, the journal entry and the reload.
        if (newId <= 0)
            return;
        // Skipped when grouping values were copied. A nested add that fell back to the plain
        // insert goes through it as well.
        if (!nested || groupColumns.isEmpty()) {
            db::Query shb(cn, QStringLiteral("exec Insert_Contacts_SHBTable :@id, :@TableName, :@id_user"));
            shb.setParam(QStringLiteral("id"), newId);
            shb.setParam(QStringLiteral("TableName"), tab->tableName());
            shb.setParam(QStringLiteral("id_user"), CurrentUserId);
            shb.execSQL();
        }
        // The after-script gets the new row's id as its row number. It runs on the same connection
        // before the commit, so it can already see the row. Only an answer of kind "1" is acted
        // on, as a message; the row is added either way.
        const QString after = pageToolScript(tab, QStringLiteral("tbAdd") + tab->tableName(), newId);
        if (!after.isEmpty()) {
            pagecell::runIsolated(cn, [&] {
                const auto a = cardscript::answer(cn, after);
                if (a && cardscript::answerText(a, 0) == QLatin1String("1")) {
                    QString text = cardscript::answerText(a, 1);
                    const QString date = scriptAnswerDate(a, 2);
                    if (!date.isEmpty())
                        text += QLatin1Char(' ') + date;
                    TDMFunction::ZOTShowMessage(text);
                }
            });
        }
        pageRowEventJournal(tab, QStringLiteral("New String"));
        tx.commit();
    }
    tab->reload();
    const QString autoCalc = rowEntryCheckAutoCalc(tab->tableName());
    // Must follow the reload, which brings the new row into the grid, and come before
    // OpenRowEntry, which is given only the tab and not the row.
    tab->setCurrentRowId(newId);
    // A plain add on a grouped grid opens the entry window whatever the setting says. A nested
    // add, or any add on an ungrouped grid, opens it only when the setting is "1".
    const bool open = nested ? autoCalc == QLatin1String("1") : (grouped || autoCalc == QLatin1String("1"));
    if (open && OpenRowEntry)
        OpenRowEntry(tab);
}

void TDMContacts::tbDeleteNewTBButtonClick(TCardPageTab* tab)
{
    if (!tabHasRows(tab) || tab->readOnly())
        return;
    if (tab->grid()->currentSourceRow() < 0) {
        // The focus is on a group: its rows are not deleted at once.
        TDMFunction::ZOTShowMessage(strsHasChildren);
        return;
    }
    if (ReadOnlyStopEdit(tab)) {
        TDMFunction::ZOTShowMessage(strrsAdmStop);
        return;
    }
    // Taken before the question, so the row deleted is the one that was current when the user was
    // asked.
    const qint64 id = tab->currentRowId();
    if (ShowMessageDlg(strsV, mtConfirmation, mbYes | mbNo, strsDel) != mrYes)
        return;
    {
        db::Transaction tx(tabConn(tab));
        db::Query del(tabConn(tab), QStringLiteral("delete from %1 where id = :@id").arg(pagecell::tableIdent(tab->tableName())));
        del.setParam(QStringLiteral("id"), id);
        del.execSQL();
        // Written before the reload, while the tab still stands on the deleted row, and committed
        // together with the delete.
        pageRowEventJournal(tab, QStringLiteral("Delete String"));
        tx.commit();
    }
    tab->reload();
}

void TDMContacts::tbClearNewTBButtonClick(TCardPageTab* tab)
{
    if (tab->readOnly())
        return;
    // The checks go from the page to the row to the cell, so the user gets the message for the
    // first thing that is missing.
    if (!tabHasRows(tab)) {
        TDMFunction::ZOTShowMessage(QStringLiteral("В закладке нет ни одной строки."));
        return;
    }
    if (ReadOnlyStopEdit(tab)) {
        TDMFunction::ZOTShowMessage(strrsAdmStop);
        return;
    }
    const TPageColumn* c = focusedPageColumn(tab);
    if (!c || c->fixedColumn() || c->autoCalc) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Эту ячейку очистить нельзя: выберите ячейку, которую заполняет пользователь."));
        return;
    }
    const pagecell::PageRow row = pageRow(tab);
    const bool file = isPageFileNameColumn(*c) || pageColumnKind(*c) == pagecell::CellKind::Picture;
    // Read before the update, which wipes it. For a file the journal gets the stored file name and
    // not the content of the cell.
    OldCellValue = file ? pagefiles::storedName(tabConn(tab), row.table, c->field, row.rowId)
                        : pagecell::cellText(pagecell::storedValue(tabConn(tab), row.table, c->field, row.rowId));
    {
        db::Transaction tx(tabConn(tab));
        db::Query upd(tabConn(tab), QStringLiteral("update %1 set %2 = null where id = :@id")
                                     .arg(pagecell::tableIdent(row.table), db::Connection::quoteIdent(c->field.toLower())));
        upd.setParam(QStringLiteral("id"), row.rowId);
        upd.execSQL();
        if (file) {
            // The file's attributes live in a table of their own, keyed by cell and row. They go
            // in the same transaction, or a record would remain for a cell that no longer holds a
            // file.
            db::Query del(tabConn(tab), QStringLiteral("delete from FilesAttr where lower(TableField) = lower(:@cell) "
                                                    "and id_page = :@id"));
            del.setParam(QStringLiteral("cell"), pagefiles::cellKey(row.table, c->field));
            del.setParam(QStringLiteral("id"), row.rowId);
            del.execSQL();
        }
        // Clearing a cell that was already empty leaves no journal entry.
        if (!OldCellValue.isEmpty())
            pagecell::journal(row, c->field, OldCellValue, QString());
        tx.commit();
    }
    tab->reload();
    tab->setCurrentRowId(row.rowId);
}

void TDMContacts::tbCopyClipboardButtonClick(TCardPageTab* tab)
{
    const TPageColumn* c = focusedPageColumn(tab);
    if (!tabHasRows(tab)) {
        TDMFunction::ZOTShowMessage(QStringLiteral("В закладке нет ни одной строки."));
        return;
    }
    if (!c) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Выберите ячейку, значение которой нужно скопировать."));
        return;
    }
    const int row = tab->grid()->currentSourceRow();
    // Copies the text of the shown value, without asking the database for the stored one.
    const QString text = pagecell::cellText(pageCellValue(tab, row, c->dataField));
    if (text.isEmpty()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Ячейка пуста: копировать нечего."));
        return;
    }
    QApplication::clipboard()->setText(text);
}

void TDMContacts::tbShbNewTBButtonClick(TCardPageTab* tab)
{
    // Having rows is not enough: the procedure is given the current row's id, so one row has to be
    // selected.
    if (!tabHasRows(tab) || tab->currentRowId() <= 0) {
        TDMFunction::ZOTShowMessage(strsNoRecord);
        return;
    }
    if (ShowMessageDlg(strsChangeQuestTable, mtConfirmation, mbYes | mbNo, strsChangeQuestTopTable) != mrYes)
        return;
    {
        db::Transaction tx(tabConn(tab));
        db::Query q(tabConn(tab), QStringLiteral("exec Insert_SHBTable :@id, :@TableName, :@id_user"));
        q.setParam(QStringLiteral("id"), tab->currentRowId());
        q.setParam(QStringLiteral("TableName"), tab->tableName());
        q.setParam(QStringLiteral("id_user"), CurrentUserId);
        q.execSQL();
        tx.commit();
    }
    TDMFunction::ZOTShowMessage(strsChangeQuestSuccTable);
}

void TDMContacts::tbAllShowClick(TCardPageTab* tab)
{
    if (!tab->allPanel())
        return;
    // The present mode is read from the table and not from the tab, because another user may have
    // switched it since this card was opened. Page names are compared without regard to case or
    // trailing blanks.
    db::Query read(tabConn(tab), QStringLiteral("select coalesce(bitAllShow, 0) as bitAllShow from PageName "
                                             "where lower(rtrim(Name)) = lower(rtrim(:@TableName)) order by id limit 1"));
    read.setParam(QStringLiteral("TableName"), tab->tableName());
    read.open();
    // A page without a record in PageName has no switch to turn, so nothing is changed and no
    // message appears.
    if (read.isEmpty())
        return;
    // The new mode is the opposite of the stored one: 0 or null gives true, which is stored as 1
    // and then applied to this tab.
    const bool allRows = !read.flag(QStringLiteral("bitAllShow"));
    // One switch per page for every user: the mode every card opens it in.
    db::Query store(tabConn(tab), QStringLiteral("update PageName set bitAllShow = :@bitAllShow "
                                              "where lower(rtrim(Name)) = lower(rtrim(:@TableName))"));
    store.setParam(QStringLiteral("bitAllShow"), allRows ? 1 : 0);
    store.setParam(QStringLiteral("TableName"), tab->tableName());
    store.execSQL();
    tab->setAllRowsMode(allRows);
}

void TDMContacts::AllButtonClick(TCardPageTab* tab)
{
    // Equal dates pass, so a period of a single day is accepted.
    if (tab->periodBegin() > tab->periodEnd()) {
        TDMFunction::ZOTShowMessage(strsWrongRange);
        return;
    }
    tab->reload();
}

void TDMContacts::tbEditNewTBButtonClick(TCardPageTab* tab)
{
    if (!tabHasRows(tab))
        return;
    // Unlike a double click on an expired row, which is just ignored, the button tells the user
    // why nothing opens.
    if (ReadOnlyStopEdit(tab)) {
        TDMFunction::ZOTShowMessage(strrsAdmStop);
        return;
    }
    if (OpenRowEntry)
        OpenRowEntry(tab);
}

void TDMContacts::tbSettingsButtonClick(TCardPageTab* tab)
{
    if (OpenPageSettings)
        OpenPageSettings(tab);
}

void TDMContacts::tbAutoCalcButtonClick(TCardPageTab* tab)
{
    // Counts the page's int and float fields that have no guide and are not marked deleted; a null
    // mark counts as not deleted. With a count of 0 the window is not opened.
    db::Query q(tabConn(tab), QStringLiteral(
        "select count(id) as KOL from PageField where lower(rtrim(pagename)) = lower(rtrim(:@PageName)) "
        "and (lower(btrim(StringType)) = 'int' or lower(btrim(StringType)) = 'float') "
        "and (GuideName = '' or GuideName is null) and coalesce(DeletePages, 0) = 0"));
    q.setParam(QStringLiteral("PageName"), tab->tableName());
    q.open();
    if (q.fieldByName(QStringLiteral("KOL")).toInt() == 0) {
        TDMFunction::ZOTShowMessage(strrsNoValue);
        return;
    }
    if (OpenAutoCalc)
        OpenAutoCalc(tab);
}

void TDMContacts::tbReportNewTBButtonClick(TCardPageTab* tab)
{
    QMenu* menu = tab->reportMenu();
    // A tab without a report menu is treated like one with an empty menu.
    const int forms = menu ? int(menu->actions().size()) : 0;
    if (forms == 0) {
        TDMFunction::ZOTShowMessage(strsNoReports);
        return;
    }
    QToolButton* b = tab->button(QStringLiteral("tbReport"));
    // The menu drops just below the button. A single form is printed at once as number 0, and so
    // is the first of several when the tab has no button to place the menu at.
    if (forms > 1 && b) {
        menu->popup(b->mapToGlobal(QPoint(4, b->height())));
        return;
    }
    if (PrintForm)
        PrintForm(tab, 0);
}

void TDMContacts::tbPhoneNewTBButtonClick(TCardPageTab* tab)
{
    const TPageColumn* c = focusedPageColumn(tab);
    const QString text = tabHasRows(tab) && c
                             ? pagecell::cellText(pageCellValue(tab, tab->grid()->currentSourceRow(), c->dataField)).trimmed()
                             : QString();
    QString digits;
    // Only digits are kept, so "+1 (23) 45" is dialled as "12345"; the plus sign, brackets and
    // blanks are dropped. A cell without any digit gets the same message as no selected cell.
    for (QChar ch : text)
        if (ch.isDigit())
            digits += ch;
    if (digits.isEmpty()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Нет номера для набора: выберите ячейку или поле с номером телефона."));
        return;
    }
    if (Dial)
        Dial(digits);
}
