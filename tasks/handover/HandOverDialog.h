#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QBoxLayout;
class QComboBox;
class QPushButton;
class QToolButton;
class QTreeWidget;
class HandOverTree;

// "Передача задач и напоминаний": a user's running reminders and the
// contacts he is responsible for, handed to another user; the hand-over is
// remembered in tRemoveManager until it is returned or kept.
class HandOverDialog : public QDialog, public SingleWindow<HandOverDialog> {
    Q_OBJECT
public:
    explicit HandOverDialog(QWidget* parent = nullptr);

    QComboBox* lookupUserFrom = nullptr;
    QComboBox* lookupUserTo = nullptr;
    QToolButton *tbExpand = nullptr, *tbClose = nullptr;
    QTreeWidget* tlMenu = nullptr;
    HandOverTree* cdDS = nullptr;
    QPushButton *btnMove = nullptr, *btnCancel = nullptr;

    int userFrom() const;
    int userTo() const;
    void chooseUsers(int from, int to);
    void fillTree();
    void btnMoveClick();       // "Передать"

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};


namespace handover {
// The users of tUser not deleted, in a user box.
void fillUserBox(QComboBox* box);
// The label column of the hand-over lists: the logged-in user's title field.
QString labelField();
// A labelled user box of that object name added to `row`.
QComboBox* userBox(QWidget* parent, QBoxLayout* row, const QString& label, const char* name);
// The tree of a hand-over window added to `lay`, with its bar of the buttons
// that expand and collapse it.
QTreeWidget* treePane(QWidget* parent, QBoxLayout* lay, QToolButton*& expand, QToolButton*& collapse,
                      HandOverTree*& rows);
void mmMoveUserInfoClick();
}
