#pragma once

class TreeList;
namespace db { class Connection; }

namespace shelltree {

// Reads the number of contacts of every folder of the tree anew (one
// statement) into its count column, as building the tree sets it; the
// branches' sums are then made by MainWindow::sumBranchCounts.
void recountFolders(db::Connection& conn, TreeList* tree);

} // namespace shelltree
