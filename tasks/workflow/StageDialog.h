#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class StageListDialog;

// "Подробности": the stage dialog of the stages window, a new stage of the
// chosen state or the current stage edited.
class StageDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { NewStage, EditStage };
    StageDialog(StageListDialog* owner, Mode mode);

    QLineEdit* edName = nullptr;
    QLineEdit* edDay = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* bbNone = nullptr;

    // The duration's check; false (after its message) when it is not a
    // whole number above 0.
    bool checkDays();
    // Writes the stage and closes; false when the duration does not convert.
    bool apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StageListDialog* m_owner;
    Mode m_mode;
    int m_stageId = 0;
    bool m_checking = false;
};
