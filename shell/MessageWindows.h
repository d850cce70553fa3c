#pragma once

#include <QDateTime>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

// Modal results, as the handlers compare them.
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

enum MsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum MsgDlgBtn { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8 };
using MsgDlgButtons = int;

// Every message, question and input of the program passes through one place,
// so that tests can answer them in place of a person.
struct DialogRequest {
    enum class Kind { Message, Question, Input, InputMemo, InputCheck, MemoText, DateTime, CrmError, InputPassword };
    Kind kind = Kind::Message;
    QString caption;
    QString text;        // message, question or prompt
    QString value;       // proposed text of an input
    bool checked = false;
    MsgDlgType type = mtInformation;
    MsgDlgButtons buttons = 0;
    QDateTime dateTime;
    QSize windowSize;    // message: the size a caller gave the prepared message window (else empty)
};

struct DialogReply {
    int result = mrOk;   // for questions: the modal result; for inputs: mrOk or mrCancel
    QString value;
    bool checked = false;
    QDateTime dateTime;
};

using DialogResponder = std::function<DialogReply(const DialogRequest&)>;

// Replaces the windows by a responder (tests); an empty responder restores them.
void setDialogResponder(DialogResponder responder);

// The routines of the shared helper module's unit.
int askUser(const QString& msg, MsgDlgType type, MsgDlgButtons buttons, const QString& caption = QString());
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
extern bool DialogFixedSize;
// The message window, created when missing, for a caller that sizes it before
// the next message: showMessage then shows it at that size.
QWidget* messageWindow();
}
