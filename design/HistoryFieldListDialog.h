#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCheckBox;
class QListWidget;
class QPushButton;
class QToolButton;
namespace db { class Connection; }

// "Настройка инспектора": the order and ticks of the fields in the card
// history's field-value list, and whether its first line heads the history.
class HistoryFieldListDialog : public QDialog, public SingleWindow<HistoryFieldListDialog> {
    Q_OBJECT
public:
    explicit HistoryFieldListDialog(db::Connection& cn, QWidget* parent = nullptr);

    // Reads the user's fields into the list.
    void prepareOnShow();
    void moveLineUp();   // move the selected line up
    void moveLineDown();   // move it down
    // Writes the order 1, 2, 3 ... with the ticks and the header switch.
    void btnSaveClick();

    QListWidget* clbInsp = nullptr;
    QToolButton* upButton = nullptr;
    QToolButton* downButton = nullptr;
    QCheckBox* cbTopCheck = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void moveSelected(int step);
    db::Connection& m_cn;
};


// "Список полей" of the card's history: ticks the header switch from the
// user's setting and shows the window modally.
void openDoTable(QWidget* card);
