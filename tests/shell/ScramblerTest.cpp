/*
 * Tests two reversible byte scramblers on their own, with no database or window. One XORs each
 * byte with the high byte of a 16-bit key, then works out the next key from the scrambled byte
 * just made; the other adds the bytes of a repeating key. Some tests only go there and back, while
 * others pin exact output, because stored values stay readable only as long as the algorithm and
 * its constants do not change.
 */
#include "shell/Crypt32.h"

#include <gtest/gtest.h>

TEST(SettingsScrambler, DecryptUndoesEncryptForBothTriples)
{
    struct Case {
        const char* name;
        QByteArray plain;
    };
    const auto pattern = [](int len) {
        QByteArray b;
        // 37 is odd, so a value comes back only after 256 positions; pattern(2) gives 0x02, 0x27.
        for (int i = 0; i < len; ++i)
            b += char((i * 37 + len) & 0xff);
        return b;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"one byte", pattern(1)},
        {"two bytes", pattern(2)},
        {"17 bytes", pattern(17)},
        {"100 bytes", pattern(100)},
        {"255 bytes", pattern(255)},
        {"256 bytes", pattern(256)},
        {"300 bytes", pattern(300)},
        {"5000 bytes", pattern(5000)},
        {"Cyrillic UTF-8", QStringLiteral("Пароль администратора №1 «ёЁ»").toUtf8()},
        {"300 bytes of Cyrillic", QStringLiteral("Щ").repeated(150).toUtf8()},
        {"zero bytes inside", QByteArray("a\0b\0\0c", 6)},
    };
    for (const Crypt32::Triple& t : {Crypt32::settingsTriple(), Crypt32::loginPasswordTriple(),
                                     Crypt32::Triple{0xffff, 0xffff, 0xffff}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QByteArray s = Crypt32::encrypt(c.plain, t.startKey, t.multiplier, t.addend);
            // Every byte passes, whatever the length.
            ASSERT_EQ(s.size(), c.plain.size());
            EXPECT_EQ(Crypt32::decrypt(s, t.startKey, t.multiplier, t.addend), c.plain);
            // One or two bytes may come out unchanged, when the high byte of the key happens to be
            // zero for them.
            if (c.plain.size() > 2) {
                EXPECT_NE(s, c.plain);
            }
            // A long text scrambles its first 255 bytes as a short one does.
            if (c.plain.size() > 255) {
                // The key at each byte depends only on the scrambled bytes before it, so cutting
                // the tail cannot change what is kept.
                EXPECT_EQ(s.left(255), Crypt32::encrypt(c.plain.left(255), t.startKey, t.multiplier, t.addend));
            }
        }
    }
    const Crypt32::Triple a = Crypt32::settingsTriple(), b = Crypt32::loginPasswordTriple();
    EXPECT_FALSE(a.startKey == b.startKey && a.multiplier == b.multiplier && a.addend == b.addend);
}

TEST(SettingsScrambler, KeepsTheOutputStoredValuesWereWrittenWith)
{
    // Reference bytes of the algorithm (16-bit running key), including the
    // largest constants, where the key arithmetic overflows 32 bits.
    EXPECT_EQ(Crypt32::encrypt("user", 47193, 28411, 11279).toHex(), QByteArray("cd7b11f1"));
    EXPECT_EQ(Crypt32::encrypt(QStringLiteral("Пароль").toUtf8(), 0xffff, 0xffff, 0xffff).toHex(),
              QByteArray("2f602fb02e802ebe2eba2c8d"));
    const Crypt32::Triple t = Crypt32::settingsTriple();
    const QString long300 = QStringLiteral("x").repeated(200) + QStringLiteral("Ж").repeated(50);
    EXPECT_EQ(Crypt32::decryptText(Crypt32::encryptText(long300, t), t), long300);
}

TEST(SettingsScrambler, FollowsTheRunningKey)
{
    // key = 0x1234: first byte XOR 0x12; next key = (c + key) * M + A (16 bits).
    const QByteArray out = Crypt32::encrypt(QByteArrayLiteral("AB"), 0x1234, 3, 5);
    const quint8 c0 = quint8('A') ^ 0x12;
    // c0 is 0x53, so k1 = 0x1287 * 3 + 5 = 0x379a and the second byte is 0x42 ^ 0x37 = 0x75.
    const quint16 k1 = quint16((c0 + 0x1234) * 3 + 5);
    EXPECT_EQ(quint8(out[0]), c0);
    EXPECT_EQ(quint8(out[1]), quint8('B') ^ quint8(k1 >> 8));
    // Only the low 16 bits of the constants count.
    EXPECT_EQ(Crypt32::encrypt("xyz", 0x11234, 0x10003, 5), Crypt32::encrypt("xyz", 0x1234, 3, 5));
}

TEST(SettingsScrambler, TextsWithCyrillicSurvive)
{
    const auto t = Crypt32::settingsTriple();
    const QString pwd = QStringLiteral("Пароль 191 'x'");
    EXPECT_EQ(Crypt32::decryptText(Crypt32::encryptText(pwd, t), t), pwd);
    EXPECT_EQ(Crypt32::encryptText(QString(), t), QString());
}

TEST(MailScrambler, PairsBytesWithTheKeyCyclically)
{
    QByteArray text("\x01\x02\x03\x04", 4);
    // False scrambles and true restores. The first sum is 0x01 + 0x20 = 0x21, the third 0x03 +
    // 0x10 = 0x13.
    scramblePassword(text, QByteArrayLiteral("\x10\x20\x30"), false);
    // Positions 1..4 take key bytes 2, 3, 1, 2.
    EXPECT_EQ(text, QByteArray("\x21\x32\x13\x24", 4));
    scramblePassword(text, QByteArrayLiteral("\x10\x20\x30"), true);
    EXPECT_EQ(text, QByteArray("\x01\x02\x03\x04", 4));

    // The sums above would look the same under XOR; 0xff + 0x01 wrapping to 0x00 shows that bytes
    // are added modulo 256.
    QByteArray wraps("\xff", 1);
    scramblePassword(wraps, QByteArrayLiteral("\x01"), false);
    EXPECT_EQ(wraps, QByteArray("\x00", 1));

    QByteArray empty, unchanged("abc");
    scramblePassword(empty, QByteArrayLiteral("key"), false);
    EXPECT_TRUE(empty.isEmpty());
    // An empty key has no byte to pair with, so the text must stay as it was.
    scramblePassword(unchanged, QByteArray(), false);
    EXPECT_EQ(unchanged, QByteArray("abc"));
    EXPECT_EQ(scramblekeys::mailKey().size(), 11);
    EXPECT_EQ(scramblekeys::settingsKey().size(), 10);
}
