// Writing what the user typed: entering an element, leaving it, and the
// value written with its journal row.
#include "card/ContactCardWindowShared.h"
#include "card/ColleagueConflict.h"
#include "platform/widgets/DateCodec.h"

#include "shell/Abort.h"
#include "shell/CardServices.h"
#include "shell/Messages.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"

#include <QFontMetrics>
#include <QTabBar>
#include <QTabWidget>
#include <QMouseEvent>
#include <QWheelEvent>

using namespace cardunit;

// ---------------------------------------------------------------------------
// Entering and leaving the elements

namespace {

QString elementText(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w))
        return m->toPlainText();
    return QString();
}

// The element's text is still what it was when the user entered it: nothing
// was typed, so the stored value (perhaps written meanwhile by another user)
// stays as it is.
bool untouched(const QWidget* w)
{
    const QVariant entered = w->property(kEnterText);
    return entered.isValid() && entered.toString() == elementText(w);
}

// A stored value as the card compares it with an element's text.
QString valueText(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double: return datecodec::numberText(v.toDouble());
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    default: return v.toString();
    }
}

// A date typed as the card shows it (dd.MM.yyyy), with or without a time of
// day: the date is invalid when unreadable, the time when none was typed.
struct TypedDate {
    QDate date;
    QTime time;
};
TypedDate readDate(const QString& text)
{
    const auto typed = datecodec::dateTimeFromText(text);
    if (!typed)
        return {};
    return {typed->date(), text.contains(QLatin1Char(':')) ? typed->time() : QTime()};
}

// A time typed as hours and minutes (blanks of the input mask read as
// zeros); invalid when unreadable.
QTime readTime(QString text)
{
    text.replace(QLatin1Char(' '), QLatin1Char('0'));
    QTime t = QTime::fromString(text, QStringLiteral("H:mm"));
    if (!t.isValid())
        t = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    return t;
}

const QDate kZeroDate(1899, 12, 30);
const QDate kEmptyDate(1900, 12, 30);

// SQLSTATEs of a value the save routines refuse (their message says why and
// is shown as it is): the contact is gone, the text is longer than its column;
// the rights refuse it (the contact is not seen, the field is hidden or read
// only, or was dropped: TXR01-TXR04, and the rights' own 42501 texts).
const QLatin1String kContactGone("TXC01");
const QLatin1String kTooLong("22001");
const QLatin1String kRightsRefusal("TXR");
const QLatin1String kRefused("42501");
// A colleague changed the value since the card read it (FieldChangeConflict).
const QLatin1String kChangedMeanwhile("TXC02");
// The element's field was deleted meanwhile (ContactFieldWriteCheck, the
// save routines).
const QLatin1String kFieldGone("TXR04");
// A text with the character NUL, refused by the database layer or the server.
const QLatin1String kNulCharacter("22021");

// The message of a refused write: the routine's own text where it explains
// the refusal, otherwise `prefix` and the server's text.
QString refusalText(const db::DbError& e, const QString& prefix)
{
    if (e.sqlState() == kContactGone || e.sqlState() == kTooLong || e.sqlState().startsWith(kRightsRefusal)
        || e.sqlState() == kRefused)
        return shared::dbErrorText(e);
    if (e.sqlState() == kNulCharacter)
        return strsNulCharacter;
    return prefix + shared::dbErrorText(e);
}

bool hasNul(const QString& text)
{
    return text.contains(QChar(0));
}

// A read a save needs, run again once the connection is back when the
// server went away under it (a read is safe to repeat).
template <typename F>
auto readAgainAfterLoss(db::Connection& c, F&& read)
{
    const bool onItsOwn = !c.inTransaction();
    for (;;) {
        try {
            return read();
        } catch (const db::DbError& e) {
            if (!e.connectionLost() || !onItsOwn || !lostconnection::restore(c))
                throw;
        }
    }
}

} // namespace

bool ContactCardWindow::isEditing(const QWidget* element)
{
    return element && element->property(kEditing).toBool();
}

int ContactCardWindow::textWidth(const QLineEdit* control)
{
    return QFontMetrics(control->font()).horizontalAdvance(control->text());
}

void ContactCardWindow::bindElement(QWidget* w)
{
    w->installEventFilter(this);
}

bool ContactCardWindow::eventFilter(QObject* o, QEvent* e)
{
    switch (e->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->parentWidget() != surface())
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        try {
            if (e->type() == QEvent::FocusIn && !isEditing(w))
                elementEnter(w);
            // Losing the window or opening a popup does not leave the element;
            // the card's deactivation writes it.
            else if (e->type() == QEvent::FocusOut && isEditing(w) && reason != Qt::ActiveWindowFocusReason
                     && reason != Qt::PopupFocusReason)
                elementLeave(w);
        } catch (const EAbort&) {
        } catch (const db::DbError& err) {
            // The element's own save tells its refusals; anything else the
            // server refused on entering or leaving it is told here.
            logDbError(lcCard(), err, Q_FUNC_INFO);
            shared::showMessage(shared::dbErrorText(err));
        }
        break;
    }
    case QEvent::MouseMove:
        if (auto* link = qobject_cast<CardLinkEdit*>(o)) {
            // While a link is edited the hand shows over its text only.
            const bool overText = static_cast<QMouseEvent*>(e)->position().x() < textWidth(link);
            link->setCursor(isEditing(link) && overText ? Qt::PointingHandCursor : Qt::ArrowCursor);
        }
        break;
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::MouseButtonPress:
        if (auto* link = qobject_cast<CardLinkEdit*>(o))
            hyperLinkDownText = link->text();
        // A click on the title bar (the window's own, or the card's caption
        // strip) leaves the element being edited, which writes its value;
        // moving the window follows as usual.
        if ((e->type() == QEvent::NonClientAreaMouseButtonPress && o == this)
            || (e->type() == QEvent::MouseButtonPress && o == pnlCaption)) {
            if (tabsheetContactsPlus->currentIndex() == 0 && !cardDesignMode)
                secretPanel->setFocus(Qt::MouseFocusReason);
        }
        break;
    case QEvent::Wheel: {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->window() != this || !isVisible())
            break;
        auto* we = static_cast<QWheelEvent*>(e);
        // A wheel event passes here once for every widget it propagates to:
        // the same event again on a parent of the widget that had it.
        const bool propagated = e == m_lastWheel && we->timestamp() == m_lastWheelTime && m_lastWheelReceiver
                                && m_lastWheelReceiver != w && w->isAncestorOf(qobject_cast<QWidget*>(m_lastWheelReceiver));
        m_lastWheel = e;
        m_lastWheelTime = we->timestamp();
        m_lastWheelReceiver = w;
        if (propagated)
            break;
        // The axis turned the most: a tilted wheel or a sideways touchpad
        // stroke steps as the wheel does.
        const QPoint angle = we->angleDelta();
        const int delta = qAbs(angle.x()) > qAbs(angle.y()) ? angle.x() : angle.y();
        try {
            if (formMouseWheel(delta))
                return true;
        } catch (const EAbort&) {
            return true;
        } catch (const db::DbError& err) {
            // The wheel steps to another contact: a refused step is told.
            logDbError(lcCard(), err, Q_FUNC_INFO);
            shared::showMessage(shared::dbErrorText(err));
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(o, e);
}

void ContactCardWindow::elementEnter(QWidget* w)
{
    if (auto* m = qobject_cast<CardMemo*>(w))
        memoEntered(m);
    else if (auto* l = qobject_cast<CardLinkEdit*>(w))
        linkEditEntered(l);
    else if (qobject_cast<CardDateEdit*>(w) || qobject_cast<CardTimeEdit*>(w))
        buttonEditEntered(w);
    else if (qobject_cast<CardButtonEdit*>(w))
        editEntered(w);
}

void ContactCardWindow::elementLeave(QWidget* w)
{
    if (auto* m = qobject_cast<CardMemo*>(w))
        memoLeft(m);
    else if (auto* l = qobject_cast<CardLinkEdit*>(w))
        linkEditLeft(l);
    else if (auto* d = qobject_cast<CardDateEdit*>(w))
        dateEditLeft(d);
    else if (auto* t = qobject_cast<CardTimeEdit*>(w))
        timeEditLeft(t);
    else if (auto* b = qobject_cast<CardButtonEdit*>(w))
        buttonEditLeft(b);
}

// An element being edited has a border and a white background; left, it
// gets back its own background.
void ContactCardWindow::setEditLook(QWidget* w, bool editing)
{
    QPalette pal = w->palette();
    if (editing) {
        w->setProperty(kSavedColor, pal.color(QPalette::Base));
        w->setProperty(kEnterText, elementText(w));
        pal.setColor(QPalette::Base, Qt::white);
    } else {
        const QColor saved = w->property(kSavedColor).value<QColor>();
        if (saved.isValid())
            pal.setColor(QPalette::Base, saved);
        w->setProperty(kEnterText, QVariant());
    }
    w->setPalette(pal);
    w->setProperty(kEditing, editing);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setFrame(editing);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setFrameShape(editing ? QFrame::StyledPanel : QFrame::NoFrame);
}

void ContactCardWindow::editEntered(QWidget* edit)
{
    if (cardDesignMode)
        return;
    setEditLook(edit, true);
}

void ContactCardWindow::buttonEditEntered(QWidget* edit)
{
    if (cardDesignMode)
        return;
    edit->setCursor(Qt::ArrowCursor);
    setEditLook(edit, true);
}

void ContactCardWindow::memoEntered(CardMemo* memo)
{
    if (cardDesignMode)
        return;
    setEditLook(memo, true);
    m_noMemoInEdit = false;
}

void ContactCardWindow::linkEditEntered(CardLinkEdit* edit)
{
    if (cardDesignMode)
        return;
    edit->setCursor(Qt::PointingHandCursor);
    m_noEditInEdit = false;
    edit->setProperty("cardSavedFontColor", edit->palette().color(QPalette::Text));
    edit->setProperty("cardSavedFont", edit->font());
    setEditLook(edit, true);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, Qt::blue);
    edit->setPalette(pal);
    QFont f = edit->font();
    f.setUnderline(true);
    edit->setFont(f);
}

QVariant ContactCardWindow::oldValue(const QString& element, bool* found)
{
    db::Query q(cn(), QStringLiteral("exec SELECT_OLD_VALUE :@id_contacts, :@ComponentName, :@id_user"));
    q.setParam(QStringLiteral("id_contacts"), openContactId);
    q.setParam(QStringLiteral("ComponentName"), element);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    if (found)
        *found = !q.isEmpty();
    return q.isEmpty() ? QVariant() : q.fieldByName(QStringLiteral("FIELD_VALUE"));
}

void ContactCardWindow::refreshAfterWrite(QWidget* element, bool written)
{
    QString failure;
    try {
        cardHost().refreshList();
    } catch (const db::DbError& e) {
        logDbError(lcCard(), e, Q_FUNC_INFO);
        failure = shared::dbErrorText(e);
    }
    try {
        // The contact's row is read anew: memos and pictures show what was written.
        qryContacts->close();
        showCurrentBlank();
    } catch (const db::DbError& e) {
        logDbError(lcCard(), e, Q_FUNC_INFO);
        if (failure.isEmpty())
            failure = shared::dbErrorText(e);
        if (element)
            showStoredValue(element);
    }
    // After a refused value the user has had the refusal; nothing else to say.
    if (!failure.isEmpty() && written)
        shared::showMessage(strsSavedRefreshFailed + QStringLiteral("\r\r") + failure);
}

void ContactCardWindow::showStoredValue(QWidget* element)
{
    // When even this read fails the element keeps its text, which is the
    // value just written.
    runCommand([&] {
        const QVariant v = oldValue(element->objectName());
        if (auto* d = qobject_cast<CardDateEdit*>(element)) {
            const QDateTime dt = v.toDateTime();
            d->setDate(!v.isNull() && dt.isValid() && dt.date() > kEmptyDate ? dt.date() : QDate());
        } else if (auto* t = qobject_cast<CardTimeEdit*>(element)) {
            const QDateTime dt = v.toDateTime();
            t->setTime(!v.isNull() && dt.isValid() && dt.time() != QTime(0, 0) ? dt.time() : QTime());
        } else if (auto* m = qobject_cast<CardMemo*>(element)) {
            m->setPlainText(valueText(v).trimmed());
        } else if (auto* e = qobject_cast<QLineEdit*>(element)) {
            e->setText(valueText(v));
        }
    });
}

void ContactCardWindow::checkDuplicatesAfterLeave(const QString& element, const QString& text, bool written)
{
    try {
        runDuplicateCheck(element, text);
    } catch (const db::DbError& e) {
        logDbError(lcCard(), e, Q_FUNC_INFO);
        shared::showMessage((written ? strsSavedCheckFailed : strsCheckFailed) + QStringLiteral("\r\r")
                                    + shared::dbErrorText(e));
    }
}

void ContactCardWindow::runDuplicateCheck(const QString& element, const QString& text)
{
    if (!duplicateCheck)
        return;
    db::Query q(cn(), QStringLiteral("exec SELECT_FIELD_CHECK :@ComponentName, :@id_user"));
    q.setParam(QStringLiteral("ComponentName"), element);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    if (!q.isEmpty() && !q.fieldByName(QStringLiteral("FieldName")).toString().isEmpty()
        && q.fieldByName(QStringLiteral("FieldCheck")).toInt() == 1 && !text.isEmpty())
        duplicateCheck(element, text);
}

void ContactCardWindow::showSaveError(QWidget* w, const QString& text)
{
    m_saveOutcome.notWritten << w->property(kFieldCaption).toString();
    shared::showMessage(text);
    w->setFocus(Qt::OtherFocusReason);
}

QDateTime ContactCardWindow::shownDateTime(QWidget* element)
{
    QDateTime shown(kZeroDate, QTime(0, 0));
    const QVariant stored = element->property(kStoredText);
    QVariant v;
    if (stored.isValid())
        v = stored.toString().isEmpty() ? QVariant() : QVariant(QDateTime::fromString(
                stored.toString().trimmed().replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODateWithMs));
    else
        v = oldValue(element->objectName());   // the card has no value of its own for it
    if (!v.isNull() && v.toDateTime().isValid())
        shown = v.toDateTime();
    return shown;
}

bool ContactCardWindow::saveDateTime(QWidget* element, const QDate& date, const QTime& time)
{
    const QString mine = !date.isValid() ? time.toString(QStringLiteral("HH:mm"))
                         : date <= kEmptyDate ? QString()
                         : time.isValid()     ? datecodec::dateTimeText(QDateTime(date, time))
                                              : datecodec::dateText(date);
    return writeUnlessChanged(element, mine, QStringLiteral("exec UPDATE_EDIT_Date :@y, :@m, :@d, :@h, :@mi, :@s, :@ms, "),
                              [&](db::Query& q) {
        // The part the user did not change stays as stored.
        const QDateTime shown = shownDateTime(element);
        const QDate d = date.isValid() ? date : shown.date();
        const QTime t = !date.isValid() || time.isValid() ? time : shown.time();
        q.setParam(QStringLiteral("y"), d.year());
        q.setParam(QStringLiteral("m"), d.month());
        q.setParam(QStringLiteral("d"), d.day());
        q.setParam(QStringLiteral("h"), t.hour());
        q.setParam(QStringLiteral("mi"), t.minute());
        q.setParam(QStringLiteral("s"), t.second());
        q.setParam(QStringLiteral("ms"), t.msec());
    });
}

void ContactCardWindow::keepStoredText(QWidget* element, const QString& field)
{
    QVariant stored;
    const db::ResultPtr row = qryContacts->isOpen() && !qryContacts->isEmpty() ? qryContacts->result() : nullptr;
    if (const int col = row ? row->columnIndex(field) : -1; col >= 0) {
        const int at = qryContacts->recNo();
        stored = row->isNull(at, col) ? QString() : row->text(at, col);
    }
    element->setProperty(kStoredText, stored);
}

bool ContactCardWindow::writeUnlessChanged(QWidget* element, const QString& routine, const QString& value)
{
    return writeUnlessChanged(element, value, QStringLiteral("exec %1 :@Value, ").arg(routine),
                              [&](db::Query& q) { q.setParam(QStringLiteral("Value"), value); });
}

bool ContactCardWindow::writeUnlessChanged(QWidget* element, const QString& mine, const QString& call,
                                      const std::function<void(db::Query&)>& bindValue)
{
    // A save that runs on its own is one statement of the server's, done
    // whole or not at all, and done again safely: where the first one was
    // stored before the connection broke, the repeat finds the user's value
    // already there, which the routine takes as no colleague's change.
    const bool onItsOwn = !cn().inTransaction();
    const QString caption = element->property(kFieldCaption).toString();
    for (;;) {
        const QVariant stored = element->property(kStoredText);
        try {
            db::Query q(cn(), call + QStringLiteral(":@ComponentName, :@id_contacts, :@id_user, :@Expected, :@CheckExpected"));
            bindValue(q);
            q.setParam(QStringLiteral("ComponentName"), element->objectName());
            q.setParam(QStringLiteral("id_contacts"), openContactId);
            q.setParam(QStringLiteral("id_user"), currentUserId);
            q.setParam(QStringLiteral("Expected"), stored.toString().isNull() ? QVariant() : stored);
            q.setParam(QStringLiteral("CheckExpected"), stored.isValid() ? 1 : 0);
            q.execSQL();
            m_saveOutcome.written << caption;
            return true;
        } catch (const db::DbError& e) {
            if (e.connectionLost()) {
                // The caller names the value as the user typed it.
                if (onItsOwn && lostconnection::restore(cn()))
                    continue;
                throw;
            }
            if (e.sqlState() == kFieldGone) {
                // An administrator deleted the field while the card showed
                // it: the user is told, and the card drops the element.
                m_saveOutcome.notWritten << caption;
                shared::showMessage(colleague::fieldDeleted(caption));
                dropElement(element);
                return false;
            }
            if (e.sqlState() != kChangedMeanwhile)
                throw;
            // The card shows the colleague's value behind the question and
            // keeps it as the one the user has seen.
            qryContacts->close();
            showCurrentBlank();
            if (!colleague::writeMineOver(e.message(), mine)) {
                m_saveOutcome.keptColleagues << caption;
                return false;
            }
        }
    }
}

bool ContactCardWindow::saveText(QLineEdit* edit)
{
    const QString name = edit->objectName();
    QString text = edit->text();
    // A number is read as the card shows it ("1 234,75") and reaches the
    // server in its plain form; what is no number is refused here, in words
    // that name the field.
    if (!text.trimmed().isEmpty()) {
        const QString type = readAgainAfterLoss(cn(), [&] { return shared::fieldType(name); }).toLower();
        static const QStringList decimalTypes = {QStringLiteral("float"), QStringLiteral("money"),
                                                 QStringLiteral("smallmoney"), QStringLiteral("real"),
                                                 QStringLiteral("numeric"), QStringLiteral("decimal")};
        static const QStringList wholeTypes = {QStringLiteral("int"), QStringLiteral("bigint"),
                                               QStringLiteral("smallint"), QStringLiteral("tinyint")};
        const QString field = edit->property(kFieldCaption).toString();
        QString refusal;
        if (decimalTypes.contains(type)) {
            if (const auto plain = datecodec::numberPlainText(text))
                text = *plain;
            else
                refusal = datecodec::numberRefusal(field, text);
        } else if (wholeTypes.contains(type)) {
            if (const auto whole = datecodec::wholeFromText(text))
                text = QString::number(*whole);
            else
                refusal = datecodec::wholeRefusal(field, text);
        }
        if (!refusal.isEmpty()) {
            showStoredValue(edit);
            showSaveError(edit, refusal + QStringLiteral(" Изменения не внесены."));
            return false;
        }
    }
    try {
        return writeUnlessChanged(edit, QStringLiteral("UPDATE_EDIT"), text);
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        showStoredValue(edit);
        showSaveError(edit, refusalText(e, strsWrongType + QStringLiteral("\r\r")));
        return false;
    }
    return true;
}

void ContactCardWindow::writeChangedText(QLineEdit* edit, const QString& errorPrefix)
{
    const QString name = edit->objectName();
    bool written = false;
    try {
        // The server would cut the text at the character NUL: it is refused.
        if (hasNul(edit->text())) {
            showStoredValue(edit);
            showSaveError(edit, strsNulCharacter);
            return;
        }
        written = saveText(edit);
    } catch (const db::DbError& e) {
        // The typed text stays in the element, named at the program's end.
        if (e.connectionLost()) {
            noteLostSave(edit, edit->text());
            throw;
        }
        showStoredValue(edit);
        showSaveError(edit, refusalText(e, errorPrefix));
        return;
    }
    // The list and the card are refreshed whether the value was written or
    // refused; a written value stays whatever fails from here on.
    refreshAfterWrite(edit, written);
    checkDuplicatesAfterLeave(name, edit->text().trimmed(), written);
}

void ContactCardWindow::buttonEditLeft(CardButtonEdit* edit)
{
    m_noEditInEdit = true;
    if (cardDesignMode)
        return;
    const bool typed = !untouched(edit);
    setEditLook(edit, false);
    // A guide field is written by its guide picker only.
    if (cardsReadOnly || !typed || edit->buttonVisible())
        return;
    writeChangedText(edit, strsWrongType + QLatin1Char('\r') + strsDetails + QLatin1Char('\r'));
}

void ContactCardWindow::linkEditLeft(CardLinkEdit* edit)
{
    m_noEditInEdit = true;
    edit->setCursor(Qt::ArrowCursor);
    skipNextLinkClick = true;
    if (cardDesignMode)
        return;
    const bool typed = !untouched(edit);
    setEditLook(edit, false);
    QPalette pal = edit->palette();
    const QColor fontColor = edit->property("cardSavedFontColor").value<QColor>();
    if (fontColor.isValid())
        pal.setColor(QPalette::Text, fontColor);
    edit->setPalette(pal);
    if (edit->property("cardSavedFont").isValid())
        edit->setFont(edit->property("cardSavedFont").value<QFont>());
    if (!typed)
        return;
    writeChangedText(edit, strsWrongType + QStringLiteral("\r\r"));
}

void ContactCardWindow::memoLeft(CardMemo* memo)
{
    if (cardDesignMode)
        return;
    m_noMemoInEdit = true;
    const bool typed = !untouched(memo);
    setEditLook(memo, false);
    if (cardsReadOnly)
        return;
    const QString name = memo->objectName();
    bool written = false;
    try {
        const QString text = memo->toPlainText().trimmed();
        if (typed) {
            if (hasNul(text)) {
                showStoredValue(memo);
                showSaveError(memo, strsNulCharacter);
                return;
            }
            // One routine reads the old value under the row lock, writes the
            // text whole (or refuses it) and journals the change.
            written = writeUnlessChanged(memo, QStringLiteral("UPDATE_EDIT_Memo"), text);
        }
    } catch (const db::DbError& e) {
        if (e.connectionLost()) {
            noteLostSave(memo, memo->toPlainText().trimmed());
            throw;
        }
        showStoredValue(memo);
        showSaveError(memo, refusalText(e, strsWrongType + QStringLiteral("\r\r")));
        return;
    }
    if (typed)
        refreshAfterWrite(memo, written);
    checkDuplicatesAfterLeave(name, memo->toPlainText().trimmed(), written);
}

void ContactCardWindow::dateEditChanged(CardDateEdit* edit)
{
    if (cardDesignMode || untouched(edit))
        return;
    QDateTime old(kZeroDate, QTime(0, 0));
    try {
        old = readAgainAfterLoss(cn(), [&] { return shownDateTime(edit); });
        // An empty field clears the date; a text that is no date is refused
        // and the stored date stays.
        const QString typed = edit->text().trimmed();
        const TypedDate read = typed.isEmpty() ? TypedDate{kZeroDate, QTime()} : readDate(typed);
        QDate date = read.date;
        if (!date.isValid()) {
            edit->setDate(old.date() > kEmptyDate ? old.date() : QDate());
            showSaveError(edit, datecodec::dateRefusal(edit->property(kFieldCaption).toString(), typed)
                                    + QStringLiteral(" Изменения не внесены."));
            return;
        }
        if (old.date() == date && (!read.time.isValid() || old.time() == read.time))
            return;
        // Clearing the date writes the card's empty date; the time of day
        // stays unless one was typed with the date.
        if (date <= kEmptyDate)
            date = kEmptyDate;
        saveDateTime(edit, date, read.time);
    } catch (const db::DbError& err) {
        if (err.connectionLost())
            noteLostSave(edit, edit->text().trimmed());
        logDbError(lcCard(), err, Q_FUNC_INFO);
        edit->setDate(old.date() > kEmptyDate ? old.date() : QDate());
        showSaveError(edit, err.sqlState() == kContactGone ? err.message() : strsNotSaved);
        return;
    }
    refreshAfterWrite(edit);
}

void ContactCardWindow::datePicked(CardDateEdit* edit, const QDate& date)
{
    if (cardDesignMode)
        return;
    edit->setDate(date);
    dateEditChanged(edit);
    // Still being edited, the element is left later with nothing more to write.
    if (isEditing(edit))
        edit->setProperty(kEnterText, edit->text());
}

void ContactCardWindow::leaveDateTimeEdit(QWidget* edit, const std::function<void()>& writeChange)
{
    m_noEditInEdit = true;
    if (cardDesignMode)
        return;
    const QVariant entered = edit->property(kEnterText);
    setEditLook(edit, false);
    // The comparison with the entered text still needs it.
    edit->setProperty(kEnterText, entered);
    writeChange();
    edit->setProperty(kEnterText, QVariant());
}

void ContactCardWindow::dateEditLeft(CardDateEdit* edit)
{
    leaveDateTimeEdit(edit, [&] { dateEditChanged(edit); });
    // (An element whose field was deleted meanwhile has left the card.)
    if (!cardDesignMode && !edit->objectName().isEmpty())
        doScriptCardDateExit(edit->objectName(), true);
}

void ContactCardWindow::timeEditChanged(CardTimeEdit* edit)
{
    if (cardDesignMode || untouched(edit))
        return;
    QDateTime old(kZeroDate, QTime(0, 0));
    try {
        old = readAgainAfterLoss(cn(), [&] { return shownDateTime(edit); });
        // An empty field is midnight; a text that is no time is refused and
        // the stored time stays.
        const QString typed = edit->text().trimmed();
        QTime time = typed.isEmpty() ? QTime(0, 0) : readTime(typed);
        if (!time.isValid()) {
            edit->setTime(old.time() != QTime(0, 0) ? old.time() : QTime());
            showSaveError(edit, strsBadTime.arg(edit->property(kFieldCaption).toString(), typed));
            return;
        }
        edit->setTime(time);
        if (time == old.time())
            return;
        // The stored date stays; only the time of day changes.
        saveDateTime(edit, QDate(), time);
    } catch (const db::DbError& err) {
        if (err.connectionLost())
            noteLostSave(edit, edit->text().trimmed());
        logDbError(lcCard(), err, Q_FUNC_INFO);
        edit->setTime(old.time());
        showSaveError(edit, err.sqlState() == kContactGone ? err.message() : strsNotSaved);
        return;
    }
    refreshAfterWrite(edit);
}

void ContactCardWindow::timeEditLeft(CardTimeEdit* edit)
{
    leaveDateTimeEdit(edit, [&] { timeEditChanged(edit); });
}

void ContactCardWindow::noteLostSave(const QWidget* element, const QString& value)
{
    const QString caption = element->property(kFieldCaption).toString();
    const lostconnection::UnsavedValue lost{openContactId, caption.isEmpty() ? element->objectName() : caption, value, {}};
    for (const lostconnection::UnsavedValue& v : std::as_const(m_lostSaves))
        if (v.contactId == lost.contactId && v.field == lost.field && v.value == lost.value)
            return;
    m_lostSaves.append(lost);
}

QList<lostconnection::UnsavedValue> ContactCardWindow::unsavedValues() const
{
    QList<lostconnection::UnsavedValue> values = m_lostSaves;
    if (cardDesignMode || cardsReadOnly)
        return values;
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        if (!isEditing(w) || untouched(w))
            continue;
        const QString field = w->property(kFieldCaption).toString();
        values.append({openContactId, field.isEmpty() ? w->objectName() : field, elementText(w).trimmed(), {}});
    }
    return values;
}

bool ContactCardWindow::savePendingEdit()
{
    if (tbForEdit->currentIndex() != 0 || cardDesignMode)
        return false;
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus || qobject_cast<CardGridPanel*>(w) || !isEditing(w))
            continue;
        const QString name = w->objectName();
        if (auto* d = qobject_cast<CardDateEdit*>(w); d && name.contains(QLatin1String("DateEdit"))) {
            // A date that cannot be read stays as typed: saving refuses it
            // with its message instead of clearing the date.
            if (const QDate date = readDate(d->text()).date; date.isValid())
                d->setDate(date);
            dateEditChanged(d);
            secretPanel->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (!name.contains(QLatin1String("Edit")))
            continue;
        auto* e = qobject_cast<QLineEdit*>(w);
        if (!e)
            continue;
        auto* b = qobject_cast<CardButtonEdit*>(w);
        const bool changed = !untouched(w) && (!b || !b->buttonVisible());
        elementLeave(w);
        if (changed)
            secretPanel->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void ContactCardWindow::dropElement(QWidget* element)
{
    if (element->hasFocus())
        secretPanel->setFocus(Qt::OtherFocusReason);
    element->setProperty(kEditing, false);
    surface()->forget(element);
    // Nameless, no lookup of the card finds it before it is gone.
    element->setObjectName(QString());
    element->hide();
    element->deleteLater();
}
