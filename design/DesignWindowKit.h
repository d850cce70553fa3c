#pragma once

// What the card designer's windows share: running a handler with its
// database failure shown, the OK and cancel buttons at the foot of a dialog,
// the one-instance windows of the designer menus and the new-element dialogs
// placed on the card.

#include "design/Log.h"
#include "platform/db/DbError.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QVariant>
#include <functional>
#include <utility>

class QBoxLayout;
class QStandardItemModel;
class QVBoxLayout;
class ContactCardWindow;

namespace designkit {

// Runs a handler as a command (runCommand): a failure is shown in the
// user's words, the original logged; a lost connection goes on to the program.
template <typename F>
void report(F&& step)
{
    runCommand(std::forward<F>(step));
}

// The same, showing the text `say` makes of the failure.
template <typename F, typename Say>
void report(F&& step, Say&& say)
{
    runCommand([&] {
        try {
            step();
        } catch (const db::DbError& e) {
            logDbError(lcDesign(), e, Q_FUNC_INFO);
            shared::showMessage(say(e));
        }
    });
}

// A handler to connect that runs `step` as report() does.
template <typename F>
auto reported(F step)
{
    return [step] { report(step); };
}

// A button of a dialog: its object name and text.
struct ButtonSpec {
    const char* name;
    QString text;
};

struct DialogButtons {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

// Where the two buttons stand: together at the right, OK at the left and
// cancel at the right, or side by side over the whole width.
enum class ButtonRow { AtRight, Apart, Filling };

// The OK and cancel buttons in a row at the foot of `lay`; cancel rejects
// the dialog.
DialogButtons addDialogButtons(QDialog* w, QBoxLayout* lay, const ButtonSpec& ok, const ButtonSpec& cancel,
                                ButtonRow row = ButtonRow::AtRight);

// The same, with OK running `save` as report() does.
template <typename F>
DialogButtons addReportingButtons(QDialog* w, QBoxLayout* lay, const ButtonSpec& ok, const ButtonSpec& cancel,
                                   ButtonRow row, F save)
{
    const DialogButtons b = addDialogButtons(w, lay, ok, cancel, row);
    QObject::connect(b.ok, &QPushButton::clicked, w, reported(std::move(save)));
    return b;
}

// The text of a cell of an item model; empty outside it.
QString itemText(const QStandardItemModel* model, int row, int column);

// The window's size under `key` of the settings store ("WidthForm",
// "HeightForm"); missing values are stored first as the defaults given.
void loadStoredSize(QWidget* w, const QString& key, int defaultWidth, int defaultHeight);
void saveStoredSize(const QWidget* w, const QString& key);

// Marks a window to be freed when it closes.
template <typename W>
W* freedOnClose(W* w)
{
    w->setAttribute(Qt::WA_DeleteOnClose);
    return w;
}

// The window that is open, else a new one (`make`) freed when it closes.
template <typename W, typename Make>
W* openOnce(W* open, Make make)
{
    return open ? open : freedOnClose(make());
}

// Runs the window's fill: a database failure is logged and shown, and the
// window is freed; false then.
template <typename W, typename Fill>
bool filledOrFreed(W* w, Fill&& fill)
{
    try {
        fill();
        return true;
    } catch (const db::DbError& e) {
        logDbError(lcDesign(), e, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(e));
        delete w;
        return false;
    }
}

// Fills the window (prepareOnShow unless another step is named) and shows it
// modally; a failing fill is shown and the window freed.
template <typename W>
void execFilled(W* w, void (W::*fill)() = &W::prepareOnShow)
{
    if (filledOrFreed(w, [w, fill] { (w->*fill)(); }))
        w->exec();
}

} // namespace designkit

// A designer dialog that keeps its place under its object name: stored when
// it closes (loaded by the window once it is built, through
// shared::restoreWindowPlace).
class DesignDialog : public QDialog {
public:
    explicit DesignDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

protected:
    void done(int r) override;
};

// What the new-element dialogs of the card designer share.
namespace newelement {
// Writes a card element's design row through `routine` (INSERT_NEW_ELEMENT
// or its memo twin) for the current user; the new row's id, null when
// nothing was written.
QVariant insertNewElement(const QString& component, const QString& fieldName, const QString& typeNewField,
                          QPoint at, bool showButton, const char* routine = "INSERT_NEW_ELEMENT");
// Releases the card's design tools ("Стандартный режим").
void releaseTools(ContactCardWindow* card);
// Shows a statement's failure; a lost connection goes on to the program.
void reportError(const db::DbError& e);
// The card designer's hooks these dialogs serve: a click on the card with a
// creation tool pressed, the SQL label's query and a panel's fill.
void installHooks();
} // namespace newelement

// A new-element dialog: on top of the card it serves, freed when it closes
// (and forgotten at once, so that the next use makes a new one), the point
// clicked on the card kept; closing releases the card's design tools.
class NewElementDialog : public DesignDialog {
public:
    NewElementDialog(ContactCardWindow* card, QWidget* parent);

protected:
    // Names the window and gives it its first size; the layout of its content.
    QVBoxLayout* frame(const char* name, const QString& title, int width, int height);
    // The OK and cancel buttons at the right (OK the default button when
    // `okDefault`; cancel never takes Enter and rejects), then the window's
    // place from the settings store.
    designkit::DialogButtons finishFrame(QVBoxLayout* lay, const designkit::ButtonSpec& ok,
                                          const designkit::ButtonSpec& cancel, bool okDefault);
    // The dialog `open` (a new one when none is open) for the card: `fill`
    // prepares it (its database failure is shown), then it shows modally
    // unless it was closed meanwhile.
    template <typename W, typename Fill>
    static void openFor(W* open, ContactCardWindow* card, Fill fill)
    {
        QPointer<W> dlg = open ? open : new W(card, card);
        static_cast<NewElementDialog*>(dlg.data())->m_card = card;
        showingDbError([&] { fill(*dlg); });
        if (dlg)
            dlg->exec();
    }
    // Writes the design row of a plain element at the point clicked, adds it
    // to the card and closes; a database failure is shown and the dialog
    // stays open.
    void placeElement(const QString& component, const QString& fieldName);
    void done(int r) override;

    QPointer<ContactCardWindow> m_card;
    QPoint m_at;
    // Run when the dialog closes: it leaves the window registry at once, so
    // that the next use makes a new one while this one is being freed.
    std::function<void()> m_forgetOnClose;
};
