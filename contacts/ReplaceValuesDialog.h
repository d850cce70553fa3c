#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QWidget;
namespace db { class Query; }

// The ids of the guide values listed in the value boxes, in list order.
class MultiGuideValueIds {
public:
    // Clears the list and, when the query is open, adds the `id` of every row.
    void fill(db::Query& rows);
    // The id at that index; -1 for index -1, for a missing index and for an
    // id that is not an integer.
    int idAt(int index) const;
    int count() const { return int(m_ids.size()); }

private:
    QStringList m_ids;
};

// "Замена значений": one value of one contact field replaced by another in
// every contact in a folder, or only in a saved filter's result. A value with
// "*" is a mask, allowed to administrators only.
class ReplaceValuesDialog : public QDialog, public SingleWindow<ReplaceValuesDialog> {
    Q_OBJECT
public:
    explicit ReplaceValuesDialog(QWidget* parent = nullptr);

    QComboBox* dbComboReplace = nullptr;   // "Поле" (data: column name; Guide flag in UserRole + 1)
    QComboBox* edReplace = nullptr;        // "Значение": the value to find
    QComboBox* edReplaceNew = nullptr;     // "Заменить": the new value
    QCheckBox* cbFilter = nullptr;         // "Использовать фильтр"
    QWidget* pnlFilter = nullptr;
    QComboBox* comboFilter = nullptr;      // the user's saved filters (data: id_filtersname)
    QPushButton* bbSave = nullptr;         // "Замена"
    QPushButton* bbNone = nullptr;         // "Отмена"
    QMenu* pmClear = nullptr;              // "Очистить"
    MultiGuideValueIds saveMultiGuide;

    // The fields the user may change (no contact number, no read-only
    // field); false when there is none.
    static bool hasFields();
    void prepareOnShow();
    void dbComboReplaceChange();
    void fillValueLists();
    void clearFocusedValue();
    void bbSaveClick();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void makeBox(QComboBox* box, bool pick);
    bool chosenGuide() const;
};

