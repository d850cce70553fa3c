/*
 * Lists contact tasks that begin on or after a chosen date, for everyone or for one user, and
 * leads from a row to its contact's card. prepareOnShow() fills the user box and then calls
 * reopenList(), which the radio buttons, the user box and the run button also trigger.
 * reopenList() builds its SQL from the state of those controls, so they must be set before it
 * runs. Its result goes into m_model, where a double click finds the contact to open through the
 * main window. The window deletes itself on close, so closeEvent() is where its place and grid
 * layout are saved.
 */
#include "reports/ContactTasksReportWindow.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "reports/Log.h"
#include "reports/ActivityReportShared.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The first string of a pair is a column name in the result of reopenList() and must match the
// aliases there; PZ is the contact's title built in that query.
QList<QPair<QString, QString>> rctColumns()
{
    return {{QStringLiteral("id_contacts"), QStringLiteral("№")},
            {QStringLiteral("date_begin"), QStringLiteral("Начало")},
            {QStringLiteral("date_end"), QStringLiteral("Окончание")},
            {QStringLiteral("TaskName"), QStringLiteral("Наименование задачи")},
            {QStringLiteral("UserName"), QStringLiteral("Пользователь")},
            {QStringLiteral("PZ"), QStringLiteral("Контакт")}};
}

} // namespace

ContactTasksReportWindow::ContactTasksReportWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmReportContTask"));
    setWindowTitle(QStringLiteral("Контакты-Задачи"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(650, 300);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    rbAll = new QRadioButton(QStringLiteral("Все пользователи"), this);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    rbAll->setChecked(true);
    rbOneUser = new QRadioButton(QStringLiteral("Один пользователь"), this);
    rbOneUser->setObjectName(QStringLiteral("rbOneUser"));
    lookupUserFrom = new QComboBox(this);
    lookupUserFrom->setObjectName(QStringLiteral("lookupUserFrom"));
    lookupUserFrom->setMinimumWidth(160);
    top->addWidget(rbAll);
    top->addWidget(rbOneUser);
    top->addWidget(lookupUserFrom);
    top->addStretch(1);
    lay->addLayout(top);

    m_model = new actreport::CaptionedModel(rctColumns(), this);
    m_model->widest = {{QStringLiteral("date_begin"), actreport::widestDateTime()},
                       {QStringLiteral("date_end"), actreport::widestDateTime()}};
    gridRes = new GridView(this);
    gridRes->setObjectName(QStringLiteral("gridRes"));
    gridRes->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(gridRes, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Начало не ранее"), this));
    deBegin = actreport::dateBox(this, bottom, "deBegin");
    bottom->addStretch(1);
    bbSave = actreport::pushButton(this, bottom, "bbSave", QStringLiteral("Выполнить"));
    bbNone = actreport::pushButton(this, bottom, "bbNone", QStringLiteral("Отмена"));
    lay->addLayout(bottom);

    // The clicked and activated signals come from user actions, not from setChecked() or
    // setCurrentIndex(), so prepareOnShow() can set the controls without running the query several
    // times.
    auto reopen = [this] { runCommand([this] { reopenList(); }); };
    connect(bbSave, &QPushButton::clicked, this, reopen);
    connect(rbAll, &QRadioButton::clicked, this, reopen);
    connect(rbOneUser, &QRadioButton::clicked, this, reopen);
    connect(lookupUserFrom, &QComboBox::activated, this, reopen);
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    connect(gridRes->view(), &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { gridResDblClick(); }); });

    resize(650, 400);
    shared::restoreWindowPlace(this);
}

void ContactTasksReportWindow::mmReportContTaskClick()
{
    actreport::openReportWindow<ContactTasksReportWindow>();
}

void ContactTasksReportWindow::prepareOnShow()
{
    // Cleared first, so that a repeated call does not list the users twice.
    lookupUserFrom->clear();
    db::Query users(session::connection(), QStringLiteral("select id_user, name from tUser where \"delete\" = 0 order by name"));
    for (users.open(); !users.eof(); users.next())
        lookupUserFrom->addItem(users.fieldByName(QStringLiteral("name")).toString(), users.fieldByName(QStringLiteral("id_user")));
    // A current user who is not in the list, for instance one marked deleted, gives index -1 and
    // no selection; in one-user mode reopenList() then searches for user 0.
    lookupUserFrom->setCurrentIndex(lookupUserFrom->findData(currentUserId));
    rbAll->setChecked(true);
    reopenList();
}

void ContactTasksReportWindow::reopenList()
{
    const bool one = rbOneUser->isChecked();
    lookupUserFrom->setEnabled(one);
    QPalette pal = lookupUserFrom->palette();
    // The base colour is set by hand so that the box looks greyed while the report covers all
    // users.
    pal.setColor(QPalette::Base, one ? QColor(Qt::white) : palette().color(QPalette::Button));
    lookupUserFrom->setPalette(pal);

    // The contact's name, as every window names it.
    QString sql = QStringLiteral(
        "select cr.id, cr.id_contacts, cr.date_begin, cr.date_end, cr.id_taskcondition,"
        " coalesce(t.Name, '') as TaskName, coalesce(t.FlagDelete, 0) as FlagDelete, u.Name as UserName,");
    sql += QStringLiteral(" %1 as PZ").arg(actreport::titleExpression(QStringLiteral("c")));
    // Left joins keep a task whose contact, user or task condition is not found. In one-user mode
    // the filter on u.id_user drops the rows without a user after all.
    sql += QStringLiteral(" from Contact_Responsible cr"
                          " left join TaskCondition t on t.id = cr.id_taskcondition"
                          " left join tUser u on u.id_user = cr.id_user"
                          " left join Contacts c on c.id_contacts = cr.id_contacts");
    // The user placeholder is in the text in one-user mode alone, so the parameter below is bound
    // under the same condition.
    sql += one ? QStringLiteral(" where u.id_user = :@id_user and cr.date_begin >= :@DateBegin")
               : QStringLiteral(" where cr.date_begin >= :@DateBegin");
    // A null Flag_Delete counts as not deleted.
    sql += QStringLiteral(" and coalesce(cr.Flag_Delete, 0) = 0 order by cr.id");
    db::Query q(session::connection(), sql);
    if (one)
        q.setParam(QStringLiteral("id_user"), lookupUserFrom->currentIndex() >= 0 ? lookupUserFrom->currentData().toInt() : 0);
    // Start of day makes the limit inclusive: with 5 March chosen, a task that begins that day at
    // 00:00 is listed. A null date_begin fails the comparison and is left out.
    q.setParam(QStringLiteral("DateBegin"), deBegin->date().startOfDay());
    q.open();
    actreport::showResult(gridRes, m_model, q.result(), objectName(), &m_layoutRestored);
}

int ContactTasksReportWindow::rowCount() const
{
    return m_model->rowCount();
}

void ContactTasksReportWindow::gridResDblClick()
{
    // The row is an index into the model, hence the bound taken from there. Without a main window,
    // a current row or a contact id the double click does nothing.
    const int row = gridRes->currentSourceRow();
    if (!mainWindow() || row < 0 || row >= m_model->rowCount())
        return;
    const QVariant contact = m_model->value(row, QStringLiteral("id_contacts"));
    if (contact.isNull())
        return;
    // The main window goes to the contact first, and then the card is brought forward if one
    // exists.
    mainWindow()->findIdContacts(contact.toLongLong());
    runCommand([] {
        if (CardLink* card = mainWindow()->cardLink(); card && card->exists())
            card->activate();
    });
}

void ContactTasksReportWindow::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    // The grid's layout is the window's look only: a failed save keeps the last one.
    logOnly(lcReports(), [this] {
        // The flag is handed by address to showResult(), so a window closed before its first list
        // leaves the stored layout as it was.
        if (m_layoutRestored)
            gridRes->saveLayout(objectName());
    });
    QWidget::closeEvent(e);
}
