#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;
class CardPageTab;
class GridView;

// "Настройки таблицы": the group panel, the group footers ("Панель для
// арифметических операций") and the grid footer of a page grid. The first
// two are kept per grid and database under the page's footer key; the grid
// footer is applied at once and not kept.
class PageGridSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The tab is the card's active page tab; nullptr: the settings are
    // stored but applied to no grid.
    explicit PageGridSettingsDialog(CardPageTab* tab, QWidget* parent = nullptr);

    QString gridName;      // component name of the page grid
    QString pageTabCaption;   // caption of the card's tab

    // Opens the window for the tab as the settings button does: ticks the
    // boxes from the stored flags, runs it modally, then applies the two
    // stored flags to the tab's grid.
    static void run(CardPageTab* tab);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void cbTopPanelClick();
    void bbAppleClick();
    GridView* grid() const;

    CardPageTab* m_tab;
    QCheckBox* cbTopPanel;
    QCheckBox* cbBottomPanel;
    QCheckBox* cbBottomItog;
    QPushButton* bbApple;
    QPushButton* bbNone;
};

// "Операции между группами": a group-footer cell of the focused column
// showing, in every group, the result of "+", "-", "*" or "/" between the
// group totals of two other columns.
class GroupOperationDialog : public QDialog {
    Q_OBJECT
public:
    explicit GroupOperationDialog(CardPageTab* tab, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void fillColumns();
    void bbApplyClick();

    CardPageTab* m_tab;
    QComboBox* cbColumn1;
    QComboBox* cbColumn2;
    QComboBox* cbOp;
    QComboBox* cbColor;
    QPushButton* bbApply;
    QPushButton* bbNone;
};
