#include "shell/TarvixApplication.h"

#include "platform/db/DbError.h"
#include "platform/widgets/BlendedLinesStyle.h"
#include "shell/Abort.h"
#include "shell/Commands.h"
#include "shell/IMainWindow.h"
#include "shell/Log.h"
#include "shell/Messages.h"
#include "shell/QtTextsInRussian.h"
#include "shell/RetiredDefaults.h"

#include <QDebug>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QToolBar>
#include <QTranslator>
#include <QWindow>
#include <QSocketNotifier>
#include <QStyle>
#include <QGuiApplication>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}
} // namespace

namespace {

// The windows the user worked in, the latest last.
QList<QPointer<QWidget>>& activatedWindows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

void noteActivated(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::WindowActivate || !watched->isWidgetType()
        || !static_cast<QWidget*>(watched)->isWindow())
        return;
    auto& windows = activatedWindows();
    windows.removeIf([watched](const QPointer<QWidget>& w) { return !w || w == watched; });
    windows << static_cast<QWidget*>(watched);
}

// The window `w` opens from: its parent's window, else the window the user is
// working in, else the last one he worked in that is still shown (a wait
// window that has just closed leaves no active window), else the main window.
QWidget* openerOf(QWidget* w)
{
    if (QWidget* parent = w->parentWidget())
        return parent->window();
    const auto shownOther = [w](QWidget* c) { return c && c != w && c->isVisible() && !w->isAncestorOf(c); };
    if (QWidget* active = QApplication::activeWindow(); shownOther(active))
        return active;
    const auto& windows = activatedWindows();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if (shownOther(*it))
            return *it;
    QWidget* main = mainWindowWidget();
    return shownOther(main) ? main : nullptr;
}

class WindowOpenerFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        noteActivated(watched, event);
        if (event->type() == QEvent::Show && watched->isWidgetType())
            placeAboveOpener(static_cast<QWidget*>(watched));
        return false;
    }

private:
    static void placeAboveOpener(QWidget* w)
    {
        if (!w->isWindow() || w->parentWidget())
            return;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
            return;
        QWindow* handle = w->windowHandle();
        if (!handle || handle->transientParent())
            return;
        QWidget* opener = openerOf(w);
        if (opener && opener->windowHandle())
            handle->setTransientParent(opener->windowHandle());
    }
};

// A field the user cannot change shows on the window's colour instead of the
// white of an input; it takes its own colour back when it becomes editable.
// Text browsers are viewers and keep theirs.
class ReadOnlyLookFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::ReadOnlyChange || event->type() == QEvent::Polish) && watched->isWidgetType())
            showReadOnly(static_cast<QWidget*>(watched));
        return false;
    }

private:
    static void showReadOnly(QWidget* w)
    {
        bool readOnly = false;
        if (auto* line = qobject_cast<QLineEdit*>(w))
            readOnly = line->isReadOnly();
        else if (auto* text = qobject_cast<QTextEdit*>(w); text && !qobject_cast<QTextBrowser*>(w))
            readOnly = text->isReadOnly();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            readOnly = plain->isReadOnly();
        else
            return;
        static const char* const kEditableBase = "tarvixEditableBase";
        QPalette palette = w->palette();
        const QVariant own = w->property(kEditableBase);
        if (readOnly) {
            if (palette.color(QPalette::Base) == palette.color(QPalette::Window))
                return;
            w->setProperty(kEditableBase, palette.color(QPalette::Base));
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        } else {
            if (!own.isValid())
                return;
            w->setProperty(kEditableBase, QVariant());
            palette.setColor(QPalette::Base, own.value<QColor>());
        }
        w->setPalette(palette);
    }
};

// A tool bar keeps the length of all its commands as its least width (or
// height, standing), updated whenever a command is added, shown, hidden or
// renamed.
class ToolBarWidthFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Show:
        case QEvent::Polish:
            if (auto* bar = qobject_cast<QToolBar*>(watched))
                keepAllCommands(bar);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void keepAllCommands(QToolBar* bar)
    {
        if (bar->orientation() == Qt::Horizontal) {
            const int whole = bar->sizeHint().width();
            if (bar->minimumWidth() != whole)
                bar->setMinimumWidth(whole);
        } else {
            const int whole = bar->sizeHint().height();
            if (bar->minimumHeight() != whole)
                bar->setMinimumHeight(whole);
        }
    }
};

const char* const kPlaced = "tarvixPlaced";
const char* const kCentredAt = "tarvixCentredAt";
const char* const kSettled = "tarvixSettled";

// Fits a window into the free area of its screen when it is shown, centred on
// the window it opens from unless it has a place of its own.
class WindowOnScreenFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        noteActivated(watched, event);
        if (event->type() == QEvent::Show && watched->isWidgetType())
            fit(static_cast<QWidget*>(watched));
        // A window that grows while shown (a panel opened) stays on the screen;
        // one that settles its size as it is shown (a message box fitting its
        // text, a layout finished after the show) is centred again.
        else if (event->type() == QEvent::Resize && !event->spontaneous() && watched->isWidgetType()
                 && static_cast<QWidget*>(watched)->isWindow() && static_cast<QWidget*>(watched)->isVisible())
            fit(static_cast<QWidget*>(watched));
        return false;
    }

private:
    static int titleWidth(QWidget* w)
    {
        if (w->windowTitle().isEmpty() || w->windowFlags().testFlag(Qt::FramelessWindowHint))
            return 0;
        QFont bold = w->font();
        bold.setBold(true);
        return QFontMetrics(bold).horizontalAdvance(w->windowTitle()) + 110;
    }

    static void fit(QWidget* w)
    {
        if (!w->isWindow() || w->isMaximized() || w->isFullScreen())
            return;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
            return;
        QScreen* screen = w->screen();
        if (!screen)
            return;
        const QRect free = screen->availableGeometry();
        QWindow* handle = w->windowHandle();
        QMargins frame;
        if (handle)
            frame = handle->frameMargins();
        // Under a window manager that has not framed the window yet, its
        // frame is reckoned from the style's title bar and border, and the
        // window is placed by its inside, so that the frame it gets stays on
        // the screen.
        const bool unframed = frame.isNull() && QGuiApplication::platformName() == QLatin1String("xcb");
        if (unframed) {
            // A few pixels more than the style's own frame: desktops draw
            // theirs a little heavier.
            const int border = w->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, w) + 2;
            frame = QMargins(border, border + w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w), border,
                             border);
        }
        const QSize room(free.width() - frame.left() - frame.right(), free.height() - frame.top() - frame.bottom());
        QSize wanted = w->size();
        // The title bar shows the whole title beside the window manager's
        // icon and buttons (a bold font on most desktops).
        if (const int title = titleWidth(w); title > wanted.width()) {
            if (w->maximumWidth() < title)
                w->setMaximumWidth(qMin(title, room.width()));
            wanted.setWidth(title);
        }
        const QSize size = wanted.boundedTo(room).expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
        if (size != w->size())
            w->resize(size);

        // pos() and move() place the frame; the frame's size is the window's and its margins.
        const QSize outer(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom());
        QPoint pos = w->pos();
        const bool unplaced = !w->property(kPlaced).toBool() && !w->testAttribute(Qt::WA_Moved);
        const QVariant centredAt = w->property(kCentredAt);
        const bool settling = centredAt.isValid() && centredAt.toPoint() == pos && !w->property(kSettled).toBool();
        if (unplaced || settling) {
            QWidget* opener = openerOf(w);
            const QPoint centre = opener ? opener->frameGeometry().center() : free.center();
            pos = centre - QPoint(outer.width() / 2, outer.height() / 2);
        }
        w->setProperty(kPlaced, true);
        pos.setX(qMax(free.left(), qMin(pos.x(), free.right() - outer.width() + 1)));
        pos.setY(qMax(free.top(), qMin(pos.y(), free.bottom() - outer.height() + 1)));
        // A move even in place: the window is placed, and a dialog does not
        // place itself again over its parent. A window centred before it is
        // framed is placed by its inside; one at the place it was closed at
        // is placed by its frame (the stored place is the frame's), as the
        // window manager then frames it there: by its inside, the reckoned
        // frame would take it a few pixels further at each opening.
        if (unframed && (unplaced || settling))
            w->setGeometry(QRect(pos + QPoint(frame.left(), frame.top()), size));
        else if (unframed)
            w->move(pos);
        else if (pos != w->pos() || unplaced || settling)
            w->move(pos);

        if (unplaced) {
            // Its size settles in its own show and in the layout requests
            // that showing posted: until they are handled it stays centred.
            w->setProperty(kSettled, false);
            QMetaObject::invokeMethod(
                w, [w] { w->setProperty(kSettled, true); }, Qt::QueuedConnection);
        }
        if (unplaced || settling)
            w->setProperty(kCentredAt, w->pos());
    }
};

} // namespace

void TarvixApplication::keepWindowsOnScreen(QCoreApplication* app)
{
    app->installEventFilter(new WindowOnScreenFilter(app));
}

void TarvixApplication::centreWhenShown(QWidget* window)
{
    window->setAttribute(Qt::WA_Moved, false);
    window->setProperty(kPlaced, QVariant());
    window->setProperty(kCentredAt, QVariant());
    window->setProperty(kSettled, QVariant());
}

void TarvixApplication::showEveryToolCommand(QCoreApplication* app)
{
    app->installEventFilter(new ToolBarWidthFilter(app));
}

void TarvixApplication::showReadOnlyFieldsReadOnly(QCoreApplication* app)
{
    app->installEventFilter(new ReadOnlyLookFilter(app));
}

void TarvixApplication::keepWindowsAboveTheirOpener(QCoreApplication* app)
{
    app->installEventFilter(new WindowOpenerFilter(app));
}

void TarvixApplication::speakRussian(QCoreApplication* app)
{
    // The interface is Russian whatever the machine's locale: numbers and dates
    // default to the Russian format, and Qt's own dialogs (message boxes,
    // colour and file dialogs, edit menus) load Qt's Russian translation.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto* qt = new QTranslator(app);
    if (qt->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        qWarning() << "Qt's Russian translation (qtbase_ru) is not installed";
    qtrussian::install(app);
}

TarvixApplication::TarvixApplication(int& argc, char** argv, const QString& title) : QApplication(argc, argv)
{
    setApplicationName(title);
    setOrganizationName(QStringLiteral("DEZ Averud"));
    speakRussian(this);
    keepWindowsAboveTheirOpener(this);
    showReadOnlyFieldsReadOnly(this);
    showEveryToolCommand(this);
    keepWindowsOnScreen(this);
    BlendedLinesStyle::useOverFusion();
    // Defaults an older release stored on its own (a broadcast address, the
    // maker's pages) go before anything reads them.
    retired::clearOnce();

    // A terminate or interrupt signal ends the program through its normal way
    // out, so that the private server is released.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [] {
            char c;
            [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
            QCoreApplication::exit(0);
        });
        std::signal(SIGTERM, onTerminate);
        std::signal(SIGINT, onTerminate);
    }
}

bool TarvixApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        endCommandError(std::current_exception());
    }
    return false;
}

void endCommandError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const db::DbError& e) {
        if (e.connectionLost()) {
            // The main window's policy reports it and ends the program its normal way.
            if (mainWindow() && mainWindow()->applicationEventsException(std::current_exception()))
                return;
            shared::showMessage(shared::dbErrorText(e));
            ::exit(1);
        }
        // A command the database refused says why, in the user's words.
        shared::showMessage(shared::dbErrorText(e));
    } catch (const std::exception& e) {
        shared::showMessage(shared::errorText(e));
    } catch (...) {
        qCWarning(lcShell) << "dropped error of unknown kind";
    }
}
