#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QComboBox;
class QPushButton;

// "Использовать как шаблон": an administrator stores the contact of the
// grid's current row as the template of a chosen user's new contacts. One
// instance, modal.
class UseAsTemplateDialog : public QDialog, public SingleWindow<UseAsTemplateDialog> {
    Q_OBJECT
public:
    explicit UseAsTemplateDialog(QWidget* parent = nullptr);

    static void run();

    QComboBox* lcUser = nullptr;     // users (id_user as item data)
    QPushButton* bbSave = nullptr;
    QPushButton* bbCancel = nullptr;

    void prepareOnShow();
    void bbSaveClick();
};


// "Использовать как шаблон" of the contact menu: administrators choose the
// user in UseAsTemplateDialog; any other user stores the template for themselves
// after a question.
void mmSHBLClick();
