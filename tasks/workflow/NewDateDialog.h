#pragma once

#include <QDate>
#include <QDialog>

class QDateEdit;
class QPushButton;

// "Новая дата": one date, saved or cancelled. It starts as saved; "Выход"
// cancels; "Сохранить" and Enter in the date save; the close box leaves it
// saved.
class NewDateDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewDateDialog(QWidget* parent = nullptr);

    QDateEdit* dateInput = nullptr;
    QPushButton* btnDate = nullptr;
    QPushButton* btnClose = nullptr;
    bool dateSaved = true;

    void btnDateClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};
