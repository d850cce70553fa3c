/*
 * Keeps the chat's presence rows in step with the user table and the live server processes, and
 * shows unread messages on the main window's chat button. Both ways of marking a user present send
 * the same statement text; they differ only in whether the caller waits for the answer.
 */
#include "shell/ChatPresence.h"

#include "platform/db/Log.h"
#include "platform/db/Query.h"
#include "shell/MainMenu.h"

#include <QApplication>
#include <QToolTip>

namespace chatpresence {

namespace {
// NOT IN yields null once its list holds a null, and then no row would be reset; hence the filter
// on pid.
const char* const kResetEndedProcesses =
    "update Talk_User set SPID=0 where coalesce(SPID,0)<>0 and SPID not in "
    "(select pid from pg_stat_activity where datname=current_database() and pid is not null)";
} // namespace

void resetEndedProcesses(db::Connection& conn)
{
    conn.exec(QString::fromLatin1(kResetEndedProcesses));
}

namespace {
// One text; the user's id is a number written in.
QString presenceStatements(int userId)
{
    // The order matters: missing rows are inserted before the SPID update, which would otherwise
    // find no row for a new user. The reset text ends without a semicolon, so the next piece
    // starts with one. arg() applies to that last piece alone and fills both %1: for user 7, row 7
    // gets this process and other rows holding it drop to 0.
    return QStringLiteral(
        "insert into CurrentTalkUser (id_user, TypeSost) select id_user, 1 from tUser "
        "where coalesce(\"delete\",0)=0 and id_user not in (select id_user from CurrentTalkUser where id_user is not null);"
        "delete from CurrentTalkUser where id_user in (select id_user from tUser where \"delete\"=1);"
        "delete from talk_user where id_user in (select id_user from tUser where coalesce(\"delete\",0)=1);"
        "insert into talk_user (id_user) select id_user from tUser where coalesce(\"delete\",0)=0 "
        "and id_user not in (select id_user from talk_user where id_user is not null);")
              + QString::fromLatin1(kResetEndedProcesses)
              + QStringLiteral(";update Talk_User set SPID=pg_backend_pid() where id_user=%1;"
                               "update Talk_User set SPID=0 where SPID=pg_backend_pid() and id_user<>%1")
                    .arg(userId);
}
} // namespace

void markPresent(db::Connection& conn, int userId)
{
    conn.exec(presenceStatements(userId));
}

void markPresentWithoutWaiting(db::Connection& conn, int userId)
{
    // The callback holds the connection by reference, so the connection must outlive the pending
    // answer. Catching DbError here keeps a failed marking from surfacing in whatever later
    // statement triggers the reading.
    conn.sendAhead(presenceStatements(userId), [&conn] {
        try {
            conn.receiveAll();
        } catch (const db::DbError& e) {
            // The chat's timer marks the presence again; a lost connection
            // is met by the statement that comes next.
            qCWarning(lcDb) << "the chat presence was not marked:" << e.sqlState() << e.message();
        }
    });
}

void markChatButton(ToolBarButton* button, bool unread)
{
    button->imageIndex = unread ? 57 : 58;
    button->setText(unread ? QStringLiteral("Беседа ●") : QStringLiteral("Беседа"));
    QFont font = button->font();
    font.setBold(unread);
    button->setFont(font);
    button->update();
}

void noticeNewMessage(ToolBarButton* button, const QString& senderName)
{
    // A blank sender name gets the wording without a name.
    const QString text = senderName.trimmed().isEmpty()
                             ? QStringLiteral("Новое сообщение. Прочитать его можно в окне «Беседа».")
                             : QStringLiteral("Новое сообщение от пользователя %1. Прочитать его можно в окне «Беседа».")
                                   .arg(senderName.trimmed());
    // The tip opens at the button's lower left corner and stays up to 15 seconds.
    QToolTip::showText(button->mapToGlobal(QPoint(0, button->height())), text, button, {}, 15000);
    QApplication::alert(button->window());
}

} // namespace chatpresence
