#pragma once

#include "shell/SingleWindow.h"
#include "guides/GuideTreeEditor.h"

#include <QDialog>
#include <functional>

class QAction;
class QCheckBox;
class QTimeEdit;
class QColor;
class QComboBox;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;
class IconList;
class TreeList;
class GuideTreeEditor;

// The guide picker of a contact field: the card's guide button opens it on
// the field's guide. The user applies a value to the contact and, with the
// rights for it, adds, renames, moves and deletes the guide's values in
// place. The window is created once and kept; each showing starts afresh.
class GuidePickerDialog : public QDialog, public SingleWindow<GuidePickerDialog> {
    Q_OBJECT
public:
    explicit GuidePickerDialog(QWidget* parent = nullptr);
    ~GuidePickerDialog() override;

    // Set by the opener before showing.
    QString editedFieldName;        // component name of the card edit
    int targetContactId = 0;        // the contact whose field is set
    bool fromCard = false;    // applying writes only when opened from the card
    // Run after a value was applied: the contacts list and the card refresh.
    std::function<void()> onApplied;
    // The card's active tab name and its current page row (-1: none), for
    // the placeholders of a value's script; unset: no page.
    std::function<void(QString& pageName, qint64& pageRow)> currentPage;

    // Filled on showing.
    QString guideKeyField;       // the field's Contacts column: the guide's key
    int currentValueId = 0;   // the value the contact held when the window opened
    int clearedColorValueId = 0;

    // Tree columns.
    enum Column { colKey, colId, colFieldName, colValue, colTypeName, colParent, colSqlScript, colColor, colLetter };

    TreeList* guideTree = nullptr;
    QWidget* pnlToolbar = nullptr;
    QToolBar* tbGuide = nullptr;
    QAction *tbPlus = nullptr, *tbPlusEnter = nullptr, *tbEdit = nullptr, *tbDelete = nullptr, *tbBack = nullptr,
            *tbSeparator = nullptr, *tbColor = nullptr, *tbRefresh = nullptr, *sbSynch = nullptr,
            *sbLoadGuide = nullptr;
    QMenu* pmGuide = nullptr;
    QAction *addValueAction = nullptr, *addChildValueAction = nullptr, *editValueAction = nullptr, *deleteValueAction = nullptr, *levelUpAction = nullptr, *refreshTreeAction = nullptr;
    QWidget* pnlSynch = nullptr;
    QComboBox* synchCombo = nullptr;
    QPushButton* applySynchButton = nullptr;
    // The hour filter of the work-schedule guide: each button takes out of
    // the shown list the values whose schedule its time box rules out.
    QWidget* pnlFilterKono = nullptr;
    QPushButton *btnDay = nullptr, *btnDinner = nullptr, *btnHol = nullptr, *btnEnd = nullptr;
    QTimeEdit *teDay = nullptr, *teDinner = nullptr, *teHol = nullptr, *teEnd = nullptr;
    QCheckBox* cbCur = nullptr;   // "Искать в текущем": filter the list as shown
    QPushButton* btnApple = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnSqlScript = nullptr;

    // Handlers.
    void prepareOnShow();
    void btnAppleClick();
    void tbPlusClick();
    void tbPlusEnterClick();
    void tbEditClick();
    void tbDeleteClick();
    void tbBackClick();
    void tbRefreshClick();
    void sbSynchClick();
    void applySynchClicked();
    // Which time of the values' schedules a filter button compares.
    enum class ScheduleFilter { WeekdayStart = 1, LunchStart = 2, WeekendStart = 3, DayEnd = 4 };
    void filterBySchedule(ScheduleFilter which);
    // The selected values were dragged under `newParent` (nullptr: the top).
    void moveGuideValue(QTreeWidgetItem* newParent);
    // The value extras: row colour, letter, script, import from a workbook.
    void setValueColor(QTreeWidgetItem* node, const QColor& color);   // invalid: asks, then clears
    void chooseValueColor(QTreeWidgetItem* node);
    void editValueLetter(QTreeWidgetItem* node);
    void runValueExtras(int keyGuide);
    void sbLoadGuideClick();

    void done(int result) override;

    // The node of a value, or nullptr.
    QTreeWidgetItem* nodeOf(int keyGuide) const;
    static int keyOf(const QTreeWidgetItem* node);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildWindow();
    void updateTexts();
    // Copies the guide's live values into the tree.
    void loadGuide();
    QTreeWidgetItem* addValueNode(QTreeWidgetItem* parent, int keyGuide, const QString& value,
                                  const QString& typeName, const QString& color);
    void setEditing(bool toolbar, bool usersGuide);
    void fillSyncCombo();
    void connectValueExtras();
    void paintValueColors();
    void buildScheduleFilter();
    void loadScheduleFilter();
    void saveScheduleFilter();

    IconList* m_images = nullptr;
    GuideTreeEditor* m_editor = nullptr;
    bool m_toolbarShown = false;
    QString m_fieldNameRus;
    bool m_scheduleGuide = false;
};
