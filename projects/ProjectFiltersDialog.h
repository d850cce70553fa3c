#pragma once

#include "shell/SingleWindow.h"
#include <QAbstractTableModel>
#include <QDialog>
#include <QList>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;
class GridView;

// The live project filters as the filters dialog lists them.
class ProjectFilterListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        int id = 0;
        QString name;
        bool isDefault = false;
    };
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(const QList<Row>& rows);
    const QList<Row>& rows() const { return m_rows; }
    void setName(int row, const QString& name);
    void setDefaultRow(int row, bool on);   // the row's flag; every other row's cleared

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Row> m_rows;
};

// "Фильтры для проектов": the saved project filters (name, default flag, the
// statement and the insert script) and the module names. Filter 1 is kept:
// it can be neither deleted nor changed.
class ProjectFiltersDialog : public QDialog, public SingleWindow<ProjectFiltersDialog> {
    Q_OBJECT
public:
    explicit ProjectFiltersDialog(QWidget* parent = nullptr);

    void loadFilterList();
    void loadFilterScripts();
    int focusedFilter() const;             // id of the focused filter, -1 without one
    void tbAddProjectsClick();
    void tbDeleteProjectsClick();
    void toggleDefault(int row);           // ticks or unticks "Использовать по умолчанию"
    void renameFilter(int row, const QString& name);
    void storeMemo(QPlainTextEdit* memo);  // the memo's text into its column
    void bbOkClick();

    GridView* dxDBGrid = nullptr;
    ProjectFilterListModel* filters = nullptr;
    QWidget* pnlTopFilters = nullptr;
    QToolButton* tbAddProjects = nullptr;
    QToolButton* tbDeleteProjects = nullptr;
    QPlainTextEdit* lmdMemoSql = nullptr;
    QPlainTextEdit* lmdMemoUpdate = nullptr;
    QPushButton* btnHelp = nullptr;
    QLineEdit *projectsCaptionEdit = nullptr, *stagesCaptionEdit = nullptr, *paymentsCaptionEdit = nullptr, *leProject = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* bbClose = nullptr;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void finishOnClose();
    bool m_closed = false;
};
