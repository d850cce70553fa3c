#pragma once

#include "shell/MessageWindows.h"

#include <QList>
#include <QStringList>

// Answers the program's messages, questions and inputs in place of a person
// and records what was shown. Replies are taken in order; when none is
// queued, messages are closed and questions and inputs answered OK with the
// proposed value.
class ScriptedDialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs();

    void queue(const DialogReply& reply) { m_replies << reply; }
    void queueResult(int modalResult) { DialogReply r; r.result = modalResult; m_replies << r; }
    void queueInput(const QString& value) { DialogReply r; r.result = Answer::Ok; r.value = value; m_replies << r; }

    const QList<DialogRequest>& requests() const { return m_requests; }
    QStringList texts() const;      // every shown text, in order
    QStringList messages() const;   // texts of the message window only
    void clear() { m_requests.clear(); m_replies.clear(); }

private:
    QList<DialogRequest> m_requests;
    QList<DialogReply> m_replies;
};
