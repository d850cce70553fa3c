#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SmtpLetterSender;

namespace db { class Connection; }

// The letter of a guide value (MultiGuide_Letter): a subject and a body of
// plain lines, offered for sending to the contact when the value is applied.
class GuideValueLetterDialog : public QDialog, public SingleWindow<GuideValueLetterDialog> {
    Q_OBJECT
public:
    explicit GuideValueLetterDialog(QWidget* parent = nullptr);

    int guideValueId = 0;
    // Shows the value's letter (empty while it has none); saving makes its row.
    void loadLetter();
    void bbSaveClick();

    QPlainTextEdit* memo = nullptr;
    QLineEdit* edSubj = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
};

namespace guides {

// Opens the letter editor of a value modally (its row is made on saving);
// without `mayEdit` the letter is shown only.
void editValueLetter(int valueId, bool mayEdit = true);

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
SmtpLetterSender* mailSender();

// After a value was applied to a contact: offers the value's letter and,
// when the user agrees and the contact has an address, hands it over.
// Returns whether it was handed over.
bool offerValueLetter(db::Connection& conn, int valueId, int contactId);

} // namespace guides
