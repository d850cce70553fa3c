// A command's handler that ends by throwing (the silent abort after its
// message, any other error) ends there: the error never leaves the action's
// trigger or the button's click, so Qt's own code is not unwound half-way,
// and the command works again on the next click.
#include "shell/Abort.h"
#include "shell/Commands.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QToolButton>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class Checker : public QObject {
public:
    QList<bool> states;
    void note(bool checked)
    {
        states << checked;
        abortSilently();
    }
};

} // namespace

TEST(Commands, AHandlersErrorEndsBeforeTheActionAndTheButtonReturn)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* shown;   // the message the user is shown; empty: none
    };
    const Case cases[] = {
        {"silent abort", [] { abortSilently(); }, ""},
        {"other error", [] { throw std::runtime_error("disk full"); },
         "Действие не выполнено: внутренняя ошибка программы (подробности — в её журнале)."},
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
        ScriptedDialogs dialogs;
        EXPECT_NO_THROW(button.click());
        EXPECT_NO_THROW(action.trigger());
        EXPECT_EQ(runs, 2);
        if (*c.shown)
            EXPECT_EQ(dialogs.messages(), QStringList(2, QString::fromUtf8(c.shown)));
        else
            EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QLatin1Char('|')).toStdString();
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
