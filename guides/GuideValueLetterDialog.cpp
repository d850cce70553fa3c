/*
 * Keeps a letter for a guide value and offers to send it to a contact. For editing,
 * editValueLetter fills the single dialog with the value's letter and shows it modally, and saving
 * writes the letter back to MultiGuide_Letter. For sending, offerValueLetter reads the same row,
 * asks the user, finds the contact's address and passes the letter on as HTML. Loading, saving and
 * sending all use the row with the lowest id for the value, so they agree even if a value has
 * several rows.
 */
#include "guides/GuideValueLetterDialog.h"
#include "guides/GuideWindowKit.h"

#include "guides/Log.h"
#include "guides/SqlScriptEditorDialog.h"
#include "mail/SentSmtp.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Limits the text in the memo, before saving turns each line break into two characters.
constexpr int kSqlLetterMaxLength = 4000;

// Adds an empty letter only when the value has none, so that the update that follows always finds
// a row. Run it in the same transaction as that update.
void sqlLetterEnsureRow(db::Connection& conn, int valueId)
{
    db::Query q(conn, QStringLiteral("insert into MultiGuide_Letter (id_guide, LETTER) select :@id, '' "
                                      "where not exists (select 1 from MultiGuide_Letter where id_guide = :@id)"));
    q.setParam(QStringLiteral("id"), valueId);
    q.execSQL();
}

} // namespace

GuideValueLetterDialog::GuideValueLetterDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSqlLetter"));
    setWindowTitle(QStringLiteral("Текст письма"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(480, 360);
    auto* root = new QVBoxLayout(this);
    auto* subj = new QHBoxLayout;
    subj->addWidget(new QLabel(QStringLiteral("Тема:"), this));
    edSubj = new QLineEdit(this);
    edSubj->setObjectName(QStringLiteral("edSubj"));
    edSubj->setMaxLength(250);
    subj->addWidget(edSubj, 1);
    root->addLayout(subj);
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo"));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(memo, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = memo->toPlainText();
        if (t.size() > kSqlLetterMaxLength) {
            // Putting the shortened text back would emit textChanged and run this handler again.
            // setPlainText also moves the cursor to the start, hence the move to the end.
            QSignalBlocker block(memo);
            memo->setPlainText(t.left(kSqlLetterMaxLength));
            memo->moveCursor(QTextCursor::End);
        }
    });
    root->addWidget(memo, 1);
    auto* buttons = new QHBoxLayout;
    addGuideButtons(this, buttons, bbSave, "bbSave", QStringLiteral("Сохранить"), bbNone, "bbNone", QStringLiteral("Отмена"));
    root->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, [this] { showingDbError([this] { bbSaveClick(); }); });
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
}

void GuideValueLetterDialog::closeEvent(QCloseEvent* e)
{
    // Stored before the base handler, which rejects and hides the dialog.
    shared::saveWindowPlace(this);
    QDialog::closeEvent(e);
}

void GuideValueLetterDialog::loadLetter()
{
    db::Connection& conn = session::connection();
    db::Query q(conn, QStringLiteral("select LETTER, Subject from MultiGuide_Letter where id_guide = :@id order by id limit 1"));
    q.setParam(QStringLiteral("id"), guideValueId);
    q.open();
    memo->setPlainText(q.fieldByName(QStringLiteral("LETTER")).toString());
    edSubj->setText(q.fieldByName(QStringLiteral("Subject")).toString());
}

// Makes sure of the row and updates it in one transaction. A database error leaves before accept,
// so the window stays open with the typed text.
void GuideValueLetterDialog::bbSaveClick()
{
    // The row is made on saving: reading the letter needs no right, writing
    // it the guide editors'.
    db::Transaction tx(session::connection());
    sqlLetterEnsureRow(session::connection(), guideValueId);
    db::Query q(session::connection(),
                QStringLiteral("update MultiGuide_Letter set LETTER = :@Letter, Subject = :@Subject where id = "
                               "(select id from MultiGuide_Letter where id_guide = :@id order by id limit 1)"));
    q.setParam(QStringLiteral("Letter"), guides::letterTextToStore(memo->toPlainText()));
    q.setParam(QStringLiteral("Subject"), edSubj->text().trimmed());
    q.setParam(QStringLiteral("id"), guideValueId);
    q.execSQL();
    tx.commit();
    // Accepting a dialog does not deliver a closeEvent, so the place has to be saved here as well.
    shared::saveWindowPlace(this);
    accept();
}

namespace guides {

// Reuses the window if there is one, so everything that depends on the value or the rights is set
// again at each call. Without the right to edit, the letter can still be read, but Save is
// disabled.
void editValueLetter(int valueId, bool mayEdit)
{
    GuideValueLetterDialog* w = GuideValueLetterDialog::instance();
    if (!w)
        w = new GuideValueLetterDialog;
    // Must come before loadLetter, which reads by this id; saving uses it too.
    w->guideValueId = valueId;
    w->loadLetter();
    w->memo->setReadOnly(!mayEdit);
    w->edSubj->setReadOnly(!mayEdit);
    w->bbSave->setEnabled(mayEdit);
    guidewindows::runModal(w);
}

// Trims the ends of the text and closes each line with CR LF, the last one included: " Hi", line
// break, "Bob " becomes "Hi" CR LF "Bob" CR LF. Blank lines inside stay, and a blank text gives a
// null string.
QString letterTextToStore(const QString& memoText)
{
    QString text = memoText.trimmed();
    if (text.isEmpty())
        return QString();
    // The pairs go first; replacing the single CR first would turn each pair into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        out += line + QStringLiteral("\r\n");
    return out;
}

// Puts each line into a div of its own. "Hi Bob", a blank line and "Bye" give three divs, the
// middle one holding a br so that the blank line keeps its height.
QString letterHtml(const QString& letter)
{
    QString text = letter;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Drops the line end that letterTextToStore puts after the last line, which would otherwise
    // show as an extra blank line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines << QStringLiteral("<div>") + (line.trimmed().isEmpty() ? QStringLiteral("<br>") : line)
                     + QStringLiteral("</div>");
    // Spaces are replaced after the tags are added. This works because the added tags contain
    // none; an attribute on the div would be broken by it.
    return lines.join(QStringLiteral("\r\n")).replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

// Returned by reference so that a caller can set its own sender. While one is set,
// offerValueLetter uses it instead of SmtpLetterSender.
LetterSender& letterSender()
{
    static LetterSender sender;
    return sender;
}

namespace {
// Made at the first letter sent by SMTP and kept for later ones. Should the object be deleted, the
// pointer turns null and the next letter makes a new one.
QPointer<SmtpLetterSender> g_mailSender;
} // namespace

SmtpLetterSender* mailSender()
{
    return g_mailSender;
}

// Returns true once the letter has been handed to a sender, which says nothing about its delivery.
// No letter, a refusal, no mail field or no address gives false; only the missing mail field is
// explained to the user.
bool offerValueLetter(db::Connection& conn, int valueId, int contactId)
{
    db::Query letter(conn, QStringLiteral("select LETTER, Subject from MultiGuide_Letter where id_guide = :@id "
                                          "order by id limit 1"));
    letter.setParam(QStringLiteral("id"), valueId);
    letter.open();
    if (letter.isEmpty())
        return false;
    const QString body = letter.fieldByName(QStringLiteral("LETTER")).toString();
    if (body.trimmed().isEmpty())
        return false;
    const QString subject = letter.fieldByName(QStringLiteral("Subject")).toString().trimmed();
    if (!showMemoText(QStringLiteral("Вопрос"), QStringLiteral("Вы уверены, что желаете отправить письмо:\r\n\r\n") + body))
        return false;

    db::Query field(conn, QStringLiteral("select FIELD from POST_FIELD limit 1"));
    field.open();
    const QString column = field.isEmpty() ? QString() : field.fieldByName(QStringLiteral("FIELD")).toString().trimmed();
    if (column.isEmpty()) {
        shared::showMessage(QStringLiteral("Не могу отправить письмо, так как не выбрано почтовое поле по умолчанию."));
        return false;
    }
    // A column name cannot be a bound parameter, so it is quoted into the text. Quoted names keep
    // their case in PostgreSQL, hence the lower case; the cast lets a column of another type be
    // read as text.
    db::Query address(conn, QStringLiteral("select %1::text as EMAIL from Contacts where id_contacts = :@id")
                                .arg(db::Connection::quoteIdent(column.toLower())));
    address.setParam(QStringLiteral("id"), contactId);
    address.open();
    const QString to = address.isEmpty() ? QString() : address.fieldByName(QStringLiteral("EMAIL")).toString().trimmed();
    if (to.isEmpty())
        return false;

    const QString html = letterHtml(body);
    if (letterSender()) {
        letterSender()(to, subject, html);
    } else {
        if (!g_mailSender)
            g_mailSender = new SmtpLetterSender;
        g_mailSender->sendLetter(to, subject, html);
    }
    return true;
}

} // namespace guides
