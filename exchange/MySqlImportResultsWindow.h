#pragma once

#include "shell/SingleWindow.h"
#include <QAbstractTableModel>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QDateEdit;
class QPushButton;
class QTabWidget;
class GridView;
namespace db { class Query; }

// The notices of the MySQL import as the results window holds them: one row
// per contact, kind and import time (the first two tabs), or per notice and
// processing user (the third). "Обработано" is edited here and written back
// by "Принять".
class MySqlNoticeModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColId, ColContact, ColType, ColDateInfo, ColDateCheck, ColChecked, ColUserApple, ColName, ColumnCount };
    struct Row {
        qint64 id = 0;
        qint64 idContacts = 0;
        QString typeInfo;
        QDateTime dateInfo;
        QDateTime dateCheck;
        bool checked = false;
        int idUserApple = 0;
        QString name;
    };

    explicit MySqlNoticeModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Reads the rows of an open query (columns by name; `nameColumn` holds
    // the processor's name).
    void load(db::Query& q, const QString& nameColumn);
    void clear();
    const QList<Row>& rows() const { return m_rows; }
    void setChecked(int row, bool on);
    void setEditable(bool on) { m_editable = on; }
    bool editable() const { return m_editable; }

    // "UPDATE" and "INSERT" as the grids show them.
    static QString typeText(const QString& typeInfo);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<Row> m_rows;
    bool m_editable = false;
};

// "Результаты импорта из MySql": the open notices of every user to accept,
// the processed ones and all imported ones by date; each row leads to its
// contact's card.
class MySqlImportResultsWindow : public QWidget, public SingleWindow<MySqlImportResultsWindow> {
    Q_OBJECT
public:
    explicit MySqlImportResultsWindow(QWidget* parent = nullptr);

    // The main menu's and the reminder timer's opener: created once, shown
    // (the dates of "Обработано" set to today and the active tab reloaded).
    static void run();
    void prepareOnShow();

    // Reloads the first or the second tab, whichever is active.
    void refreshNotices();
    // Reloads the third tab; nothing while one of its dates is no date.
    void refreshImported();
    void cbSelectAllClick();
    void bbAcceptClick();
    // Opens the current row's contact of the active tab.
    void bbGoToCardClick();
    void pageControlChange();

    QTabWidget* pageControl = nullptr;   // tsNotices, tsProcessed, tsImported
    GridView* gridNotices = nullptr;
    GridView* gridProcessed = nullptr;
    GridView* gridImported = nullptr;
    QCheckBox* cbSelectAll = nullptr;
    QPushButton* bbAccept = nullptr;
    QDateEdit* deProcBegin = nullptr;
    QDateEdit* deProcEnd = nullptr;
    QDateEdit* deImpBegin = nullptr;
    QDateEdit* deImpEnd = nullptr;
    MySqlNoticeModel* notices = nullptr;    // the first two tabs
    MySqlNoticeModel* imported = nullptr;   // the third

    // A date field that holds no date (its blank value).
    static bool readsAsDate(const QDateEdit* edit);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    GridView* currentGrid() const;
    void storeLayouts() const;
};
