// The contacts workspace driven as a user drives it: the grid's rows clicked
// and keyed, the main window shown, folders of many contacts.
#pragma once

#include "tests/contacts/WorkspaceFixture.h"

#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTreeView>

#include <array>

// The contact card, when open.
inline ContactCardWindow* shownCard()
{
    return ContactCardWindow::instance();
}

// Adds real mouse and key events and larger sets of data to the workspace fixture. The helpers
// name contacts by number and find their rows anew on each call, so they still work after sorting
// or a refresh.
class GridRoad : public WorkspaceTest {
protected:
    QTreeView* view() const { return main->mainDBGrid->view(); }

    // The rectangle of a contact's row in the grid, scrolled into view.
    QPoint rowPoint(qint64 contact)
    {
        const int row = main->mainGridModel->rowOfContact(contact);
        // The source row has to be turned into an index of the displayed model, as sorting and
        // grouping change the places. Scrolling comes before visualRect, whose result depends on
        // the scroll position.
        const QModelIndex idx = main->mainDBGrid->gridModel()->indexForSourceRow(row, visibleColumn());
        view()->scrollTo(idx);
        return view()->visualRect(idx).center();
    }
    // Takes the first visible column in the user's order, since a cell of a hidden column has no
    // area to click. With no visible column it returns 0.
    int visibleColumn() const
    {
        for (int c : main->mainDBGrid->columnsInOrder())
            if (main->mainDBGrid->isColumnVisible(c))
                return c;
        return 0;
    }
    // The click goes to the viewport because visualRect uses the viewport's coordinates, not those
    // of the whole view.
    void clickRow(qint64 contact) { QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowPoint(contact)); }
    void key(Qt::Key k) { QTest::keyClick(view(), k); }
    QString shown(qint64 contact, const QString& column) const
    {
        const int col = main->mainGridModel->columnIndex(column);
        const QModelIndex idx = main->mainGridModel->index(main->mainGridModel->rowOfContact(contact), col);
        auto* delegate = static_cast<QStyledItemDelegate*>(view()->itemDelegate());
        return delegate->displayText(idx.data(), QLocale());
    }
    // Needs an open card; gives null when the named element is not a line edit.
    QLineEdit* cardEdit(const QString& name) const { return qobject_cast<QLineEdit*>(shownCard()->element(name)); }
    void showMain()
    {
        main->resize(1000, 700);
        main->show();
        // Activating the window and running pending events lets focus and layout settle before the
        // first click or key.
        QApplication::setActiveWindow(main.get());
        QApplication::processEvents();
    }
    void setLimit(int limit)
    {
        // Deleting first leaves one row for user 1 however often the limit is set. The running
        // window learns of it through readBigBranchLimit.
        run(QStringLiteral("delete from UserCountRecordBigTable where id_user = 1;"
                           "insert into UserCountRecordBigTable (id_user, CountRecord, bitYesNo) values (1, %1, 1)")
                .arg(limit));
        main->readBigBranchLimit();
    }
    // Three contacts in a new folder, chosen in the shown main window.
    std::array<int, 3> showThreeContacts()
    {
        const int folder = addFolder(QStringLiteral("Клиенты"));
        // Braces evaluate their items from left to right, so the contacts are created in the order
        // of the array.
        const std::array<int, 3> ids{addContact(folder, {{"Edit1", "Первый"}}), addContact(folder, {{"Edit1", "Второй"}}),
                                     addContact(folder, {{"Edit1", "Третий"}})};
        main->refreshTree();
        showMain();
        choose(folder);
        return ids;
    }
    QList<int> addContacts(int folder, int n)
    {
        // Edit3 falls while Edit1 rises: g = 1 gives "Контакт 0001" with "999", g = 2 gives
        // "Контакт 0002" with "998". Sorting by one or the other thus gives different orders.
        run(QStringLiteral("insert into Contacts (Edit1, Edit3) select 'Контакт ' || lpad(g::text, 4, '0'), "
                           "(1000 - g)::text from generate_series(1, %1) g").arg(n));
        // Links only contacts that are in no folder yet, so a second call for another folder
        // leaves the first one's contacts alone.
        run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) "
                           "select %1, id_contacts from Contacts where Edit1 like 'Контакт %%' "
                           "and id_contacts not in (select id_contacts from linksTreeContacts)").arg(folder));
        QList<int> ids;
        // Returns the folder's contacts by number, including those it held before the call.
        db::Query q(conn, QStringLiteral("select l.id_contacts from linksTreeContacts l where l.id_tree = %1 "
                                         "order by l.id_contacts").arg(folder));
        for (q.open(); !q.eof(); q.next())
            ids << q.fieldByName(QStringLiteral("id_contacts")).toInt();
        return ids;
    }
};
