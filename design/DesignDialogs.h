#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

// The font and colour dialogs of the card designer. They pass through this
// one place so that a test answers them as it answers the message dialogs;
// unset, the desktop's dialogs are shown.
struct FontChoice {
    bool accepted = false;
    QFont font;
    QColor color;
};

struct DesignDialogRequest {
    enum class Kind { Color, Font };
    Kind kind = Kind::Color;
    QColor color;   // the preset colour
    QFont font;     // the preset font (font dialog)
};

using DesignDialogResponder = std::function<FontChoice(const DesignDialogRequest&)>;
// Replaces the dialogs (nullptr: the desktop's dialogs again).
void setDesignDialogResponder(DesignDialogResponder responder);

// The colour dialog: the chosen colour, invalid when the user cancelled.
QColor chooseDesignColor(const QColor& initial);
// The font dialog with the font's colour.
FontChoice chooseDesignFont(const QFont& initial, const QColor& color);
