#include "tests/mainwindow/CommandWalk.h"

#include "card/ColumnMapModel.h"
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

    // The number cells of the current rows of the window's shown grids:
    // their grid and column. The user may type into those the grid lets him.
    using NumberCell = std::pair<QPointer<GridView>, int>;
    static QList<NumberCell> numberCells(QWidget* w)
    {
        QList<NumberCell> out;
        for (GridView* grid : w->findChildren<GridView*>()) {
            if (!grid->isVisibleTo(w) || !grid->sourceModel())
                continue;
            // (the user first clicks a row)
            if (grid->currentSourceRow() < 0 && grid->gridModel()->displayRowCount() > 0)
                grid->setCurrentSourceRow(grid->gridModel()->sourceRowAt(0));
            if (grid->currentSourceRow() < 0)
                continue;
            for (int c = 0; c < grid->sourceModel()->columnCount(); ++c)
                if (grid->columnEditor(c) == GridEditorKind::Integer || grid->columnEditor(c) == GridEditorKind::Float)
                    out << NumberCell{grid, c};
        }
        return out;
    }

    // Types 10^15 into each of the cells the grid opens for typing, as the
    // user does, and leaves the cell (which hands the value to the window).
    static int typeOversizedNumbers(const QList<NumberCell>& cells)
    {
        static const QString big = QStringLiteral("1000000000000000");
        int typed = 0;
        for (const auto& [grid, column] : cells) {
            if (!grid || grid->currentSourceRow() < 0 || !grid->editCell(grid->currentSourceRow(), column))
                continue;
            auto* edit = qobject_cast<QLineEdit*>(grid->cellEditor());
            QString text = big;
            int at = 0;
            if (!edit || (edit->validator() && edit->validator()->validate(text, at) == QValidator::Invalid)) {
                grid->cancelCellEditor();
                continue;
            }
            edit->selectAll();
            QTest::keyClicks(edit, big);
            ++typed;
            if (grid && !grid->commitCellEditor())
                grid->cancelCellEditor();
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
        m_miss = QStringLiteral("no grid shown");
        for (GridView* grid : w->findChildren<GridView*>()) {
            // (a grid that shows some of its result's columns has the same rows)
            auto* rows = dynamic_cast<db::ResultModel*>(grid->sourceModel());
            if (auto* shown = dynamic_cast<ColumnMapModel*>(grid->sourceModel()))
                rows = shown->source();
            if (!grid->isVisibleTo(w) || !rows || !rows->result())
                continue;
            if (rows->rowCount() == 0) {
                m_miss = QStringLiteral("its grids are empty");
                continue;
            }
            m_miss = QStringLiteral("no table holds its grids' rows by a key they show");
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
                const QString table = keys.fieldByName(QStringLiteral("t")).toString();
                try {
                    db::Query del(conn, QStringLiteral("delete from %1 t where %2 = :@id returning to_jsonb(t) as row")
                                            .arg(db::Connection::quoteIdent(table), db::Connection::quoteIdent(key)));
                    del.bind(QStringLiteral("id"), id).open();
                    if (!del.eof()) {
                        std::cout << "[spoil] deleted " << table.toStdString() << "." << key.toStdString() << " = " << id
                                  << std::endl;
                        // Put back after the press, so that the next press
                        // meets the window's rows as the walk found them.
                        m_putBack = {table, del.fieldByName(QStringLiteral("row")).toString()};
                        m_rowUnderCursor = true;
                        return true;
                    }
                    m_miss = QStringLiteral("the row under the cursor is gone already");
                } catch (const db::DbError&) {
                    // still referred to: the row stays
                    m_miss = QStringLiteral("other rows still refer to the row under the cursor");
                }
                break;   // the best table only
            }
        }
        m_gridMiss = m_miss;
        // A window without such a grid works on the main grid's contact: it
        // goes (a contact others still refer to stays), and is put back
        // after the press with what refers to it.
        if (const qint64 contact = main->gridContactId(); contact > 0) {
            try {
                db::Query del(conn, QStringLiteral("delete from Contacts t where id_contacts = %1 returning to_jsonb(t) as row")
                                        .arg(contact));
                del.open();
                if (!del.eof()) {
                    std::cout << "[spoil] deleted contacts.id_contacts = " << contact << std::endl;
                    m_putBack = {QStringLiteral("contacts"), del.fieldByName(QStringLiteral("row")).toString()};
                    m_contactDeleted = true;
                    return true;
                }
            } catch (const db::DbError&) {
            }
        }
        return false;
    }
    bool m_contactDeleted = false;   // the last spoil deleted the main grid's contact
    bool m_rowUnderCursor = false;   // the last spoil deleted the row under a grid's cursor of the window
    QString m_miss;                  // why the last spoil found nothing to spoil
    QString m_gridMiss;              // why the last spoil deleted no row of the window's own grids
    std::pair<QString, QString> m_putBack;   // the table and the row (as JSON) the last spoil deleted

    // Stores the row the last spoil deleted again, with its own key.
    void putBackDeletedRow()
    {
        if (m_putBack.first.isEmpty())
            return;
        try {
            // Every column but those the server computes itself.
            const QString table = db::Connection::quoteIdent(m_putBack.first);
            const QString columns =
                scalar(QStringLiteral("select string_agg(quote_ident(attname), ', ' order by attnum) from pg_attribute "
                                      "where attrelid = '%1'::regclass and attnum > 0 and not attisdropped and attgenerated = ''")
                           .arg(table))
                    .toString();
            db::Query(conn, QStringLiteral("insert into %1 (%2) overriding system value "
                                           "select %2 from jsonb_populate_record(null::%1, :@row::jsonb)")
                                .arg(table, columns))
                .bind(QStringLiteral("row"), m_putBack.second)
                .execSQL();
        } catch (const db::DbError& e) {
            // The press stored a row in its place: the next press meets that one.
            std::cout << "[spoil] not put back into " << m_putBack.first.toStdString() << ": " << e.what() << std::endl;
        }
        m_putBack = {};
    }

    // What a failing pass reached of one window: its presses, those made in
    // the spoiled window, and why the others were not spoiled.
    struct Reach {
        QString windowClass;
        int pressed = 0;
        int spoiled = 0;
        int underCursor = 0;   // the row-deleted pass: a row of the window's own grid went
        int skipped = 0;       // not pressed: nothing to spoil
        QStringList misses;
    };
    QMap<QString, Reach> m_reach;   // by the window's name

    // The pass's summary: presses per window, spoiled or not and why.
    QString reachSummary(Spoil spoil) const
    {
        if (spoil == Spoil::None)
            return QString();
        int spoiled = 0, underCursor = 0, windows = 0, pressed = 0;
        QStringList lines;
        for (auto it = m_reach.cbegin(); it != m_reach.cend(); ++it) {
            const Reach& r = it.value();
            spoiled += r.spoiled;
            underCursor += r.underCursor;
            pressed += r.pressed;
            windows += r.spoiled > 0 ? 1 : 0;
            QStringList why = r.misses;
            why.removeDuplicates();
            lines << QStringLiteral("  %1 (%2): %3 of %4 presses spoiled%5%6")
                         .arg(it.key(), r.windowClass)
                         .arg(r.spoiled)
                         .arg(r.pressed + r.skipped)
                         .arg(spoil == Spoil::RowDeletedMeanwhile ? QStringLiteral(", %1 under the cursor").arg(r.underCursor) : QString())
                         .arg(why.isEmpty() ? QString() : QStringLiteral("; not spoiled: ") + why.join(QStringLiteral(", ")));
        }
        return QStringLiteral("[reach] %1: %2 presses spoiled%3 in %4 of %5 windows\n%6")
            .arg(spoil == Spoil::OversizedNumbers ? QStringLiteral("a number no column holds") : QStringLiteral("the row deleted meanwhile"))
            .arg(spoiled)
            .arg(spoil == Spoil::RowDeletedMeanwhile ? QStringLiteral(" (%1 of them the row under a grid's cursor)").arg(underCursor) : QString())
            .arg(windows)
            .arg(m_reach.size())
            .arg(lines.join(QLatin1Char('\n')));
    }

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
                    Reach& reach = m_reach[name];
                    reach.windowClass = windowClass;
                    m_rowUnderCursor = false;
                    const QList<NumberCell> cells = spoil == Spoil::OversizedNumbers ? numberCells(w) : QList<NumberCell>();
                    const int boxes = spoil == Spoil::OversizedNumbers ? typeOversizedNumbers(w) : 0;
                    if (spoil == Spoil::OversizedNumbers && boxes == 0 && cells.isEmpty()) {
                        reach.misses << QStringLiteral("no number box or number cell open to typing");
                        ++reach.skipped;
                        return;
                    }
                    if (spoil == Spoil::RowDeletedMeanwhile && !deleteShownRow(w)) {
                        reach.misses << m_miss;
                        ++reach.skipped;
                        return;
                    }
                    if (!b || !b->isEnabled() || !b->isVisibleTo(w))
                        return;
                    if (spoil == Spoil::RowDeletedMeanwhile) {
                        ++spoiled;
                        ++reach.spoiled;
                        reach.underCursor += m_rowUnderCursor ? 1 : 0;
                        if (!m_rowUnderCursor)
                            reach.misses << QStringLiteral("its contact only (%1)").arg(m_gridMiss);
                    }
                    ++pressed;
                    ++reach.pressed;
                    m_walked = w;
                    // The grid's cells are typed into as part of the
                    // command: what leaving a cell does must show too.
                    int typedCells = 0;
                    const commandwalk::Outcome o = fire([b, cells, &typedCells] {
                        typedCells = typeOversizedNumbers(cells);
                        if (b && b->isEnabled())
                            b->click();
                    });
                    if (spoil == Spoil::OversizedNumbers && boxes + typedCells > 0) {
                        ++spoiled;
                        ++reach.spoiled;
                    } else if (spoil == Spoil::OversizedNumbers) {
                        reach.misses << QStringLiteral("its number cells closed to typing");
                    }
                    m_walked = nullptr;
                    // A failure the user was not told, or told in words that
                    // say nothing of it.
                    if (!o.dropped.isEmpty() || !o.unfit.isEmpty())
                        m_unseen << QStringLiteral("%1 (%2) / %3: %4").arg(name, windowClass, button, o.text());
                    std::cout << "[press] " << name.toStdString() << " / " << button.toStdString() << ": "
                              << o.text().toStdString() << std::endl;
                });
                putBackDeletedRow();
                if (m_contactDeleted) {
                    m_contactDeleted = false;
                    main->refreshTree();
                    showFolder();
                }
            }
        }
        std::cout << "[walk] " << windows << " registered windows, " << pressed << " buttons pressed (" << spoiled
                  << " in a spoiled window) in " << clock.elapsed() / 1000 << " s" << std::endl;
        std::cout << reachSummary(spoil).toStdString() << std::endl;
        EXPECT_GT(windows, 40);
        return dead;
    }

    // The rows the windows show, so that a failing pass meets work to
    // spoil in each: goods in stock and an order with a position, reports,
    // filters, reminders, a stage of work with a contact in it, projects
    // with a stage and a payment, a mailing with its journal, letters not
    // filed with any contact, a work schedule and the contact's changes.
    // Two rows of each, so that one deleted meanwhile leaves a list.
    void prepareWalkData()
    {
        // A whole number of each project and a fraction of each stage, typed in their grids.
        run(QStringLiteral(
            "DO $$ DECLARE f integer; BEGIN "
            "INSERT INTO PROJECTS_FIELDS (Field, StringType, TableName, Type_Field, bitCurrency, ExtField) "
            "VALUES ('Количество', '', 'PROJECTS', 2, 0, 0) RETURNING id INTO f; "
            "EXECUTE format('ALTER TABLE PROJECTS ADD COLUMN %I integer', f::text); "
            "INSERT INTO PROJECTS_FIELDS (Field, StringType, TableName, Type_Field, bitCurrency, ExtField) "
            "VALUES ('Доля', '', 'Stage', 3, 0, 0) RETURNING id INTO f; "
            "EXECUTE format('ALTER TABLE PROJECTS_STAGE ADD COLUMN %I double precision', f::text); "
            "END $$"));
        const qint64 contact = scalar(QStringLiteral("select min(id_contacts) from Contacts")).toLongLong();
        run(QStringLiteral(
            "WITH g AS (INSERT INTO nGuide (NamePos, id_parent) VALUES ('Мебель', 0) RETURNING id) "
            "INSERT INTO nGuide (NamePos, id_parent, serialnumber) SELECT n, g.id, s FROM g, "
            "(VALUES ('Стол', 'С-1'), ('Стул', 'С-2')) v(n, s);"
            "INSERT INTO nWarehouse (id_position, TypeOp, wCount, DateOp, Comment, Price, BitDelete, ResultPrice, id_contacts) "
            "SELECT id, 1, 10, now() - interval '1 day', 'Приход', 1500, 0, 15000, %1 FROM nGuide WHERE id_parent <> 0;"
            "WITH o AS (INSERT INTO Orders (name, cost, date_begin, id_contacts, comment) VALUES "
            "('З-1', 3000, now(), %1, 'Первый'), ('З-2', 1500, now(), %1, 'Второй') RETURNING id) "
            "INSERT INTO OrderPositions (id_order, id_position, kol, price) "
            "SELECT o.id, (SELECT min(id) FROM nGuide WHERE id_parent <> 0), 2, 1500 FROM o;"
            "INSERT INTO AdvReport (name, comment, id_user, date, \"delete\", Type) VALUES "
            "('Продажи', '', 1, now(), 0, 0), ('Звонки', '', 1, now(), 0, 0);"
            "INSERT INTO FILTERS_NAME (name, create_date, id_user, id_tree, bitPreview) VALUES "
            "('Москва', now(), 1, 1, 0), ('Должники', now(), 1, 1, 0);"
            "INSERT INTO REPORT_NAME (name, comment, flagdelete) VALUES ('Клиенты', '', 0), ('Сделки', '', 0);"
            "INSERT INTO UserTask (id_user, id_contacts, DateTime, IsExecuted, notes, big_notes, id_author) VALUES "
            "(1, %1, now() + interval '1 day', 0, 'Позвонить', 'Позвонить насчёт счёта', 1), "
            "(1, %1, now() - interval '1 day', 0, 'Написать', 'Отправить прайс', 1);"
            "WITH l AS (INSERT INTO ListCondition (name, FlagDelete) VALUES ('Продажа', 0) RETURNING id), "
            "t AS (INSERT INTO TaskCondition (name, FlagDelete, id_condition, CurDay) SELECT 'Звонок', 0, id, 3 FROM l RETURNING id) "
            "INSERT INTO Contact_Responsible (id_contacts, id_user, id_user_create, date_create, id_TaskCondition, "
            "date_begin, Flag_Delete) SELECT c.id_contacts, 1, 1, now(), t.id, now(), 0 FROM t, Contacts c;"
            "WITH p AS (INSERT INTO PROJECTS (id_contacts, id_user, DateCreate, FlagDelete) VALUES "
            "(%1, 1, now(), 0), (%1, 1, now(), 0) RETURNING id), "
            "s AS (INSERT INTO PROJECTS_STAGE (id_projects, id_user, DateCreate, FlagDelete) SELECT id, 1, now(), 0 FROM p RETURNING id) "
            "INSERT INTO PROJECTS_PAYMENT (id_stage, id_user, DateCreate, FlagDelete) SELECT id, 1, now(), 0 FROM s;"
            "WITH t AS (INSERT INTO sheduler_task (TaskName, Theme, notes, FieldMail, FieldFIO) VALUES "
            "('Новости', 'Новости месяца', 'Текст', 'email', 'Edit1') RETURNING id_task) "
            "INSERT INTO sheduler (id_user, id_task, intval, datebegin, monday, FlagDelete, run_now) "
            "SELECT 1, id_task, 0, now() + interval '1 day', 1, 0, 0 FROM t;"
            "INSERT INTO joPostContacts (id_session, id_user, curdate, postmail, successful, id_shedulertask) "
            "SELECT 1, 1, now(), a, 1, (SELECT max(id) FROM sheduler) FROM unnest(ARRAY['a@example.org', 'b@example.org']) a;"
            "INSERT INTO POST_POP3 (id_user, \"from\", \"to\", Subject, Body, FromDateCreate, guid, ImageIndex, BitMultiPart, bitRead) "
            "VALUES (1, 'stranger@example.org', 'me@example.org', 'Вопрос', 'Есть вопрос', now(), '{U1}', 1, 0, 0), "
            "(1, 'other@example.org', 'me@example.org', 'Заказ', 'Хочу заказать', now(), '{U2}', 1, 0, 0);"
            "INSERT INTO Shadowing_Contacts (field, \"user\", newvalue, oldvalue, id_contacts, date) VALUES "
            "('Edit1', 1, 'Иванов', 'Иванова', %1, now() - interval '1 hour'), ('Edit3', 1, '+7 495 123-45-67', '', %1, now());"
            // The user sees every unread letter, filed or not; his mail
            // server is a port of this machine nothing listens on.
            "INSERT INTO CONSTANTS_POP3 (id_user, username, host, port, alarm, OnlyCurrentUser, WithAll, usepop3) "
            "VALUES (1, 'me', '127.0.0.1', '1', 0, 0, 1, 0);"
            "INSERT INTO JoPostServer (PostServerMessage, Date, id_user) VALUES ('Письмо отправлено', now(), 1), "
            "('Письмо не отправлено', now(), 1);"
            "INSERT INTO MultiGuideSheduler (id_MultiGuide, bitDelete, Value) VALUES (0, 0, 'Будни'), (0, 0, 'Выходные');"
            "INSERT INTO tUserStat (date, id_user, DateBegin, DateEnd) VALUES "
            "(date_trunc('day', now()), 1, date_trunc('day', now()) + interval '9 hours', date_trunc('day', now()) + interval '10 hours'), "
            "(date_trunc('day', now()), 1, date_trunc('day', now()) + interval '11 hours', date_trunc('day', now()) + interval '12 hours');")
                .arg(contact));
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
    prepareWalkData();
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
    prepareWalkData();
    main->refreshTree();
    walkRegisteredWindows(Spoil::OversizedNumbers);
    EXPECT_TRUE(m_unseen.isEmpty()) << m_unseen.join(QLatin1Char('\n')).toStdString() << '\n'
                                    << reachSummary(Spoil::OversizedNumbers).toStdString();
}

TEST_F(RegisteredWindowWalk, EveryRegisteredWindowTellsARowDeletedMeanwhile)
{
    prepareData();
    prepareCard();
    prepareWalkData();
    main->refreshTree();
    walkRegisteredWindows(Spoil::RowDeletedMeanwhile);
    EXPECT_TRUE(m_unseen.isEmpty()) << m_unseen.join(QLatin1Char('\n')).toStdString() << '\n'
                                    << reachSummary(Spoil::RowDeletedMeanwhile).toStdString();
}

TEST_F(RegisteredWindowWalk, EveryRegisteredWindowTellsAnOrdinaryUserWhatIsRefused)
{
    prepareData();
    prepareCard();
    prepareWalkData();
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
