#pragma once

#include "shell/SingleWindow.h"
#include <QStringList>
#include <QWidget>

class QListWidget;
class QPushButton;

// "Кнопки верхней панели": which buttons of the main window's top tool bar
// the user sees. The user's rows of tUserButtons list the buttons switched
// off; a user without rows sees every button his rights allow.
class ToolBarButtonsWindow : public QWidget, public SingleWindow<ToolBarButtonsWindow> {
    Q_OBJECT
public:
    explicit ToolBarButtonsWindow(QWidget* parent = nullptr);

    // Creates the window when there is none, fills it and shows it.
    static void run();

    QListWidget* checkListBox = nullptr;   // the offered buttons, ticked when shown
    QPushButton* btnDate = nullptr;        // "Сохранить"
    QPushButton* bbApple = nullptr;        // "Выход"

    // The component names of the menu items behind the list's items, in the
    // same order.
    const QStringList& menuItems() const { return m_menuItems; }

    void prepareOnShow();
    // Replaces the user's rows by the unticked items (all or nothing) and
    // applies them to the tool bar.
    void btnDateClick();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QStringList m_menuItems;
};

