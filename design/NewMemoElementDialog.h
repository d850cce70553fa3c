#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

#include <QPoint>

class QComboBox;
class ContactCardWindow;

// "Редактор": places a memo for an existing plain text field at the point
// the user clicked on the card in design mode; a short text column is
// widened so that the memo holds 1000 characters. Created on first use,
// freed on close.
class NewMemoElementDialog : public NewElementDialog, public SingleWindow<NewMemoElementDialog> {
    Q_OBJECT
public:
    NewMemoElementDialog(ContactCardWindow* card, QWidget* parent = nullptr);

    // The card's "Текст" tool: the dialog for a new memo at `at`.
    static void newMemo(ContactCardWindow* card, QPoint at);

    void prepareOnShow();
    void bbSaveClick();

private:
    QComboBox* dbLookExistsField = nullptr;   // captions; item data: the field
};

