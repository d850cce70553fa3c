#pragma once

#include "shell/SingleWindow.h"
#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

class QPushButton;
class GridView;
namespace mysql { class Connection; }

// The rows of a MySQL query kept on the client, typed as the server
// describes its fields (a time column holds times of day).
class MySqlRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MySqlRowsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setRows(const QStringList& names, QList<QVariantList> rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_names;
    QList<QVariantList> m_rows;
};

// "Предварительный просмотр": the chosen columns of the MySQL table on the
// wizard's connection, read-only, with the export to a spreadsheet file.
class MySqlPreviewWindow : public QWidget, public SingleWindow<MySqlPreviewWindow> {
    Q_OBJECT
public:
    MySqlPreviewWindow(mysql::Connection* connection, QWidget* parent = nullptr);

    // Opens the statement; false (after its message) when there is nothing
    // to show.
    bool runSql(const QString& sql);
    // Shows the window: every column 100 pixels wide, the export button by
    // the spreadsheet program found.
    void run();
    void resetColumnWidths();
    // The export as the button does it; the file written (empty when there
    // was nothing to export). `open`: hand the file to the spreadsheet program.
    QString bbExcelClick(bool open = true, const QString& fileName = QString());
    QString exportToExcel(const QStringList& titles, bool open, const QString& fileName);
    QString exportToCalc(const QStringList& titles, bool open, const QString& fileName);

    GridView* gridTable = nullptr;
    MySqlRowsModel* rows = nullptr;
    QPushButton* bbExcel = nullptr;
    QPushButton* bbWidth = nullptr;
    QPushButton* bbExit = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QStringList titles() const;
    mysql::Connection* m_conn;
};
