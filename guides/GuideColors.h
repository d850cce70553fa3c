#pragma once

#include <QColor>
#include <QString>

namespace db { class Connection; }

// Row colours of guide values. A value's colour (MultiGuide.StrColor) is
// copied to the contacts that hold the value (ContactsColor), where the
// contacts grid paints it. "0" (or nothing) means "no colour".
namespace guides {

// The stored text of a colour: the colour constant name or its number, never
// "0"; empty for an invalid colour.
QString colorText(const QColor& color);
// The colour a stored text names; invalid for empty, "0" and unreadable texts.
QColor colorFromText(const QString& text);
// Whether a stored text carries a colour (not NULL, empty nor "0").
bool hasColor(const QString& text);

// Sets the colour of value `valueId` and paints every contact whose guide
// column holds the value with it; "0" or empty clears the value's colour and
// removes the colour of those contacts (wherever it came from). Rows left
// with "0" are removed. One transaction.
void setValueColor(db::Connection& conn, int valueId, const QString& color);

// The colour of one contact on applying a value: "0" or empty removes it.
void setContactColor(db::Connection& conn, int contactId, const QString& color);

} // namespace guides
