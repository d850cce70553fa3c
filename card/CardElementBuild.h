#pragma once

#include "card/CardElements.h"

#include <functional>

class QLabel;
namespace db { class Query; }

// The element builders of the card design, shared by the editable card and
// the read-only card. Each reads the design query positioned on an element's
// row (the columns of SELECT_FIELD_COMPONENT2) and puts the element on the
// surface at its place, in its size, colours and font. The profile decides
// what the element offers: the editable card's guide buttons, tool bars and
// design marks, or a read-only element that nothing can change.
namespace cardbuild {

enum class Profile { Editable, ReadOnly };

// The anchors of the row: the top side alone when AnchorsTop is set, then
// each further side added.
CardAnchors anchorsOf(const db::Query& row);

// Place, colours and font of the row; `withTab` for the edits (focus, read-only
// state and tab number).
void applyLook(CardSurface* surface, QWidget* w, const db::Query& row, bool withTab, Profile profile);

CardButtonEdit* buildEdit(CardSurface* surface, const db::Query& row, Profile profile);
CardLinkEdit* buildLinkEdit(CardSurface* surface, const db::Query& row, Profile profile);
CardDateEdit* buildDateEdit(CardSurface* surface, const db::Query& row, Profile profile);
CardTimeEdit* buildTimeEdit(CardSurface* surface, const db::Query& row, Profile profile);
CardMemo* buildMemo(CardSurface* surface, const db::Query& row, int maxLength, Profile profile);
QLabel* buildLabel(CardSurface* surface, const db::Query& row);
CardShape* buildShape(CardSurface* surface, const db::Query& row);
// The panel of a "Grid" (value table) or "LinkGrid" element with its grid;
// the read-only profile has no tool bar.
CardGridPanel* buildGridPanel(CardSurface* surface, const db::Query& row, bool linkGrid, Profile profile);

// A field element (edit or memo) as white as the card itself gets a frame,
// so that it can be seen on the card; any other colour shows it without.
void frameOnCardColour(QWidget* w);

// Tab order of the edits by their TabNumber, over every row of the query.
void applyTabOrder(db::Query& rows, const std::function<QWidget*(const QString& name)>& element);

} // namespace cardbuild
