#pragma once

// Registers the warehouse windows of this library with the main window
// ("NomenclatureDialog" for the main menu's "Номенклатура", "StockReportDialog" for
// the warehouse window) and the card's picker of nomenclature cells.
void installWarehouseWindows();
