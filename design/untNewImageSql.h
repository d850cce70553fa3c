#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>

class QComboBox;
class QPushButton;
class TfrmContacts;

// "Новый рисунок": a picture shown from a picture column of the contacts,
// placed at the point the user clicked on the card in design mode. Created
// anew each time and shown only when the contacts have a picture column.
class TfrmNewImageSql : public QDialog {
    Q_OBJECT
public:
    TfrmNewImageSql(TfrmContacts* card, QWidget* parent = nullptr);
    ~TfrmNewImageSql() override;

    // The card's picture tool: the dialog for a new picture at `at`; when
    // there is no picture column the tools are released and nothing shows.
    static void NewImageSql(TfrmContacts* card, QPoint at);

    // Lists the picture columns; false when there are none.
    bool FormShow();
    void btnSaveClick();

protected:
    void done(int r) override;

private:
    QPointer<TfrmContacts> m_card;
    QPoint m_at;
    QComboBox* dbCombo = nullptr;   // field captions; item data: the column
    QPushButton* btnSave = nullptr;
    QPushButton* Button1 = nullptr;
};

extern TfrmNewImageSql* frmNewImageSql;
