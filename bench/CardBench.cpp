// Time to a filled contact card of 60 elements, and the statements it sends
// (listed), against the bare minimum: the design rows and the contact's row
// read with two plain statements, prepared and run once in the program's
// session beforehand as the card's are, and 60 plain edits filled with the
// values. Each side's window is closed outside its clock, and freed memory
// stays with the process (bench::keepFreedMemory), so that neither side
// pays for fresh pages the other is spared.
// First the card's first opening in a newly started program, where users
// meet it: each run is a new process of this benchmark (the main window
// started as after a login, its folder's rows shown and painted, then timed
// from the call to the painted card), the card and the baseline in
// turns; then the warm openings in this program, and the same once more
// through a loopback proxy of its own that adds 1 ms to every round trip, as
// a team server's network would. The card must show every value of the
// contact's row. The last line is "ratio X": the higher of the first and the
// warm opening's median ratio.
//
//   card_bench [contacts = 200]
//   card_bench --first card|baseline DATABASE   (one first opening, printed)

#include "bench/BenchGrid.h"
#include "bench/BenchSupport.h"
#include "bench/LatencyProxy.h"
#include "card/ContactCardWindow.h"
#include "card/ReadOnlyCardWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/BlendedLinesStyle.h"
#include "shell/ColleagueChanges.h"
#include "shell/MainWindow.h"
#include "tests/card/StatementCounter.h"
#include "sql/installer/SchemaInstaller.h"

#include "card/CardElements.h"
#include "contacts/ContactsWorkspace.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <tuple>
#include <libpq-fe.h>

namespace {

const int kRuns = bench::runs(20);
int kContacts = 200;

using Texts = std::vector<std::string>;

double ms(qint64 us)
{
    return double(us) / 1000.0;
}

// The statements sent, a batch of several (one round trip) with their number.
void list(const char* what, const Texts& texts)
{
    std::printf("statements of %s:\n", what);
    for (size_t i = 0; i < texts.size(); ++i) {
        int inBatch = 0;
        for (size_t at = texts[i].find(";\n"); at != std::string::npos; at = texts[i].find(";\n", at + 1))
            ++inBatch;
        if (inBatch > 1)
            std::printf("  %zu. a batch of %d: %.120s\n", i + 1, inBatch,
                        texts[i].substr(0, texts[i].find('\n')).c_str());
        else
            std::printf("  %zu. %.140s\n", i + 1, texts[i].c_str());
    }
}

void prepareSchema(db::Connection& c)
{
    schema::SchemaInstaller::install(c);
    // The columns the card reads, in case the upgrade of this build does not add them yet.
    c.exec(QStringLiteral(
        "ALTER TABLE contacts_design ADD COLUMN IF NOT EXISTS LinkGridLevel integer;"
        "ALTER TABLE contacts_design ADD COLUMN IF NOT EXISTS LinkGridParent integer;"
        "ALTER TABLE contacts_design ADD COLUMN IF NOT EXISTS SqlLabel varchar(4000);"
        "ALTER TABLE tColumnRole ADD COLUMN IF NOT EXISTS OnlyRead smallint;"));
    for (const char* name : {"PositionComponentX", "PositionComponentY", "SAVE_POSITION_FORMS",
                             "SELECT_FIELD_COMPONENT2", "fsSELECT_ShowBlanc", "SELECT_ShowBlanc"})
        c.exec(schema::SchemaInstaller::sqlSource(QStringLiteral("procedures/%1.sql").arg(QLatin1String(name))));
}

// 60 elements of user 1 over 30 contact fields, and the contacts.
void buildData(db::Connection& c)
{
    QStringList cols;
    for (int i = 1; i <= 12; ++i)
        cols << QStringLiteral("Edit%1 varchar(250) NOT NULL DEFAULT ''").arg(i);
    for (int i = 13; i <= 20; ++i)
        cols << QStringLiteral("Edit%1 double precision NOT NULL DEFAULT 0").arg(i);
    for (int i = 1; i <= 8; ++i)
        cols << QStringLiteral("DateEdit%1 timestamp NOT NULL DEFAULT '1900-01-01'").arg(i);
    for (int i = 1; i <= 6; ++i)
        cols << QStringLiteral("Memo%1 text NOT NULL DEFAULT ''").arg(i);
    for (const QString& col : cols) {
        const QString name = col.section(QLatin1Char(' '), 0, 0);
        c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN ") + col);
        c.exec(QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) values ('%1', 'Поле %1', 0)").arg(name));
    }
    struct Kind { const char* kind; int count; const char* field; };
    const Kind kinds[] = {{"Edit", 20, "Edit%1"}, {"DateEdit", 8, "DateEdit%1"}, {"TimeEdit", 6, "DateEdit%1"},
                          {"Memo", 6, "Memo%1"}, {"Label", 8, "Подпись %1"}, {"SqlLabel", 4, ""},
                          {"Shape", 4, ""}, {"Grid", 2, "Edit1"}, {"LinkGrid", 2, "Связи"}};
    int n = 0;
    for (const Kind& k : kinds)
        for (int i = 1; i <= k.count; ++i, ++n) {
            QString field = QString::fromUtf8(k.field);
            if (field.contains(QLatin1String("%1")))
                field = field.arg(i);
            c.exec(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, X, Y, ID_USER, "
                                  "ColumnWidth, ShowButton, ItIsNewElement, LinkGridLevel, LinkGridParent, SqlLabel) "
                                  "values ('%1', '%1', %2, '%3', %4, %5, 1, 150, 0, 0, 0, 0, %6)")
                       .arg(QLatin1String(k.kind)).arg(i).arg(field).arg(10 + (n % 4) * 220).arg(10 + (n / 4) * 28)
                       .arg(QLatin1String(k.kind) == QLatin1String("SqlLabel")
                                ? QStringLiteral("'select count(*) from Contacts where id_contacts <= :@id_contacts'")
                                : QStringLiteral("NULL")));
        }
    c.exec(QStringLiteral("insert into component_position (id_user, id_component, X, Y, Width, Height, SizeText, "
                          "Color, FontColor, TabNumber, shapeX2, shapeY2) "
                          "select 1, id, X, Y, 200, 24, 8, 16777215, 0, id, X + 200, Y + 24 from contacts_design"));
    // Every field of every contact holds a value of its own, so that the
    // check of the shown values covers each element.
    QStringList names, values;
    for (int i = 1; i <= 12; ++i)
        names << QStringLiteral("Edit%1").arg(i), values << QStringLiteral("'Поле %1 контакта ' || g").arg(i);
    for (int i = 13; i <= 20; ++i)
        names << QStringLiteral("Edit%1").arg(i), values << QStringLiteral("g * %1.5").arg(i);
    for (int i = 1; i <= 8; ++i)
        names << QStringLiteral("DateEdit%1").arg(i),
            values << QStringLiteral("timestamp '2024-01-01 08:15' + (g + %1) * interval '1 day 1 minute'").arg(i);
    for (int i = 1; i <= 6; ++i)
        names << QStringLiteral("Memo%1").arg(i), values << QStringLiteral("'Заметка %1 о контакте ' || g").arg(i);
    c.exec(QStringLiteral("insert into Contacts (%1) select %2 from generate_series(1, %3) g")
               .arg(names.join(QLatin1Char(',')), values.join(QLatin1Char(',')))
               .arg(kContacts));
    // The contacts in one folder under the root, where the user left the
    // main window: its start-up shows that folder's rows.
    c.exec(QStringLiteral("insert into tree (id_tree, name, id_parent, id_user, IntSort) overriding system value "
                          "values (2, 'Все', 1, 1, 1)"));
    c.exec(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (1, 1, 1, 0), (2, 1, 1, 0)"));
    c.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) select 2, id_contacts from Contacts"));
    c.exec(QStringLiteral("insert into position_forms (FormName, id_user, X, Y, Width, Height, FormOpen, "
                          "TreeListColumnId, intID_Contacts) values ('frmMain', 1, 0, 0, 1400, 900, 0, 2, 1)"));
    c.exec(QStringLiteral("select tarvix_reset_identities()"));
}

// Runs of either side start from a settled program: what the last run left
// to be deleted or handled later (the closed card's or the bare window's
// parts) is done before the clock starts, not in the next run's time.
void settle()
{
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// One opening of the card from no window, in microseconds.
qint64 openOnce(int idContacts)
{
    ContactCardWindow::freeCard(false);
    settle();
    QElapsedTimer t;
    t.start();
    bench::untilPainted(ContactCardWindow::openCard(idContacts));
    return t.nsecsElapsed() / 1000;
}

// One refill of the shown card for the next contact, in microseconds (the
// changed elements repaint themselves, not the window).
qint64 refillOnce(int idContacts)
{
    QElapsedTimer t;
    t.start();
    ContactCardWindow::openCard(idContacts);
    QApplication::processEvents();
    return t.nsecsElapsed() / 1000;
}

// The closed (hidden) card opened again for another contact: the window
// and its elements stay, only the values are read and filled.
qint64 reopenOnce(int idContacts)
{
    ContactCardWindow::instance()->hide();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    bench::untilPainted(ContactCardWindow::openCard(idContacts));
    return t.nsecsElapsed() / 1000;
}

// The statements of an opening and of a refill, counted outside the clock
// (the counter traces every message the connection sends and receives).
void countStatements(int* statements, int* refillStatements, Texts* openTexts = nullptr, Texts* refillTexts = nullptr)
{
    ContactCardWindow::freeCard(false);
    {
        StatementCounter counter(MainWindow::instance()->mainADOConnection.raw());
        ContactCardWindow::openCard(3);
        QApplication::processEvents();
        *statements = counter.stop();
        if (openTexts)
            *openTexts = counter.texts();
    }
    StatementCounter counter(MainWindow::instance()->mainADOConnection.raw());
    ContactCardWindow::openCard(4);
    QApplication::processEvents();
    *refillStatements = counter.stop();
    if (refillTexts)
        *refillTexts = counter.texts();
}

// The read-only card of a user opened on the contacts in turn: its best
// time, and the statements of one more opening counted outside the clock.
double readOnlyCard(int user, int* statements, Texts* texts = nullptr)
{
    currentUserId = user;
    std::vector<qint64> times;
    for (int run = 0; run < kRuns; ++run) {
        delete ReadOnlyCardWindow::instance();
        openContactId = 1 + run % kContacts;
        QElapsedTimer t;
        t.start();
        ReadOnlyCardWindow::pmCardOnlyReadClick();
        bench::untilPainted(ReadOnlyCardWindow::instance());
        times.push_back(t.nsecsElapsed() / 1000);
    }
    delete ReadOnlyCardWindow::instance();
    {
        StatementCounter counter(MainWindow::instance()->mainADOConnection.raw());
        ReadOnlyCardWindow::pmCardOnlyReadClick();
        QApplication::processEvents();
        *statements = counter.stop();
        if (texts)
            *texts = counter.texts();
    }
    delete ReadOnlyCardWindow::instance();
    currentUserId = 1;
    return ms(bench::best(times));
}

// User 2, an administrator, has one element of each kind the read-only
// card shows, placed and styled as user 1's.
void buildSmallDesign(db::Connection& c)
{
    c.exec(QStringLiteral("insert into tUser (id_user, name, password, \"delete\") values (2, 'small', '', 0)"));
    c.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (2, 1)"));
    c.exec(QStringLiteral(
        "with pick as (select distinct on (Component) * from contacts_design where id_user = 1 "
        "and Component in ('Edit', 'DateEdit', 'TimeEdit', 'Memo', 'Label', 'Shape', 'Grid', 'LinkGrid') "
        "order by Component, id), "
        "copied as (insert into contacts_design (Component, Name, NumberName, Field, X, Y, ID_USER, ColumnWidth, "
        "ShowButton, ItIsNewElement, LinkGridLevel, LinkGridParent) "
        "select Component, Name, NumberName, Field, X, Y, 2, ColumnWidth, ShowButton, 0, 0, 0 from pick returning id, X, Y) "
        "insert into component_position (id_user, id_component, X, Y, Width, Height, SizeText, Color, FontColor, "
        "TabNumber, shapeX2, shapeY2) select 2, id, X, Y, 200, 24, 8, 16777215, 0, id, X + 200, Y + 24 from copied"));
}

// The bare minimum's two reads, prepared in the session as the card's are:
// the design rows and the contact's row.
const char* const kBaseDesign = "tarvix_bench_card_design";
const char* const kBaseRow = "tarvix_bench_card_row";

PGresult* baselineRead(PGconn* pg, const char* name, const char* idContacts)
{
    return PQexecPrepared(pg, name, idContacts ? 1 : 0, idContacts ? &idContacts : nullptr, nullptr, nullptr, 0);
}

// Makes the program's session as warm for the bare minimum as for the card:
// its two reads prepared and run once (tables' descriptions read, plans
// made), as the card's first reads are prepared and run at the end of the
// start-up and its later openings read by name.
void prepareBaseline(PGconn* pg)
{
    const char* design = "select cd.Component, cd.Name || cd.NumberName as name, cd.Field, cp.X, cp.Y, "
                         "cp.Width, cp.Height from contacts_design cd left join component_position cp "
                         "on cp.id_component = cd.id where cd.id_user = 1 order by cd.id";
    for (const auto& [name, sql, params] : {std::tuple{kBaseDesign, design, 0},
                                            std::tuple{kBaseRow, "select * from Contacts where id_contacts = $1", 1}}) {
        PGresult* r = PQprepare(pg, name, sql, params, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            throw db::DbError(QString(), QString::fromUtf8(PQerrorMessage(pg)));
    }
    PQclear(baselineRead(pg, kBaseDesign, nullptr));
    PQclear(baselineRead(pg, kBaseRow, "1"));
}

// The bare minimum for one contact (its reads prepared: prepareBaseline), in
// microseconds, to the painted window; the window is closed after the clock
// has stopped, as the card is freed before its opening is timed.
qint64 baselineOnce(PGconn* pg, int idContacts)
{
    settle();
    QElapsedTimer t;
    t.start();
    const QByteArray id = QByteArray::number(idContacts);
    PGresult* design = baselineRead(pg, kBaseDesign, nullptr);
    PGresult* row = baselineRead(pg, kBaseRow, id.constData());
    if (PQresultStatus(design) != PGRES_TUPLES_OK || PQresultStatus(row) != PGRES_TUPLES_OK || PQntuples(row) != 1)
        throw db::DbError(QString(), QString::fromUtf8(PQerrorMessage(pg)));
    auto w = std::make_unique<QWidget>();
    w->resize(1355, 810);
    for (int i = 0; i < PQntuples(design); ++i) {
        auto* e = new QLineEdit(w.get());
        e->setObjectName(QString::fromUtf8(PQgetvalue(design, i, 1)));
        e->setGeometry(atoi(PQgetvalue(design, i, 3)), atoi(PQgetvalue(design, i, 4)),
                       atoi(PQgetvalue(design, i, 5)), atoi(PQgetvalue(design, i, 6)));
        const int col = PQfnumber(row, QByteArray(PQgetvalue(design, i, 2)).toLower().constData());
        e->setText(col >= 0 ? QString::fromUtf8(PQgetvalue(row, 0, col)) : QString());
    }
    w->show();
    bench::untilPainted(w.get());
    const qint64 us = t.nsecsElapsed() / 1000;
    PQclear(design);
    PQclear(row);
    return us;
}

// The opening and the baseline in turns, then the refills: best of each.
struct Figures {
    qint64 open = 0, openMedian = 0, base = 0, baseMedian = 0, refill = 0, reopen = 0;
};

Figures measure(PGconn* pg)
{
    std::vector<qint64> open, base, refill, reopen;
    for (int round = 0; round < 2 * kRuns; ++round) {
        const int id = 1 + round % kContacts;
        if (bench::rawTurn(round))
            base.push_back(baselineOnce(pg, id));
        else
            open.push_back(openOnce(id));
    }
    ContactCardWindow::openCard(1);
    QApplication::processEvents();
    for (int run = 0; run < kRuns; ++run)
        refill.push_back(refillOnce(2 + run % (kContacts - 1)));
    for (int run = 0; run < kRuns; ++run)
        reopen.push_back(reopenOnce(2 + (run + 7) % (kContacts - 1)));
    ContactCardWindow::freeCard(false);
    return {bench::best(open), bench::median(open), bench::best(base), bench::median(base), bench::best(refill),
            bench::best(reopen)};
}

// Every element of the shown card that holds a field against the contact's
// row read with bare libpq: texts as they are, numbers by value, dates as
// "dd.MM.yyyy" and times as "HH:mm". Prints the first differences; returns
// the values compared, -1 when one differs.
int cardShowsRow(PGconn* pg, int idContacts)
{
    const QByteArray sql = QByteArray("select * from Contacts where id_contacts = ") + QByteArray::number(idContacts);
    PGresult* row = PQexec(pg, sql.constData());
    PGresult* design = PQexec(pg, "select Component, Name || NumberName, Field from contacts_design where id_user = 1 "
                                  "and Component in ('Edit', 'DateEdit', 'TimeEdit', 'Memo')");
    const QLocale russian(QLocale::Russian);
    int compared = 0, differences = 0;
    for (int i = 0; i < PQntuples(design); ++i) {
        const QString kind = QString::fromUtf8(PQgetvalue(design, i, 0));
        const QString name = QString::fromUtf8(PQgetvalue(design, i, 1));
        const int col = PQfnumber(row, QByteArray(PQgetvalue(design, i, 2)).toLower().constData());
        QWidget* element = ContactCardWindow::instance()->element(name);
        if (col < 0 || !element) {
            std::fprintf(stderr, "element %s: %s\n", qPrintable(name), element ? "no field" : "not on the card");
            ++differences;
            continue;
        }
        const QString raw = QString::fromUtf8(PQgetvalue(row, 0, col));
        const auto* memo = qobject_cast<CardMemo*>(element);
        const auto* edit = qobject_cast<QLineEdit*>(element);
        const QString shown = memo ? memo->toPlainText() : edit ? edit->text() : QString();
        bool same = false;
        if (kind == QLatin1String("DateEdit") || kind == QLatin1String("TimeEdit")) {
            const QDateTime at = QDateTime::fromString(raw, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            same = shown == at.toString(kind == QLatin1String("DateEdit") ? QStringLiteral("dd.MM.yyyy")
                                                                         : QStringLiteral("HH:mm"));
        } else if (PQftype(row, col) == 701) {
            bool ok = false;
            same = russian.toDouble(shown, &ok) == raw.toDouble() && ok;
        } else {
            same = shown == raw;
        }
        ++compared;
        if (!same && ++differences <= 5)
            std::fprintf(stderr, "contact %d, %s: the card shows \"%s\", the row holds \"%s\"\n", idContacts,
                         qPrintable(name), qPrintable(shown), qPrintable(raw));
    }
    PQclear(design);
    PQclear(row);
    return differences == 0 && compared > 0 ? compared : -1;
}

// The main window's listener for colleagues' saves on its connection.
void listenAsTheMainWindow()
{
    ColleagueChanges::of(MainWindow::instance()->mainADOConnection, MainWindow::instance());
}

// The program as a user has it when he opens a card: the main window
// connected to `dbName` and listening for colleagues' saves, as it does once
// its grid is loaded (the listener then serves the card too and stays up
// while the program runs).
void startProgram(const QString& dbName)
{
    new MainWindow;
    MainWindow::instance()->mainADOConnection.open(bench::serverParams(dbName));
    currentUserId = 1;
    listenAsTheMainWindow();
}

// One first opening in this newly started program, connected to `dbName`:
// the card's (true) or the baseline's, in microseconds. The program starts
// as after a login: the main window with its contacts workspace, the
// company's list and folder tree read, then the window shown (its start-up
// runs, its grid shows the folder's rows and it listens for colleagues'
// saves) and painted. The card opens as soon as the window has painted: the
// earliest a user's double-click on a contact could come.
qint64 firstOpeningHere(const QString& dbName, bool card)
{
    auto* main = new MainWindow;
    installContactsWorkspace(main);
    main->mainADOConnection.open(bench::serverParams(dbName));
    currentUserId = 1;
    main->openDatabaseList();
    main->lcDB->setCurrentIndex(main->lcDB->findText(dbName.mid(3)));
    main->refreshTree();
    main->resize(1400, 900);
    main->show();
    bench::untilPainted(main);
    if (!main->gridOpen() || main->contactsGrid()->gridModel()->rowCount() == 0) {
        std::fprintf(stderr, "the main window shows no contacts (grid %s)\n", main->gridOpen() ? "open" : "closed");
        return -1;
    }
    if (!card)
        prepareBaseline(main->mainADOConnection.raw());
    const qint64 us = card ? openOnce(1) : baselineOnce(main->mainADOConnection.raw(), 1);
    if (card && cardShowsRow(main->mainADOConnection.raw(), 1) < 0)
        return -1;
    return us;
}


// The first openings, each in a new process of this program, in turns.
bench::Series firstOpenings(const QString& dbName)
{
    return bench::alternate(
        bench::runs(),
        [&](int) { return bench::firstUseInChild(dbName, "card"); },
        [&](int) { return bench::firstUseInChild(dbName, "baseline"); });
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::serverNamed())
        return 2;
    bench::keepFreedMemory();
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    BlendedLinesStyle::useOverFusion();   // as the program sets its widgets up
    QTemporaryDir settings;
    Registry::setFolder(settings.path());
    if (argc == 4 && QByteArray(argv[1]) == "--first") {
        return bench::firstUseChild(
            [&] { return firstOpeningHere(QString::fromUtf8(argv[3]), QByteArray(argv[2]) == "card"); });
    }
    kContacts = bench::sizeArg(argc, argv, 1, kContacts);

    const QString dbName = QStringLiteral("CRMbench_%1").arg(QCoreApplication::applicationPid());
    db::Connection admin;
    admin.open(bench::serverParams(QStringLiteral("postgres")));
    schema::SchemaInstaller::createEmptyDatabase(admin, dbName);
    int rc = 0;
    try {
        {
            db::Connection c;
            c.open(bench::serverParams(dbName));
            prepareSchema(c);
            buildData(c);
            buildSmallDesign(c);
            c.exec(QStringLiteral("ANALYZE"));
        }
        const bench::Series first = firstOpenings(dbName);
        if (std::count(first.ours.begin(), first.ours.end(), -1) + std::count(first.raw.begin(), first.raw.end(), -1) > 0
            || first.firstOurs < 0 || first.firstRaw < 0) {
            throw db::DbError(QString(), QStringLiteral("a first opening in a new program failed"));
        }
        startProgram(dbName);
        int stmts = 0, refillStmts = 0;
        Texts openTexts, refillTexts, roTexts;
        ContactCardWindow::openCard(1);   // warm-up: connection caches, fonts
        ContactCardWindow::freeCard(false);
        PGconn* pg = MainWindow::instance()->mainADOConnection.raw();
        PQclear(PQexec(pg, "select 1"));
        prepareBaseline(pg);
        baselineOnce(pg, 1);   // its warm-up: the bare window's first making
        countStatements(&stmts, &refillStmts, &openTexts, &refillTexts);
        const int elements = ContactCardWindow::instance()->surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size() - 1;
        const Figures near = measure(pg);
        // Outside the clock: the values of every fifth contact as the card shows them.
        qint64 valuesCompared = 0;
        for (int id = 1; id <= kContacts; id += 5) {
            ContactCardWindow::openCard(id);
            QApplication::processEvents();
            const int n = cardShowsRow(pg, id);
            if (n < 0)
                throw db::DbError(QString(), QStringLiteral("the card does not show the contact's row"));
            valuesCompared += n;
        }
        ContactCardWindow::freeCard(false);
        int roStmts = 0, roSmallStmts = 0;
        ReadOnlyCardWindow::pmCardOnlyReadClick();   // warm-up
        delete ReadOnlyCardWindow::instance();
        const double roMs = readOnlyCard(1, &roStmts, &roTexts);
        const double roSmallMs = readOnlyCard(2, &roSmallStmts);

        // The same through the proxy: 1 ms more per round trip.
        bench::LatencyProxy proxy(QStringLiteral("%1/.s.PGSQL.%2")
                                      .arg(qEnvironmentVariable("TARVIX_TEST_PGHOST"))
                                      .arg(qEnvironmentVariableIntValue("TARVIX_TEST_PGPORT") > 0
                                               ? qEnvironmentVariableIntValue("TARVIX_TEST_PGPORT") : 5432)
                                      .toStdString(),
                                  std::chrono::milliseconds(1));
        Figures far;
        double slowRoMs = 0;
        int slowStmts = 0, slowRefillStmts = 0, slowRoStmts = 0;
        if (proxy.port() > 0) {
            db::ConnectParams farParams = bench::serverParams(dbName);
            farParams.host = QStringLiteral("127.0.0.1");
            farParams.port = proxy.port();
            MainWindow::instance()->mainADOConnection.close();
            MainWindow::instance()->mainADOConnection.open(farParams);
            listenAsTheMainWindow();
            countStatements(&slowStmts, &slowRefillStmts);
            prepareBaseline(MainWindow::instance()->mainADOConnection.raw());
            baselineOnce(MainWindow::instance()->mainADOConnection.raw(), 1);
            far = measure(MainWindow::instance()->mainADOConnection.raw());
            slowRoMs = readOnlyCard(1, &slowRoStmts);
        }
        std::printf("elements on the card: %d\n", elements);
        list("the opening", openTexts);
        list("the refill", refillTexts);
        list("the read-only card", roTexts);
        std::printf("%d runs each, the opening and the baseline alternating; best (median)\n", kRuns);
        std::printf("open to a filled card: %.2f ms (%.2f), %d statements\n", ms(near.open), ms(near.openMedian), stmts);
        std::printf("refill of the shown card: %.2f ms, %d statements\n", ms(near.refill), refillStmts);
        std::printf("the closed card opened again (same design, its elements kept): %.2f ms\n", ms(near.reopen));
        std::printf("read-only card, 60 elements: %.2f ms, %d statements\n", roMs, roStmts);
        std::printf("read-only card, 8 elements: %.2f ms, %d statements%s\n", roSmallMs, roSmallStmts,
                    roStmts == roSmallStmts ? "" : " (differs: statements grow with the elements)");
        std::printf("baseline (2 prepared statements, 60 plain edits): %.2f ms (%.2f), 2 statements\n", ms(near.base),
                    ms(near.baseMedian));
        if (proxy.port() > 0) {
            std::printf("with 1 ms per round trip: open %.2f ms, refill %.2f ms, read-only %.2f ms, baseline %.2f ms "
                        "(ratio %.2f)\n", ms(far.open), ms(far.refill), slowRoMs, ms(far.base),
                        bench::ratio(far.open, far.base));
        } else {
            std::printf("with 1 ms per round trip: the proxy could not listen on 127.0.0.1\n");
        }
        std::printf("values the card shows, compared with the rows: %lld\n", valuesCompared);
        const double firstRatio = bench::report("first opening in a new program, to the painted card", first);
        const double warmRatio = bench::ratio(near.openMedian, near.baseMedian);
        std::printf("warm opening: median ratio %.2f (%d runs a side)\n", warmRatio, kRuns);
        bench::printRatio(std::max(firstRatio, warmRatio));
        delete MainWindow::instance();
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        rc = 1;
    }
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(dbName)));
    return rc;
}
