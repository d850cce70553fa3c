// The card's page commands: the page tool bar.

#include "card/PageCommands.h"

#include "card/CardPageTab.h"
#include "card/DMContactsParts.h"
#include "card/PageFiles.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/CardEventScript.h"
#include "shell/Session.h"
#include "shell/Messages.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QToolButton>

using namespace dmcontacts_detail;

namespace {

// A script's answer column as a date text for a message ("" when null).
QString scriptAnswerDate(const std::shared_ptr<const db::ResultSet>& a, int column)
{
    // A script may answer with no rows or with fewer columns, so each is checked before the value
    // is read.
    if (!a || a->rowCount() == 0 || column >= a->columnCount() || a->isNull(0, column))
        return QString();
    return pagecell::cellText(a->value(0, column));
}

// The script of a page event with its row number filled in; empty when none.
QString pageToolScript(CardPageTab* tab, const QString& event, qint64 rowNumber)
{
    const cardscript::EventScript s = cardscript::find(tabConn(tab), event);
    if (!s)
        return QString();
    // The script text is stored with placeholders; the contact, the row number and the page's
    // table name are put in before it runs.
    cardscript::Placeholders p;
    p.contactId = tab->contactId();
    p.pageRowNumber = rowNumber;
    p.pageName = tab->tableName();
    return cardscript::filled(s.text, p);
}

// The before-script of adding a row: false when it stops the command.
bool pageAddBeforeScript(CardPageTab* tab, bool nested)
{
    // The event name ends with the table name: for a table Calls, a nested add looks for
    // "tbAdd_Before_Level1Calls" and a plain one for "tbAdd_Before_Level0Calls".
    const QString event = (nested ? QStringLiteral("tbAdd_Before_Level1") : QStringLiteral("tbAdd_Before_Level0"))
                          + tab->tableName();
    // No row exists yet, so its number is passed as 0.
    const QString script = pageToolScript(tab, event, 0);
    if (script.isEmpty())
        return true;
    const auto a = cardscript::answer(tabConn(tab), script);
    // A script without an answer does not hold the command up, just like a missing script.
    if (!a)
        return true;
    // The answer is read by position: 0 is the kind, 1 the text, 2 a date added to the text, 3 the
    // title of a question, 4 the stop word. Kind "1" shows a message and stops only on exactly
    // "STOP PROCESS"; kind "2" asks and goes on only after Yes; with any other kind the row is
    // added.
    const QString kind = cardscript::answerText(a, 0);
    QString text = cardscript::answerText(a, 1);
    const QString date = scriptAnswerDate(a, 2);
    if (!date.isEmpty())
        text += QLatin1Char(' ') + date;
    if (kind == QLatin1String("1")) {
        shared::showMessage(text);
        return cardscript::answerText(a, 4) != QLatin1String("STOP PROCESS");
    }
    if (kind == QLatin1String("2"))
        return askUser(text, MessageKind::Question, MessageButton::Yes | MessageButton::No, cardscript::answerText(a, 3)) == Answer::Yes;
    return true;
}

// The page's template switch: "1" opens the row-entry window after adding.
QString rowEntryCheckAutoCalc(const QString& table)
{
    Registry reg(QStringLiteral("frmAddLinesPages\\") + table);
    QString v = reg.readString(QStringLiteral("CheckAutoCalc"));
    // A missing or empty setting counts as "1" and is written back, so the window opens by default
    // until another value is stored for this table.
    if (v.isEmpty()) {
        v = QStringLiteral("1");
        reg.writeString(QStringLiteral("CheckAutoCalc"), v);
    }
    return v;
}

} // namespace

// ---------------------------------------------------------------- tool bar

void PageCommands::tbAddNewTBButtonClick(CardPageTab* tab)
{
    if (tab->readOnly())
        return;
    const bool nested = tab->addNested();
    if (!pageAddBeforeScript(tab, nested))
        return;
    db::Connection& cn = tabConn(tab);
    const QString table = pagecell::tableIdent(tab->tableName());
    GridView* grid = tab->grid();
    const QList<int> grouping = grid->gridModel() ? grid->gridModel()->grouping() : QList<int>();
    const qint64 current = tab->currentRowId();
    // A nested row copies the grouping values of the current row.
    QStringList groupColumns;
    if (!grouping.isEmpty() && current > 0) {
        // Grouping holds grid column numbers. Fixed columns, file names and columns with tag -2
        // are left out, so the new row does not take their values.
        for (int g : grouping) {
            const PageColumn* c = tab->columnAt(g);
            if (!c || c->fixedColumn() || isPageFileNameColumn(*c) || c->tag == -2)
                continue;
            // Quoting makes a name case-sensitive in SQL, so it is lowered first.
            groupColumns << db::Connection::quoteIdent(c->field.toLower());
        }
    }
    // True even when each grouping column was left out above or there is no current row. It plays
    // no part in the insert and only helps to decide about the row-entry window.
    const bool grouped = !grouping.isEmpty();
    qint64 newId = 0;
    {
        db::Transaction tx(cn);
        db::Query ins(cn);
        // One statement copies the grouping values. Grouped by city and status, it inserts those
        // two columns from the current row and sets user, contact and time anew. With nothing to
        // copy, a nested add falls back to the plain insert.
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
        ins.setParam(QStringLiteral("id_user"), currentUserId);
        ins.setParam(QStringLiteral("id_contacts"), tab->contactId());
        ins.open();
        newId = ins.valueOrNull(QStringLiteral("id")).toLongLong();
        // No id came back, for example because the row to copy from was deleted meanwhile and the
        // select found nothing. The command leaves before the commit, with no script run and
        // nothing journaled.
        if (newId <= 0)
            return;
        // A row that took its grouping values from the current one does not go through this
        // procedure.
        if (!nested || groupColumns.isEmpty()) {
            db::Query shb(cn, QStringLiteral("exec Insert_Contacts_SHBTable :@id, :@TableName, :@id_user"));
            shb.setParam(QStringLiteral("id"), newId);
            shb.setParam(QStringLiteral("TableName"), tab->tableName());
            shb.setParam(QStringLiteral("id_user"), currentUserId);
            shb.execSQL();
        }
        // This script runs after the insert and gets the new row's number. It uses the same
        // connection before the commit, so it can already read the row.
        const QString after = pageToolScript(tab, QStringLiteral("tbAdd") + tab->tableName(), newId);
        if (!after.isEmpty()) {
            pagecell::runIsolated(cn, [&] {
                const auto a = cardscript::answer(cn, after);
                // Only a message is honoured here: unlike the before-script, this answer can't ask
                // or stop the adding.
                if (a && cardscript::answerText(a, 0) == QLatin1String("1")) {
                    QString text = cardscript::answerText(a, 1);
                    const QString date = scriptAnswerDate(a, 2);
                    if (!date.isEmpty())
                        text += QLatin1Char(' ') + date;
                    shared::showMessage(text);
                }
            });
        }
        // Written before the commit, so the new row and its journal line are stored together.
        pageRowEventJournal(tab, QStringLiteral("New String"));
        tx.commit();
    }
    tab->reload();
    const QString autoCalc = rowEntryCheckAutoCalc(tab->tableName());
    // The row-entry window is given only the tab, so the new row has to be the current one before
    // it opens.
    tab->setCurrentRowId(newId);
    // With the switch at "1" the window opens after every add. With any other value it opens only
    // for a plain add in a grouped grid, not for a nested add or an ungrouped grid.
    const bool open = nested ? autoCalc == QLatin1String("1") : (grouped || autoCalc == QLatin1String("1"));
    if (open && openRowEntry)
        openRowEntry(tab);
}

void PageCommands::tbDeleteNewTBButtonClick(CardPageTab* tab)
{
    if (!tabHasRows(tab) || tab->readOnly())
        return;
    // A group line has no source row, hence the negative number.
    if (tab->grid()->currentSourceRow() < 0) {
        // The focus is on a group: its rows are not deleted at once.
        shared::showMessage(strsHasChildren);
        return;
    }
    if (readOnlyStopEdit(tab)) {
        shared::showMessage(strrsAdmStop);
        return;
    }
    // Taken before the question, so the row deleted is the one that was current when the user was
    // asked.
    const qint64 id = tab->currentRowId();
    if (askUser(strsV, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsDel) != Answer::Yes)
        return;
    {
        db::Transaction tx(tabConn(tab));
        db::Query del(tabConn(tab), QStringLiteral("delete from %1 where id = :@id").arg(pagecell::tableIdent(tab->tableName())));
        del.setParam(QStringLiteral("id"), id);
        del.execSQL();
        // In the same transaction as the delete, so neither is stored without the other.
        pageRowEventJournal(tab, QStringLiteral("Delete String"));
        tx.commit();
    }
    tab->reload();
}

void PageCommands::tbClearNewTBButtonClick(CardPageTab* tab)
{
    if (tab->readOnly())
        return;
    if (!tabHasRows(tab)) {
        shared::showMessage(QStringLiteral("В закладке нет ни одной строки."));
        return;
    }
    if (readOnlyStopEdit(tab)) {
        shared::showMessage(strrsAdmStop);
        return;
    }
    const PageColumn* c = focusedPageColumn(tab);
    // Guide columns are let through although cellEditable refuses them: a picked value can't be
    // typed over but can be cleared here.
    if (!c || c->fixedColumn() || c->autoCalc) {
        shared::showMessage(QStringLiteral("Эту ячейку очистить нельзя: выберите ячейку, которую заполняет пользователь."));
        return;
    }
    const pagecell::PageRow row = pageRow(tab);
    const bool file = isPageFileNameColumn(*c) || pageColumnKind(*c) == pagecell::CellKind::Picture;
    // For a file the old value is its stored name, which the journal can show; for other cells it
    // is the stored value as text.
    oldCellValue = file ? pagefiles::storedName(tabConn(tab), row.table, c->field, row.rowId)
                        : pagecell::cellText(pagecell::storedValue(tabConn(tab), row.table, c->field, row.rowId));
    {
        db::Transaction tx(tabConn(tab));
        db::Query upd(tabConn(tab), QStringLiteral("update %1 set %2 = null where id = :@id")
                                     .arg(pagecell::tableIdent(row.table), db::Connection::quoteIdent(c->field.toLower())));
        upd.setParam(QStringLiteral("id"), row.rowId);
        upd.execSQL();
        // The file's entry in FilesAttr is kept apart from the cell and has to go with it, or a
        // name would remain for a cell that holds no file. It is found by the key made of table
        // and field together with the row id.
        if (file) {
            db::Query del(tabConn(tab), QStringLiteral("delete from FilesAttr where lower(TableField) = lower(:@cell) "
                                                    "and id_page = :@id"));
            del.setParam(QStringLiteral("cell"), pagefiles::cellKey(row.table, c->field));
            del.setParam(QStringLiteral("id"), row.rowId);
            del.execSQL();
        }
        // Clearing a cell that was already empty leaves no journal line.
        if (!oldCellValue.isEmpty())
            pagecell::journal(row, c->field, oldCellValue, QString());
        tx.commit();
    }
    tab->reload();
    tab->setCurrentRowId(row.rowId);
}

void PageCommands::tbCopyClipboardButtonClick(CardPageTab* tab)
{
    const PageColumn* c = focusedPageColumn(tab);
    // Tested before the column, so an empty page gets its own message and not the request to
    // choose a cell.
    if (!tabHasRows(tab)) {
        shared::showMessage(QStringLiteral("В закладке нет ни одной строки."));
        return;
    }
    if (!c) {
        shared::showMessage(QStringLiteral("Выберите ячейку, значение которой нужно скопировать."));
        return;
    }
    const int row = tab->grid()->currentSourceRow();
    // The model's value is copied, not the words that the style hook paints over picture cells.
    const QString text = pagecell::cellText(pageCellValue(tab, row, c->dataField));
    if (text.isEmpty()) {
        shared::showMessage(QStringLiteral("Ячейка пуста: копировать нечего."));
        return;
    }
    QApplication::clipboard()->setText(text);
}

void PageCommands::tbShbNewTBButtonClick(CardPageTab* tab)
{
    // A page can have rows and still no current one, for example with the focus on a group; both
    // cases get the same message.
    if (!tabHasRows(tab) || tab->currentRowId() <= 0) {
        shared::showMessage(strsNoRecord);
        return;
    }
    if (askUser(strsChangeQuestTable, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsChangeQuestTopTable) != Answer::Yes)
        return;
    {
        db::Transaction tx(tabConn(tab));
        db::Query q(tabConn(tab), QStringLiteral("exec Insert_SHBTable :@id, :@TableName, :@id_user"));
        q.setParam(QStringLiteral("id"), tab->currentRowId());
        q.setParam(QStringLiteral("TableName"), tab->tableName());
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.execSQL();
        tx.commit();
    }
    // Comes after the commit, so a failed call, which throws, does not report success.
    shared::showMessage(strsChangeQuestSuccTable);
}

void PageCommands::tbAllShowClick(CardPageTab* tab)
{
    // A tab without this panel has no such mode to switch.
    if (!tab->allPanel())
        return;
    // A null switch reads as 0, so the first click turns the mode on. Should several rows carry
    // the page's name, the one with the lowest id decides, and the update below gives all of them
    // the same value.
    db::Query read(tabConn(tab), QStringLiteral("select coalesce(bitAllShow, 0) as bitAllShow from PageName "
                                             "where lower(rtrim(Name)) = lower(rtrim(:@TableName)) order by id limit 1"));
    read.setParam(QStringLiteral("TableName"), tab->tableName());
    read.open();
    // A page not listed in PageName keeps its mode, as there is nowhere to store it.
    if (read.isEmpty())
        return;
    const bool allRows = !read.flag(QStringLiteral("bitAllShow"));
    // One switch per page for every user: the mode every card opens it in.
    db::Query store(tabConn(tab), QStringLiteral("update PageName set bitAllShow = :@bitAllShow "
                                              "where lower(rtrim(Name)) = lower(rtrim(:@TableName))"));
    store.setParam(QStringLiteral("bitAllShow"), allRows ? 1 : 0);
    store.setParam(QStringLiteral("TableName"), tab->tableName());
    store.execSQL();
    tab->setAllRowsMode(allRows);
}

void PageCommands::allButtonClick(CardPageTab* tab)
{
    // Equal dates pass, so a period of a single day is allowed.
    if (tab->periodBegin() > tab->periodEnd()) {
        shared::showMessage(strsWrongRange);
        return;
    }
    tab->reload();
}

void PageCommands::tbEditNewTBButtonClick(CardPageTab* tab)
{
    if (!tabHasRows(tab))
        return;
    // The limit is checked before the window opens, so an expired row gets the message instead.
    if (readOnlyStopEdit(tab)) {
        shared::showMessage(strrsAdmStop);
        return;
    }
    if (openRowEntry)
        openRowEntry(tab);
}

void PageCommands::tbSettingsButtonClick(CardPageTab* tab)
{
    if (openPageSettings)
        openPageSettings(tab);
}

void PageCommands::tbAutoCalcButtonClick(CardPageTab* tab)
{
    // Counts the page's int and float fields that have no guide and are not marked in DeletePages.
    // A null and an empty GuideName both mean no guide, and a null DeletePages counts as not
    // marked.
    db::Query q(tabConn(tab), QStringLiteral(
        "select count(id) as KOL from PageField where lower(rtrim(pagename)) = lower(rtrim(:@PageName)) "
        "and (lower(btrim(StringType)) = 'int' or lower(btrim(StringType)) = 'float') "
        "and (GuideName = '' or GuideName is null) and coalesce(DeletePages, 0) = 0"));
    q.setParam(QStringLiteral("PageName"), tab->tableName());
    q.open();
    // Without such a field there is nothing to calculate with, so the settings window is not
    // opened.
    if (q.fieldByName(QStringLiteral("KOL")).toInt() == 0) {
        shared::showMessage(strrsNoValue);
        return;
    }
    if (openAutoCalc)
        openAutoCalc(tab);
}

void PageCommands::tbReportNewTBButtonClick(CardPageTab* tab)
{
    QMenu* menu = tab->reportMenu();
    // A tab without a report menu is treated as having no forms.
    const int forms = menu ? int(menu->actions().size()) : 0;
    if (forms == 0) {
        shared::showMessage(strsNoReports);
        return;
    }
    QToolButton* b = tab->button(QStringLiteral("tbReport"));
    if (forms > 1 && b) {
        // The menu opens just under the button, 4 pixels in from its left edge. popup returns at
        // once, so the choice is handled by the menu's own actions and not here.
        menu->popup(b->mapToGlobal(QPoint(4, b->height())));
        return;
    }
    // Reached with a single form, or when there is no button to open the menu under; the first
    // form, index 0, is then printed.
    if (printForm)
        printForm(tab, 0);
}

void PageCommands::tbPhoneNewTBButtonClick(CardPageTab* tab)
{
    const PageColumn* c = focusedPageColumn(tab);
    // Without rows or a focused column the text is empty, which ends in the same message as a cell
    // without digits.
    const QString text = tabHasRows(tab) && c
                             ? pagecell::cellText(pageCellValue(tab, tab->grid()->currentSourceRow(), c->dataField)).trimmed()
                             : QString();
    QString digits;
    // Only digits are kept: "8 (12) 34-56" is dialled as "8123456", and a leading plus is dropped
    // as well.
    for (QChar ch : text)
        if (ch.isDigit())
            digits += ch;
    if (digits.isEmpty()) {
        shared::showMessage(QStringLiteral("Нет номера для набора: выберите ячейку или поле с номером телефона."));
        return;
    }
    if (dial)
        dial(digits);
}
