// A team at once: N colleagues (N = 1, 10, 50), each a program of his own
// (this benchmark started again as one colleague) with his own connection,
// signed in as his own CRM user, work for a fixed time on one server holding
// the contacts: open a contact's card, change and save a field of it (the
// card's save with its check that the stored value is still the one shown),
// open the card's page tab, search all fields, run a saved filter into the
// main grid, file a batch of letters. Each step goes through the program's
// own windows and routines; every other step opens a card. Between steps a
// colleague thinks a while (a random time about the mean given), as people
// at their own computers do.
// Prints the 95th percentile of each step's time and the steps done per
// second at each N, checks that every save is stored and that no step
// failed, and ends with "ratio X": the 95th percentile of the card's opening
// with the most colleagues over that with one.
//
//   team_bench [contacts = 2000] [seconds = 5] [think ms = 1000] [most colleagues = 50]
//
// (the full run: team_bench 100000 120 4000, all of it, the server too, on four cores)
//   team_bench --colleague DATABASE USER SLOT COLLEAGUES START_MS SECONDS THINK_MS CONTACTS PAGE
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
#include <QDateTime>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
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

// ---- The data: contacts with four fields, a card design, a page, a filter
// of each colleague.

QString buildData(db::Connection& c, int contacts, int colleagues)
{
    QStringList pageColumns, pageValues;
    // Contacts of default values and a page of six columns over them.
    const QString page = bench::makePageFields(c, contacts, 6, &pageColumns, &pageValues);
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
    c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user, IntSort) OVERRIDING SYSTEM VALUE "
                          "SELECT 1 + g, 'Папка ' || g, 1, 1, g FROM generate_series(1, %1) g").arg(kFolders));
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

    // The colleagues: CRM users of the administrators' role, each with the
    // same card of four fields and two captions, and a saved filter.
    for (int k = 1; k <= colleagues; ++k) {
        db::Query user(c, QStringLiteral("SELECT CREATE_NEW_USER(:@name, :@pw, '', '', '', '', '', '', '', '') AS id"));
        user.setParam(QStringLiteral("name"), QStringLiteral("Коллега %1").arg(k));
        user.setParam(QStringLiteral("pw"), QString::fromLatin1(kPassword));
        const int id = user.run().fieldByName(QStringLiteral("id")).toInt();
        c.exec(QStringLiteral("DELETE FROM tUserRole WHERE id_user = %1; INSERT INTO tUserRole (id_user, id_role) VALUES (%1, 1)")
                   .arg(id));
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
        // "Улица contains <two digits>" in all folders: about one contact in
        // fifty.
        const QString digits = QString::number(10 + k % 90);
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
    return page;
}

// ---- One colleague: the program's windows on a connection of his own.

struct Colleague {
    int user = 0, slot = 0, colleagues = 1, contacts = 0;
    QString page;
    QRandomGenerator random;
    QString failure;                  // what the program told the user during the step
    QMap<int, QString> saved;         // contact -> the value this colleague saved last
    int serial = 0;
    qint64 startMs = 0;               // the round's common start: its letters are its own

    int anyContact() { return 1 + int(random.bounded(contacts)); }
    // The contacts this colleague saves: those whose number leaves his slot
    // when divided by the number of colleagues, so no two save one contact.
    int ownContact()
    {
        const int own = (contacts - 1 - slot) / colleagues + 1;
        return 1 + slot + colleagues * int(random.bounded(own));
    }
};

ContactCardWindow* showCard(int contact)
{
    if (ContactCardWindow* card = ContactCardWindow::instance())
        card->hide();
    QApplication::processEvents();
    ContactCardWindow* card = ContactCardWindow::openCard(contact);
    bench::untilPainted(card);
    return card;
}

// One step; its failure, if any, is left in `me.failure`. A step whose own
// clock starts inside it (the save, once the card shows the contact)
// returns its microseconds, the others -1.
qint64 runStep(Colleague& me, int step, ContactFinder& finder)
{
    switch (step) {
    case 0:
        showCard(me.anyContact());
        break;
    case 1: {
        const int contact = me.ownContact();
        // The card is open on the contact before the user types.
        ContactCardWindow* card = showCard(contact);
        auto* edit = qobject_cast<CardButtonEdit*>(card->element(QStringLiteral("Edit1")));
        if (!edit) {
            me.failure = QStringLiteral("the card has no Edit1");
            return -1;
        }
        const QString value = QStringLiteral("Коллега %1, запись %2").arg(me.slot).arg(++me.serial);
        QElapsedTimer t;
        t.start();
        card->editEntered(edit);
        edit->setText(value);
        card->buttonEditLeft(edit);
        const qint64 us = t.nsecsElapsed() / 1000;
        if (me.failure.isEmpty())
            me.saved.insert(contact, value);
        return us;
    }
    case 2: {
        ContactCardWindow* card = ContactCardWindow::instance();
        if (!card)
            card = showCard(me.anyContact());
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
                                                     {QStringLiteral("Value"), QStringLiteral("*Улица %1*").arg(me.random.bounded(1000))}});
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
        // Ten new letters to this colleague, each of its own moment: the store
        // also knows a letter again by its sender, addressee and date.
        QList<mail::LetterRow> letters;
        const QDateTime batch = QDateTime::fromMSecsSinceEpoch(me.startMs).addSecs(qint64(++me.serial) * 10);
        for (int i = 0; i < 10; ++i) {
            mail::LetterRow l;
            l.from = QStringLiteral("c%1@team.bench").arg(me.anyContact());
            l.to = QStringLiteral("colleague%1@team.bench").arg(me.slot);
            l.subject = QStringLiteral("Письмо %1").arg(i);
            l.date = batch.addSecs(i);
            l.guid = mail::newGuid();
            l.idUser = currentUserId;
            l.messageId = QStringLiteral("<%1.%2.%3.%4@team.bench>").arg(me.startMs).arg(me.user).arg(me.serial).arg(i);
            letters << l;
        }
        const QList<mail::InsertedLetter> filed = mail::insertLetters(session::connection(), letters);
        if (filed.size() != letters.size() || std::any_of(filed.begin(), filed.end(), [](const auto& f) { return !f.isNew; }))
            me.failure = QStringLiteral("a letter was not filed as new");
        break;
    }
    }
    return -1;
}

int colleagueMain(char** argv)
{
    Colleague me;
    const QString database = QString::fromUtf8(argv[2]);
    me.user = QByteArray(argv[3]).toInt();
    me.slot = QByteArray(argv[4]).toInt();
    me.colleagues = QByteArray(argv[5]).toInt();
    const qint64 startMs = me.startMs = QByteArray(argv[6]).toLongLong();
    const qint64 endMs = startMs + 1000 * QByteArray(argv[7]).toLongLong();
    const int thinkMs = QByteArray(argv[8]).toInt();
    me.contacts = QByteArray(argv[9]).toInt();
    me.page = QString::fromUtf8(argv[10]);
    me.random.seed(quint32(me.user * 7919 + me.slot));

    // What the program would show the user is the step's failure; a
    // question is answered "Нет", which keeps what is stored.
    setDialogResponder([&me](const DialogRequest& rq) {
        if (me.failure.isEmpty())
            me.failure = rq.text.simplified().left(200);
        DialogReply r;
        r.result = rq.kind == DialogRequest::Kind::Message ? Answer::Ok : Answer::No;
        return r;
    });
    harvest::mailEnabled = false;
    new MainWindow;
    MainWindow::instance()->mainADOConnection.open(bench::serverParams(database));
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
    showCard(me.anyContact());
    me.failure.clear();
    while (QDateTime::currentMSecsSinceEpoch() < startMs)
        QThread::msleep(std::min<qint64>(50, startMs - QDateTime::currentMSecsSinceEpoch()));

    for (int n = me.slot; QDateTime::currentMSecsSinceEpoch() < endMs; ++n) {
        const int step = kSchedule[n % kScheduleLength];
        me.failure.clear();
        QElapsedTimer t;
        t.start();
        qint64 own = -1;
        try {
            own = runStep(me, step, finder);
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
        const qint64 think = thinkMs / 2 + qint64(me.random.bounded(thinkMs + 1));
        const qint64 wake = std::min(endMs, QDateTime::currentMSecsSinceEpoch() + think);
        while (QDateTime::currentMSecsSinceEpoch() < wake) {
            QApplication::processEvents();
            QThread::msleep(std::min<qint64>(20, std::max<qint64>(1, wake - QDateTime::currentMSecsSinceEpoch())));
        }
    }
    for (auto it = me.saved.begin(); it != me.saved.end(); ++it)
        std::printf("saved %d %s\n", it.key(), qPrintable(it.value()));
    std::fflush(stdout);
    finderHeld.reset();
    ContactCardWindow::freeCard(false);
    delete shared::Module::instance();
    delete MainWindow::instance();
    return 0;
}

// ---- The team: N colleagues started at once, their figures gathered.

struct Round {
    int colleagues = 0;
    std::map<std::string, std::vector<qint64>> times;   // step -> microseconds
    QStringList failures;
    QMap<int, QString> saved;
    int lost = 0;
    double seconds = 0;
};

qint64 percentile95(std::vector<qint64> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(0.95 * double(v.size())))];
}

Round runTeam(const QString& database, const QList<int>& users, int colleagues, int seconds, int thinkMs, int contacts,
              const QString& page)
{
    Round round;
    round.colleagues = colleagues;
    round.seconds = seconds;
    // Every program is up before the common start: about a fifth of a
    // second each, started side by side.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 4000 + 200 * colleagues;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int slot = 0; slot < colleagues; ++slot) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--colleague"), database, QString::number(users.at(slot)), QString::number(slot),
                  QString::number(colleagues), QString::number(start), QString::number(seconds), QString::number(thinkMs),
                  QString::number(contacts), page});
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
            if (parts.size() >= 3 && parts[0] == "step")
                round.times[parts[1].toStdString()].push_back(parts[2].toLongLong());
            else if (parts.size() >= 3 && parts[0] == "fail")
                round.failures << QStringLiteral("colleague %1, %2").arg(slot).arg(QString::fromUtf8(line.mid(5)));
            else if (parts.size() >= 3 && parts[0] == "saved")
                round.saved.insert(parts[1].toInt(), QString::fromUtf8(line.trimmed().mid(6 + parts[1].size() + 1)));
        }
    }
    return round;
}

// Saves of the round that the table does not hold.
int lostSaves(db::Connection& c, const QMap<int, QString>& saved)
{
    int lost = 0;
    db::Query q(c, QStringLiteral("select id_contacts, Edit1 from Contacts where id_contacts = any(string_to_array(:@ids, ',')::int[])"));
    QStringList ids;
    for (auto it = saved.begin(); it != saved.end(); ++it)
        ids << QString::number(it.key());
    q.setParam(QStringLiteral("ids"), ids.join(QLatin1Char(',')));
    q.open();
    QMap<int, QString> stored;
    for (q.first(); !q.eof(); q.next())
        stored.insert(q.fieldByName(QStringLiteral("id_contacts")).toInt(), q.fieldByName(QStringLiteral("Edit1")).toString());
    for (auto it = saved.begin(); it != saved.end(); ++it)
        if (stored.value(it.key()) != it.value()) {
            if (++lost <= 5)
                std::fprintf(stderr, "contact %d holds \"%s\", a colleague saved \"%s\"\n", it.key(),
                             qPrintable(stored.value(it.key())), qPrintable(it.value()));
        }
    return lost;
}

int team(const bench::ThrowawayDatabase& db, int contacts, int seconds, int thinkMs, int most);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 11 && QByteArray(argv[1]) == "--colleague") {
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
    const auto surroundings = bench::start<QCoreApplication>(argc, argv, QStringLiteral("CRMbench_team"));
    if (!surroundings)
        return 2;
    const int contacts = bench::sizeArg(argc, argv, 1, 2000);
    const int seconds = bench::sizeArg(argc, argv, 2, 5);
    const int thinkMs = bench::sizeArg(argc, argv, 3, 1000);
    const int most = bench::sizeArg(argc, argv, 4, 50);
    try {
        return team(surroundings->database, contacts, seconds, thinkMs, most);
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 1;
    }
}

namespace {

int team(const bench::ThrowawayDatabase& db, int contacts, int seconds, int thinkMs, int most)
{
    const QString database = db.params().database;
    db::Connection c;
    c.open(db.params());
    QElapsedTimer built;
    built.start();
    const QString page = buildData(c, contacts, most);
    QList<int> users;
    {
        db::Query q(c, QStringLiteral("select id_user from tUser where name like 'Коллега %' order by id_user"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            users << q.fieldByName(QStringLiteral("id_user")).toInt();
    }
    std::printf("%d contacts, %d page rows, %d colleagues made in %.1f s; %d s a round, %d ms thinking between steps\n",
                contacts, contacts * kPageRowsPerContact, int(users.size()), built.elapsed() / 1000.0, seconds, thinkMs);

    std::vector<Round> rounds;
    bool sound = true;
    for (int n : {1, 10, 50}) {
        if (n > most)
            continue;
        Round r = runTeam(database, users, n, seconds, thinkMs, contacts, page);
        r.lost = lostSaves(c, r.saved);
        sound = sound && r.failures.isEmpty() && r.lost == 0;
        for (const QString& f : r.failures.mid(0, 10))
            std::fprintf(stderr, "N=%d: %s\n", n, qPrintable(f));
        rounds.push_back(std::move(r));
    }
    std::printf("%-10s", "N");
    for (const char* s : kSteps)
        std::printf(" %10s", s);
    std::printf(" %10s %8s %6s %6s\n", "steps/s", "saves", "lost", "failed");
    for (const Round& r : rounds) {
        std::printf("%-10d", r.colleagues);
        size_t steps = 0;
        for (const char* s : kSteps) {
            const auto it = r.times.find(s);
            const std::vector<qint64> none;
            const std::vector<qint64>& v = it == r.times.end() ? none : it->second;
            steps += v.size();
            std::printf(" %7.1f ms", percentile95(v) / 1000.0);
        }
        std::printf(" %10.1f %8d %6d %6d\n", double(steps) / r.seconds, int(r.saved.size()), r.lost, int(r.failures.size()));
    }
    std::printf("(each step's 95th percentile; steps/s of the whole team)\n");
    if (!sound || rounds.empty()) {
        std::fprintf(stderr, "a step failed or a save was lost\n");
        return 1;
    }
    auto cardP95 = [](const Round& r) { return percentile95(r.times.count("card") ? r.times.at("card") : std::vector<qint64>{}); };
    bench::printRatio(bench::ratio(cardP95(rounds.back()), cardP95(rounds.front())));
    return 0;
}

} // namespace
