// A command's handler that ends by throwing (the silent abort after its
// message, any other error) ends there: the error never leaves the action's
// trigger or the button's click, so Qt's own code is not unwound half-way,
// and the command works again on the next click.
#include "shell/Abort.h"
#include "shell/Commands.h"

#include <QAction>
#include <QToolButton>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

class Checker : public QObject {
public:
    QList<bool> states;
    void note(bool checked)
    {
        states << checked;
        Abort();
    }
};

} // namespace

TEST(Commands, AHandlersErrorEndsBeforeTheActionAndTheButtonReturn)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* logged;   // the warning left behind; empty: none
    };
    const Case cases[] = {
        {"silent abort", [] { Abort(); }, ""},
        {"other error", [] { throw std::runtime_error("disk full"); }, "dropped error disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QToolButton button;
        QAction action;
        button.setDefaultAction(&action);
        int runs = 0;
        onTriggered(&action, &button, [&] {
            ++runs;
            c.fail();
        });
        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        EXPECT_NO_THROW(button.click());
        EXPECT_NO_THROW(action.trigger());
        qInstallMessageHandler(previous);
        EXPECT_EQ(runs, 2);
        if (*c.logged)
            EXPECT_EQ(g_warnings, QStringList(2, QString::fromUtf8(c.logged)));
        else
            EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('|')).toStdString();
    }
}

// A member function of the receiver gets the action's checked state.
TEST(Commands, AMemberHandlerGetsTheCheckedState)
{
    Checker checker;
    QAction action;
    action.setCheckable(true);
    onTriggered(&action, &checker, &Checker::note);
    EXPECT_NO_THROW(action.trigger());
    EXPECT_NO_THROW(action.trigger());
    EXPECT_EQ(checker.states, (QList<bool>{true, false}));
}
