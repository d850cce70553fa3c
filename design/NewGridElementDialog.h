#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

#include <QPoint>

class QComboBox;
class ContactCardWindow;

// "Новая таблица": a table of the contact's values of a multi-value guide,
// placed at the point the user clicked on the card in design mode; the card
// builds the element (ContactCardWindow::createNewGrid). Created on first use,
// freed on close.
class NewGridElementDialog : public NewElementDialog, public SingleWindow<NewGridElementDialog> {
    Q_OBJECT
public:
    NewGridElementDialog(ContactCardWindow* card, QWidget* parent = nullptr);

    // The card's "Таблица справочников" tool: the dialog for a new table at `at`.
    static void newGrid(ContactCardWindow* card, QPoint at);

    void setUp();
    void bbSaveClick();

private:
    QComboBox* dbGuide = nullptr;   // guide names; item data: the guide's field
};

