#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

// The last currency entry, read by the projects window after the picker
// closed. Amounts are decimal texts ("20", "3.5"): money is never carried
// in binary floating point.
extern bool currencyEntryCancelled;   // true: no value was chosen
extern QString currencyEntrySum;      // the amount in the base currency
extern QString currencyEntryAmount;   // the amount in the chosen currency
extern QString currencyEntryRate;     // units "-" value, as the Russian locale writes them ("10-3,5")
extern QString currencyEntryName;     // the chosen currency's name
// A decimal text of the server ("3.5000") as the Russian locale writes it ("3,5").
QString currencyLocaleNumber(const QString& decimal);
// The values a new projects window starts with.
void resetCurrencyEntry();

// "Выбор валюты": an amount in a currency that has rates, converted into
// the base currency at the latest rate. Lives for one entry.
class ProjectCurrencyDialog : public QDialog, public SingleWindow<ProjectCurrencyDialog> {
    Q_OBJECT
public:
    explicit ProjectCurrencyDialog(QWidget* parent = nullptr);

    int baseCurrencyCode = 0;

    // Reopens the currency list, keeping the chosen currency (or "RUB").
    void openCurrencyList(int keepCode = -1);
    // The popup of the currency box: every currency with rates, ticked when visible.
    QMenu* currencyMenu();
    void flipVisible(int id, bool visible);
    void bbSaveClick();
    void bbCancelClick();

    QComboBox* cbCurrency = nullptr;
    QLineEdit* edAmount = nullptr;
    QPushButton *bbSave = nullptr, *bbCancel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    QMenu* m_menu = nullptr;
};
