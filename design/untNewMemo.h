#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QPushButton;
class TfrmContacts;

// "Редактор": places a memo for an existing plain text field at the point
// the user clicked on the card in design mode; a short text column is
// widened so that the memo holds 1000 characters. Created on first use,
// freed on close.
class TfrmNewMemo : public QDialog {
    Q_OBJECT
public:
    TfrmNewMemo(TfrmContacts* card, QWidget* parent = nullptr);
    ~TfrmNewMemo() override;

    // The card's "Текст" tool: the dialog for a new memo at `at`.
    static void NewMemo(TfrmContacts* card, QPoint at);

    void FormShow();
    void bbSaveClick();

protected:
    void done(int r) override;

private:
    QPointer<TfrmContacts> m_card;
    QPoint m_at;
    QComboBox* dbLookExistsField = nullptr;   // captions; item data: the field
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
};

extern TfrmNewMemo* frmNewMemo;
