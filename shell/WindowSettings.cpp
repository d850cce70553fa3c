#include "shell/WindowSettings.h"

#include "platform/registry/Registry.h"

#include <QWidget>

void shared::restoreWindowPlace(QWidget* window)
{
    Registry reg(window->objectName());
    const QString w = reg.readString(QStringLiteral("WidthForm"));
    const QString h = reg.readString(QStringLiteral("HeightForm"));
    // A value that is not a number stops the reading; what came before stays.
    bool ok = true;
    if (!w.isEmpty()) {
        const int v = w.toInt(&ok);
        if (!ok)
            return;
        window->resize(v, window->height());
    }
    if (!h.isEmpty()) {
        const int v = h.toInt(&ok);
        if (!ok)
            return;
        window->resize(window->width(), v);
    }
    const QString l = reg.readString(QStringLiteral("LeftForm"));
    const QString t = reg.readString(QStringLiteral("TopForm"));
    bool okL = false, okT = false;
    const int left = l.toInt(&okL), top = t.toInt(&okT);
    // Without a stored place the window is left unplaced: it is centred when
    // shown, at the size it has then, on the window it opens from.
    if (!l.isEmpty() && !t.isEmpty() && okL && okT)
        window->move(left, top);
}

void shared::saveWindowPlace(QWidget* window)
{
    Registry reg(window->objectName());
    const QRect g = window->geometry();
    const QPoint pos = window->pos();
    reg.writeString(QStringLiteral("WidthForm"), QString::number(g.width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(g.height()));
    reg.writeString(QStringLiteral("LeftForm"), QString::number(pos.x()));
    reg.writeString(QStringLiteral("TopForm"), QString::number(pos.y()));
}

QString shared::findCurrentUser()
{
    return Registry().readString(QStringLiteral("CurrentEmailUser"));
}
