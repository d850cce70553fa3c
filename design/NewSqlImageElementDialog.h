#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

#include <QPoint>

class QComboBox;
class ContactCardWindow;

// "Новый рисунок": a picture shown from a picture column of the contacts,
// placed at the point the user clicked on the card in design mode. Created
// anew each time and shown only when the contacts have a picture column.
class NewSqlImageElementDialog : public NewElementDialog, public SingleWindow<NewSqlImageElementDialog> {
    Q_OBJECT
public:
    NewSqlImageElementDialog(ContactCardWindow* card, QWidget* parent = nullptr);

    // The card's picture tool: the dialog for a new picture at `at`; when
    // there is no picture column the tools are released and nothing shows.
    static void newImageSql(ContactCardWindow* card, QPoint at);

    // Lists the picture columns; false when there are none.
    bool prepareOnShow();
    void btnSaveClick();

private:
    QComboBox* dbCombo = nullptr;   // field captions; item data: the column
};

