#pragma once

#include <QString>

namespace db { class Connection; }

namespace guides {

// The SQL script of a guide value (MultiGuide_SqlScript), run after the value
// was applied to a contact. `pageName` is the card's active tab name and
// `pageRow` its current page row (-1: none); a page row is only put into a
// script when the tab is a page table. The script's failure is logged and
// dropped (a lost connection is not). Returns whether a script ran cleanly.
bool runValueScript(db::Connection& conn, int valueId, int contactId, const QString& pageName, qint64 pageRow);

} // namespace guides
