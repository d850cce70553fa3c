#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>

class QAction;
class QCalendarWidget;
class QFrame;
class QLineEdit;

// The calendar of a line edit that holds a date as the program shows it
// (dd.MM.yyyy, perhaps with a time): the edit's arrow button, Alt+Down, F4
// or a double click drops it down under the edit, on the edit's date (today
// when the text is no date). A click on a day or Enter puts that date into
// the edit (a typed time of day stays) and tells it; Escape or a click
// elsewhere closes it without a change. A read-only edit opens nothing.
// Typing into the edit stays as it is.
class DateDropDown : public QObject {
    Q_OBJECT
public:
    // Owned by the edit.
    explicit DateDropDown(QLineEdit* edit);

    void open();
    bool isOpen() const;
    // The calendar dropped down (nullptr until it was first opened).
    QCalendarWidget* calendar() const { return m_calendar; }
    QAction* button() const { return m_button; }

signals:
    // A day was picked; the edit shows it already.
    void picked(const QDate& date);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void build();
    void pick(const QDate& date);

    QLineEdit* m_edit;
    QAction* m_button;
    QPointer<QFrame> m_popup;
    QCalendarWidget* m_calendar = nullptr;
};
