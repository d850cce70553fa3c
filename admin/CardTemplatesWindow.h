#pragma once

#include "shell/SingleWindow.h"
#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTreeWidgetItem;
class AdminModel;
class GridView;
class TreeList;
namespace db {
class Connection;
}

// "Шаблоны": copies one user's card design and working settings to other
// users. The copy operations also serve the membership window, which gives a
// new member of a role a colleague's card without showing this window.
class CardTemplatesWindow : public QWidget, public SingleWindow<CardTemplatesWindow> {
    Q_OBJECT
public:
    explicit CardTemplatesWindow(QWidget* parent = nullptr);
    // The menu command: creates the window when needed, shows it, restores
    // it when minimised.
    static void run();

    QComboBox* cbSource = nullptr;     // "Пользователь-источник": text name, data id_user
    GridView* gridBlanc = nullptr;    // "Элемент карточки" / "Перенос"
    AdminModel* qryBlanc = nullptr;   // SELECT_BLANC_NC of the source
    TreeList* tvDest = nullptr;   // "Пользователь-приемник" / "Передать": column 0 name, 1 curId
    QCheckBox* cbSelectAll = nullptr;   // "Выделить всех"
    QCheckBox* cbReminders = nullptr;   // "Передать настройки напоминаний"
    QPushButton* bbSave = nullptr;      // "Сохранить"
    QPushButton* bbCancel = nullptr;    // "Отмена"

    void prepareOnShow();
    void sourceChanged();
    void bbSaveClick();
    // The tree's rules for a node the user ticked or cleared.
    void destinationChecked(QTreeWidgetItem* node);
    void selectAllClick();
    // The ticked users of the tree: each once, in the ascending order of the
    // id's decimal text.
    QList<int> tickedUsers() const;

    // The copy operations (source user, destination user); the caller runs
    // them in one transaction per destination. The element copies give the
    // number of SQL labels that arrived without their statement (it comes
    // only from an administrator's design, see BLANC_MOVE_ELEMENT).
    int templateBeginMove(int source, int dest);             // the ticked elements of the list
    static int templateBeginAllMove(int source, int dest);   // every element of the source
    static void templateAddMove(int source, int dest);        // the card's settings, saved filters included
    static void filtersMove(int source, int dest);
    static void userTaskMove(int source, int dest);   // the workstation's reminder settings
    static void templateAddButtons(int source, int dest);
    // The whole card and settings of one user given to another, as one
    // transaction (the membership window's copy); the number of SQL labels
    // copied without their statement.
    static int copyWholeSetup(int source, int dest);
    // What the user is told of SQL labels copied without their statement
    // (`count` of them); empty for none.
    static QString labelsWithoutStatementText(int count);

    // Milliseconds a copy waits for a row another session holds before it
    // gives that destination up.
    static int lockTimeoutMs;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildDestinations();
    bool m_checking = false;
};

