/*
 * Runs the contact searches of the main window and walks their results. A quick search turns the
 * typed text into a mask, reads the registry to pick one field or all of them, and leaves its rows
 * in qryFind and qryFindLinkGrid; the repeat command then steps through contact rows first and
 * linked-table rows second. Statements go through runOnSearchConnection, which owns the order of
 * work on the separate connection: settle the open cursor, make sure of the connection, then run
 * under the wait window. Both held cursors live on that connection, so they are dropped before it
 * is replaced or closed.
 */
#include "contacts/QuickFind.h"

#include "card/MainCardServices.h"
#include "contacts/FindColumnsModel.h"
#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/WaitWindowThread.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <libpq-fe.h>
#include <limits>

namespace {

// Set by the constructor and cleared by the destructor; findEngine hands it out, so callers have
// to expect null.
QPointer<ContactFinder> g_engine;

const QString qfNoValue = QStringLiteral("В контактах не найдено ни одного значения.");
const QString qfTrouble = QStringLiteral("Не могу искать по заданному вами значению. Проверьте введенное значение.");

QString qfNotInField(const QString& caption)
{
    return QStringLiteral("В поле <") + caption + QStringLiteral("> не найдено подобных значений.");
}

// The server's query-cancelled state: the user broke the search off.
constexpr const char* qfCanceled = "57014";

} // namespace

// Answers whether a row exists and reads more rows when that is needed to know. With a first block
// of 200 rows, has(199) answers from memory, while has(200) reads the rest. A negative row or a
// closed result gives false.
bool FindRows::has(int row)
{
    if (!rows || row < 0)
        return false;
    if (blocks)
        return blocks->reachRow(row);
    if (row >= rows->rowCount() && rest) {
        // The reader is moved out before it runs, so it is tried once only: if it throws or
        // returns null, the rows already here stay and later calls don't ask the server again.
        const auto read = std::move(rest);
        rest = nullptr;
        if (db::ResultPtr all = read())
            rows = all;
    }
    return row < rows->rowCount();
}

int FindRows::count()
{
    if (blocks) {
        blocks->fetchAll();
        return blocks->rowCount();
    }
    // Asking for the row just past the last one makes has() read the rest. `rest` is set only for
    // a result that also gets its first block, so `rows` is not null here.
    if (rest)
        has(rows->rowCount());
    return rows ? rows->rowCount() : 0;
}

// Reads nothing from the server for plain rows: a row past those in memory, or an unknown column,
// gives an invalid QVariant. Call has(row) first to bring the row in.
QVariant FindRows::value(int row, const QString& column) const
{
    if (blocks)
        return rows ? blocks->value(row, column) : QVariant();
    if (!rows || row < 0 || row >= rows->rowCount())
        return QVariant();
    const int col = rows->columnIndex(column);
    return col < 0 ? QVariant() : rows->value(row, col);
}

ContactFinder* findEngine()
{
    return g_engine.data();
}

// A null result is not a failure row, so callers test for null separately. An id_contacts of NULL
// converts to 0 and counts as one.
bool isFailureRow(const db::ResultPtr& rows)
{
    if (!rows || rows->rowCount() != 1)
        return false;
    const int col = rows->columnIndex(QStringLiteral("id_contacts"));
    return col >= 0 && rows->value(0, col).toLongLong() == 0;
}

// Traced: "abc" and "abc*" both become "*abc*"; an empty text gets a star in front, then one
// behind because it is still shorter than two characters, and the resulting "**" shrinks to "*". A
// lone "*" ends as "*" in the same way.
QString starMask(QString value)
{
    if (!value.startsWith(QLatin1Char('*')))
        value.prepend(QLatin1Char('*'));
    if (value.size() < 2 || !value.endsWith(QLatin1Char('*')))
        value.append(QLatin1Char('*'));
    if (value == QLatin1String("**"))
        value = QStringLiteral("*");
    return value;
}

void keepSearchHistory(QComboBox* box)
{
    const QString text = box->currentText();
    const QString t = text.trimmed();
    if (t.isEmpty())
        return;
    // Caret and selection are taken now because the changes to the items and the text below lose
    // them.
    QLineEdit* edit = box->lineEdit();
    const int caret = edit ? edit->cursorPosition() : 0;
    const int selStart = edit ? edit->selectionStart() : -1;
    const int selLength = edit ? edit->selectedText().size() : 0;
    // Without the block, rewriting the text would emit editTextChanged, whose handler hides
    // bFindNext.
    const QSignalBlocker block(box);
    // Goes backwards so that a removal doesn't shift the items still to be compared.
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->itemText(i).compare(t, Qt::CaseInsensitive) == 0)
            box->removeItem(i);
    box->insertItem(0, t);
    while (box->count() > 10)
        box->removeItem(10);
    // No item stays current, so the box holds plain typed text. This empties the edit, which is
    // why the text is put back right after.
    box->setCurrentIndex(-1);
    box->setEditText(t);
    if (edit) {
        // The trimmed text may be shorter than the typed one, so the old positions are limited to
        // its length.
        if (selStart >= 0 && selLength > 0)
            edit->setSelection(qMin(selStart, int(t.size())), selLength);
        else
            edit->setCursorPosition(qMin(caret, int(t.size())));
    }
    box->setMaxVisibleItems(qMax(1, box->count()));
    box->setFrame(box->count() > 0);
}

// The order matters: the folder is opened first, then the contact is looked for in the grid, and
// only then is the card considered. Does nothing when there is no main window.
void goToFoundContact(int idTree, qint64 idContacts, const QString& cardTab)
{
    IMainWindow* main = mainWindow();
    if (!main)
        return;
    main->treeFindContact(idTree);
    main->treeFindLocalContact(idContacts);
    CardLink* card = main->cardLink();
    // The card follows only when the grid really stands on the contact.
    if (card && card->showing() && main->gridContactId() == idContacts) {
        main->mainDBGridDblClick();
        if (cardTab == QLatin1String("tabsheetContactsInfo"))
            card->showFirstPage();
        else if (!cardTab.isEmpty())
            runCommand([&] { activePageNameRefresh(cardTab); });
    }
    // Comes last, so the focus ends in the grid even after the card has been refreshed.
    main->contactsGrid()->setFocus();
}

// ---------------------------------------------------------------------------

ContactFinder::ContactFinder(IMainWindow* main) : QObject(main->mainWidget()), m_main(main)
{
    setObjectName(QStringLiteral("FindEngine"));
    g_engine = this;
    buildBar();
}

ContactFinder::~ContactFinder()
{
    // The pointer is cleared only when it still names this object, so a finder created later stays
    // reachable.
    if (g_engine == this)
        g_engine = nullptr;
    // The cursors belong to m_conn and go while it still exists.
    m_hits.reset();
    m_windowHits.reset();
}

// Needs the combo box and the tool bar to exist already under their object names. If either is
// absent, the buttons and the menu stay null, which is why bFindNextShown and bFindNextVisible
// test bFindNext.
void ContactFinder::buildBar()
{
    cbFind = m_main->mainWidget()->findChild<QComboBox*>(QStringLiteral("cbFind"));
    auto* bar = m_main->mainWidget()->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    if (!cbFind || !bar)
        return;
    cbFind->setToolTip(QStringLiteral("Быстрый поиск"));
    // Enter must not add items by itself: keepSearchHistory alone decides what goes into the list.
    cbFind->setInsertPolicy(QComboBox::NoInsert);
    // The buttons follow the box.
    QAction* after = nullptr;
    // Finds the action right after the box. Each button is inserted before that same action, so
    // they end up in the order they are created: find, next, settings. When the box is last,
    // value(i + 1) gives null and the buttons are appended.
    const QList<QAction*> actions = bar->actions();
    for (int i = 0; i < actions.size(); ++i)
        if (bar->widgetForAction(actions[i]) == cbFind)
            after = actions.value(i + 1);
    auto place = [&](QToolButton* b) {
        if (after)
            bar->insertWidget(after, b);
        else
            bar->addWidget(b);
    };
    bFind = new QToolButton(bar);
    bFind->setObjectName(QStringLiteral("bFind"));
    bFind->setText(QStringLiteral("Найти"));
    bFind->setToolTip(QStringLiteral("Найти"));
    place(bFind);
    bFindNext = new QToolButton(bar);
    bFindNext->setObjectName(QStringLiteral("bFindNext"));
    bFindNext->setText(QStringLiteral("Далее"));
    bFindNext->setToolTip(QStringLiteral("Поиск далее (F3)"));
    place(bFindNext);
    pmFind = new QMenu(m_main->mainWidget());
    pmFind->setObjectName(QStringLiteral("pmFind"));
    pmFindAll = pmFind->addAction(QStringLiteral("По всем полям"));
    pmFindAll->setObjectName(QStringLiteral("pmFindAll"));
    pmFindAll->setCheckable(true);
    pmFindField = pmFind->addMenu(QStringLiteral("Выбрать поле"));
    pmFindField->setObjectName(QStringLiteral("pmFindField"));
    bFindSetting = new QToolButton(bar);
    bFindSetting->setObjectName(QStringLiteral("bFindSetting"));
    bFindSetting->setText(QStringLiteral("..."));
    bFindSetting->setToolTip(QStringLiteral("Настройка быстрого поиска"));
    bFindSetting->setPopupMode(QToolButton::InstantPopup);
    bFindSetting->setMenu(pmFind);
    place(bFindSetting);
    // Stays out of sight until findAll has hits to walk through.
    bFindNextShown(false);

    connect(bFind, &QToolButton::clicked, this, [this] { runCommand([this] { findAll(); }); });
    if (QLineEdit* edit = cbFind->lineEdit()) {
        connect(edit, &QLineEdit::returnPressed, this, [this] { runCommand([this] { findAll(); }); });
        edit->installEventFilter(this);
        m_watchedEdit = edit;
    }
    connect(bFindNext, &QToolButton::clicked, this,
            [this] { runCommand([this] { mmFindContactAgainClick(); }); });
    // The menu command runs the same handler as the button, but it doesn't depend on the button
    // being shown.
    if (QAction* again = m_main->menuItem(QStringLiteral("mmFindContactAgain")))
        onTriggered(again, this, [this] { runCommand([this] { mmFindContactAgainClick(); }); });
    // Edited text no longer matches the stored hits, so the button goes; the hits themselves are
    // kept.
    connect(cbFind, &QComboBox::editTextChanged, this, [this] { bFindNextShown(false); });
    connect(pmFind, &QMenu::aboutToShow, this, [this] { runCommand([this] { pmFindPopup(); }); });
    onTriggered(pmFindAll, this, [this] { runCommand([this] { pmFindAllClick(); }); });
    cbFind->view()->installEventFilter(this);
    m_watchedList = cbFind->view();
}

// A widget placed on a QToolBar is shown and hidden through its action; calling setVisible on the
// button itself would not work. The action is therefore looked up by its widget.
void ContactFinder::bFindNextShown(bool shown)
{
    auto* bar = m_main->mainWidget()->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    if (!bar || !bFindNext)
        return;
    for (QAction* a : bar->actions())
        if (bar->widgetForAction(a) == bFindNext)
            a->setVisible(shown);
}

bool ContactFinder::bFindNextVisible() const
{
    auto* bar = m_main->mainWidget()->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    if (!bar || !bFindNext)
        return false;
    for (QAction* a : bar->actions())
        if (bar->widgetForAction(a) == bFindNext)
            return a->isVisible();
    return false;
}

bool ContactFinder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedEdit && event->type() == QEvent::FocusIn)
        bFindNextShown(false);
    // Delete in the open list removes the highlighted text from the history.
    if (watched == m_watchedList && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        const int row = cbFind->view()->currentIndex().row();
        if (row >= 0 && row < cbFind->count()) {
            // Removing an item can change the text in the edit, so the typed text is saved and put
            // back.
            const QString text = cbFind->currentText();
            cbFind->removeItem(row);
            cbFind->setEditText(text);
            cbFind->setMaxVisibleItems(qMax(1, cbFind->count()));
            cbFind->setFrame(cbFind->count() > 0);
            if (cbFind->count() == 0)
                cbFind->hidePopup();
        }
        // The key is consumed even when no row is highlighted, so the list view never handles
        // Delete itself.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Returns the search's own connection, opening it on first use and again when it was closed or
// when the main connection now points at another host, port, database or user. May drop both
// cursors, so they have to be looked at again after this call.
db::Connection& ContactFinder::searchConnection()
{
    const db::ConnectParams& p = m_main->connection().params();
    if (m_conn && m_conn->isOpen() && m_conn->params().host == p.host && m_conn->params().port == p.port
        && m_conn->params().database == p.database && m_conn->params().user == p.user)
        return *m_conn;
    // The rows of the last search on the old connection stay as far as read.
    qryFind.rest = nullptr;
    // The cursors refer to the old connection, so they are released before m_conn is replaced.
    m_hits.reset();
    m_windowHits.reset();
    m_conn = std::make_unique<db::Connection>();
    db::ConnectParams own = p;
    // The suffix lets the server's session list tell this connection from the main one.
    own.applicationName = p.applicationName + QStringLiteral(" search");
    m_conn->open(own);
    IMainWindow::initWorkerSession(*m_conn);
    return *m_conn;
}

db::ResultPtr ContactFinder::runSearch(const QString& sql, const QList<QPair<QString, QVariant>>& params)
{
    return runOnSearchConnection([&](db::Connection& conn) {
        db::Query q(conn, sql);
        for (const auto& [name, value] : params)
            q.setParam(name, value);
        q.open();
        return q.result();
    });
}

db::ResultPtr ContactFinder::runOnSearchConnection(const std::function<db::ResultPtr(db::Connection&)>& run,
                                                  bool settleWindowHits, bool cancelAborts)
{
    // Must come before searchConnection: settling can find the connection lost and reset m_conn,
    // which would leave a reference taken earlier dangling.
    settleHits();
    db::Connection& conn = searchConnection();
    db::ResultPtr result;
    WaitWindowThread wait;
    wait.setInterval(700);
    wait.setEnabled(true);
    bool canceled = false;
    try {
        wait.execute([&](WaitControl& control) {
            control.onCancel([&] {
                // Remembered apart from the error, because a cancelled statement may end with a
                // state other than the cancel one; either sign is enough for the silent abort
                // below.
                canceled = true;
                // PQcancel sends its request over a separate connection, so it works while conn is
                // busy with the statement. It only asks: the statement then ends with an error,
                // which arrives in the catch below.
                if (PGcancel* c = PQgetCancel(conn.raw())) {
                    char err[256];
                    PQcancel(c, err, sizeof err);
                    PQfreeCancel(c);
                }
            });
            // The window's rows stay on the server; the statement waits
            // for the end of their keeping only.
            if (settleWindowHits && m_windowHits && m_windowHits->isOpen()) {
                // A failure to settle costs the window its unread rows but doesn't stop the new
                // statement; only a lost connection does.
                try {
                    m_windowHits->settle();
                } catch (const db::DbError& e) {
                    if (e.connectionLost())
                        throw;
                    logDbError(lcContacts(), e, Q_FUNC_INFO);
                }
            }
            // Runs off the GUI thread, so the callable must not touch widgets.
            result = run(conn);
        });
    } catch (const db::DbError& e) {
        if (e.connectionLost()) {
            // The search's own connection: the next search opens another.
            m_hits.reset();
            m_windowHits.reset();
            m_conn.reset();
            throw;
        }
        // Block reads for the search window pass cancelAborts as false and get the error itself,
        // so that the window can react to it.
        if (cancelAborts && (canceled || e.sqlState() == QLatin1String(qfCanceled)))
            abortSilently();
        throw;
    }
    return result;
}

namespace {
// The all-field search of the user for :@Value, its hits in a held cursor
// named by the argument.
QString fullFindCall()
{
    return QStringLiteral("select SELECT_FULLFIND(:@id_user, :@Value, false, '%1')");
}
} // namespace

db::ResultPtr ContactFinder::findAllFieldsInBlocks(const QString& value)
{
    // Drops the previous `rest` first; otherwise settleHits would read all of the old rows before
    // this search could start.
    qryFind.close();
    const db::ResultPtr first = runOnSearchConnection([&](db::Connection& conn) {
        if (!m_hits)
            m_hits = std::make_unique<db::HeldCursor>(conn);
        return m_hits->openDeclared(fullFindCall().arg(db::HeldCursor::cursorName()),
                                    {{QStringLiteral("id_user"), currentUserId}, {QStringLiteral("Value"), value}},
                                    kQuickFindBlock);
    });
    // A short block means that the cursor is exhausted: 57 rows are the whole result and nothing
    // is left to hold. Exactly 200 rows may or may not be all, so the cursor stays and the first
    // has(200) finds out.
    if (first->rowCount() < kQuickFindBlock) {
        m_hits->close();
        return first;
    }
    qryFind.rest = [this]() -> db::ResultPtr {
        if (!m_hits || !m_hits->isOpen())
            return nullptr;
        // Reads from row 0 again, so the result replaces the first block as a whole and row
        // numbers, `pos` included, keep their meaning.
        const db::ResultPtr all = m_hits->read(0, std::numeric_limits<int>::max());
        m_hits->close();
        return all;
    };
    return first;
}

db::ResultPtr ContactFinder::findInBlocks(FindColumnsModel* model, const QString& value, int blockSize)
{
    return findInBlocks(model, fullFindCall(),
                        {{QStringLiteral("id_user"), currentUserId}, {QStringLiteral("Value"), value}}, blockSize);
}

db::ResultPtr ContactFinder::findInBlocks(FindColumnsModel* model, const QString& call,
                                          const QHash<QString, QVariant>& params, int blockSize)
{
    // Each search takes a new number and the block readers remember theirs. If search 3 has begun,
    // a reader left over from search 2 sees 2 != 3 and throws instead of reading rows of the wrong
    // result.
    const quint64 search = ++m_windowSearch;
    // The model lets go of its rows and readers before the cursor is opened for the new statement.
    model->setRows(nullptr);
    // The window's last rows are given up, not waited for.
    const db::ResultPtr first = runOnSearchConnection(
        [&](db::Connection& conn) {
            if (!m_windowHits)
                m_windowHits = std::make_unique<db::HeldCursor>(conn, QStringLiteral("tarvix_window_hits"));
            return m_windowHits->openDeclared(call.arg(m_windowHits->name()), params, blockSize);
        },
        false);
    // Everything fitted into one block, so the model gets plain rows and the cursor is closed.
    if (first->rowCount() < blockSize) {
        m_windowHits->close();
        model->setRows(first);
        return first;
    }
    // The blocks of this search only: a later one has the cursor. A cancel
    // in the wait window gives up the rows not read yet.
    // `start` < 0: the next block.
    auto read = [this, search](int start) -> db::ResultPtr {
        if (search != m_windowSearch || !m_windowHits || !m_windowHits->isOpen())
            throw db::DbError(QString(), QStringLiteral("the rows of this search are no longer on the server"));
        return runOnSearchConnection(
            [&](db::Connection&) {
                return start < 0 ? m_windowHits->next() : m_windowHits->read(start, std::numeric_limits<int>::max());
            },
            true, false);
    };
    // Two readers: one for the next block as a view scrolls, one for everything from a given row
    // when the whole result is needed.
    model->setBlocks(first, [read] { return read(-1); }, [read](int start) { return read(start); });
    return first;
}

void ContactFinder::settleHits()
{
    if (!m_hits || !m_hits->isOpen())
        return;
    try {
        // count() pulls the unread rows into qryFind through the cursor, so it has to run before
        // close(). When qryFind was closed or given other rows, `rest` is null and the cursor's
        // unread rows are simply given up.
        if (qryFind.rest)
            qryFind.count();
        m_hits->close();
    } catch (const db::DbError& e) {
        // The last search keeps the rows it has; the new one gets a
        // connection of its own when this one was lost.
        logDbError(lcContacts(), e, Q_FUNC_INFO);
        // qryFind still works afterwards: has() cleared `rest` before the read failed, so the
        // first block is treated as the whole result.
        m_hits.reset();
        if (e.connectionLost()) {
            m_windowHits.reset();
            m_conn.reset();
        }
    }
}

// ---------------------------------------------------------------------------
// The quick search

void ContactFinder::findAll()
{
    // Linked-table rows belong to the all-field search only; a one-field search leaves them
    // closed, and the repeat command relies on that.
    qryFindLinkGrid.close();
    const QString v = starMask(cbFind->currentText().trimmed());

    // All fields, unless the stored choice names a field of the user's list.
    Registry reg(findRegistryKey());
    bool allFields = reg.readString(QStringLiteral("CheckFindAllField")) == QLatin1String("1");
    bool ok = false;
    const int fieldId = reg.readString(QStringLiteral("FieldName")).trimmed().toInt(&ok);
    QString field, caption;
    bool guide = false;
    // An empty FieldName, as pmFindAllClick stores it, doesn't convert to a number, and neither
    // does a missing one.
    if (!ok)
        allFields = true;
    if (!allFields) {
        db::Query fields(m_main->connection(), QStringLiteral("exec SELECT_FIND_FIELD :@id_user"));
        fields.setParam(QStringLiteral("id_user"), currentUserId);
        fields.open();
        // Assumed until the stored id turns up in the list, so a field that is no longer offered
        // to the user falls back to all fields.
        allFields = true;
        for (fields.first(); !fields.eof(); fields.next())
            if (fields.fieldByName(QStringLiteral("id")).toInt() == fieldId) {
                field = fields.fieldByName(QStringLiteral("Field")).toString().trimmed();
                caption = fields.fieldByName(QStringLiteral("Field_Name")).toString();
                guide = fields.flag(QStringLiteral("Guide"));
                allFields = false;
                break;
            }
    }

    if (!allFields) {
        db::ResultPtr rows;
        try {
            rows = runSearch(QStringLiteral("exec SELECT_CONTACTSFULL :@id_user, :@Field, :@Value, :@Guide"),
                             {{QStringLiteral("id_user"), currentUserId},
                              {QStringLiteral("Field"), field},
                              {QStringLiteral("Value"), v},
                              {QStringLiteral("Guide"), guide ? 1 : 0}});
        } catch (const db::DbError& e) {
            if (e.connectionLost())
                throw;
            // This kind of error shows its own text. Other errors, apart from a lost connection,
            // are treated like an empty result and end in the "not found in the field" message.
            if (e.unreadableValue()) {
                shared::showMessage(shared::dbErrorText(e));
                abortSilently();
            }
            rows.reset();
        }
        if (!rows || isFailureRow(rows)) {
            shared::showMessage(qfNotInField(caption));
            abortSilently();
        }
        qryFind.take(rows);
    } else {
        // The linked tables first: the contacts' rows then stay on the
        // server past their first block until they are walked.
        qryFind.close();
        // qryFind is already closed here, so settling the connection drops the previous search's
        // unread rows instead of fetching them.
        qryFindLinkGrid.rows = runSearch(QStringLiteral("exec SELECT_PAGES_LINKGRID :@Mask, :@id_user"),
                                         {{QStringLiteral("Mask"), v}, {QStringLiteral("id_user"), currentUserId}});
        try {
            qryFind.rows = findAllFieldsInBlocks(v);
        } catch (const db::DbError& e) {
            if (e.connectionLost())
                throw;
            shared::showMessage(qfTrouble);
            abortSilently();
        }
    }
    qryFind.pos = 0;
    // With contact rows present the linked rows come later, and -1 makes the first step onto them
    // land on row 0. Without contact rows, linked row 0 is shown right away, so the position
    // starts there.
    qryFindLinkGrid.pos = qryFind.has(0) ? -1 : 0;

    if (!qryFind.has(0)) {
        if (!allFields)
            shared::showMessage(qfNotInField(caption));
        else if (qryFindLinkGrid.count() == 0)
            shared::showMessage(qfNoValue);
    }
    // The text is remembered whether or not anything was found.
    keepSearchHistory(cbFind);
    const bool hits = qryFind.has(0) || qryFindLinkGrid.count() > 0;
    bFindNextShown(hits);
    if (qryFind.has(0))
        goToFoundContact(qryFind.value(0, QStringLiteral("id_tree")).toInt(),
                         qryFind.value(0, QStringLiteral("id_contacts")).toLongLong());
    else if (qryFindLinkGrid.count() > 0)
        goToFoundContact(qryFindLinkGrid.value(0, QStringLiteral("id_tree")).toInt(),
                         qryFindLinkGrid.value(0, QStringLiteral("id_contacts")).toLongLong());
}

void ContactFinder::mmFindContactAgainClick()
{
    FindRows& f = qryFind;
    FindRows& l = qryFindLinkGrid;
    if (!f.has(0) && !l.has(0)) {
        // Nothing found before: there is nothing to walk on.
        shared::showMessage(QStringLiteral("Нет найденных контактов: сначала выполните поиск."));
        return;
    }
    // With two contact rows and two linked rows the steps are: contact 0, contact 1, linked 0,
    // linked 1, then contact 0 again. While the linked rows are walked, f.pos keeps growing past
    // the end, which is what sends the jump below to them. Reaching f.pos 200 reads the rest of a
    // search held in blocks.
    if (f.has(0)) {
        ++f.pos;
        if (!f.has(f.pos)) {
            if (l.open()) {
                ++l.pos;
                if (!l.has(l.pos)) {
                    f.pos = 0;
                    l.pos = -1;
                }
            } else {
                f.pos = 0;
            }
        }
    } else if (l.has(0)) {
        // Linked-table hits alone: they are walked in turn.
        l.pos = l.has(l.pos + 1) ? l.pos + 1 : 0;
    }
    if (f.has(f.pos))
        goToFoundContact(f.value(f.pos, QStringLiteral("id_tree")).toInt(),
                         f.value(f.pos, QStringLiteral("id_contacts")).toLongLong());
    else if (l.has(l.pos))
        goToFoundContact(l.value(l.pos, QStringLiteral("id_tree")).toInt(),
                         l.value(l.pos, QStringLiteral("id_contacts")).toLongLong());
}

// ---------------------------------------------------------------------------
// The field menu of the quick-find bar

void ContactFinder::pmFindPopup()
{
    bool ok = false;
    int fieldId = Registry(findRegistryKey()).readString(QStringLiteral("FieldName")).trimmed().toInt(&ok);
    // -1 stands for no chosen field. The menu then opens with the all-fields item checked.
    if (!ok)
        fieldId = -1;
    // Without a connection the menu keeps the items of its last opening.
    if (!m_main->connection().isOpen())
        return;
    db::Query fields(m_main->connection(), QStringLiteral("exec SELECT_FIND_FIELD :@id_user"));
    fields.setParam(QStringLiteral("id_user"), currentUserId);
    fields.open();
    QString chosen;
    for (fields.first(); !fields.eof(); fields.next())
        if (fields.fieldByName(QStringLiteral("id")).toInt() == fieldId)
            chosen = fields.fieldByName(QStringLiteral("Field_Name")).toString();
    pmFindField->clear();
    // The default mark; it is taken off below once the chosen field is found, so a stale choice
    // shows as all fields, matching what findAll does.
    pmFindAll->setChecked(true);
    for (fields.first(); !fields.eof(); fields.next()) {
        const QString caption = fields.fieldByName(QStringLiteral("Field_Name")).toString();
        QAction* item = pmFindField->addAction(caption);
        item->setObjectName(QStringLiteral("pmf") + fields.fieldByName(QStringLiteral("Field")).toString().trimmed());
        // pmfFlick stores this id, and findAll compares it with the same list.
        item->setData(fields.fieldByName(QStringLiteral("id")).toInt());
        item->setCheckable(true);
        onTriggered(item, this, [this, item] { runCommand([&] { pmfFlick(item); }); });
        if (!chosen.isEmpty() && caption == chosen) {
            item->setChecked(true);
            pmFindAll->setChecked(false);
        }
    }
}

void ContactFinder::pmFindAllClick()
{
    // A click toggles a checkable action, so clicking the item while it is already checked would
    // clear it; the mark is set explicitly.
    pmFindAll->setChecked(true);
    for (QAction* a : pmFindField->actions())
        a->setChecked(false);
    Registry reg(findRegistryKey());
    reg.writeString(QStringLiteral("CheckFindAllField"), QStringLiteral("1"));
    reg.writeString(QStringLiteral("FieldName"), QString());
    bFindNextShown(false);
}

// Stores the choice only. The check marks are set from the registry when the menu next opens, and
// findAll reads both values at the next search.
void ContactFinder::pmfFlick(QAction* item)
{
    Registry reg(findRegistryKey());
    reg.writeString(QStringLiteral("CheckFindAllField"), QStringLiteral("0"));
    reg.writeString(QStringLiteral("FieldName"), QString::number(item->data().toInt()));
    bFindNextShown(false);
}
