/*
 * Gathers services the program's windows share: messages, window places, scrambled passwords,
 * folders and files, named queries and the checks of a contact's card. The single object is
 * reached through the global DMFunction, which the constructor sets. The database services take
 * their connection from the main window, through query() or mainConnection(), and throw a
 * logic_error when there is none. The card check joins two sources, the fields required by the
 * user's roles and an event script, into one message and one stop flag.
 */
#include "shell/untDMFunction.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "shell/AdditionalInfoCopy.h"
#include "shell/CardEventScript.h"
#include "shell/Crypt32.h"
#include "shell/IMainWindow.h"
#include "shell/Swallow.h"
#include "shell/Log.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <stdexcept>

// Null before the constructor has run and again after the destructor.
TDMFunction* DMFunction = nullptr;
QString strsOk, strsAb, strsYes, strsNo, strsNoDir;

TDMFunction::TDMFunction(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DMFunction"));
    UpdateStrings();
    DMFunction = this;
}

TDMFunction::~TDMFunction()
{
    // Cleared only if it still points here: an object created later has taken the pointer over,
    // and it must survive the end of the earlier one.
    if (DMFunction == this)
        DMFunction = nullptr;
}

// The constructor calls this, so the texts are filled before a method such as WindowsCopyFile()
// builds a message from them.
void TDMFunction::UpdateStrings()
{
    strsOk = QStringLiteral("Ок");
    strsAb = QStringLiteral("Отмена");
    strsYes = QStringLiteral("Да");
    strsNo = QStringLiteral("Нет");
    strsNoDir = QStringLiteral("Не могу создать директорию");
}

void TDMFunction::ZOTShowMessage(const QString& text)
{
    dialogs::showMessage(text, true);
}

void TDMFunction::SkrShowMessage(const QString& text)
{
    dialogs::showMessage(text, false);
}

// The window's object name is the key, so it must be set before the call and be the same as when
// saving. With "800" for the width and "abc" for the height, the window becomes 800 wide and keeps
// its height and position.
void TDMFunction::wRegFormLoad(QWidget* window)
{
    Registry reg(window->objectName());
    const QString w = reg.readString(QStringLiteral("WidthForm"));
    const QString h = reg.readString(QStringLiteral("HeightForm"));
    // A value that is not a number stops the reading; what came before stays.
    bool ok = true;
    if (!w.isEmpty()) {
        const int v = w.toInt(&ok);
        if (!ok)
            return;
        window->resize(v, window->height());
    }
    if (!h.isEmpty()) {
        const int v = h.toInt(&ok);
        if (!ok)
            return;
        window->resize(window->width(), v);
    }
    const QString l = reg.readString(QStringLiteral("LeftForm"));
    const QString t = reg.readString(QStringLiteral("TopForm"));
    // The position counts only as a pair: a left value with an empty or unreadable top does not
    // move the window.
    bool okL = false, okT = false;
    const int left = l.toInt(&okL), top = t.toInt(&okT);
    // Without a stored place the window is left unplaced: it is centred when
    // shown, at the size it has then, on the window it opens from.
    if (!l.isEmpty() && !t.isEmpty() && okL && okT)
        window->move(left, top);
}

void TDMFunction::wRegFormSave(QWidget* window)
{
    Registry reg(window->objectName());
    // The size comes from geometry(), without the frame, and the position from pos(), with it,
    // because resize() and move() take them that way. Storing the position of geometry() would
    // shift a framed window by its frame at each reopening.
    const QRect g = window->geometry();
    const QPoint pos = window->pos();
    reg.writeString(QStringLiteral("WidthForm"), QString::number(g.width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(g.height()));
    reg.writeString(QStringLiteral("LeftForm"), QString::number(pos.x()));
    reg.writeString(QStringLiteral("TopForm"), QString::number(pos.y()));
}

QString TDMFunction::FindCurrentuser()
{
    return Registry().readString(QStringLiteral("CurrentEmailUser"));
}

// The text is encrypted as UTF-8 bytes, and the resulting bytes become one Latin-1 character each,
// so every byte value survives in the string.
QString TDMFunction::Encrypt(const QString& text, int startKey, int multiplier, int addend)
{
    return QString::fromLatin1(Crypt32::Encrypt(text.toUtf8(), startKey, multiplier, addend));
}

// Changes the caller's bytes in place. The leading :: is needed: the bare name would find this
// method and call it without end.
void TDMFunction::ScramblePassword(QByteArray& text, const QByteArray& key, bool unscramble)
{
    ::ScramblePassword(text, key, unscramble);
}

namespace {
// A password scrambled with `key` as the settings store it: the UTF-8 bytes
// scrambled, kept one byte a character.
QString scrambledWith(const QByteArray& key, const QString& text)
{
    QByteArray b = text.toUtf8();
    ::ScramblePassword(b, key, false);
    return QString::fromLatin1(b);
}

// Reverses scrambledWith() step by step: characters back to bytes, unscrambling, and only then
// UTF-8. Decoding UTF-8 any earlier would damage the scrambled bytes.
QString unscrambledWith(const QByteArray& key, const QString& scrambled)
{
    QByteArray b = scrambled.toLatin1();
    ::ScramblePassword(b, key, true);
    return QString::fromUtf8(b);
}
} // namespace

// The settings pair and the mail pair differ only in the key, so a text encoded by one must be
// decoded by the same pair.
QString TDMFunction::EncodePassword(const QString& text)
{
    return scrambledWith(scramblekeys::settingsKey(), text);
}

QString TDMFunction::DecodePassword(const QString& scrambled)
{
    return unscrambledWith(scramblekeys::settingsKey(), scrambled);
}

QString TDMFunction::EncodeMailPassword(const QString& text)
{
    return scrambledWith(scramblekeys::mailKey(), text);
}

QString TDMFunction::DecodeMailPassword(const QString& scrambled)
{
    return unscrambledWith(scramblekeys::mailKey(), scrambled);
}

namespace {
// "/tmp" becomes "/tmp/" and "/tmp/" stays as it is. An empty folder stays empty, since a slash
// added to it would name the root.
QString withSlash(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}
} // namespace

QString TDMFunction::GetTempDir()
{
    return withSlash(QDir::tempPath());
}

QString TDMFunction::GetPostImageDir()
{
    // The pictures of outgoing letters live in the user's data folder.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/PostImage/");
    // Makes the folder at each call, so a caller can write into it at once; one that exists
    // already is left alone.
    QDir().mkpath(dir);
    return dir;
}

QString TDMFunction::GetImageDir()
{
    // The HTML card's pictures live in the user's data folder: the program's
    // own folder is not writable.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Image/");
}

// Kinds 1 and 2 give the same folder. An unknown kind gives an empty string, which withSlash()
// leaves empty; the others end in a slash, so kind 6 returns "/usr/lib/".
QString TDMFunction::GetShellFolder(int kind)
{
    // The desktop's folders for the user's special folders; the system's own
    // folders for the last two kinds.
    QString folder;
    switch (kind) {
    case 0: folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); break;
    case 1:
    case 2: folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation); break;
    case 3: folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart"); break;
    case 4: folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); break;
    case 5: folder = QStringLiteral("/usr"); break;
    case 6: folder = QStringLiteral("/usr/lib"); break;
    default: break;
    }
    return withSlash(folder);
}

QString TDMFunction::mySysPath()
{
    return GetShellFolder(6);
}

// An existing target is never overwritten and counts as success, whatever it contains. After a
// copy the result again rests on whether the target exists, so a failed copy to a new name gives
// false.
bool TDMFunction::WindowsCopyFile(const QString& source, const QString& folder, const QString& name)
{
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        ShowMessageDlg(strsNoDir + QLatin1Char(' ') + folder, mtWarning, mbOK);
        return false;
    }
    const QString target = QDir(folder).filePath(name);
    if (QFileInfo::exists(target))
        return true;
    QFile::copy(source, target);
    return QFileInfo::exists(target);
}

// Opening the source first matters: an unreadable source returns before the target is truncated.
// The whole content passes through memory in one piece.
void TDMFunction::CopyFileWithDate(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    out.write(in.readAll());
    out.flush();   // written before the date is set: the close writes nothing more
    // Gives the target the source's modification time in place of the time of this writing.
    out.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
}

QDateTime TDMFunction::GetFileDate(const QString& fileName)
{
    return QFileInfo(fileName).lastModified();
}

// Works from the inside out, because rmdir() removes only an empty folder: one entry left inside
// keeps its folder and those above it.
bool TDMFunction::DeleteFolder(const QString& folder)
{
    const QDir dir(folder);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        // Plain folders are emptied and removed; a hidden folder is treated
        // as a file, which fails, so it and the folder above it stay.
        if (e.isDir() && !e.isSymLink() && !e.isHidden()) {
            DeleteFolder(e.filePath());
            continue;
        }
        // Changing permissions through a link would change the file it points to, so links are
        // skipped. Removing a link takes away only the link itself.
        if (!e.isSymLink())
            QFile::setPermissions(e.filePath(), QFile::permissions(e.filePath()) | QFileDevice::WriteOwner);
        QFile::remove(e.filePath());
    }
    QDir().rmdir(folder);
    return true;
}

bool TDMFunction::funcRegisterChilkatDll()
{
    // The SSH tunnel is built into the program; there is nothing to register.
    return true;
}

bool TDMFunction::CheckExcelInstall()
{
    return spreadsheet::spreadsheetProgramInstalled();
}

bool TDMFunction::CheckOOInstall()
{
    return !spreadsheet::officeProgram().isEmpty();
}

void TDMFunction::OpenWrittenWorkbook(const QString& path)
{
    // Opening is tried only when a program is installed; if there is none or the opening fails,
    // the user is told where the file lies.
    if (!(spreadsheet::spreadsheetProgramInstalled() && spreadsheet::openInSpreadsheetProgram(path)))
        ZOTShowMessage(QStringLiteral("Файл сохранён: %1").arg(QDir::toNativeSeparators(path)));
}

bool TDMFunction::IsWine()
{
    return false;
}

// The factor falls as the density rises: 96 dots per inch give 1440 / 96 * 2.4 = 36, and 192 give
// 18. The active window's screen comes before the primary one, and 96 stands in when there is no
// screen.
double TDMFunction::PixelToMM()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QWidget* w = QApplication::activeWindow())
        screen = w->screen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    return 1440.0 / dpi * 2.4;
}

void TDMFunction::PutStringIntoClipBoard(const QString& text)
{
    // An empty text leaves the clipboard's present content in place.
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
}

// On the application's thread events are handled during the wait, so slots and timers can run
// before this returns; a caller must not count on its state being unchanged. Other threads just
// sleep.
void TDMFunction::WaitWithMessages(int milliseconds)
{
    if (QThread::currentThread() != qApp->thread()) {
        // msleep() takes an unsigned number, so a negative wait is raised to 0 instead of turning
        // into a huge one.
        QThread::msleep(qMax(0, milliseconds));
        return;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Compares with letter case and gives the first match, or -1 when there is none.
int TDMFunction::IndexOfString(const QStringList& list, const QString& text)
{
    return list.indexOf(text);
}

// Reduces a field type to one type for its kind: ftSmallint and ftWord both give ftLargeint,
// ftDate and ftTime give ftDateTime. A type not listed counts as ftMemo.
TFieldType TDMFunction::GroupFieldType(TFieldType type)
{
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: return ftLargeint;
    case ftBoolean: return ftBoolean;
    case ftFloat: case ftCurrency: case ftBCD: return ftFloat;
    case ftDate: case ftTime: case ftDateTime: return ftDateTime;
    case ftString: case ftFixedChar: case ftWideString: return ftString;
    default: return ftMemo;
    }
}

void TDMFunction::LogMySqlKey(const QString& userName, const QString& eventText, bool byHand)
{
    // The query object is shared between calls, so all three parameters are set anew each time.
    db::Query& q = qryLogMySqlKey();
    q.setParam(QStringLiteral("Event"), eventText);
    q.setParam(QStringLiteral("UserName"), userName);
    q.setParam(QStringLiteral("HandleOrAuto"), byHand ? 1 : 0);
    q.execSQL();
}

const QStringList& TDMFunction::queryNames()
{
    // The list is split once, at the first call. The literals are joined without a separator, so
    // each line but the last needs its closing space, or two names would run together and neither
    // would be found.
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

// Creates a shared query at its first use and returns the same object afterwards, with whatever
// text and parameters the last user left in it. A name absent from queryNames() or a missing main
// window throws a logic_error. The object lives behind a unique_ptr, so the reference stays good
// as the map grows.
db::Query& TDMFunction::query(const QString& name)
{
    auto it = m_queries.find(name);
    if (it != m_queries.end())
        return *it->second;
    if (!queryNames().contains(name))
        throw std::logic_error("no shared query " + name.toStdString());
    if (!mainWindow())
        throw std::logic_error("the shared queries need the main window");
    auto q = std::make_unique<db::Query>(mainWindow()->connection());
    // The one query that gets its text here; the others are handed out without one, for the caller
    // to set.
    if (name == QLatin1String("qryLogMySqlKey"))
        // Through JournalWrite: the journal names the connection's CRM user.
        q->setSQL(QStringLiteral("select JournalWrite('mysqlkeylog', jsonb_object("
                                 "array['event', 'username', 'handleorauto', 'dtime'], "
                                 "array[:@Event, :@UserName, :@HandleOrAuto, getdate()::text]::text[]))"));
    // Taken before the move, after which q is empty.
    db::Query& ref = *q;
    m_queries.emplace(name, std::move(q));
    return ref;
}

// ---------------------------------------------------------------------------
// Card services

namespace {

// The methods below catch only db::DbError, so this logic_error passes through them to their
// caller.
db::Connection& mainConnection()
{
    if (!mainWindow())
        throw std::logic_error("the card services need the main window");
    return mainWindow()->connection();
}

} // namespace

// Fills message with the required fields the contact leaves empty, and stop with whether the card
// may not be left. First comes the list of fields the user's roles require, then one select of
// their values, then a StopExit lookup for each empty field, and last the event script. For a
// read-only card both stay clear and nothing is asked.
void TDMFunction::CheckControlExit(int idContacts, bool& stop, QString& message)
{
    stop = false;
    message.clear();
    if (CardReadOnly)
        return;
    db::Connection& cn = mainConnection();
    try {
        // The required fields of all the user's roles.
        db::Query required(cn, QStringLiteral(
            "select t.id_column, max(cast(isnull(t.controlexit,0) as int)) as ControlExit, "
            "max(cast(isnull(t.StopExit,0) as int)) as StopExit, max(fn.Field) as Field, "
            "max(fn.Field_Name) as Field_Name, max(cast(fn.Guide as int)) as Guide "
            "from tcolumnrole t, Field_Name fn "
            "where t.id_role in (select id_role from tUserRole where id_user=:@id_user) "
            "and fn.id=t.id_column and t.ControlExit=1 group by t.id_column order by t.id_column"));
        required.setParam(QStringLiteral("id_user"), CurrentUserId);
        required.open();
        if (required.isEmpty())
            return;
        // One statement reads every required value of the contact; columns are
        // named c0, c1... in the order of the fields.
        QStringList columns, captions;
        QList<bool> guides;
        for (; !required.eof(); required.next()) {
            // The field's name becomes part of the statement's text, where a parameter cannot
            // stand, so it is quoted as an identifier. It is lowered first because PostgreSQL
            // takes a quoted name exactly as written.
            const QString field = db::Connection::quoteIdent(
                required.fieldByName(QStringLiteral("Field")).toString().trimmed().toLower());
            const bool guide = required.fieldByName(QStringLiteral("Guide")).toInt() == 1;
            // The number comes from the list's size before the new entry is added. A plain field
            // phone followed by a guide field city gives phone as c0 and
            // multiguideforcontacts(city) as c1, names quoted.
            columns << QStringLiteral("%1 as c%2")
                           .arg(guide ? QStringLiteral("multiguideforcontacts(%1)").arg(field) : field)
                           .arg(columns.size());
            captions << required.fieldByName(QStringLiteral("Field_Name")).toString();
            guides << guide;
        }
        db::Query values(cn, QStringLiteral("select %1 from Contacts where id_contacts=:@id").arg(columns.join(QStringLiteral(", "))));
        values.setParam(QStringLiteral("id"), idContacts);
        values.open();
        db::Query stopQuery(cn, QStringLiteral(
            "select isnull(max(cast(isnull(t.StopExit,0) as int)),0) as StopExit from tcolumnrole t "
            "where id_role in (select id_role from tUserRole where id_user=:@id_user) "
            "and id_column in (select id from Field_Name where Field_Name=:@FN)"));
        const auto res = values.result();
        for (int i = 0; i < captions.size(); ++i) {
            // Starts as true, so when the contact has no row every required field counts as empty.
            bool empty = true;
            if (!values.isEmpty()) {
                const QVariant v = res->value(0, i);
                // A date of 1900 or earlier counts as not filled: 1900-01-01 is empty, 1901-01-01
                // is not.
                if (v.typeId() == QMetaType::QDateTime)
                    empty = v.isNull() || v.toDateTime().date().year() <= 1900;
                else
                    empty = v.isNull() || v.toString().isEmpty();
            }
            if (!empty)
                continue;
            message += captions[i] + QLatin1Char('\r');
            // One query object serves all the fields, so the previous result is closed before new
            // parameters are set.
            stopQuery.close();
            stopQuery.setParam(QStringLiteral("id_user"), CurrentUserId);
            stopQuery.setParam(QStringLiteral("FN"), captions[i]);
            stopQuery.open();
            // The maximum is taken over the user's roles, so one role with StopExit is enough;
            // stop is never set back for a later field.
            if (stopQuery.fieldByName(QStringLiteral("StopExit")).toInt() == 1)
                stop = true;
        }
    } catch (const db::DbError& err) {
        logDbError(lcShell(), err, Q_FUNC_INFO);
        // A failing check lists nothing; the event script below still decides.
        message.clear();
    }
    QString scriptMessage;
    bool scriptStop = false;
    // The script can only add to the findings: its stop raises the flag, but its consent does not
    // lower one raised by a field.
    if (RunCardEventScript(QStringLiteral("EventStopExit"), idContacts, scriptMessage, scriptStop)) {
        if (scriptStop)
            stop = true;
        if (!scriptMessage.isEmpty())
            message += QLatin1Char('\r') + scriptMessage;
    }
    // The heading goes before a non-empty message only. stop can be true with an empty message,
    // when the script stops without giving a text.
    if (!message.isEmpty())
        message = QStringLiteral("В контакте №") + QString::number(idContacts) + QLatin1Char(' ')
                  + QStringLiteral("не внесена информация в обязательные для заполнения поля") + QLatin1Char(':')
                  + QLatin1Char('\r') + message;
}

// Returns true only when a script was found and its answer has at least two columns; the first row
// then gives the message and the stop flag. A missing script, a narrower answer and a database
// error all return false, the error being logged. Both outputs are cleared first, so nothing of an
// earlier call remains.
bool TDMFunction::RunCardEventScript(const QString& event, int idContacts, QString& message, bool& stop)
{
    stop = false;
    message.clear();
    db::Connection& cn = mainConnection();
    try {
        const cardscript::EventScript script = cardscript::find(cn, event);
        if (!script)
            return false;
        const auto res = cardscript::answer(cn, cardscript::filled(script.text, idContacts));
        if (!res || res->columnCount() < 2)
            return false;
        message = res->text(0, 0);
        const QVariant flag = res->value(0, 1);
        // The script may answer with a boolean or a number: true, 1 and -1 stop, while 0 and null
        // do not.
        if (flag.typeId() == QMetaType::Bool ? flag.toBool() : flag.toInt() != 0)
            stop = true;
        return true;
    } catch (const db::DbError& err) {
        logDbError(lcShell(), err, Q_FUNC_INFO);
        return false;
    }
}

// Letter case of the field name does not matter. An unknown field and a field with a blank value
// both give an empty string.
QString TDMFunction::GetAdvancedNameGuide(const QString& fieldName)
{
    db::Query q(mainConnection(), QStringLiteral("select AdvancedNameGuide from Field_Name where lower(Field)=lower(:@FieldName)"));
    q.setParam(QStringLiteral("FieldName"), fieldName);
    q.open();
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("AdvancedNameGuide")).toString().trimmed();
}

bool TDMFunction::IsGuideField(const QString& fieldName)
{
    db::Query q(mainConnection(), QStringLiteral("select Guide from Field_Name where lower(Field)=lower(:@FieldName)"));
    q.setParam(QStringLiteral("FieldName"), fieldName);
    q.open();
    // An unknown field counts as no guide.
    return !q.isEmpty() && q.fieldByName(QStringLiteral("Guide")).toInt() == 1;
}

QString TDMFunction::TypeField(const QString& componentName)
{
    db::Query q(mainConnection(), QStringLiteral("select TypeField(:@id_user, :@ComponentName) as Res"));
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.setParam(QStringLiteral("ComponentName"), componentName);
    q.open();
    return q.fieldByName(QStringLiteral("Res")).toString().trimmed();
}

void TDMFunction::LoagGuideSync(const QString& fieldName)
{
    // One batch: the source guide's live texts that the field's guide lacks are
    // added once each; the field's live values the source no longer has are
    // marked deleted.
    db::Query q(mainConnection(), QStringLiteral(
        "with f as (select trim(Field) as Field, Field_Name, trim(synchronization) as src from Field_Name "
        "           where lower(Field)=lower(:@FieldNameEng) and trim(isnull(synchronization,''))<>'' limit 1), "
        "added as (insert into MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq) "
        "  select f.Field, s.Value, 'varchar', 0, f.Field_Name, 0 from f, "
        "    (select distinct Value from MultiGuide m, f where lower(m.FieldName)=lower(f.src) "
        "       and isnull(m.FlagDelete,0)<>1) s "
        "  where not exists (select 1 from MultiGuide g where lower(g.FieldName)=lower(f.Field) "
        "                     and isnull(g.FlagDelete,0)<>1 and lower(isnull(g.Value,''))=lower(isnull(s.Value,''))) "
        "  returning 1) "
        "update MultiGuide g set FlagDelete=1 from f "
        "where lower(g.FieldName)=lower(f.Field) and isnull(g.FlagDelete,0)<>1 "
        "  and not exists (select 1 from MultiGuide m where lower(m.FieldName)=lower(f.src) "
        "                   and isnull(m.FlagDelete,0)<>1 and lower(isnull(m.Value,''))=lower(isnull(g.Value,'')))"));
    q.setParam(QStringLiteral("FieldNameEng"), fieldName);
    q.execSQL();
}

qint64 TDMFunction::GetCurrentContactId()
{
    // -1 stands for no contact: no main window, a closed grid or a grid without rows. The order
    // matters, since each test relies on the one before.
    if (!mainWindow() || !mainWindow()->GridOpen() || mainWindow()->GridRowCount() == 0)
        return -1;
    return mainWindow()->GridContactId();
}

void TDMFunction::CloseCardForm()
{
    // Does nothing without a main window, a card or a card on show; the tests stand in this order
    // so that no null pointer is followed.
    if (mainWindow() && mainWindow()->cardLink() && mainWindow()->cardLink()->showing())
        mainWindow()->cardLink()->close();
}

void TDMFunction::procMinimizeAllCard()
{
    if (mainWindow() && mainWindow()->cardLink() && mainWindow()->cardLink()->showing())
        mainWindow()->cardLink()->rollUp();
}

void TDMFunction::CopyAdditionalInfo(qint64 oldContact, qint64 newContact)
{
    db::Connection& cn = mainConnection();
    // The copy is one transaction: an error thrown by copyAdditionalInfo() leaves before the
    // commit is reached.
    db::Transaction tr(cn);
    copyAdditionalInfo(cn, oldContact, newContact);
    tr.commit();
}

void TDMFunction::SaveBrowserImages()
{
    // The order decides between pictures of the same name: each file is truncated when written, so
    // the one with the later IntOrder, or the higher id, remains.
    db::Query q(mainConnection(), QStringLiteral("select Name, BImage from Browser_Image order by IntOrder asc, id"));
    q.open();
    if (q.isEmpty())
        return;
    const QString folder = GetImageDir();
    // GetImageDir() only names the folder, so it is made here; if that fails the method logs it
    // and writes no picture.
    if (!QDir().mkpath(folder)) {
        qCWarning(lcShell) << "the picture folder cannot be made:" << folder;
        return;
    }
    for (; !q.eof(); q.next()) {
        // Only the file name of the stored name counts: a picture is never
        // written outside the folder.
        const QString name = QFileInfo(q.fieldByName(QStringLiteral("Name")).toString().trimmed()).fileName();
        // "icons/a.png" has been cut to "a.png"; a name ending in a slash leaves nothing, and
        // "x/.." leaves "..", which is no file to write, so both are skipped.
        if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
            continue;
        QFile f(QDir(folder).filePath(name));
        // A picture that cannot be opened for writing is logged and the loop goes on with the
        // next.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(q.fieldByName(QStringLiteral("BImage")).toByteArray());
        else
            qCWarning(lcShell) << "picture not written:" << f.fileName() << f.errorString();
    }
}
