#pragma once

#include <QByteArray>
#include <QString>

// The scramblers of passwords and keys as the settings store keeps them.
namespace TDMFunction {

QString Encrypt(const QString& text, int startKey, int multiplier, int addend);
void ScramblePassword(QByteArray& text, const QByteArray& key, bool unscramble);
QString EncodePassword(const QString& text);
QString DecodePassword(const QString& scrambled);

// Mail passwords as the mail settings store them.
QString EncodeMailPassword(const QString& text);
QString DecodeMailPassword(const QString& scrambled);

} // namespace TDMFunction
