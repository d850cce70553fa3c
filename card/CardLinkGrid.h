#pragma once

#include "platform/db/Query.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QIdentityProxyModel;
class QMenu;
class QWidget;
class CardGridPanel;
class GridView;
class ContactCardWindow;
namespace db {
class Query;
class ResultModel;
}

// A link grid on the card: the contact's additional information
// (Contacts_AdditionalInfo) in up to eight text columns. A first table lists
// the contact's rows; a second table, bound to it in the design, lists the
// rows below the first table's focused row and follows it. Cells are typed in
// place, except in guide-bound columns, which take a value of the guide
// through the multi-value guide window. One object per element, owned by the
// element's panel.
class LinkedTablesElement : public QObject {
    Q_OBJECT
public:
    // Built from the card's design query positioned on the element's row; a
    // first table with the rows of `contact` (0: empty).
    LinkedTablesElement(ContactCardWindow* card, CardGridPanel* panel, const db::Query& design, int contact = 0);

    // The link grid of an element panel, or nullptr.
    static LinkedTablesElement* of(const QWidget* element);
    // The data fields of the eight columns: "name", "Comment2" ... "Comment8".
    static const QStringList& columnFields();

    QString name() const { return m_name; }
    bool isSecondTable() const { return m_parentDesignId > 0; }
    GridView* grid() const;
    db::ResultModel* rows() const { return m_rows; }
    int designId() const { return m_designId; }

    // Reads the rows again: a first table for `contact`, a second one for
    // the first table's focused row (-1 when none). The row `keepId` stays
    // focused when it is still there.
    void fill(int contact);
    void reopen(int keepId = -1);
    // Adds what making the grid `name` with the rows of `contact` reads to a
    // round that reads it ahead.
    static void readAhead(db::Round& round, const QString& name, int contact = 0);
    // The rows of a first-level grid for a contact, as the grid reads them.
    static db::Query rowsQuery(int contact);
    int currentRowId() const;   // -1 when none
    // The row that a second table lists the children of (-1: none).
    int parentRowId() const { return m_parentRow; }
    // Tool bar and in-place editing offered (the read-only rules of the filling).
    bool mayEdit() const;

    // The second table bound to this first table, or nullptr.
    LinkedTablesElement* childTable() const;
    // The focused column's data field ("name" when none).
    QString focusedField() const;

    // Handlers of the tool bar, the grid and its menu.
    void tbAddInfoClick();
    void tbDeleteInfoClick();
    void tbEditInfoClick();
    void showLinkGridInfo();
    void linkGridDblClick();
    void pmLinkGridCopyClick();
    void pmLinkGridPasteClick();

private:
    void buildColumns(const db::Query& design);
    void cellEdited(int sourceRow, int column, const QVariant& newValue);
    void selectRow(int id, int column);
    bool eventFilter(QObject* o, QEvent* e) override;

    ContactCardWindow* m_card;
    CardGridPanel* m_panel;
    QString m_name;
    int m_designId = 0;
    int m_parentDesignId = 0;   // > 0: a second table
    int m_contact = 0;
    int m_parentRow = -1;
    bool m_filling = false;
    db::ResultModel* m_rows = nullptr;
    QIdentityProxyModel* m_view = nullptr;
    QStringList m_captions;      // by column field index
    QList<bool> m_guideBound;    // by column field index
    QMenu* pmLinkGrid = nullptr;
    const QObject* m_treeView = nullptr;   // the grid's view and its viewport, watched
    const QObject* m_viewport = nullptr;
};
