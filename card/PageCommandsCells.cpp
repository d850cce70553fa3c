// The card's page commands: the clicks into page cells and the in-place
// edits of page rows.

#include "card/PageCommands.h"
#include "card/ColleagueConflict.h"

#include "card/CardPageTab.h"
#include "card/DMContactsParts.h"
#include "card/Log.h"
#include "card/PageFiles.h"
#include "card/ContactCardWindow.h"
#include "card/PictureStrip.h"
#include "guides/LongTextEditorDialog.h"
#include "guides/DateEntryDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/LostConnection.h"
#include "shell/MessageWindows.h"

#include <QDesktopServices>
#include <QUrl>

using namespace dmcontacts_detail;

// ---------------------------------------------------------------- cells

pagecell::SaveResult PageCommands::gridPageEdited(CardPageTab* tab, int sourceRow, int gridColumn,
                                                 const QVariant& newValue)
{
    pagecell::SaveResult r;
    // An edit turned away before saving leaves this empty, while oldCellValue keeps the text of
    // the last change.
    newCellValue.clear();
    const PageColumn* c = tab->columnAt(gridColumn);
    // Asked again at saving, because the time limit can run out while the editor is open.
    if (!c || !cellEditable(tab, sourceRow, gridColumn)) {
        r.status = pagecell::SaveResult::Refused;
        return r;
    }
    const pagecell::CellKind kind = pageColumnKind(*c);
    pagecell::PageRow row = pageRow(tab);
    // The edited row need not be the current one that pageRow filled in.
    row.rowId = pageRowIdAt(tab, sourceRow);
    const QString current = pagecell::cellText(pageCellValue(tab, sourceRow, c->dataField));
    QVariant value = newValue;
    // A null value clears the cell and needs no number check. For the rest, validateTyped hands
    // back the typed text unchanged when it accepts it, so any difference means a refusal.
    if ((kind == pagecell::CellKind::Integer || kind == pagecell::CellKind::Float) && !newValue.isNull()) {
        const QString typed = newValue.toString();
        const QString kept = pagecell::validateTyped(kind, typed, current);
        if (kept != typed) {
            // Not a number: the shown value stays.
            r.status = pagecell::SaveResult::Refused;
            return r;
        }
    }
    pagecell::SaveSteps steps;
    steps.caption = c->caption.isEmpty() ? c->field : c->caption;
    // An unset hook leaves its step empty. The row comes from saveCell as an argument, so the
    // hooks work on the row being saved and not on the current one.
    if (recomputeRowHook)
        steps.recompute = [tab](const pagecell::PageRow& rr) { recomputeRowHook(tab, rr); };
    if (afterCellScripts)
        steps.scripts = [tab](const pagecell::PageRow& rr, const QString& col) { afterCellScripts(tab, rr, col); };
    // Written only where the cell still holds what the tab showed; where a
    // colleague changed it since, the user sees both values and chooses.
    row.checkShown = true;
    row.shown = pageCellValue(tab, sourceRow, c->dataField);
    // The cell's save is one transaction of its own, done again safely when
    // the connection broke under it: a save stored before the break finds
    // the value there and changes, recomputes and journals nothing.
    const bool onItsOwn = !row.conn->inTransaction();
    // A pass ends the loop unless the connection was restored or the user chose to write over a
    // colleague's value; both of these save again.
    for (;;) {
        try {
            r = pagecell::saveCell(row, c->field, kind, value, steps);
        } catch (const db::DbError& e) {
            // Other database errors go up to the caller unchanged.
            if (!e.connectionLost())
                throw;
            // Inside a transaction opened by a caller the save is not repeated: the caller's
            // earlier statements were lost with the connection, and saving this cell alone would
            // keep half of the work.
            if (onItsOwn && lostconnection::restore(*row.conn))
                continue;
            // Named and kept when the program ends.
            const lostconnection::UnsavedValue lost{row.contactId, c->caption.isEmpty() ? c->field : c->caption,
                                                    pagecell::cellText(value), tab->caption()};
            // The value is captured by copy, since it is asked for after this function has ended.
            lostconnection::addUnsavedSource(tab, [lost] { return QList<lostconnection::UnsavedValue>{lost}; });
            throw;
        }
        if (r.status != pagecell::SaveResult::Changed
            || !colleague::writeMineOver(r.error, pagecell::cellText(value)))
            break;
        // The next pass compares with what the colleague stored. Say the tab showed 5, a colleague
        // wrote 7 and the user typed 9: the first pass returns Changed with 7, and after the user
        // insists the second writes 9 only where 7 still stands. Another change in between brings
        // the question again.
        row.shown = r.stored;
    }
    oldCellValue = r.oldText;
    newCellValue = r.newText;
    switch (r.status) {
    // Only a refused date gets a message here; other kinds are refused silently and the shown
    // value stays.
    case pagecell::SaveResult::Refused:
        if (kind == pagecell::CellKind::DateTime)
            shared::showMessage(strsErrDate);
        break;
    case pagecell::SaveResult::Failed:
    case pagecell::SaveResult::Gone:
        shared::showMessage(r.error);
        tab->reload();
        break;
    case pagecell::SaveResult::ColumnGone: {
        // The tab drops the column, as it does on the administrator's notice.
        const QString field = c->field;
        shared::showMessage(r.error);
        // The name was copied beforehand because c points at a column of the tab, which must not
        // be used once that column is dropped.
        tab->dropField(field);
        tab->reload();
        break;
    }
    case pagecell::SaveResult::Changed:
        // Reached when the user gave way to the colleague: the reload brings the colleague's value
        // into the grid.
        tab->reload();
        break;
    case pagecell::SaveResult::Stored:
        tab->reload();
        break;
    case pagecell::SaveResult::Unchanged:
        // A colleague had written the same value: the tab shows it now.
        if (r.oldText != pagecell::cellText(row.shown))
            tab->reload();
        break;
    }
    return r;
}

void PageCommands::stopClick(CardPageTab* tab)
{
    const PageColumn* c = focusedPageColumn(tab);
    QWidget* panel = tab->imagePanel();
    PictureStrip* strip = pagePictureStrip(tab);
    // The strip belongs to cells of columns with tag -2, so a click anywhere else, or one that
    // leaves no focused column, puts it away.
    if (panel && (!c || c->tag != -2))
        panel->hide();
    if (!c)
        return;
    // A click into a column with tag -1 hides that column, and the edit-time check is not reached.
    if (c->tag == -1) {
        tab->grid()->setColumnVisible(c->gridColumn, false);
        return;
    }
    if (c->tag == -2) {
        if (strip && panel) {
            // Read under field and not under dataField, by which the other lookups here find the
            // shown value. The strip takes a number, and an empty or missing cell gives 0.
            const qint64 item = pageCellValue(tab, tab->grid()->currentSourceRow(), c->field).toLongLong();
            strip->showItemPictures(item);
            panel->setVisible(strip->pictureCount() > 0);
        }
        return;
    }
    // Called for editTimeExpired alone: the answer is not used, and the click neither blocks nor
    // reports anything.
    if (!tab->readOnly() && !c->autoCalc)
        readOnlyStopEdit(tab);
}

void PageCommands::gridCheckClick(CardPageTab* tab)
{
    const PageColumn* c = focusedPageColumn(tab);
    if (!c || tab->currentRowId() <= 0)
        return;
    if (c->tag == -2) {
        if (!tab->readOnly() && openItemPicker)
            openItemPicker(tab, c->gridColumn);
        return;
    }
    const pagecell::CellKind kind = pageColumnKind(*c);
    const bool fileName = isPageFileNameColumn(*c);
    const bool writable = !tab->readOnly();
    // An expired row still opens its long texts and files for reading.
    if (!fileName && writable && kind != pagecell::CellKind::LongText && readOnlyStopEdit(tab))
        return;
    // The order of the branches matters. File names come before the kinds because they are known
    // by name only, and long texts come before the read-only test because gridMemoClick can show
    // them without allowing changes. A guide column opens its picker even if its kind is a date or
    // a link. Numbers and plain texts match no branch, as they are typed in place.
    if (fileName) {
        gridFilesClick(tab);
    } else if (kind == pagecell::CellKind::LongText) {
        gridMemoClick(tab);
    } else if (!writable || c->autoCalc || c->fixedColumn()) {
        if (kind == pagecell::CellKind::Link)
            startClickHyperColumn(tab, c->gridColumn);
    } else if (kind == pagecell::CellKind::Picture) {
        gridFilesClick(tab);
    } else if (c->guide) {
        gridClick(tab);
    } else if (kind == pagecell::CellKind::DateTime) {
        runCommand([&] { gridDataClick(tab); });
    } else if (kind == pagecell::CellKind::Link) {
        startClickHyperColumn(tab, c->gridColumn);
    }
}

void PageCommands::gridDataClick(CardPageTab* tab)
{
    const PageColumn* c = focusedPageColumn(tab);
    if (!c)
        return;
    // The field and the row are copied before the dialog runs, so the update goes to the cell that
    // was clicked even if the tab's current row changes meanwhile.
    const QString field = c->field;
    pagecell::PageRow row = pageRow(tab);
    const QVariant stored = pagecell::storedValue(tabConn(tab), row.table, field, row.rowId);
    pickedDateSql = QStringLiteral("-1");
    pickedDateText.clear();
    oldCellValue = stored.isNull() ? QString() : stored.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    // The dialog opens on the cell's date; "Готово" replaces it with
    // "yyyymmdd" or an empty text, "Отмена" leaves it as it was.
    const QString preset = stored.isNull() ? QStringLiteral("-1") : oldCellValue;
    QString sql = preset;

    DateDialogOpener opener;
    opener.kind = DateDialogOpener::Kind::Card;
    opener.conn = &tabConn(tab);
    // The dialog writes straight into these local variables, which works because it is run and
    // finished inside this function.
    opener.pickedSql = &sql;
    opener.pickedText = &pickedDateText;
    opener.pageTable = row.table;
    opener.pageColumn = field;
    opener.pageRowId = row.rowId;
    opener.userId = currentUserId;
    DateEntryDialog dialog(opener, tab->window());
    runDialog(&dialog);
    // An answer can't look like the preset, because their formats differ. A cell holding 5 March
    // 2024 presets "05.03.2024", and picking the same day gives "20240305"; an empty cell presets
    // "-1", and clearing it gives an empty text.
    if (sql == preset)
        return;   // cancelled
    pickedDateSql = sql;
    // An empty answer stores null; "20240305" becomes midnight at the start of that day.
    const QVariant value = sql.isEmpty() ? QVariant() : QVariant(QDate::fromString(sql, QStringLiteral("yyyyMMdd")).startOfDay());
    {
        db::Transaction tx(tabConn(tab));
        // Names can't be bound as parameters, so they are put into the text through tableIdent and
        // quoteIdent, while the value and the id are bound.
        db::Query upd(tabConn(tab), QStringLiteral("update %1 set %2 = :@value where id = :@id")
                                     .arg(pagecell::tableIdent(row.table), db::Connection::quoteIdent(field.toLower())));
        upd.setParam(QStringLiteral("value"), value);
        upd.setParam(QStringLiteral("id"), row.rowId);
        upd.execSQL();
        // The update runs in either case, but the journal line and the column's script follow only
        // a date whose text changed.
        if (oldCellValue != pickedDateText) {
            pagecell::journal(row, field, oldCellValue, pickedDateText);
            // The column's own script, on the card the tab belongs to.
            ContactCardWindow* card = ContactCardWindow::instance();
            if (card && card->isAncestorOf(tab))
                pagecell::runIsolated(tabConn(tab), [&] { card->execPageColumnScript(field, row.rowId); });
        }
        tx.commit();
    }
    tab->reload();
    // Puts the focus back on the edited row after the reload.
    tab->setCurrentRowId(row.rowId);
}

void PageCommands::gridMemoClick(CardPageTab* tab)
{
    const PageColumn* c = focusedPageColumn(tab);
    if (!c)
        return;
    const pagecell::PageRow row = pageRow(tab);
    LongTextEditorOpener opener;
    opener.conn = row.conn;
    opener.table = row.table;
    opener.rowId = row.rowId;
    opener.contactId = row.contactId;
    opener.userId = row.userId;
    opener.reload = [tab, id = row.rowId] {
        tab->reload();
        tab->setCurrentRowId(id);
    };
    LongTextEditorDialog memo(opener, tab->window());
    memo.columnName = c->field;
    // Taken from the table by row id and not from the grid, so the editor starts from the text
    // stored now.
    memo.setText(pagecell::storedValue(tabConn(tab), row.table, c->field, row.rowId).toString());
    // The time check runs only for a tab open to writing. An expired row is shown read-only
    // instead of being refused.
    const bool mayWrite = !tab->readOnly() && !readOnlyStopEdit(tab);
    memo.setReadOnly(!mayWrite);
    runDialog(&memo);
}

void PageCommands::gridFilesClick(CardPageTab* tab)
{
    const PageColumn* c = focusedPageColumn(tab);
    if (!c)
        return;
    const pagecell::PageRow row = pageRow(tab);
    // Opening a kept file changes nothing, so it comes before the read-only test and needs no
    // reload.
    if (isPageFileNameColumn(*c)) {
        pagefiles::openFile(tabConn(tab), row.table, c->field, row.rowId);
        return;
    }
    if (tab->readOnly())
        return;
    const QString path = pagefiles::fileChooser(tab->window(), pagefiles::strrsSaveFileToDB);
    // An empty path means that no file was chosen.
    if (path.isEmpty())
        return;
    // Any other result leaves the tab and its current row as they are.
    if (pagefiles::storeFile(row, c->field, path) == pagefiles::StoreResult::Stored) {
        tab->reload();
        tab->setCurrentRowId(row.rowId);
    }
}

void PageCommands::gridClick(CardPageTab* tab)
{
    const PageColumn* c = focusedPageColumn(tab);
    if (c && openPageGuide)
        openPageGuide(tab, c->gridColumn);
}

void PageCommands::startClickHyperColumn(CardPageTab* tab, int gridColumn)
{
    const PageColumn* c = tab->columnAt(gridColumn);
    if (!c)
        return;
    // The column is given but the row is the current one. Without a current row the text is empty,
    // and openLinkText ignores it.
    openLinkText(pageCellValue(tab, tab->grid()->currentSourceRow(), c->dataField).toString());
}

void PageCommands::openLinkText(const QString& linkText)
{
    const QString text = linkText.trimmed();
    if (text.isEmpty())
        return;
    QUrl url;
    // An "@" can also stand inside a web address, so a text with "://" keeps its own scheme.
    if (text.contains(QLatin1Char('@')) && !text.contains(QLatin1String("://"))) {
        url = QUrl(QStringLiteral("mailto:") + text);
    } else {
        // Qt completes a bare host name with a web scheme and turns an absolute path into a file
        // address.
        url = QUrl::fromUserInput(text);
        // A link names an address; a file or folder of this computer opens
        // only when the user says so.
        if (url.isLocalFile() || url.scheme().isEmpty()) {
            // An empty scheme means Qt could not read the text as an address, so it is treated as
            // a path and needs the same consent.
            if (askUser(strsOpenLocalLink + QLatin1Char('\n') + text, MessageKind::Question, MessageButton::Yes | MessageButton::No) != Answer::Yes)
                return;
            // Built again from the text, because the address may be invalid here.
            url = QUrl::fromLocalFile(text);
        }
    }
    QDesktopServices::openUrl(url);
}
