/*
 * Keeps the shared helper object and its named database queries. The constructor fills the
 * interface texts and publishes the object in DMFunction. Queries come from query(), which checks
 * the name against queryNames(), makes the query on the main window's connection at the first
 * request and keeps it in m_queries for later calls; logMySqlKey gets its query the same way.
 */
#include "shell/HelperModule.h"

#include "platform/db/Query.h"
#include "shell/IMainWindow.h"
#include "shell/Messages.h"

#include <stdexcept>

shared::Module* DMFunction = nullptr;

shared::Module::Module(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DMFunction"));
    updateTexts();
    DMFunction = this;
}

shared::Module::~Module()
{
    // A module made later may already own the pointer; clearing it then would hide the living one.
    if (DMFunction == this)
        DMFunction = nullptr;
}

void shared::Module::updateTexts()
{
    strsOk = QStringLiteral("Ок");
    strsAb = QStringLiteral("Отмена");
    strsYes = QStringLiteral("Да");
    strsNo = QStringLiteral("Нет");
    strsNoDir = QStringLiteral("Не могу создать директорию");
}

void shared::Module::logMySqlKey(const QString& userName, const QString& eventText, bool byHand)
{
    db::Query& q = qryLogMySqlKey();
    // The statement was set once, when query() created the object, so only the parameters change
    // here.
    q.setParam(QStringLiteral("Event"), eventText);
    q.setParam(QStringLiteral("UserName"), userName);
    q.setParam(QStringLiteral("HandleOrAuto"), byHand ? 1 : 0);
    q.execSQL();
}

const QStringList& shared::Module::queryNames()
{
    // Each line but the last ends in a space inside its quotes; without it the neighbouring names
    // would fuse into one and query() would refuse both.
    static const QStringList names = QStringLiteral(
        "qryAdvTables qryAdvField qryInsertFirstStep qryDeleteTable qryCicle qryCicle2 qryCicle3 qryReportCdsCicle "
        "qryIFF qryLinks qryifing qryCurComponent qryChildrenComponent qryIdentity qryInsertAddInfo qryUpdateInfo "
        "qryDeleteAddInfo qryChildrenRecord qryUserRole qryAddInfoRight qryFieldKolEt qrySCH qryComment qryLG "
        "qryCheckGuide qryUpdateInfoField qryFuncReadOnly qryCheckControlExit qrySelectCheck qryAdmin "
        "qryUpdateSortTree qryUpdatePositionTree qrySelectPosition qrySqlLabel qryDeleteDouble qryDelDouble "
        "qryShowAdditionalMenu qryRightMenu qryField qryMaskCheck qrySettingUserTask qryDeleteSettingUserTask "
        "qryUserName qryCreateTable qryMgFieldName qrySqlDop qryExampleQuery qrySettingsOpen qryDragDropDop "
        "qryLogMySqlKey qrySqlLength qryItIsGuide qryFiltersName qryCheckCard qryInputFolder qryOutputFolder "
        "qrySqlChecker qryFindQuery qryInsertInputMessage qrySaveBody qryInsertOutputMessage qryCountPost "
        "qryInsertCurrency qryInsertRub qryDeletePop3 qryPathToFolder qrySqlDop2 qryMessageDop qryPop3Alarm "
        "qrySqlR1 qryCheckControl qryCheckExitControl qryTest qryRightBP qryDeleteSqript qryShowOnlyHint "
        "qryPostQuery qrySQL qryLoafSynch qryLoadSaveParam qryFindTree insertNewEdit qryNewElement "
        "qrySelectAdditionalInfo qryInsertParent qryInsertMGuide").split(QLatin1Char(' '));
    return names;
}

db::Query& shared::Module::query(const QString& name)
{
    // A query already made is returned before the main window is checked, and it is not recreated
    // if the window's connection changes.
    auto it = m_queries.find(name);
    if (it != m_queries.end())
        return *it->second;
    // A mistyped name fails here instead of silently creating an extra query.
    if (!queryNames().contains(name))
        throw std::logic_error("no shared query " + name.toStdString());
    if (!mainWindow())
        throw std::logic_error("the shared queries need the main window");
    auto q = std::make_unique<db::Query>(mainWindow()->connection());
    if (name == QLatin1String("qryLogMySqlKey"))
        // Through JournalWrite: the journal names the connection's CRM user.
        q->setSQL(QStringLiteral("select JournalWrite('mysqlkeylog', jsonb_object("
                                 "array['event', 'username', 'handleorauto', 'dtime'], "
                                 "array[:@Event, :@UserName, :@HandleOrAuto, getdate()::text]::text[]))"));
    // The reference is taken before the move. Moving a unique_ptr leaves the Query at its address,
    // so references held by callers stay valid as the map grows.
    db::Query& ref = *q;
    m_queries.emplace(name, std::move(q));
    return ref;
}
