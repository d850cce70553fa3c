#include "shell/Crypt32.h"

#include <gtest/gtest.h>

TEST(SettingsScrambler, DecryptUndoesEncryptForBothTriples)
{
    for (const Crypt32::Triple& t : {Crypt32::settingsTriple(), Crypt32::loginPasswordTriple()}) {
        for (int len : {0, 1, 2, 17, 100, 255}) {
            QByteArray plain;
            for (int i = 0; i < len; ++i)
                plain += char((i * 37 + len) & 0xff);
            const QByteArray s = Crypt32::Encrypt(plain, t.startKey, t.multiplier, t.addend);
            EXPECT_EQ(s.size(), len);
            EXPECT_EQ(Crypt32::Decrypt(s, t.startKey, t.multiplier, t.addend), plain) << len;
            if (len > 2)
                EXPECT_NE(s, plain);
        }
    }
    const Crypt32::Triple a = Crypt32::settingsTriple(), b = Crypt32::loginPasswordTriple();
    EXPECT_FALSE(a.startKey == b.startKey && a.multiplier == b.multiplier && a.addend == b.addend);
}

TEST(SettingsScrambler, FollowsTheRunningKey)
{
    // key = 0x1234: first byte XOR 0x12; next key = (c + key) * M + A (16 bits).
    const QByteArray out = Crypt32::Encrypt(QByteArrayLiteral("AB"), 0x1234, 3, 5);
    const quint8 c0 = quint8('A') ^ 0x12;
    const quint16 k1 = quint16((c0 + 0x1234) * 3 + 5);
    EXPECT_EQ(quint8(out[0]), c0);
    EXPECT_EQ(quint8(out[1]), quint8('B') ^ quint8(k1 >> 8));
    // Only the low 16 bits of the constants count.
    EXPECT_EQ(Crypt32::Encrypt("xyz", 0x11234, 0x10003, 5), Crypt32::Encrypt("xyz", 0x1234, 3, 5));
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
    ScramblePassword(text, QByteArrayLiteral("\x10\x20\x30"), false);
    // Positions 1..4 take key bytes 2, 3, 1, 2.
    EXPECT_EQ(text, QByteArray("\x21\x32\x13\x24", 4));
    ScramblePassword(text, QByteArrayLiteral("\x10\x20\x30"), true);
    EXPECT_EQ(text, QByteArray("\x01\x02\x03\x04", 4));

    QByteArray wraps("\xff", 1);
    ScramblePassword(wraps, QByteArrayLiteral("\x01"), false);
    EXPECT_EQ(wraps, QByteArray("\x00", 1));

    QByteArray empty, unchanged("abc");
    ScramblePassword(empty, QByteArrayLiteral("key"), false);
    EXPECT_TRUE(empty.isEmpty());
    ScramblePassword(unchanged, QByteArray(), false);
    EXPECT_EQ(unchanged, QByteArray("abc"));
    EXPECT_EQ(scramblekeys::mailKey().size(), 11);
    EXPECT_EQ(scramblekeys::settingsKey().size(), 10);
}
