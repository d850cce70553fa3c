/*
 * Switches one dialog between a grid of page rights for a role and a panel with a time limit for a
 * user, and saves whichever of the two is in front. run() builds the window, fills it through
 * prepareOnShow and then shows it. Rows come from the server into qryPages or qryNoCheck, are
 * changed there by clicks, and go back as parallel arrays in one call of a server function.
 * minutesText carries the limit from the edit to saveTime. m_timeColumnShown links the two modes:
 * the limit choice in the user panel decides whether WithoutTime is shown and saved with the
 * pages.
 */
#include "admin/PageRightsDialog.h"

#include "admin/ColumnRightsDialog.h"
#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/IMainWindow.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

// Builds both modes at once and leaves it to modeChanged to show one of them. The mode and limit
// signals are connected last, so the initial setChecked on rbPages starts no query while the
// widgets are still being made.
PageRightsDialog::PageRightsDialog(QWidget* parent)
    : RoleRightsDialog("frmUserPage", QStringLiteral("Доступ к закладкам "), parent)
{
    auto* modes = new QHBoxLayout;
    rbPages = new QRadioButton(QStringLiteral("Доступ к закладкам"), this);
    rbPages->setObjectName(QStringLiteral("rbPages"));
    rbTime = new QRadioButton(QStringLiteral("Время редактирования ячеек"), this);
    rbTime->setObjectName(QStringLiteral("rbTime"));
    rbPages->setChecked(true);
    modes->addWidget(rbPages);
    modes->addWidget(rbTime);
    body->addLayout(modes);

    gridPages = new GridView(this);
    gridPages->setObjectName(QStringLiteral("gridPages"));
    qryPages = new AdminModel(this);
    qryPages->setCaption(QStringLiteral("RusName"), QStringLiteral("Закладки"));
    qryPages->setCaption(QStringLiteral("TYPE"), QStringLiteral("Разрешить"));
    qryPages->setCaption(QStringLiteral("OnlyRead"), QStringLiteral("Только для чтения"));
    qryPages->setCaption(QStringLiteral("WithoutTime"), QStringLiteral("Не учитывать время"));
    for (const char* c : {"TYPE", "OnlyRead", "WithoutTime"})
        qryPages->setCheckColumn(QString::fromLatin1(c));
    gridPages->setModel(qryPages);
    // The clicked index belongs to the view, so its row is mapped to the model's row before the
    // toggle. Clicks outside the three check columns change nothing.
    connect(gridPages->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        if (qryPages->isCheckColumn(i.column()))
            togglePage(gridPages->gridModel()->sourceRow(i), qryPages->result()->columnName(i.column()));
    });
    body->addWidget(gridPages, 1);

    pnlUser = new QFrame(this);
    pnlUser->setObjectName(QStringLiteral("pnlUser"));
    auto* userLay = new QVBoxLayout(pnlUser);
    cbUser = new QComboBox(pnlUser);
    cbUser->setObjectName(QStringLiteral("cbUser"));
    userLay->addWidget(cbUser);
    auto* kinds = new QHBoxLayout;
    // These two buttons have pnlUser as parent, not the dialog. Qt makes radio buttons exclusive
    // among siblings, so they form a group apart from rbPages and rbTime.
    rbNoLimit = new QRadioButton(QStringLiteral("Не установлено"), pnlUser);
    rbNoLimit->setObjectName(QStringLiteral("rbNoLimit"));
    rbMinutes = new QRadioButton(QStringLiteral("Время (мин.)"), pnlUser);
    rbMinutes->setObjectName(QStringLiteral("rbMinutes"));
    edMinutes = new QLineEdit(pnlUser);
    edMinutes->setObjectName(QStringLiteral("edMinutes"));
    kinds->addWidget(rbNoLimit);
    kinds->addWidget(rbMinutes);
    kinds->addWidget(edMinutes);
    userLay->addLayout(kinds);
    gridTime = new GridView(pnlUser);
    gridTime->setObjectName(QStringLiteral("gridTime"));
    qryNoCheck = new AdminModel(this);
    qryNoCheck->setCaption(QStringLiteral("NameRus"), QStringLiteral("Закладки"));
    qryNoCheck->setCaption(QStringLiteral("NoCheckTime"), QStringLiteral("Не учитывать время"));
    qryNoCheck->setCheckColumn(QStringLiteral("NoCheckTime"));
    gridTime->setModel(qryNoCheck);
    connect(gridTime->view(), &QAbstractItemView::clicked, this,
            [this](const QModelIndex& i) { qryNoCheck->toggle(gridTime->gridModel()->sourceRow(i), i.column()); });
    userLay->addWidget(gridTime, 1);
    body->addWidget(pnlUser, 1);

    // One connection is enough for both directions: choosing rbTime unchecks rbPages, which emits
    // toggled as well.
    connect(rbPages, &QRadioButton::toggled, this, [this] { showingDbError([this] { modeChanged(); }); });
    connect(cbUser, &QComboBox::activated, this, [this] { showingDbError([this] { loadUser(); }); });
    connect(rbMinutes, &QRadioButton::toggled, this, [this] { limitKindChanged(); });
    connect(edMinutes, &QLineEdit::editingFinished, this, [this] { edMinutesExit(); });
}

void PageRightsDialog::run()
{
    PageRightsDialog window(mainWindowWidget());
    showingDbError([&window] { window.prepareOnShow(); });
    window.exec();
}

// Order matters here: the user list must be filled and positioned before modeChanged, which may
// load the chosen user. The roles are opened in between.
void PageRightsDialog::prepareOnShow()
{
    db::Connection& cn = session::connection();
    cn.exec(QStringLiteral("select spTimeReadOnlyRows()"));
    cbUser->clear();
    // A row whose "delete" is null fails this comparison and is left out of the list, just like a
    // deleted user.
    db::Query q(cn, QStringLiteral("select id_user, name from tUser where \"delete\"=0 order by name"));
    q.open();
    for (q.first(); !q.eof(); q.next())
        cbUser->addItem(q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("id_user")));
    // findData gives -1 when the current user is not in the list; qMax turns that into 0, the
    // first entry.
    cbUser->setCurrentIndex(qMax(0, cbUser->findData(currentUserId)));
    rbPages->setChecked(true);
    openRoles();
    // Called directly because rbPages is already checked from the constructor, so the setChecked
    // above emits no toggled signal.
    modeChanged();
}

// Shows the widgets of the chosen mode. The role picker is disabled in the time mode, since a
// limit belongs to a user and not to a role. With no users in the list nothing is loaded.
void PageRightsDialog::modeChanged()
{
    const bool pages = rbPages->isChecked();
    gridPages->setVisible(pages);
    cbRole->setEnabled(pages);
    pnlUser->setVisible(!pages);
    if (!pages && cbUser->count() > 0)
        loadUser();
}

// Shows the limit and the page exceptions of the user chosen in cbUser. It runs on entering the
// time mode and on each choice in the combo box, and replaces whatever was edited but not saved
// for the previous user.
void PageRightsDialog::loadUser()
{
    db::Connection& cn = session::connection();
    db::Query t(cn, QStringLiteral("select TimeReadOnly from tUserTimeReadOnly where id_user=:@id"));
    t.setParam(QStringLiteral("id"), cbUser->currentData().toInt());
    t.open();
    // -1 means that no limit is set, whether the row is absent or holds -1 itself. No row gives
    // rbNoLimit, "0" in the edit and "-1" in minutesText; a stored 30 gives rbMinutes and "30" in
    // both.
    const int minutes = t.isEmpty() ? -1 : t.fieldByName(QStringLiteral("TimeReadOnly")).toInt();
    (minutes == -1 ? rbNoLimit : rbMinutes)->setChecked(true);
    // Needed even after setChecked, which emits nothing when the next user has the same kind of
    // limit. It must come before the text is set, because without a limit it writes "0" into the
    // edit.
    limitKindChanged();
    edMinutes->setText(minutes == -1 ? QStringLiteral("0") : QString::number(minutes));
    // Undoes what limitKindChanged has just set for a user with a limit. After a user is loaded
    // the WithoutTime column therefore stays hidden until the limit kind is switched by hand.
    m_timeColumnShown = false;
    gridPages->setColumnVisible(gridPages->columnByName(QStringLiteral("WithoutTime")), false);
    db::Query q(cn, QStringLiteral("exec SELECT_NoCheckTime :@id_user"));
    q.setParam(QStringLiteral("id_user"), cbUser->currentData().toInt());
    adminkit::fill(qryNoCheck, q);
    adminkit::showColumns(gridTime, {QStringLiteral("NameRus"), QStringLiteral("NoCheckTime")});
    minutesText = QString::number(minutes);
}

// Brings the panel, the edit and the WithoutTime column of the page grid in line with the chosen
// kind of limit. Going to no limit overwrites the typed number with "0", and switching back does
// not restore it.
void PageRightsDialog::limitKindChanged()
{
    const bool limit = rbMinutes->isChecked();
    pnlUser->setFrameStyle(limit ? QFrame::Panel | QFrame::Raised : QFrame::NoFrame);
    gridTime->setVisible(limit);
    edMinutes->setEnabled(limit);
    if (!limit)
        edMinutes->setText(QStringLiteral("0"));
    m_timeColumnShown = limit;
    // The lookup is by name and can come out negative when the grid has no such column; the flag
    // is still kept, and loadRole uses it when it next chooses the columns.
    const int column = gridPages->columnByName(QStringLiteral("WithoutTime"));
    if (column >= 0)
        gridPages->setColumnVisible(column, limit);
}

// Turns the typed text into minutesText. Empty text and "0" both become "-1", no limit; " 45 "
// becomes "45"; "abc" leaves the last remembered value as it was. A negative number such as "-5"
// passes as an integer here and is reduced to -1 in saveTime.
bool PageRightsDialog::edMinutesExit()
{
    const QString text = edMinutes->text().trimmed();
    if (text.isEmpty() || text == QLatin1String("0")) {
        minutesText = QStringLiteral("-1");
        return true;
    }
    bool ok = false;
    text.toInt(&ok);
    if (!ok) {
        edMinutes->setFocus();
        return false;
    }
    minutesText = text;
    return true;
}

void PageRightsDialog::togglePage(int row, const QString& column)
{
    // TYPE and OnlyRead are handed over as a linked pair, while WithoutTime has no partner.
    adminkit::toggleLinked(qryPages, row, column, {{QStringLiteral("TYPE"), QStringLiteral("OnlyRead")}});
}

// Refills the page grid for the role now chosen. WithoutTime is listed only while
// m_timeColumnShown is on, so that a reload keeps the column as limitKindChanged or loadUser left
// it.
void PageRightsDialog::loadRole()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_ACCESSPAGE :@id_role"));
    q.setParam(QStringLiteral("id_role"), roleId());
    adminkit::fill(qryPages, q);
    QStringList shown{QStringLiteral("RusName"), QStringLiteral("TYPE"), QStringLiteral("OnlyRead")};
    if (m_timeColumnShown)
        shown << QStringLiteral("WithoutTime");
    adminkit::showColumns(gridPages, shown);
}

// Saves the mode in front only; changes made in the other mode are not sent.
void PageRightsDialog::saveRole()
{
    if (rbPages->isChecked())
        savePages();
    else
        saveTime();
}

// Sends the whole grid, not just the changed rows. The four arrays are parallel: the same position
// in each must describe the same page, so they all have to be built from the same unchanged rows
// of qryPages.
void PageRightsDialog::savePages()
{
    QStringList without;
    // While the column is hidden each row gets 0, whatever the model holds. With the column shown
    // and only the second of three rows checked, the list is 0, 1, 0.
    for (int r = 0; r < qryPages->rowCount(); ++r)
        without << (m_timeColumnShown && qryPages->checked(r, QStringLiteral("WithoutTime")) ? QStringLiteral("1")
                                                                                             : QStringLiteral("0"));
    db::Query q(
        session::connection(),
        QStringLiteral("select spSavePageRights(:@id_role, :@ids::integer[], :@t::smallint[], :@ro::smallint[], "
                       ":@wt::smallint[])"));
    q.setParam(QStringLiteral("id_role"), roleId());
    q.setParam(QStringLiteral("ids"), adminkit::arrayOf(qryPages, QStringLiteral("id")));
    q.setParam(QStringLiteral("t"), adminkit::arrayOf(qryPages, QStringLiteral("TYPE")));
    q.setParam(QStringLiteral("ro"), adminkit::arrayOf(qryPages, QStringLiteral("OnlyRead")));
    // Written as PostgreSQL array text, which the smallint[] cast in the query parses: "{0,1,0}"
    // for the rows above, "{}" for an empty grid.
    q.setParam(QStringLiteral("wt"), QStringLiteral("{%1}").arg(without.join(QLatin1Char(','))));
    q.open();
    // Cards already on screen were built with the old rights, so they are reopened, but only after
    // the save and only when a card is showing.
    if (mainWindow() && mainWindow()->cardLink() && mainWindow()->cardLink()->showing())
        ContactCardWindow::reopenAllPages();
}

void PageRightsDialog::saveTime()
{
    // Checks the edit again, so that minutesText matches the text at the moment of saving and not
    // at the last loss of focus. Without a limit the edit holds "0" and passes.
    if (!edMinutesExit())
        abortSilently();
    const int idUser = cbUser->currentData().toInt();
    // Everything that is no positive number is stored as -1, the value loadUser reads as no limit:
    // rbNoLimit gives -1, "-5" gives -1, "45" gives 45.
    const int minutes = rbNoLimit->isChecked() || minutesText.toInt() <= 0 ? -1 : minutesText.toInt();
    db::Query q(session::connection(),
                QStringLiteral("select spSaveTimeReadOnly(:@id_user, :@minutes, :@ids::bigint[], :@nc::smallint[])"));
    q.setParam(QStringLiteral("id_user"), idUser);
    q.setParam(QStringLiteral("minutes"), minutes);
    q.setParam(QStringLiteral("ids"), adminkit::arrayOf(qryNoCheck, QStringLiteral("id")));
    q.setParam(QStringLiteral("nc"), adminkit::arrayOf(qryNoCheck, QStringLiteral("NoCheckTime")));
    q.open();
    // The running session keeps its own copy of the signed-in user's limit. It is changed after
    // the save, so that the new limit counts without a new login.
    if (idUser == currentUserId)
        timeReadOnly = minutes;
}
