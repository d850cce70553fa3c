#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeWidget;
class HandOverTree;

// "Возврат задач и напоминаний": what other users handed to the chosen user,
// per pair (receiver-giver), given back or kept for good.
class HandBackDialog : public QDialog, public SingleWindow<HandBackDialog> {
    Q_OBJECT
public:
    explicit HandBackDialog(QWidget* parent = nullptr);

    QComboBox* lookupUserFrom = nullptr;
    QListWidget* dbListBox = nullptr;
    QSplitter* splitter = nullptr;
    QToolButton *tbExpand = nullptr, *tbClose = nullptr;
    QTreeWidget* tlMenu = nullptr;
    HandOverTree* cdDS = nullptr;
    QPushButton *btnReturn = nullptr, *btnKeep = nullptr, *btnCancel = nullptr;

    int userFrom() const;
    void chooseUser(int userId);
    void fillPairs();           // the list of pairs, then the tree
    void fillTree();            // the tree of the current pair
    int pairGiver() const;      // 0 without a pair
    int pairReceiver() const;
    void btnReturnClick();      // "Вернуть"
    void btnKeepClick();        // "Оставить навсегда"

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool hasOpenHandOver() const;
};


namespace handover {
void mmRemoveUserInfoClick();
}
