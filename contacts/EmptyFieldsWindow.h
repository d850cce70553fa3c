#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QComboBox;
class QPushButton;
class GridView;
class FindColumnsModel;

// "Незаполненные поля": the contacts in which a chosen card field, or a
// chosen column of a page, is empty; a double click leads to the contact in
// the main window and its card. One instance, modeless, stays on top.
class EmptyFieldsWindow : public QWidget, public SingleWindow<EmptyFieldsWindow> {
    Q_OBJECT
public:
    explicit EmptyFieldsWindow(QWidget* parent = nullptr);
    // The menu command: the object list first; the window when it has rows.
    static void run();

    QComboBox* cbComboBox = nullptr;   // "Объект": data = id (-100 the card)
    QComboBox* dbFieldBox = nullptr;   // "Поле": data = the column
    GridView* resGrid = nullptr;
    FindColumnsModel* resModel = nullptr;
    QPushButton* bbSave = nullptr;     // "Применить"
    QPushButton* bbExit = nullptr;     // "Выход"

    // Fills the object list; false when it is empty.
    bool openObjects();
    void prepareOnShow();
    void openField();
    void bbSaveClick();
    void resGridDblClick();

protected:
    void closeEvent(QCloseEvent* e) override;
};

