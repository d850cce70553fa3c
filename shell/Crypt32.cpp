#include "shell/Crypt32.h"

#include "platform/registry/Registry.h"

namespace Crypt32 {

namespace {

QByteArray run(const QByteArray& in, int startKey, int multiplier, int addend, bool decrypt)
{
    // The position counter is eight bits wide: only (length mod 256) bytes pass.
    const int n = in.size() % 256;
    QByteArray out(n, '\0');
    quint16 key = quint16(startKey);
    const quint16 m = quint16(multiplier), a = quint16(addend);
    for (int i = 0; i < n; ++i) {
        const quint8 b = quint8(in[i]);
        const quint8 c = b ^ quint8(key >> 8);
        out[i] = char(c);
        const quint8 scrambled = decrypt ? b : c;
        key = quint16((quint16(scrambled + key)) * m + a);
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

QByteArray Encrypt(const QByteArray& plain, int startKey, int multiplier, int addend)
{
    return run(plain, startKey, multiplier, addend, false);
}

QByteArray Decrypt(const QByteArray& scrambled, int startKey, int multiplier, int addend)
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
    return QString::fromLatin1(Encrypt(text.toUtf8(), t.startKey, t.multiplier, t.addend));
}

QString decryptText(const QString& stored, const Triple& t)
{
    return QString::fromUtf8(Decrypt(stored.toLatin1(), t.startKey, t.multiplier, t.addend));
}

} // namespace Crypt32

void ScramblePassword(QByteArray& text, const QByteArray& key, bool unscramble)
{
    const int n = key.size();
    if (n == 0)
        return;
    const int f = unscramble ? -1 : 1;
    for (int p = 1; p <= text.size(); ++p)
        text[p - 1] = char(quint8(quint8(text[p - 1]) + f * quint8(key[p % n])));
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
