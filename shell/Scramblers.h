#pragma once

#include <QByteArray>
#include <QString>

// The scramblers of passwords and keys as the settings store keeps them.
namespace shared {

QString encrypt(const QString& text, int startKey, int multiplier, int addend);
void scramblePassword(QByteArray& text, const QByteArray& key, bool unscramble);
QString encodePassword(const QString& text);
QString decodePassword(const QString& scrambled);

// Mail passwords as the mail settings store them.
QString encodeMailPassword(const QString& text);
QString decodeMailPassword(const QString& scrambled);

} // namespace shared
