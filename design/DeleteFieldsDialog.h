#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

class QListWidget;
class QPushButton;

// "Удаление полей ": deletes the ticked contact fields with their design
// rows, guide values and columns. Modal.
class DeleteFieldsDialog : public DesignDialog, public SingleWindow<DeleteFieldsDialog> {
    Q_OBJECT
public:
    explicit DeleteFieldsDialog(QWidget* parent = nullptr);
    // Creates the window when missing and shows it modally.
    static void run();

    void prepareOnShow();
    // Ticks or clears the field of that caption.
    void setTicked(const QString& caption, bool on);
    void bbAppleClick();

private:
    // Deletes one field; false when the user kept it or its deletion failed.
    bool deleteOne(const QString& caption);

    QListWidget* clBox = nullptr;
    QPushButton* bbApple = nullptr;
    QPushButton* bbClose = nullptr;
};

