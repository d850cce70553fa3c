#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class QStandardItemModel;
class GridView;

// "Выбрать поле для показа в заголовках": the user's title field, the field
// whose value names a contact in card captions, the relation tree and the
// server's lists. Saving also puts the field first in the user's position
// list, makes it the user's card-panel and reminder field and sets the
// program's title field. One instance, modal.
class LinkTitleFieldDialog : public QDialog, public SingleWindow<LinkTitleFieldDialog> {
    Q_OBJECT
public:
    enum Column { colField = 0, colFieldName = 1, colAppear = 2 };

    explicit LinkTitleFieldDialog(QWidget* parent = nullptr);

    static void run();

    GridView* listGrid = nullptr;   // "Наименование поля" and the mark "Показывать"; the field hidden
    QStandardItemModel* rows = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbCancel = nullptr;

    void prepareOnShow();
    // A click on a mark: that row alone is marked.
    void fieldShownToggled(int row);
    void bbYesClick();

protected:
    void closeEvent(QCloseEvent* e) override;
};

