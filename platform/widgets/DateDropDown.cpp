/*
 * Gives a line edit a calendar popup that is built on first opening and then kept for later ones.
 * The arrow button and the event filter both lead to open(), which reads the edit's text, sets the
 * calendar to that date and places the popup. A chosen day goes to pick(), which closes the popup,
 * rewrites the text and then emits picked. The edit is the parent, so the object and its popup
 * live no longer than it does.
 */
#include "platform/widgets/DateDropDown.h"

#include "platform/widgets/DateCodec.h"
#include "platform/widgets/StandardIcons.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>

DateDropDown::DateDropDown(QLineEdit* edit) : QObject(edit), m_edit(edit)
{
    m_button = edit->addAction(standardicons::icon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    m_button->setObjectName(QStringLiteral("calendarButton"));
    m_button->setToolTip(QStringLiteral("Календарь"));
    connect(m_button, &QAction::triggered, this, &DateDropDown::open);
    edit->installEventFilter(this);
}

bool DateDropDown::isOpen() const
{
    return m_popup && m_popup->isVisible();
}

void DateDropDown::build()
{
    // A window of its own, parented to the edit so that it goes with it.
    m_popup = new QFrame(m_edit, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("calendarPopup"));
    m_popup->setFrameShape(QFrame::StyledPanel);
    auto* lay = new QVBoxLayout(m_popup);
    lay->setContentsMargins(0, 0, 0, 0);
    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setLocale(QLocale(QLocale::Russian));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    lay->addWidget(m_calendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateDropDown::pick);
    // A single choice can raise both clicked and activated; the isOpen() check in pick() lets only
    // the first one through.
    connect(m_calendar, &QCalendarWidget::activated, this, &DateDropDown::pick);
}

void DateDropDown::open()
{
    if (m_edit->isReadOnly() || !m_edit->isEnabled() || isOpen())
        return;
    if (!m_popup)
        build();
    const auto typed = datecodec::dateTimeFromText(m_edit->text().trimmed());
    const QDate date = typed ? typed->date() : QDate::currentDate();
    m_calendar->setSelectedDate(date);
    // The calendar is reused, so it may still show a month the user browsed to before closing it.
    m_calendar->setCurrentPage(date.year(), date.month());

    // Under the edit, or above it when the screen ends below.
    m_popup->adjustSize();
    const QSize size = m_popup->sizeHint();
    QPoint at = m_edit->mapToGlobal(QPoint(0, m_edit->height()));
    if (const QScreen* screen = m_edit->screen()) {
        const QRect area = screen->availableGeometry();
        // With the edit's bottom at 1000, a popup 200 high and the area ending at 1039, 1200 is
        // too low, so the popup ends at the edit's top.
        if (at.y() + size.height() > area.bottom())
            at.setY(m_edit->mapToGlobal(QPoint(0, 0)).y() - size.height());
        // The inner qMax keeps the upper bound from falling below the lower one when the popup is
        // wider than the screen area.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - size.width())));
    }
    m_popup->move(at);
    m_popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DateDropDown::pick(const QDate& date)
{
    if (!isOpen())
        return;
    m_popup->hide();
    // A time of day typed with the date stays with the new date.
    const QString text = m_edit->text().trimmed();
    const auto typed = datecodec::dateTimeFromText(text);
    // The parsed value has midnight both for no time and for a typed "00:00", so the colon
    // decides: picking 9 March over "05.03.2010 00:00" gives "09.03.2010 00:00".
    const bool withTime = typed && text.contains(QLatin1Char(':'));
    m_edit->setText(withTime ? datecodec::dateText(date) + QLatin1Char(' ') + datecodec::timeText(typed->time())
                             : datecodec::dateText(date));
    m_edit->setFocus(Qt::PopupFocusReason);
    emit picked(date);
}

bool DateDropDown::eventFilter(QObject* o, QEvent* e)
{
    // A read-only edit keeps its keys and its double click (selecting a word).
    if (o == m_edit && !m_edit->isReadOnly() && m_edit->isEnabled()) {
        if (e->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(e);
            if (ke->key() == Qt::Key_F4 || (ke->key() == Qt::Key_Down && (ke->modifiers() & Qt::AltModifier))) {
                open();
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            open();
            return true;
        }
    }
    return QObject::eventFilter(o, e);
}
