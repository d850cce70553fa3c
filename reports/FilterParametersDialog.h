#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QList>

class QScrollArea;
class QWidget;

// "Параметры": one input per parameter row of a filter, asked before each
// run. "Выполнить" checks every answer, then writes them all (one
// transaction) as the rows' values for this and later runs.
class FilterParametersDialog : public QDialog, public SingleWindow<FilterParametersDialog> {
    Q_OBJECT
public:
    explicit FilterParametersDialog(int filterId, QWidget* parent = nullptr);

    int openFilterId = 0;
    int paramCount() const { return m_params.size(); }
    // The input of parameter row n (from 1): "ed" n.
    QWidget* input(int n) const;
    // false (and nothing written) when an answer is not valid for its type.
    bool bbYesClick();

    void done(int result) override;

private:
    struct Param {
        int id = 0;
        QString type;      // varchar, int, float, datetime, guide
        QWidget* input = nullptr;
    };
    void buildParamInputs();
    void checkDateInput(QWidget* input);

    QScrollArea* sbParams = nullptr;
    QWidget* m_box = nullptr;
    QList<Param> m_params;
};


// A text made only of digits, "," and "." shown with decimal commas, and
// written with decimal points.
QString numberToDisplay(const QString& text);
QString numberToSql(const QString& text);
