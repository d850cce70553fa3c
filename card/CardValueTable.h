#pragma once

#include "platform/db/Query.h"

#include <QObject>
#include <QString>

class QWidget;
class CardGridPanel;
class ContactCardWindow;
namespace db {
class Query;
class ResultModel;
}

// A value table on the card: the values a contact holds in a multi-value
// guide field (rows of Contacts_MGuide), added through the multi-value guide
// window and removed after a question. One object per element, owned by the
// element's panel.
class ValueTableElement : public QObject {
    Q_OBJECT
public:
    // Built from the card's design query positioned on the element's row,
    // with the values of `contact` (0: empty).
    ValueTableElement(ContactCardWindow* card, CardGridPanel* panel, const db::Query& design, int contact = 0);

    // The value table of an element panel, or nullptr.
    static ValueTableElement* of(const QWidget* element);

    QString field() const { return m_field; }
    db::ResultModel* rows() const { return m_rows; }
    void fill(int contact);
    // Adds what making the table of `field` with the values of `contact`
    // reads to a round that reads it ahead.
    static void readAhead(db::Round& round, const QString& field, int contact = 0);
    // The values of a contact, as the table reads them.
    db::Query rowsQuery(int contact) const;
    static db::Query valuesQuery(const QString& field, int contact);

    // The tool bar's buttons.
    void onTbAddMGuide();
    void onTbDelMGuide();

private:
    ContactCardWindow* m_card;
    CardGridPanel* m_panel;
    QString m_field;
    int m_contact = 0;
    db::ResultModel* m_rows = nullptr;
};

// Gives a grid element the font its design row (component_position) asks for:
// SizeText points (0: 8), fsBold, fsItalic, fsUnderline, fsStrikeOut.
void applyDesignFont(QWidget* element, const db::Query& design);
