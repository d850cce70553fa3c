#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace db { class Connection; }

// The rules every warehouse window shares.
//
// Balance and reserve are computed on the server, once each:
//   WarehouseBalance()  -> (id_position, KOL): positions with a live operation;
//                          join positions to it with a left join, so that a
//                          position without live operations shows no quantity.
//   WarehouseReserve()  -> (id_position, Reserve): positions with a live entry.
// The full price of an operation is computed here, never by the server from
// typed text.
namespace warehouse {

// The SQL set functions of the two rules, for the FROM clause of a list.
inline constexpr const char* kBalanceSource = "WarehouseBalance()";
inline constexpr const char* kReserveSource = "WarehouseReserve()";

// The message shown when a full price cannot be computed; the error text
// follows on the next line.
extern const QString strsPriceFailed;

struct PriceResult {
    bool ok = false;       // false: no full price (NULL)
    double value = 0;
    QString error;         // why not, when the formula was there but wrong
};

// The full price of a unit price and a price formula (the operation's Oper):
// both with "," or "." as the decimal point; the formula is an arithmetic
// tail written after the price (numbers, + - * /, parentheses), or a bare
// number, the coefficient it is multiplied by ("1,2" means "*1.2"); an empty
// formula means "*1". A missing price gives no full price and no
// error; anything else the evaluator cannot read (letters, ";", a division
// by zero) gives no full price and the error.
PriceResult evaluatePrice(const QString& price, const QString& formula);

// Reads Price and Oper of the operation, writes its ResultPrice (NULL when
// there is none) and returns the error text, empty on success.
QString writeResultPrice(db::Connection& cn, qint64 operationId);

// Text with "," replaced by "." when the extra field's type is the decimal
// number (3), else unchanged.
QString floatTextWithPoint(db::Connection& cn, const QString& fieldName, const QString& text);

// Runs `write`, a stock write that may lower the balance of `positionId`
// (an issue, a changed quantity, a deleted receipt), in one transaction that
// holds the position's stock lock (WarehouseStockLock) from before the write
// to the commit: two users' writes of one position queue, and the second one
// sees what the first one left. A balance may go below zero, but never
// unseen: when the write takes it below zero and lower than it was, nothing
// is written and the user is asked, with the position's name, what is on
// hand and what the balance becomes; "Да" writes it again, accepting that
// balance (when a colleague's write lowered it further meanwhile, he is asked
// again with the new figures). Reserved units are never taken unseen either:
// the reserve may hold no more than is left on hand (the database refuses
// the commit otherwise), so when the write takes reserved units the user is
// asked the same way (reservedUnitsQuestion); "Да" writes it together with
// a removal from the reserve of the units taken (for the contact of the
// latest addition), "Нет" writes nothing and says so. False when he declined
// (nothing written).
bool writeLoweringStock(db::Connection& cn, qint64 positionId, const std::function<void()>& write);

// The position of a stock operation (0 when there is no such operation).
qint64 operationPosition(db::Connection& cn, qint64 operationId);

// The questions of writeLoweringStock: the balance going below zero; the
// write taking reserved units, the reserve lowered to `reserveAfter`.
QString belowZeroQuestion(const QString& positionName, double onHand, double after);
QString reservedUnitsQuestion(const QString& positionName, double onHand, double reserved, double after, double reserveAfter);
// Said when the user declined to take reserved units.
QString reservedUnitsKeptMessage(const QString& positionName);
// The note of the removal entry that releases the units taken.
extern const QString strsReserveReleased;

// Makes an open warehouse window reread its folders and positions (through
// the window registry's "RefreshWarehouse"; nothing while there is none).
void refreshWarehouse();

} // namespace warehouse
