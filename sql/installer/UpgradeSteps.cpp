/*
 * Turns the embedded upgrade list and its SQL files into the `Step` values a runner goes through.
 * `upgradeSteps()` reads the resources once and hands their text to `parseStepList()`, which first
 * gathers the SQL sections by step id and then joins each list line to its section and its check.
 * The parsers don't stop at a mistake: they append it to a shared `errors` list and go on, so one
 * load reports as many as it can. If that list isn't empty at the end, `upgradeSteps()` throws and
 * no step is handed out. `installedObjects()` works from the same cached list.
 */
#include "sql/installer/UpgradeSteps.h"

#include <QDirIterator>
#include <algorithm>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <stdexcept>

// The step list is data: sql/upgrade/steps.lst names the steps in run order
// with their failure kinds and labels, the phases' .sql files beside it hold
// the statements and checks ("-- step <id>" and "-- check <id>" sections).

namespace schema {

namespace {

// A step and its check share one id, so `where` is keyed by "step:<id>" or "check:<id>", while the
// other two maps use the bare id.
struct Sections {
    QHash<QString, QStringList> statements;   // by step id
    QHash<QString, QString> checks;           // by step id
    QHash<QString, QString> where;            // "file:line" of each section
};

// One .sql file of the list: sections of statements, each statement ending
// with ";" at the end of a line (the text before it is what is sent).
void readSqlFile(const QString& file, const QString& text, Sections& out, QStringList* errors)
{
    // An id can't hold blanks: "-- step a b" doesn't match and is skipped as a plain comment, so
    // the statements below it go to the section before.
    static const QRegularExpression header(QStringLiteral("^-- (step|check) (\\S+)\\s*$"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString section;   // "step:<id>" or "check:<id>"
    QString pending;
    // Line number, from 1, where the open statement began. 0 means no statement is open, and only
    // then are blank lines, comments and headers recognised.
    int pendingLine = 0;
    auto fail = [&](int line, const QString& what) {
        *errors << QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(what);
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (pendingLine == 0) {
            if (line.trimmed().isEmpty())
                continue;
            const QRegularExpressionMatch m = header.match(line);
            if (m.hasMatch()) {
                section = m.captured(1) + QLatin1Char(':') + m.captured(2);
                // The lookup has to come before the insert below, which overwrites the earlier
                // place the message quotes.
                if (out.where.contains(section))
                    fail(i + 1,
                         QStringLiteral("section \"%1\" again (first at %2)").arg(line, out.where.value(section)));
                out.where.insert(section, QStringLiteral("%1:%2").arg(file).arg(i + 1));
                // operator[] creates an empty entry, so a section without statements can later be
                // told from a section that doesn't exist.
                if (m.captured(1) == QLatin1String("step"))
                    out.statements[m.captured(2)];
                continue;
            }
            if (line.startsWith(QLatin1String("--")))
                continue;
            if (section.isEmpty())
                fail(i + 1, QStringLiteral("statement outside a section"));
            pendingLine = i + 1;
            pending = line;
        } else {
            // Inside an open statement every line is kept as it is, blank lines and "--" lines
            // included; a header here would become part of the SQL text.
            pending += QLatin1Char('\n') + line;
        }
        // Only the last character of the line counts. A blank or a comment after ";" keeps the
        // statement open, and quotes or dollar-quoted bodies aren't looked at, so an inner line
        // ending in ";" ends the statement there.
        if (!pending.endsWith(QLatin1Char(';')))
            continue;
        pending.chop(1);
        // Cuts at the first colon only, so an id may hold colons itself: "step:a:b" gives "a:b".
        const QString id = section.mid(section.indexOf(QLatin1Char(':')) + 1);
        if (section.startsWith(QLatin1String("check:"))) {
            if (out.checks.contains(id))
                fail(pendingLine, QStringLiteral("a check holds one query"));
            out.checks.insert(id, pending);
        } else if (!section.isEmpty()) {
            // A statement outside any section was reported when it began and is dropped here.
            out.statements[id] << pending;
        }
        pending.clear();
        pendingLine = 0;
    }
    // The unfinished text is reported but not stored.
    if (pendingLine != 0)
        fail(pendingLine, QStringLiteral("statement without \";\" at the end of a line"));
}

// The fields of one line of steps.lst: words apart by blanks, a text in
// double quotes (\" \\ \t \n \r escaped) counts as one field and keeps its
// quotes as the marker of a text.
bool splitFields(const QString& line, QStringList* fields, QString* error)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (line[i].isSpace()) {
            ++i;
            continue;
        }
        // A quote opens a text only at the start of a field; in the middle of a word it is an
        // ordinary character.
        if (line[i] != QLatin1Char('"')) {
            const qsizetype start = i;
            while (i < n && !line[i].isSpace())
                ++i;
            *fields << line.mid(start, i - start);
            continue;
        }
        // The opening quote stays as the marker, the closing one is dropped: "Add \"x\"" in the
        // list comes out as "Add "x", and an empty text as a single quote.
        QString text = QStringLiteral("\"");
        for (++i;; ++i) {
            if (i >= n) {
                *error = QStringLiteral("text without closing quote");
                return false;
            }
            const QChar c = line[i];
            if (c == QLatin1Char('"'))
                break;
            if (c != QLatin1Char('\\')) {
                text += c;
                continue;
            }
            if (++i >= n) {
                *error = QStringLiteral("text without closing quote");
                return false;
            }
            switch (line[i].unicode()) {
            case '\\': text += QLatin1Char('\\'); break;
            case '"': text += QLatin1Char('"'); break;
            case 't': text += QLatin1Char('\t'); break;
            case 'n': text += QLatin1Char('\n'); break;
            case 'r': text += QLatin1Char('\r'); break;
            default:
                *error = QStringLiteral("unknown escape \\%1").arg(line[i]);
                return false;
            }
        }
        // Steps over the closing quote. No blank is required after it, so a word directly behind
        // it becomes a field of its own.
        ++i;
        *fields << text;
    }
    return true;
}

// Words are matched exactly, case included. On false `*kind` is left untouched.
bool parseKind(const QString& word, FailureKind* kind)
{
    static const QHash<QString, FailureKind> kinds = {
        {QStringLiteral("logged"), FailureKind::Logged},
        {QStringLiteral("silent"), FailureKind::Silent},
        {QStringLiteral("bare"), FailureKind::Bare},
        {QStringLiteral("stop"), FailureKind::Stop},
    };
    if (!kinds.contains(word))
        return false;
    *kind = kinds.value(word);
    return true;
}

// Reads a test with an optional span: "if-above-one:3" gives AboveOne and 3, "if-zero" gives Zero
// and 1. "if-zero:0", "if-zero:" and "if-zero:1:2" are refused. The outputs may already be written
// when false comes back, so they count only on true.
bool parseCheck(const QString& word, GuardTest* test, int* span)
{
    static const QHash<QString, GuardTest> tests = {
        {QStringLiteral("if-zero"), GuardTest::Zero},
        {QStringLiteral("if-above-one"), GuardTest::AboveOne},
        {QStringLiteral("if-no-row"), GuardTest::NoRow},
    };
    const QStringList parts = word.split(QLatin1Char(':'));
    if (parts.size() > 2 || !tests.contains(parts[0]))
        return false;
    *test = tests.value(parts[0]);
    *span = 1;
    if (parts.size() == 2) {
        bool ok = false;
        *span = parts[1].toInt(&ok);
        return ok && *span >= 1;
    }
    return true;
}

// Gives an empty string both for a file that can't be opened and for an empty one; callers can't
// tell the two apart.
QString readResource(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

// `errors` must not be null, and the result is fit to run only if nothing was added to it: a line
// with a wrong kind, label or check still yields a step.
QList<Step> parseStepList(const QString& list, const QList<QPair<QString, QString>>& sqlFiles, QStringList* errors)
{
    Sections sections;
    for (const auto& [file, text] : sqlFiles)
        readSqlFile(file, text, sections, errors);

    QList<Step> steps;
    QSet<QString> ids;
    QSet<QString> usedStatements;
    QSet<QString> usedChecks;
    const QStringList lines = list.split(QLatin1Char('\n'));
    for (int ln = 0; ln < lines.size(); ++ln) {
        // "#" makes a comment only at the start of a line; further on it belongs to a field.
        const QString line = lines[ln].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        auto fail = [&](const QString& what) {
            *errors << QStringLiteral("steps.lst:%1: %2").arg(ln + 1).arg(what);
        };
        QStringList f;
        QString error;
        if (!splitFields(line, &f, &error)) {
            fail(error);
            continue;
        }
        // id kind does [name] [check] label
        if (f.size() < 4) {
            fail(QStringLiteral("a step has an id, a kind, what it does and a label"));
            continue;
        }
        Step st;
        st.id = f.takeFirst();
        if (ids.contains(st.id))
            fail(QStringLiteral("step %1 again").arg(st.id));
        ids.insert(st.id);
        const QString kind = f.takeFirst();
        if (!parseKind(kind, &st.kind))
            fail(QStringLiteral("unknown kind \"%1\"").arg(kind));
        // The label is taken from the back before the middle is read, because the name and the
        // check are optional. For `s1 bare sql if-zero "Label"` this leaves "sql" and "if-zero".
        const QString label = f.takeLast();
        if (label.startsWith(QLatin1Char('"')))
            st.label = label.mid(1);
        else if (label != QLatin1String("-"))
            fail(QStringLiteral("the label is a text in double quotes or -"));

        const QString does = f.isEmpty() ? QString() : f.takeFirst();
        if (does == QLatin1String("install") || does == QLatin1String("install-if-missing")) {
            // A word starting with "if-" is read as the check, so an object's name can't begin
            // that way.
            if (f.isEmpty() || f.first().startsWith(QLatin1String("if-"))) {
                fail(QStringLiteral("%1 needs the object's name").arg(does));
                continue;
            }
            const StepAction::Type type =
                does == QLatin1String("install") ? StepAction::Type::Install : StepAction::Type::InstallIfMissing;
            st.actions << StepAction{type, f.takeFirst(), {}};
        } else if (does == QLatin1String("exists")) {
            if (f.isEmpty() || f.first().startsWith(QLatin1String("if-"))) {
                fail(QStringLiteral("exists needs the object's name"));
                continue;
            }
            st.actions << StepAction{StepAction::Type::Exists, f.takeFirst(), {}};
        } else if (does == QLatin1String("sql") || does == QLatin1String("batch")) {
            if (!sections.statements.contains(st.id)) {
                fail(QStringLiteral("no section \"-- step %1\" in the .sql files").arg(st.id));
            } else {
                usedStatements.insert(st.id);
                // The const reference keeps the temporary list from value() alive to the end of
                // the block.
                const QStringList& texts = sections.statements.value(st.id);
                if (texts.isEmpty())
                    fail(QStringLiteral("section \"-- step %1\" has no statement").arg(st.id));
                // A batch keeps all its statements in one action; "sql" makes one action per
                // statement, in file order.
                if (does == QLatin1String("batch"))
                    st.actions << StepAction{StepAction::Type::Batch, QString(), texts};
                else
                    for (const QString& text : texts)
                        st.actions << StepAction{StepAction::Type::Sql, text, {}};
            }
        } else if (does != QLatin1String("-")) {
            fail(QStringLiteral("unknown action \"%1\"").arg(does));
        }

        // The action has taken its own fields by now, so what is left can only be the check,
        // whatever the action is, "-" included.
        if (!f.isEmpty()) {
            if (!parseCheck(f.first(), &st.guardTest, &st.guardSpan)) {
                fail(QStringLiteral("unknown check \"%1\"").arg(f.first()));
            } else if (!sections.checks.contains(st.id)) {
                fail(QStringLiteral("no section \"-- check %1\" in the .sql files").arg(st.id));
            } else {
                st.guard = sections.checks.value(st.id);
                usedChecks.insert(st.id);
            }
            f.removeFirst();
        }
        if (!f.isEmpty())
            fail(QStringLiteral("too many fields"));
        steps << st;
    }
    // Sections nobody refers to are errors too, which catches a mistyped id on either side. A list
    // line given up early marks nothing as used, so its sections are reported here as well.
    for (auto it = sections.statements.cbegin(); it != sections.statements.cend(); ++it)
        if (!usedStatements.contains(it.key()))
            *errors << QStringLiteral("%1: no step runs \"-- step %2\"")
                           .arg(sections.where.value(QStringLiteral("step:") + it.key()), it.key());
    for (auto it = sections.checks.cbegin(); it != sections.checks.cend(); ++it)
        if (!usedChecks.contains(it.key()))
            *errors << QStringLiteral("%1: no step uses \"-- check %2\"")
                           .arg(sections.where.value(QStringLiteral("check:") + it.key()), it.key());
    return steps;
}

const QList<Step>& upgradeSteps()
{
    // Built on the first call and kept for the life of the program. If the lambda throws, nothing
    // is kept and the next call reads the resources again.
    static const QList<Step> steps = [] {
        const QString folder = QStringLiteral(":/sql/upgrade");
        QList<QPair<QString, QString>> files;
        QDirIterator it(folder, {QStringLiteral("*.sql")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            files.append({it.fileName(), readResource(path)});
        }
        // Sorting by file name makes the order of sections and messages independent of the order
        // in which the iterator finds the files.
        std::sort(files.begin(), files.end());
        QStringList errors;
        const QString list = readResource(folder + QStringLiteral("/steps.lst"));
        if (list.isEmpty())
            errors << QStringLiteral("%1/steps.lst is missing").arg(folder);
        QList<Step> s = parseStepList(list, files, &errors);
        if (!errors.isEmpty())
            throw std::runtime_error(("The upgrade step list does not read:\n" + errors.join(QLatin1Char('\n')))
                                         .toStdString());
        return s;
    }();
    return steps;
}

// Names come in run order, and an object installed by several steps appears once for each. The
// first use loads the list, so this can throw as `upgradeSteps()` does.
QStringList installedObjects()
{
    QStringList names;
    for (const Step& st : upgradeSteps())
        for (const StepAction& a : st.actions)
            if (a.type == StepAction::Type::Install || a.type == StepAction::Type::InstallIfMissing)
                names << a.text;
    return names;
}

} // namespace schema
