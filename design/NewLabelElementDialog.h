#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

#include <QPoint>

class QLineEdit;
class ContactCardWindow;

// "Новая метка": places a fixed text at the point the user clicked on the
// card in design mode. Created on first use, freed on close.
class NewLabelElementDialog : public NewElementDialog, public SingleWindow<NewLabelElementDialog> {
    Q_OBJECT
public:
    NewLabelElementDialog(ContactCardWindow* card, QWidget* parent = nullptr);

    // The card's "Метка" tool: the dialog for a new label at `at`.
    static void newLabel(ContactCardWindow* card, QPoint at);

    void btnSaveClick();

private:
    QLineEdit* edNewFieldName = nullptr;
};

