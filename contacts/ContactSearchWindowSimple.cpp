// "Поиск по контактам": the simple search (a value in one field or in all,
// in the pages and the linked tables) and going to a hit.
#include "contacts/ContactSearchWindow.h"

#include "contacts/Log.h"
#include "contacts/ContactSearchWindowShared.h"
#include "contacts/QuickFind.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>

using findcontacts::fcCn;
using findcontacts::fcLinkGridPage;
using findcontacts::fcNoFind;

namespace {

// Shown when the contacts search gives no usable result: the statement failed, or its result is a
// failure row. A search that ran but matched nothing gets fcNoFind instead.
const QString fcTrouble = QStringLiteral("Не могу искать по заданному вами значению. Проверьте введенное значение.");

} // namespace

// Collects the page and linked-table rows first, then runs the contacts search, and fills the
// grids and tab marks after that. If the contacts search fails, the method therefore leaves before
// the page grids are touched. The "nothing found" message waits until contacts, pages and linked
// tables have all been counted in `hit`.
void ContactSearchWindow::bbSaveClick()
{
    if (fieldByFieldMode()) {
        searchFieldByField();
        return;
    }
    ContactFinder* engine = findEngine();
    if (!engine)
        return;
    pageControlFind->setCurrentIndex(0);
    const QString typed = edFind->currentText().trimmed();
    // The stars are search syntax, so the text to highlight goes without them: "*ива*" gives
    // "ива".
    highlightText = QString(typed).remove(QLatin1Char('*'));
    QString v = typed;
    if (cbMask->isChecked())
        v = starMask(v);
    // The page search takes % at the ends of the mask, so "*ива*" becomes "%ива%" and a lone "*"
    // becomes "%". A star inside the text stays a star.
    pageMask = v.trimmed();
    if (pageMask.startsWith(QLatin1Char('*')))
        pageMask[0] = QLatin1Char('%');
    if (pageMask.size() > 1 && pageMask.endsWith(QLatin1Char('*')))
        pageMask[pageMask.size() - 1] = QLatin1Char('%');
    // An empty mask also tells pageControlFindChange that pages are not being searched, so
    // changing tabs then runs no query.
    if (!cbPage->isChecked())
        pageMask.clear();

    // The pages and the linked tables are searched first: the contacts'
    // rows then stay on the server past their first block until they are
    // needed (a statement after them would wait for the server to keep all).
    QList<QPair<int, db::ResultPtr>> pageHits;   // tab, rows
    if (cbPage->isChecked()) {
        // Tab 0 holds the contacts, so the pages begin at 1. The tab index is kept with its rows
        // because the linked-table tab is skipped and positions in pageHits do not match tab
        // numbers.
        for (int i = 1; i < pageControlFind->count(); ++i) {
            const QString page = pageControlFind->widget(i)->property("pageName").toString();
            if (page == fcLinkGridPage)
                continue;
            pageHits << qMakePair(i, engine->runSearch(QStringLiteral("exec SELECT_PAGES_FIND :@PageName, :@Mask, :@id_user"),
                                                       {{QStringLiteral("PageName"), page},
                                                        {QStringLiteral("Mask"), pageMask},
                                                        {QStringLiteral("id_user"), currentUserId}}));
        }
    }
    db::ResultPtr linkRows;
    // The linked tables are searched with v, where the stars stand as they are; the % form in
    // pageMask is for the pages.
    if (cbLinkTable->isChecked())
        linkRows = engine->runSearch(QStringLiteral("exec SELECT_PAGES_LINKGRID :@Mask, :@id_user"),
                                     {{QStringLiteral("Mask"), v}, {QStringLiteral("id_user"), currentUserId}});

    // The window's search is the last search: "Поиск далее" walks its rows.
    engine->qryFindLinkGrid.close();
    db::ResultPtr rows;
    try {
        if (!cbAllFind->isChecked()) {
            const int i = dbComboFind->currentIndex();
            // The combo box index is used directly in m_fields, so the two lists must keep the
            // same order.
            if (i < 0 || i >= m_fields.size())
                return;
            rows = engine->findInBlocks(
                findModel, QStringLiteral("select SELECT_CONTACTSFULL(:@id_user, :@Field, :@Value, :@Guide, '%1')"),
                {{QStringLiteral("id_user"), currentUserId},
                 {QStringLiteral("Field"), m_fields[i].field},
                 {QStringLiteral("Value"), v},
                 {QStringLiteral("Guide"), m_fields[i].guide ? 1 : 0}},
                kSearchWindowBlock);
        } else {
            rows = engine->findInBlocks(findModel, v, kSearchWindowBlock);
        }
    } catch (const db::DbError& e) {
        // Three outcomes: a lost connection goes on to the caller, an unreadable value shows the
        // server's own text and ends the command, and other database errors leave rows null for
        // the general message below.
        if (e.connectionLost())
            throw;
        if (e.unreadableValue()) {
            shared::showMessage(shared::dbErrorText(e));
            abortSilently();
        }
        rows.reset();
    }
    if (!rows || isFailureRow(rows)) {
        // The old hits are dropped from the grid and from qryFind together, before the command
        // ends, so that neither keeps rows of an earlier search. The abort must not return here,
        // since rows is dereferenced right after this block.
        findModel->setRows(nullptr);
        engine->qryFind.close();
        shared::showMessage(fcTrouble);
        abortSilently();
    }
    // qryFind takes the result that the grid shows; mainDBGridClick compares the two pointers
    // before it moves the search position.
    engine->qryFind.take(rows, findModel->blocks());
    const bool contactHits = rows->rowCount() > 0;
    bool hit = contactHits;
    if (contactHits)
        runCommand([this] { positionOnFirstHit(); });

    for (const auto& [i, pageRows] : std::as_const(pageHits)) {
        if (FindColumnsModel* m = pageModel(pageControlFind->widget(i)->property("pageName").toString()))
            m->setRows(pageRows);
        const bool rowsThere = pageRows && pageRows->rowCount() > 0;
        // Image 0 marks a tab with hits and -1 takes the mark away, so marks left by the previous
        // search are cleared as well.
        setTabImage(i, rowsThere ? 0 : -1);
        hit = hit || rowsThere;
    }
    setTabImage(0, contactHits ? 0 : -1);
    if (cbLinkTable->isChecked()) {
        linkModel->setRows(linkRows);
        const bool rowsThere = linkRows && linkRows->rowCount() > 0;
        for (int i = 1; i < pageControlFind->count(); ++i)
            if (pageControlFind->widget(i)->property("pageName").toString() == fcLinkGridPage)
                setTabImage(i, rowsThere ? 0 : -1);
        hit = hit || rowsThere;
    }
    if (!hit)
        shared::showMessage(fcNoFind);
    // The history is written last, so a search that was aborted above does not enter it.
    keepSearchHistory(edFind);
}

// Goes to row 0 of the result. The caller checks that there are rows before calling it.
void ContactSearchWindow::positionOnFirstHit()
{
    const qint64 id = findModel->value(0, QStringLiteral("id_contacts")).toLongLong();
    goToFoundContact(findModel->value(0, QStringLiteral("id_tree")).toInt(), id);
}

void ContactSearchWindow::mainDBGridClick()
{
    const int row = mainDBGrid->currentSourceRow();
    if (row < 0 || !findModel->rows() || row >= findModel->rowCount())
        return;
    // Moves the search position to the clicked row, so that going on to the next hit starts from
    // there. This is done only while qryFind still holds the very result shown in the grid; for
    // another result the row number would mean nothing.
    if (ContactFinder* engine = findEngine(); engine && engine->qryFind.rows == findModel->rows())
        engine->qryFind.pos = row;
    goToFoundContact(findModel->value(row, QStringLiteral("id_tree")).toInt(),
                     findModel->value(row, QStringLiteral("id_contacts")).toLongLong(),
                     QStringLiteral("tabsheetContactsInfo"));
}

void ContactSearchWindow::findGridClick(GridView* grid)
{
    auto* m = qobject_cast<FindColumnsModel*>(grid->sourceModel());
    const int row = grid->currentSourceRow();
    if (!m || row < 0 || row >= m->rowCount())
        return;
    // The folder is not taken from the page row: it is looked up for the contact, and the first
    // one returned is used. A contact for which no folder comes back is left alone.
    const qint64 id = m->value(row, QStringLiteral("id_contacts")).toLongLong();
    db::Query links(fcCn(), QStringLiteral("exec SelectDenTree :@id_user, :@id_contacts"));
    links.setParam(QStringLiteral("id_user"), currentUserId);
    links.setParam(QStringLiteral("id_contacts"), id);
    links.open();
    if (links.isEmpty())
        return;
    // A linked-table hit opens the card's main page. For a page grid the page is cut from the
    // object name: "gridNotes" gives "Notes".
    const QString tab = grid == linkGrid ? QStringLiteral("tabsheetContactsInfo")
                                         : grid->objectName().mid(4);   // "grid" + page name
    goToFoundContact(links.fieldByName(QStringLiteral("id_tree")).toInt(), id, tab);
}

void ContactSearchWindow::pageControlFindChange()
{
    QWidget* w = pageControlFind->currentWidget();
    if (!w || pageControlFind->currentIndex() == 0)
        return;
    const QString page = w->property("pageName").toString();
    if (page == fcLinkGridPage || page.isEmpty())
        return;
    // The search repeats the mask of the last run, not what the edit box holds now, so the page
    // stays in step with the other tabs.
    if (pageMask.isEmpty())
        return;
    ContactFinder* engine = findEngine();
    FindColumnsModel* m = pageModel(page);
    if (!engine || !m)
        return;
    m->setRows(engine->runSearch(QStringLiteral("exec SELECT_PAGES_FIND :@PageName, :@Mask, :@id_user"),
                                 {{QStringLiteral("PageName"), page},
                                  {QStringLiteral("Mask"), pageMask},
                                  {QStringLiteral("id_user"), currentUserId}}));
}
