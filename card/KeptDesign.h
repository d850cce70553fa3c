#pragma once

#include <QString>

namespace db { class Connection; class Query; class Round; }

// The user's card elements (the design routine's rows), kept by the process
// between card windows, the editable card's and the read-only card's alike.
// A reading names the design stamp the kept rows were read under, and the
// server sends the elements again only when the database's stamp is another:
// the design, a field's caption, a column right or a user's roles changed
// since, in any session.
namespace keptdesign {

// Adds the reading of `idUser`'s elements to a round, its cursor named `cursor`.
void readAhead(db::Round& round, db::Connection& conn, int idUser, const QString& cursor);
// Reads `idUser`'s elements into `q`, a query of the connection whose
// statement this replaces: the rows kept while they are current, else the
// server's, kept from then on. A round holding the same reading gives its
// result.
void open(db::Query& q, int idUser);

} // namespace keptdesign
