#include "shell/Environment.h"

#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "shell/Messages.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

bool shared::funcRegisterChilkatDll()
{
    // The SSH tunnel is built into the program; there is nothing to register.
    return true;
}

bool shared::excelInstalled()
{
    return spreadsheet::spreadsheetProgramInstalled();
}

bool shared::officeSuiteInstalled()
{
    return !spreadsheet::officeProgram().isEmpty();
}

void shared::openWrittenWorkbook(const QString& path)
{
    const QString saved = QStringLiteral("Файл сохранён: %1\n").arg(QDir::toNativeSeparators(path));
    if (spreadsheet::spreadsheetProgramInstalled() && spreadsheet::openInSpreadsheetProgram(path))
        showMessage(saved + QStringLiteral("Он открывается в программе для таблиц."));
    else
        showMessage(saved + QStringLiteral("Открыть его не удалось: программа для таблиц (LibreOffice) не найдена "
                                              "или не запустилась. Откройте файл сами."));
}

bool shared::isWine()
{
    return false;
}

double shared::pixelsToMillimetres()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QWidget* w = QApplication::activeWindow())
        screen = w->screen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    return 1440.0 / dpi * 2.4;
}

void shared::copyTextToClipboard(const QString& text)
{
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
}

void shared::waitWithMessages(int milliseconds)
{
    if (QThread::currentThread() != qApp->thread()) {
        QThread::msleep(qMax(0, milliseconds));
        return;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
