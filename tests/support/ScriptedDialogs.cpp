/*
 * Installs one responder for the program's dialogs, which records every request and answers it
 * from the queue or with the values it proposed.
 */
#include "tests/support/ScriptedDialogs.h"

ScriptedDialogs::ScriptedDialogs()
{
    setDialogResponder([this](const DialogRequest& rq) {
        m_requests << rq;
        // Messages and error windows use up no queued reply, so a test queues answers for the
        // other dialogs only.
        if (rq.kind != DialogRequest::Kind::Message && rq.kind != DialogRequest::Kind::CrmError
            && !m_replies.isEmpty())
            return m_replies.takeFirst();
        DialogReply r;
        r.result = Answer::Ok;
        r.value = rq.value;
        r.dateTime = rq.dateTime;
        r.checked = rq.checked;
        return r;
    });
}

ScriptedDialogs::~ScriptedDialogs()
{
    // The responder holds `this` and must not outlive the object.
    setDialogResponder(nullptr);
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const auto& r : m_requests)
        out << r.text;
    return out;
}

QStringList ScriptedDialogs::messages() const
{
    QStringList out;
    for (const auto& r : m_requests)
        if (r.kind == DialogRequest::Kind::Message)
            out << r.text;
    return out;
}
