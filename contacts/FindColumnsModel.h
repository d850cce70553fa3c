#pragma once

#include "platform/db/ResultModel.h"
#include "platform/db/ResultSet.h"

#include <QAbstractTableModel>
#include <QList>
#include <memory>

// Rows of a result shown through a fixed list of columns, each read from the
// result column of its source name (absent columns stay empty). Header texts
// are the captions; the Qt::UserRole header is the column's name.
//
// The rows may come a block at a time (setBlocks): the model then holds the
// rows read so far, and views ask for more as they need them
// (canFetchMore/fetchMore). A view that sorts them, and every caller that
// needs every row (fetchAll), reads the rest first. The rows are kept in a
// db::ResultModel that others may share (blocks()): rows that one of them
// reads are rows of all.
class FindColumnsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString source;    // result column
        QString caption;
        QString name;      // stored layouts know the column by it
    };
    explicit FindColumnsModel(QObject* parent = nullptr);
    ~FindColumnsModel() override;
    void setColumns(const QList<Column>& columns);
    const QList<Column>& columns() const { return m_columns; }
    void setRows(db::ResultPtr rows);
    // The first block of rows read a block at a time; `fetchBlock` reads the
    // next one (fewer rows than the first, or none, at the end), `readRest`
    // every row still to come at once (fetchAll).
    void setBlocks(db::ResultPtr first, db::ResultModel::BlockFetcher fetchBlock,
                   db::ResultModel::RestReader readRest = nullptr);
    // The rows given (the first block of rows read a block at a time).
    db::ResultPtr rows() const { return m_rows; }
    // The rows as they are read, shared with whoever walks them too.
    const std::shared_ptr<db::ResultModel>& blocks() const { return m_blocks; }
    // Whether rows are still to be read, and reading them all.
    bool partial() const { return m_blocks && m_blocks->partial(); }
    Q_INVOKABLE void fetchAll();
    QVariant value(int row, const QString& source) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    void takeRows(db::ResultPtr first, std::shared_ptr<db::ResultModel> blocks);
    void mapColumns();

    QList<Column> m_columns;
    QList<int> m_map;   // column -> result column, -1 when absent
    db::ResultPtr m_rows;
    std::shared_ptr<db::ResultModel> m_blocks;   // null: no rows
};
