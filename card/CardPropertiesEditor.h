#pragma once

// The card's design mode as the design library sees it: the property
// inspector window the card fills and reads back. The window lives in the
// design library (ElementPropertiesWindow); the card reaches it through
// CardPropertiesEditorProvider, which the design library fills when the program
// starts. Without it the card's design mode works without an inspector.

#include <QString>
#include <functional>
#include <stdexcept>

class QWidget;
class ContactCardWindow;

// A row of the inspector that does not hold what it must (a width that is
// not an integer...): nothing was applied to the element.
class PropertyValueError : public std::runtime_error {
public:
    explicit PropertyValueError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class CardPropertiesEditor {
public:
    // The three ways the card applies the rows (see ContactCardWindow::
    // saveNewPropertyInComponent and its two named variants).
    enum class Apply { Full, InName, WithName };

    virtual ~CardPropertiesEditor() = default;
    // Fills the rows from the element and makes them visible.
    virtual void fillFrom(ContactCardWindow* card, QWidget* element) = 0;
    // Applies the rows to the element; throws PropertyValueError before
    // anything is changed when a row cannot be read.
    virtual void applyTo(ContactCardWindow* card, QWidget* element, Apply variant) = 0;
    // The "КОМПОНЕНТ" row: the name of the element shown.
    virtual QString componentName() const = 0;
    // Hides the rows: the window shows its empty-state text.
    virtual void hideRows() = 0;
    // Shows the window modeless beside the card; closes it.
    virtual void showWindow() = 0;
    virtual void closeWindow() = 0;
    virtual bool isShowing() const = 0;
    // Moves the window to the screen's top left corner.
    virtual void moveToTopLeft() = 0;
    // Ends a cell edit of the rows, keeping the typed value.
    virtual void endEdit() = 0;
};

// The inspector window; `create` makes it when it does not exist yet. Empty
// (or returning nullptr) when the design library is not part of the program.
extern std::function<CardPropertiesEditor*(bool create)> cardPropertiesEditorProvider;

class QColor;

// What the card and the inspector read and write of an element alike.
namespace carddesign {

enum class ElementKind { Label, SqlLabel, Edit, Memo, DateEdit, TimeEdit, LinkEdit, Grid, LinkGrid, Shape, Image, Other };
ElementKind elementKind(const QWidget* element);
// The edit kinds: edit field, date, time, link edit, memo.
bool isEditKind(ElementKind kind);
// The control that carries the look: the inner grid of a grid element, else
// the element itself.
QWidget* lookTarget(QWidget* element);
QColor background(QWidget* element);
void setBackgroundColor(QWidget* element, const QColor& color);
QColor fontColor(QWidget* element);
void setFontColorOf(QWidget* element, const QColor& color);
// The tab number and the read-only state the design gives an element (the
// filled card may make an edit read-only for other reasons).
int tabNumber(const QWidget* element);
void setTabNumber(QWidget* element, int number);
bool designReadOnly(const QWidget* element);
void setDesignReadOnly(QWidget* element, bool readOnly);
// The tool bar of a grid element ("ToolBar" + name or "Tb").
QWidget* gridToolBar(QWidget* element);

} // namespace carddesign
