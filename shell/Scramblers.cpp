/*
 * Converts between readable passwords and the scrambled text kept in the settings. Each pair of
 * encode and decode functions shares one key, so a text must be decoded by the partner of the
 * function that encoded it.
 */
#include "shell/Scramblers.h"

#include "shell/Crypt32.h"

QString shared::encrypt(const QString& text, int startKey, int multiplier, int addend)
{
    return QString::fromLatin1(Crypt32::encrypt(text.toUtf8(), startKey, multiplier, addend));
}

// Works in place on the caller's bytes. The leading :: selects the global function; a plain name
// would find this one as well.
void shared::scramblePassword(QByteArray& text, const QByteArray& key, bool unscramble)
{
    ::scramblePassword(text, key, unscramble);
}

namespace {
// A password scrambled with `key` as the settings store it: the UTF-8 bytes
// scrambled, kept one byte a character.
QString scrambledWith(const QByteArray& key, const QString& text)
{
    QByteArray b = text.toUtf8();
    ::scramblePassword(b, key, false);
    return QString::fromLatin1(b);
}

QString unscrambledWith(const QByteArray& key, const QString& scrambled)
{
    // Scrambled bytes need not be valid UTF-8, so they travel as Latin-1: byte 0xE9 is stored as
    // the character U+00E9 and becomes 0xE9 again here. UTF-8 is decoded only after unscrambling.
    QByteArray b = scrambled.toLatin1();
    ::scramblePassword(b, key, true);
    return QString::fromUtf8(b);
}
} // namespace

QString shared::encodePassword(const QString& text)
{
    return scrambledWith(scramblekeys::settingsKey(), text);
}

QString shared::decodePassword(const QString& scrambled)
{
    return unscrambledWith(scramblekeys::settingsKey(), scrambled);
}

QString shared::encodeMailPassword(const QString& text)
{
    return scrambledWith(scramblekeys::mailKey(), text);
}

QString shared::decodeMailPassword(const QString& scrambled)
{
    return unscrambledWith(scramblekeys::mailKey(), scrambled);
}
