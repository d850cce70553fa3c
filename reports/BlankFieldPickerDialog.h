#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class GridView;
namespace actreport { class CaptionedModel; }

// "Список полей": the contact fields and the fields of one card page, from
// which a cell of a printed blank takes its value. One instance, modal.
class BlankFieldPickerDialog : public QDialog, public SingleWindow<BlankFieldPickerDialog> {
    Q_OBJECT
public:
    explicit BlankFieldPickerDialog(QWidget* parent = nullptr);

    // Shows the list for the page (its table name and caption); true with
    // the chosen field ("[Contacts].[Edit1]") and its caption ("Контакты.Имя").
    static bool choose(const QString& pageName, const QString& pageCaption, QString* fieldDb, QString* fieldScreen);

    QString pageTable;
    QString pageTabCaption;
    GridView* listGrid = nullptr;
    QPushButton* bbApply = nullptr;   // "Применить"
    QPushButton* bbExit = nullptr;    // "Выход"
    QString chosenField;
    QString chosenScreen;

    void prepareOnShow();
    // Takes the current row and closes with OK; nothing without a row.
    void bbApplyClick();
    int rowCount() const;
    bool setCurrentField(const QString& fieldDb);

protected:
    void done(int result) override;

private:
    actreport::CaptionedModel* m_model = nullptr;
    bool m_layoutRestored = false;
};

