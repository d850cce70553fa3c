#pragma once

#include "shell/SingleWindow.h"
#include <QDate>
#include <QDateTime>
#include <QDialog>

class QDateEdit;
class QPushButton;
class QTextEdit;
class GridView;
namespace db { class Connection; class ResultModel; }

// "История ": the messages exchanged with one colleague in a date range.
class ChatHistoryDialog : public QDialog, public SingleWindow<ChatHistoryDialog> {
    Q_OBJECT
public:
    ChatHistoryDialog(db::Connection& conn, int userId, int partnerId, QWidget* parent = nullptr);

    // Opens the window for the partner, modally.
    static void run(db::Connection& conn, int userId, int partnerId);

    // On show: the fields from one month back to today, the list to tomorrow.
    void prepareOnShow();
    // "Показать": deBegin to the whole of deEnd's day; nothing for invalid dates.
    void bbShowClick();
    void reopenJournal(const QDateTime& dateEnd, const QDateTime& dateBegin);
    void gridResDblClick();

    QDateEdit* deBegin = nullptr;
    QDateEdit* deEnd = nullptr;
    GridView* gridRes = nullptr;
    db::ResultModel* model = nullptr;

protected:
    void done(int result) override;

private:
    db::Connection& m_conn;
    int m_user = 0;
    int m_partner = 0;
};

// "Сообщение": one message in full.
class ChatMessageDialog : public QDialog, public SingleWindow<ChatMessageDialog> {
    Q_OBJECT
public:
    explicit ChatMessageDialog(QWidget* parent = nullptr);
    QTextEdit* reMemo = nullptr;
};
