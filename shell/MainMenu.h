#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QToolButton>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;

// A button of a tool bar. When it is bound to a main-menu item it shows the
// item's caption, hint, picture, tick and enabled state and a click runs the
// item's command; its visibility is its own, kept by the bar, so that the
// menu rights and the user's button choice can show and hide it apart from
// the item.
class ToolBarButton : public QToolButton {
    Q_OBJECT
public:
    ToolBarButton(const QString& name, QAction* menuItem, QToolBar* bar);

    QAction* linkedMenuItem() const { return m_item; }
    // Visible on its bar (also while the window itself is not shown).
    bool shown() const;
    void setShown(bool on);
    int imageIndex = -1;
    bool marked = false;   // scratch mark of the user's button choice

private:
    void copyFromItem();
    QAction* m_item = nullptr;
    QAction* m_barAction = nullptr;
};

// The main menu `mmMainMenu`: every item of the client, named after its
// component, with its caption. Items with children carry their submenu.
class MainMenu {
public:
    explicit MainMenu(QMenuBar* bar);

    QMenuBar* bar() const { return m_bar; }
    // The item of that component name; throws std::logic_error when the menu
    // has none (a mistyped name in the program).
    QAction* item(const QString& name) const;
    QAction* find(const QString& name) const { return m_items.value(name); }
    // Items in menu order: the top-level ones, and the children of an item
    // (separators included).
    QList<QAction*> topItems() const;
    static QList<QAction*> children(QAction* item);
    // Every named item, at every depth.
    const QHash<QString, QAction*>& items() const { return m_items; }

    struct Def;

private:
    void add(QMenu* parent, const Def& def);
    QMenuBar* m_bar;
    QHash<QString, QAction*> m_items;
};

// The buttons of the main window's top tool bars with the main-menu item each
// one is bound to, in bar order: the first half on `bar`, the rest on
// `secondRow` (so that both rows fit a small screen); `tbMainScript` is bound
// to none.
QList<ToolBarButton*> buildMainToolBar(QToolBar* bar, QToolBar* secondRow, const MainMenu& menu);

// The contacts grid's popup menu `pmMainGrid` with the commands that the
// rights switch on and off.
QMenu* buildGridPopup(QWidget* parent);

// A command of the main menu or of the grid's popup by its object name;
// throws for an unknown name.
QAction* findMenuCommand(const MainMenu& menu, const QMenu* gridPopup, const QString& name);
// The tool button of that object name; throws for an unknown name.
ToolBarButton* findToolButton(const QList<ToolBarButton*>& buttons, const QString& name);
