#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QWidget;

// Lets a control accept files dragged from the desktop's file manager. The
// drag-enter handler sees the files and may change the accept flag; the drop
// handler gets the files when the drop is accepted.
class FileDrop : public QObject {
    Q_OBJECT
public:
    using DragEnterHandler = std::function<void(FileDrop* target, const QStringList& files, bool& accept)>;
    using DropHandler = std::function<void(FileDrop* target, const QStringList& files)>;

    // Registers the target for `control`; the registration ends with the
    // object (or the control).
    FileDrop(QWidget* control, DragEnterHandler onDragEnter, DropHandler onDrop);
    ~FileDrop() override;

    bool accept() const { return m_accept; }
    const QStringList& files() const { return m_files; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_control;
    DragEnterHandler m_onDragEnter;
    DropHandler m_onDrop;
    bool m_accept = false;
    QStringList m_files;
};
