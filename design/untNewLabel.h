#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>

class QLineEdit;
class QPushButton;
class TfrmContacts;

// "Новая метка": places a fixed text at the point the user clicked on the
// card in design mode. Created on first use, freed on close.
class TfrmNewLabel : public QDialog {
    Q_OBJECT
public:
    TfrmNewLabel(TfrmContacts* card, QWidget* parent = nullptr);
    ~TfrmNewLabel() override;

    // The card's "Метка" tool: the dialog for a new label at `at`.
    static void NewLabel(TfrmContacts* card, QPoint at);

    void btnSaveClick();

protected:
    void done(int r) override;

private:
    QPointer<TfrmContacts> m_card;
    QPoint m_at;
    QLineEdit* edNewFieldName = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* Button1 = nullptr;
};

extern TfrmNewLabel* frmNewLabel;
