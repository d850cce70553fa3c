/*
 * Tests the warehouse arithmetic at three points: the SQL functions that sum balance and reserve,
 * the price evaluator, which runs without a database, and the write of the full price into an
 * operation's row. The database tests insert their own rows and compare NULL apart from zero,
 * because a missing quantity or price has a meaning of its own.
 */
#include "tests/warehouse/WarehouseFixture.h"

#include "warehouse/WarehouseRules.h"

#include <cmath>

// The balance: receipts add, every other type subtracts (2 and the older 0
// alike), deleted operations do not count; a position without a live
// operation is listed with no quantity. The reserve likewise.
TEST_F(WarehouseTest, BalanceAndReserveRules)
{
    // The nodes are inserted in the order of the expected table below, which the query's sort by
    // id has to match.
    const qint64 none = node("без операций"), deleted = node("удалённые"), mixed = node("смешанные");
    // For the mixed node a NULL BitDelete counts as live: 10 - 3 - 2 - 1 = 4, with the deleted 100
    // left out. The deleted node has only a flagged row, so its balance is NULL and not 0.
    run(QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, BitDelete) values "
                       "(%1, 1, 7, 1), (%2, 1, 10, null), (%2, 2, 3, 0), (%2, 0, 2, null), (%2, 1, 100, 1), (%2, 5, 1, 0)")
            .arg(deleted).arg(mixed));
    // Oper NULL and 0 add to the reserve and 1 subtracts: 3 + 2 - 1 = 4, without the flagged 50.
    run(QStringLiteral("insert into nWarehouseReserve (id_warehouse, Oper, amount, FlagDelete) values "
                       "(%1, null, 3, null), (%1, 0, 2, 0), (%1, 1, 1, null), (%1, 0, 50, 1), (%2, 1, 4, 1)")
            .arg(mixed).arg(deleted));
    // The left joins keep nodes for which a function returns no row; the count of 3 also shows
    // that neither function returns a position twice.
    db::Query q(conn, QStringLiteral("select g.id, b.KOL, r.Reserve from nGuide g "
                                     "left join WarehouseBalance() b on b.id_position = g.id "
                                     "left join WarehouseReserve() r on r.id_position = g.id order by g.id"));
    q.open();
    ASSERT_EQ(q.recordCount(), 3);
    const struct {
        qint64 id;
        QVariant kol, reserve;
    } expected[] = {{none, QVariant(), QVariant()}, {deleted, QVariant(), QVariant()}, {mixed, 4.0, 4.0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(q.fieldByName("id").toLongLong(), e.id);
        EXPECT_EQ(q.fieldByName("KOL").isNull(), e.kol.isNull());
        EXPECT_EQ(q.fieldByName("Reserve").isNull(), e.reserve.isNull());
        if (!e.kol.isNull()) {
            EXPECT_DOUBLE_EQ(q.fieldByName("KOL").toDouble(), e.kol.toDouble());
        }
        if (!e.reserve.isNull()) {
            EXPECT_DOUBLE_EQ(q.fieldByName("Reserve").toDouble(), e.reserve.toDouble());
        }
        q.next();
    }
}

// The full price: the formula follows the price; commas and points alike;
// anything but arithmetic gives no full price and an error.
TEST(WarehousePrice, Evaluator)
{
    // A formula that starts with an operator continues the price, so 100,5 with *(2+3) gives
    // 502.5. A bare number multiplies it: 100 with 1,2 gives 120, and ,5 gives 50. An empty
    // formula leaves the price as it is, and spaces around a formula are ignored.
    const struct {
        const char* price;
        const char* formula;
        bool ok;
        double value;
    } cases[] = {
        {"100,5", "1", true, 100.5},       {"100,5", "", true, 100.5},       {"100,5", "*2", true, 201},
        {"100.5", "*2", true, 201},        {"100,5", "+10", true, 110.5},    {"100,5", "/4", true, 25.125},
        {"100,5", "*(2+3)", true, 502.5},  {"100,5", "*1,5", true, 150.75},  {"100.5", "*1.5", true, 150.75},
        {"100,5", " -0,5 ", true, 100},    {"100,5", "/0", false, 0},        {"100,5", "abc", false, 0},
        {"100,5", "1; drop table nGuide", false, 0},                         {"100,5", "*(2", false, 0},
        {"", "*2", false, 0},              {"10", "*-1", true, -10},
        {"100", "1,2", true, 120},         {"100", " 1.2 ", true, 120},      {"100", ",5", true, 50},
        {"100", "1,2,3", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.price) + " " + c.formula);
        const warehouse::PriceResult r = warehouse::evaluatePrice(QString::fromUtf8(c.price), QString::fromUtf8(c.formula));
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_NEAR(r.value, c.value, 1e-9);
        } else if (*c.price) {
            // An error text is required only when there was a price; for an empty price the test
            // checks just that ok is false.
            EXPECT_FALSE(r.error.isEmpty());
        }
    }
}

// Writing the full price: a parameter, NULL when the formula is refused, the
// formula kept as typed.
TEST_F(WarehouseTest, ResultPriceIsWrittenAsAValue)
{
    const qint64 item = node("Кирпич");
    auto op = [&](const char* price, const char* formula) {
        // ResultPrice starts at 999, so a NULL found later proves that the write cleared the old
        // value and did not merely skip the row.
        db::Query q(conn, QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, Price, Oper, ResultPrice) "
                                         "values (:@p, 1, 1, :@price, :@oper, 999) returning id"));
        q.setParam("p", item);
        // A null pointer becomes an invalid QVariant, which is bound as a NULL price.
        q.setParam("price", price ? QVariant(QString::fromUtf8(price)) : QVariant());
        q.setParam("oper", QString::fromUtf8(formula));
        q.open();
        return q.fieldByName("id").toLongLong();
    };
    const qint64 good = op("100.5", "*2"), bad = op("100.5", "1; drop table nGuide"), noPrice = op(nullptr, "*2");
    // The returned text is the error. It is empty for a good price and also for a missing one,
    // where NULL is stored without complaint; only the refused formula returns a message.
    EXPECT_TRUE(warehouse::writeResultPrice(conn, good).isEmpty());
    EXPECT_FALSE(warehouse::writeResultPrice(conn, bad).isEmpty());
    EXPECT_TRUE(warehouse::writeResultPrice(conn, noPrice).isEmpty());
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select ResultPrice from nWarehouse where id = %1").arg(good)).toDouble(), 201);
    EXPECT_TRUE(scalar(QStringLiteral("select ResultPrice from nWarehouse where id = %1").arg(bad)).isNull());
    EXPECT_TRUE(scalar(QStringLiteral("select ResultPrice from nWarehouse where id = %1").arg(noPrice)).isNull());
    EXPECT_EQ(scalar(QStringLiteral("select Oper from nWarehouse where id = %1").arg(bad)).toString(), "1; drop table nGuide");
    // The single node inserted above is still there, so the text of the refused formula was stored
    // but not run as SQL.
    EXPECT_EQ(scalar("select count(*) from nGuide").toInt(), 1);
}
