#pragma once

#include "shell/SingleWindow.h"
#include <QDate>
#include <QDialog>

class QDateEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class GridView;

// The currency guide: the rates of one day (downloaded the first time a day
// is shown) and the choice of the main currencies listed by default.
class CurrencyGuideDialog : public QDialog, public SingleWindow<CurrencyGuideDialog> {
    Q_OBJECT
public:
    explicit CurrencyGuideDialog(QWidget* parent = nullptr);

    enum Column { colId, colName, colBaseValue, colValue, colVisible, colDate, colCnId, ColumnCount };

    // Shows `day`: downloads its rates when none is stored, then lists them.
    void showDay(const QDate& day);
    void bbYesClick();
    // "Основные" (true) or "Все".
    void setMainOnly(bool mainOnly);
    // Ticks or clears the "Основные" box of a list row.
    void setMainCurrency(int row, bool main);

    GridView* gridCurrency = nullptr;
    QStandardItemModel* rows = nullptr;
    QRadioButton* rbMain = nullptr;
    QRadioButton* rbAll = nullptr;
    QDateEdit* deBegin = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbClose = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void reloadList();
    QDate m_day;
    bool m_mainOnly = true;
    bool m_filling = false;
};

// Opens (creating when missing) the currency guide without blocking others.
void showCurrencyGuide();
