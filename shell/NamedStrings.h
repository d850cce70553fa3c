#pragma once

#include <QString>
#include <cstddef>

// A window's named string ("strs..."): the variable and its Russian and
// English text.
struct NamedString {
    QString* target;
    const char* ru;
    const char* en;
};

// Sets a window's named strings to the active language (Russian).
template <std::size_t N>
void applyNamedStrings(const NamedString (&strings)[N])
{
    for (const NamedString& s : strings)
        *s.target = QString::fromUtf8(s.ru);
}
