/*
 * Answers questions about the desktop and performs small actions on it. The spreadsheet checks and
 * the opening of a workbook go through the spreadsheet namespace, whose Opening result picks the
 * text shown to the user; screen, clipboard and waiting go straight to Qt. The functions keep no
 * state between calls.
 */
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
    using spreadsheet::Opening;
    const QString saved = QStringLiteral("Файл сохранён: %1\n").arg(QDir::toNativeSeparators(path));
    const QString package = spreadsheet::windowedOfficePackage();
    switch (spreadsheet::openInSpreadsheetProgram(path)) {
    case Opening::Opened:
        showMessage(saved + QStringLiteral("Он открывается в программе для таблиц."));
        return;
    case Opening::NoProgram:
        // arg() applies to this literal alone, so a percent mark in the file path already inside
        // saved is not taken for a place marker.
        showMessage(saved + QStringLiteral("Открыть его не удалось: программа для таблиц не установлена. "
                                           "Откройте файл сами или установите пакет «%1».").arg(package));
        return;
    case Opening::Windowless:
        showMessage(saved + QStringLiteral("Открыть его не удалось: установлен LibreOffice без окон, он файлы не показывает. "
                                           "Откройте файл сами или установите пакет «%1».").arg(package));
        return;
    case Opening::NoScreen:
        showMessage(saved + QStringLiteral("Открыть его не удалось: программе для таблиц негде показать окно "
                                           "(нет экрана). Откройте файл сами."));
        return;
    case Opening::NotStarted:
        showMessage(saved + QStringLiteral("Открыть его не удалось: программа для таблиц не запустилась. "
                                           "Откройте файл сами."));
        return;
    }
}

bool shared::isWine()
{
    return false;
}

double shared::pixelsToMillimetres()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // The active window's screen wins over the primary one; with no screen at all 96 dpi is
    // assumed below.
    if (QWidget* w = QApplication::activeWindow())
        screen = w->screen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    // At 96 dpi this gives 15 * 2.4 = 36, at 144 dpi 10 * 2.4 = 24.
    return 1440.0 / dpi * 2.4;
}

void shared::copyTextToClipboard(const QString& text)
{
    // An empty text leaves the clipboard's present contents alone.
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
}

void shared::waitWithMessages(int milliseconds)
{
    // Only the application's thread processes events here; other threads just sleep, a negative
    // time counting as zero.
    if (QThread::currentThread() != qApp->thread()) {
        QThread::msleep(qMax(0, milliseconds));
        return;
    }
    QElapsedTimer t;
    t.start();
    // Event handlers run inside this loop, so the caller's state may have changed when it returns.
    while (t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
