#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

// "Предупреждение": the warning about a folder with more contacts than the
// user's limit.
class BigBranchWarningDialog : public QDialog, public SingleWindow<BigBranchWarningDialog> {
    Q_OBJECT
public:
    explicit BigBranchWarningDialog(QWidget* parent = nullptr);

    // Creates the window when needed, puts the text in and shows it modally.
    static void run(const QString& text);

    QPlainTextEdit* mmText = nullptr;
    QCheckBox* cbNo = nullptr;
    QCheckBox* cbSuperbNone = nullptr;
    QPushButton* bbYes = nullptr;

    // What closing the window keeps of the two boxes.
    void finishOnClose();

protected:
    void done(int r) override;
};

