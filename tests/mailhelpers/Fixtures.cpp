/*
 * These fixtures give a test its own data folder and its own HTTP server. The first swaps an
 * environment variable and puts it back; the second runs a Python child process, whose first
 * output line is the port, and feeds it by writing files into the folder it was started with.
 */
#include "tests/mailhelpers/Fixtures.h"
#include "tests/support/Waits.h"

#include <QFile>
#include <iconv.h>
#include <stdexcept>

TempDataHome::TempDataHome()
{
    // qgetenv returns an empty array for an unset variable as well as an empty one, so the flag
    // decides between restoring and unsetting.
    m_had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    m_old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
}

TempDataHome::~TempDataHome()
{
    if (m_had)
        qputenv("XDG_DATA_HOME", m_old);
    else
        qunsetenv("XDG_DATA_HOME");
}

HttpFixture::HttpFixture()
{
    m_process.setProgram(QStringLiteral(TARVIX_PYTHON));
    m_process.setArguments({QStringLiteral(TARVIX_HTTP_FIXTURE), m_root.path()});
    m_process.start();
    if (!m_process.waitForStarted(testwait::hungMs) || !m_process.waitForReadyRead(testwait::hungMs))
        throw std::runtime_error("the HTTP fixture did not start");
    m_port = m_process.readLine().trimmed().toInt();
    if (m_port <= 0)
        throw std::runtime_error("the HTTP fixture gave no port");
}

HttpFixture::~HttpFixture()
{
    // Closing its input asks the child to end; it is killed only if it still runs after 5 seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void HttpFixture::putRates(const QString& day, const QByteArray& utf8Xml)
{
    // Windows-1251 through glibc's converter, as the bank sends it.
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    QByteArray out(utf8Xml.size() + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(utf8Xml.constData());
    size_t inLeft = size_t(utf8Xml.size()), outLeft = size_t(out.size());
    char* dst = out.data();
    iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    out.truncate(out.size() - qsizetype(outLeft));
    QFile f(m_root.filePath(day + QStringLiteral(".xml")));
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("rate document not written");
    f.write(out);
}
