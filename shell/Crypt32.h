#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Reversible scramblers of stored credentials. They keep casual readers from
// seeing a saved login in the settings; they are not encryption.
namespace Crypt32 {

struct Triple {
    quint16 startKey;
    quint16 multiplier;
    quint16 addend;
};

// Settings scrambler: each byte is XORed with the high byte of a running
// 16-bit key, which is fed with the scrambled byte. Texts of any length.
QByteArray encrypt(const QByteArray& plain, int startKey, int multiplier, int addend);
QByteArray decrypt(const QByteArray& scrambled, int startKey, int multiplier, int addend);

// The two constant sets: A for the login values kept in the settings and in
// connection profiles, B for the saved login password. Both are settings
// (key "Scramblers") whose defaults are the values the programs always used.
Triple settingsTriple();
Triple loginPasswordTriple();

// Text helpers over the byte routines: the text's UTF-8 bytes are scrambled and
// kept one byte per character, so that any byte, zero included, survives the
// settings store.
QString encryptText(const QString& text, const Triple& t);
QString decryptText(const QString& stored, const Triple& t);

} // namespace Crypt32

// Mail-password scrambler: byte p of the text is shifted by key byte
// (p mod n) + 1 (1-based), forwards to scramble and backwards to unscramble.
void scramblePassword(QByteArray& text, const QByteArray& key, bool unscramble);

namespace scramblekeys {
QByteArray mailKey();      // 11 lower-case Latin letters
QByteArray settingsKey();  // 10 decimal digits (SSH tunnel and MySQL passwords)
}
