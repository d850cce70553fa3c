#pragma once

#include <QPoint>
#include <QString>
#include <functional>

class ContactCardWindow;

// What the card's design mode asks of the design library's windows. The card
// library cannot see those windows (they are built over the card), so the
// design library fills these hooks when the program starts; an empty hook
// means the window is not available and the command does nothing.
struct CardDesignHooks {
    // Indexes of the design tool bar's buttons.
    enum Tool {
        ClearTool = 0, LabelTool = 1, EditFieldTool = 2, MemoTool = 3, GuideGridTool = 4,
        LinkGridTool = 5, LabelSqlTool = 6, ShapeTool = 7, ImageTool = 8, DeleteTool = 9,
        MoveDesignerTool = 11
    };

    // A click on the card area while a creation tool other than the panel
    // shape is pressed: opens that tool's dialog for a new element at `at`
    // (card-area coordinates, scroll positions included). The dialog writes
    // the element's design row, adds the element to the open card and
    // releases the tools (buttonUp(ClearTool)) when it closes.
    static std::function<void(ContactCardWindow* card, int tool, QPoint at)> newElement;

    // The inspector's "SQL-текст" button of an SQL label: the SQL label dialog
    // in its edit mode for that element.
    static std::function<void(ContactCardWindow* card, const QString& elementName)> editSqlLabel;

    // The inspector's "Редактировать" button of a link grid, and the design
    // tool bar's link-grid tool: the link-grid editor; it rebuilds the link
    // grid on the card when it saves.
    static std::function<void(ContactCardWindow* card)> editLinkGrid;

    // The inspector's "Заливка" row of a panel shape: asks which side the
    // shape fills and returns the row's new text ("[Верх]", "[Низ]",
    // "[Лево]", "[Право]", "[Полная]" or "[]"); an empty string when the
    // user cancelled.
    static std::function<QString(const QString& current)> chooseShapeFill;
};
