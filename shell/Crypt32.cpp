/*
 * Scrambles and unscrambles credential texts in two independent ways. The first runs the bytes
 * through a rolling 16-bit key that starts from a Triple read from the settings; the second,
 * scramblePassword, shifts the bytes in place by a repeating key such as those from scramblekeys.
 * Either way a stored value reads back only with the same constants or key it was written with.
 */
#include "shell/Crypt32.h"

#include "platform/registry/Registry.h"

namespace Crypt32 {

namespace {

QByteArray run(const QByteArray& in, int startKey, int multiplier, int addend, bool decrypt)
{
    // All key arithmetic is unsigned and modulo 65536; a text of any length
    // passes whole.
    QByteArray out(in.size(), '\0');
    quint32 key = quint16(startKey);
    const quint32 m = quint16(multiplier), a = quint16(addend);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const quint32 b = quint8(in[i]);
        // With key 512, multiplier 3 and addend 5, byte 65 becomes 65 ^ 2 = 67, and the next key
        // is (67 + 512) * 3 + 5 = 1742.
        const quint32 c = (b ^ (key >> 8)) & 0xffu;
        out[i] = char(c);
        // Both directions feed the scrambled byte, so they walk through the same sequence of keys.
        const quint32 scrambled = decrypt ? b : c;
        // The product may wrap at 32 bits; the low 16 bits kept here are unaffected.
        key = ((scrambled + key) * m + a) & 0xffffu;
    }
    return out;
}

int setting(const char* name, int defaultValue)
{
    Registry reg(QStringLiteral("Scramblers"));
    bool ok = false;
    const int v = reg.readInteger(QString::fromLatin1(name), &ok);
    return ok ? v : defaultValue;
}

} // namespace

QByteArray encrypt(const QByteArray& plain, int startKey, int multiplier, int addend)
{
    return run(plain, startKey, multiplier, addend, false);
}

QByteArray decrypt(const QByteArray& scrambled, int startKey, int multiplier, int addend)
{
    return run(scrambled, startKey, multiplier, addend, true);
}

Triple settingsTriple()
{
    return {quint16(setting("StartKeyA", 47193)), quint16(setting("MultKeyA", 28411)),
            quint16(setting("AddKeyA", 11279))};
}

Triple loginPasswordTriple()
{
    return {quint16(setting("StartKeyB", 36521)), quint16(setting("MultKeyB", 19423)),
            quint16(setting("AddKeyB", 51307))};
}

QString encryptText(const QString& text, const Triple& t)
{
    return QString::fromLatin1(encrypt(text.toUtf8(), t.startKey, t.multiplier, t.addend));
}

QString decryptText(const QString& stored, const Triple& t)
{
    return QString::fromUtf8(decrypt(stored.toLatin1(), t.startKey, t.multiplier, t.addend));
}

} // namespace Crypt32

void scramblePassword(QByteArray& text, const QByteArray& key, bool unscramble)
{
    const qsizetype n = key.size();
    // An empty key leaves the text as it is; p % n below would otherwise divide by zero.
    if (n == 0)
        return;
    for (qsizetype p = 1; p <= text.size(); ++p) {
        const quint8 k = quint8(key[p % n]);
        const quint8 b = quint8(text[p - 1]);
        // Byte arithmetic wraps at 256: 250 shifted forwards by 10 gives 4, and 4 shifted back
        // gives 250.
        text[p - 1] = char(unscramble ? quint8(b - k) : quint8(b + k));
    }
}

namespace scramblekeys {

QByteArray mailKey()
{
    Registry reg(QStringLiteral("Scramblers"));
    const QString v = reg.readString(QStringLiteral("MailKey"));
    return v.isEmpty() ? QByteArrayLiteral("dezaverudpk") : v.toLatin1();
}

QByteArray settingsKey()
{
    Registry reg(QStringLiteral("Scramblers"));
    const QString v = reg.readString(QStringLiteral("SettingsKey"));
    return v.isEmpty() ? QByteArrayLiteral("3930571248") : v.toLatin1();
}

} // namespace scramblekeys
