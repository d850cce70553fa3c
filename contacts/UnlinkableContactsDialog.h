#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QListWidget;
class QPushButton;

// "Список неразвязываемых контактов": the contacts that could not be unlinked
// from a folder.
class UnlinkableContactsDialog : public QDialog, public SingleWindow<UnlinkableContactsDialog> {
    Q_OBJECT
public:
    explicit UnlinkableContactsDialog(QWidget* parent = nullptr);

    // Creates the window when needed, fills the list and shows it modally.
    static void run(const QStringList& lines);

    QListWidget* lbError = nullptr;
    QPushButton* bbYes = nullptr;

protected:
    void done(int r) override;
};

