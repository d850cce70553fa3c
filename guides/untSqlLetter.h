#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TDMSentSmtp;

namespace db { class Connection; }

// The letter of a guide value (MultiGuide_Letter): a subject and a body of
// plain lines, offered for sending to the contact when the value is applied.
class TfrmSqlLetter : public QDialog, public SingleWindow<TfrmSqlLetter> {
    Q_OBJECT
public:
    explicit TfrmSqlLetter(QWidget* parent = nullptr);

    int GuideValueId = 0;
    // Creates the value's letter row when missing and shows its text.
    void LoadLetter();
    void bbSaveClick();

    QPlainTextEdit* Memo = nullptr;
    QLineEdit* edSubj = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
};

namespace guides {

// Opens the letter editor of a value modally (creating the row on demand).
void editValueLetter(int valueId);

// The body as stored: the text trimmed, every line followed by CR LF; empty
// when nothing but blanks is left.
QString letterTextToStore(const QString& memoText);
// The HTML body sent for a stored letter: each line in a <div>, blank lines
// as <br>, spaces as &nbsp;.
QString letterHtml(const QString& letter);

// Hands a ready letter to the mail sending (returns at once).
using LetterSender = std::function<void(const QString& to, const QString& subject, const QString& htmlBody)>;
// The sender used by the picker; unset: the single-letter sender of the mail
// subsystem (created on first use).
LetterSender& letterSender();
// The mail subsystem's sender that took the value letters; none before the
// first letter went that way.
TDMSentSmtp* mailSender();

// After a value was applied to a contact: offers the value's letter and,
// when the user agrees and the contact has an address, hands it over.
// Returns whether it was handed over.
bool offerValueLetter(db::Connection& conn, int valueId, int contactId);

} // namespace guides
