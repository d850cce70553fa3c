#include "tests/support/OfficeSuite.h"

#include "platform/spreadsheet/SpreadsheetProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testoffice {

namespace {

QList<OfficeStarts*>& recorders()
{
    static QList<OfficeStarts*> live;
    return live;
}

} // namespace

bool installed()
{
    return !spreadsheet::officeProgram().isEmpty();
}

Absent::Absent() : m_path(qgetenv("PATH"))
{
    qputenv("PATH", QFile::encodeName(m_empty.path()));
}

Absent::~Absent()
{
    qputenv("PATH", m_path);
}

OfficeStarts::OfficeStarts()
{
    recorders() << this;
}

OfficeStarts::~OfficeStarts()
{
    recorders().removeAll(this);
}

QStringList OfficeStarts::openedFiles() const
{
    QStringList files;
    for (const QStringList& s : starts)
        if (s.size() == 3 && s.at(1) == QLatin1String("--calc"))
            files << s.at(2);
    return files;
}

QString savedFile(const QString& message)
{
    const QString saved = QStringLiteral("Файл сохранён: ");
    const QString first = message.section(QLatin1Char('\n'), 0, 0);
    return first.startsWith(saved) ? QDir::fromNativeSeparators(first.mid(saved.size())) : QString();
}

bool toldNotOpened(const QString& message)
{
    return !savedFile(message).isEmpty() && message.contains(QStringLiteral("Открыть его не удалось"));
}

void recordStartsOfPrograms()
{
    spreadsheet::setProgramStarter([](const QString& program, const QStringList& arguments) {
        for (OfficeStarts* r : std::as_const(recorders()))
            r->starts << (QStringList{program} + arguments);
        return true;
    });
}

QString readByOffice(const QString& path)
{
    QTemporaryDir out;
    // Separator ';' (59), text in '"' (34), UTF-8 (76), from the first line.
    const QString csv = spreadsheet::convertWithOffice(path, out.path(), QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1"));
    QFile f(csv);
    if (csv.isEmpty() || !f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).remove(QLatin1Char('"'));
}

} // namespace testoffice
