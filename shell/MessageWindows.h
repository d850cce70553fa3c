#pragma once

#include <QDateTime>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

// A message's kind: its icon and, for a question, the wording of its buttons.
enum class MessageKind { Warning, Error, Information, Question, Custom };

// The buttons a question offers, combined with |.
namespace MessageButton {
enum : int { Yes = 0x1, No = 0x2, Ok = 0x4, Cancel = 0x8 };
}
using MessageButtons = int;

// The answer a person gives to a question, or to an input (Ok or Cancel);
// None: no question was asked.
namespace Answer {
enum : int { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
}

// Every message, question and input of the program passes through one place,
// so that tests can answer them in place of a person.
struct DialogRequest {
    enum class Kind { Message, Question, Input, InputMemo, InputCheck, MemoText, DateTime, CrmError, InputPassword };
    Kind kind = Kind::Message;
    QString caption;
    QString text;        // message, question or prompt
    QString value;       // proposed text of an input
    bool checked = false;
    MessageKind type = MessageKind::Information;
    MessageButtons buttons = 0;
    QDateTime dateTime;
    QSize windowSize;    // message: the size a caller gave the prepared message window (else empty)
};

struct DialogReply {
    int result = Answer::Ok;   // for questions: the modal result; for inputs: Answer::Ok or Answer::Cancel
    QString value;
    bool checked = false;
    QDateTime dateTime;
};

using DialogResponder = std::function<DialogReply(const DialogRequest&)>;

// Replaces the windows by a responder (tests); an empty responder restores them.
void setDialogResponder(DialogResponder responder);

// The routines of the shared helper module's unit.
int askUser(const QString& msg, MessageKind type, MessageButtons buttons, const QString& caption = QString());
bool showInputQuery(const QString& caption, const QString& prompt, QString& value);
bool showInputQueryDefault(const QString& caption, const QString& prompt, const QString& defaultText, QString& value);
// An input whose text is not shown as typed (a password); its text is kept
// as typed, blanks included.
bool showInputPassword(const QString& caption, const QString& prompt, QString& value);
bool showInputCheckQuery(const QString& caption, const QString& prompt, bool initialCheck, bool& checked, QString& value);
bool showInputMemo(const QString& caption, const QString& initialText, QString& value);
bool showMemoText(const QString& caption, const QString& text);
bool showInputDateTime(const QString& caption, QDateTime& value, const QDateTime& initial);
void showCrmError(const QString& errorText);

namespace dialogs {
// The shared message window (showMessage / showMessageAtItsOwnSize).
void showMessage(const QString& text, bool fixedSize);
// While set, the message window neither loads nor stores its size.
extern bool dialogFixedSize;
// The message window, created when missing, for a caller that sizes it before
// the next message: showMessage then shows it at that size.
QWidget* messageWindow();
}
