#pragma once

#include <QFile>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The user's data folder (XDG_DATA_HOME) in a folder of the test's own.
class TempDataHome {
public:
    TempDataHome();
    ~TempDataHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_had = false;
};

// The loopback HTTP fixture (http_fixture.py) on 127.0.0.1: serves the rate
// documents put into its folder and echoes the calculator's form.
class HttpFixture {
public:
    HttpFixture();
    ~HttpFixture();
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // A rate document for a day ("dd.MM.yyyy"), as the bank writes it (Windows-1251).
    void putRates(const QString& day, const QByteArray& utf8Xml);

private:
    QTemporaryDir m_root;
    QProcess m_process;
    int m_port = 0;
};

// A closed loopback port: nothing answers there.
inline QString deadAddress() { return QStringLiteral("http://127.0.0.1:9"); }

// A file's bytes, empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
