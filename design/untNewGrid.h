#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>

class QComboBox;
class QPushButton;
class TfrmContacts;

// "Новая таблица": a table of the contact's values of a multi-value guide,
// placed at the point the user clicked on the card in design mode; the card
// builds the element (TfrmContacts::CreateNewGrid). Created on first use,
// freed on close.
class TfrmNewGrid : public QDialog {
    Q_OBJECT
public:
    TfrmNewGrid(TfrmContacts* card, QWidget* parent = nullptr);
    ~TfrmNewGrid() override;

    // The card's "Таблица справочников" tool: the dialog for a new table at `at`.
    static void NewGrid(TfrmContacts* card, QPoint at);

    void FormCreate();
    void bbSaveClick();

protected:
    void done(int r) override;

private:
    QPointer<TfrmContacts> m_card;
    QPoint m_at;
    QComboBox* dbGuide = nullptr;   // guide names; item data: the guide's field
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
};

extern TfrmNewGrid* frmNewGrid;
