/*
 * Edits the SQL query behind a label on the contact card, for a new label or one already there.
 * newLabelSql and editLabelSql set the mode and its data on the window before calling
 * prepareOnShow, which relies on them to decide whether a stored query is loaded. memSqlChanged
 * keeps the text within the length limit and updates the counter. bbSaveClick finds or inserts the
 * contacts_design row, writes the query into it by id, and then has the card add or refresh the
 * element.
 */
#include "design/NewSqlLabelElementDialog.h"

#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

NewSqlLabelElementDialog::NewSqlLabelElementDialog(ContactCardWindow* card, QWidget* parent) : NewElementDialog(card, parent)
{
    m_forgetOnClose = [this] { forgetInstance(); };
    QVBoxLayout* lay = frame("frmNewLabelSql", QStringLiteral("Sql-Метка"), 480, 300);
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
    connect(memSql, &QPlainTextEdit::textChanged, this, &NewSqlLabelElementDialog::memSqlChanged);
    const auto b = finishFrame(lay, {"bbSave", QStringLiteral("Сохранить")}, {"bbNone", QStringLiteral("Отмена")}, false);
    connect(b.ok, &QPushButton::clicked, this, &NewSqlLabelElementDialog::bbSaveClick);
}

void NewSqlLabelElementDialog::newLabelSql(ContactCardWindow* card, QPoint at)
{
    openFor(NewSqlLabelElementDialog::instance(), card, [at](NewSqlLabelElementDialog& w) {
        w.editMode = 0;
        // The window may be reused, so the name left by an earlier edit is dropped along with the
        // mode.
        w.labelComponentName.clear();
        w.m_at = at;
        w.prepareOnShow();
    });
}

void NewSqlLabelElementDialog::editLabelSql(ContactCardWindow* card, const QString& componentName)
{
    // The lambda holds componentName by reference and copies it into the window, so it has to run
    // before this function returns.
    openFor(NewSqlLabelElementDialog::instance(), card, [&componentName](NewSqlLabelElementDialog& w) {
        w.editMode = 1;
        w.labelComponentName = componentName;
        w.prepareOnShow();
    });
}

void NewSqlLabelElementDialog::prepareOnShow()
{
    memSql->clear();
    if (editMode == 1) {
        // The component name is Name followed by NumberName, so "SqlLabel" and 2 match
        // "SqlLabel2". The coalesce matters because joining text with NULL gives NULL, and an
        // element without a number would never match. If several rows match, the lowest id wins.
        db::Query q(session::connection(),
                    QStringLiteral("select SqlLabel from contacts_design "
                                   "where lower(btrim(Name) || coalesce(NumberName::text, '')) = lower(btrim(:@ComponentName)) "
                                   "order by id limit 1"));
        q.setParam(QStringLiteral("ComponentName"), labelComponentName);
        q.open();
        memSql->setPlainText(q.valueOrNull(QStringLiteral("SqlLabel")).toString());
    }
    // Called directly so that the counter is filled in even if clearing an already empty editor
    // signals no change.
    memSqlChanged();
}

// The editor holds at most maxQueryLength characters: what goes beyond is
// taken back at the cursor, where it was typed or pasted.
void NewSqlLabelElementDialog::memSqlChanged()
{
    const int excess = memSql->toPlainText().size() - maxQueryLength;
    if (excess > 0) {
        // Without the blocker, removing text would signal textChanged and enter this method again.
        const QSignalBlocker block(memSql);
        QTextCursor c = memSql->textCursor();
        const int end = c.position();
        // With 4000 characters present, pasting 50 at position 1000 leaves the cursor at 1050, so
        // 1000 to 1050 is removed. After setPlainText with 4100 the cursor is at 0, nothing is
        // selected here, and the step below cuts the last 100.
        c.setPosition(qMax(0, end - excess));
        c.setPosition(end, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        if (memSql->toPlainText().size() > maxQueryLength) {   // the cursor was not at the new text
            c.movePosition(QTextCursor::End);
            c.setPosition(maxQueryLength, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
        // textCursor() returned a copy, so the editor's own cursor moves only when it is set back.
        memSql->setTextCursor(c);
    }
    pnlSymbol->setText(QStringLiteral("%1 из %2").arg(memSql->toPlainText().size()).arg(maxQueryLength));
}

void NewSqlLabelElementDialog::bbSaveClick()
{
    const QString query = memSql->toPlainText().trimmed();
    if (query.isEmpty()) {
        shared::showMessage(QStringLiteral("Внесите содержимое метки"));
        return;
    }
    try {
        db::Connection& cn = session::connection();
        QVariant id;
        if (editMode == 0) {
            id = newelement::insertNewElement(QStringLiteral("SqlLabel"), QString(), QString(), m_at, false);
        } else {
            // The same match and order as in prepareOnShow, so the row written is the one whose
            // query was loaded.
            db::Query find(cn, QStringLiteral("select id from contacts_design "
                                              "where lower(btrim(Name) || coalesce(NumberName::text, '')) "
                                              "= lower(btrim(:@ComponentName)) order by id limit 1"));
            find.setParam(QStringLiteral("ComponentName"), labelComponentName);
            find.open();
            id = find.valueOrNull(QStringLiteral("id"));
        }
        if (!id.isNull()) {
            // The query is stored whole, as one parameter; the card runs it as written.
            db::Query upd(cn, QStringLiteral("update contacts_design set SqlLabel=:@SqlLabel where id=:@id"));
            upd.setParam(QStringLiteral("SqlLabel"), query);
            upd.setParam(QStringLiteral("id"), id);
            upd.execSQL();
            // A new element is handed to the card by row id, an existing one is refreshed by
            // component name. Both come after the update, when the query is already stored.
            if (editMode == 0 && m_card)
                m_card->addNewElement(id.toInt());
            else if (m_card)
                m_card->refreshSqlLabel(labelComponentName);
        }
    } catch (const db::DbError& e) {
        // Returning before accept() keeps the window open with the typed query, so the user can
        // correct it and save again.
        newelement::reportError(e);
        return;
    }
    accept();
}
