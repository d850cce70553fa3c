/*
 * Turns the drag events of one control into two callbacks. The object installs itself as the
 * control's event filter; a drag entering collects the local file paths and settles the accept
 * flag, each later move repeats that answer, and the drop hands the collected list over. The list
 * and the flag are thus state that lives from one event of a drag to the next.
 */
#include "platform/widgets/FileDrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

// Takes the files as a copy, or turns the drag away.
void answer(QDropEvent* e, bool accept)
{
    if (accept) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

} // namespace

FileDrop::FileDrop(QWidget* control, DragEnterHandler onDragEnter, DropHandler onDrop)
    : QObject(control), m_control(control), m_onDragEnter(std::move(onDragEnter)), m_onDrop(std::move(onDrop))
{
    control->setAcceptDrops(true);
    control->installEventFilter(this);
}

FileDrop::~FileDrop()
{
    // The control may be destroyed first; the QPointer is then null and there is nothing to undo.
    if (m_control) {
        m_control->removeEventFilter(this);
        m_control->setAcceptDrops(false);
    }
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_control)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        m_accept = false;
        const QMimeData* mime = e->mimeData();
        if (mime && mime->hasUrls()) {
            m_files.clear();
            for (const QUrl& url : mime->urls()) {
                // URLs that name no local file, such as web links, are left out; if nothing
                // remains the drag is refused by default.
                if (url.isLocalFile())
                    m_files << url.toLocalFile();
            }
            m_accept = !m_files.isEmpty();
        }
        if (m_onDragEnter)
            m_onDragEnter(this, m_files, m_accept);
        answer(e, m_accept);
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        answer(e, m_accept);
        return true;
    }
    case QEvent::DragLeave:
        m_files.clear();
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (m_onDrop && m_accept) {
            // The handler gets its own copy, as m_files is already emptied when it runs.
            const QStringList files = m_files;
            m_files.clear();
            m_onDrop(this, files);
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            m_files.clear();
            e->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}
