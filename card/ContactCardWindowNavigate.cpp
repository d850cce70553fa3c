// Leaving the card (closing, deactivation, the required fields), stepping
// between the list's contacts, rolling up, and the card's event scripts.
#include "card/CardGrabHandles.h"
#include "card/CardMailTab.h"
#include "card/MainCardServices.h"
#include "card/ContactCardWindowShared.h"

#include "platform/registry/Registry.h"
#include "platform/widgets/StandardIcons.h"
#include "shell/Abort.h"
#include "shell/CardEventScript.h"
#include "shell/CardServices.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/Swallow.h"

#include <utility>
#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using namespace cardunit;

namespace {

// The open contact's script of a card event, filled in; empty when there is none.
QString eventScript(const QString& event)
{
    const cardscript::EventScript s = cardscript::find(cn(), event);
    return s ? cardscript::filled(s.text, openContactId) : QString();
}

// The contact whose card the leave control watches; 0: none.
void watchLeaving(int contactId)
{
    if (shared::Module* module = shared::Module::instance())
        module->controlContactId = contactId;
}

} // namespace

void ContactCardWindow::closeEvent(QCloseEvent* e)
{
    // The element being edited is written before the required fields are
    // checked, as leaving it would.
    if (QWidget* f = QApplication::focusWidget(); f && f->parentWidget() == surface() && isEditing(f))
        secretPanel->setFocus(Qt::OtherFocusReason);
    if (!formCloseQuery()) {
        e->ignore();
        return;
    }
    finishOnClose();
    e->accept();
}

void ContactCardWindow::finishOnClose()
{
    {
        Registry reg(QStringLiteral("TypeScrollMainTable"));
        const QString v = reg.readString(QStringLiteral("No"));
        listWheelDisabled = !v.isEmpty() && v != QLatin1String("0");
    }
    if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f))
        f->clearFocus();
    const bool layoutChanged = cardLayoutChanged;
    try {
        secretPanel->horizontalScrollBar()->setValue(0);
        secretPanel->verticalScrollBar()->setValue(0);
        m_cardShown = false;
        if (cardDesignMode)
            leaveDesignMode(true);
        if (layoutChanged) {
            // "Да" stores the layout and the window's place; "Нет" throws the
            // layout away.
            if (askSaveLayout() == Answer::Yes)
                saveForm();
            cardHost().designChanged();
        } else {
            saveForm();
        }
        deletedElementNames.clear();
    } catch (const db::DbError& err) {
        // The card's layout and place kept on closing: it opens at what was
        // stored before.
        logDbError(lcCard(), err, Q_FUNC_INFO);
    } catch (const EAbort&) {
    }
    if (m_mailTab)
        runCommand([this] { m_mailTab->finishOnClose(); });
    // The card's open mark and the tabs' layouts kept: the next opening goes without them.
    logOnly(lcCard(), [] { recordCardClosed(); });
    logOnly(lcCard(), [this] { saveRegAllPages(); });
    m_switchingMode = true;
    tbForEdit->setCurrentIndex(0);
    m_switchingMode = false;
    cardDesignMode = false;
    runCommand([this] {
        execCardEventScript(QStringLiteral("CLOSE"));
        if (execRefreshEventScript() == 1)
            cardHost().refreshList();
    });
    if (layoutChanged) {
        // A changed design is built anew by the next opening.
        cardLayoutChanged = false;
        forgetInstance();
        deleteLater();
    }
}

void ContactCardWindow::saveForm()
{
    // A rolled-up card is stored as it was before rolling up.
    const bool rolled = isRolledUp();
    int height = rolled ? rolledClientHeight : this->height();
    const int width = rolled ? rolledClientWidth : this->width();
    const int left = rolled ? x() + this->width() - rolledClientWidth : x();   // x(): the frame's left
    if (pnlBottom && pnlBottom->isVisible())
        height -= pnlBottom->height();
    const qlonglong treeId = cardHost().focusedFolderId();
    db::Query q(cn(), QStringLiteral("exec SAVE_POSITION_FORMS :@FormName, :@X, :@Y, :@Width, :@Height, :@id_user, "
                                      ":@FormOpen, :@NumberPage, :@intID_Contacts, :@TreeListColumnId, :@WidthTree"));
    q.setParam(QStringLiteral("FormName"), QStringLiteral("frmContacts"));
    q.setParam(QStringLiteral("X"), left);
    q.setParam(QStringLiteral("Y"), y());
    q.setParam(QStringLiteral("Width"), width);
    q.setParam(QStringLiteral("Height"), height);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("FormOpen"), true);
    q.setParam(QStringLiteral("NumberPage"), tabsheetContactsPlus->currentIndex());
    q.setParam(QStringLiteral("intID_Contacts"), openContactId);
    q.setParam(QStringLiteral("TreeListColumnId"), treeId);
    q.setParam(QStringLiteral("WidthTree"), 50);
    q.execSQL();
}

void ContactCardWindow::newPositionScrollBar()
{
    const bool scroll = !cardScrollingOff;
    surface()->setMinimumSize(scroll ? surface()->extent() : QSize(0, 0));
    const auto policy = scroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    secretPanel->setHorizontalScrollBarPolicy(policy);
    secretPanel->setVerticalScrollBarPolicy(policy);
}

void ContactCardWindow::showDeleteComponent()
{
    stretchHandle->detach();
    // What was deleted since the last save comes back with the rebuild.
    deletedElementNames.clear();
    surface()->hide();
    db::Query q(cn(), QStringLiteral("delete from contacts_design where id_user=:@id_user and ItIsNewElement=1"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.execSQL();
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children)
        if (w != pbPoint && w != stretchHandle)
            delete w;
    surface()->clearPlaces();
    createContacts();
    surface()->show();
}


// ---------------------------------------------------------------------------
// Contact navigation keys

void ContactCardWindow::keyPressEvent(QKeyEvent* e)
{
    // Enter on the rolled-up card opens the list's current contact in it.
    if (isRolledUp() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->accept();
        runCommand([] { cardHost().openCurrent(); });
        return;
    }
    if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && !(e->modifiers() & Qt::AltModifier)) {
        e->accept();
        stepContact(e->key() == Qt::Key_Down ? 1 : -1);
        return;
    }
    QWidget::keyPressEvent(e);
}

void ContactCardWindow::stepContact(int step)
{
    mayLeave = doScriptCloseQuery(QStringLiteral("FormCloseQuery"), true, true);
    if (!mayLeave)
        return;
    if (isRolledUp() || tabsheetContactsPlus->currentIndex() == 0) {
        try {
            moveToContact(step);
        } catch (const db::DbError& err) {
            logDbError(lcCard(), err, Q_FUNC_INFO);
            shared::showMessage(shared::dbErrorText(err));
        } catch (const EAbort&) {
        }
    }
    // The arrows then move among the controls as Tab does.
    focusNextPrevChild(step > 0);
}


// ---------------------------------------------------------------------------
// Card event scripts

int ContactCardWindow::execCardEventScript(const QString& event)
{
    try {
        const QString script = eventScript(event);
        if (script.isEmpty())
            return 0;
        cn().exec(script);
        return 1;
    } catch (const db::DbError& err) {
        logDbError(lcCard(), err, Q_FUNC_INFO);
        return 255;
    }
}

int ContactCardWindow::execRefreshEventScript()
{
    try {
        const QString script = eventScript(QStringLiteral("Refresh"));
        if (script.isEmpty())
            return 0;
        // The answer is the first result with rows, whichever statement gives it.
        const auto answer = cardscript::answer(cn(), script);
        const int refresh = answer ? answer->columnIndex(QStringLiteral("Refresh")) : -1;
        return refresh >= 0 && cardscript::answerText(answer, refresh) == QLatin1String("1") ? 1 : 0;
    } catch (const db::DbError& err) {
        logDbError(lcCard(), err, Q_FUNC_INFO);
        return 255;
    }
}

bool ContactCardWindow::doScriptCloseQuery(const QString& event, bool silent, bool mayWarn)
{
    try {
        const QString script = eventScript(event);
        if (script.isEmpty())
            return true;
        const auto res = cardscript::answer(cn(), script);
        auto col = [&](int i) { return cardscript::answerText(res, i); };
        if (!silent && mayWarn && col(0) == QLatin1String("1"))
            shared::showMessage(res->columnCount() > 1 ? res->text(0, 1) : QString());
        return col(2) == QLatin1String("1");
    } catch (const db::DbError& err) {
        logDbError(lcCard(), err, Q_FUNC_INFO);
        return true;
    }
}


// ---------------------------------------------------------------------------
// Leaving the card and moving between contacts

void ContactCardWindow::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || !isVisible())
        return;
    // The wait for a lost server takes the activation: meanwhile the card
    // neither leaves the contact nor saves (its save under way is waiting).
    if (lostconnection::restoring())
        return;
    try {
        if (isActiveWindow())
            refreshOnActivate();
        else
            formDeactivate();
    } catch (const EAbort&) {
    } catch (const db::DbError& err) {
        // Leaving the card writes what was typed: a refusal is told.
        logDbError(lcCard(), err, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(err));
    }
}

void ContactCardWindow::refreshOnActivate()
{
    secretPanel->setFocus(Qt::OtherFocusReason);
    watchLeaving(openContactId);
}

void ContactCardWindow::formDeactivate()
{
    // The next row change of the contacts list refreshes the open card.
    cardHost().cardDeactivated();
    QWidget* active = QApplication::focusWidget();
    if (active && isAncestorOf(active)
        && (qobject_cast<CardButtonEdit*>(active) || qobject_cast<CardLinkEdit*>(active)
            || qobject_cast<QAbstractItemView*>(active)))
        lastFocusedEdit = active;
    ++deactivateCount;
    exitControlProcedure();
    bool saved = false;
    try {
        saved = savePendingEdit();
    } catch (const db::DbError& err) {
        // The value typed was not written: the user is told why.
        logDbError(lcCard(), err, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(err));
        return;
    } catch (const EAbort&) {
        return;
    }
    if (saved)
        return;
    if (cardHost().reopenedAtStart() && deactivateCount <= 1)
        return;
    if (isVisible()) {
        closeAllowed = doScriptCloseQuery(QStringLiteral("FormCloseQuery"), false, false);
        if (!closeAllowed)
            activateWindow();
    }
}

bool ContactCardWindow::formCloseQuery()
{
    watchLeaving(openContactId);
    if (openContactId > 0) {
        bool stop = false;
        QString message;
        shared::controlsLeaveCleanly(openContactId, stop, message);
        watchLeaving(0);
        if (!message.isEmpty()) {
            bool mayClose = !stop;
            // The first attempt after the card was shown is refused even when
            // leaving is only warned about.
            if (leaveWarningPending) {
                mayClose = false;
                leaveWarningPending = false;
            }
            if (!mayClose) {
                shared::showMessage(message);
                watchLeaving(openContactId);
            }
            return mayClose;
        }
    }
    closeAllowed = doScriptCloseQuery(QStringLiteral("FormCloseQuery"), false, true);
    if (!closeAllowed)
        watchLeaving(openContactId);
    return closeAllowed;
}

bool ContactCardWindow::formMouseWheel(int delta)
{
    cn().exec(QStringLiteral("select 0 as res"));
    if (!doScriptCloseQuery(QStringLiteral("FormCloseQuery"), true, true))
        return false;
    const QWidget* active = QApplication::focusWidget();
    const QString activeName = active && isAncestorOf(active) ? active->objectName() : QString();
    if (activeName == QLatin1String("LinkGrid") || activeName.contains(QLatin1String("gridGrid"))
        || activeName == QLatin1String("gridPost") || cardHost().findContactsOpen())
        return false;
    if (tabsheetContactsPlus->currentWidget() != tabsheetContactsInfo)
        return false;
    if (!m_noMemoInEdit || !m_noEditInEdit) {
        m_wheelRest = 0;
        return true;
    }
    if (listWheelDisabled) {
        m_wheelRest = 0;
        return false;
    }
    // One contact per notch (120), in the direction turned: away from the
    // user the previous contact, towards the user the next. Smaller deltas
    // (a touchpad, a high-resolution wheel) add up to a notch; a turn the
    // other way or after a pause starts counting anew.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if ((m_wheelRest > 0 && delta < 0) || (m_wheelRest < 0 && delta > 0) || now - m_wheelRestAt > 1000)
        m_wheelRest = 0;
    m_wheelRestAt = now;
    m_wheelRest += delta;
    const int notches = m_wheelRest / 120;
    m_wheelRest -= notches * 120;
    for (int i = 0; i < qAbs(notches); ++i) {
        exitControlProcedureForMouse();
        leaveWarningPending = true;
        try {
            moveToContact(notches > 0 ? -1 : 1);
        } catch (const db::DbError& err) {
            // A refused step is told once and ends the turn.
            logDbError(lcCard(), err, Q_FUNC_INFO);
            shared::showMessage(shared::dbErrorText(err));
            break;
        } catch (const EAbort&) {
        }
    }
    return true;
}

void ContactCardWindow::moveToContact(int step)
{
    // The value being typed is written to the contact it belongs to first.
    savePendingEdit();
    const quint64 fills = m_fillCount;
    const int id = cardHost().stepContact(step);
    if (id <= 0)
        return;
    // The list's row change may have shown the contact in the card already
    // (it refreshes a card that was deactivated meanwhile): filled once.
    if (m_fillCount != fills && filledContactId == id && openContactId == id)
        return;
    cardsReadOnly = cardHost().isReadOnly(id);
    m_rowContactId = id;
    openContactRow(id);
    showCurrentBlank();
}

void ContactCardWindow::showListContact(int idContacts)
{
    if (idContacts <= 0)
        return;
    const QString tab = activePageName();
    try {
        savePendingEdit();
    } catch (const db::DbError& err) {
        // The value typed was not written: the user is told why, and the
        // card stays on its contact with the value, so nothing typed is lost.
        logDbError(lcCard(), err, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(err));
        return;
    } catch (const EAbort&) {
    }
    cardsReadOnly = cardHost().isReadOnly(idContacts);
    m_rowContactId = idContacts;
    openContactRow(idContacts);
    showCurrentBlank();
    if (!tab.isEmpty() && tab != activePageName())
        showPage(tab);
}

void ContactCardWindow::stepByButton(int step)
{
    // Unlike a wheel turn, which a grid or an open edit keeps, the button
    // always steps: only the close-query script may keep the contact.
    try {
        m_wheelRest = 0;
        if (!doScriptCloseQuery(QStringLiteral("FormCloseQuery"), true, true))
            return;
        exitControlProcedureForMouse();
        leaveWarningPending = true;
        moveToContact(step);
    } catch (const EAbort&) {
    } catch (const db::DbError& err) {
        logDbError(lcCard(), err, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(err));
    }
}

void ContactCardWindow::sbTopClick()
{
    if (cardHost().atFirstRow()) {
        shared::showMessage(strsFirstRecord);
        return;
    }
    stepByButton(-1);
}

void ContactCardWindow::sbBottomClick()
{
    if (cardHost().atLastRow()) {
        shared::showMessage(strsLastRecord);
        return;
    }
    stepByButton(1);
}

bool ContactCardWindow::isRolledUp() const
{
    return rolledClientWidth > 0;
}

void ContactCardWindow::unroll()
{
    if (!isRolledUp())
        return;
    const QRect g = geometry();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    tabsheetContactsPlus->show();
    showRolledLook(false);
    setGeometry(g.x() + g.width() - rolledClientWidth, g.y(), rolledClientWidth, rolledClientHeight);
    rolledClientWidth = rolledClientHeight = 0;
}

void ContactCardWindow::toggleRollUp()
{
    if (!cardRollUpAllowed)
        return;
    showFillsCard = false;
    if (isRolledUp()) {
        unroll();
    } else {
        // Only the caption strip stays, near where the right part of the card was.
        const QRect g = geometry();
        rolledClientWidth = width();
        rolledClientHeight = height();
        rolledWidth = frameGeometry().width();
        rolledHeight = frameGeometry().height();
        tabsheetContactsPlus->hide();
        showRolledLook(true);
        const int w = qMax(m_stripWidth, pnlCaption->sizeHint().width());
        const int h = pnlCaption->sizeHint().height();
        setFixedSize(w, h);
        setGeometry(g.x() + g.width() - w, g.y(), w, h);
    }
    showFillsCard = true;
}

void ContactCardWindow::toggleRollUpAllowed()
{
    cardRollUpAllowed = !cardRollUpAllowed;
    btnPin->setIcon(standardicons::icon(cardRollUpAllowed ? QStyle::SP_DialogYesButton : QStyle::SP_DialogNoButton));
}

void ContactCardWindow::editCloseQueryScript()
{
    cn().exec(QStringLiteral("create table if not exists Contacts_SqlScript (id bigint generated by default as identity "
                             "primary key, Event varchar(250), SQL_SCRIPT text)"));
    cn().exec(QStringLiteral("insert into Contacts_SqlScript (Event, SQL_SCRIPT) select 'FormCloseQuery', '' "
                             "where (select count(id) from Contacts_SqlScript where Event='FormCloseQuery')=0"));
    db::Query q(cn(), QStringLiteral("select * from Contacts_SqlScript where Event='FormCloseQuery'"));
    q.open();
    const QString script = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("SQL_SCRIPT")).toString();
    if (openCloseScriptEditor)
        openCloseScriptEditor(script);
}

void ContactCardWindow::showRolledLook(bool rolled)
{
    // A card the user may only read has nothing to save.
    btnSave->setVisible(!rolled && !cardsReadOnly);
    btnClose->setVisible(!rolled);
    lbCommandDone->setVisible(!rolled);
    lbCommandDone->clear();
    btnRollUp->setToolButtonStyle(rolled ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    btnRollUp->setText(rolled ? QStringLiteral("Развернуть карточку") : QString());
    btnRollUp->setToolTip(rolled ? QStringLiteral("Развернуть карточку")
                                 : QStringLiteral("Свернуть карточку в полосу заголовка"));
}

void ContactCardWindow::saveCommand()
{
    m_saveOutcome = {};
    bool saved = false;
    try {
        saved = savePendingEdit();
    } catch (const db::DbError& err) {
        logDbError(lcCard(), err, Q_FUNC_INFO);
        lbCommandDone->setText(strsNotSaved);
        return;
    } catch (const EAbort&) {
        lbCommandDone->setText(strsNotSaved);
        return;
    }
    const auto elements = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    const bool stillEditing = std::any_of(elements.cbegin(), elements.cend(), [](const QWidget* w) { return isEditing(w); });
    const SaveOutcome done = std::exchange(m_saveOutcome, {});
    if (done.keptColleagues.isEmpty() && done.notWritten.isEmpty()) {
        lbCommandDone->setText(!saved ? QStringLiteral("Несохранённых изменений нет.")
                               : stillEditing ? strsNotSaved : QStringLiteral("Изменения сохранены."));
        return;
    }
    // Some value was not written: the user kept a colleague's, or it was
    // refused (the refusal was shown). Which fields were written, and which
    // not, is said.
    QStringList parts;
    if (!done.written.isEmpty())
        parts << QStringLiteral("Сохранено: %1.").arg(quotedCaptions(done.written));
    else
        parts << QStringLiteral("Ничего не записано.");
    if (!done.keptColleagues.isEmpty())
        parts << QStringLiteral("Оставлено значение коллеги: %1.").arg(quotedCaptions(done.keptColleagues));
    if (!done.notWritten.isEmpty())
        parts << QStringLiteral("Не сохранено: %1.").arg(quotedCaptions(done.notWritten));
    lbCommandDone->setText(parts.join(QLatin1Char(' ')));
}

void ContactCardWindow::fitOnScreen(bool keepPlace)
{
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect free = s->availableGeometry();
    // Before the window manager has framed the window its frame is reckoned
    // from the style's title bar and border.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.top() <= frame.bottom()) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        frame = QMargins(border, border + style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), border, border);
    }
    const QSize room(free.width() - frame.left() - frame.right(), free.height() - frame.top() - frame.bottom());
    const QSize size = this->size().boundedTo(room);
    if (size != this->size())
        resize(size);
    if (!keepPlace)
        return;
    const QSize outer = size.grownBy(frame);
    QPoint at = pos();
    at.setX(qBound(free.left(), at.x(), free.right() + 1 - outer.width()));
    at.setY(qBound(free.top(), at.y(), free.bottom() + 1 - outer.height()));
    move(at);
}
