/*
 * Walks the embedded upgrade step list, takes the object name from each install step and checks
 * that its SQL text is embedded and not blank. Names that fail are collected and reported
 * together, so one run shows the whole gap.
 */
#include "sql/installer/SchemaInstaller.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <gtest/gtest.h>

// Every object that the upgrade step list installs has its source compiled
// into the programs, so no upgrade logs a missing text.
TEST(InstallList, EveryInstalledObjectHasASource)
{
    QFile list(QStringLiteral(":/sql/upgrade/steps.lst"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&list);
    QStringList names, missing;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(blanks);
        // The size test comes first because fields[2] and fields[3] are read next; shorter lines
        // are skipped, not reported.
        if (fields.size() < 4
            || (fields[2] != QLatin1String("install") && fields[2] != QLatin1String("install-if-missing")))
            continue;
        names << fields[3];
        const QString folder = QFile::exists(QStringLiteral(":/sql/procedures/%1.sql").arg(fields[3]))
                                   ? QStringLiteral("procedures") : QStringLiteral("template");
        if (!QFile::exists(QStringLiteral(":/sql/%1/%2.sql").arg(folder, fields[3]))
            || schema::SchemaInstaller::sqlSource(QStringLiteral("%1/%2.sql").arg(folder, fields[3])).trimmed().isEmpty())
            missing << fields[3];
    }
    // Without this floor, a list whose lines no longer match the filter would leave missing empty
    // and pass.
    EXPECT_GT(names.size(), 100);
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " objects without a source: "
                                   << missing.join(QLatin1String(", ")).toStdString();
}
