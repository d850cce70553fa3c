// A team at once: N colleagues (N = 1, 10, 50), each a program of his own
// (this benchmark started again as one colleague) with his own connection
// over loopback TCP, signed in as his own CRM user under an ordinary login
// (a member of the user role only, never of the administrators'), work for a
// fixed time on one server holding the contacts: open a contact's card,
// change and save a field of it (the card's save with its check that the
// stored value is still the one shown), open the card's page tab, search
// all fields, run a saved filter into the main grid, file a batch of
// letters. The colleagues are of three roles, each denied a quarter of the
// folders and given field rights ("Сумма" hidden from one role, read only
// for another), so the row rules and the field rights run on every
// statement. Half of the saves go to a few contacts every colleague
// shares: a colleague who saves over a newer value of another's is asked
// (and keeps the other's value); every such conflict is counted and every
// save is checked against the change journal, so that no value is lost
// unseen. Every other step opens a card. Between steps a colleague thinks a
// while (a random time about the mean given), and types a save for a
// quarter of it, as people at their own computers do.
// The baseline is the same team, the same logins, roles and schedule, each
// step one hand-written statement on the same kind of connection (plans
// printed and checked to read through the index each question needs; see
// HandWritten for the login each runs on).
// With --server-cores LIST the server (the postmaster and every process of
// it) runs on those cores and the colleagues' programs on the others; the
// layout is printed. Prints the 95th percentile of each step's time and the
// steps done per second of both sides at each N, the conflicts reported,
// checks that every save is stored or reported and that no step failed,
// and ends with "ratio X": the 95th percentile of the card's opening with
// the most colleagues, ours over the baseline's.
//
//   team_bench [contacts = 20000] [seconds = 5] [think ms = 1000] [most colleagues = 50] [--server-cores 0-1]
//
// (the full run: team_bench 100000 120 4000 --server-cores 0-1)
//   team_bench --colleague SIDE DATABASE LOGIN USER ROLE SLOT COLLEAGUES START_MS SECONDS THINK_MS CONTACTS PAGE TAG
//
// Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database of its own.
#include "bench/BenchGrid.h"
#include "bench/BenchSupport.h"
#include "card/CardElements.h"
#include "card/CardPageTab.h"
#include "card/ContactCardWindow.h"
#include "contacts/QuickFind.h"
#include "mail/MailStore.h"
#include "mail/harvest/MailHarvest.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/BlendedLinesStyle.h"
#include "reports/FilterRun.h"
#include "shell/Abort.h"
#include "shell/HelperModule.h"
#include "shell/LoginCore.h"
#include "shell/Session.h"
#include "shell/MessageWindows.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QDateTime>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <libpq-fe.h>
#include <sched.h>
#include <iterator>
#include <map>

namespace {

const char* const kPassword = "team-pw";
const char* const kSteps[] = {"card", "save", "page", "search", "filter", "letters"};
// A colleague's round of work: every other step opens a card, the most
// frequent thing people do, between the others in turn.
constexpr int kSchedule[] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5};
constexpr int kScheduleLength = int(std::size(kSchedule));
constexpr int kFolders = 20;
constexpr int kPageRowsPerContact = 2;
constexpr int kRoles = 3;
constexpr int kSharedContacts = 5;

// Contact g lies in folder g % kFolders (tree id 2 + that). Role r is
// denied the folders whose number leaves r + 1 when divided by four: a
// quarter of the contacts. Folder 0 is open to every role: it holds the
// contacts all colleagues save (20, 40, ...).
bool folderDenied(int role, int folder) { return folder % 4 == role + 1; }
bool contactVisible(int role, int contact) { return !folderDenied(role, contact % kFolders); }
int sharedContact(int i) { return kFolders * (i + 1); }
bool isShared(int contact) { return contact % kFolders == 0 && contact <= sharedContact(kSharedContacts - 1); }
// "Сумма" (Edit3) is hidden from role 0 and read only for role 1.
bool sumHidden(int role) { return role == 0; }
// The three digits of colleague k's filter ("Улица" contains them): those
// of a contact his role sees, so that it finds one (one in a thousand).
QString filterDigits(int k, int role)
{
    int contact = 100 + k;
    while (!contactVisible(role, contact))
        ++contact;
    return QString::number(contact % 1000);
}
// The denied folders of a role, written out.
QString deniedFolders(int role)
{
    QStringList denied;
    for (int f = 0; f < kFolders; ++f)
        if (folderDenied(role, f))
            denied << QString::number(2 + f);
    return denied.join(QLatin1Char(','));
}

// ---- The data: contacts with four fields, a card design, a page, a filter
// of each colleague, three roles with folder and field rights and an
// ordinary login for each colleague.

struct TeamData {
    QString page;
    QList<int> users;      // CRM user of each colleague
    QList<int> roles;      // his role's number (0..kRoles-1)
    QStringList logins;    // the owner's login (see HandWritten::search), then each colleague's
    QString login(int slot) const { return logins.at(slot + 1); }
};

TeamData buildData(db::Connection& c, int contacts, int colleagues, const QString& loginStem)
{
    TeamData data;
    QStringList pageColumns, pageValues;
    // Contacts of default values and a page of six columns over them.
    const QString page = data.page = bench::makePageFields(c, contacts, 6, &pageColumns, &pageValues);
    db::Query p(c, QStringLiteral("exec Insert_New_Page :@n, 'Сделки', 1, 0, 1"));
    p.setParam(QStringLiteral("n"), page);
    p.execSQL();
    struct Field { const char* column; const char* type; const char* caption; const char* value; };
    const Field fields[] = {
        {"Edit1", "varchar(250)", "Адрес", "'ул. Ленина, ' || g"},
        {"Edit2", "varchar(250)", "Улица", "'Улица ' || (g % 1000)"},
        {"Edit3", "double precision", "Сумма", "g * 1.5"},
        {"DateEdit4", "timestamp", "Дата", "timestamp '2020-01-01' + (g % 1000) * interval '1 hour'"},
    };
    QStringList sets;
    for (const Field& f : fields) {
        c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN %1 %2").arg(QLatin1String(f.column), QLatin1String(f.type)));
        c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('%1', '%2', 0)")
                   .arg(QLatin1String(f.column), QString::fromUtf8(f.caption)));
        sets << QStringLiteral("%1 = %2").arg(QLatin1String(f.column), QString::fromUtf8(f.value).replace(QLatin1String("g"), QLatin1String("id_contacts")));
    }
    c.exec(QStringLiteral("UPDATE Contacts SET %1").arg(sets.join(QStringLiteral(", "))));
    // The fields' search indexes, as a field added in the program gets them.
    c.exec(QStringLiteral("SELECT tarvix_contact_search_index()"));
    c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user, IntSort) OVERRIDING SYSTEM VALUE "
                          "SELECT 2 + g, 'Папка ' || g, 1, 1, g FROM generate_series(0, %1) g").arg(kFolders - 1));
    c.exec(QStringLiteral("INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 2 + (id_contacts % %1), id_contacts "
                          "FROM Contacts").arg(kFolders));
    // The page's rows: the benchmark's own data, loaded in one statement
    // without the page's per-row rights trigger.
    c.exec(QStringLiteral("SET session_replication_role = replica"));
    c.exec(QStringLiteral("insert into %1 (id_contacts, id_user, daterecord, %2) "
                          "select 1 + (g % %3), 1, timestamp '2024-01-01' + (g % 300) * interval '1 day', %4 "
                          "from generate_series(1, %5) g")
               .arg(page.toLower(), pageColumns.join(QLatin1String(", ")))
               .arg(contacts)
               .arg(pageValues.join(QLatin1String(", ")))
               .arg(contacts * kPageRowsPerContact));
    c.exec(QStringLiteral("RESET session_replication_role"));
    // Letters filed before: one a contact.
    c.exec(QStringLiteral("INSERT INTO POST_POP3 (id_user, \"from\", \"to\", Subject, FromDateCreate, guid, MessageId) "
                          "SELECT 1, 'c' || g || '@team.bench', 'colleague0@team.bench', 'Письмо', "
                          "timestamp '2023-01-01' + g * interval '1 minute', md5(g::text), '<old.' || g || '@team.bench>' "
                          "FROM generate_series(1, %1) g").arg(contacts));

    // The roles: a quarter of the folders denied, every field but "Сумма"
    // writable, the page shown.
    QList<int> roleIds;
    for (int r = 0; r < kRoles; ++r) {
        db::Query role(c, QStringLiteral("SELECT INSERT_ROLE(:@n) AS id"));
        const int id = role.bind(QStringLiteral("n"), QStringLiteral("Коллеги %1").arg(r + 1)).run()
                           .fieldByName(QStringLiteral("id")).toInt();
        roleIds << id;
        c.exec(QStringLiteral("INSERT INTO tTreeDen (id_tree, id_role, Den, ReadOnly) "
                              "SELECT t.id_tree, %1, CASE WHEN t.id_tree IN (%2) THEN 0 ELSE 1 END, 0 FROM tree t")
                   .arg(id).arg(deniedFolders(r)));
        c.exec(QStringLiteral("INSERT INTO tColumnRole (id_role, id_column, OnlyRead) SELECT %1, f.id, "
                              "CASE WHEN lower(trim(f.Field)) = 'edit3' THEN %2 ELSE 0 END FROM Field_Name f "
                              "WHERE %3 OR lower(trim(f.Field)) <> 'edit3'")
                   .arg(id).arg(r == 1 ? 1 : 0).arg(sumHidden(r) ? QStringLiteral("false") : QStringLiteral("true")));
        c.exec(QStringLiteral("INSERT INTO tUserPage (id_role, id_page) SELECT %1, id FROM PageName WHERE lower(Name) = lower('%2')")
                   .arg(id).arg(page));
    }

    // The baseline's search and filter read the table on a login of its
    // owner's rights (see HandWritten::search), over the same loopback TCP.
    c.exec(QStringLiteral("DROP ROLE IF EXISTS %1_owner").arg(loginStem));
    c.exec(QStringLiteral("CREATE ROLE %1_owner LOGIN SUPERUSER PASSWORD '%2'").arg(loginStem, QLatin1String(kPassword)));
    data.logins << loginStem + QStringLiteral("_owner");

    // The colleagues: CRM users of those roles, each with the same card of
    // four fields and two captions, a saved filter and a login of his own.
    for (int k = 1; k <= colleagues; ++k) {
        db::Query user(c, QStringLiteral("SELECT CREATE_NEW_USER(:@name, :@pw, '', '', '', '', '', '', '', '') AS id"));
        user.setParam(QStringLiteral("name"), QStringLiteral("Коллега %1").arg(k));
        user.setParam(QStringLiteral("pw"), QString::fromLatin1(kPassword));
        const int id = user.run().fieldByName(QStringLiteral("id")).toInt();
        const int role = (k - 1) % kRoles;
        c.exec(QStringLiteral("DELETE FROM tUserRole WHERE id_user = %1; INSERT INTO tUserRole (id_user, id_role) VALUES (%1, %2)")
                   .arg(id).arg(roleIds.at(role)));
        const QString login = QStringLiteral("%1_%2").arg(loginStem).arg(k);
        c.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login));
        c.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE tarvix_user").arg(login, QLatin1String(kPassword)));
        data.users << id;
        data.roles << role;
        data.logins << login;
        c.exec(QStringLiteral(
                   "insert into contacts_design (Component, Name, NumberName, Field, X, Y, ID_USER, ColumnWidth, ShowButton, "
                   "ItIsNewElement, LinkGridLevel, LinkGridParent) values "
                   "('Edit', 'Edit', 1, 'Edit1', 10, 10, %1, 150, 0, 0, 0, 0), ('Edit', 'Edit', 2, 'Edit2', 10, 40, %1, 150, 0, 0, 0, 0), "
                   "('Edit', 'Edit', 3, 'Edit3', 10, 70, %1, 150, 0, 0, 0, 0), ('DateEdit', 'DateEdit', 1, 'DateEdit4', 10, 100, %1, 150, 0, 0, 0, 0), "
                   "('Label', 'Label', 1, 'Адрес', 240, 10, %1, 150, 0, 0, 0, 0), ('Label', 'Label', 2, 'Улица', 240, 40, %1, 150, 0, 0, 0, 0)")
                   .arg(id));
        c.exec(QStringLiteral("insert into component_position (id_user, id_component, X, Y, Width, Height, SizeText, Color, "
                              "FontColor, TabNumber, shapeX2, shapeY2) select %1, id, X, Y, 200, 24, 8, 16777215, 0, id, X + 200, "
                              "Y + 24 from contacts_design where id_user = %1").arg(id));
        // "Улица contains <three digits>" in all folders.
        const QString digits = filterDigits(k, role);
        db::Query name(c, QStringLiteral("insert into FILTERS_NAME (name, create_date, id_user) values (:@n, now(), %1) "
                                         "returning id_filtersname").arg(id));
        name.setParam(QStringLiteral("n"), QStringLiteral("Улицы с %1").arg(digits));
        const int filter = name.run().fieldByName(QStringLiteral("id_filtersname")).toInt();
        db::Query step(c, QStringLiteral("exec INSERT_STRINGFILTERS :@f, 'Улица', 9, :@cr, 'И (все условия)', 0, 1, :@u, -1, '', :@out OUTPUT"));
        step.setParam(QStringLiteral("f"), filter);
        step.setParam(QStringLiteral("cr"), QStringLiteral("'%1'").arg(digits));
        step.setParam(QStringLiteral("u"), id);
        step.setParam(QStringLiteral("out"), 0);
        step.execSQL();
        db::Query makes(c, QStringLiteral("exec FILTERS_MAKES :@f, :@err OUTPUT"));
        makes.setParam(QStringLiteral("f"), filter);
        makes.setParam(QStringLiteral("err"), 0);
        makes.execSQL();
    }
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    c.exec(QStringLiteral("ANALYZE"));
    return data;
}

// ---- One colleague: the program's windows on a connection of his own, or
// the baseline's hand-written statements on the same kind of connection.

struct Colleague {
    int user = 0, role = 0, slot = 0, colleagues = 1, contacts = 0, thinkMs = 0;
    QString page, tag;
    QRandomGenerator random;
    QString failure;                  // what the program told the user during the step
    bool conflict = false;            // the save met a colleague's newer value and said so
    int serial = 0;
    int lastContact = 0;              // the contact the card shows
    qint64 startMs = 0;               // the round's common start: its letters are its own

    int anyContact()
    {
        for (;;) {
            const int id = 1 + int(random.bounded(contacts));
            if (contactVisible(role, id))
                return id;
        }
    }
    // Half of the saves go to the contacts every colleague shares, the rest
    // to his own: those whose number leaves his slot when divided by the
    // number of colleagues.
    int saveTarget()
    {
        if (random.bounded(2) == 0)
            return sharedContact(int(random.bounded(kSharedContacts)));
        const int own = (contacts - 1 - slot) / colleagues + 1;
        for (;;) {
            const int id = 1 + slot + colleagues * int(random.bounded(own));
            if (contactVisible(role, id) && !isShared(id))
                return id;
        }
    }
    QString nextValue() { return QStringLiteral("Коллега %1 (%2), запись %3").arg(slot).arg(tag).arg(++serial); }
    // The user types his value: a quarter of his thinking, the program's
    // events running meanwhile.
    void typing()
    {
        const qint64 wake = QDateTime::currentMSecsSinceEpoch() + thinkMs / 4;
        while (QDateTime::currentMSecsSinceEpoch() < wake) {
            QApplication::processEvents();
            QThread::msleep(std::min<qint64>(20, std::max<qint64>(1, wake - QDateTime::currentMSecsSinceEpoch())));
        }
    }
};

// A save's outcome for the team's check: stored over `shown`, or a
// colleague's newer value reported.
void printStored(int contact, const QString& shown, const QString& value)
{
    std::printf("stored\t%d\t%s\t%s\n", contact, qPrintable(shown), qPrintable(value));
}

void printConflict(int contact)
{
    std::printf("conflict\t%d\n", contact);
}

ContactCardWindow* showCard(Colleague& me, int contact)
{
    if (ContactCardWindow* card = ContactCardWindow::instance())
        card->hide();
    QApplication::processEvents();
    ContactCardWindow* card = ContactCardWindow::openCard(contact);
    bench::untilPainted(card);
    me.lastContact = contact;
    return card;
}

// Letters of a step: ten new ones to this colleague, each of its own moment
// (the store also knows a letter again by its sender, addressee and date).
QList<mail::LetterRow> newLetters(Colleague& me)
{
    QList<mail::LetterRow> letters;
    const QDateTime batch = QDateTime::fromMSecsSinceEpoch(me.startMs).addSecs(qint64(++me.serial) * 10);
    for (int i = 0; i < 10; ++i) {
        mail::LetterRow l;
        l.from = QStringLiteral("c%1@team.bench").arg(me.anyContact());
        l.to = QStringLiteral("colleague%1@team.bench").arg(me.slot);
        l.subject = QStringLiteral("Письмо %1").arg(i);
        l.date = batch.addSecs(i);
        l.guid = mail::newGuid();
        l.idUser = me.user;
        l.messageId = QStringLiteral("<%1.%2.%3.%4.%5@team.bench>").arg(me.tag).arg(me.startMs).arg(me.user).arg(me.serial).arg(i);
        letters << l;
    }
    return letters;
}

// One step; its failure, if any, is left in `me.failure`. A step whose own
// clock starts inside it (the save, once the card shows the contact and
// the user has typed) returns its microseconds, the others -1.
qint64 runStep(Colleague& me, int step, ContactFinder& finder)
{
    switch (step) {
    case 0:
        showCard(me, me.anyContact());
        break;
    case 1: {
        const int contact = me.saveTarget();
        // The card is open on the contact before the user types.
        ContactCardWindow* card = showCard(me, contact);
        auto* edit = qobject_cast<CardButtonEdit*>(card->element(QStringLiteral("Edit1")));
        if (!edit) {
            me.failure = QStringLiteral("the card has no Edit1");
            return -1;
        }
        // The user enters the field and types: a colleague's save meanwhile
        // leaves the field as shown (the card refreshes no field being
        // typed), so the save meets it and asks.
        const QString shown = edit->text();
        const QString value = me.nextValue();
        card->editEntered(edit);
        me.typing();
        me.conflict = false;
        QElapsedTimer t;
        t.start();
        edit->setText(value);
        card->buttonEditLeft(edit);
        const qint64 us = t.nsecsElapsed() / 1000;
        if (me.conflict)
            printConflict(contact);
        else if (me.failure.isEmpty())
            printStored(contact, shown, value);
        return us;
    }
    case 2: {
        ContactCardWindow* card = ContactCardWindow::instance();
        if (!card)
            card = showCard(me, me.anyContact());
        card->showPage(me.page);
        QApplication::processEvents();
        auto* tab = card->findChild<CardPageTab*>(me.page);
        if (!tab || !tab->model() || tab->model()->rowCount() < 1)
            me.failure = QStringLiteral("the page tab shows no rows");
        card->showPage(QStringLiteral("tabsheetContactsInfo"));
        break;
    }
    case 3: {
        const db::ResultPtr rows = finder.runSearch(QStringLiteral("exec SELECT_FULLFIND :@id_user, :@Value"),
                                                    {{QStringLiteral("id_user"), currentUserId},
                                                     {QStringLiteral("Value"), QStringLiteral("*Улица %1*").arg(me.anyContact() % 1000)}});
        if (!rows || rows->rowCount() < 1)
            me.failure = QStringLiteral("the search found nothing");
        break;
    }
    case 4: {
        db::Query mine(session::connection(), QStringLiteral("select min(id_filtersname) as id from FILTERS_NAME where id_user = :@u"));
        const int filter = mine.bind(QStringLiteral("u"), currentUserId).run().fieldByName(QStringLiteral("id")).toInt();
        if (!FilterRun::runAndShow(filter) && me.failure.isEmpty())
            me.failure = QStringLiteral("the filter showed nothing");
        break;
    }
    case 5: {
        const QList<mail::LetterRow> letters = newLetters(me);
        const QList<mail::InsertedLetter> filed = mail::insertLetters(session::connection(), letters);
        if (filed.size() != letters.size() || std::any_of(filed.begin(), filed.end(), [](const auto& f) { return !f.isNew; }))
            me.failure = QStringLiteral("a letter was not filed as new");
        break;
    }
    }
    return -1;
}

// ---- The baseline: each step one hand-written statement.

// The statements of the baseline, with their values written in (quoted by
// the server's client library), so that their plans can be printed as run.
// The user's login reads the contacts and letters through views that hold
// his rights, whose rules keep a point look-up or a value's test from the
// index (a card's row costs a pass over the links of every folder closed to
// him): the statements of contacts and letters run on a login of the
// tables' owner over the same loopback TCP, with the colleague's folder
// rights and fields written out; the page's rows are read on his own login
// (their rules look each row up through indexes).
class HandWritten {
public:
    HandWritten(PGconn* pg, int role, const QString& page, const QStringList& pageColumns)
        : m_pg(pg), m_role(role), m_page(page), m_pageColumns(pageColumns)
    {
    }

    QByteArray literal(const QString& v) const
    {
        const QByteArray u = v.toUtf8();
        char* q = PQescapeLiteral(m_pg, u.constData(), size_t(u.size()));
        const QByteArray out(q ? q : "NULL");
        PQfreemem(q);
        return out;
    }
    // The card's fields the role sees.
    QByteArray fields() const
    {
        return sumHidden(m_role) ? "k.id_contacts, k.Edit1, k.Edit2, k.DateEdit4"
                                 : "k.id_contacts, k.Edit1, k.Edit2, k.Edit3, k.DateEdit4";
    }
    QByteArray card(int contact) const
    {
        return "SELECT " + fields() + " FROM Contacts k WHERE k.id_contacts = " + QByteArray::number(contact) + inHisFolders();
    }
    // The value written only where the stored one is still the shown one,
    // and the change journalled (through the journal's routine: the user
    // role may not write the journal itself).
    QByteArray save(int contact, const QString& shown, const QString& value, int user) const
    {
        const QByteArray id = QByteArray::number(contact);
        return "WITH u AS (UPDATE Contacts k SET Edit1 = " + literal(value) + " WHERE k.id_contacts = " + id
               + " AND k.Edit1 IS NOT DISTINCT FROM " + literal(shown) + inHisFolders() + " RETURNING k.id_contacts) "
               + "SELECT JournalWrite('shadowing_contacts', jsonb_build_object('field', 'Edit1', 'user', "
               + QByteArray::number(user) + ", 'oldvalue', " + literal(shown) + "::text, 'newvalue', " + literal(value)
               + "::text, 'id_contacts', " + id + ", 'date', localtimestamp)) FROM u";
    }
    QByteArray page(int contact) const
    {
        return "SELECT p.id, p.id_contacts, p.daterecord, " + m_pageColumns.join(QStringLiteral(", ")).toUtf8() + " FROM "
               + m_page.toLower().toUtf8() + " p WHERE p.id_contacts = " + QByteArray::number(contact)
               + " ORDER BY p.daterecord DESC";
    }
    // Every text field holding the text, through their trigram indexes.
    QByteArray search(const QString& text) const
    {
        const QByteArray pattern = literal(QLatin1Char('%') + text.toLower() + QLatin1Char('%'));
        return "SELECT " + fields() + " FROM Contacts k WHERE (tarvix_text_key(k.Edit1::text) LIKE " + pattern
               + " OR tarvix_text_key(k.Edit2::text) LIKE " + pattern + ")" + inHisFolders() + " ORDER BY k.id_contacts";
    }
    QByteArray filter(const QString& digits) const
    {
        return "SELECT " + fields() + " FROM Contacts k WHERE tarvix_text_key(k.Edit2::text) LIKE "
               + literal(QLatin1Char('%') + digits + QLatin1Char('%')) + inHisFolders() + " ORDER BY k.id_contacts";
    }
    // A contact is hidden from him when every folder holding it is closed
    // to him.
    QByteArray inHisFolders() const
    {
        const QByteArray denied = deniedFolders(m_role).toUtf8();
        return " AND NOT (EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = k.id_contacts AND l.id_tree IN ("
               + denied + ")) AND NOT EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = k.id_contacts "
               "AND l.id_tree NOT IN (" + denied + ")))";
    }
    // The letters filed unless one of the same message id is stored
    // (through the store's index of the message ids' digests).
    QByteArray letters(const QList<mail::LetterRow>& rows) const
    {
        QStringList values;
        for (const mail::LetterRow& l : rows)
            values << QStringLiteral("(%1, %2, %3, %4, %5::timestamp, %6, %7)")
                          .arg(l.idUser)
                          .arg(QString::fromUtf8(literal(l.from)), QString::fromUtf8(literal(l.to)),
                               QString::fromUtf8(literal(l.subject)),
                               QString::fromUtf8(literal(l.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))),
                               QString::fromUtf8(literal(l.guid)), QString::fromUtf8(literal(l.messageId)));
        return "INSERT INTO POST_POP3 (id_user, \"from\", \"to\", Subject, FromDateCreate, guid, MessageId) "
               "SELECT v.* FROM (VALUES " + values.join(QStringLiteral(", ")).toUtf8() + ") v(u, f, t, s, d, g, m) "
               "WHERE NOT EXISTS (SELECT 1 FROM POST_POP3 p WHERE md5(lower(trim(coalesce(p.MessageId, '0')))) "
               "= md5(lower(trim(v.m)))) RETURNING id";
    }

private:
    PGconn* m_pg;
    int m_role;
    QString m_page;
    QStringList m_pageColumns;
};

// Runs a hand-written statement; its rows (at least `least`) or the
// failure in `me.failure`.
int runHandWritten(Colleague& me, PGconn* pg, const QByteArray& sql, int least = 1)
{
    PGresult* res = PQexec(pg, sql.constData());
    const ExecStatusType status = PQresultStatus(res);
    const int rows = status == PGRES_TUPLES_OK ? PQntuples(res) : -1;
    if (rows < 0)
        me.failure = QString::fromUtf8(PQresultErrorMessage(res)).simplified();
    else if (rows < least)
        me.failure = QStringLiteral("the statement found %1 rows").arg(rows);
    PQclear(res);
    return rows;
}

QString shownValue(Colleague& me, PGconn* pg, int contact)
{
    PGresult* res = PQexec(pg, QByteArray("SELECT Edit1 FROM Contacts WHERE id_contacts = " + QByteArray::number(contact)).constData());
    QString v;
    if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1)
        v = QString::fromUtf8(PQgetvalue(res, 0, 0));
    else
        me.failure = QStringLiteral("the contact's value could not be read");
    PQclear(res);
    return v;
}

// `pg` is the colleague's connection, `owner` one of the tables' owner
// (see HandWritten::search).
qint64 runHandWrittenStep(Colleague& me, int step, PGconn* pg, PGconn* owner, const HandWritten& sql)
{
    switch (step) {
    case 0:
        me.lastContact = me.anyContact();
        runHandWritten(me, owner, sql.card(me.lastContact));
        break;
    case 1: {
        const int contact = me.lastContact = me.saveTarget();
        runHandWritten(me, owner, sql.card(contact));
        const QString shown = shownValue(me, owner, contact);
        const QString value = me.nextValue();
        me.typing();
        const bench::Clock clock;
        const int rows = runHandWritten(me, owner, sql.save(contact, shown, value, me.user), 0);
        const qint64 us = clock.us();
        if (rows == 0)
            printConflict(contact);
        else if (rows == 1 && me.failure.isEmpty())
            printStored(contact, shown, value);
        return us;
    }
    case 2:
        if (me.lastContact == 0)
            me.lastContact = me.anyContact();
        runHandWritten(me, pg, sql.page(me.lastContact));
        break;
    case 3:
        runHandWritten(me, owner, sql.search(QStringLiteral("Улица %1").arg(me.anyContact() % 1000)));
        break;
    case 4:
        runHandWritten(me, owner, sql.filter(filterDigits(me.slot + 1, me.role)));
        break;
    case 5: {
        const QList<mail::LetterRow> letters = newLetters(me);
        if (runHandWritten(me, owner, sql.letters(letters)) != letters.size() && me.failure.isEmpty())
            me.failure = QStringLiteral("a letter was not filed as new");
        break;
    }
    }
    return -1;
}

// The colleague's steps until the round's end, each printed as
// "step NAME MICROSECONDS" or "fail NAME WHY".
template <class Step>
void workUntil(Colleague& me, qint64 endMs, Step&& runOne)
{
    while (QDateTime::currentMSecsSinceEpoch() < me.startMs)
        QThread::msleep(std::min<qint64>(50, me.startMs - QDateTime::currentMSecsSinceEpoch()));
    for (int n = me.slot; QDateTime::currentMSecsSinceEpoch() < endMs; ++n) {
        const int step = kSchedule[n % kScheduleLength];
        me.failure.clear();
        QElapsedTimer t;
        t.start();
        qint64 own = -1;
        try {
            own = runOne(step);
        } catch (const db::DbError& e) {
            me.failure = e.message().simplified();
        } catch (const EAbort&) {
            if (me.failure.isEmpty())
                me.failure = QStringLiteral("the step was aborted");
        }
        const qint64 us = own >= 0 ? own : t.nsecsElapsed() / 1000;
        if (!me.failure.isEmpty())
            std::printf("fail %s %s\n", kSteps[step], qPrintable(me.failure));
        else
            std::printf("step %s %lld\n", kSteps[step], us);
        // Thinking: half to one and a half times the mean.
        const qint64 think = me.thinkMs / 2 + qint64(me.random.bounded(me.thinkMs + 1));
        const qint64 wake = std::min(endMs, QDateTime::currentMSecsSinceEpoch() + think);
        while (QDateTime::currentMSecsSinceEpoch() < wake) {
            QApplication::processEvents();
            QThread::msleep(std::min<qint64>(20, std::max<qint64>(1, wake - QDateTime::currentMSecsSinceEpoch())));
        }
    }
    std::fflush(stdout);
}

// The page's value columns as the data set made them ("1", "2"...).
QStringList pageColumnsOf(PGconn* pg, const QString& page)
{
    QStringList columns;
    PGresult* res = PQexec(pg, QByteArray("SELECT attname FROM pg_attribute WHERE attrelid = '" + page.toLower().toUtf8()
                                          + "'::regclass AND attnum > 0 AND NOT attisdropped AND attname ~ '^[0-9]+$' "
                                            "ORDER BY attnum").constData());
    for (int r = 0; PQresultStatus(res) == PGRES_TUPLES_OK && r < PQntuples(res); ++r)
        columns << QStringLiteral("p.\"%1\"").arg(QString::fromUtf8(PQgetvalue(res, r, 0)));
    PQclear(res);
    return columns;
}

// The owner's login made beside colleague `login`'s.
QString ownerLogin(const QString& login)
{
    return login.section(QLatin1Char('_'), 0, -2) + QStringLiteral("_owner");
}

db::ConnectParams colleagueParams(const QString& database, const QString& login)
{
    // Loopback TCP with the login's password, as a colleague's computer
    // reaches the server.
    db::ConnectParams params = bench::serverParams(database);
    params.host = QStringLiteral("127.0.0.1");
    params.user = login;
    params.password = QString::fromLatin1(kPassword);
    return params;
}

int colleagueMain(char** argv)
{
    Colleague me;
    const QByteArray side = argv[2];
    const QString database = QString::fromUtf8(argv[3]);
    const QString login = QString::fromUtf8(argv[4]);
    me.user = QByteArray(argv[5]).toInt();
    me.role = QByteArray(argv[6]).toInt();
    me.slot = QByteArray(argv[7]).toInt();
    me.colleagues = QByteArray(argv[8]).toInt();
    me.startMs = QByteArray(argv[9]).toLongLong();
    const qint64 endMs = me.startMs + 1000 * QByteArray(argv[10]).toLongLong();
    me.thinkMs = QByteArray(argv[11]).toInt();
    me.contacts = QByteArray(argv[12]).toInt();
    me.page = QString::fromUtf8(argv[13]);
    me.tag = QString::fromUtf8(argv[14]);
    me.random.seed(quint32(me.user * 7919 + me.slot));

    if (side == "raw") {
        db::Connection raw;
        raw.open(colleagueParams(database, login));
        if (login::passwordWrong(raw, QString::fromLatin1(kPassword), me.user)) {
            std::printf("fail sign-in the password was refused\n");
            return 1;
        }
        db::Connection owner;
        owner.open(colleagueParams(database, ownerLogin(login)));
        const HandWritten sql(raw.raw(), me.role, me.page, pageColumnsOf(raw.raw(), me.page));
        workUntil(me, endMs, [&](int step) { return runHandWrittenStep(me, step, raw.raw(), owner.raw(), sql); });
        return 0;
    }

    // What the program would show the user is the step's failure, except
    // the question about a colleague's newer value, which is the save's
    // conflict: it is answered "Нет", which keeps the colleague's value.
    setDialogResponder([&me](const DialogRequest& rq) {
        DialogReply r;
        r.result = rq.kind == DialogRequest::Kind::Message ? Answer::Ok : Answer::No;
        if (rq.kind != DialogRequest::Kind::Message && rq.text.contains(QStringLiteral("Пока вы редактировали"))) {
            me.conflict = true;
            return r;
        }
        if (me.failure.isEmpty())
            me.failure = rq.text.simplified().left(200);
        return r;
    });
    harvest::mailEnabled = false;
    new MainWindow;
    MainWindow::instance()->mainADOConnection.open(colleagueParams(database, login));
    if (login::passwordWrong(MainWindow::instance()->mainADOConnection, QString::fromLatin1(kPassword), me.user)) {
        std::printf("fail sign-in the password was refused\n");
        return 1;
    }
    currentUserId = me.user;
    session::refreshModuleSwitches();
    new shared::Module;
    // The quick search of the main window, let go before the window.
    auto finderHeld = std::make_unique<ContactFinder>(MainWindow::instance());
    ContactFinder& finder = *finderHeld;
    // The program started and its first card shown before the common start.
    showCard(me, me.anyContact());
    me.failure.clear();
    workUntil(me, endMs, [&](int step) { return runStep(me, step, finder); });
    finderHeld.reset();
    ContactCardWindow::freeCard(false);
    delete shared::Module::instance();
    delete MainWindow::instance();
    return 0;
}

// ---- The server's cores: the postmaster and its processes (those it
// starts later inherit them) on cores of their own.

QList<int> parseCores(const QString& list)
{
    QList<int> cores;
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList span = part.split(QLatin1Char('-'));
        bool a = false, b = true;
        const int from = span.value(0).toInt(&a);
        const int to = span.size() > 1 ? span.value(1).toInt(&b) : from;
        if (!a || !b || span.size() > 2 || from < 0 || to < from || to >= CPU_SETSIZE)
            return {};
        for (int c = from; c <= to; ++c)
            cores << c;
    }
    return cores;
}

QString coresText(const cpu_set_t& set)
{
    QStringList out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set))
            continue;
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        out << (last > c ? QStringLiteral("%1-%2").arg(c).arg(last) : QString::number(c));
        c = last;
    }
    return out.join(QLatin1Char(','));
}

// The postmaster's id and those of its processes.
QList<pid_t> serverProcesses(db::Connection& c)
{
    const QString dataDir = db::Query(c, QStringLiteral("SELECT current_setting('data_directory') AS d")).run()
                                .fieldByName(QStringLiteral("d")).toString();
    QFile pidFile(dataDir + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
    QList<pid_t> out{postmaster};
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid == postmaster)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold blanks.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && pid_t(rest.at(1).toInt()) == postmaster)
            out << pid;
    }
    return out;
}

// Puts the server on `serverCores` and this program (and so the colleagues'
// programs it starts) on the other cores it may use; prints the layout.
// False, with the reason on stderr, when it could not.
class CoreLayout {
public:
    bool pin(db::Connection& c, const QString& serverCores)
    {
        sched_getaffinity(0, sizeof m_all, &m_all);
        if (serverCores.isEmpty()) {
            std::printf("layout: the server and the colleagues' programs share cores %s (no --server-cores)\n",
                        qPrintable(coresText(m_all)));
            return true;
        }
        cpu_set_t server, others;
        CPU_ZERO(&server);
        others = m_all;
        const QList<int> cores = parseCores(serverCores);
        for (int core : cores) {
            if (!CPU_ISSET(core, &m_all)) {
                std::fprintf(stderr, "core %d is not one this program may use (%s)\n", core, qPrintable(coresText(m_all)));
                return false;
            }
            CPU_SET(core, &server);
            CPU_CLR(core, &others);
        }
        if (cores.isEmpty() || CPU_COUNT(&others) == 0) {
            std::fprintf(stderr, "--server-cores %s leaves no core to the colleagues (cores %s)\n", qPrintable(serverCores),
                         qPrintable(coresText(m_all)));
            return false;
        }
        m_c = &c;
        const QList<pid_t> pids = serverProcesses(c);
        if (pids.isEmpty()) {
            std::fprintf(stderr, "the server's processes were not found\n");
            return false;
        }
        for (pid_t pid : pids)
            if (sched_setaffinity(pid, sizeof server, &server) != 0) {
                std::fprintf(stderr, "the server's process %d could not be put on cores %s: %s\n", int(pid),
                             qPrintable(serverCores), std::strerror(errno));
                return false;
            }
        m_pinned = true;
        if (sched_setaffinity(0, sizeof others, &others) != 0) {
            std::fprintf(stderr, "this program could not be put on cores %s: %s\n", qPrintable(coresText(others)),
                         std::strerror(errno));
            return false;
        }
        std::printf("layout: the server (postmaster %d and its %d processes; new ones inherit) on cores %s, the "
                    "colleagues' programs and this one on cores %s\n",
                    int(pids.first()), int(pids.size() - 1), qPrintable(coresText(server)), qPrintable(coresText(others)));
        return true;
    }
    // The server back on every core this program started with.
    ~CoreLayout()
    {
        if (!m_pinned)
            return;
        try {
            for (pid_t pid : serverProcesses(*m_c))
                sched_setaffinity(pid, sizeof m_all, &m_all);
        } catch (const db::DbError&) {
            // The benchmark is over: a server left on its cores changes no figure.
        }
    }

private:
    cpu_set_t m_all;
    db::Connection* m_c = nullptr;
    bool m_pinned = false;
};

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// ---- The team: N colleagues started at once, their figures gathered.

struct SaveRecord {
    int contact = 0;
    QString shown, value;
};

struct Round {
    const char* side = "ours";
    int colleagues = 0;
    std::map<std::string, std::vector<qint64>> times;   // step -> microseconds
    QStringList failures;
    QList<SaveRecord> stored;
    QList<int> conflicts;
    int lost = 0;
    double seconds = 0;
    QString load;
};

qint64 percentile95(std::vector<qint64> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(0.95 * double(v.size())))];
}

Round runTeam(const char* side, const QString& database, const TeamData& data, int colleagues, int seconds, int thinkMs,
              int contacts)
{
    Round round;
    round.side = side;
    round.colleagues = colleagues;
    round.seconds = seconds;
    const QString tag = QStringLiteral("%1%2").arg(QLatin1String(side).left(1)).arg(colleagues);
    // Every program is up before the common start: about a fifth of a
    // second each, started side by side.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 4000 + 200 * colleagues;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int slot = 0; slot < colleagues; ++slot) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--colleague"), QLatin1String(side), database, data.login(slot),
                  QString::number(data.users.at(slot)), QString::number(data.roles.at(slot)), QString::number(slot),
                  QString::number(colleagues), QString::number(start), QString::number(seconds), QString::number(thinkMs),
                  QString::number(contacts), data.page, tag});
        programs.push_back(std::move(p));
    }
    for (int slot = 0; slot < colleagues; ++slot) {
        QProcess& p = *programs[size_t(slot)];
        const int waitMs = int(start - QDateTime::currentMSecsSinceEpoch()) + 1000 * seconds + 120000;
        if (!p.waitForFinished(std::max(waitMs, 1000))) {
            p.kill();
            p.waitForFinished(5000);
            round.failures << QStringLiteral("colleague %1 did not end").arg(slot);
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            round.failures << QStringLiteral("colleague %1 ended with %2").arg(slot).arg(p.exitCode());
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            const QList<QByteArray> fields = line.split('\t');
            if (parts.size() >= 3 && parts[0] == "step")
                round.times[parts[1].toStdString()].push_back(parts[2].toLongLong());
            else if (parts.size() >= 3 && parts[0] == "fail")
                round.failures << QStringLiteral("colleague %1, %2").arg(slot).arg(QString::fromUtf8(line.mid(5)));
            else if (fields.size() == 4 && fields[0] == "stored")
                round.stored << SaveRecord{fields[1].toInt(), QString::fromUtf8(fields[2]), QString::fromUtf8(fields[3])};
            else if (fields.size() == 2 && fields[0] == "conflict")
                round.conflicts << fields[1].toInt();
        }
    }
    round.load = loadAverage();
    return round;
}

// Saves of the round that were lost unseen: a save the program took as
// stored must be in the change journal as written over the value its card
// showed (a colleague's newer value it wrote over without asking would be
// the journal's old value instead), and each contact must hold the last
// value of its journal's chain. Prints the first few.
int lostSaves(db::Connection& c, const Round& round)
{
    QSet<int> contacts;
    for (const SaveRecord& s : round.stored)
        contacts.insert(s.contact);
    for (int contact : round.conflicts)
        contacts.insert(contact);
    QStringList ids;
    for (int id : contacts)
        ids << QString::number(id);
    db::Query j(c, QStringLiteral("select id_contacts, OldValue, NewValue from Shadowing_Contacts where lower(Field) = 'edit1' "
                                  "and id_contacts = any(string_to_array(:@ids, ',')::int[])"));
    j.setParam(QStringLiteral("ids"), ids.join(QLatin1Char(',')));
    j.open();
    QHash<QString, QString> oldOf;                 // new value -> the value it replaced
    QHash<int, QSet<QString>> olds, news;           // contact -> values of the journal
    for (j.first(); !j.eof(); j.next()) {
        const int id = j.fieldByName(QStringLiteral("id_contacts")).toInt();
        const QString oldValue = j.fieldByName(QStringLiteral("OldValue")).toString();
        const QString newValue = j.fieldByName(QStringLiteral("NewValue")).toString();
        oldOf.insert(newValue, oldValue);
        olds[id].insert(oldValue);
        news[id].insert(newValue);
    }
    int lost = 0;
    auto tell = [&lost](const QString& what) {
        if (++lost <= 5)
            std::fprintf(stderr, "%s\n", qPrintable(what));
    };
    for (const SaveRecord& s : round.stored) {
        if (!oldOf.contains(s.value))
            tell(QStringLiteral("contact %1: the save \"%2\" is not in the journal").arg(s.contact).arg(s.value));
        else if (oldOf.value(s.value) != s.shown)
            tell(QStringLiteral("contact %1: \"%2\" was written over \"%3\", not over \"%4\" the card showed")
                     .arg(s.contact).arg(s.value, oldOf.value(s.value), s.shown));
    }
    db::Query q(c, QStringLiteral("select id_contacts, Edit1 from Contacts where id_contacts = any(string_to_array(:@ids, ',')::int[])"));
    q.setParam(QStringLiteral("ids"), ids.join(QLatin1Char(',')));
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const int id = q.fieldByName(QStringLiteral("id_contacts")).toInt();
        const QString held = q.fieldByName(QStringLiteral("Edit1")).toString();
        const QSet<QString> ends = news.value(id) - olds.value(id);
        if (!news.value(id).isEmpty() && (ends.size() != 1 || !ends.contains(held)))
            tell(QStringLiteral("contact %1 holds \"%2\", not the last of its %3 journalled values").arg(id).arg(held)
                     .arg(news.value(id).size()));
    }
    return lost;
}

// The baseline's statements on a colleague's connection: each plan printed
// and checked to read through the index its question needs.
bool plansChecked(const QString& database, const TeamData& data)
{
    db::Connection raw;
    raw.open(colleagueParams(database, data.login(0)));
    if (login::passwordWrong(raw, QString::fromLatin1(kPassword), data.users.first())) {
        std::fprintf(stderr, "the first colleague could not sign in\n");
        return false;
    }
    PGconn* pg = raw.raw();
    const HandWritten sql(pg, data.roles.first(), data.page, pageColumnsOf(pg, data.page));
    db::Connection owner;
    owner.open(colleagueParams(database, data.logins.first()));
    // The indexes of a table whose first column is `column`.
    auto indexes = [&](const QString& table, const QString& column) {
        QList<QByteArray> names;
        db::Query q(raw, QStringLiteral("select i.indexrelid::regclass::text as name from pg_index i join pg_attribute a "
                                        "on a.attrelid = i.indrelid and a.attnum = i.indkey[0] "
                                        "where i.indrelid = cast(:@t as regclass) and a.attname = :@c"));
        q.bind(QStringLiteral("t"), table.toLower()).bind(QStringLiteral("c"), column.toLower()).open();
        for (q.first(); !q.eof(); q.next())
            names << q.fieldByName(QStringLiteral("name")).toString().toUtf8();
        return names;
    };
    const QList<QByteArray> contactKey = indexes(QStringLiteral("contacts"), QStringLiteral("id_contacts"));
    const QList<QByteArray> search{"contacts_search_edit1", "contacts_search_edit2"};
    mail::LetterRow letter;
    letter.idUser = data.users.first();
    letter.from = QStringLiteral("c1@team.bench");
    letter.to = QStringLiteral("colleague0@team.bench");
    letter.subject = QStringLiteral("Письмо");
    letter.date = QDateTime::currentDateTime();
    letter.guid = mail::newGuid();
    letter.messageId = QStringLiteral("<plan@team.bench>");
    return bench::planUsesIndex(owner.raw(), "card", sql.card(sharedContact(0)), contactKey)
           && bench::planUsesIndex(owner.raw(), "save", sql.save(sharedContact(0), QStringLiteral("a"), QStringLiteral("b"), 1), contactKey)
           && bench::planUsesIndex(pg, "page", sql.page(sharedContact(0)), indexes(data.page, QStringLiteral("id_contacts")))
           && bench::planUsesIndex(owner.raw(), "search", sql.search(QStringLiteral("Улица 123")), search)
           && bench::planUsesIndex(owner.raw(), "filter", sql.filter(QStringLiteral("123")), {"contacts_search_edit2"})
           && bench::planUsesIndex(owner.raw(), "letters", sql.letters({letter}),
                                   {"post_pop3_messageid_digest"});
}

int team(const bench::ThrowawayDatabase& db, int contacts, int seconds, int thinkMs, int most, const QString& serverCores);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 15 && QByteArray(argv[1]) == "--colleague") {
        bench::offscreenUnlessSet();
        QApplication app(argc, argv);
        BlendedLinesStyle::useOverFusion();
        bench::TemporarySettings settings;
        try {
            return colleagueMain(argv);
        } catch (const db::DbError& e) {
            std::printf("fail program %s\n", qPrintable(e.message().simplified()));
            return 1;
        }
    }
    // --server-cores LIST, wherever it stands, apart from the sizes.
    QString serverCores;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--server-cores" && i + 1 < argc) {
            serverCores = QString::fromLatin1(argv[++i]);
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = int(args.size());
    args.push_back(nullptr);
    const auto surroundings = bench::start<QCoreApplication>(count, args.data(), QStringLiteral("CRMbench_team"));
    if (!surroundings)
        return 2;
    const int contacts = bench::sizeArg(count, args.data(), 1, 20000);
    const int seconds = bench::sizeArg(count, args.data(), 2, 5);
    const int thinkMs = bench::sizeArg(count, args.data(), 3, 1000);
    const int most = bench::sizeArg(count, args.data(), 4, 50);
    try {
        return team(surroundings->database, contacts, seconds, thinkMs, most, serverCores);
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 1;
    }
}

namespace {

// The logins made for the run, dropped when it ends.
struct DroppedLogins {
    db::Connection& c;
    QStringList logins;
    ~DroppedLogins()
    {
        for (const QString& login : logins) {
            try {
                c.exec(QStringLiteral("DROP OWNED BY %1; DROP ROLE IF EXISTS %1").arg(login));
            } catch (const db::DbError& e) {
                // The benchmark is over: a login left behind changes no figure.
                std::fprintf(stderr, "login %s not dropped: %s\n", qPrintable(login), qPrintable(e.message()));
            }
        }
    }
};

void printRounds(const std::vector<Round>& rounds)
{
    std::printf("%-6s %-4s", "side", "N");
    for (const char* s : kSteps)
        std::printf(" %10s", s);
    std::printf(" %8s %6s %9s %5s %6s %s\n", "steps/s", "saves", "conflicts", "lost", "failed", "load");
    for (const Round& r : rounds) {
        std::printf("%-6s %-4d", r.side, r.colleagues);
        size_t steps = 0;
        for (const char* s : kSteps) {
            const auto it = r.times.find(s);
            const std::vector<qint64> none;
            const std::vector<qint64>& v = it == r.times.end() ? none : it->second;
            steps += v.size();
            std::printf(" %7.1f ms", percentile95(v) / 1000.0);
        }
        std::printf(" %8.1f %6d %9d %5d %6d %s\n", double(steps) / r.seconds, int(r.stored.size() + r.conflicts.size()),
                    int(r.conflicts.size()), r.lost, int(r.failures.size()), qPrintable(r.load));
    }
    std::printf("(each step's 95th percentile; steps/s of the whole team; saves and the conflicts among them that the "
                "program or the statement reported, the colleague's value kept; load average after the round)\n");
}

int team(const bench::ThrowawayDatabase& db, int contacts, int seconds, int thinkMs, int most, const QString& serverCores)
{
    const QString database = db.params().database;
    db::Connection c;
    c.open(db.params());
    QElapsedTimer built;
    built.start();
    DroppedLogins dropped{c, {}};
    const TeamData data = buildData(c, contacts, most, QStringLiteral("tx_team_%1").arg(QCoreApplication::applicationPid()));
    dropped.logins = data.logins;
    std::printf("%d contacts, %d page rows, %d colleagues of %d roles (ordinary logins; each role denied %d of %d folders, "
                "\"Сумма\" hidden from one role and read only for another) made in %.1f s; %d s a round, %d ms thinking "
                "between steps; load average %s\n",
                contacts, contacts * kPageRowsPerContact, int(data.users.size()), kRoles, kFolders / 4, kFolders,
                built.elapsed() / 1000.0, seconds, thinkMs, qPrintable(loadAverage()));
    CoreLayout layout;
    if (!layout.pin(c, serverCores) || !plansChecked(database, data))
        return 1;

    std::vector<Round> rounds;
    bool sound = true;
    for (int n : {1, 10, 50}) {
        if (n > most)
            continue;
        for (const char* side : {"ours", "raw"}) {
            Round r = runTeam(side, database, data, n, seconds, thinkMs, contacts);
            r.lost = lostSaves(c, r);
            sound = sound && r.failures.isEmpty() && r.lost == 0;
            for (const QString& f : r.failures.mid(0, 10))
                std::fprintf(stderr, "%s N=%d: %s\n", side, n, qPrintable(f));
            rounds.push_back(std::move(r));
        }
    }
    printRounds(rounds);
    if (!sound || rounds.size() < 2) {
        std::fprintf(stderr, "a step failed or a save was lost\n");
        return 1;
    }
    auto cardP95 = [](const Round& r) { return percentile95(r.times.count("card") ? r.times.at("card") : std::vector<qint64>{}); };
    const Round& ours = rounds[rounds.size() - 2];
    const Round& raw = rounds.back();
    std::printf("card opening at %d colleagues: p95 %.1f ms against the hand-written statement's %.1f ms\n", ours.colleagues,
                cardP95(ours) / 1000.0, cardP95(raw) / 1000.0);
    bench::printRatio(bench::ratio(cardP95(ours), cardP95(raw)));
    return 0;
}

} // namespace
