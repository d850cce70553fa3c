#pragma once

#include "platform/db/ResultSet.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QComboBox;
class QMenu;
class QAction;
class QToolButton;
class IMainWindow;
class FindColumnsModel;
namespace db { class Connection; class HeldCursor; class ResultModel; }

// The all-field quick search reads its rows a block of this many at a time:
// the first block at once, the rest when "Поиск далее" walks past it.
constexpr int kQuickFindBlock = 200;

// Rows of a search kept for "Поиск далее": every row has id_contacts and
// id_tree. `pos` is the row reached; -1 while none of them has been visited.
// Rows read a block at a time hold the first block, and `rest` reads every
// row (the first block's again) when a row past it is asked for. Rows the
// search window shows a block at a time are walked in its model (`blocks`,
// shared with it): a row past those read reads the blocks up to it.
struct FindRows {
    db::ResultPtr rows;   // null: closed
    std::function<db::ResultPtr()> rest;   // null: every row is here
    std::shared_ptr<db::ResultModel> blocks;   // null: the rows are `rows`
    int pos = 0;
    bool open() const { return bool(rows); }
    // Whether the rows reach `row`: past the first block, the rest is read.
    bool has(int row);
    // Every row, the rest read first.
    int count();
    QVariant value(int row, const QString& column) const;
    void close() { rows.reset(); rest = nullptr; blocks.reset(); pos = 0; }
    // Other rows, all here (`blocks` null) or read a block at a time by
    // `blocks`, whose first block `rows` is; none visited yet.
    void take(db::ResultPtr first, std::shared_ptr<db::ResultModel> inBlocks = nullptr)
    {
        close();
        rows = std::move(first);
        blocks = std::move(inBlocks);
    }
};

// The contact search of the main window: the results of the last search
// (qryFind: contact rows, of the quick-find bar or of the search window;
// qryFindLinkGrid: the linked-table rows of the last quick search), the
// quick-find bar on the tool bar (cbFind with its history, bFind, bFindNext
// and the field menu pmFind of the settings button) and "Поиск далее".
// Searches run on a connection of their own off the GUI thread, under the
// wait window when they take long. One per main window.
class ContactFinder : public QObject {
    Q_OBJECT
public:
    explicit ContactFinder(IMainWindow* main);
    ~ContactFinder() override;

    FindRows qryFind;
    FindRows qryFindLinkGrid;

    QComboBox* cbFind = nullptr;
    QToolButton* bFind = nullptr;
    QToolButton* bFindNext = nullptr;
    QToolButton* bFindSetting = nullptr;   // "Настройка быстрого поиска"
    QMenu* pmFind = nullptr;
    QAction* pmFindAll = nullptr;          // "По всем полям"
    QMenu* pmFindField = nullptr;          // "Выбрать поле"

    // The quick search of the text in cbFind (bFind, Enter in cbFind).
    void findAll();
    // "Поиск далее" (bFindNext, F3): the next row of the last results.
    void mmFindContactAgainClick();
    void pmFindPopup();
    void pmFindAllClick();
    void pmfFlick(QAction* item);
    // bFindNext on the tool bar (shown through its tool-bar action).
    void bFindNextShown(bool shown);
    bool bFindNextVisible() const;

    // Runs a statement (":@name" parameters) on the search connection off the
    // GUI thread and returns its rows; the server's error is thrown here. A
    // search the user cancels in the wait window ends with the silent abort.
    db::ResultPtr runSearch(const QString& sql, const QList<QPair<QString, QVariant>>& params);

    // The search window's all-field search (SELECT_FULLFIND) read a block at
    // a time, from a cursor of its own on the search connection: `model`
    // gets the first block of `blockSize` rows, reads the next ones as its
    // views ask and the rest in one go when every row is needed (under the
    // wait window, as runSearch). The rows stay on the server until the
    // window's next search. Returns the first block; the server's error is
    // thrown here.
    db::ResultPtr findInBlocks(FindColumnsModel* model, const QString& value, int blockSize);
    // The same for another routine that declares such a cursor: `call` runs
    // it, "%1" standing for the cursor's name (":@name" parameters from
    // `params`).
    db::ResultPtr findInBlocks(FindColumnsModel* model, const QString& call, const QHash<QString, QVariant>& params,
                               int blockSize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildBar();
    db::Connection& searchConnection();
    // Runs `run` on the search connection off the GUI thread, as runSearch.
    // `settleWindowHits`: the window's cursor ends its keeping first (else
    // `run` opens it anew); `cancelAborts`: a cancel ends with the silent
    // abort (else with the server's error).
    db::ResultPtr runOnSearchConnection(const std::function<db::ResultPtr(db::Connection&)>& run,
                                        bool settleWindowHits = true, bool cancelAborts = true);
    // The all-field search's rows a block at a time: the first block, with
    // qryFind's `rest` reading the others from the cursor on the server.
    db::ResultPtr findAllFieldsInBlocks(const QString& value);
    // Before another statement on the search connection: the rest of
    // qryFind still on the server is read, and its cursor closed.
    void settleHits();
    IMainWindow* m_main;
    std::unique_ptr<db::Connection> m_conn;
    std::unique_ptr<db::HeldCursor> m_hits;   // on m_conn
    // The search window's rows, on m_conn; the number of its last search
    // (the blocks of an earlier one are not read from it).
    std::unique_ptr<db::HeldCursor> m_windowHits;
    quint64 m_windowSearch = 0;
    // The quick-find box's edit and open list, which the engine watches. The
    // filter only compares them: it also sees their events while the box is
    // being destroyed, when the box may no longer be called.
    const QObject* m_watchedEdit = nullptr;
    const QObject* m_watchedList = nullptr;
};

// The engine of the main window; nullptr without one.
ContactFinder* findEngine();

// The history rule of a search box: the trimmed text T (when not empty)
// replaces every item equal to it (letter case aside) as the first item; the
// eleventh item goes; the box shows a frame only while it has items.
void keepSearchHistory(QComboBox* box);

// Moves the main window to a found contact: its folder (refused with the
// silent abort when closed to the user), its grid row and, when the card is
// showing, the card for it; the grid takes the focus. With `cardTab` the
// card then shows that tab ("" leaves the card's tab as it is).
void goToFoundContact(int idTree, qint64 idContacts, const QString& cardTab = QString());

// A result is the search procedures' failure row (one row, contact 0).
bool isFailureRow(const db::ResultPtr& rows);

// A typed value as the mask that finds it anywhere: "*" added before and
// after ("**" becomes "*").
QString starMask(QString value);

// The registry key shared by the search window and the quick-find bar.
inline QString findRegistryKey() { return QStringLiteral("frmFindContacts"); }
