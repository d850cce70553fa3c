/*
 * Runs the modal entry of one date for a card cell, a journal cell or a report condition, chosen
 * by the opener's kind. The constructor builds the widgets and shows those the kind needs; each
 * show event then fills the edit from the opener's pointers. "Готово" parses the text, lets a
 * card's check script refuse it, and only then writes the result back through the pointers and
 * accepts. Cancelling writes nothing. The dialog keeps the pointers themselves, so their targets
 * must outlive it.
 */
#include "guides/DateEntryDialog.h"

#include "guides/Log.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Messages.h"

#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

std::function<void(const QString&, const QString&, const QString&)> DateEntryDialog::openColumnScriptEditor;

namespace {
const QString strsErrDateDialog = QStringLiteral("Вы неверно ввели дату.");
}

namespace valueguidedate {
// Gives an invalid date both for an empty edit and for unreadable text, so callers need `empty` to
// tell them apart; it may be null. The separators are removed only for that test: a bare "..",
// which the masked edit gives when nothing is typed, counts as empty. The second format takes a
// one-digit day or month, so "5.3.2024" is 5 March 2024.
QDate parseDateText(const QString& text, bool* empty)
{
    QString bare = text;
    bare.remove(QLatin1Char(' ')).remove(QLatin1Char('.')).remove(QLatin1Char('_'));
    if (empty)
        *empty = bare.isEmpty();
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("d.M.yyyy"));
    return d;
}
} // namespace valueguidedate

DateEntryDialog::DateEntryDialog(const DateDialogOpener& opener, QWidget* parent)
    : QDialog(parent), m_opener(opener)
{
    setObjectName(QStringLiteral("frmValueGuideDate"));
    setWindowTitle(QStringLiteral("Ввод даты"));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    auto* root = new QVBoxLayout(this);
    auto* line = new QHBoxLayout;
    lblDate = new QLabel(QStringLiteral("Введите дату:"), this);
    dateInput = new QLineEdit(this);
    dateInput->setObjectName(QStringLiteral("DateEdit"));
    // The space after the semicolon is the mask's blank character, and QLineEdit leaves blanks out
    // of text(). The dots stay, which is why the emptiness tests strip them.
    dateInput->setInputMask(QStringLiteral("99.99.9999; "));
    btnSqlScript = new QToolButton(this);
    btnSqlScript->setObjectName(QStringLiteral("btnSqlScript"));
    btnSqlScript->setText(QStringLiteral("SQL"));
    btnSqlScript->setToolTip(QStringLiteral("Установить SQL скрипт"));
    line->addWidget(lblDate);
    line->addWidget(dateInput, 1);
    line->addWidget(btnSqlScript);
    root->addLayout(line);

    pnlG = new QWidget(this);
    pnlG->setObjectName(QStringLiteral("pnlG"));
    auto* g = new QHBoxLayout(pnlG);
    g->setContentsMargins(0, 0, 0, 0);
    cbParam = new QCheckBox(QStringLiteral("Использовать как параметр"), pnlG);
    cbParam->setObjectName(QStringLiteral("cbParam"));
    g->addWidget(cbParam);
    root->addWidget(pnlG);

    auto* buttons = new QHBoxLayout;
    bbSaveAs = new QPushButton(QStringLiteral("Сохр. как"), this);
    bbSaveAs->setObjectName(QStringLiteral("bbSaveAs"));
    bbSaveAs->hide();
    bbSave = new QPushButton(QStringLiteral("Готово"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbSave->setDefault(true);
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addStretch();
    buttons->addWidget(bbSaveAs);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbClose);
    root->addLayout(buttons);
    root->setSizeConstraint(QLayout::SetFixedSize);

    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbClose, &QPushButton::clicked, this, [this] { bbCloseClick(); });
    connect(btnSqlScript, &QToolButton::clicked, this, [this] { btnSqlScriptClick(); });
    connect(dateInput, &QLineEdit::editingFinished, this, [this] { update(); });

    // The report's parameter box belongs to the report wizard only; the
    // column's script button to the card, for administrators (role 1).
    pnlG->setVisible(m_opener.kind == DateDialogOpener::Kind::Report);
    // Stays false unless the query finds the role, so the script button is hidden for the other
    // kinds, for a card without a connection and after a failed query.
    bool admin = false;
    if (m_opener.kind == DateDialogOpener::Kind::Card && m_opener.conn) {
        try {
            db::Query q(*m_opener.conn,
                        QStringLiteral("select count(id_role) as R from tuserrole where id_user=:@id_user and id_role=1"));
            q.setParam(QStringLiteral("id_user"), m_opener.userId ? m_opener.userId : currentUserId);
            q.open();
            admin = q.fieldByName(QStringLiteral("R")).toInt() > 0;
        } catch (const db::DbError& e) {
            // A lost connection is passed on to whoever constructs the dialog; another database
            // error only costs the button.
            if (e.connectionLost())
                throw;
            qCWarning(lcGuides) << "role check failed" << e.message();
        }
    }
    btnSqlScript->setVisible(admin);
}

DateEntryDialog::~DateEntryDialog() = default;

void DateEntryDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    prepareOnShow();
}

void DateEntryDialog::prepareOnShow()
{
    if (m_opener.kind == DateDialogOpener::Kind::Report) {
        // The condition is kept as a quoted literal, as bbSaveClick writes it: '05.03.2024' loses
        // one quote at each end before parsing.
        QString alias = m_opener.field2alias ? m_opener.field2alias->trimmed() : QString();
        if (alias.startsWith(QLatin1Char('\'')))
            alias.remove(0, 1);
        if (alias.endsWith(QLatin1Char('\'')))
            alias.chop(1);
        // Must use the same format choice as bbSaveClick. Under englishDates, 03/05/2024 is 5
        // March and the edit shows 05.03.2024.
        QDate d = QDate::fromString(alias, m_opener.englishDates ? QStringLiteral("MM/dd/yyyy")
                                                                 : QStringLiteral("dd.MM.yyyy"));
        if (!d.isValid())
            d = QDate::currentDate();
        dateInput->setText(d.toString(QStringLiteral("dd.MM.yyyy")));
        if (m_opener.checkParam)
            cbParam->setChecked(*m_opener.checkParam);
        return;
    }
    // Text already in the edit wins, so a date set through dateEdit() before showing is kept. "-1"
    // leaves the edit empty.
    if (m_opener.pickedSql && *m_opener.pickedSql != QLatin1String("-1") && dateInput->text().remove(QLatin1Char(' '))
                                                                                 .remove(QLatin1Char('.')).isEmpty())
        dateInput->setText(*m_opener.pickedSql);
}

// Looks up the column's script, fills in the row number and the date, runs it and reads the first
// row as a verdict: a first column of 1 refuses the date, with the second column as the message.
// An empty result, another value or an absent script accepts it.
bool DateEntryDialog::cardCheckScript(const QDate& date, bool valid)
{
    if (!m_opener.conn || m_opener.pageTable.isEmpty() || m_opener.pageColumn.isEmpty())
        return true;
    db::Connection& cn = *m_opener.conn;
    db::Query find(cn, QStringLiteral("select SQL_SCRIPT from Contacts_SqlScript where Event=:@event order by id limit 1"));
    find.setParam(QStringLiteral("event"),
                  QStringLiteral("ValueGuideDate") + m_opener.pageTable + QLatin1Char('_') + m_opener.pageColumn);
    find.open();
    const QString script = find.valueOrNull(QStringLiteral("SQL_SCRIPT")).toString();
    if (script.trimmed().isEmpty())
        return true;
    // The administrator's script runs as written; only the row number and
    // the date (digits) go in.
    QString text = script;
    text.replace(QLatin1String("_ID_PAGE_NUMBER_"), QString::number(m_opener.pageRowId));
    // The quotes are part of what goes in, so a script must write _DATE1_ bare: 5 March 2024
    // becomes '20240305'. A cleared date goes in as '18991230'.
    text.replace(QLatin1String("_DATE1_"), QLatin1Char('\'')
                                               + (valid ? date.toString(QStringLiteral("yyyyMMdd")) : QStringLiteral("18991230"))
                                               + QLatin1Char('\''));
    try {
        db::Query run(cn, text);
        run.open();
        if (!run.isEmpty() && run.result() && run.fieldNames().size() >= 1
            && run.value(0, run.fieldNames().at(0)).toString().trimmed() == QLatin1String("1")) {
            const QString message = run.fieldNames().size() >= 2 ? run.value(0, run.fieldNames().at(1)).toString()
                                                                  : QString();
            shared::showMessage(message);
            return false;
        }
    } catch (const db::DbError& e) {
        // Other failures of the script are logged and the date is accepted; a lost connection
        // leaves the dialog as an exception.
        if (e.connectionLost())
            throw;
        qCWarning(lcGuides) << "date check script failed" << e.message();
    }
    return true;
}

// Writes to the opener only after the checks for its kind have passed, so an early return leaves
// the dialog open and the opener's values untouched.
void DateEntryDialog::bbSaveClick()
{
    bool empty = false;
    const QDate date = valueguidedate::parseDateText(dateInput->text(), &empty);
    switch (m_opener.kind) {
    case DateDialogOpener::Kind::Report: {
        // A report condition needs a date, so an empty edit is refused here as well, without a
        // message.
        if (empty || !date.isValid())
            return;   // stays open
        const QString formatted = date.toString(m_opener.englishDates ? QStringLiteral("MM/dd/yyyy")
                                                                      : QStringLiteral("dd.MM.yyyy"));
        if (m_opener.field2alias)
            *m_opener.field2alias = QLatin1Char('\'') + formatted + QLatin1Char('\'');
        if (m_opener.checkParam)
            *m_opener.checkParam = cbParam->isChecked();
        if (m_opener.checkParamType)
            *m_opener.checkParamType = cbParam->isChecked() ? QStringLiteral("date") : QString();
        if (m_opener.checkGuideName)
            m_opener.checkGuideName->clear();
        break;
    }
    case DateDialogOpener::Kind::Card:
    case DateDialogOpener::Kind::Journal: {
        // An empty edit passes as a cleared date, while 31.02.2024 is refused.
        if (!empty && !date.isValid()) {
            // A text that is no date is never stored as one.
            shared::showMessage(strsErrDateDialog);
            return;
        }
        // After the test above, a text that is not empty is a valid date, so !empty serves as the
        // `valid` flag. The journal skips the script.
        if (m_opener.kind == DateDialogOpener::Kind::Card && !cardCheckScript(date, !empty))
            return;
        if (m_opener.pickedSql)
            *m_opener.pickedSql = empty ? QString() : date.toString(QStringLiteral("yyyyMMdd"));
        if (m_opener.pickedText)
            *m_opener.pickedText = empty ? QString() : date.toString(QStringLiteral("dd.MM.yyyy"));
        break;
    }
    }
    accept();
}

void DateEntryDialog::bbCloseClick()
{
    reject();
}

void DateEntryDialog::btnSqlScriptClick()
{
    if (m_opener.kind != DateDialogOpener::Kind::Card || !m_opener.conn || m_opener.pageColumn.isEmpty())
        return;
    db::Connection& cn = *m_opener.conn;
    // The key carries the brackets in the lookup, in the new row and in the editor call, so the
    // three must keep the same form.
    const QString columnKey = QLatin1Char('[') + m_opener.pageColumn + QLatin1Char(']');
    db::Query q(cn, QStringLiteral("select SQL_SCRIPT from Page_SqlScript where TableName=:@t and ColumnName=:@c "
                                   "order by id limit 1"));
    q.setParam(QStringLiteral("t"), m_opener.pageTable);
    q.setParam(QStringLiteral("c"), columnKey);
    q.open();
    if (q.isEmpty()) {
        db::Query ins(cn, QStringLiteral("insert into Page_SqlScript (TableName, ColumnName) values (:@t, :@c)"));
        ins.setParam(QStringLiteral("t"), m_opener.pageTable);
        ins.setParam(QStringLiteral("c"), columnKey);
        ins.execSQL();
        // Runs the lookup again, so that the script below is read from the row just added.
        q.open();
    }
    if (openColumnScriptEditor)
        openColumnScriptEditor(m_opener.pageTable, columnKey, q.valueOrNull(QStringLiteral("SQL_SCRIPT")).toString());
}
