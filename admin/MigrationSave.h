#pragma once

#include <QString>
#include <functional>

namespace db { class Connection; }
namespace sheet { struct Workbook; }

namespace migration {

// The configuration of the database `conn` is open on, as the workbook
// holds it: every sheet with its header row; the filters, card design and
// window places of user `idUser` only. `step` is called once per sheet or
// record kind written.
sheet::Workbook configurationWorkbook(db::Connection& conn, int idUser, const std::function<void()>& step = {});

// Writes that workbook to `path` (.xlsx). The file is written afresh; an
// earlier file of that name is replaced only once the new one is complete.
// Raises sheet::SpreadsheetError or db::DbError.
void saveConfiguration(db::Connection& conn, int idUser, const QString& path, const std::function<void()>& step = {});

} // namespace migration
