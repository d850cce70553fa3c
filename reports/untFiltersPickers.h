#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCalendarWidget;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTreeWidget;
class QWidget;
class TGridView;
class TfrmFilters;
namespace db { class ResultModel; }

// The pickers of the constructor's column "Второе выражение" and of the
// step's branch. Each writes straight into the constructor's focused row
// (nothing without rows); the windows are modal, stay on top and free
// themselves on closing.
namespace FilterPickers {
// Shows a window of these pickers modally and frees it afterwards.
int ExecAndFree(QDialog* w);
void ValueInput(TfrmFilters* f);                             // "Текст"
void Guide(TfrmFilters* f, const QString& field);            // "Справочник" of a guide field
void GuideMultiLine(TfrmFilters* f);                         // "Справочник" of "Многострочный справочник"
void Calendar(TfrmFilters* f);                               // "Дата"
void DateFunction(TfrmFilters* f);                           // "Функция даты"
void Branch(TfrmFilters* f);                                 // "Выбор ветви дерева"
} // namespace FilterPickers

// "Значения из справочника": the values of one guide, or first the
// multi-line guide fields of the user's card and then the values of the one
// chosen.
class TfrmFiltersGuide : public QDialog, public SingleWindow<TfrmFiltersGuide> {
    Q_OBJECT
public:
    explicit TfrmFiltersGuide(TfrmFilters* owner);

    QString GuideFieldName;
    void OpenValues(const QString& field);   // the guide's live values
    void OpenFields();                       // the user's multi-line guide fields
    bool ShowsFields() const { return m_fields; }
    int RowCount() const;
    void SetCurrentRow(int row);
    QCheckBox* Param() const { return cbParam; }
    // "Применить": a value is written and the window closes; a field opens
    // its values; nothing without a current row.
    void btnApplyClick();

protected:
    void done(int result) override;

private:
    TfrmFilters* m_owner;
    TGridView* dxGrid = nullptr;
    db::ResultModel* m_model = nullptr;
    QWidget* pnlParam = nullptr;
    QCheckBox* cbParam = nullptr;
    bool m_fields = false;
};

// "Точная дата".
class TfrmCalendar : public QDialog, public SingleWindow<TfrmCalendar> {
    Q_OBJECT
public:
    explicit TfrmCalendar(TfrmFilters* owner);
    QCalendarWidget* Picker() const { return calDate; }
    QCheckBox* Param() const { return cbParam; }
    void btnYesClick();

protected:
    void done(int result) override;

private:
    TfrmFilters* m_owner;
    QCalendarWidget* calDate = nullptr;
    QCheckBox* cbParam = nullptr;
};

// "Смещение даты": the day offset of {ДатаВремя}.
class TfrmFilterDate : public QDialog, public SingleWindow<TfrmFilterDate> {
    Q_OBJECT
public:
    explicit TfrmFilterDate(TfrmFilters* owner, int deltaDay);
    QRadioButton* Plus() const { return rbPlus; }
    QRadioButton* Minus() const { return rbMinus; }
    QLineEdit* Days() const { return edDays; }
    bool btnOkClick();   // false while the number is not a whole number

protected:
    void done(int result) override;

private:
    TfrmFilters* m_owner;
    QRadioButton* rbPlus = nullptr;
    QRadioButton* rbMinus = nullptr;
    QLineEdit* edDays = nullptr;
};

// "Список веток": every folder of the company database.
class TfrmTree : public QDialog, public SingleWindow<TfrmTree> {
    Q_OBJECT
public:
    explicit TfrmTree(TfrmFilters* owner);
    QTreeWidget* Tree() const { return tvTree; }
    bool SelectFolder(int treeId);   // focuses that folder
    void btnSelectClick();

protected:
    void done(int result) override;

private:
    TfrmFilters* m_owner;
    QTreeWidget* tvTree = nullptr;
};

