#pragma once

#include "shell/SingleWindow.h"
#include <QAbstractTableModel>
#include <QDialog>
#include <QList>

class QPushButton;
class TGridView;

// A list of named rows with one tick each: the guides with their
// strict-accounting flag, or the values of one guide with their used mark.
class TUniqCheckModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QVariant key;   // the guide's field, or the value's id
        QString text;
        bool checked = false;
    };
    TUniqCheckModel(const QString& textCaption, const QString& checkCaption, QObject* parent = nullptr);
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    void toggle(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString m_textCaption, m_checkCaption;
    QList<Row> m_rows;
};

// The common frame of the two windows: a grid of ticked rows, "Применить"
// (after a confirmation, every row is written) and "Отмена". Modal, stays on
// top, centred; size and grid layout kept under the window's own key.
class TUniqCheckWindow : public QDialog {
    Q_OBJECT
public:
    void bbSaveClick();
    TGridView* grid() const { return dxDBGrid; }

protected:
    TUniqCheckWindow(const QString& name, const QString& caption, const QString& textCaption,
                     const QString& checkCaption, QWidget* parent);
    void done(int r) override;
    // Writes one row.
    virtual void writeRow(const TUniqCheckModel::Row& row) = 0;

    TGridView* dxDBGrid = nullptr;
    TUniqCheckModel* model = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
};

// "Справочники строгой отчетности": the user's guides with their
// strict-accounting flag. Enter or a double click opens the values of the
// current guide.
class TfrmUniqGuide : public TUniqCheckWindow, public SingleWindow<TfrmUniqGuide> {
    Q_OBJECT
public:
    explicit TfrmUniqGuide(QWidget* parent = nullptr);
    static void Execute();
    void FormShow();
    // The guide field of the current row ("" without one).
    QString currentField() const;
    void dxDBGridDblClick();

protected:
    void writeRow(const TUniqCheckModel::Row& row) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

// "Редактирование использованных значений ": the values of one guide with
// their used marks.
class TfrmGuideCheck : public TUniqCheckWindow, public SingleWindow<TfrmGuideCheck> {
    Q_OBJECT
public:
    explicit TfrmGuideCheck(QWidget* parent = nullptr);
    static void Execute(const QString& field, QWidget* parent);
    void FormShow(const QString& field);

protected:
    void writeRow(const TUniqCheckModel::Row& row) override;
};

