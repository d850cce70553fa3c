#pragma once

#include <QString>

class ToolBarButton;
namespace db { class Connection; }

// Presence in the chat between users: Talk_User.SPID holds the server process
// of the connection a user works on, 0 when none. A user counts as present
// from the login on until that connection ends.
namespace chatpresence {

// The presence held by processes that are no live connection of this
// database ends.
void resetEndedProcesses(db::Connection& conn);

// Every user not deleted has a status and a presence row (deleted users
// none); `userId` is present on the process of `conn` and no other user is.
void markPresent(db::Connection& conn, int userId);
// As markPresent(), sent without waiting for the server: its answer is read
// when the connection is next used, and a failure is only logged (the
// chat's timer marks the presence again).
void markPresentWithoutWaiting(db::Connection& conn, int userId);

// The main window's chat button shows its text only: unread messages mark
// its text and make it bold (its image follows for a button with images).
void markChatButton(ToolBarButton* button, bool unread);

// The notice of a new message beside the chat button: who wrote, and where
// to read it.
void noticeNewMessage(ToolBarButton* button, const QString& senderName);

} // namespace chatpresence
