/*
 * Fills in the behaviour of the card's task strip: its buttons, the reminder mark and the stored
 * choice of whether the strip shows. buildWindow calls buildTaskStrip after it has made pnlTop,
 * sbTaskPanel, sbProjects and aLTask, because the connections need them. The two panel handlers
 * swap pnlTop with sbTaskPanel and store "1" or "0", which prepareOnShow reads at the card's next
 * showing.
 */
#include "card/CardTaskStrip.h"

#include "card/ContactCardWindow.h"
#include "card/ContactHistory.h"
#include "card/ContactCardWindowShared.h"

#include "platform/registry/Registry.h"
#include "platform/widgets/StandardIcons.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

namespace {

// Turns a release on the reminder mark into a click.
class TaskMarkClicks : public QObject {
public:
    TaskMarkClicks(QObject* parent, std::function<void()> click) : QObject(parent), m_click(std::move(click)) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Returning true ends the release here, so the label does not handle it as well; other
        // buttons and events pass through.
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            m_click();
            return true;
        }
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> m_click;
};

void stripStore(bool shown)
{
    Registry reg{QLatin1String(taskstrip::storedKey)};
    reg.writeString(QLatin1String(taskstrip::storedValue), shown ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace

void ContactCardWindow::buildTaskStrip()
{
    // The layout already ends in a stretch from buildWindow, so buttons added here stand at the
    // right end.
    auto* top = qobject_cast<QHBoxLayout*>(pnlTop->layout());
    auto button = [this, top](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
        auto* b = new QToolButton(pnlTop);
        b->setObjectName(QLatin1String(name));
        b->setIcon(standardicons::icon(icon));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        top->addWidget(b);
        return b;
    };
    QToolButton* tasks = button("sbTaskContacts", QStyle::SP_ArrowRight, QStringLiteral("Перейти к контактам-задачам"));
    QToolButton* close = button("sbCloseTopPanel", QStyle::SP_TitleBarCloseButton,
                                QStringLiteral("Закрыть панель контактов-задач"));
    connect(tasks, &QToolButton::clicked, this, [] {
        if (mainWindow())
            mainWindow()->openRegisteredWindow("pmKTClick");
    });
    connect(close, &QToolButton::clicked, this, [this] { sbCloseTopPanelClick(); });
    connect(sbTaskPanel, &QToolButton::clicked, this, [this] { sbTaskPanelClick(); });
    connect(sbProjects, &QToolButton::clicked, this, [] {
        if (mainWindow())
            mainWindow()->openRegisteredWindow("ProjectsWindow");
    });
    // The label owns the filter, so both go together. The catch keeps a database error from
    // leaving through Qt's event delivery.
    aLTask->installEventFilter(new TaskMarkClicks(aLTask, [this] {
        try {
            aLTaskClick();
        } catch (const db::DbError& e) {
            shared::showMessage(shared::dbErrorText(e));
        }
    }));
}

void ContactCardWindow::sbTaskPanelClick()
{
    pnlTop->show();
    sbTaskPanel->hide();
    // isHidden tells the strip's own show or hide state, so the stored value is right even while a
    // parent is not visible.
    stripStore(!pnlTop->isHidden());
}

void ContactCardWindow::sbCloseTopPanelClick()
{
    pnlTop->hide();
    sbTaskPanel->show();
    stripStore(!pnlTop->isHidden());
}

void ContactCardWindow::aLTaskClick()
{
    // The contact is read at the click, so the list follows the card when it moves to another
    // contact.
    shared::showMessageAtItsOwnSize(contacthistory::reminderListText(cardunit::cn(), currentUserId, openContactId));
}
