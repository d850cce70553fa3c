/*
 * Shows the program's modal messages, questions and input windows, and hands back what the user
 * answered. The public functions that ask or tell something first look at the shared responder:
 * when one is set, it receives a DialogRequest and its reply stands in for a window. Otherwise a
 * Qt dialog is filled, run modally and read. The input functions write to the caller's variables
 * only after OK, so a cancelled window leaves them untouched. Message windows also share the
 * dialogFixedSize flag, which decides whether the stored size is used and is set again after a
 * message closes.
 */
#include "shell/MessageWindows.h"

#include "platform/registry/Registry.h"
#include "shell/Messages.h"
#include "shell/SingleWindow.h"
#include "shell/WindowSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Shared by the functions below and replaced through setDialogResponder(). While it is empty, real
// windows open.
DialogResponder g_responder;

// The four button texts are looked up at each call, so a string assigned later reaches the next
// window built. An empty string falls back to the Russian word.
QString okText() { return strsOk.isEmpty() ? QStringLiteral("Ок") : strsOk; }
QString cancelText() { return strsAb.isEmpty() ? QStringLiteral("Отмена") : strsAb; }
QString yesText() { return strsYes.isEmpty() ? QStringLiteral("Да") : strsYes; }
QString noText() { return strsNo.isEmpty() ? QStringLiteral("Нет") : strsNo; }

void prepare(QDialog* d)
{
    QFont f(QStringLiteral("Verdana"));
    f.setPointSize(8);
    d->setFont(f);
}

// Text returned by an input window: blanks and control characters trimmed.
QString trimmedInput(const QString& s)
{
    // b stops at the first character above code 32 and e just past the last one. For two blanks,
    // "a b" and a tab, b is 2 and e goes from 6 to 5, so mid(2, 3) returns "a b" with its inner
    // blank. In a text of blanks only, b reaches e and the result is empty. A non-breaking space
    // (code 160) is kept.
    int b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32) ++b;
    while (e > b && s[e - 1].unicode() <= 32) --e;
    return s.mid(b, e - b);
}

// A window for one message at a time: instance() lets showMessage() find the one that already
// exists and reuse it. It is created on the heap without a parent, and showMessage() deletes it.
class MessageDialog : public QDialog, public SingleWindow<MessageDialog> {
public:
    MessageDialog()
    {
        // This name is also the key under which showEvent() and done() open the Registry, so
        // changing it would lose the sizes already stored.
        setObjectName(QStringLiteral("frmDialogShowModal"));
        setWindowTitle(QStringLiteral("Tarvix CRM"));
        prepare(this);
        setMinimumSize(400, 150);
        resize(400, 151);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        memo = new QPlainTextEdit(this);
        memo->setObjectName(QStringLiteral("Memo"));
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setBackgroundRole(QPalette::Button);
        lay->addWidget(memo, 1);
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("Panel2"));
        panel->setFixedHeight(41);
        auto* pl = new QHBoxLayout(panel);
        bbYes = new QPushButton(QStringLiteral("Ок"), panel);
        bbYes->setObjectName(QStringLiteral("bbYes"));
        bbYes->setMinimumWidth(118);
        pl->addWidget(bbYes);
        lay->addWidget(panel);
        connect(bbYes, &QPushButton::clicked, this, &QDialog::accept);
    }

    // Applies the stored size just before the window appears, but only while dialogFixedSize is
    // false. With the flag set, the window keeps whatever size it had: 400 by 151 from the
    // constructor, or one given to it since.
    void showEvent(QShowEvent* e) override
    {
        if (!dialogs::dialogFixedSize) {
            Registry reg(objectName());
            for (const auto& [name, def] : {std::pair{QStringLiteral("WidthForm"), QStringLiteral("400")},
                                            std::pair{QStringLiteral("HeightForm"), QStringLiteral("500")}}) {
                // A missing value is written to the store as well as used, so the first resizable
                // message opens at 400 by 500.
                if (reg.readString(name).isEmpty())
                    reg.writeString(name, def);
            }
            // Both numbers must parse or neither is used: a width of "600" with a height of "abc"
            // leaves the current size alone.
            bool okW = false, okH = false;
            const int w = reg.readString(QStringLiteral("WidthForm")).toInt(&okW);
            const int h = reg.readString(QStringLiteral("HeightForm")).toInt(&okH);
            if (okW && okH)
                resize(w, h);
        }
        // Without this the memo, first in the tab order, would take the keyboard instead of the
        // button that closes the window.
        bbYes->setFocus();
        QDialog::showEvent(e);
    }

    // OK, Esc and the title bar's close button all end here, so the size is stored however the
    // window is closed.
    void done(int r) override
    {
        if (!dialogs::dialogFixedSize) {
            Registry reg(objectName());
            reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
            reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
        }
        // Must come after the block above, which stores the size only while the flag is false.
        // Setting it here makes the stored size a one-time choice: the flag has to be false again
        // before the next message for that size to be used.
        dialogs::dialogFixedSize = true;
        QDialog::done(r);
    }

    QPlainTextEdit* memo;
    QPushButton* bbYes;
};

// The input windows share their bottom panel with OK and Cancel, and keep
// their size in the settings store.
class InputDialogBase : public QDialog {
public:
    // The constructor only names the window and sets its font. A derived class creates its layout
    // and content first and then calls addButtons(), which needs that layout.
    explicit InputDialogBase(const QString& name)
    {
        setObjectName(name);
        prepare(this);
    }
    void done(int r) override
    {
        // Runs for Cancel as well as OK, so the place is remembered even when the input is thrown
        // away.
        shared::saveWindowPlace(this);
        QDialog::done(r);
    }
    QWidget* pnlBottom = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;

protected:
    // Adds the bottom panel to the window's layout and restores the stored size.
    void addButtons(QVBoxLayout* lay, int panelHeight = 0)
    {
        pnlBottom = new QWidget(this);
        pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
        // With the default of 0 the layout chooses the panel's height; only a positive value fixes
        // it, such as the 54 passed by the memo window.
        if (panelHeight > 0)
            pnlBottom->setFixedHeight(panelHeight);
        auto* bl = new QHBoxLayout(pnlBottom);
        bbSave = new QPushButton(okText(), pnlBottom);
        bbSave->setObjectName(QStringLiteral("bbSave"));
        bbSave->setDefault(true);
        bbNone = new QPushButton(cancelText(), pnlBottom);
        bbNone->setObjectName(QStringLiteral("bbNone"));
        bl->addStretch();
        bl->addWidget(bbSave);
        bl->addWidget(bbNone);
        lay->addWidget(pnlBottom);
        connect(bbSave, &QPushButton::clicked, this, &QDialog::accept);
        connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
        // Comes last so that the restored size replaces the one the derived constructor set before
        // calling addButtons().
        shared::restoreWindowPlace(this);
    }
};

// The one-line input window (and its variant with the parameter box).
class TextInputDialog : public InputDialogBase {
public:
    explicit TextInputDialog(bool withCheck)
        : InputDialogBase(withCheck ? QStringLiteral("frmReportCheckQuery") : QStringLiteral("frmInputQuery"))
    {
        resize(withCheck ? 465 : 300, withCheck ? 160 : 130);
        // Minimum and maximum height become equal, so the user can change only the width, down to
        // 300.
        setFixedHeight(withCheck ? 160 : 130);
        setMinimumWidth(300);
        auto* lay = new QVBoxLayout(this);
        auto* client = new QWidget(this);
        client->setObjectName(QStringLiteral("pnlClient"));
        auto* cl = new QVBoxLayout(client);
        iqLabel = new QLabel(client);
        iqLabel->setObjectName(QStringLiteral("iqLabel"));
        iqEdit = new QLineEdit(client);
        iqEdit->setObjectName(QStringLiteral("iqEdit"));
        cl->addWidget(iqLabel);
        cl->addWidget(iqEdit);
        lay->addWidget(client);
        if (withCheck) {
            auto* g = new QWidget(this);
            g->setObjectName(QStringLiteral("pnlG"));
            auto* gl = new QHBoxLayout(g);
            cbParam = new QCheckBox(QStringLiteral("Использовать как параметр"), g);
            cbParam->setObjectName(QStringLiteral("cbParam"));
            gl->addWidget(cbParam);
            lay->addWidget(g);
        }
        addButtons(lay);
        connect(iqEdit, &QLineEdit::returnPressed, this, &QDialog::accept);
    }
    QLabel* iqLabel;
    QLineEdit* iqEdit;
    // Stays null in the plain variant, so code using it must test it first, as askInput() does.
    QCheckBox* cbParam = nullptr;
};

// Serves both showInputMemo(), where the text is edited, and showMemoText(), which makes the memo
// read-only. Enter adds a line in the editable memo, so there is no shortcut from it to accept as
// in the one-line window.
class MemoInputDialog : public InputDialogBase {
public:
    MemoInputDialog() : InputDialogBase(QStringLiteral("frmInputMemo"))
    {
        resize(393, 313);
        setMinimumSize(300, 250);
        auto* lay = new QVBoxLayout(this);
        memo = new QPlainTextEdit(this);
        memo->setObjectName(QStringLiteral("Memo"));
        lay->addWidget(memo, 1);
        addButtons(lay, 54);
    }
    QPlainTextEdit* memo;
};

// Date and time have separate editors; showInputDateTime() fills both and joins them into one
// value after OK.
class DateTimeInputDialog : public InputDialogBase {
public:
    DateTimeInputDialog() : InputDialogBase(QStringLiteral("frmZotDate"))
    {
        setWindowTitle(QStringLiteral("Дата"));
        auto* lay = new QVBoxLayout(this);
        auto* l1 = new QLabel(QStringLiteral("Дата"), this);
        l1->setObjectName(QStringLiteral("iqLabel"));
        iqDate = new QDateEdit(this);
        iqDate->setObjectName(QStringLiteral("iqDate"));
        iqDate->setCalendarPopup(true);
        iqDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        auto* l2 = new QLabel(QStringLiteral("Время"), this);
        l2->setObjectName(QStringLiteral("Label1"));
        iqTime = new QTimeEdit(this);
        iqTime->setObjectName(QStringLiteral("iqTime"));
        iqTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        lay->addWidget(l1);
        lay->addWidget(iqDate);
        lay->addWidget(l2);
        lay->addWidget(iqTime);
        addButtons(lay);
    }
    QDateEdit* iqDate;
    QTimeEdit* iqTime;
};

class CrmErrorDialog : public QDialog {
public:
    explicit CrmErrorDialog(const QString& text)
    {
        setObjectName(QStringLiteral("frmCrmError"));
        prepare(this);
        setWindowTitle(QStringLiteral("Сообщение об ошибке "));
        setFixedWidth(392);
        auto* lay = new QVBoxLayout(this);
        // The window always takes the size its layout asks for, so it grows and shrinks by itself
        // when the details are shown or hidden, and the user cannot resize it.
        lay->setSizeConstraint(QLayout::SetFixedSize);
        mmText = new QPlainTextEdit(this);
        mmText->setObjectName(QStringLiteral("mmText"));
        mmText->setReadOnly(true);
        mmText->setFixedHeight(73);
        mmText->setPlainText(QStringLiteral("Во время выполнения запроса получено сообщение об ошибке \n"
                                            "со стороны сервера баз данных. Возможно, данные будут \n"
                                            "несколько иными чем планировалось."));
        memoError = new QPlainTextEdit(this);
        memoError->setObjectName(QStringLiteral("memoError"));
        memoError->setReadOnly(true);
        memoError->setFixedHeight(80);
        memoError->setPlainText(text);
        // An explicitly hidden child stays hidden when its window is shown; without this call the
        // server's text would be visible from the start.
        memoError->hide();
        auto* bottom = new QWidget(this);
        bottom->setObjectName(QStringLiteral("pnlBottom"));
        auto* bl = new QHBoxLayout(bottom);
        bbShow = new QPushButton(QStringLiteral("Подробности"), bottom);
        bbShow->setObjectName(QStringLiteral("bbShow"));
        bbOk = new QPushButton(QStringLiteral("Ок"), bottom);
        bbOk->setObjectName(QStringLiteral("bbOk"));
        bl->addWidget(bbShow);
        bl->addStretch();
        bl->addWidget(bbOk);
        lay->addWidget(mmText);
        lay->addWidget(memoError);
        lay->addWidget(bottom);
        connect(bbShow, &QPushButton::clicked, this, [this] { memoError->setVisible(!memoError->isVisible()); });
        connect(bbOk, &QPushButton::clicked, this, &QDialog::accept);
    }
    QPlainTextEdit* mmText;
    QPlainTextEdit* memoError;
    QPushButton* bbShow;
    QPushButton* bbOk;
};

// QDialog centres itself on showing only while WA_Moved is clear, and moving a window while
// restoring its place sets that attribute. It is therefore cleared here, after the constructor has
// run and right before exec(). The restored size is not affected.
template <typename Dlg>
int runCentred(Dlg& d, const QString& caption)
{
    d.setWindowTitle(caption);
    // Opens centred on the window in use, whatever place it stored.
    d.setAttribute(Qt::WA_Moved, false);
    return d.exec();
}

} // namespace

namespace dialogs {

// True means that a message window neither reads nor writes its stored size. It starts false, and
// showMessage() leaves it true, except when it only changes the text of a window already showing.
bool dialogFixedSize = false;

// Blocks until the window is closed, except for a call made while a message is already showing.
// Passing false for fixedSize does not clear dialogFixedSize; it leaves the flag as the caller set
// it.
void showMessage(const QString& text, bool fixedSize)
{
    if (g_responder) {
        DialogRequest rq;
        rq.kind = DialogRequest::Kind::Message;
        rq.caption = QStringLiteral("Tarvix CRM");
        rq.text = text;
        // A caller may have obtained a window from messageWindow() and sized it beforehand. Its
        // size is copied into the request before the window is deleted, since it will not be shown
        // on this path.
        if (MessageDialog* open = MessageDialog::instance()) {
            rq.windowSize = open->size();
            delete open;
        }
        g_responder(rq);
        dialogFixedSize = true;
        return;
    }
    if (fixedSize)
        dialogFixedSize = true;
    // The cast holds because messageWindow() returns nothing but a MessageDialog.
    auto* window = static_cast<MessageDialog*>(messageWindow());
    window->memo->setPlainText(text);
    window->raise();
    window->activateWindow();
    // This happens when the call comes from inside the event loop of an earlier exec(). That
    // earlier call still holds the pointer and deletes the window when it closes, so this one must
    // neither run it again nor delete it.
    if (window->isVisible()) {
        // A second message while one is showing: the text goes into the open window.
        return;
    }
    window->exec();
    delete window;
    dialogFixedSize = true;
}

// Returns the existing window or a new one that is not yet shown, so that it can be adjusted
// before showMessage() runs it. It does not look at the responder. The window is deleted by
// showMessage(), so the pointer must not be kept past that call.
QWidget* messageWindow()
{
    MessageDialog* open = MessageDialog::instance();
    return open ? open : new MessageDialog;
}

} // namespace dialogs

// Replaces the previous responder; an empty one brings the real windows back.
void setDialogResponder(DialogResponder responder)
{
    g_responder = std::move(responder);
}

// Returns the Answer of the pressed button. The buttons argument is a set of MessageButton flags,
// and an empty caption is replaced by the application's name.
int askUser(const QString& msg, MessageKind type, MessageButtons buttons, const QString& caption)
{
    if (g_responder) {
        DialogRequest rq;
        rq.kind = DialogRequest::Kind::Question;
        rq.caption = caption.isEmpty() ? QApplication::applicationName() : caption;
        rq.text = msg;
        rq.type = type;
        rq.buttons = buttons;
        return g_responder(rq).result;
    }
    QMessageBox box;
    box.setObjectName(QStringLiteral("MessageDlg"));
    QFont f(QStringLiteral("Verdana"));
    box.setFont(f);
    box.setWindowTitle(caption.isEmpty() ? QApplication::applicationName() : caption);
    box.setText(msg);
    switch (type) {
    case MessageKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageKind::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageKind::Information: box.setIcon(QMessageBox::Information); break;
    case MessageKind::Question: box.setIcon(QMessageBox::Question); break;
    default: break;
    }
    // What exec() returns for buttons added by text and role is not an Answer, so each button is
    // recorded here with the result it stands for.
    QHash<QAbstractButton*, int> results;
    auto add = [&](int flag, const QString& text, QMessageBox::ButtonRole role, int result) {
        if (buttons & flag) {
            QPushButton* b = box.addButton(text, role);
            // The object name follows the result and not the visible text: OK in a question reads
            // "Да" but is still named "OK" and returns Answer::Ok.
            b->setObjectName(result == Answer::Ok       ? QStringLiteral("OK")
                             : result == Answer::Cancel ? QStringLiteral("Cancel")
                             : result == Answer::Yes    ? QStringLiteral("Yes")
                                                  : QStringLiteral("No"));
            results.insert(b, result);
        }
    };
    // Every button speaks the program's language. A question is answered
    // "Да" or "Нет", OK and Cancel included (they keep their results); a
    // message, warning or error is closed with "Ок" (or "Отмена").
    const bool question = type == MessageKind::Question;
    add(MessageButton::Yes, yesText(), QMessageBox::YesRole, Answer::Yes);
    add(MessageButton::No, noText(), QMessageBox::NoRole, Answer::No);
    add(MessageButton::Ok, question ? yesText() : okText(), QMessageBox::AcceptRole, Answer::Ok);
    add(MessageButton::Cancel, question ? noText() : cancelText(), QMessageBox::RejectRole, Answer::Cancel);
    box.exec();
    // Leaving the box without a button counts as Cancel, even if no Cancel was offered. The
    // default in the lookup below covers a button not recorded above, such as the OK that Qt adds
    // to a box with no buttons.
    if (!box.clickedButton())
        return Answer::Cancel;
    return results.value(box.clickedButton(), Answer::Cancel);
}

// The common path of the one-line input functions. It returns false, with value and checked
// untouched, unless the answer was OK. The argument initial may be the same object as value, as in
// showInputQuery(), so it has to be read before value is written.
static bool askInput(DialogRequest::Kind kind, const QString& caption, const QString& prompt,
                     const QString& initial, QString& value, bool* checked = nullptr, bool initialCheck = false)
{
    if (g_responder) {
        DialogRequest rq;
        rq.kind = kind;
        rq.caption = caption;
        rq.text = prompt;
        rq.value = initial;
        rq.checked = initialCheck;
        const DialogReply r = g_responder(rq);
        if (r.result != Answer::Ok)
            return false;
        // A password is taken exactly as typed, because blanks at its ends may belong to it; other
        // input is trimmed. The window path below follows the same rule.
        value = kind == DialogRequest::Kind::InputPassword ? r.value : trimmedInput(r.value);
        if (checked)
            *checked = r.checked;
        return true;
    }
    TextInputDialog d(kind == DialogRequest::Kind::InputCheck);
    // The prompt must be set before the width is worked out, because the minimum size hint depends
    // on it. A prompt needing 420 pixels widens a 300 pixel window to 420, while a window restored
    // at 500 stays at 500.
    d.iqLabel->setText(prompt);
    // The window is as wide as its question, or wider when the user made it so.
    d.resize(qMax(d.width(), d.minimumSizeHint().width()), d.height());
    d.iqEdit->setText(initial);
    if (d.cbParam)
        d.cbParam->setChecked(initialCheck);
    if (kind == DialogRequest::Kind::InputPassword)
        d.iqEdit->setEchoMode(QLineEdit::Password);
    d.iqEdit->setFocus();
    if (runCentred(d, caption) != QDialog::Accepted)
        return false;
    value = kind == DialogRequest::Kind::InputPassword ? d.iqEdit->text() : trimmedInput(d.iqEdit->text());
    if (checked && d.cbParam)
        *checked = d.cbParam->isChecked();
    return true;
}

// The variable is both the text offered and the result: its old content is shown for editing and
// survives a cancel.
bool showInputQuery(const QString& caption, const QString& prompt, QString& value)
{
    return askInput(DialogRequest::Kind::Input, caption, prompt, value, value);
}

// The field starts empty; whatever value holds on entry is not shown.
bool showInputPassword(const QString& caption, const QString& prompt, QString& value)
{
    return askInput(DialogRequest::Kind::InputPassword, caption, prompt, QString(), value);
}

bool showInputQueryDefault(const QString& caption, const QString& prompt, const QString& defaultText, QString& value)
{
    return askInput(DialogRequest::Kind::Input, caption, prompt, defaultText, value);
}

// Here value also supplies the starting text, while the box starts from initialCheck and not from
// what checked holds.
bool showInputCheckQuery(const QString& caption, const QString& prompt, bool initialCheck, bool& checked, QString& value)
{
    return askInput(DialogRequest::Kind::InputCheck, caption, prompt, value, value, &checked, initialCheck);
}

bool showInputMemo(const QString& caption, const QString& initialText, QString& value)
{
    if (g_responder) {
        DialogRequest rq;
        rq.kind = DialogRequest::Kind::InputMemo;
        rq.caption = caption;
        rq.value = initialText;
        const DialogReply r = g_responder(rq);
        if (r.result != Answer::Ok)
            return false;
        value = trimmedInput(r.value);
        return true;
    }
    MemoInputDialog d;
    d.memo->setPlainText(initialText);
    d.memo->setFocus();
    if (runCentred(d, caption) != QDialog::Accepted)
        return false;
    // Only the ends are trimmed, so line breaks at the start and end go while those between lines
    // stay.
    value = trimmedInput(d.memo->toPlainText());
    return true;
}

// Tells OK from Cancel, so it can also serve to have a text confirmed. The text travels in the
// request's text field, not in value as for showInputMemo(), because nothing is edited.
bool showMemoText(const QString& caption, const QString& text)
{
    if (g_responder) {
        DialogRequest rq;
        rq.kind = DialogRequest::Kind::MemoText;
        rq.caption = caption;
        rq.text = text;
        return g_responder(rq).result == Answer::Ok;
    }
    MemoInputDialog d;
    d.memo->setPlainText(text);
    d.memo->setReadOnly(true);
    d.memo->setBackgroundRole(QPalette::Button);
    // Keeps the keyboard on the buttons, since there is nothing to type in the memo.
    d.memo->setFocusPolicy(Qt::NoFocus);
    return runCentred(d, caption) == QDialog::Accepted;
}

// Writes value only after OK. The result has whole days at 00:00: a choice of 5 March 2024,
// 00:00:00 gives that day's midnight, and 14:30:00 keeps its time.
bool showInputDateTime(const QString& caption, QDateTime& value, const QDateTime& initial)
{
    QDate date;
    QTime time;
    if (g_responder) {
        DialogRequest rq;
        rq.kind = DialogRequest::Kind::DateTime;
        rq.caption = caption;
        rq.dateTime = initial;
        const DialogReply r = g_responder(rq);
        if (r.result != Answer::Ok)
            return false;
        date = r.dateTime.date();
        time = r.dateTime.time();
    } else {
        DateTimeInputDialog d;
        // The editors ignore an invalid date or time, so an empty initial value leaves Qt's
        // defaults in place: 1 January 2000 and 00:00:00.
        d.iqDate->setDate(initial.date());
        d.iqTime->setTime(initial.time());
        d.iqDate->setFocus();
        if (runCentred(d, caption) != QDialog::Accepted)
            return false;
        date = d.iqDate->date();
        time = d.iqTime->time();
    }
    // A time that cannot be read, or midnight, gives the date alone.
    if (!time.isValid() || (time.hour() == 0 && time.minute() == 0 && time.second() == 0))
        value = QDateTime(date, QTime(0, 0));
    else
        value = QDateTime(date, time);
    return true;
}

// Only informs: the responder's reply and the way the window was closed are both ignored.
void showCrmError(const QString& errorText)
{
    if (g_responder) {
        DialogRequest rq;
        rq.kind = DialogRequest::Kind::CrmError;
        rq.caption = QStringLiteral("Сообщение об ошибке ");
        rq.text = errorText;
        g_responder(rq);
        return;
    }
    CrmErrorDialog d(errorText);
    d.exec();
}
