#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace db { class Connection; }

// Runs the modal windows of the guide pickers, the schedule dialog and the
// script editor; tests answer them in place of a person.
namespace guidewindows {
extern std::function<int(QDialog* dialog)> runModal;
}

// The SQL script editor ("SQL-скрипт") of a guide value, of a page column or
// of the card's closing. It only stores the text; the pickers and the card
// fill in the placeholders and run it. The opener sets the kind with its key
// and the current text; saving writes the text as its lines, each ended by a
// line break.
class SqlScriptEditorDialog : public QDialog {
    Q_OBJECT
public:
    enum Kind { CloseScript = 0, ValueScript = 1, ColumnScript = 2 };
    static constexpr int maxLength = 4000;

    explicit SqlScriptEditorDialog(db::Connection& cn, QWidget* parent = nullptr);

    // Set by the opener.
    int scriptKind = ValueScript;
    qint64 guideValueId = 0;   // ValueScript
    QString tableName;         // ColumnScript: the page table
    QString columnName;        // ColumnScript: the column in square brackets, "[3]"
    void setScript(const QString& text);
    QString script() const;

    // The openers: each makes sure the script's row exists, loads the text
    // and shows the editor; true when the script was saved.
    static bool editValueScript(db::Connection& cn, qint64 valueId, QWidget* parent = nullptr);
    static bool editColumnScript(db::Connection& cn, const QString& table, const QString& columnKey,
                                 const QString& script, QWidget* parent = nullptr);
    static bool editCloseScript(db::Connection& cn, const QString& script, QWidget* parent = nullptr);

    // The text as it is stored: trimmed, every line ended by CR LF.
    static QString storedForm(const QString& text);

    void bbSaveClick();
    void btnHelpClick();

protected:
    void done(int result) override;

private:
    void showKind();

    db::Connection& m_cn;
    QWidget* pnlTop = nullptr;
    QLabel* lblTop = nullptr;
    QPlainTextEdit* memo = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
};
