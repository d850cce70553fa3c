#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QComboBox;
class QPushButton;

// "Объединение контактов": moves every page row and every history row of one
// contact (the source) to another (the target), in one transaction; the
// fields of both stay and the source stays. One instance, modal.
class MergeContactsDialog : public QDialog, public SingleWindow<MergeContactsDialog> {
    Q_OBJECT
public:
    explicit MergeContactsDialog(QWidget* parent = nullptr);

    static void run();

    QComboBox* cbSourche = nullptr;       // "Контакт-источник: "
    QComboBox* cbDestination = nullptr;   // "Контакт-приемник:"
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;

    void prepareOnShow();                      // both lists offer every contact, number and name
    static bool checkNid(qint64 idContacts);
    static qint64 chosenNumber(const QComboBox* box, bool* ok);
    void bbSaveClick();

protected:
    void done(int r) override;
};

