// What the main window offers the other parts of the program and needs no
// window: the window registry, the services beside it, and the main window
// in use.
#include "shell/IMainWindow.h"

#include "platform/registry/Registry.h"
#include "shell/LoginCore.h"
#include "shell/StartupStatements.h"
#include "shell/Swallow.h"

#include <QApplication>
#include <QHash>

namespace {
// The table is made at the first call, so registering a window does not depend on the order in
// which static objects of different source files are initialised.
QHash<QString, std::function<void()>>& windowOpeners()
{
    static QHash<QString, std::function<void()>> openers;
    return openers;
}

QHash<QString, std::function<bool(int)>>& itemWindowOpeners()
{
    static QHash<QString, std::function<bool(int)>> openers;
    return openers;
}

// Not owned: setMainWindow only stores the pointer, and mainWindowWidget calls through it, so it
// must be reset before the window is destroyed.
IMainWindow* currentMainWindow = nullptr;

IMainWindow::Softphone& registeredSoftphone()
{
    static IMainWindow::Softphone phone;
    return phone;
}
} // namespace

// A second registration under the same class name replaces the first opener.
void IMainWindow::registerWindow(const QString& windowClass, std::function<void()> open)
{
    windowOpeners().insert(windowClass, std::move(open));
}

bool IMainWindow::windowAvailable(const char* windowClass)
{
    // value() gives an empty function for an unknown name, which converts to false; a name
    // registered with an empty function reads the same way.
    return static_cast<bool>(windowOpeners().value(QString::fromLatin1(windowClass)));
}

QStringList IMainWindow::registeredWindows()
{
    QStringList names = windowOpeners().keys();
    names.sort();
    return names;
}

void IMainWindow::openRegisteredWindowNow(const QString& windowClass)
{
    // The opener is copied out of the table, so it stays valid even if it registers windows while
    // it runs.
    const auto open = windowOpeners().value(windowClass);
    if (open)
        open();
}

void IMainWindow::registerItemWindow(const QString& windowClass, std::function<bool(int id)> open)
{
    itemWindowOpeners().insert(windowClass, std::move(open));
}

bool IMainWindow::itemWindowAvailable(const char* windowClass)
{
    return static_cast<bool>(itemWindowOpeners().value(QString::fromLatin1(windowClass)));
}

bool IMainWindow::openItemWindowNow(const char* windowClass, int id)
{
    const auto open = itemWindowOpeners().value(QString::fromLatin1(windowClass));
    return open ? open(id) : false;
}

// Replaces the whole set of functions at once; references handed out earlier by softphone() then
// see the new ones.
void IMainWindow::registerSoftphone(Softphone phone)
{
    registeredSoftphone() = std::move(phone);
}

const IMainWindow::Softphone& IMainWindow::softphone()
{
    return registeredSoftphone();
}

IMainWindow* mainWindow()
{
    return currentMainWindow;
}

QWidget* mainWindowWidget()
{
    return currentMainWindow ? currentMainWindow->mainWidget() : nullptr;
}

void setMainWindow(IMainWindow* window)
{
    currentMainWindow = window;
}

// One forbidden character is enough to refuse: "my_base" passes, "my-base" does not. An empty name
// passes here and is refused by dbNameFits.
bool IMainWindow::checkDbName(const QString& name)
{
    static const QString forbidden = QStringLiteral(" .,}{][\\/-*=+?!&()^#@\"'");
    for (const QChar c : name)
        if (forbidden.contains(c))
            return false;
    return true;
}

// The limit counts UTF-8 bytes, not characters: 31 Cyrillic letters take 62 bytes and fit, 32 take
// 64 and do not.
bool IMainWindow::dbNameFits(const QString& fullName)
{
    // PostgreSQL cuts longer names, and two long names would meet.
    return !fullName.isEmpty() && fullName.toUtf8().size() <= 63;
}

void IMainWindow::initWorkerSession(db::Connection& conn)
{
    // A worker's session (often off the window's thread): without the CRM user the server refuses its first statement, which its owner reports.
    // The table made anew and its row written in one round trip (the user's
    // id is a number, written in as a literal).
    logOnly(lcShell(), [&] {
        // The order matters: the old table has to go before the create, and the fill needs the new
        // table.
        conn.exec(startupsql::kDropSessionInfo + QStringLiteral("; ") + startupsql::kCreateSessionInfo
                  + QStringLiteral("; ") + startupsql::fillSessionInfo(currentUserId));
    });
    logOnly(lcShell(), [&] { login::carryCrmSession(conn); });
}

void IMainWindow::saveFormToRegistry(const QString& formName, int width, int height)
{
    Registry reg(formName);
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height));
}

void IMainWindow::loadFormFromRegistry(const QString& formName, int& width, int& height)
{
    Registry reg(formName);
    // Only these two forms get a starting size written to the settings, 300 by 400, and each side
    // is filled in separately when it is empty.
    if (formName == QLatin1String("frmValueGuide") || formName == QLatin1String("frmValueG")) {
        if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
            reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("300"));
        if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
            reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("400"));
    }
    const QString w = reg.readString(QStringLiteral("WidthForm"));
    const QString h = reg.readString(QStringLiteral("HeightForm"));
    // With either side missing, both of the caller's numbers stay as passed in, so they serve as
    // the default size.
    if (w.isEmpty() || h.isEmpty())
        return;
    bool ok = false;
    const int wi = w.toInt(&ok);
    if (!ok)
        return;
    width = wi;
    const int hi = h.toInt(&ok);
    if (!ok)
        return;
    height = hi;
}

// Stopping first means that arming a running timer starts its interval from the beginning. An
// interval of 0 or less leaves it stopped even with enabled true; negatives are stored as 0.
void armTimer(QTimer* timer, int intervalMs, bool enabled)
{
    timer->stop();
    timer->setInterval(qMax(0, intervalMs));
    if (enabled && intervalMs > 0)
        timer->start();
}

// The object name must match exactly, including case. Visibility is not checked, so a hidden
// window is found too, and the first match wins.
QWidget* topLevelWindow(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}
