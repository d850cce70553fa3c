#pragma once

// The statements of the main window's start-up, in one place: their readers
// run them, and the start-up sends them all ahead in one round trip
// (MainWindow::readStartupAhead), each reader then taking its own result.
// The writes come first: they complete the tables the reads after them read.

#include <QString>

namespace startupsql {

// The login's, after the password: repeating reminders whose period has
// passed come back, and the user's folder tree (:@id_user).
inline const QString kDueReminders = QStringLiteral(
    "update usertask set IsExecuted = 0 where IsExecuted = 1 and VTime > 0 "
    "and dateadd('day', VTime, DateTime) <= getdate()");
inline const QString kFolders = QStringLiteral("select * from fsSelectVer2(null, :@id_user)");

// Writes that keep the start-up's tables complete.
// Contacts in no folder go into the first folder without sub-folders: the
// number linked, -1 when the user's rights refuse it.
inline const QString kFolderlessContacts = QStringLiteral("select LinkFolderlessContacts() as Linked");
// A company without module switches gets its row, every module off.
inline const QString kModuleSwitchesRow = QStringLiteral(
    "insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) "
    "select 1, 0, 0, 0, 0 where not exists (select 1 from SCH)");
inline const QString kRolePanelRows = QStringLiteral(
    "insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible) "
    "select id_role, 1, 1, 1 from tRole where id_role not in (select id_role from tRoleTablePanel)");
inline const QString kRoleTreeRows = QStringLiteral(
    "insert into tUserTree (id_role, Edit_tree) "
    "select id_role, 1 from tRole where id_role not in (select id_role from tUserTree)");
// Reminder settings an administrator left for the user: taken once.
inline const QString kTakeTaskSettings = QStringLiteral(
    "with taken as (delete from tUserTaskSetting where id_user = :@id_user "
    "               returning id, FQ, bitStopped, bitText, bitBlick) "
    "select FQ, bitStopped, bitText, bitBlick from taken order by id limit 1");

// Reads of the user's options and rights (:@id_user).
inline const QString kBottomPanel = QStringLiteral(
    "select case when exists (select 1 from tUserRole where id_user = :@id_user and id_role = 1) then 1 "
    "else coalesce((select max(visible) from tRoleTablePanel where id_role in "
    "(select id_role from tUserRole where id_user = :@id_user)), 0) end as Res");
inline const QString kUserConstants = QStringLiteral("select * from USER_CONSTANTS where id_user=:@id_user");
inline const QString kModuleSwitches = QStringLiteral("select * from SCH order by id");
inline const QString kPostQuery = QStringLiteral(
    "select coalesce(max(PostQuery), 0) as Res from tRoleTablePanel "
    "where id_role in (select id_role from tUserRole where id_user=:@id_user)");
inline const QString kUserRole = QStringLiteral("select isnull(max(id_role), 0) as Res from tUserRole where id_user=:@id_user");
inline const QString kChangeUser = QStringLiteral("select isnull(changeUser,0) as changeUser from tUser where id_user=:@id_user");
inline const QString kDatabases = QStringLiteral(
    "select substring(datname, 4) as Name from pg_database where datname like 'CRM%' and not datistemplate order by 1");
// A reminder field that no longer exists in Contacts falls back to the number.
inline const QString kTaskField = QStringLiteral(
    "update tFieldsForTask t set EngFieldName='id_contacts' where t.id_user=:@id_user and not exists "
    "(select 1 from pg_attribute a where a.attrelid = to_regclass('contacts') and a.attnum > 0 "
    "and not a.attisdropped and lower(a.attname) = lower(t.EngFieldName))");
inline const QString kBigBranchLimit = QStringLiteral("select * from UserCountRecordBigTable where id_user=:@id_user");
inline const QString kGridFields = QStringLiteral("exec SELECT_FIELDS_USER :@id_user");
inline const QString kNumberColumn = QStringLiteral("select * from IdContactsWidth where id_user=:@id_user");
inline const QString kCardFieldOrder = QStringLiteral(
    "select Field from contacts_design where id_user=:@id_user and Field is not null order by id");
inline const QString kGuideFields = QStringLiteral("select Field, GUIDE from FIELD_NAME");
inline const QString kBrowserImages = QStringLiteral("select Name, BImage from Browser_Image order by IntOrder asc, id");
inline const QString kTimeReadOnly = QStringLiteral("select TimeReadOnly from tUserTimeReadOnly where id_user=:@id_user");
inline const QString kPlacement = QStringLiteral(
    "select x, y, width, height, FormOpen, WidthTree, NumberPage, intID_Contacts, TreeListColumnId, HeightTree "
    "from position_forms where id_user=:@id_user and FormName=:@formname");
inline const QString kMainPlacement = QStringLiteral(
    "select intID_Contacts, TreeListColumnId from position_forms where id_user=:@id_user and FormName='frmMain'");
inline const QString kContactTools = QStringLiteral("exec fsVisibleRoleBeStart :@id_user");
inline const QString kPop3Accounts = QStringLiteral("select count(*) as KOL from CONSTANTS_POP3 where id_user=:@id_user");
inline const QString kRelationKinds = QStringLiteral("select * from Contacts_Lincs_Tree order by id");
inline const QString kMainMenu = QStringLiteral("exec SELECT_MAINMENU :@id_user");
inline const QString kEditTree = QStringLiteral(
    "select max(cast(Edit_Tree as int)) as ACCESS from tUserTree where id_role in "
    "(select id_role from tUserRole where id_user=:@id_user)");
inline const QString kDeleteContacts = QStringLiteral(
    "select max(cast(isnull(DeleteCont,0) as int)) as ACCESS, "
    "max(cast(isnull(Visible,0) as int)) as ACCESS_PANEL from tRoleTablePanel "
    "where id_role in (select id_role from tUserRole where id_user=:@id_user)");
inline const QString kTitleField = QStringLiteral("exec fsFieldNameBeStart :@id_user");
inline const QString kAdministrator = QStringLiteral("exec fsTuserRole :@id_user");
inline const QString kUnreadChat = QStringLiteral(
    "select isnull(max(id), 0) as KOL from talk_message where id_user_dest=:@id_user and isnull(ReadMessage,0)=0");
inline const QString kProjectsCaption = QStringLiteral("select ValueConst from PROJECTS_CONST where NameConst='WINDOW_PROJECTS'");
inline const QString kHiddenButtons = QStringLiteral(
    "select distinct(MenuItem) as MenuItem from tUserButtons where id_user=:@id_user");
// The user's sending settings, read through the routine's named cursor.
inline const QString kSending = QStringLiteral("exec SELECT_SENDING :@id_user");
inline const QString kSendingCursor = QStringLiteral("tarvix_sending");
// The grid column that names contacts, focused in the grid's current row.
inline const QString kTitleColumn = QStringLiteral("select ContactTitleField(:@id_user) as field");

// The session: its row in tUserStat, and the session table on the
// connection holding the user's number (written in as a literal).
inline const QString kSessionRow = QStringLiteral(
    "insert into tUserStat (Date, id_user, DateBegin) "
    "values (date_trunc('day', getdate()), :@id_user, getdate()) returning id as RES");
inline const QString kDropSessionInfo = QStringLiteral("DROP TABLE IF EXISTS pg_temp.tarvix_sessioninfo");
inline const QString kCreateSessionInfo = QStringLiteral(
    "CREATE TEMP TABLE tarvix_sessioninfo (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, value varchar(250))");
inline QString fillSessionInfo(int userId)
{
    return QStringLiteral("insert into tarvix_sessioninfo (value) values ('%1')").arg(userId);
}

} // namespace startupsql
