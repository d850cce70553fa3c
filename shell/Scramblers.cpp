#include "shell/Scramblers.h"

#include "shell/Crypt32.h"

QString TDMFunction::Encrypt(const QString& text, int startKey, int multiplier, int addend)
{
    return QString::fromLatin1(Crypt32::Encrypt(text.toUtf8(), startKey, multiplier, addend));
}

void TDMFunction::ScramblePassword(QByteArray& text, const QByteArray& key, bool unscramble)
{
    ::ScramblePassword(text, key, unscramble);
}

namespace {
// A password scrambled with `key` as the settings store it: the UTF-8 bytes
// scrambled, kept one byte a character.
QString scrambledWith(const QByteArray& key, const QString& text)
{
    QByteArray b = text.toUtf8();
    ::ScramblePassword(b, key, false);
    return QString::fromLatin1(b);
}

QString unscrambledWith(const QByteArray& key, const QString& scrambled)
{
    QByteArray b = scrambled.toLatin1();
    ::ScramblePassword(b, key, true);
    return QString::fromUtf8(b);
}
} // namespace

QString TDMFunction::EncodePassword(const QString& text)
{
    return scrambledWith(scramblekeys::settingsKey(), text);
}

QString TDMFunction::DecodePassword(const QString& scrambled)
{
    return unscrambledWith(scramblekeys::settingsKey(), scrambled);
}

QString TDMFunction::EncodeMailPassword(const QString& text)
{
    return scrambledWith(scramblekeys::mailKey(), text);
}

QString TDMFunction::DecodeMailPassword(const QString& scrambled)
{
    return unscrambledWith(scramblekeys::mailKey(), scrambled);
}
