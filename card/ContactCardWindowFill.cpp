// Filling the card's elements with one contact's values.
#include "card/ContactCardWindowShared.h"
#include "card/CardLinkGrid.h"
#include "card/CardPageTab.h"
#include "card/CardValueTable.h"

#include "guides/GuidePickerDialog.h"
#include "platform/widgets/DateDropDown.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/StandardIcons.h"
#include "shell/CardEventScript.h"
#include "shell/Messages.h"
#include "shell/Swallow.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <utility>

using namespace cardunit;

namespace {

// A stored value of an edit as the card shows it, in the Russian way the
// contacts grid shows it too: numbers as the formatter spells them (digit
// groups, a decimal comma, no trailing zeros), dates and times as
// dd.MM.yyyy H:mm:ss.
QString displayedValue(const QString& text, const QString& type)
{
    static const QStringList numeric = {QStringLiteral("float"), QStringLiteral("real"), QStringLiteral("money"),
                                        QStringLiteral("smallmoney"), QStringLiteral("numeric"),
                                        QStringLiteral("decimal")};
    const QString t = type.toLower();
    if (numeric.contains(t))
        return datecodec::decimalText(text);
    if (t == QLatin1String("datetime") || t == QLatin1String("smalldatetime")) {
        const QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (dt.isValid())
            return dt.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    }
    return text;
}

// The query of an SQL label for a contact (its administrator's own SQL).
db::Query sqlLabelQuery(db::Connection& c, QString text, int contact)
{
    text.replace(QLatin1String(":@id_contacts"), QString::number(contact));
    return db::Query(c, text);
}

} // namespace

// The open-reminders mark: the user's reminders of the contact not done.
void cardunit::bindReminders(db::Query& q, int contact)
{
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("NotIsExecuted1"), 0);
    q.setParam(QStringLiteral("NotIsExecuted2"), 0);
    q.setParam(QStringLiteral("DateTime"), QDateTime(QDate(2049, 1, 1), QTime(0, 0)));
    q.setParam(QStringLiteral("id_contacts"), contact);
}

// ---------------------------------------------------------------------------
// Filling

void ContactCardWindow::readContactAhead(db::Round& round, int idContacts, bool gridsFilled, bool elementsMade)
{
    const int user = currentUserId;
    // The contact's row is read with every filling: it holds the stored
    // values a save compares with, which must be the ones the card shows.
    db::Query row(cn(), qryContacts->sql());
    round.add(row.bind(QStringLiteral("id_contacts"), idContacts));
    db::Query values(cn(), qryShowBlank->sql());
    values.bind(QStringLiteral("id_user"), user).bind(QStringLiteral("id_contacts"), idContacts);
    round.addCursor(values, QStringLiteral("tarvix_card_values"));
    db::Query responsible(cn(), qryContactTaskTop->sql());
    round.add(responsible.bind(QStringLiteral("id_contacts"), idContacts));
    db::Query reminders(cn(), qrySelectTask->sql());
    bindReminders(reminders, idContacts);
    round.add(reminders);
    const QList<QWidget*> elements =
        gridsFilled ? QList<QWidget*>() : surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : elements) {
        if (const LinkedTablesElement* g = LinkedTablesElement::of(w); g && !g->isSecondTable())
            round.addShared(g->rowsQuery(idContacts));
        else if (const ValueTableElement* t = ValueTableElement::of(w))
            round.addShared(t->rowsQuery(idContacts));
    }
    for (auto it = m_sqlLabels.cbegin(); it != m_sqlLabels.cend(); ++it)
        if (!elementsMade || element(it.key()))
            round.add(sqlLabelQuery(cn(), it.value(), idContacts));
}

void ContactCardWindow::showCurrentBlank()
{
    const int id = m_rowContactId;
    // The grids just made for this contact hold its rows already, unless a
    // script of the filling runs (it may change them).
    const int gridsMadeFor = std::exchange(m_gridsMadeFor, 0);
    bool gridsFilled = id > 0 && gridsMadeFor == id;
    // What the card shows of the contact comes in one round trip, read
    // before the parts ask for it (the first filling after a build takes what
    // the build's round trip read for it); after a script of the filling has
    // run (it may change the contact) it is read again.
    std::unique_ptr<db::Round> round = std::exchange(m_fillAhead, nullptr);
    if (!round || !gridsFilled) {
        round = std::make_unique<db::Round>(cn());
        cardscript::readAhead(*round, cn(), QStringLiteral("ShowCurrentBlank"));
        readContactAhead(*round, id, gridsFilled);
        round->run();
    }
    int scripted = 0;
    runCommand([&] { scripted = execCardEventScript(QStringLiteral("ShowCurrentBlank")); });
    if (scripted != 0) {
        gridsFilled = false;
        round = std::make_unique<db::Round>(cn());
        readContactAhead(*round, id);
        round->run();
    }
    filledContactId = id;
    ++m_fillCount;
    setWindowTitle(cardsReadOnly ? strsCardCaptionReadOnly : strsCardCaption);
    btnSave->setVisible(!cardsReadOnly && !isRolledUp());
    qryContacts->close();
    openContactRow(id);

    qryShowBlank->close();
    qryShowBlank->setParam(QStringLiteral("id_user"), currentUserId);
    qryShowBlank->setParam(QStringLiteral("id_contacts"), id);
    qryShowBlank->open();


    // Looked up by name once: the loop makes no element.
    const QHash<QString, QPointer<QWidget>> byName = elementsByName(surface());
    QSet<QWidget*> filled;
    for (; !qryShowBlank->eof(); qryShowBlank->next()) {
        const QString name = qryShowBlank->fieldByName(QStringLiteral("ComponentName")).toString().trimmed();
        const QString field = qryShowBlank->fieldByName(QStringLiteral("Field")).toString().trimmed();
        QWidget* w = byName.value(name).data();
        if (!w)
            continue;
        filled.insert(w);
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<CardMemo*>(w))
            w->setProperty(kFieldName, field.toLower());
        const QVariant value = qryShowBlank->fieldByName(QStringLiteral("CurrentValue"));
        const bool showButton = db::flagValue(qryShowBlank->fieldByName(QStringLiteral("ShowButton")));
        const bool onlyRead = db::flagValue(qryShowBlank->fieldByName(QStringLiteral("OnlyRead")));
        const QString curType = qryShowBlank->fieldByName(QStringLiteral("CurType")).toString().trimmed();
        auto wholeText = [&] { return value.isNull() ? QString() : value.toString(); };

        if (qobject_cast<QLineEdit*>(w) || qobject_cast<CardMemo*>(w))
            keepStoredText(w, field);
        if (auto* e = qobject_cast<CardButtonEdit*>(w)) {
            e->setText(displayedValue(wholeText(), curType));
            e->setCursorPosition(0);   // a long value shows its beginning
            e->setReadOnly(showButton);
            e->dropsRefused = showButton;
            e->setAcceptDrops(!showButton);
            if (onlyRead) {
                e->setReadOnly(true);
                if (e->buttonVisible())
                    e->buttonReadOnlyHandler = true;
            } else if (e->buttonVisible()) {
                e->buttonReadOnlyHandler = false;
            }
        }
        if (auto* e = qobject_cast<CardLinkEdit*>(w)) {
            e->setText(wholeText());
            e->setCursorPosition(0);
            e->setReadOnly(onlyRead);
        }
        if (auto* m = qobject_cast<CardMemo*>(w)) {
            m->setPlainText(qryContacts->isEmpty() ? QString()
                                                   : qryContacts->fieldByName(field).toString().trimmed());
            m->setReadOnly(onlyRead);
        }
        if (auto* d = qobject_cast<CardDateEdit*>(w)) {
            const QDateTime dt = card::parseCardDate(value.toString());
            d->setDate(dt.isValid() && dt.date() > QDate(1900, 12, 30) ? dt.date() : QDate());
            d->setReadOnly(onlyRead);
            // A date the user may not change offers no calendar.
            d->calendar()->button()->setVisible(!d->isReadOnly());
        }
        if (auto* t = qobject_cast<CardTimeEdit*>(w)) {
            const QDateTime dt = card::parseCardDate(value.toString());
            t->setTime(dt.isValid() && dt.time() != QTime(0, 0) ? dt.time() : QTime());
            t->setReadOnly(onlyRead);
        }
        if (auto* l = qobject_cast<QLabel*>(w); l && !qobject_cast<CardImage*>(w)) {
            if (name.contains(QLatin1String("SqlLabel"))) {
                if (m_sqlLabels.contains(name))
                    fillSqlLabel(l, m_sqlLabels.value(name), id);
            } else {
                l->setText(field);
            }
        }
        if (auto* img = qobject_cast<CardImage*>(w)) {
            try {
                const QString column = img->property("field").toString();
                img->setPicture(qryContacts->isEmpty() ? QByteArray() : qryContacts->fieldByName(column).toByteArray());
            } catch (const std::exception& e) {
                shared::showMessage(strsImageLoad + QStringLiteral("\r\n") + shared::errorText(e));
            }
        }
        checkCardControlsReadOnly(w, showButton, cardsReadOnly, onlyRead);
    }
    // An element that showed a field the user's card no longer has (an
    // administrator deleted it) goes: it would keep the value of the contact
    // shown before.
    const auto shownElements = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : shownElements)
        if (!filled.contains(w) && !w->objectName().isEmpty() && !w->property(kFieldName).toString().isEmpty())
            dropElement(w);
    openContactId = id;
    fillListElements(gridsFilled);

    // The responsible user and state of the contact.
    qryContactTaskTop->close();
    qryContactTaskTop->setParam(QStringLiteral("id_contacts"), openContactId);
    qryContactTaskTop->open();
    auto dateText = [](const QVariant& v) {
        const QDateTime d = v.toDateTime();
        return !v.isNull() && d.isValid() && d.date().year() > 1900 ? d.date().toString(QStringLiteral("dd.MM.yyyy"))
                                                                   : QString();
    };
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
    bindReminders(*qrySelectTask, openContactId);
    qrySelectTask->open();
    aLTask->setFixedHeight(16);
    // Its picture is read when it first shows.
    if (!qrySelectTask->isEmpty() && aLTask->pixmap().isNull())
        aLTask->setPixmap(standardicons::icon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    aLTask->setVisible(!qrySelectTask->isEmpty());
    followContactOnPageTab();
    followContactOnHistoryTab();
    followContactOnMailTab();
    followContactOnOrdersTab();
}

void ContactCardWindow::fillSqlLabel(QLabel* label, QString sql, int contactId)
{
    // The administrator's statement runs as written, for the contact (read
    // ahead with the contact's round when the card fills).
    db::Query q = sqlLabelQuery(cn(), std::move(sql), contactId);
    try {
        q.open();
        const auto res = q.result();
        label->setText(!q.isEmpty() && res->columnCount() > 0 ? res->text(0, 0) : QString());
        if (!q.isEmpty() && res->columnCount() > 1) {
            const QColor c = colorcodec::fromName(res->text(0, 1));
            if (c.isValid())
                setFontColor(label, c);
        }
    } catch (const db::DbError& err) {
        // An administrator's label statement: the label shows empty, the
        // card's values are all there.
        logDbError(lcCard(), err, Q_FUNC_INFO);
        label->setText(QString());
    }
}

void ContactCardWindow::refreshSqlLabel(const QString& element)
{
    auto* label = qobject_cast<QLabel*>(this->element(element));
    if (!label || openContactId <= 0)
        return;
    db::Query q(cn(), QStringLiteral("select coalesce(SqlLabel, '') as Res from contacts_design "
                                      "where id_user = :@id_user and lower(trim(Component)) = 'sqllabel' "
                                      "and lower(trim(Component) || cast(NumberName as varchar(10))) = lower(:@name)"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("name"), element.trimmed());
    q.open();
    if (q.isEmpty())
        return;
    const QString sql = q.fieldByName(QStringLiteral("Res")).toString();
    m_sqlLabels.insert(label->objectName(), sql);
    fillSqlLabel(label, sql, openContactId);
}

void ContactCardWindow::checkCardControlsReadOnly(QWidget* control, bool showButton, bool cardReadOnly, bool onlyRead)
{
    if (auto* e = qobject_cast<CardButtonEdit*>(control)) {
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
    if (auto* img = qobject_cast<CardImage*>(control)) {
        for (QAction* a : img->actions())
            a->setEnabled(!cardReadOnly && !onlyRead);
        return;
    }
    if (auto* p = qobject_cast<CardGridPanel*>(control)) {
        // The tag is what the build decided: the user's rights for a link
        // grid, the design's read-only flag for a value table.
        QWidget* bar = p->toolBar();
        bar->setVisible(!cardReadOnly && !onlyRead && bar->property("tag").toInt() == 1);
    }
}

void ContactCardWindow::editButtonClicked(CardButtonEdit* edit)
{
    // The guide picker writes the chosen value itself; the card then refreshes.
    GuidePickerDialog* w = GuidePickerDialog::instance();
    if (!w)
        w = new GuidePickerDialog;
    w->editedFieldName = edit->objectName();
    w->targetContactId = openContactId;
    w->fromCard = true;
    w->onApplied = [this] {
        try {
            refreshAfterWrite();
        } catch (const db::DbError& err) {
            // The value is written; refreshAfterWrite tells its own failures.
            logDbError(lcCard(), err, Q_FUNC_INFO);
        }
    };
    // The placeholders of a value's script: the active tab and its page row.
    w->currentPage = [this](QString& name, qint64& row) {
        if (QWidget* tab = pageControl() ? pageControl()->currentWidget() : nullptr)
            name = tab->objectName();
        if (CardPageTab* page = activePageTab())
            row = page->currentRowId() > 0 ? page->currentRowId() : -1;
    };
    try {
        w->exec();
    } catch (const db::DbError& e) {
        w->hide();
        shared::showMessage(shared::dbErrorText(e));
    }
}

void ContactCardWindow::readOnlyEditButtonClicked()
{
    shared::showMessage(strsReadOnlyField);
}
