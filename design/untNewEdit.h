#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QVariant>

class QComboBox;
class QLabel;
class QPushButton;
class TfrmContacts;
namespace db { class DbError; }

// What the new-element dialogs of the card designer share.
namespace newelement {
// Writes a card element's design row through INSERT_NEW_ELEMENT for the
// current user; the new row's id, null when nothing was written.
QVariant insertNewElement(const QString& component, const QString& fieldName, const QString& typeNewField,
                          QPoint at, bool showButton);
// Releases the card's design tools ("Стандартный режим").
void releaseTools(TfrmContacts* card);
// Shows a statement's failure; a lost connection goes on to the program.
void reportError(const db::DbError& e);
// The card designer's hooks these dialogs serve: a click on the card with a
// creation tool pressed, the SQL label's query and a panel's fill.
void installHooks();
} // namespace newelement

// "Новое редактируемое поле": places an element for an existing contact field
// at the point the user clicked on the card in design mode. The field's type
// decides the element's kind; a long text field asks for plain text or a link,
// a date field for a date or a time. Created on first use, freed on close.
class TfrmNewEdit : public QDialog {
    Q_OBJECT
public:
    TfrmNewEdit(TfrmContacts* card, QWidget* parent = nullptr);
    ~TfrmNewEdit() override;

    // The card's "Редактируемое поле" tool: the dialog for a new element at `at`.
    static void NewEdit(TfrmContacts* card, QPoint at);

    int ElementX = 0, ElementY = 0;
    // Kind of the element being made: 0 Edit, 1 DateEdit, 2 TimeEdit, 3 LinkEdit.
    int ElementType = 0;

    void FormShow();
    void btnSaveClick();

protected:
    void done(int r) override;

private:
    QPointer<TfrmContacts> m_card;
    QComboBox* dbLookExistsField = nullptr;   // caption and "Справочник"; item data: the field row
    QPushButton* btnSave = nullptr;
    QPushButton* Button1 = nullptr;
};

extern TfrmNewEdit* frmNewEdit;

// The question windows of TfrmNewEdit ("Вопрос", no frame, on top). Each
// returns the kind chosen, or -1 when the window was closed without an answer.
class TfrmTypeEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTypeEdit(QWidget* parent = nullptr);
    // "Строка" 0, "Ссылка" 3.
    static int Ask(QWidget* parent);
    int Answer = -1;
};

class TfrmTypeDateEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTypeDateEdit(QWidget* parent = nullptr);
    // "Дата" 1, "Время" 2.
    static int Ask(QWidget* parent);
    int Answer = -1;
};
