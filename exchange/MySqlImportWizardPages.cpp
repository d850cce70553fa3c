// The pages of the MySQL import wizard: each page's action on "Далее", the
// choices stored on the way, the tunnel and the connection of the first page.
#include "exchange/MySqlImportWizard.h"

#include "exchange/MySqlWindowsKit.h"
#include "exchange/MySqlFieldTargetDialog.h"
#include "exchange/MySqlKeyColumnDialog.h"
#include "exchange/MySqlImportEngine.h"
#include "exchange/MySqlPreviewWindow.h"
#include "platform/db/Query.h"
#include "platform/mysql/MySqlConnection.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTreeWidget>

namespace {

// The item is already in the list when its check is set, so the list reports that as an
// itemChanged signal just as it does for a user's click. fillDatabases and fillKeyColumns raise
// m_checking around their calls to mark such changes as the code's own.
QListWidgetItem* moveCheckItem(QListWidget* list, const QString& text, bool checked)
{
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Takes the first checked row from the top and ignores later ones, so the result is one choice
// even if several rows are checked. It returns null when nothing is checked, and nextPage uses
// that to refuse leaving the database and key pages.
QListWidgetItem* firstChecked(const QListWidget* list)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            return list->item(i);
    return nullptr;
}

// The check box of the tree sits in column 1 and the name in column 0, for tables and their
// columns alike.
bool nodeChecked(const QTreeWidgetItem* node)
{
    return node->checkState(1) == Qt::Checked;
}

} // namespace

// ---------------------------------------------------------------------------
// Page 0: the connection

void MySqlImportWizard::readSettings()
{
    MySqlImportSettings s;
    // When nothing could be read, the fields and m_storedCurDb keep what they held before.
    if (!MySqlImportSettings::read(session::connection(), s))
        return;
    edHost->setText(s.serverHost);
    edPort->setText(s.serverPort);
    edUser->setText(s.login);
    edPassword->setText(s.serverPassword);
    cbSsh->setChecked(s.cbSsh);
    edSshHost->setText(s.sshHost);
    edSshUser->setText(s.sshUser);
    edSshPassword->setText(s.sshUserPassword);
    edSshPortDb->setText(s.sshPortDest);
    edSshPort->setText(s.sshPortSour);
    edSshServerDb->setText(s.sshServerDb);
    // Kept apart from m_database: this value only decides which row fillDatabases checks in
    // advance, while m_database changes when nextPage accepts the choice.
    m_storedCurDb = s.curDb;
    cbRewrite->setChecked(s.checkRewrite);
}

// Hosts, ports and the database server's name are trimmed, but logins and passwords are passed as
// typed, because a space may be part of them. Both the connection and the stored row are built
// from this one result, so what is stored is what was on the page at that moment.
MySqlImportSettings MySqlImportWizard::pageSettings() const
{
    MySqlImportSettings s;
    s.serverHost = edHost->text().trimmed();
    s.serverPort = edPort->text().trimmed();
    s.login = edUser->text();
    s.serverPassword = edPassword->text();
    s.cbSsh = cbSsh->isChecked();
    s.sshHost = edSshHost->text().trimmed();
    s.sshUser = edSshUser->text();
    s.sshUserPassword = edSshPassword->text();
    s.sshPortDest = edSshPortDb->text().trimmed();
    s.sshPortSour = edSshPort->text().trimmed();
    s.sshServerDb = edSshServerDb->text().trimmed();
    // The database comes from m_database and not from the list, so a check in clbDb counts only
    // after nextPage has accepted it.
    s.curDb = m_database;
    s.checkRewrite = cbRewrite->isChecked();
    return s;
}

void MySqlImportWizard::writeSettingsRow()
{
    pageSettings().save(session::connection());
}

void MySqlImportWizard::stopTunnel()
{
    m_link->closeTunnel();
}

// Hands the page's fields to the link and turns its status into one message. A bad port has a
// fixed text; for the tunnel, the host key and the server the text comes from the error that open
// filled in.
bool MySqlImportWizard::mySqlConnect()
{
    QString error;
    // The tunnel and the server may take their time to answer.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MySqlConnectStatus status = m_link->open(pageSettings(), &error);
    // Restored before the switch, so that the messages below do not appear under the wait cursor.
    // Override cursors form a stack in Qt, and each set needs its own restore.
    QApplication::restoreOverrideCursor();
    switch (status) {
    case MySqlConnectStatus::Ok:
        return true;
    case MySqlConnectStatus::BadPort:
        shared::showMessage(QStringLiteral("Неправильный порт."));
        return false;
    case MySqlConnectStatus::BadSshPortDest:
        shared::showMessage(QStringLiteral("Неправильный порт БД в настройках SSH"));
        return false;
    case MySqlConnectStatus::BadSshPortSour:
        shared::showMessage(QStringLiteral("Неправильный порт Ssh в настройках SSH"));
        return false;
    case MySqlConnectStatus::TunnelFailed:
    case MySqlConnectStatus::HostKeyRefused:
        shared::showMessage(error);
        return false;
    case MySqlConnectStatus::ConnectFailed:
        shared::showMessage(QStringLiteral("Не смог соединиться с сервером.\r") + error);
        return false;
    }
    // Reached only by a status with no case above; such a status counts as not connected.
    return false;
}

void MySqlImportWizard::bbTestClick()
{
    // A failed connection has already shown its message and leaves the stored settings untouched.
    if (!mySqlConnect())
        return;
    shared::showMessage(QStringLiteral("Подключение прошло успешно."));
    writeSettingsRow();
}

// Needs the open connection, so nextPage calls it only after mySqlConnect has succeeded. The
// stored database is matched by its exact name; if the server does not list it, nothing is checked
// and the user has to choose.
void MySqlImportWizard::fillDatabases()
{
    clbDb->clear();
    m_checking = true;
    for (const QString& name : m_link->mysqlConnection.databases()) {
        QListWidgetItem* item = moveCheckItem(clbDb, name, name == m_storedCurDb);
        if (name == m_storedCurDb)
            clbDb->setCurrentItem(item);
    }
    m_checking = false;
}

// ---------------------------------------------------------------------------
// Pages 1-3: database, table and columns, the increasing key

void MySqlImportWizard::createCubNodes()
{
    // Setting checks makes the tree emit itemChanged. The flag stays up for the whole build so
    // that these changes can be told from the user's clicks.
    m_checking = true;
    treeFields->clear();
    for (const QString& table : m_link->mysqlConnection.tables(m_database)) {
        QTreeWidgetItem* node = treeFields->addNode(nullptr, {table});
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        node->setCheckState(1, Qt::Unchecked);
        // The columns are asked for separately for each table, so opening a database with 200
        // tables sends at least 200 requests before the page appears.
        for (const mysql::ColumnInfo& column : m_link->mysqlConnection.columns(m_database, table)) {
            QTreeWidgetItem* child = treeFields->addNode(node, {column.name});
            child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
            child->setCheckState(1, Qt::Unchecked);
        }
    }
    m_checking = false;
}

// Checks again the table and columns of the stored mapping. It works on the nodes createCubNodes
// has made, so it must run after it; with no stored mapping the tree stays unchecked.
void MySqlImportWizard::restoreTableChoice()
{
    db::Query q(session::connection(), QStringLiteral("select TableMySql, ColumnMySql from MySqlColumn order by id"));
    q.open();
    if (q.isEmpty())
        return;
    // Read from the first row, before the loop moves on. saveDbProperty writes the same table name
    // into every row, so one row is enough.
    const QString table = q.fieldByName(QStringLiteral("TableMySql")).toString();
    QSet<QString> names;
    // Column names are compared in lower case on both sides, so a stored "Name" still finds the
    // column "name". The table name below has to match exactly.
    for (q.first(); !q.eof(); q.next())
        names.insert(q.fieldByName(QStringLiteral("ColumnMySql")).toString().toLower());
    m_checking = true;
    for (int i = 0; i < treeFields->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = treeFields->topLevelItem(i);
        if (node->text(0) != table)
            continue;
        node->setCheckState(1, Qt::Checked);
        for (int c = 0; c < node->childCount(); ++c)
            node->child(c)->setCheckState(1, names.contains(node->child(c)->text(0).toLower()) ? Qt::Checked
                                                                                                : Qt::Unchecked);
        break;
    }
    m_checking = false;
}

// Keeps the rule that at most one table is checked, and that a table is checked as long as one of
// its columns is. With t1 checked, checking column b of t2 clears t1 with all its columns and then
// checks t2 itself.
void MySqlImportWizard::tableCheckChanged(QTreeWidgetItem* node)
{
    // The checks set below emit itemChanged again; the flag marks them as consequences of the
    // user's one click.
    m_checking = true;
    QTreeWidgetItem* table = mysqlwindows::rootOf(node);
    // Only the current table and its columns stay checked.
    for (int i = 0; i < treeFields->topLevelItemCount(); ++i) {
        QTreeWidgetItem* other = treeFields->topLevelItem(i);
        if (other == table)
            continue;
        other->setCheckState(1, Qt::Unchecked);
        for (int c = 0; c < other->childCount(); ++c)
            other->child(c)->setCheckState(1, Qt::Unchecked);
    }
    // A click on the table itself passes its new state to all its columns, which both selects and
    // clears them in one go.
    if (node == table) {
        for (int c = 0; c < table->childCount(); ++c)
            table->child(c)->setCheckState(1, table->checkState(1));
    } else if (nodeChecked(node)) {
        table->setCheckState(1, Qt::Checked);
    } else {
        // A column was unchecked. The table keeps its check while another column still has one:
        // with a and b checked, clearing a changes nothing more, and clearing b then clears the
        // table too.
        bool any = false;
        for (int c = 0; c < table->childCount() && !any; ++c)
            any = nodeChecked(table->child(c));
        if (!any)
            table->setCheckState(1, Qt::Unchecked);
    }
    m_checking = false;
}

// Returns an empty string when no table is checked. nextPage refuses to leave the table page in
// that case, so the later pages can count on a name.
QString MySqlImportWizard::selectedTable() const
{
    for (int i = 0; i < treeFields->topLevelItemCount(); ++i)
        if (nodeChecked(treeFields->topLevelItem(i)))
            return treeFields->topLevelItem(i)->text(0);
    return QString();
}

QStringList MySqlImportWizard::checkedColumns() const
{
    QStringList out;
    for (int i = 0; i < treeFields->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* table = treeFields->topLevelItem(i);
        if (!nodeChecked(table))
            continue;
        for (int c = 0; c < table->childCount(); ++c)
            if (nodeChecked(table->child(c)))
                out << table->child(c)->text(0);
        // The first checked table is the one selectedTable returns, so stopping here keeps the
        // columns and the table name in step.
        break;
    }
    return out;
}

// Falls back to the column accepted by nextPage when the list has no check at the moment, for
// example after the user cleared it.
QString MySqlImportWizard::selectedKeyColumn() const
{
    const QListWidgetItem* item = firstChecked(clbKey);
    return item ? item->text() : m_keyColumn;
}

QString MySqlImportWizard::readCurValue()
{
    db::Query q(session::connection(), QStringLiteral("select CurValue from MySqlId where id=1"));
    q.open();
    // The row may not exist yet, since the wizard writes it only when a start value was entered;
    // hence valueOrNull instead of a plain field access.
    return q.valueOrNull(QStringLiteral("CurValue")).toString();
}

void MySqlImportWizard::fillKeyColumns()
{
    clbKey->clear();
    const QString table = selectedTable();
    db::Query q(session::connection(), QStringLiteral("select TableName, ColumnName from MySqlId where id=1"));
    q.open();
    // The stored key counts only for the table it was stored with. If the row holds table orders
    // and column id, opening orders checks id, while opening clients checks nothing even if
    // clients has an id column too.
    const bool stored = q.valueOrNull(QStringLiteral("TableName")).toString() == table;
    const QString key = stored ? q.fieldByName(QStringLiteral("ColumnName")).toString() : QString();
    m_checking = true;
    for (const mysql::ColumnInfo& column : m_link->mysqlConnection.columns(m_database, table)) {
        QListWidgetItem* item = moveCheckItem(clbKey, column.name, stored && column.name == key);
        if (item->checkState() == Qt::Checked)
            clbKey->setCurrentItem(item);
    }
    m_checking = false;
}

// Builds one row for each checked column, in tree order, and fills in the stored CRM target where
// there is one. Columns without a target still get a row, so that the user can map them with
// openFieldDialog.
void MySqlImportWizard::fillColumnMapping()
{
    using namespace mysqlwindows;
    columnMapTree->clear();
    db::Query q(session::connection(), QStringLiteral("select id, ColumnMySql, ColumnCrm, TableCrm, ColumnCrmRus, TableMySql, "
                                                      "Guide, GuideName from MySqlColumn order by id"));
    q.open();
    for (const QString& column : checkedColumns()) {
        // The positions must agree with the Map constants used below: the source column comes
        // first, and "0" stands in the place of MapGuide, so an unmapped column is no guide.
        QStringList values{column, QString(), QString(), QString(), QStringLiteral("0"), QString()};
        // The stored rows are walked from the start again for every column, and the first match in
        // id order wins. Case is ignored, so a stored "EMail" fills the row of "email".
        for (q.first(); !q.eof(); q.next()) {
            if (q.fieldByName(QStringLiteral("ColumnMySql")).toString().compare(column, Qt::CaseInsensitive) != 0)
                continue;
            values[MapCaption] = q.fieldByName(QStringLiteral("ColumnCrmRus")).toString();
            values[MapTable] = q.fieldByName(QStringLiteral("TableCrm")).toString();
            values[MapColumn] = q.fieldByName(QStringLiteral("ColumnCrm")).toString();
            values[MapGuide] = q.flag(QStringLiteral("Guide")) ? QStringLiteral("1") : QStringLiteral("0");
            values[MapGuideName] = q.fieldByName(QStringLiteral("GuideName")).toString();
            break;
        }
        new QTreeWidgetItem(columnMapTree, values);
    }
    if (columnMapTree->topLevelItemCount() > 0)
        columnMapTree->setCurrentItem(columnMapTree->topLevelItem(0));
}

// Works like fillColumnMapping, with the stored key links: a row for each checked column, its link
// fields left empty when nothing is stored for it.
void MySqlImportWizard::fillKeyLinks()
{
    using namespace mysqlwindows;
    keyLinkTree->clear();
    db::Query q(session::connection(),
                QStringLiteral("select id, MySqlField, MsSqlFieldEng, MsSqlFieldRus from MySqlKeyLink order by id"));
    q.open();
    for (const QString& column : checkedColumns()) {
        QStringList values{column, QString(), QString()};
        for (q.first(); !q.eof(); q.next()) {
            if (q.fieldByName(QStringLiteral("MySqlField")).toString().compare(column, Qt::CaseInsensitive) != 0)
                continue;
            values[LinkCaption] = q.fieldByName(QStringLiteral("MsSqlFieldRus")).toString();
            values[LinkField] = q.fieldByName(QStringLiteral("MsSqlFieldEng")).toString();
            break;
        }
        new QTreeWidgetItem(keyLinkTree, values);
    }
    if (keyLinkTree->topLevelItemCount() > 0)
        keyLinkTree->setCurrentItem(keyLinkTree->topLevelItem(0));
}

// ---------------------------------------------------------------------------
// Storing the choices

void MySqlImportWizard::saveKeyLinks()
{
    using namespace mysqlwindows;
    db::Connection& conn = session::connection();
    // The old links are deleted and the new ones inserted in one transaction, so a reader does not
    // meet the table half filled.
    db::Transaction tr(conn);
    conn.exec(QStringLiteral("delete from MySqlKeyLink"));
    db::Query ins(conn, QStringLiteral("insert into MySqlKeyLink (id, MySqlField, MsSqlFieldEng, MsSqlFieldRus) "
                                       "values (:@id, :@MySqlField, :@MsSqlFieldEng, :@MsSqlFieldRus)"));
    int n = 0;
    for (int i = 0; i < keyLinkTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = keyLinkTree->topLevelItem(i);
        // An empty caption means the column was not linked, and it is not stored.
        if (row->text(LinkCaption).isEmpty())
            continue;
        // Ids are given only to stored rows and have no gaps: with a and c linked and b left
        // empty, a gets 1 and c gets 2. fillKeyLinks reads in this order.
        ins.setParam(QStringLiteral("id"), ++n);
        ins.setParam(QStringLiteral("MySqlField"), row->text(LinkSource));
        ins.setParam(QStringLiteral("MsSqlFieldEng"), row->text(LinkField));
        ins.setParam(QStringLiteral("MsSqlFieldRus"), row->text(LinkCaption));
        ins.execSQL();
    }
    tr.commit();
}

// Stores the settings row first, on its own, and then the mapping and the start value together in
// one transaction. The mapping is replaced as a whole: rows without a CRM caption are left out, so
// a column whose target is empty also disappears from the table.
void MySqlImportWizard::saveDbProperty()
{
    using namespace mysqlwindows;
    writeSettingsRow();
    db::Connection& conn = session::connection();
    db::Transaction tr(conn);
    conn.exec(QStringLiteral("delete from MySqlColumn"));
    db::Query ins(conn, QStringLiteral("insert into MySqlColumn (id, ColumnMySql, ColumnCrm, TableCrm, ColumnCrmRus, TableMySql, "
                                       "Guide, GuideName) values (:@id, :@ColumnMySql, :@ColumnCrm, :@TableCrm, "
                                       ":@ColumnCrmRus, :@TableMySql, :@Guide, :@GuideName)"));
    const QString table = selectedTable();
    int n = 0;
    for (int i = 0; i < columnMapTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = columnMapTree->topLevelItem(i);
        if (row->text(MapCaption).isEmpty())
            continue;
        // The id follows the list from top to bottom, so the order made with moveMappingRow is
        // what gets stored.
        ins.setParam(QStringLiteral("id"), ++n);
        ins.setParam(QStringLiteral("ColumnMySql"), row->text(MapSource));
        ins.setParam(QStringLiteral("ColumnCrm"), row->text(MapColumn));
        ins.setParam(QStringLiteral("TableCrm"), row->text(MapTable));
        ins.setParam(QStringLiteral("ColumnCrmRus"), row->text(MapCaption));
        ins.setParam(QStringLiteral("TableMySql"), table);
        ins.setParam(QStringLiteral("Guide"), row->text(MapGuide) == QLatin1String("1") ? 1 : 0);
        ins.setParam(QStringLiteral("GuideName"), row->text(MapGuideName));
        ins.execSQL();
    }
    // With an empty field the stored row is left as it is, including its key column and table.
    // Otherwise it is replaced by a single row with id 1, the one readCurValue and fillKeyColumns
    // look for.
    const QString start = edStartValue->text().trimmed();
    if (!start.isEmpty()) {
        conn.exec(QStringLiteral("delete from MySqlId"));
        db::Query id(conn, QStringLiteral("insert into MySqlId (id, ColumnName, TableName, CurValue) "
                                          "values (1, :@ColumnName, :@TableName, :@CurValue)"));
        id.setParam(QStringLiteral("ColumnName"), selectedKeyColumn());
        id.setParam(QStringLiteral("TableName"), table);
        id.setParam(QStringLiteral("CurValue"), start);
        id.execSQL();
    }
    tr.commit();
}

// Common part of bSaveClick and saveStartValue, which differ only in the text written to the log.
// An empty field stores and logs nothing.
void MySqlImportWizard::storeStartValue(const QString& event)
{
    const QString value = edStartValue->text().trimmed();
    if (value.isEmpty())
        return;
    db::Connection& conn = session::connection();
    {
        // The count and the write that depends on it run in the same transaction. The block ends
        // before the log call, so the entry is written only after the commit.
        db::Transaction tr(conn);
        db::Query has(conn, QStringLiteral("select count(*) as KOL from MySqlId"));
        if (has.run().fieldByName(QStringLiteral("KOL")).toInt() == 0) {
            db::Query ins(conn, QStringLiteral("insert into MySqlId (id, ColumnName, TableName, CurValue) "
                                               "values (1, :@ColumnName, :@TableName, :@CurValue)"));
            ins.setParam(QStringLiteral("ColumnName"), selectedKeyColumn());
            ins.setParam(QStringLiteral("TableName"), selectedTable());
            ins.setParam(QStringLiteral("CurValue"), value);
            ins.execSQL();
        } else {
            // Only the value changes here; the key column and table of the existing row stay as
            // saveDbProperty or the first insert left them.
            db::Query(conn, QStringLiteral("update MySqlId set CurValue=:@CurValue"))
                .bind(QStringLiteral("CurValue"), value)
                .execSQL();
        }
        tr.commit();
    }
    shared::Module::instance()->logMySqlKey(currentUserName, event + value, true);
}

void MySqlImportWizard::bSaveClick()
{
    storeStartValue(QStringLiteral("Кнопка bSave. Внесли новый ключ для переноса CurValue= "));
}

void MySqlImportWizard::saveStartValue()
{
    storeStartValue(QStringLiteral("Прервано нет записей. Внесли новый ключ для переноса CurValue= "));
}

// ---------------------------------------------------------------------------
// Pages 5 and 6: notified users and the schedule

bool MySqlImportWizard::isUserNotified(int userId) const
{
    db::Query q(session::connection(),
                QStringLiteral("select bitCheck from MySqlHintUser where id_user=:@id_user order by id limit 1"));
    return q.bind(QStringLiteral("id_user"), userId).run().flag(QStringLiteral("bitCheck"));
}

// First brings MySqlHintUser in line with tUser, then fills the list from it. Rows of deleted
// users go, and users without a row get one with the notification off, so the plain update in
// saveSchedule finds a row for each listed user.
void MySqlImportWizard::fillUsers()
{
    db::Connection& conn = session::connection();
    {
        db::Transaction tr(conn);
        // A null delete mark counts as 0, that is, as not deleted. The same condition is used in
        // all the statements here; if they differed, the list and the stored rows would drift
        // apart.
        conn.exec(QStringLiteral("delete from MySqlHintUser where id_user not in "
                                 "(select id_user from tUser where coalesce(\"delete\",0)=0)"));
        conn.exec(QStringLiteral("insert into MySqlHintUser (id_user, bitCheck) select t.id_user, 0 from tUser t "
                                 "where coalesce(t.\"delete\",0)=0 and not exists "
                                 "(select 1 from MySqlHintUser h where h.id_user=t.id_user) order by t.id_user"));
        tr.commit();
    }
    clbUsers->clear();
    m_userIds.clear();
    db::Query users(conn, QStringLiteral("select id_user, name from tUser where coalesce(\"delete\",0)=0 order by id_user"));
    for (users.open(); !users.eof(); users.next()) {
        const int id = users.fieldByName(QStringLiteral("id_user")).toInt();
        moveCheckItem(clbUsers, users.fieldByName(QStringLiteral("name")).toString(), isUserNotified(id));
        // Row i of clbUsers belongs to m_userIds[i]. saveSchedule relies on this, so the list must
        // not be sorted or filtered without changing the ids with it.
        m_userIds << id;
    }
    // The user's own schedule; a user without one sees the first stored.
    db::Query schedule(conn, QStringLiteral("select CheckMySql, CheckMin from MySqlCheck "
                                            "order by case when id_user=:@id_user then 0 else 1 end, id limit 1"));
    schedule.bind(QStringLiteral("id_user"), currentUserId).open();
    const int minutes = schedule.valueOrNull(QStringLiteral("CheckMin")).toInt();
    // A missing or zero interval is shown as 15 minutes.
    edMinutes->setText(QString::number(minutes < 1 ? 15 : minutes));
    cbCheck->setChecked(schedule.flag(QStringLiteral("CheckMySql")));
}

void MySqlImportWizard::saveSchedule()
{
    bool ok = false;
    // Text that is not a whole number and negative values are stored as 15; "abc" and "-5" both
    // end up so.
    int minutes = edMinutes->text().trimmed().toInt(&ok);
    if (!ok || minutes < 0)
        minutes = 15;
    db::Connection& conn = session::connection();
    db::Transaction tr(conn);
    db::Query count(conn, QStringLiteral("select count(id) as KOL from MySqlCheck where id_user=:@id_user"));
    // A user without a schedule first gets a bare row, so the single update below serves both
    // cases and leaves other users' schedules alone.
    if (count.bind(QStringLiteral("id_user"), currentUserId).run().fieldByName(QStringLiteral("KOL")).toInt() == 0)
        db::Query(conn, QStringLiteral("insert into MySqlCheck (id_user) values (:@id_user)"))
            .bind(QStringLiteral("id_user"), currentUserId)
            .execSQL();
    db::Query(conn, QStringLiteral("update MySqlCheck set CheckMySql=:@CheckMySql, CheckMin=:@CheckMin where id_user=:@id_user"))
        .bind(QStringLiteral("CheckMySql"), cbCheck->isChecked() ? 1 : 0)
        .bind(QStringLiteral("CheckMin"), minutes)
        .bind(QStringLiteral("id_user"), currentUserId)
        .execSQL();
    db::Query notified(conn, QStringLiteral("update MySqlHintUser set bitCheck=:@bitCheck where id_user=:@id_user"));
    // The second bound keeps the index inside m_userIds should the list ever hold more rows than
    // ids.
    for (int i = 0; i < clbUsers->count() && i < m_userIds.size(); ++i) {
        notified.setParam(QStringLiteral("bitCheck"), clbUsers->item(i)->checkState() == Qt::Checked ? 1 : 0);
        notified.setParam(QStringLiteral("id_user"), m_userIds[i]);
        notified.execSQL();
    }
    tr.commit();
}

// ---------------------------------------------------------------------------
// Moving through the pages

bool MySqlImportWizard::nextPage()
{
    if (m_running)
        return false;
    const int page = currentPage();
    switch (page) {
    case pgConnect:
        if (!mySqlConnect())
            return false;
        fillDatabases();
        break;
    case pgDb: {
        const QListWidgetItem* chosen = firstChecked(clbDb);
        if (!chosen) {
            shared::showMessage(QStringLiteral("Вы забыли выбрать базу данных."));
            return false;
        }
        // Set before the calls below, since the tree, the key list and the preview all ask for
        // this database by name.
        m_database = chosen->text();
        db::Query(session::connection(), QStringLiteral("update MySqlSettings set CurDb=:@CurDb where id=1"))
            .bind(QStringLiteral("CurDb"), m_database)
            .execSQL();
        try {
            // An identifier cannot be bound as a parameter, so the name is quoted and put into the
            // text.
            m_link->mysqlConnection.exec(QStringLiteral("use ") + mysql::Connection::quoteIdent(m_database));
        } catch (const mysql::MySqlError& e) {
            qCWarning(lcMySqlWindows) << "use" << m_database << e.code() << e.message();
            shared::showMessage(QStringLiteral("При переходе к базе возникла следующая проблема:\r") + e.userText());
            return false;
        }
        lblTables->setText(QStringLiteral("Таблицы и поля базы данных \"%1\":").arg(m_database));
        // The order matters: restoreTableChoice can only check nodes that already exist.
        createCubNodes();
        restoreTableChoice();
        bbRead->show();
        break;
    }
    case pgTable:
        if (selectedTable().isEmpty()) {
            shared::showMessage(QStringLiteral("Вы забыли выбрать таблицу."));
            return false;
        }
        // The stored value replaces whatever was in the field each time the user leaves the table
        // page, so a value typed earlier but not saved is lost on going back and forward.
        edStartValue->setText(readCurValue());
        shared::Module::instance()->logMySqlKey(currentUserName,
                                                QStringLiteral("Переход к странице. Прочитали ключ для переноса CurValue= ") + edStartValue->text(),
                                                true);
        fillKeyColumns();
        bbRead->hide();
        break;
    case pgKeyFields: {
        const QListWidgetItem* key = firstChecked(clbKey);
        if (!key) {
            shared::showMessage(QStringLiteral("Не выбрано поле"));
            return false;
        }
        // Remembered so that selectedKeyColumn has an answer even if the check is cleared later.
        m_keyColumn = key->text();
        // The links and the mapping are both built from the checked columns, so both are filled
        // here, although the mapping page comes only after the links page.
        fillColumnMapping();
        fillKeyLinks();
        break;
    }
    case pgLinks:
        saveKeyLinks();
        break;
    case pgColumns:
        fillUsers();
        saveDbProperty();
        // Clears the marks, the bar and the counters of the run page, so that results of an
        // earlier run are not taken for those of the next one.
        for (int i = 0; i < 4; ++i)
            setStepMark(i, 0);
        pbImport->setValue(0);
        bbRead->hide();
        lblImported->setText(QStringLiteral("Импортировано 0 из 0"));
        lblContacts->clear();
        if (columnMapTree->topLevelItemCount() == 0) {
            shared::showMessage(QStringLiteral("Отсутствуют столбцы MySql"));
            return false;
        }
        break;
    case pgUsers:
        saveSchedule();
        break;
    // The last page has no next one, so the index stays inside the stacked pages.
    default:
        return false;
    }
    pageControl->setCurrentIndex(page + 1);
    showButtons();
    return true;
}

// ---------------------------------------------------------------------------
// The lists' dialogs and the preview

void MySqlImportWizard::moveMappingRow(int step)
{
    QTreeWidgetItem* row = columnMapTree->currentItem();
    if (!row)
        return;
    const int from = columnMapTree->indexOfTopLevelItem(row);
    // A step of -1 from row 2 gives 1, and the old row 1 slides down to 2. A step past either end
    // does nothing.
    const int to = from + step;
    if (to < 0 || to >= columnMapTree->topLevelItemCount())
        return;
    // Taking the row out does not delete it, but the tree no longer owns it until it is inserted
    // again, so nothing that can return early may stand between the two calls.
    columnMapTree->takeTopLevelItem(from);
    columnMapTree->insertTopLevelItem(to, row);
    // The tree picks another current row when one is taken out; without this, a second press would
    // move a different row.
    columnMapTree->setCurrentItem(row);
}

void MySqlImportWizard::openFieldDialog()
{
    QTreeWidgetItem* row = columnMapTree->currentItem();
    if (!row)
        return;
    MySqlFieldTargetDialog* w = MySqlFieldTargetDialog::instance();
    if (!w)
        w = new MySqlFieldTargetDialog(this);
    const QString source = row->text(mysqlwindows::MapSource);
    w->lblHeading->setText(QStringLiteral("Столбец из MySql: ") + source);
    // The preset comes from the stored mapping and not from the row's texts, so a target chosen
    // since the last save is not the one preselected.
    db::Query preset(session::connection(),
                     QStringLiteral("select ColumnCrm, TableCrm from MySqlColumn where ColumnMySql=:@ColumnMySql order by id limit 1"));
    preset.bind(QStringLiteral("ColumnMySql"), source).open();
    w->presetTable = preset.valueOrNull(QStringLiteral("TableCrm")).toString().toUpper();
    w->presetColumn = preset.valueOrNull(QStringLiteral("ColumnCrm")).toString().toUpper();
    // The dialog gets a bare pointer to a row owned by columnMapTree. fillColumnMapping clears
    // that tree and deletes its rows, so the pointer must be set anew each time the dialog is
    // opened, also when the window is reused.
    w->targetRow = row;
    w->showTable();
    mysqlwindows::runDialog(w);
}

void MySqlImportWizard::openContactColumnDialog()
{
    QTreeWidgetItem* row = keyLinkTree->currentItem();
    if (!row)
        return;
    MySqlKeyColumnDialog* w = MySqlKeyColumnDialog::instance();
    if (!w)
        w = new MySqlKeyColumnDialog(this);
    w->lblHeading->setText(QStringLiteral("Столбец MySql: ") + row->text(mysqlwindows::LinkSource));
    // The row belongs to keyLinkTree and is gone once fillKeyLinks rebuilds the list, so it is set
    // on every opening.
    w->targetRow = row;
    w->prepareOnShow();
    mysqlwindows::runDialog(w);
}

void MySqlImportWizard::bbReadClick()
{
    const QString table = selectedTable();
    if (table.isEmpty())
        return;
    QStringList columns;
    // Names go into the statement as text, so each one is quoted; a column named "order" would
    // otherwise be read as a keyword.
    for (const QString& c : checkedColumns())
        columns << mysql::Connection::quoteIdent(c);
    if (columns.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли выбрать столбец."));
        return;
    }
    // Both values are filled in by one arg call, which replaces the markers in a single pass. With
    // two calls in a row, a "%2" inside a column name would be taken for the table's marker.
    const QString sql = QStringLiteral("select %1 from %2")
                            .arg(columns.join(QLatin1Char(',')), mysql::Connection::qualified(m_database, table));
    MySqlPreviewWindow* w = MySqlPreviewWindow::instance();
    if (!w)
        w = new MySqlPreviewWindow(&m_link->mysqlConnection, this);
    // The window is shown only if the statement ran.
    if (w->runSql(sql))
        w->run();
}
