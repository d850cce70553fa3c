#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class ContactCardWindow;

// "связанные таблицы": the columns of the user's link grid, their captions
// and the guides of the first table's columns; the second table is shown
// with the count "2". Saving writes the design rows of both tables, the guide
// bindings and the database's column list of the additional information, and
// rebuilds the link grid on the open card. Created on first use, shown
// modally, freed on close.
class NewLinkedTableDialog : public QDialog, public SingleWindow<NewLinkedTableDialog> {
    Q_OBJECT
public:
    explicit NewLinkedTableDialog(ContactCardWindow* card, QWidget* parent = nullptr);

    // The design tool "Связанные таблицы" and the inspector's "Редактировать".
    static void newLinkGrid(ContactCardWindow* card);

    void prepareOnShow();
    // Checks, writes and rebuilds; false when a check failed (the window stays open).
    bool bbSaveClick();
    void saveAdditionalInfoDesign();
    void cbCountChange();
    void applyColumnBoxes();

    QGroupBox* gbTable1 = nullptr;
    QGroupBox* gbTable2 = nullptr;
    QCheckBox* cbComment[8] = {};
    QLineEdit* edT1Name[8] = {};
    QComboBox* cmbGuide[8] = {};   // item data: the guide list's key; -1: no guide
    QCheckBox* cbCommentTT[8] = {};
    QLineEdit* edT2Name[8] = {};
    QComboBox* cbCount = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;

protected:
    void done(int r) override;

private:
    // Rebuilds the element of a design row on the card, keeping the place,
    // size and column widths of the one it replaces.
    void rebuildOnCard(int designId, const QString& name, QPoint at);

    QPointer<ContactCardWindow> m_card;
};

