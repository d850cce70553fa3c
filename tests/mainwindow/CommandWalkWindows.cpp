#include "tests/mainwindow/CommandWalk.h"

#include "platform/db/Query.h"

#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QMap>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QValidator>

using commandwalk::CommandWalk;

namespace {

// Reads whether a signal of an object has a receiver (a slot, a function or
// a lambda connected to it). QObject keeps the question for its own kind;
// a pointer to the member, taken through a kind of our own, asks it of any
// object.
struct SignalPeek : QObject {
    static bool connected(const QObject* o, const char* signature)
    {
        const QMetaObject* mo = o->metaObject();
        const int i = mo->indexOfSignal(QMetaObject::normalizedSignature(signature).constData());
        if (i < 0)
            return false;
        const auto ask = &SignalPeek::isSignalConnected;
        return (o->*ask)(mo->method(i));
    }
    static int receiversOf(const QObject* o, const char* signal)
    {
        const auto count = &SignalPeek::receivers;
        return (o->*count)(signal);
    }
};

// Receivers a fresh button of Qt's own kind has on `signal` (a tool button
// listens to its own presses and releases to drop its menu down): those
// are no handler of the window's.
int ownReceivers(QAbstractButton* b, const char* signal)
{
    static QToolButton tool;
    static QPushButton push;
    QAbstractButton* plain = qobject_cast<QToolButton*>(b) ? static_cast<QAbstractButton*>(&tool)
                                                           : static_cast<QAbstractButton*>(&push);
    return SignalPeek::receiversOf(plain, signal);
}

// Whether the button's signals reach a receiver of the window's.
bool buttonSignalsHandled(QAbstractButton* b)
{
    // (a signal with a default argument counts once: clicked() is clicked(bool))
    for (const char* signal : {SIGNAL(clicked(bool)), SIGNAL(pressed()), SIGNAL(released()), SIGNAL(toggled(bool))})
        if (SignalPeek::receiversOf(b, signal) > ownReceivers(b, signal))
            return true;
    // A tool bar listens to its buttons' actions to say which one was used.
    const int bar = qobject_cast<QToolBar*>(b->parentWidget()) ? 1 : 0;
    return qobject_cast<QToolButton*>(b) && SignalPeek::receiversOf(b, SIGNAL(triggered(QAction*))) > bar;
}

// Whether a click on the button does anything: a receiver of one of its
// signals, a menu it drops down, or the action it stands for with a
// receiver or a menu of its own (or its tool bar's or group's receiver); a
// button of a button box through the box's signal of the button's role
// (the box itself listens to every button it holds).
bool hasHandler(QAbstractButton* b)
{
    if (auto* t = qobject_cast<QToolButton*>(b); t && t->menu())
        return true;
    if (auto* p = qobject_cast<QPushButton*>(b); p && p->menu())
        return true;
    if (auto* t = qobject_cast<QToolButton*>(b); t && t->defaultAction()) {
        QAction* a = t->defaultAction();
        // Each tool button and menu that shows the action listens to it.
        int shown = 0;
        for (QObject* o : a->associatedObjects())
            shown += qobject_cast<QToolButton*>(o) || qobject_cast<QMenu*>(o) ? 1 : 0;
        if (a->menu() || SignalPeek::receiversOf(a, SIGNAL(triggered(bool))) > shown
            || SignalPeek::connected(a, "toggled(bool)") || buttonSignalsHandled(b))
            return true;
        if (a->actionGroup() && SignalPeek::connected(a->actionGroup(), "triggered(QAction*)"))
            return true;
        auto* bar = qobject_cast<QToolBar*>(b->parentWidget());
        return bar && SignalPeek::connected(bar, "actionTriggered(QAction*)");
    }
    if (auto* box = qobject_cast<QDialogButtonBox*>(b->parentWidget())) {
        // The box's own receiver of each button's click is one.
        if (SignalPeek::connected(box, "clicked(QAbstractButton*)")
            || SignalPeek::receiversOf(b, SIGNAL(clicked(bool))) > 1)
            return true;
        switch (box->buttonRole(b)) {
        case QDialogButtonBox::AcceptRole:
        case QDialogButtonBox::YesRole:
            return SignalPeek::connected(box, "accepted()");
        case QDialogButtonBox::RejectRole:
        case QDialogButtonBox::NoRole:
            return SignalPeek::connected(box, "rejected()");
        case QDialogButtonBox::HelpRole:
            return SignalPeek::connected(box, "helpRequested()");
        default:
            return false;
        }
    }
    return buttonSignalsHandled(b);
}

// The buttons a user presses in a window, in the order of the window's
// children: push and tool buttons (Qt's own parts are named "qt_..."); the
// scroll arrows of a tab bar are none.
QList<QAbstractButton*> windowButtons(QWidget* w)
{
    QList<QAbstractButton*> out;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if ((qobject_cast<QToolButton*>(b) || qobject_cast<QPushButton*>(b)) && !b->objectName().startsWith(QLatin1String("qt_"))
            && !qobject_cast<QTabBar*>(b->parentWidget()) && b->window() == w)
            out << b;
    return out;
}

// A button's name in a report: its object name, else its text or hint.
QString buttonName(QAbstractButton* b)
{
    QString name = b->objectName();
    QAction* a = qobject_cast<QToolButton*>(b) ? static_cast<QToolButton*>(b)->defaultAction() : nullptr;
    if (name.isEmpty() && a)
        name = a->objectName();
    const QString text = a ? a->text() : b->text().isEmpty() ? b->toolTip() : b->text();
    return QStringLiteral("%1 \"%2\"").arg(name, text);
}

// Catches the window that comes up while a registered window is opened and
// runs `inside` on it: a modal one in its own event loop (met by a zero-time
// timer, which runs in every pass of whatever event loop is running), one
// that is not modal once the opener has returned; then closes it. A modal
// window the opener shows after it is closed as it comes.
class FirstWindow : public QObject {
public:
    FirstWindow(QWidget* main, const QList<QPointer<QWidget>>& before, std::function<void(QWidget*)> inside)
        : m_main(main), m_before(before), m_inside(std::move(inside))
    {
        m_idle.setInterval(0);
        QObject::connect(&m_idle, &QTimer::timeout, this, [this] {
            if (m_busy)
                return;
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_main || m_before.contains(modal))
                return;
            if (!done) {
                window = modal;
                run();
            } else if (auto* d = qobject_cast<QDialog*>(modal)) {
                d->reject();
            } else {
                modal->close();
            }
        });
        m_idle.start();
    }

    QPointer<QWidget> window;
    bool done = false;

    // After the opener returned: the window it left shown, when it is not modal.
    void runOnShownWindow()
    {
        if (done)
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != m_main && !m_before.contains(w) && !qobject_cast<QMenu*>(w)
                && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) {
                window = w;
                run();
                return;
            }
    }

private:
    void run()
    {
        if (done || !window)
            return;
        done = true;
        m_busy = true;
        m_inside(window);
        m_busy = false;
        if (auto* d = qobject_cast<QDialog*>(window.data()))
            d->reject();
        if (window)
            window->close();
    }

    QWidget* m_main;
    QList<QPointer<QWidget>> m_before;
    std::function<void(QWidget*)> m_inside;
    bool m_busy = false;
    QTimer m_idle;
};

} // namespace

class RegisteredWindowWalk : public CommandWalk {
protected:
    // What the walk does to a window before a press, so that the press's
    // work fails: nothing (good inputs); a number no column of the program
    // holds typed into each box the user may type into; the row under a
    // grid's cursor deleted by SQL, as a colleague deletes it meanwhile.
    enum class Spoil { None, OversizedNumbers, RowDeletedMeanwhile };

    // Types 10^15 into each number box of the window the user may type
    // into: a box that checks for a number, or holds one (a box of names,
    // addresses or paths takes none, so nothing is looked up or written
    // outside the test's own server); a box whose check refuses the number
    // takes none either. How many took it.
    static int typeOversizedNumbers(QWidget* w)
    {
        static const QString big = QStringLiteral("1000000000000000");
        int typed = 0;
        for (QLineEdit* e : w->findChildren<QLineEdit*>()) {
            if (!e->isVisibleTo(w) || !e->isEnabled() || e->isReadOnly() || qobject_cast<QAbstractSpinBox*>(e->parentWidget()))
                continue;
            bool number = false;
            QString shown = e->text().trimmed();
            shown.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).replace(QLatin1Char(','), QLatin1Char('.'));
            shown.toDouble(&number);
            if (!number && !qobject_cast<const QIntValidator*>(e->validator())
                && !qobject_cast<const QDoubleValidator*>(e->validator()))
                continue;
            if (const QValidator* v = e->validator()) {
                QString text = big;
                int at = 0;
                if (v->validate(text, at) == QValidator::Invalid)
                    continue;
            }
            e->selectAll();
            QTest::keyClicks(e, big);
            ++typed;
        }
        return typed;
    }

    // Deletes by SQL the row under the cursor of the window's first shown
    // grid whose row can be found in a table: the table whose one-column key
    // the grid shows and that holds most of the grid's other columns. A row
    // that other rows still refer to stays (as it would for a colleague).
    // Whether a row went.
    bool deleteShownRow(QWidget* w)
    {
        for (GridView* grid : w->findChildren<GridView*>()) {
            auto* rows = dynamic_cast<db::ResultModel*>(grid->sourceModel());
            if (!grid->isVisibleTo(w) || !rows || !rows->result() || rows->rowCount() == 0)
                continue;
            if (grid->currentSourceRow() < 0 && grid->gridModel()->displayRowCount() > 0)
                grid->setCurrentSourceRow(grid->gridModel()->sourceRowAt(0));
            const int row = grid->currentSourceRow();
            if (row < 0)
                continue;
            QStringList names;
            for (const QString& n : rows->result()->columnNames())
                names << n.toLower();
            db::Query keys(conn, QStringLiteral(
                "select c.relname as t, a.attname as k, (select count(*) from pg_attribute o where o.attrelid = c.oid "
                "and o.attnum > 0 and not o.attisdropped and o.attname = any(string_to_array(:@names, ','))) as m "
                "from pg_index i join pg_class c on c.oid = i.indrelid "
                "join pg_namespace n on n.oid = c.relnamespace and n.nspname = current_schema() "
                "join pg_attribute a on a.attrelid = c.oid and a.attnum = i.indkey[0] "
                "where i.indisprimary and i.indnatts = 1 and a.attname = any(string_to_array(:@names, ',')) "
                "and c.relname <> 'tuser' order by m desc, c.relname"));
            keys.bind(QStringLiteral("names"), names.join(QLatin1Char(','))).open();
            for (; !keys.eof(); keys.next()) {
                const QString key = keys.fieldByName(QStringLiteral("k")).toString();
                bool number = false;
                const qint64 id = rows->value(row, rows->columnIndex(key)).toLongLong(&number);
                if (!number || id <= 0)
                    continue;
                try {
                    db::Query del(conn, QStringLiteral("delete from %1 where %2 = :@id")
                                            .arg(db::Connection::quoteIdent(keys.fieldByName(QStringLiteral("t")).toString()),
                                                 db::Connection::quoteIdent(key)));
                    if (del.bind(QStringLiteral("id"), id).execSQL() > 0) {
                        std::cout << "[spoil] deleted " << keys.fieldByName(QStringLiteral("t")).toString().toStdString()
                                  << "." << key.toStdString() << " = " << id << std::endl;
                        return true;
                    }
                } catch (const db::DbError&) {
                    // still referred to: the row stays
                }
                break;   // the best table only
            }
        }
        // A window without such a grid works on the main grid's contact: it
        // goes (a contact others still refer to stays), and the walk adds
        // another after the press.
        if (const qint64 contact = main->gridContactId(); contact > 0) {
            try {
                if (db::Query(conn, QStringLiteral("delete from Contacts where id_contacts = %1").arg(contact)).execSQL() > 0) {
                    std::cout << "[spoil] deleted contacts.id_contacts = " << contact << std::endl;
                    m_contactDeleted = true;
                    return true;
                }
            } catch (const db::DbError&) {
            }
        }
        return false;
    }
    bool m_contactDeleted = false;   // the last spoil deleted the main grid's contact

    // Opens the registered window `name` and runs `inside` on the window it
    // brings up; false when it brought up none (it said why, or it works
    // without a window).
    bool insideRegisteredWindow(const QString& name, const std::function<void(QWidget*)>& inside)
    {
        const QList<QPointer<QWidget>> before = visibleWindows();
        FirstWindow first(main.get(), before, inside);
        try {
            m_openers.value(name)();
            commandwalk::settle();
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << name.toStdString() << ": " << e.what();
        }
        first.runOnShownWindow();
        commandwalk::settle();
        closeNewWindows(before);
        showFolder();
        return first.done;
    }

    // Every registered window, each button pressed in a window opened afresh
    // (a press may close it or change what the next one meets). The
    // buttons that have no handler: a click on them does nothing.
    QStringList walkRegisteredWindows(Spoil spoil = Spoil::None)
    {
        QElapsedTimer clock;
        clock.start();
        int spoiled = 0;
        showFolder();
        QStringList dead;
        int windows = 0;
        int pressed = 0;
        // The windows of the workspace, and those that open for one object:
        // the journal of the card's page and a new filter.
        m_openers.clear();
        for (const QString& name : IMainWindow::registeredWindows())
            m_openers.insert(name, [name] { IMainWindow::openRegisteredWindowNow(name); });
        const int pageId = scalar(QStringLiteral("select id from PageName where Name = '%1'").arg(page)).toInt();
        m_openers.insert(QStringLiteral("PageJournalWindow"), [pageId] { IMainWindow::openItemWindowNow("PageJournalWindow", pageId); });
        m_openers.insert(QStringLiteral("FilterDesignerWindow"), [] { IMainWindow::openItemWindowNow("FilterDesignerWindow", -1); });
        for (const QString& name : m_openers.keys()) {
            QStringList buttons;   // by their place among the window's buttons
            QString windowClass;
            const bool opened = insideRegisteredWindow(name, [&](QWidget* w) {
                windowClass = QString::fromLatin1(w->metaObject()->className());
                for (QAbstractButton* b : windowButtons(w)) {
                    buttons << buttonName(b);
                    if (!hasHandler(b) && !b->isCheckable())
                        dead << QStringLiteral("%1 (%2) / %3").arg(name, windowClass, buttonName(b));
                }
            });
            std::cout << "[window] " << name.toStdString() << ": "
                      << (opened ? QStringLiteral("%1, %2 buttons").arg(windowClass).arg(buttons.size())
                                 : QStringLiteral("no window"))
                             .toStdString()
                      << std::endl;
            if (!opened)
                continue;
            ++windows;
            for (int i = 0; i < buttons.size(); ++i) {
                const QString button = buttons.at(i);
                insideRegisteredWindow(name, [&](QWidget* w) {
                    QPointer<QAbstractButton> b = windowButtons(w).value(i);
                    // A button an earlier state hid or disabled is none for the user now.
                    if (!b || buttonName(b) != button || !b->isEnabled() || !b->isVisibleTo(w))
                        return;
                    // A window that offers nothing to spoil is the good pass's.
                    if ((spoil == Spoil::OversizedNumbers && typeOversizedNumbers(w) == 0)
                        || (spoil == Spoil::RowDeletedMeanwhile && !deleteShownRow(w)))
                        return;
                    if (spoil != Spoil::None)
                        ++spoiled;
                    if (!b || !b->isEnabled() || !b->isVisibleTo(w))
                        return;
                    ++pressed;
                    m_walked = w;
                    const commandwalk::Outcome o = fire([b] {
                        if (b && b->isEnabled())
                            b->click();
                    });
                    m_walked = nullptr;
                    if (m_contactDeleted) {
                        m_contactDeleted = false;
                        addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Сидоров")}});
                        main->refreshTree();
                        showFolder();
                    }
                    // A failure the user was not told, or told in words that
                    // say nothing of it.
                    if (!o.dropped.isEmpty() || !o.unfit.isEmpty())
                        m_unseen << QStringLiteral("%1 (%2) / %3: %4").arg(name, windowClass, button, o.text());
                    std::cout << "[press] " << name.toStdString() << " / " << button.toStdString() << ": "
                              << o.text().toStdString() << std::endl;
                });
            }
        }
        std::cout << "[walk] " << windows << " registered windows, " << pressed << " buttons pressed (" << spoiled
                  << " in a spoiled window) in " << clock.elapsed() / 1000 << " s" << std::endl;
        EXPECT_GT(windows, 40);
        return dead;
    }

    QMap<QString, std::function<void()>> m_openers;   // by the window's name
    QStringList m_unseen;   // presses that failed unseen (see walkRegisteredWindows)
};

// Every window the program registers, opened as its command opens it: each
// of its buttons is pressed, and a button whose click reaches no handler
// (nothing listens to it, it drops no menu, stands for no action) fails.
TEST_F(RegisteredWindowWalk, EveryButtonOfEveryRegisteredWindowHasAHandler)
{
    prepareData();
    prepareCard();
    main->refreshTree();
    const QStringList dead = walkRegisteredWindows();
    EXPECT_TRUE(dead.isEmpty()) << dead.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_unseen.isEmpty()) << m_unseen.join(QLatin1Char('\n')).toStdString();
}

// The same windows with inputs that make their work fail: each press that
// fails says why, in words that name the reason (see unfitText). The
// number boxes take a number no column holds; the row under a grid's
// cursor is deleted meanwhile; an ordinary user is refused what his rights
// do not allow.
TEST_F(RegisteredWindowWalk, EveryRegisteredWindowTellsAValueTooBig)
{
    prepareData();
    prepareCard();
    main->refreshTree();
    walkRegisteredWindows(Spoil::OversizedNumbers);
    EXPECT_TRUE(m_unseen.isEmpty()) << m_unseen.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RegisteredWindowWalk, EveryRegisteredWindowTellsARowDeletedMeanwhile)
{
    prepareData();
    prepareCard();
    main->refreshTree();
    walkRegisteredWindows(Spoil::RowDeletedMeanwhile);
    EXPECT_TRUE(m_unseen.isEmpty()) << m_unseen.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RegisteredWindowWalk, EveryRegisteredWindowTellsAnOrdinaryUserWhatIsRefused)
{
    prepareData();
    prepareCard();
    startOrdinary();
    walkRegisteredWindows();
    EXPECT_TRUE(m_unseen.isEmpty()) << m_unseen.join(QLatin1Char('\n')).toStdString();
}

// What the walk counts as a handler, on Qt's own buttons: nothing connected
// is dead; a slot or a lambda, a menu, an action with a receiver, a button
// box's signal of the button's role are handlers; a tool button's own
// listening to its presses is none.
TEST(ButtonHandlers, WhatCountsAsAHandler)
{
    QDialog dialog;
    auto* dead = new QPushButton(&dialog);
    auto* lambda = new QPushButton(&dialog);
    QObject::connect(lambda, &QPushButton::clicked, &dialog, [] {});
    auto* pressedOnly = new QPushButton(&dialog);
    QObject::connect(pressedOnly, &QPushButton::pressed, &dialog, [] {});
    auto* slot = new QPushButton(&dialog);
    QObject::connect(slot, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* deadTool = new QToolButton(&dialog);
    auto* menuTool = new QToolButton(&dialog);
    QMenu menu;
    menuTool->setMenu(&menu);
    auto* deadAction = new QToolButton(&dialog);
    deadAction->setDefaultAction(new QAction(QStringLiteral("Ничего"), &dialog));
    auto* liveAction = new QToolButton(&dialog);
    auto* action = new QAction(QStringLiteral("Что-то"), &dialog);
    QObject::connect(action, &QAction::triggered, &dialog, [] {});
    liveAction->setDefaultAction(action);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, &dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    EXPECT_FALSE(hasHandler(dead));
    EXPECT_TRUE(hasHandler(lambda));
    EXPECT_TRUE(hasHandler(pressedOnly));
    EXPECT_TRUE(hasHandler(slot));
    EXPECT_FALSE(hasHandler(deadTool));
    EXPECT_TRUE(hasHandler(menuTool));
    EXPECT_FALSE(hasHandler(deadAction));
    EXPECT_TRUE(hasHandler(liveAction));
    EXPECT_TRUE(hasHandler(box->button(QDialogButtonBox::Ok)));
    EXPECT_FALSE(hasHandler(box->button(QDialogButtonBox::Cancel)));
    EXPECT_FALSE(hasHandler(box->button(QDialogButtonBox::Apply)));
    QObject::connect(box->button(QDialogButtonBox::Apply), &QPushButton::clicked, &dialog, [] {});
    EXPECT_TRUE(hasHandler(box->button(QDialogButtonBox::Apply)));
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    EXPECT_TRUE(hasHandler(box->button(QDialogButtonBox::Cancel)));
    // Actions of a tool bar, also shown in a menu.
    auto* bar = new QToolBar(&dialog);
    QAction* nothing = bar->addAction(QStringLiteral("Ничего"));
    QAction* something = bar->addAction(QStringLiteral("Что-то"));
    menu.addAction(nothing);
    menu.addAction(something);
    QObject::connect(something, &QAction::triggered, &dialog, [] {});
    EXPECT_FALSE(hasHandler(qobject_cast<QAbstractButton*>(bar->widgetForAction(nothing))));
    EXPECT_TRUE(hasHandler(qobject_cast<QAbstractButton*>(bar->widgetForAction(something))));
}
