#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace db { class Connection; }

// Who opened the date dialog and where its result goes. The dialog serves
// only this opener: it writes no field of any other window.
struct DateDialogOpener {
    enum class Kind { Card, Journal, Report };
    Kind kind = Kind::Card;
    db::Connection* conn = nullptr;

    // Card and journal: the opener's result fields. The opener sets
    // *pickedSql to "-1" (nothing chosen) or to the cell's date in the
    // display form, which the edit then shows; "Отмена" leaves both as they
    // are, "Готово" sets "yyyymmdd" and the display form, or empties both
    // for a cleared date.
    QString* pickedSql = nullptr;
    QString* pickedText = nullptr;

    // Card: the page row and column the date is for. The column's check
    // script is the card event "ValueGuideDate<page>_<column>"; the SQL
    // script button edits the column's Page_SqlScript row.
    QString pageTable;
    QString pageColumn;
    qint64 pageRowId = 0;
    int userId = 0;

    // Report: the wizard's current condition row.
    QString* field2alias = nullptr;
    bool* checkParam = nullptr;
    QString* checkParamType = nullptr;
    QString* checkGuideName = nullptr;
    bool englishDates = false;   // the interface speaks English: "mm/dd/yyyy"
};

// The date entry dialog ("Ввод даты").
class DateEntryDialog : public QDialog {
    Q_OBJECT
public:
    explicit DateEntryDialog(const DateDialogOpener& opener, QWidget* parent = nullptr);
    ~DateEntryDialog() override;

    // Opens the editor of a page column's SQL script (table, column key
    // "[<column>]", the stored script). Empty until the script window exists.
    static std::function<void(const QString& table, const QString& columnKey, const QString& script)>
        openColumnScriptEditor;

    void prepareOnShow();
    void bbSaveClick();
    void bbCloseClick();
    void btnSqlScriptClick();

    // The edit's text; the opener or a test may set it.
    QLineEdit* dateEdit() const { return dateInput; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Card steps of "Готово"; false when the check script holds the dialog.
    bool cardCheckScript(const QDate& date, bool valid);

    DateDialogOpener m_opener;
    QLabel* lblDate = nullptr;
    QLineEdit* dateInput = nullptr;
    QWidget* pnlG = nullptr;
    QCheckBox* cbParam = nullptr;
    QToolButton* btnSqlScript = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbClose = nullptr;
    QPushButton* bbSaveAs = nullptr;
};

namespace valueguidedate {
// The date in the edit: dd.mm.yyyy; `empty` when only the mask is left.
QDate parseDateText(const QString& text, bool* empty);
}
