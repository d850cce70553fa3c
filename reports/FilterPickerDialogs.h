#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCalendarWidget;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTreeWidget;
class QWidget;
class GridView;
class FilterDesignerWindow;
namespace db { class ResultModel; }

// The pickers of the constructor's column "Второе выражение" and of the
// step's branch. Each writes straight into the constructor's focused row
// (nothing without rows); the windows are modal, stay on top and free
// themselves on closing.
namespace FilterPickers {
// Shows a window of these pickers modally and frees it afterwards.
int execAndFree(QDialog* w);
void enterValue(FilterDesignerWindow* f);                             // "Текст"
void pickGuideValue(FilterDesignerWindow* f, const QString& field);            // "Справочник" of a guide field
void pickMultiLineGuideValue(FilterDesignerWindow* f);                         // "Справочник" of "Многострочный справочник"
void pickDate(FilterDesignerWindow* f);                               // "Дата"
void pickDateFunction(FilterDesignerWindow* f);                           // "Функция даты"
void pickBranch(FilterDesignerWindow* f);                                 // "Выбор ветви дерева"
} // namespace FilterPickers

// "Значения из справочника": the values of one guide, or first the
// multi-line guide fields of the user's card and then the values of the one
// chosen.
class FilterGuideValuesDialog : public QDialog, public SingleWindow<FilterGuideValuesDialog> {
    Q_OBJECT
public:
    explicit FilterGuideValuesDialog(FilterDesignerWindow* owner);

    QString guideFieldName;
    void openValues(const QString& field);   // the guide's live values
    void openFields();                       // the user's multi-line guide fields
    bool showsFields() const { return m_fields; }
    int rowCount() const;
    void setCurrentRow(int row);
    QCheckBox* paramCheck() const { return cbParam; }
    // "Применить": a value is written and the window closes; a field opens
    // its values; nothing without a current row.
    void btnApplyClick();

protected:
    void done(int result) override;

private:
    FilterDesignerWindow* m_owner;
    GridView* guideValuesGrid = nullptr;
    db::ResultModel* m_model = nullptr;
    QWidget* pnlParam = nullptr;
    QCheckBox* cbParam = nullptr;
    bool m_fields = false;
};

// "Точная дата".
class FilterExactDateDialog : public QDialog, public SingleWindow<FilterExactDateDialog> {
    Q_OBJECT
public:
    explicit FilterExactDateDialog(FilterDesignerWindow* owner);
    QCalendarWidget* picker() const { return calDate; }
    QCheckBox* paramCheck() const { return cbParam; }
    void btnYesClick();

protected:
    void done(int result) override;

private:
    FilterDesignerWindow* m_owner;
    QCalendarWidget* calDate = nullptr;
    QCheckBox* cbParam = nullptr;
};

// "Смещение даты": the day offset of {ДатаВремя}.
class FilterDateOffsetDialog : public QDialog, public SingleWindow<FilterDateOffsetDialog> {
    Q_OBJECT
public:
    explicit FilterDateOffsetDialog(FilterDesignerWindow* owner, int deltaDay);
    QRadioButton* plus() const { return rbPlus; }
    QRadioButton* minus() const { return rbMinus; }
    QLineEdit* days() const { return edDays; }
    bool btnOkClick();   // false while the number is not a whole number

protected:
    void done(int result) override;

private:
    FilterDesignerWindow* m_owner;
    QRadioButton* rbPlus = nullptr;
    QRadioButton* rbMinus = nullptr;
    QLineEdit* edDays = nullptr;
};

// "Список веток": every folder of the company database.
class FilterFolderListDialog : public QDialog, public SingleWindow<FilterFolderListDialog> {
    Q_OBJECT
public:
    explicit FilterFolderListDialog(FilterDesignerWindow* owner);
    QTreeWidget* tree() const { return tvTree; }
    bool selectFolder(int treeId);   // focuses that folder
    void btnSelectClick();

protected:
    void done(int result) override;

private:
    FilterDesignerWindow* m_owner;
    QTreeWidget* tvTree = nullptr;
};

