/*
 * Edits the SQL query behind a label on the card, for a new label or an existing one. NewLabelSql
 * and EditLabelSql set EditMode, and the click point or the component name, before FormShow,
 * because both loading and saving depend on them. While the user types, memSqlChanged holds the
 * text to MaxQueryLength and updates the counter. bbSaveClick finds or creates the design row and
 * then stores the query in it.
 */
#include "design/untNewLabelSql.h"

#include "card/untContacts.h"
#include "design/untNewEdit.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/untDMFunction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

TfrmNewLabelSql* frmNewLabelSql = nullptr;

TfrmNewLabelSql::TfrmNewLabelSql(TfrmContacts* card, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_card(card)
{
    frmNewLabelSql = this;
    setObjectName(QStringLiteral("frmNewLabelSql"));
    setWindowTitle(QStringLiteral("Sql-Метка"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(480, 300);
    auto* lay = new QVBoxLayout(this);
    memSql = new QPlainTextEdit(this);
    memSql->setObjectName(QStringLiteral("memSql"));
    lay->addWidget(memSql, 1);
    auto* info = new QHBoxLayout;
    pnlLabel = new QLabel(QStringLiteral("в конце обязательно:       =:@id_contacts"), this);
    pnlLabel->setObjectName(QStringLiteral("pnlLabel"));
    pnlSymbol = new QLabel(this);
    pnlSymbol->setObjectName(QStringLiteral("pnlSymbol"));
    info->addWidget(pnlLabel, 1);
    info->addWidget(pnlSymbol);
    lay->addLayout(info);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bbNone->setAutoDefault(false);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    lay->addLayout(buttons);
    connect(memSql, &QPlainTextEdit::textChanged, this, &TfrmNewLabelSql::memSqlChanged);
    connect(bbSave, &QPushButton::clicked, this, &TfrmNewLabelSql::bbSaveClick);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    TDMFunction::wRegFormLoad(this);
}

TfrmNewLabelSql::~TfrmNewLabelSql()
{
    if (frmNewLabelSql == this)
        frmNewLabelSql = nullptr;
}

TfrmNewLabelSql* TfrmNewLabelSql::open(TfrmContacts* card)
{
    if (!frmNewLabelSql)
        new TfrmNewLabelSql(card, card);
    // Set on each call, since a window that is still open may have been made for another card.
    frmNewLabelSql->m_card = card;
    return frmNewLabelSql;
}

void TfrmNewLabelSql::NewLabelSql(TfrmContacts* card, QPoint at)
{
    QPointer<TfrmNewLabelSql> dlg = open(card);
    dlg->EditMode = 0;
    dlg->ComponentName.clear();
    dlg->m_at = at;
    // With EditMode 0 FormShow runs no query, so there is no database error to catch here, unlike
    // in EditLabelSql.
    dlg->FormShow();
    dlg->exec();
}

void TfrmNewLabelSql::EditLabelSql(TfrmContacts* card, const QString& componentName)
{
    QPointer<TfrmNewLabelSql> dlg = open(card);
    dlg->EditMode = 1;
    dlg->ComponentName = componentName;
    try {
        dlg->FormShow();
    } catch (const db::DbError& e) {
        newelement::reportError(e);
    }
    if (dlg)
        dlg->exec();
}

void TfrmNewLabelSql::FormShow()
{
    memSql->clear();
    if (EditMode == 1) {
        // A component's name is Name followed by NumberName: Name "SqlLabel" with number 3 answers
        // to "sqllabel3". The coalesce is needed because joining a null number would make the
        // whole name null and the row could not match. Among rows with equal names the lowest id
        // wins; bbSaveClick uses the same rule, so it updates the row that was loaded here.
        db::Query q(session::connection(),
                    QStringLiteral("select SqlLabel from contacts_design "
                                   "where lower(btrim(Name) || coalesce(NumberName::text, '')) = lower(btrim(:@ComponentName)) "
                                   "order by id limit 1"));
        q.setParam(QStringLiteral("ComponentName"), ComponentName);
        q.open();
        memSql->setPlainText(q.valueOrNull(QStringLiteral("SqlLabel")).toString());
    }
    // Called directly so that the counter is also right when the text did not change and no signal
    // came.
    memSqlChanged();
}

// The editor holds at most MaxQueryLength characters: what goes beyond is
// taken back at the cursor, where it was typed or pasted.
void TfrmNewLabelSql::memSqlChanged()
{
    // If a paste brings the text 3 characters over the limit and leaves the cursor at position p,
    // the characters from p-3 to p are removed, so the tail of the paste goes and the older text
    // after it stays.
    const int excess = memSql->toPlainText().size() - MaxQueryLength;
    if (excess > 0) {
        // Removing text changes the document again; without the block this method would be called
        // from within itself.
        const QSignalBlocker block(memSql);
        QTextCursor c = memSql->textCursor();
        const int end = c.position();
        c.setPosition(qMax(0, end - excess));
        c.setPosition(end, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        // With the cursor at 0, for instance, the first step selects nothing. The text is then cut
        // from its end back to MaxQueryLength.
        if (memSql->toPlainText().size() > MaxQueryLength) {   // the cursor was not at the new text
            c.movePosition(QTextCursor::End);
            c.setPosition(MaxQueryLength, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
        memSql->setTextCursor(c);
    }
    pnlSymbol->setText(QStringLiteral("%1 из %2").arg(memSql->toPlainText().size()).arg(MaxQueryLength));
}

void TfrmNewLabelSql::bbSaveClick()
{
    const QString query = memSql->toPlainText().trimmed();
    if (query.isEmpty()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Внесите содержимое метки"));
        return;
    }
    try {
        db::Connection& cn = session::connection();
        QVariant id;
        // A new label gets its row first, because insertNewElement takes no query; the update
        // below then serves both modes.
        if (EditMode == 0) {
            id = newelement::insertNewElement(QStringLiteral("SqlLabel"), QString(), QString(), m_at, false);
        } else {
            db::Query find(cn, QStringLiteral("select id from contacts_design "
                                              "where lower(btrim(Name) || coalesce(NumberName::text, '')) "
                                              "= lower(btrim(:@ComponentName)) order by id limit 1"));
            find.setParam(QStringLiteral("ComponentName"), ComponentName);
            find.open();
            id = find.valueOrNull(QStringLiteral("id"));
        }
        if (!id.isNull()) {
            // The query is stored whole, as one parameter; the card runs it as written.
            db::Query upd(cn, QStringLiteral("update contacts_design set SqlLabel=:@SqlLabel where id=:@id"));
            upd.setParam(QStringLiteral("SqlLabel"), query);
            upd.setParam(QStringLiteral("id"), id);
            upd.execSQL();
            // The card adds the element only after the update, when its row already holds the
            // query. An edit changes the stored row alone.
            if (EditMode == 0 && m_card)
                m_card->AddNewElement(id.toInt());
        }
    } catch (const db::DbError& e) {
        newelement::reportError(e);
        return;
    }
    accept();
}

void TfrmNewLabelSql::done(int r)
{
    newelement::releaseTools(m_card);
    TDMFunction::wRegFormSave(this);
    // Closed windows are freed: the next use makes a new one.
    if (frmNewLabelSql == this)
        frmNewLabelSql = nullptr;
    QDialog::done(r);
}
