// The chat's notice to the colleagues' clients.
#include "mail/chat/ChatWindow.h"

#include "platform/db/Query.h"
#include "shell/Swallow.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMailChat)

void sendTalkNotification(db::Connection& conn, int recipient, const QString& text)
{
    // The message itself is stored: the colleague's chat timer finds it
    // when the instant notice does not reach him.
    logOnly(lcMailChat(), [&] {
        db::Query(conn, QStringLiteral("select TalkNotify(:@recipient, :@message)"))
            .bind(QStringLiteral("recipient"), recipient)
            .bind(QStringLiteral("message"), text)
            .open();
    });
}
