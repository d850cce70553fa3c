/*
 * Hands each colour or font request to an installed responder when there is one, and otherwise
 * opens Qt's own dialog over the active window.
 */
#include "design/DesignDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>

namespace {

// Created at the first call, so it is ready even for a caller running during static
// initialization.
DesignDialogResponder& designResponder()
{
    static DesignDialogResponder responder;
    return responder;
}

} // namespace

void setDesignDialogResponder(DesignDialogResponder responder)
{
    designResponder() = std::move(responder);
}

QColor chooseDesignColor(const QColor& initial)
{
    if (designResponder()) {
        DesignDialogRequest rq;
        rq.kind = DesignDialogRequest::Kind::Color;
        rq.color = initial;
        const FontChoice r = designResponder()(rq);
        // A refused request gives an invalid QColor, just as QColorDialog does on cancel.
        return r.accepted ? r.color : QColor();
    }
    return QColorDialog::getColor(initial, QApplication::activeWindow());
}

FontChoice chooseDesignFont(const QFont& initial, const QColor& color)
{
    if (designResponder()) {
        DesignDialogRequest rq;
        rq.kind = DesignDialogRequest::Kind::Font;
        rq.color = color;
        rq.font = initial;
        return designResponder()(rq);
    }
    FontChoice r;
    bool ok = false;
    r.font = QFontDialog::getFont(&ok, initial, QApplication::activeWindow());
    r.accepted = ok;
    // Qt's font dialog picks no text colour, so the caller's comes back unchanged.
    r.color = color;
    return r;
}
