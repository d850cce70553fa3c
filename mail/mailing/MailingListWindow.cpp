/*
 * Shows the current user's undeleted mailings in a grid and hands the chosen one to the mailing
 * wizard, or marks it deleted. openList puts a query result into the model behind the grid; the
 * later steps take the current source row from the grid and read columns by name from the model,
 * hidden ones included. Editing needs a wizard instance before createThisProperty, which copies
 * the row into it in order: mode, row values, schedule, files, body. Window size and grid layout
 * share one registry key, read in the constructor and written on close.
 */
#include "mail/mailing/MailingListWindow.h"

#include "mail/mailing/MailingPictures.h"
#include "mail/mailing/MailingSchedulerWizard.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Registry key of both the window size and the grid layout; a changed key loses what users have
// stored.
const QString kEditShKey = QStringLiteral("frmEditSh");

} // namespace

MailingListWindow::MailingListWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmEditSh"));
    // Closing destroys the window, so it has to be created with new, and a plain pointer kept past
    // the close dangles.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Редактирование рассылок"));
    setFont(QFont(QStringLiteral("Verdana"), font().pointSize()));
    setMinimumSize(500, 150);
    updateTexts();
    auto* root = new QVBoxLayout(this);
    grEditSh = new GridView;
    grEditSh->setObjectName(QStringLiteral("grEditSh"));
    model = new db::ResultModel(this);
    root->addWidget(grEditSh, 1);
    auto* buttons = new QHBoxLayout;
    btnEdit = new QPushButton(QStringLiteral("Редактировать"));
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnDelete = new QPushButton(QStringLiteral("Удалить"));
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnExit = new QPushButton(QStringLiteral("Выход"));
    btnExit->setObjectName(QStringLiteral("btnExit"));
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnDelete);
    buttons->addStretch();
    buttons->addWidget(btnExit);
    root->addLayout(buttons);
    connect(btnEdit, &QPushButton::clicked, this, &MailingListWindow::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &MailingListWindow::btnDeleteClick);
    connect(btnExit, &QPushButton::clicked, this, &QWidget::close);
    connect(grEditSh->view(), &QTreeView::doubleClicked, this, [this] {
        if (rowCount() > 0)
            btnEditClick();
    });

    // Size from the registry (position is not kept).
    Registry reg(kEditShKey);
    // Missing sizes are stored as 400 by 500 and then raised to the minimum, so a first opening
    // gives 500 by 500. Unreadable text turns into 0 and ends at the same lower bounds.
    if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
        reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("400"));
    if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
        reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("500"));
    resize(qMax(500, reg.readString(QStringLiteral("WidthForm")).toInt()),
           qMax(150, reg.readString(QStringLiteral("HeightForm")).toInt()));
    // The list comes before the layout: openList gives the grid its model, and with it the columns
    // the layout applies to.
    openList();
    grEditSh->restoreLayout(kEditShKey);
}

void MailingListWindow::updateTexts()
{
    const NamedString strings[] = {
        {&strsTaskDel, "Вы уверены, что желаете удалить задачу?", "Are you sure you want to delete this task?"},
        {&strsDel, "Удаление", "Deletion"},
    };
    applyNamedStrings(strings);
}

int MailingListWindow::rowCount() const { return model->rowCount(); }

void MailingListWindow::openList(int mailingId)
{
    // A null FlagDelete counts as not deleted; btnDeleteClick takes a mailing out of this list by
    // setting it to 1.
    db::Query q(session::connection(), QStringLiteral(
        "select t.TaskName as NN, t.TaskName as \"Задание\", t.id_task as b_task, s.*, s.id as SHID, t.notes, "
        "t.FilesName, t.FieldMail, t.FieldFIO, t.TaskName, t.FirstLineBegin, t.FirstLineEnd, t.Theme "
        "from sheduler s join sheduler_task t on t.id_task = s.id_task "
        "where coalesce(s.FlagDelete, 0) = 0 and s.id_user = :@id_user order by s.id"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    model->setResult(q.result());
    grEditSh->setModel(model);
    // Only the task name is shown. The other columns stay in the model, where the delete and edit
    // steps read them by name.
    for (int c = 0; c < model->columnCount(); ++c)
        grEditSh->setColumnVisible(c, grEditSh->columnName(c) == QStringLiteral("Задание"));
    // Row 0 stays chosen when mailingId is 0 or is not in the new result.
    int row = 0;
    for (int r = 0; mailingId != 0 && r < model->rowCount(); ++r)
        if (model->value(r, QStringLiteral("SHID")).toInt() == mailingId)
            row = r;
    if (model->rowCount() > 0)
        grEditSh->setCurrentSourceRow(row);
    updateButtons();
}

void MailingListWindow::updateButtons()
{
    const bool any = model->rowCount() > 0;
    btnEdit->setEnabled(any);
    btnDelete->setEnabled(any);
}

void MailingListWindow::btnDeleteClick()
{
    const int row = grEditSh->currentSourceRow();
    if (row < 0)
        return;
    if (askUser(strsTaskDel, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, strsDel) == Answer::Cancel)
        return;
    // The condition on id_user limits the change to the current user's own mailings, as the list
    // itself does.
    db::Query(session::connection(), QStringLiteral(
        "update sheduler set FlagDelete = 1 where id = :@id and id_user = :@id_user"))
        .bind(QStringLiteral("id"), model->value(row, QStringLiteral("SHID")).toInt())
        .bind(QStringLiteral("id_user"), currentUserId)
        .execSQL();
    // Reloaded without an id, so the first remaining row becomes current and the buttons are
    // disabled when none is left.
    openList();
}

void MailingListWindow::btnEditClick()
{
    if (grEditSh->currentSourceRow() < 0)
        return;
    if (mainWindow() && mainWindow()->cardLink() && mainWindow()->cardLink()->showing())
        mainWindow()->cardLink()->rollUp();
    // A wizard open for a new mailing keeps its unsaved work: it comes to the front.
    MailingSchedulerWizard* w = MailingSchedulerWizard::instance();
    // Mode 0 marks a new mailing. A wizard that is hidden, or already in edit mode, falls through
    // and is filled again from the current row.
    if (w && mailingWizardMode == 0 && w->isVisible()) {
        w->showNormal();
        w->raise();
        w->activateWindow();
        return;
    }
    if (!w)
        w = new MailingSchedulerWizard;
    // createThisProperty looks the wizard up through instance() and does nothing without one, so
    // the wizard must exist by now.
    createThisProperty();
    w->showPage(0);
    // Qt applies a changed modality only when a window is shown, hence the place before show().
    w->setWindowModality(Qt::ApplicationModal);
    w->prepareOnShow();
    w->show();
}

void MailingListWindow::createThisProperty()
{
    const int row = grEditSh->currentSourceRow();
    MailingSchedulerWizard* w = MailingSchedulerWizard::instance();
    if (!w || row < 0)
        return;
    mailingWizardMode = 1;
    QVariantMap values;
    for (int c = 0; c < model->columnCount(); ++c)
        values.insert(grEditSh->columnName(c), model->value(row, c));
    // The columns by the names the wizard reads, whatever case the server gave.
    auto value = [&](const char* name) { return model->value(row, QLatin1String(name)); };
    // PostgreSQL folds an unquoted alias such as NN to lower case, so the loop above may have
    // stored it as "nn"; this adds the value under the exact spelling.
    for (const char* name : {"b_task", "SHID", "Run_Now", "FirstLineBegin", "FirstLineEnd", "Theme", "NN", "FieldFIO"})
        values.insert(QLatin1String(name), value(name));
    w->editRow = values;

    MailingSchedulerWizard::Schedule s;
    s.idShguide = value("id_shguide").toInt();
    s.intVal = value("intVal").toInt();
    s.dateBegin = value("DateBegin").toDateTime();
    static const char* const days[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (int d = 0; d < 7; ++d)
        s.days[d] = db::flagValue(value(days[d]));
    // Months count from 0 here and from 1 in the columns: months[0] comes from month1, months[11]
    // from month12.
    for (int m = 0; m < 12; ++m)
        s.months[m] = db::flagValue(model->value(row, QStringLiteral("month%1").arg(m + 1)));
    w->setSchedule(s);
    QApplication::processEvents();

    QString body = MailingSchedulerWizard::fixMargins(value("notes").toString());
    const int taskId = value("b_task").toInt();
    QStringList sources;
    // paths and sources run in step: paths.at(i) is the local file of the text sources.at(i) in
    // the body.
    const QStringList paths = MailingPictures::textPictures(body, sources);
    for (int i = 0; i < paths.size(); ++i) {
        if (QFileInfo::exists(paths.at(i)))
            continue;
        // The editor is emptied before a missing picture is written to disk; the finished body is
        // set once, at the end.
        w->setBodyHtml(QString());
        const QString restored = MailingPictures::instance().restoreTaskImage(paths.at(i), taskId);
        // replace changes all occurrences of the source, so a picture used twice is already
        // redirected after its first pass. When the task has no such picture, the source stays as
        // written.
        if (!restored.isEmpty())
            body.replace(sources.at(i), MailingPictures::pictureUrl(restored));
    }
    w->setFiles(value("FilesName").toString(), value("FieldMail").toString());
    QApplication::processEvents();
    w->setBodyHtml(body);
}

void MailingListWindow::closeEvent(QCloseEvent* event)
{
    // The last point at which size and layout can be read: after an accepted close the window is
    // deleted.
    Registry reg(kEditShKey);
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    grEditSh->saveLayout(kEditShKey);
    QWidget::closeEvent(event);
}
