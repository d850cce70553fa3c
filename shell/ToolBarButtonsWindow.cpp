/*
 * Lets the user tick which buttons of the main window's top bar stay visible. run() reuses the
 * open window or creates one, and fills only a new one from the main window's commands and the
 * user's rows of tUserButtons. Item i of the list stands for entry i of m_menuItems, so both must
 * keep the same order until the choice is saved. Saving rewrites the rows, has the main window
 * apply them and closes the window.
 */
#include "shell/ToolBarButtonsWindow.h"

#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/WindowSettings.h"
#include "shell/MainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

ToolBarButtonsWindow::ToolBarButtonsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // The name is also the key the window's place is stored under, so it must be set before
    // restoreWindowPlace().
    setObjectName(QStringLiteral("frmFastAccess"));
    setWindowTitle(QStringLiteral("Кнопки верхней панели"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(320, 420);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Доступны отмеченные кнопки:"), this));
    checkListBox = new QListWidget(this);
    checkListBox->setObjectName(QStringLiteral("CheckListBox"));
    lay->addWidget(checkListBox, 1);
    auto* buttons = new QHBoxLayout;
    btnDate = new QPushButton(QStringLiteral("Сохранить"), this);
    btnDate->setObjectName(QStringLiteral("btnDate"));
    bbApple = new QPushButton(QStringLiteral("Выход"), this);
    bbApple->setObjectName(QStringLiteral("bbApple"));
    buttons->addStretch(1);
    buttons->addWidget(btnDate);
    buttons->addWidget(bbApple);
    lay->addLayout(buttons);

    connect(btnDate, &QPushButton::clicked, this, &ToolBarButtonsWindow::btnDateClick);
    connect(bbApple, &QPushButton::clicked, this, &QWidget::close);
    shared::restoreWindowPlace(this);
}

void ToolBarButtonsWindow::run()
{
    ToolBarButtonsWindow* w = instance();
    if (!w) {
        w = new ToolBarButtonsWindow(MainWindow::instance());
        // Only a new window is filled; calling run() again while it is open keeps the ticks not
        // yet saved.
        w->prepareOnShow();
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void ToolBarButtonsWindow::prepareOnShow()
{
    QStringList captions;
    m_menuItems.clear();
    if (MainWindow* main = MainWindow::instance())
        main->listToolbarCommands(m_menuItems, captions);

    db::Query q(session::connection(), QStringLiteral("select MenuItem from tUserButtons where id_user=:@id_user"));
    q.bind(QStringLiteral("id_user"), currentUserId);
    q.open();
    QSet<QString> hidden;
    for (q.first(); !q.eof(); q.next())
        hidden.insert(q.fieldByName(QStringLiteral("MenuItem")).toString());

    checkListBox->clear();
    for (int i = 0; i < m_menuItems.size(); ++i) {
        auto* item = new QListWidgetItem(captions.value(i), checkListBox);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // A command without a row is ticked, so a newly offered button shows until the user
        // unticks it.
        item->setCheckState(hidden.contains(m_menuItems.at(i)) ? Qt::Unchecked : Qt::Checked);
    }
}

void ToolBarButtonsWindow::btnDateClick()
{
    db::Connection& conn = session::connection();
    {
        // The old choice stays unless the whole new one is stored; rows of
        // buttons no longer offered (their item hidden by the rights) go.
        db::Transaction tr(conn);
        db::Query del(conn, QStringLiteral("delete from tUserButtons where id_user=:@id_user"));
        del.bind(QStringLiteral("id_user"), currentUserId);
        del.execSQL();
        db::Query ins(conn, QStringLiteral("insert into tUserButtons (MenuItem, id_user) values (:@MenuItem, :@id_user)"));
        for (int i = 0; i < checkListBox->count(); ++i) {
            // Only unticked items are stored: five items with two unticked give two rows, and all
            // ticked gives none.
            if (checkListBox->item(i)->checkState() == Qt::Checked)
                continue;
            ins.setParam(QStringLiteral("MenuItem"), m_menuItems.value(i));
            ins.setParam(QStringLiteral("id_user"), currentUserId);
            ins.execSQL();
        }
        tr.commit();
    }
    // Reached only after the commit; an exception above skips this and the close, so the window
    // stays open with its ticks.
    if (MainWindow* main = MainWindow::instance())
        main->applyUserButtons();
    close();
}

void ToolBarButtonsWindow::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    QWidget::closeEvent(e);
}
