#pragma once

#include "shell/SingleWindow.h"
#include <QAbstractTableModel>
#include <QDialog>
#include <QList>

class QPushButton;
class GridView;

// A list of named rows with one tick each: the guides with their
// strict-accounting flag, or the values of one guide with their used mark.
class UniqueCheckModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QVariant key;   // the guide's field, or the value's id
        QString text;
        bool checked = false;
    };
    UniqueCheckModel(const QString& textCaption, const QString& checkCaption, QObject* parent = nullptr);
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
class UniqueCheckWindow : public QDialog {
    Q_OBJECT
public:
    void bbSaveClick();
    GridView* grid() const { return listGrid; }

protected:
    UniqueCheckWindow(const QString& name, const QString& caption, const QString& textCaption,
                     const QString& checkCaption, QWidget* parent);
    void done(int r) override;
    // Writes one row.
    virtual void writeRow(const UniqueCheckModel::Row& row) = 0;

    GridView* listGrid = nullptr;
    UniqueCheckModel* model = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
};

// "Справочники строгой отчетности": the user's guides with their
// strict-accounting flag. Enter or a double click opens the values of the
// current guide.
class GuideUniquenessDialog : public UniqueCheckWindow, public SingleWindow<GuideUniquenessDialog> {
    Q_OBJECT
public:
    explicit GuideUniquenessDialog(QWidget* parent = nullptr);
    static void run();
    void prepareOnShow();
    // The guide field of the current row ("" without one).
    QString currentField() const;
    void listGridDoubleClicked();

protected:
    void writeRow(const UniqueCheckModel::Row& row) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

// "Редактирование использованных значений ": the values of one guide with
// their used marks.
class GuideValueCheckDialog : public UniqueCheckWindow, public SingleWindow<GuideValueCheckDialog> {
    Q_OBJECT
public:
    explicit GuideValueCheckDialog(QWidget* parent = nullptr);
    static void run(const QString& field, QWidget* parent);
    void prepareOnShow(const QString& field);

protected:
    void writeRow(const UniqueCheckModel::Row& row) override;
};

