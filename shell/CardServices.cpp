/*
 * Serves the card and the code around it through the main window's connection or one handed in.
 * The leave check gathers the required fields of the user's roles, reads their values in one
 * statement and lists the empty ones; the EventStopExit script can then add its own message and
 * stop flag. The other calls look up fields and contact names, copy additional information, write
 * pictures to disk, and close or roll up the card. The leave check and the script runner catch
 * database errors themselves, while the plain field lookups let them out to the caller.
 */
#include "shell/CardServices.h"
#include "shell/StartupStatements.h"

#include "platform/db/Query.h"
#include "shell/AdditionalInfoCopy.h"
#include "shell/CardEventScript.h"
#include "shell/FilesAndFolders.h"
#include "shell/IMainWindow.h"
#include "shell/Log.h"
#include "shell/Session.h"
#include "shell/Swallow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {

// The logic_error is not a DbError, so the handlers in this file do not catch it: calling a
// service that needs this connection before the main window exists ends in the caller.
db::Connection& mainConnection()
{
    if (!mainWindow())
        throw std::logic_error("the card services need the main window");
    return mainWindow()->connection();
}

} // namespace

void shared::controlsLeaveCleanly(int idContacts, bool& stop, QString& message)
{
    stop = false;
    message.clear();
    if (cardsReadOnly)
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
        required.setParam(QStringLiteral("id_user"), currentUserId);
        required.open();
        if (required.isEmpty())
            return;
        // One statement reads every required value of the contact; columns are
        // named c0, c1... in the order of the fields.
        QStringList columns, captions;
        // captions and guides grow in step with columns, so index i means the same field in each
        // list and in the result row.
        QList<bool> guides;
        for (; !required.eof(); required.next()) {
            // PostgreSQL folds unquoted names to lower case but takes quoted ones as written, so
            // the name is lowered before it is quoted.
            const QString field = db::Connection::quoteIdent(
                required.fieldByName(QStringLiteral("Field")).toString().trimmed().toLower());
            const bool guide = required.fieldByName(QStringLiteral("Guide")).toInt() == 1;
            // The size is taken before the new entry is added, so the first field is c0. A guide
            // field is read through multiguideforcontacts, so the test for emptiness sees the
            // guide text and not the stored id.
            columns << QStringLiteral("%1 as c%2")
                           .arg(guide ? QStringLiteral("multiguideforcontacts(%1)").arg(field) : field)
                           .arg(columns.size());
            captions << required.fieldByName(QStringLiteral("Field_Name")).toString();
            guides << guide;
        }
        db::Query values(cn, QStringLiteral("select %1 from Contacts where id_contacts=:@id").arg(columns.join(QStringLiteral(", "))));
        values.setParam(QStringLiteral("id"), idContacts);
        values.open();
        // The maximum runs over all the user's roles, so one role with StopExit set is enough. An
        // aggregate without grouping gives a row even when nothing matches, here with 0.
        db::Query stopQuery(cn, QStringLiteral(
            "select isnull(max(cast(isnull(t.StopExit,0) as int)),0) as StopExit from tcolumnrole t "
            "where id_role in (select id_role from tUserRole where id_user=:@id_user) "
            "and id_column in (select id from Field_Name where Field_Name=:@FN)"));
        const auto res = values.result();
        for (int i = 0; i < captions.size(); ++i) {
            bool empty = true;
            // When the contact's row is not found, every required field counts as empty.
            if (!values.isEmpty()) {
                const QVariant v = res->value(0, i);
                // A date in 1900 or earlier stands for no date: 1900-01-01 is listed as empty,
                // 1901-01-01 is not.
                if (v.typeId() == QMetaType::QDateTime)
                    empty = v.isNull() || v.toDateTime().date().year() <= 1900;
                else
                    empty = v.isNull() || v.toString().isEmpty();
            }
            if (!empty)
                continue;
            message += captions[i] + QLatin1Char('\r');
            stopQuery.close();
            stopQuery.setParam(QStringLiteral("id_user"), currentUserId);
            stopQuery.setParam(QStringLiteral("FN"), captions[i]);
            stopQuery.open();
            if (stopQuery.fieldByName(QStringLiteral("StopExit")).toInt() == 1)
                stop = true;
        }
    } catch (const db::DbError& err) {
        logDbError(lcShell(), err, Q_FUNC_INFO);
        // A failing check lists nothing; the event script below still decides.
        message.clear();
    }
    // The script gets variables of its own because runCardEventScript clears both outputs at its
    // start; handing it message and stop would wipe the list made above.
    QString scriptMessage;
    bool scriptStop = false;
    if (runCardEventScript(QStringLiteral("EventStopExit"), idContacts, scriptMessage, scriptStop)) {
        // The script can only add a stop: a zero flag does not lift one set by a required field. A
        // script that sets the flag without a text leaves stop true with an empty message.
        if (scriptStop)
            stop = true;
        // Each listed caption already ends in a line break, so this one leaves a blank line
        // between list and script text: "Phone\r" and "Call first" give "Phone\r\rCall first".
        if (!scriptMessage.isEmpty())
            message += QLatin1Char('\r') + scriptMessage;
    }
    if (!message.isEmpty())
        message = QStringLiteral("В контакте №") + QString::number(idContacts) + QLatin1Char(' ')
                  + QStringLiteral("не внесена информация в обязательные для заполнения поля") + QLatin1Char(':')
                  + QLatin1Char('\r') + message;
}

bool shared::runCardEventScript(const QString& event, int idContacts, QString& message, bool& stop)
{
    stop = false;
    message.clear();
    db::Connection& cn = mainConnection();
    try {
        const cardscript::EventScript script = cardscript::find(cn, event);
        if (!script)
            return false;
        const auto res = cardscript::answer(cn, cardscript::filled(script.text, idContacts));
        // The script has already run here, but an answer without rows or with fewer than two
        // columns is reported as false, the same as no script.
        if (!res || res->columnCount() < 2)
            return false;
        message = res->text(0, 0);
        const QVariant flag = res->value(0, 1);
        // The flag may be a boolean or a number: true, 1 or -1 stop, while 0, null and text that
        // is not a number do not.
        if (flag.typeId() == QMetaType::Bool ? flag.toBool() : flag.toInt() != 0)
            stop = true;
        return true;
    } catch (const db::DbError& err) {
        // A failing script is logged and then looks to the caller like an event without a script.
        logDbError(lcShell(), err, Q_FUNC_INFO);
        return false;
    }
}

QString shared::advancedGuideName(const QString& fieldName)
{
    db::Query q(mainConnection(), QStringLiteral("select AdvancedNameGuide from Field_Name where lower(Field)=lower(:@FieldName)"));
    q.setParam(QStringLiteral("FieldName"), fieldName);
    q.open();
    // An unknown field gives the same empty text as a field without a guide kind.
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("AdvancedNameGuide")).toString().trimmed();
}

bool shared::isGuideField(const QString& fieldName)
{
    db::Query q(mainConnection(), QStringLiteral("select Guide from Field_Name where lower(Field)=lower(:@FieldName)"));
    q.setParam(QStringLiteral("FieldName"), fieldName);
    q.open();
    return !q.isEmpty() && q.fieldByName(QStringLiteral("Guide")).toInt() == 1;
}

QString shared::contactTitleExpression(db::Connection& cn, const QString& alias)
{
    db::Query q(cn, QStringLiteral("select ContactTitleSql(:@alias, :@id_user) as e"));
    q.setParam(QStringLiteral("alias"), alias);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    return q.fieldByName(QStringLiteral("e")).toString();
}

QString shared::contactTitle(db::Connection& cn, qint64 idContacts)
{
    const QString number = QStringLiteral("№ %1").arg(idContacts);
    // Stays empty when the contact has no name to show, and the title is then the number alone.
    QString name;
    // The contact's name in a title: its number still names it.
    logOnly(lcShell(), [&] {
        db::Query q(cn, QStringLiteral("select V from SELECT_FieldNameUniqueContactsValue(:@id_contacts, :@id_user)"));
        q.setParam(QStringLiteral("id_contacts"), idContacts);
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        name = q.valueOrNull(QStringLiteral("V")).toString().trimmed();
    });
    return name.isEmpty() ? number : QStringLiteral("%1 (%2)").arg(name, number);
}

QString shared::fieldType(const QString& componentName)
{
    db::Query q(mainConnection(), QStringLiteral("select TypeField(:@id_user, :@ComponentName) as Res"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("ComponentName"), componentName);
    q.open();
    return q.fieldByName(QStringLiteral("Res")).toString().trimmed();
}

void shared::loadGuideSync(const QString& fieldName)
{
    // The source guide's live texts that the field's guide lacks are added
    // once each; the field's live values the source no longer has are
    // marked deleted (a routine with the owner's rights: the guide's values
    // are otherwise the guide editors').
    db::Query q(mainConnection(), QStringLiteral("select GuideSync(:@FieldNameEng)"));
    q.setParam(QStringLiteral("FieldNameEng"), fieldName);
    // The select is opened only to make the server run the routine; its result is not read.
    q.open();
}

qint64 shared::currentContactId()
{
    if (!mainWindow() || !mainWindow()->gridHasRows())
        return -1;
    return mainWindow()->gridContactId();
}

void shared::closeCard()
{
    // The tests run from left to right, so a missing main window or card link ends the condition
    // before it is used.
    if (mainWindow() && mainWindow()->cardLink() && mainWindow()->cardLink()->showing())
        mainWindow()->cardLink()->close();
}

void shared::procMinimizeAllCard()
{
    if (mainWindow() && mainWindow()->cardLink() && mainWindow()->cardLink()->showing())
        mainWindow()->cardLink()->rollUp();
}

void shared::copyContactAdditionalInfo(qint64 oldContact, qint64 newContact)
{
    db::Connection& cn = mainConnection();
    // Gives copyAdditionalInfo the transaction it expects; the commit comes after the last insert,
    // so a copy that fails half way is not committed. Code that already has a transaction open can
    // call copyAdditionalInfo directly.
    db::Transaction tr(cn);
    copyAdditionalInfo(cn, oldContact, newContact);
    tr.commit();
}

void shared::saveBrowserImages()
{
    db::Query q(mainConnection(), startupsql::kBrowserImages);
    q.open();
    // Without stored pictures the folder is not even created. Files from earlier runs are not
    // deleted here.
    if (q.isEmpty())
        return;
    const QString folder = imageFolder();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcShell) << "the picture folder cannot be made:" << folder;
        return;
    }
    for (; !q.eof(); q.next()) {
        // Only the file name of the stored name counts: a picture is never
        // written outside the folder.
        const QString name = QFileInfo(q.fieldByName(QStringLiteral("Name")).toString().trimmed()).fileName();
        // "pics/head.gif" is written as head.gif. A name ending in a slash leaves nothing, and
        // "pics/.." leaves "..", neither of which names a file.
        if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
            continue;
        QFile f(QDir(folder).filePath(name));
        // An existing file is replaced, so of two rows with the same base name the later one
        // stays. A file that cannot be opened is logged and the loop goes on to the next picture.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(q.fieldByName(QStringLiteral("BImage")).toByteArray());
        else
            qCWarning(lcShell) << "picture not written:" << f.fileName() << f.errorString();
    }
}
