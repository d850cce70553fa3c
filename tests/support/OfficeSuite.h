#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The office suite (LibreOffice) as the tests meet it. No test starts it
// with a window: every start of it the program makes is recorded instead
// (see OfficeStarts). Conversions run headless with the program's own
// profile and end with the call.
namespace testoffice {

// LibreOffice is installed on this machine (the paths that use it are
// tested where it is; scripts/install-deps.sh installs it).
bool installed();

// While it lives the program under test finds no spreadsheet program: its
// PATH holds an empty folder only, so neither LibreOffice nor the
// desktop's file-type handler (xdg-mime) is found. Restores PATH after.
class Absent {
public:
    Absent();
    ~Absent();
    Absent(const Absent&) = delete;
    Absent& operator=(const Absent&) = delete;

private:
    QTemporaryDir m_empty;
    QByteArray m_path;
};

// While it lives the program finds a LibreOffice of the test's own first on
// the PATH: a program folder whose soffice hands its work to the installed
// LibreOffice (conversions still run; it fails where none is installed),
// with a plugin of a desktop's windows beside it or without one (as the
// windowless package installs it), and a screen to show windows on or none.
// Nothing is started with a window: the starts are recorded (OfficeStarts).
class Office {
public:
    enum Kind { WithWindows, Windowless };
    explicit Office(Kind kind, bool screen = true);
    ~Office();
    Office(const Office&) = delete;
    Office& operator=(const Office&) = delete;
    QString program() const;   // the soffice on the PATH

private:
    QTemporaryDir m_dir;
    QByteArray m_path, m_display, m_wayland;
    bool m_hadDisplay, m_hadWayland;
};

// While it lives the user's home and documents folder are folders of the
// test's own: the desktop's folder settings (user-dirs.dirs) name
// `documents` under the home folder as the documents folder.
class Home {
public:
    explicit Home(const QString& documents = QStringLiteral("Документы"));
    ~Home();
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;
    QString documents() const;

private:
    QTemporaryDir m_dir;
    QString m_documents;
    QByteArray m_home, m_config;
    bool m_hadConfig;
};

// The starts of LibreOffice the program made while it lives (each the
// program, then its arguments); the starts are recorded, never made.
class OfficeStarts {
public:
    OfficeStarts();
    ~OfficeStarts();
    OfficeStarts(const OfficeStarts&) = delete;
    OfficeStarts& operator=(const OfficeStarts&) = delete;
    QList<QStringList> starts;
    // The files handed to LibreOffice to open ("--calc FILE").
    QStringList openedFiles() const;
};

// The file an export's message names on its first line ("Файл сохранён:
// PATH"); empty for any other message.
QString savedFile(const QString& message);
// An export's message that tells the user the file could not be opened.
bool toldNotOpened(const QString& message);

// Installs the recorder of starts for the whole test process (TestMain).
void recordStartsOfPrograms();

// What LibreOffice reads in the workbook `path`: its first sheet as text,
// one line a row, cells separated by ';', texts without their quotes (a
// headless conversion to CSV); empty when LibreOffice could not read it.
QString readByOffice(const QString& path);

} // namespace testoffice
