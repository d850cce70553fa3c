// Filling the card's elements with one contact's values.
#include "card/untContactsShared.h"
#include "card/CardPageTab.h"

#include "guides/untGuide.h"
#include "platform/widgets/ColorCodec.h"
#include "shell/untDMFunction.h"
#include "shell/Swallow.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>

using namespace cardunit;

namespace {

// A stored value of an edit as the card shows it, in the Russian way the
// contacts grid shows it too: numbers with a decimal comma and without
// trailing zeros, dates and times as dd.MM.yyyy H:mm:ss.
QString displayedValue(const QString& text, const QString& type)
{
    // Spelled in lower case, because the type name is lower-cased before the comparison. Integer
    // types are not listed and fall through to the unchanged text.
    static const QStringList numeric = {QStringLiteral("float"), QStringLiteral("real"), QStringLiteral("money"),
                                        QStringLiteral("smallmoney"), QStringLiteral("numeric"),
                                        QStringLiteral("decimal")};
    const QString t = type.toLower();
    if (numeric.contains(t))
        return card::floatText(text);
    if (t == QLatin1String("datetime") || t == QLatin1String("smalldatetime")) {
        // The pattern must match the whole text. A value with fractions of a second, or without a
        // time, does not parse and is shown as stored. A time of 09:07:00 comes out as 9:07:00,
        // since H drops the leading zero.
        const QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (dt.isValid())
            return dt.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Filling

void TfrmContacts::ShowCurrentBlank()
{
    // The event script runs before the queries below read the contact.
    swallow(lcCard(), [this] { ExecCardEventScript(QStringLiteral("ShowCurrentBlank")); });
    // The id is copied so that the whole fill works on one contact. FilledContactId takes it at
    // once, CurrentContactId only after the elements are filled, so the two differ while a fill
    // for another contact is under way.
    const int id = m_rowContactId;
    FilledContactId = id;
    ++m_fillCount;
    setWindowTitle(CardReadOnly ? strsCardCaptionReadOnly : strsCardCaption);
    // Must come before the loop, where memos and pictures take their values from qryContacts and
    // not from qryShowBlank.
    openContactRow(id);

    qryShowBlank->close();
    qryShowBlank->setParam(QStringLiteral("id_user"), CurrentUserId);
    qryShowBlank->setParam(QStringLiteral("id_contacts"), id);
    qryShowBlank->open();

    // The queries of the SQL labels, read once for all of them.
    QHash<QString, QString> sqlLabels;
    // A flag of its own, because an empty hash is also a valid answer: testing the hash would
    // repeat the query for each label of a user without statements.
    bool sqlLabelsRead = false;

    for (; !qryShowBlank->eof(); qryShowBlank->next()) {
        const QString name = qryShowBlank->fieldByName(QStringLiteral("ComponentName")).toString().trimmed();
        const QString field = qryShowBlank->fieldByName(QStringLiteral("Field")).toString().trimmed();
        QWidget* w = element(name);
        if (!w)
            continue;
        const QVariant value = qryShowBlank->fieldByName(QStringLiteral("CurrentValue"));
        const bool showButton = db::flagValue(qryShowBlank->fieldByName(QStringLiteral("ShowButton")));
        const bool onlyRead = db::flagValue(qryShowBlank->fieldByName(QStringLiteral("OnlyRead")));
        const QString curType = qryShowBlank->fieldByName(QStringLiteral("CurType")).toString().trimmed();
        auto wholeText = [&] { return value.isNull() ? QString() : value.toString(); };

        if (auto* e = qobject_cast<TCardButtonEdit*>(w)) {
            e->setText(displayedValue(wholeText(), curType));
            e->setCursorPosition(0);   // a long value shows its beginning
            // With a button the value is to come from the guide, so both typing and dropping text
            // are switched off.
            e->setReadOnly(showButton);
            e->dropsRefused = showButton;
            e->setAcceptDrops(!showButton);
            // A read-only field keeps its button, but a click then leads to the read-only message
            // instead of the guide. The other branch has to reset the handler, since the same edit
            // may have been read-only for the previous contact.
            if (onlyRead) {
                e->setReadOnly(true);
                if (e->buttonVisible())
                    e->buttonReadOnlyHandler = true;
            } else if (e->buttonVisible()) {
                e->buttonReadOnlyHandler = false;
            }
        }
        if (auto* e = qobject_cast<TCardLinkEdit*>(w)) {
            e->setText(wholeText());
            e->setCursorPosition(0);
            e->setReadOnly(onlyRead);
        }
        if (auto* m = qobject_cast<TCardMemo*>(w)) {
            // A memo shows the full column of the contact's row and leaves CurrentValue unused;
            // without a row it is emptied, so no text of the previous contact remains.
            m->setPlainText(qryContacts->isEmpty() ? QString()
                                                   : qryContacts->fieldByName(field).toString().trimmed());
            m->setReadOnly(onlyRead);
        }
        if (auto* d = qobject_cast<TCardDateEdit*>(w)) {
            const QDateTime dt = card::parseCardDate(value.toString());
            // Dates up to and including 30 December 1900 count as not filled in and leave the edit
            // empty; the next day is the first one shown.
            d->setDate(dt.isValid() && dt.date() > QDate(1900, 12, 30) ? dt.date() : QDate());
            d->setReadOnly(onlyRead);
        }
        if (auto* t = qobject_cast<TCardTimeEdit*>(w)) {
            const QDateTime dt = card::parseCardDate(value.toString());
            // Midnight stands for no time, so 00:00 leaves the edit empty while 00:01 is shown.
            t->setTime(dt.isValid() && dt.time() != QTime(0, 0) ? dt.time() : QTime());
            t->setReadOnly(onlyRead);
        }
        // A picture element passes the QLabel cast as well and has to be excluded here, or its
        // field name would be written over the picture.
        if (auto* l = qobject_cast<QLabel*>(w); l && !qobject_cast<TCardImage*>(w)) {
            if (name.contains(QLatin1String("SqlLabel"))) {
                if (!sqlLabelsRead) {
                    // The key is rebuilt from kind and number: SqlLabel with number 3 gives
                    // SqlLabel3. The hash lookup is case-sensitive, so this must equal
                    // ComponentName exactly.
                    db::Query q(cn(), QStringLiteral("select Component || cast(NumberName as varchar(10)) as Name, "
                                                      "isnull(SqlLabel,'') as Res from contacts_design "
                                                      "where id_user = :@id_user and lower(trim(Component)) = 'sqllabel'"));
                    q.setParam(QStringLiteral("id_user"), CurrentUserId);
                    q.open();
                    for (; !q.eof(); q.next())
                        sqlLabels.insert(q.fieldByName(QStringLiteral("Name")).toString(),
                                         q.fieldByName(QStringLiteral("Res")).toString());
                    sqlLabelsRead = true;
                }
                // A label with no entry in the design keeps its present text.
                if (sqlLabels.contains(name))
                    fillSqlLabel(l, sqlLabels.value(name), id);
            } else {
                l->setText(field);
            }
        }
        if (auto* img = qobject_cast<TCardImage*>(w)) {
            // A picture that cannot be loaded is reported, and the loop goes on with the remaining
            // elements.
            try {
                const QString column = img->property("field").toString();
                img->setPicture(qryContacts->isEmpty() ? QByteArray() : qryContacts->fieldByName(column).toByteArray());
            } catch (const std::exception& e) {
                TDMFunction::ZOTShowMessage(strsImageLoad + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
            }
        }
        // Comes last for the element because it has the final say: it adds the read-only state of
        // the whole card, so an edit left writable above is still locked when CardReadOnly is set.
        CheckCardControlsReadOnly(w, showButton, CardReadOnly, onlyRead);
    }
    // From here on the card counts as showing this contact; the queries below take their parameter
    // from this member, so it must be set before them.
    CurrentContactId = id;
    fillListElements();

    // The responsible user and state of the contact.
    qryContactTaskTop->close();
    qryContactTaskTop->setParam(QStringLiteral("id_contacts"), CurrentContactId);
    qryContactTaskTop->open();
    // Null, an invalid date and years up to 1900 all give an empty string.
    auto dateText = [](const QVariant& v) {
        const QDateTime d = v.toDateTime();
        return !v.isNull() && d.isValid() && d.date().year() > 1900 ? d.date().toString(QStringLiteral("dd.MM.yyyy"))
                                                                   : QString();
    };
    // All four fields are written in both branches, so nothing of the previous contact stays
    // visible.
    if (qryContactTaskTop->isEmpty()) {
        lbUser->clear();
        leTask->setText(strsUndefinedState);
        lbBegin->clear();
        lbEnd->clear();
    } else {
        lbUser->setText(qryContactTaskTop->fieldByName(QStringLiteral("UserName")).toString());
        const QString state = qryContactTaskTop->fieldByName(QStringLiteral("TNAME")).toString();
        leTask->setText(state.isEmpty() ? strsUndefinedState : state);
        lbBegin->setText(dateText(qryContactTaskTop->fieldByName(QStringLiteral("Date_Begin"))));
        lbEnd->setText(dateText(qryContactTaskTop->fieldByName(QStringLiteral("Date_End"))));
    }

    // The open-reminders marker.
    qrySelectTask->close();
    qrySelectTask->setParam(QStringLiteral("id_user"), CurrentUserId);
    qrySelectTask->setParam(QStringLiteral("NotIsExecuted1"), 0);
    qrySelectTask->setParam(QStringLiteral("NotIsExecuted2"), 0);
    qrySelectTask->setParam(QStringLiteral("DateTime"), QDateTime(QDate(2049, 1, 1), QTime(0, 0)));
    qrySelectTask->setParam(QStringLiteral("id_contacts"), CurrentContactId);
    qrySelectTask->open();
    aLTask->setFixedHeight(16);
    // Only whether there is a row matters; the reminders themselves are not read here.
    aLTask->setVisible(!qrySelectTask->isEmpty());
    followContactOnPageTab();
    followContactOnHistoryTab();
    followContactOnMailTab();
    followContactOnOrdersTab();
}

// The id is put into the text itself, at each occurrence of the placeholder, before the query is
// created: for contact 42, "id = :@id_contacts" becomes "id = 42". The statement is taken by
// value, so the caller's copy keeps its placeholder for the next contact.
void TfrmContacts::fillSqlLabel(QLabel* label, QString sql, int contactId)
{
    // The administrator's statement runs as written, for the contact.
    sql.replace(QLatin1String(":@id_contacts"), QString::number(contactId));
    db::Query q(cn(), sql);
    try {
        q.open();
        const auto res = q.result();
        // The first cell of the first row is the text; no row gives an empty label. A second
        // column, if there is one, names the font colour, and a name that gives no valid colour is
        // ignored.
        label->setText(!q.isEmpty() && res->columnCount() > 0 ? res->text(0, 0) : QString());
        if (!q.isEmpty() && res->columnCount() > 1) {
            const QColor c = colorcodec::fromName(res->text(0, 1));
            if (c.isValid())
                setFontColor(label, c);
        }
    } catch (const db::DbError& err) {
        // A failing statement blanks its own label only. The error goes to the log and not to the
        // caller, so the rest of the card is still filled.
        logDbError(lcCard(), err, Q_FUNC_INFO);
        label->setText(QString());
    }
}

// Refills one label without a full ShowCurrentBlank. The statement is read from the design again,
// so an edited one takes effect. Names are compared in lower case here, unlike in the full fill.
void TfrmContacts::refreshSqlLabel(const QString& element)
{
    auto* label = qobject_cast<QLabel*>(this->element(element));
    // Nothing is done if the name belongs to no label or no contact has been filled yet.
    if (!label || CurrentContactId <= 0)
        return;
    db::Query q(cn(), QStringLiteral("select coalesce(SqlLabel, '') as Res from contacts_design "
                                      "where id_user = :@id_user and lower(trim(Component)) = 'sqllabel' "
                                      "and lower(trim(Component) || cast(NumberName as varchar(10))) = lower(:@name)"));
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.setParam(QStringLiteral("name"), element.trimmed());
    q.open();
    if (!q.isEmpty())
        fillSqlLabel(label, q.fieldByName(QStringLiteral("Res")).toString(), CurrentContactId);
}

// Combines the locks of the card and the field for one element. It sets the state in both
// directions, because the same widgets serve contact after contact and a lock from the previous
// one must be lifted.
void TfrmContacts::CheckCardControlsReadOnly(QWidget* control, bool showButton, bool cardReadOnly, bool onlyRead)
{
    if (auto* e = qobject_cast<TCardButtonEdit*>(control)) {
        // In a read-only card the button is hidden, so the guide cannot be opened. Otherwise an
        // edit with a button shows it but still refuses typing, even when onlyRead is false.
        if (cardReadOnly) {
            e->setReadOnly(true);
            if (showButton)
                e->setButtonVisible(false);
        } else {
            e->setReadOnly(onlyRead);
            if (showButton) {
                e->setButtonVisible(true);
                e->setReadOnly(true);
            }
        }
        return;
    }
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QPlainTextEdit*>(control)) {
        setReadOnly(control, cardReadOnly || onlyRead);
        return;
    }
    if (auto* img = qobject_cast<TCardImage*>(control)) {
        // Picture actions stay visible and are greyed out, whereas the tool bar of a grid is
        // hidden.
        for (QAction* a : img->actions())
            a->setEnabled(!cardReadOnly && !onlyRead);
        return;
    }
    if (auto* p = qobject_cast<TCardGridPanel*>(control)) {
        // The tag is what the build decided: the user's rights for a link
        // grid, the design's read-only flag for a value table.
        QToolBar* bar = p->toolBar();
        // All three conditions must hold. A bar whose tag was not set reads as 0 and stays hidden.
        bar->setVisible(!cardReadOnly && !onlyRead && bar->property("tag").toInt() == 1);
    }
}

// The form is created at the first click and kept. Its fields and callbacks are therefore set
// again before each exec, or it would work with the field and contact of an earlier click.
void TfrmContacts::dxButtonEditButtonClick(TCardButtonEdit* edit)
{
    // The guide picker writes the chosen value itself; the card then refreshes.
    if (!frmGuide)
        frmGuide = new TfrmGuide;
    frmGuide->FieldName = edit->objectName();
    frmGuide->ContactId = CurrentContactId;
    frmGuide->FromCard = true;
    frmGuide->OnApplied = [this] {
        // The error is caught inside the callback so that it does not travel back through the
        // guide; a failed refresh is only logged.
        try {
            refreshAfterWrite();
        } catch (const db::DbError& err) {
            logDbError(lcCard(), err, Q_FUNC_INFO);
        }
    };
    // The placeholders of a value's script: the active tab and its page row.
    frmGuide->CurrentPage = [this](QString& name, qint64& row) {
        // Without a page control the name is left as the guide passed it in.
        if (QWidget* tab = pageControl() ? pageControl()->currentWidget() : nullptr)
            name = tab->objectName();
        // A page with no current row yields -1, so an id of 17 is passed as 17 and 0 becomes -1.
        // On a tab that is not such a page the row is left untouched.
        if (TCardPageTab* page = activePageTab())
            row = page->currentRowId() > 0 ? page->currentRowId() : -1;
    };
    try {
        frmGuide->exec();
    } catch (const db::DbError& e) {
        // The exception cut exec short, so the form is hidden before the message appears.
        frmGuide->hide();
        TDMFunction::ZOTShowMessage(e.message());
    }
}

// Reached from the click handler in CreateEdit when ShowCurrentBlank has marked the field as
// read-only.
void TfrmContacts::dxButtonEditButtonReadOnlyClick()
{
    TDMFunction::ZOTShowMessage(strsReadOnlyField);
}
