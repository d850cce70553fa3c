#pragma once

#include "shell/SingleWindow.h"
#include "card/CardPropertiesEditor.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;
class ContactCardWindow;

// "Инспектор свойств": the rows of the card element selected in design
// mode. The card fills the rows and the window applies them back to the
// element (one table of rows serves both); nothing is written to the
// database here. Rows are found by their names ("dxInspectorRow1" ...
// "dxInspectorRow31"), their buttons by the row name followed by "Button".
class ElementPropertiesWindow : public QWidget, public CardPropertiesEditor, public SingleWindow<ElementPropertiesWindow> {
    Q_OBJECT
public:
    explicit ElementPropertiesWindow(QWidget* parent = nullptr);
    ~ElementPropertiesWindow() override;

    // CardPropertiesEditor
    void fillFrom(ContactCardWindow* card, QWidget* element) override;
    void applyTo(ContactCardWindow* card, QWidget* element, Apply variant) override;
    QString componentName() const override;
    void hideRows() override;
    void showWindow() override;
    void closeWindow() override;
    bool isShowing() const override;
    void moveToTopLeft() override;
    void endEdit() override;

    // The rows by name: text, visibility, and the grid shows them at all.
    QString rowText(const QString& rowName) const;
    void setRowText(const QString& rowName, const QString& text);
    bool isRowVisible(const QString& rowName) const;
    bool rowsShown() const;

    // The window's handlers (the row grid's and its buttons').
    void inspectorEntered();
    void inspectorLeft();
    void inspectorEnterPressed();
    void rowFocusChanged();
    void rowValueChanged(const QString& rowName);
    void backgroundColorButtonClick();
    void fontColorButtonClick();
    void fontButtonClick();
    void restoreColorButtonClick();
    void fillButtonClick();
    void sqlTextButtonClick();
    void editLinkGridButtonClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void focusMoved(QWidget* before, QWidget* now);
    QTreeWidgetItem* item(const QString& rowName) const;
    void setVisibleRow(const QString& rowName, bool visible);
    void fitColumnsToCaptions();
    void paintColorCells();
    // Applies the rows as the Enter key does; a row that cannot be read is
    // reported.
    void applyShown();

    QStackedWidget* m_stack = nullptr;
    QTreeWidget* propertyTree = nullptr;
    QPointer<ContactCardWindow> m_card;
    bool m_filling = false;
    QColor m_canvasColor;   // the background colour dialog's colour
    QColor m_fontColor;     // the font colour dialog's colour
};

