#pragma once

#include "shell/SingleWindow.h"
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class WaitWindowThread;
class GridView;
class LetterBrowser;
#include "platform/db/ResultSet.h"
namespace db { class Connection; class ResultModel; }

namespace mail {

// The search text as a LIKE pattern matching it anywhere, its "%", "_" and
// "\" taken literally.
QString containsPattern(const QString& text);
// The letters of both stores (harvested and received, every user's) whose
// subject, body, sender or recipient contains the text, without regard to
// letter case. Columns: From, To, Subject, FromDateCreate, guid, imageIndex.
db::ResultPtr runLetterSearch(db::Connection& conn, const QString& text);
// The store letters whose body was never read, parsed from their files;
// `step` hears (number, count) before each letter. The number parsed. A
// letter whose file is there but cannot be read or stored is passed over
// (its row number goes to `skipped`); a lost connection ends the pass.
int parseUnreadBodies(db::Connection& conn, const QString& folder, const std::function<void(int, int)>& step = {},
                      QList<qint64>* skipped = nullptr);

} // namespace mail

// "Поиск писем": letters of both stores found by a text.
class LetterSearchWindow : public QWidget, public SingleWindow<LetterSearchWindow> {
    Q_OBJECT
public:
    explicit LetterSearchWindow(QWidget* parent = nullptr);

    // The search window, created hidden when there is none (instance() is
    // the open one, if any).
    static LetterSearchWindow* shared();
    // The letter parser for the windows that show store letters (see
    // mail::reparseStoredLetter), with the current user's store folder.
    static void reparseStoredLetter(qint64 id, const QString& charset);

    void bbFindClick();
    void gridPostClick();
    void gridPostDblClick();
    void pmCopyClick();
    void copySelectedText();
    void setSearchText(const QString& text);
    // The search's wait window is up (the POP3 check waits for it).
    bool searching() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The body pass; the letters it had to pass over.
    QList<qint64> bodyPass();

    QLineEdit* leText = nullptr;
    QPushButton* bbFind = nullptr;
    QLabel* lblEx = nullptr;
    GridView* gridPost = nullptr;
    db::ResultModel* model = nullptr;
    LetterBrowser* htmlViewer = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* pnlPB = nullptr;
    QPushButton* bbNone = nullptr;
    WaitWindowThread* waitThread = nullptr;
};
