#pragma once

#include "platform/db/Connection.h"
#include "platform/db/ResultSet.h"

#include <QAbstractTableModel>
#include <QHash>
#include <functional>
#include <vector>

namespace db {

// A model whose cells may show the values of a result exactly as a plain
// ResultModel shows them: a view that only measures or reads such a cell's
// text can read it from the result without asking the model for its roles.
class ResultCells {
public:
    virtual ~ResultCells() = default;
    // The result and its row and column that a model cell shows, when the
    // cell has no role but the display and edit values of that result cell
    // (no font, picture, check mark, size or colour of its own, no value put
    // in its place); nullptr for any other cell.
    virtual const ResultSet* plainResultCell(int row, int column, int* resultRow, int* resultColumn) const = 0;
};

// A read-only table model straight over a result: no row is copied, values are
// converted when a view asks for them. Header texts are the column captions.
//
// The rows may also arrive in blocks (a server-side cursor read as a view
// needs them): the model starts with the first block and asks `fetchBlock`
// for the next one whenever a view wants more rows (canFetchMore/fetchMore).
// A block of fewer rows than the first one, or an empty one, ends the rows.
// All blocks carry the columns of the first.
//
// Given a way to read a block again (`readBlock`), the model holds only the
// blocks used last (kept rows: `setKeptRows`) besides the first, and reads a
// block it let go again when a view asks for one of its rows: a result of a
// million rows scrolled from end to end stays the size of a few blocks.
class ResultModel : public QAbstractTableModel, public ResultCells {
    Q_OBJECT
public:
    using BlockFetcher = std::function<ResultPtr()>;
    // Reads `count` rows from row `start` (0-based) of the result again.
    using BlockReader = std::function<ResultPtr(int start, int count)>;
    // Reads every row from row `start` on.
    using RestReader = std::function<ResultPtr(int start)>;

    // A timestamp cell's date and time as a QDateTime in UTC: what a local
    // date-time of the value shows, read without asking the system's time
    // zone (see ResultSet::localFields); invalid where that cannot be done
    // (then the value is DisplayRole's). For showing only.
    static constexpr int localFieldsRole = Qt::UserRole + 90;

    explicit ResultModel(QObject* parent = nullptr);

    void setResult(ResultPtr result);
    // The first block of a result that is read block by block.
    void setBlocks(ResultPtr first, BlockFetcher fetchBlock, BlockReader readBlock = nullptr);
    // How many rows (whole blocks, at least two besides the first) a result
    // read block by block keeps when its blocks can be read again.
    void setKeptRows(int rows) { m_keptRows = rows; }
    // How fetchAll() reads the rows still to come of a result read block by
    // block that keeps every block (no `readBlock`): in one go, as one block,
    // rather than a block at a time.
    void setRestReader(RestReader readRest) { m_readRest = std::move(readRest); }
    // Whether a row's block is held now (reading it asks the server nothing).
    bool isRowHeld(int row) const;
    // The rows are shown in this order of result rows (a permutation of them);
    // empty: in the result's own order. Only for a result of one block.
    void setRowOrder(std::vector<int> order);
    // The first (or only) block: the column names and types.
    ResultPtr result() const { return m_blocks.empty() ? nullptr : m_blocks.front(); }

    // Blocks still to come, and reading them all.
    bool partial() const { return bool(m_fetch); }
    // Given by setBlocks (rows in the server's order, block by block).
    bool readInBlocks() const { return m_blockSize > 0; }
    void fetchAll();
    // Makes `row` a row of the model, when the result has it, without
    // holding the rows before it: of a result whose blocks can be read
    // again, only the row's own block is read (the ones before come as let
    // go of). False when the result ends before.
    bool reachRow(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    int columnIndex(const QString& name) const { return result() ? result()->columnIndex(name) : -1; }
    QVariant value(int row, const QString& column) const;
    QVariant value(int row, int column) const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;   // the raw text form
    // Of a ResultModel itself only: a subclass may give its cells roles of
    // its own, so it answers nullptr unless it overrides this.
    const ResultSet* plainResultCell(int row, int column, int* resultRow, int* resultColumn) const override;

    // Shows another value in one cell (a value just stored, shown without
    // reading the rows again): it stands in for the result's value until
    // the next result, and emits dataChanged. A row order set later keeps it
    // with its row.
    void setValue(int row, int column, const QVariant& value);

    // The header text of a column by its name (any case), in place of the
    // result's caption (which names the column's saved layout); kept across
    // results.
    void setCaption(const QString& column, const QString& caption);

protected:
    // Rows `first`... of `block` have just come (a result set, or a block
    // read for the first time); a subclass may note what it needs of them.
    virtual void rowsArrived(const ResultSet& block, int first) const { Q_UNUSED(block) Q_UNUSED(first) }

private:
    // The overlay key of a model row's cell; 0 when the cell is outside.
    quint64 overlayKey(int row, int column) const;

    // The block holding a model row and the row inside it; nullptr when none
    // (or when a block let go could not be read again).
    const ResultSet* locate(int row, int* inBlock) const;
    // Holds block `b` again, and lets go of the blocks used longest ago.
    const ResultSet* reread(size_t b) const;
    void letGoOfOldBlocks(size_t keep) const;
    template <class Read>
    ResultPtr readBusy(Read&& read);
    // Adds a block read after the others (`last`: the rows end with it).
    void appendBlock(ResultPtr block, bool last);
    void reset();

    mutable std::vector<ResultPtr> m_blocks;   // null: a block let go of
    mutable std::vector<quint64> m_lastUse;    // per block, for letting go
    mutable quint64 m_useClock = 0;
    mutable int m_heldBlocks = 0;
    int m_keptRows = 20000;
    BlockReader m_reread;
    std::vector<int> m_starts;      // first model row of each block
    std::vector<int> m_order;       // model row -> result row (one block only)
    int m_rows = 0;
    int m_blockSize = 0;
    BlockFetcher m_fetch;
    RestReader m_readRest;
    bool m_reading = false;   // a block is being read
    QHash<quint64, QVariant> m_overlay;   // result row and column -> shown value
    QHash<QString, QString> m_captions;   // lower-case column name -> header text
};

// A server-side cursor read in blocks, on a connection that nothing else
// uses meanwhile. The cursor is declared WITH HOLD in a short transaction
// that also fetches the first block; its COMMIT, which leaves the server
// holding the rest of the rows, is sent without waiting for it, so the
// first rows are shown at once and no transaction (and no lock on the
// tables read) outlives the opening. Later blocks are plain FETCHes, read
// when they are asked for (the first rows wait for no other block). The
// cursor scrolls: any block can be read again (the server keeps the rows
// once the commit has ended).
class HeldCursor {
public:
    // `name`: the cursor's name on the server; cursors of other names may be
    // open on the same connection meanwhile (each read once its commit ends).
    explicit HeldCursor(Connection& conn, const QString& name = cursorName()) : m_conn(conn), m_name(name) {}
    ~HeldCursor();
    HeldCursor(const HeldCursor&) = delete;
    HeldCursor& operator=(const HeldCursor&) = delete;

    // Declares the cursor over `select` (":@name" parameters from `params`)
    // and returns its first block of `blockSize` rows. An open cursor is
    // closed first.
    ResultPtr open(const QString& select, const QHash<QString, QVariant>& params, int blockSize);
    // The same for a routine that declares the cursor itself (a SCROLL
    // cursor WITH HOLD named name()): `call` runs it.
    ResultPtr openDeclared(const QString& call, const QHash<QString, QVariant>& params, int blockSize);
    static QString cursorName();
    const QString& name() const { return m_name; }
    // The next block; fewer rows than a block (or none) at the end.
    ResultPtr next();
    // `count` rows from row `start` (0-based) again.
    ResultPtr read(int start, int count);
    void close();
    bool isOpen() const { return m_open; }
    // Whether read() answers at once: false while the server is still
    // keeping the rows of the result for the cursor (its commit runs).
    bool readsAtOnce();
    // Waits for the commit of the opening, if it still runs: then other
    // statements may run on the connection while the cursor stays open.
    void settle() { finishCommit(); }

private:
    ResultPtr start(const QString& declaring, const QHash<QString, QVariant>& params, int blockSize);
    void finishCommit();
    ResultPtr fetchFrom(qint64 start, int count);

    Connection& m_conn;
    QString m_name;
    int m_blockSize = 0;
    bool m_open = false;
    bool m_commitPending = false;
    qint64 m_position = 0;   // rows the cursor has passed
    qint64 m_nextRow = 0;    // the first row of the next block next() gives
};

} // namespace db
