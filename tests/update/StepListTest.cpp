/*
 * Turns upgrade steps into plain text lines and compares those lines, so a changed step shows up
 * as a readable text difference. One test renders the program's own list and holds it against a
 * stored file; another renders a list parsed from small inline texts. The error cases skip the
 * rendering and look only at the messages parseStepList collects. The text form made by the
 * helpers is also the format of the stored file, so a change to a helper's output has to be
 * matched in that file and in the inline expectations.
 */
#include "sql/installer/UpgradeSteps.h"

#include <QFile>
#include <gtest/gtest.h>

using schema::FailureKind;
using schema::GuardTest;
using schema::Step;
using schema::StepAction;

namespace {

// A text in double quotes with \ " tab CR LF escaped; a null text is "-".
QString quoted(const QString& s)
{
    // Null and empty stay distinct: a null text gives a bare -, an empty one gives two double
    // quotes, and a text that is itself a dash gives a dash inside quotes.
    if (s.isNull())
        return QStringLiteral("-");
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        // Escaping line breaks keeps each item on one line, which the comparison relies on because
        // it splits the stored file at line feeds. The backslash is escaped too, so a real tab
        // (\t) and a backslash followed by t (\\t) read differently.
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString kindName(FailureKind k)
{
    // There is no default case, so compilers that check enum switches can warn when a new kind
    // lacks a name here; a value without a case comes out as "?".
    switch (k) {
    case FailureKind::Logged: return QStringLiteral("logged");
    case FailureKind::Silent: return QStringLiteral("silent");
    case FailureKind::Bare: return QStringLiteral("bare");
    case FailureKind::Stop: return QStringLiteral("stop");
    }
    return QStringLiteral("?");
}

QString testName(GuardTest t)
{
    switch (t) {
    case GuardTest::Zero: return QStringLiteral("zero");
    case GuardTest::AboveOne: return QStringLiteral("above-one");
    case GuardTest::NoRow: return QStringLiteral("no-row");
    }
    return QStringLiteral("?");
}

// Everything a step list sends and logs, one line per item, in run order.
QStringList listText(const QList<Step>& steps)
{
    QStringList lines;
    for (const Step& st : steps) {
        lines << st.id + QLatin1Char(' ') + kindName(st.kind) + QLatin1Char(' ') + quoted(st.label);
        // The check line appears only for a step with a guard. The guard text is filled in last
        // because each arg() call replaces the lowest numbered marker still in the string: a %2
        // inside an SQL text filled in earlier would be taken for a marker.
        if (!st.guard.isEmpty())
            lines << QStringLiteral("  check %1 %2 %3")
                         .arg(testName(st.guardTest))
                         .arg(st.guardSpan)
                         .arg(quoted(st.guard));
        for (const StepAction& a : st.actions) {
            switch (a.type) {
            case StepAction::Type::Sql:
                lines << QStringLiteral("  sql ") + quoted(a.text);
                break;
            // A batch keeps its statements in parts, not in text. The deeper indent tells them
            // apart from separate sql actions, so moving a statement into or out of a batch
            // changes the output.
            case StepAction::Type::Batch:
                lines << QStringLiteral("  batch");
                for (const QString& part : a.parts)
                    lines << QStringLiteral("    ") + quoted(part);
                break;
            case StepAction::Type::Install:
                lines << QStringLiteral("  install ") + quoted(a.text);
                break;
            case StepAction::Type::InstallIfMissing:
                lines << QStringLiteral("  install-if-missing ") + quoted(a.text);
                break;
            case StepAction::Type::Exists:
                lines << QStringLiteral("  exists ") + quoted(a.text);
                break;
            }
        }
    }
    return lines;
}

} // namespace

// The step list read from its data files sends what the list always sent:
// the same steps with the same labels, failure kinds, checks and statement
// texts, in the same order (a reviewed copy of it is kept beside this test).
TEST(StepList, MatchesTheReviewedList)
{
    const QStringList actual = listText(schema::upgradeSteps());
    const QString goldenPath = QStringLiteral(TARVIX_TEST_DIR "/upgrade_steps.golden");
    QFile golden(goldenPath);
    QStringList expected;
    // A file that cannot be opened leaves expected empty, which the assertion below reports.
    // Skipping empty parts drops the piece after the final line feed, which would otherwise count
    // as an extra line.
    if (golden.open(QIODevice::ReadOnly))
        expected = QString::fromUtf8(golden.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // The actual list is written out before any assertion, since a failing ASSERT leaves the test
    // at once. It goes to the current working directory in the same form as the stored file.
    const bool same = actual == expected;
    if (!same) {
        QFile out(QStringLiteral("upgrade_steps.actual"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write((actual.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    ASSERT_FALSE(expected.isEmpty()) << "cannot read " << goldenPath.toStdString();
    // Running to the longer length catches a missing or surplus tail: with 3 actual and 5 expected
    // lines, index 3 compares "<end>" with the fourth expected line.
    for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const QString a = actual.value(i, QStringLiteral("<end>"));
        const QString e = expected.value(i, QStringLiteral("<end>"));
        ASSERT_EQ(a.toStdString(), e.toStdString()) << "first difference at line " << i + 1
                                                    << " (the whole list is in upgrade_steps.actual)";
    }
    EXPECT_TRUE(same);
}

// How the data files read: statements end with ";" at a line's end (and may
// run over several lines), labels are quoted texts or -, a check may decide
// the steps after it.
TEST(StepList, ReadsStepsChecksAndStatements)
{
    const QString list = QStringLiteral(
        "# comment\n"
        "X1 bare    -                  \"Tab\\there, \\\"quoted\\\" \"\n"
        "X2 logged  sql if-no-row:2    -\n"
        "X3 silent  batch              -\n"
        "X4 stop    install-if-missing Thing \"x\"\n"
        "X5 logged  exists Other       \"drop p Other\"\n");
    // The sections cover a check apart from its step, two statements split by a blank line, one
    // statement over two lines, and a semicolon inside a line. The last must not end its
    // statement: "select ';' ;" loses only the final semicolon and keeps the space before it.
    const QString sql = QStringLiteral(
        "-- a comment between sections\n"
        "-- check X2\n"
        "select 1 where false;\n"
        "-- step X2\n"
        "insert into t values (1);\n"
        "\n"
        "update t\n"
        "   set n = 2;\n"
        "-- step X3\n"
        "select ';' ;\n");
    QStringList errors;
    const QList<Step> steps = schema::parseStepList(list, {{QStringLiteral("x.sql"), sql}}, &errors);
    EXPECT_EQ(errors, QStringList());
    // The doubled backslashes are for C++; X1's label is parsed to a real tab and real quotes,
    // then escaped again by quoted. In X2, if-no-row:2 becomes "check no-row 2".
    EXPECT_EQ(listText(steps), (QStringList{
                                   QStringLiteral("X1 bare \"Tab\\there, \\\"quoted\\\" \""),
                                   QStringLiteral("X2 logged -"),
                                   QStringLiteral("  check no-row 2 \"select 1 where false\""),
                                   QStringLiteral("  sql \"insert into t values (1)\""),
                                   QStringLiteral("  sql \"update t\\n   set n = 2\""),
                                   QStringLiteral("X3 silent -"),
                                   QStringLiteral("  batch"),
                                   QStringLiteral("    \"select ';' \""),
                                   QStringLiteral("X4 stop \"x\""),
                                   QStringLiteral("  install-if-missing \"Thing\""),
                                   QStringLiteral("X5 logged \"drop p Other\""),
                                   QStringLiteral("  exists \"Other\""),
                               }));
}

// A list that does not read names the file and line; nothing is left out
// quietly.
TEST(StepList, NamesWhatDoesNotRead)
{
    struct Case {
        const char* list;
        const char* sql;
        const char* error;
    };
    // Each entry breaks one rule, and the expected text pins the file and line as well. In the
    // first, the unfinished statement is on the line after its section header, hence x.sql:2.
    const Case cases[] = {
        {"X1 bare sql -", "-- step X1\nselect 1\n", "x.sql:2: statement without \";\""},
        {"X1 bare sql -", "", "steps.lst:1: no section \"-- step X1\""},
        {"X1 bare - -", "-- step X1\nselect 1;\n", "x.sql:1: no step runs \"-- step X1\""},
        {"X1 bare - if-zero -", "", "steps.lst:1: no section \"-- check X1\""},
        {"X1 bare sql -", "select 1;\n-- step X1\nselect 2;", "x.sql:1: statement outside a section"},
        {"X1 loud - -", "", "steps.lst:1: unknown kind \"loud\""},
        {"X1 bare - label", "", "steps.lst:1: the label is a text in double quotes or -"},
        {"X1 bare - \"open", "", "steps.lst:1: text without closing quote"},
        {"X1 bare install -", "", "steps.lst:1: install needs the object's name"},
        {"X1 bare exists -", "", "steps.lst:1: exists needs the object's name"},
        {"X1 bare - -\nX1 bare - -", "", "steps.lst:2: step X1 again"},
        {"X1 bare - if-sometimes -", "", "steps.lst:1: unknown check \"if-sometimes\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        QStringList errors;
        schema::parseStepList(QString::fromUtf8(c.list), {{QStringLiteral("x.sql"), QString::fromUtf8(c.sql)}},
                              &errors);
        // This has to come before first(), which needs a non-empty list. Only the start of the
        // first message is compared, so further errors or a longer message do not fail a case.
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.first().startsWith(QString::fromUtf8(c.error)))
            << errors.join(QLatin1Char('\n')).toStdString();
    }
}
