#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

#include <QDialog>
#include <QPoint>
#include <QVariant>

class QComboBox;

// "Новое редактируемое поле": places an element for an existing contact field
// at the point the user clicked on the card in design mode. The field's type
// decides the element's kind; a long text field asks for plain text or a link,
// a date field for a date or a time. Created on first use, freed on close.
class NewEditElementDialog : public NewElementDialog, public SingleWindow<NewEditElementDialog> {
    Q_OBJECT
public:
    NewEditElementDialog(ContactCardWindow* card, QWidget* parent = nullptr);

    // The card's "Редактируемое поле" tool: the dialog for a new element at `at`.
    static void newEdit(ContactCardWindow* card, QPoint at);

    int elementX = 0, elementY = 0;
    // Kind of the element being made: 0 Edit, 1 DateEdit, 2 TimeEdit, 3 LinkEdit.
    int elementType = 0;

    void prepareOnShow();
    void btnSaveClick();

private:
    QComboBox* dbLookExistsField = nullptr;   // caption and "Справочник"; item data: the field row
};


// The question windows of NewEditElementDialog ("Вопрос", no frame, on top). Each
// returns the kind chosen, or -1 when the window was closed without an answer.
class LongTextKindDialog : public QDialog {
    Q_OBJECT
public:
    explicit LongTextKindDialog(QWidget* parent = nullptr);
    // "Строка" 0, "Ссылка" 3.
    static int ask(QWidget* parent);
    int chosenKind = -1;
};

class DateKindDialog : public QDialog {
    Q_OBJECT
public:
    explicit DateKindDialog(QWidget* parent = nullptr);
    // "Дата" 1, "Время" 2.
    static int ask(QWidget* parent);
    int chosenKind = -1;
};
