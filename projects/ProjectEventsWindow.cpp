/*
 * Edits the scripts stored with project events: a list of event texts on the left, the script of
 * the selected one on the right. prepareOnShow restores the saved geometry and fills the list,
 * then a selection loads a script and records its row id and event text. Saving writes the
 * editor's text to that recorded row, not to whatever the list points at. Closing stores the
 * geometry for the next window.
 */
#include "projects/ProjectEventsWindow.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "projects/Log.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
const char* const kEventKey = "frmProjects_Event";
}

ProjectEventsWindow::ProjectEventsWindow() : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmProjects_Event"));
    setWindowTitle(QStringLiteral("События проектов"));
    auto* root = new QVBoxLayout(this);
    splitter = new QSplitter(Qt::Horizontal, this);
    listBox = new QListWidget(splitter);
    listBox->setObjectName(QStringLiteral("ListBox"));
    memo = new QPlainTextEdit(splitter);
    memo->setObjectName(QStringLiteral("memo"));
    splitter->addWidget(listBox);
    splitter->addWidget(memo);
    splitter->setSizes({249, 600});
    splitter->setStretchFactor(1, 1);
    root->addWidget(splitter, 1);
    auto* buttons = new QHBoxLayout;
    saveEventButton = new QPushButton(QStringLiteral("Сохранить событие"), this);
    saveEventButton->setObjectName(QStringLiteral("Button2"));
    exitButton = new QPushButton(QStringLiteral("Выход"), this);
    exitButton->setObjectName(QStringLiteral("Button1"));
    buttons->addWidget(saveEventButton);
    buttons->addStretch();
    buttons->addWidget(exitButton);
    root->addLayout(buttons);
    resize(870, 640);
    connect(listBox, &QListWidget::itemSelectionChanged, this, [this] { runCommand([this] { listBoxClick(); }); });
    connect(saveEventButton, &QPushButton::clicked, this, [this] { saveEventClicked(); });
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
}

void ProjectEventsWindow::prepareOnShow()
{
    Registry reg(QString::fromLatin1(kEventKey));
    bool ok = false;
    // The right pane gets what is left, but at least 100: at the constructor's width of 870 a
    // stored 249 gives 249 and 621, while 800 gives 800 and 100.
    if (const int w = reg.readInteger(QStringLiteral("PanelLeft"), &ok); ok)
        splitter->setSizes({w, qMax(100, width() - w)});
    // From here the local width hides the widget's width(), which is why the resize for the height
    // has to go through this->width().
    const int width = reg.readInteger(QStringLiteral("Width"), &ok);
    if (ok)
        resize(width, height());
    const int height = reg.readInteger(QStringLiteral("Height"), &ok);
    if (ok)
        resize(this->width(), height);
    listBox->clear();
    db::Query q(session::connection(), QStringLiteral("select id, Event from projects_event order by id"));
    q.open();
    for (q.first(); !q.eof(); q.next())
        listBox->addItem(q.fieldByName(QStringLiteral("Event")).toString());
}

void ProjectEventsWindow::listBoxClick()
{
    QListWidgetItem* item = listBox->currentItem();
    if (!item || !item->isSelected()) {
        memo->clear();
        return;
    }
    // The same event again keeps the text not yet stored.
    if (m_scriptId >= 0 && m_scriptEvent == item->text())
        return;
    // The list items carry only the event text, so the row is looked up by it; among equal texts
    // the lowest id is taken.
    db::Query q(session::connection(), QStringLiteral("select id, SQL_SCRIPT, Event from projects_event where Event = :@event order by id limit 1"));
    q.setParam(QStringLiteral("event"), item->text());
    q.open();
    // With no row found the id becomes -1: saveEventClicked then does nothing, and the next click
    // queries again instead of taking the shortcut above.
    m_scriptId = q.isEmpty() ? -1 : q.fieldByName(QStringLiteral("id")).toLongLong();
    m_scriptEvent = item->text();
    memo->setPlainText(q.valueOrNull(QStringLiteral("SQL_SCRIPT")).toString().trimmed());
}

void ProjectEventsWindow::saveEventClicked()
{
    if (m_scriptId < 0)
        return;
    if (!listBox->currentItem() || !listBox->currentItem()->isSelected()) {
        memo->clear();
        return;
    }
    if (askUser(QStringLiteral("Вы уверены, что желаете сохранить событие?"), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("вопрос")) != Answer::Yes)
        return;
    // Set only after execSQL has returned, so an update that throws does not lead to the "saved"
    // message.
    bool stored = false;
    runCommand([&] {
        db::Query q(session::connection(), QStringLiteral("update projects_event set SQL_SCRIPT = :@s where id = :@id"));
        // Trimmed here as on loading, so blank lines around a script are not kept.
        q.setParam(QStringLiteral("s"), memo->toPlainText().trimmed());
        q.setParam(QStringLiteral("id"), m_scriptId);
        q.execSQL();
        stored = true;
    });
    if (stored)
        shared::showMessage(QStringLiteral("Сохранено"));
}

void ProjectEventsWindow::closeEvent(QCloseEvent* event)
{
    Registry reg(QString::fromLatin1(kEventKey));
    // The three value names must match those read in prepareOnShow; value(0) yields 0 if the
    // splitter reports no sizes.
    reg.writeInteger(QStringLiteral("PanelLeft"), splitter->sizes().value(0));
    reg.writeInteger(QStringLiteral("Width"), width());
    reg.writeInteger(QStringLiteral("Height"), height());
    event->accept();
}

void openProjectsEventWindow()
{
    ProjectEventsWindow* w = ProjectEventsWindow::instance();
    // A window already open is only shown and raised: its list is not read again, and text being
    // edited stays.
    if (!w) {
        w = new ProjectEventsWindow;
        w->prepareOnShow();
    }
    w->show();
    w->raise();
}
