#pragma once

#include <QColor>

// Colours are stored the way the design tables have always held them: the
// decimal value of 0x00BBGGRR (red in the lowest byte). Values with the top
// byte 0x80 or 0xFF name a system colour by its index; "none" and "default"
// have values of their own. One place converts them to and from Qt.
namespace colorcodec {

constexpr int kNone = 0x1FFFFFFF;      // no colour
constexpr int kDefault = 0x20000000;   // the control's own colour

// An invalid QColor for "none" and "default"; system colours come from the
// application palette.
QColor fromBgr(qint64 bgr);
// kNone for an invalid colour.
int toBgr(const QColor& color);

// A colour written as a colour constant name ("clRed", "clBtnFace", any
// case) or as a stored number (decimal, or hexadecimal after "$" or "0x").
// Invalid, with *ok false, for any other text and for a number that names
// no colour; callers choose their own fallback.
QColor fromName(const QString& text, bool* ok = nullptr);
// The constant name of a colour when it has one ("clWhite"), else its
// stored number.
QString toName(const QColor& color);

// How a stored colour reads to a user: a Russian name for the plain colours
// ("Белый" for "clWhite" or 16777215), else "#RRGGBB"; empty for a text that
// names no colour.
QString russianName(const QString& stored);

// A colour as the user reads it: the Russian name of a plain colour, else
// "#RRGGBB"; empty for an invalid one.
QString shownName(const QColor& color);
// A colour as the user types it: a name shownName gives (any case, "е" for
// "ё"), "#RRGGBB", or what fromName reads. Invalid, with *ok false, for any
// other text.
QColor fromShown(const QString& text, bool* ok = nullptr);

// The same value with red and blue swapped (a stored colour as 0x00RRGGBB).
int swapRedBlue(int value);

} // namespace colorcodec
