/*
 * Prepares the state a contact card test runs in, takes it down again, and gives tests shortcuts
 * that write contacts, columns and design rows with SQL and read back what was stored. SetUp has
 * to run before a card is opened, because it sets process-wide values such as the current user,
 * the module switches and the card host, which would otherwise carry over from the previous test.
 * The free functions work on an open card and call its enter and leave handlers directly, so no
 * window focus is needed.
 */
#include "tests/card/CardFixture.h"

#include "card/MainCardServices.h"
#include "guides/GuidePickerDialog.h"
#include "mail/harvest/MailHarvest.h"
#include "shell/Session.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QLineEdit>


void CardTest::SetUp()
{
    DbTest::SetUp();
    harvest::mailEnabled = true;   // the user works with mail: the cards show their mail tab
    // The main window and the shared module are single instances created on demand, and TearDown
    // deletes both, so each test starts with new ones.
    if (!MainWindow::instance())
        new MainWindow;
    MainWindow::instance()->mainADOConnection.open(params);
    // The main window's start-up reads the module switches before any card opens.
    session::refreshModuleSwitches();
    if (!shared::Module::instance())
        new shared::Module;
    shared::Module::instance()->controlContactId = 0;
    cardsReadOnly = false;
    leaveWarningPending = false;
    currentUserId = 1;
    host = TestCardHost{};
    // The card code keeps a pointer to a member of this fixture, so TearDown has to clear it
    // before the fixture object is destroyed.
    setCardHost(&host);
}

void CardTest::TearDown()
{
    delete GuidePickerDialog::instance();
    // The card goes before the host, the module and the main window. Events queued by its closing
    // are run while those still exist.
    ContactCardWindow::freeCard(false);
    QApplication::processEvents();
    setCardHost(nullptr);
    delete shared::Module::instance();
    delete MainWindow::instance();
    DbTest::TearDown();
}

void CardTest::run(const QString& sql)
{
    conn.exec(sql);
}

void CardTest::addField(const QString& column, const QString& sqlType, const QString& caption, bool guide)
{
    // A column name and a type cannot be bound as parameters, so they are pasted into the
    // statement, while the dictionary values are bound.
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN %1 %2").arg(column, sqlType));
    db::Query q(conn, QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) values (:@f, :@c, :@g)"));
    q.setParam(QStringLiteral("f"), column);
    q.setParam(QStringLiteral("c"), caption);
    q.setParam(QStringLiteral("g"), guide ? 1 : 0);
    q.execSQL();
}

int CardTest::addElement(const QString& kind, int number, const QString& field, QRect place, const QVariantMap& look,
                         int user)
{
    // The kind fills both Component and Name through one parameter. The returning clause yields a
    // row, hence open() and not execSQL().
    db::Query q(conn, QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, X, Y, ID_USER, "
                                     "ColumnWidth, ShowButton, ItIsNewElement, LinkGridLevel, LinkGridParent) "
                                     "values (:@k, :@k, :@n, :@f, :@x, :@y, :@u, :@cw, :@b, 0, 0, 0) returning id"));
    q.setParam(QStringLiteral("k"), kind);
    q.setParam(QStringLiteral("n"), number);
    q.setParam(QStringLiteral("f"), field);
    q.setParam(QStringLiteral("x"), place.x());
    q.setParam(QStringLiteral("y"), place.y());
    q.setParam(QStringLiteral("u"), user);
    q.setParam(QStringLiteral("cw"), look.value(QStringLiteral("ColumnWidth"), 150));
    q.setParam(QStringLiteral("b"), look.value(QStringLiteral("ShowButton"), 0));
    q.open();
    const int id = q.fieldByName(QStringLiteral("id")).toInt();
    if (look.value(QStringLiteral("noPosition")).toBool())
        return id;
    QVariantMap cp{{"X", place.x()}, {"Y", place.y()}, {"Width", place.width()}, {"Height", place.height()},
                   {"SizeText", 8}, {"Color", 0xFFFFFF}, {"FontColor", 0}, {"TabNumber", 0}};
    // Entries of look replace the defaults above: {"Width", 90} wins over place.width().
    // ColumnWidth and ShowButton are left out because they went into contacts_design.
    for (auto it = look.begin(); it != look.end(); ++it)
        if (it.key() != QLatin1String("ColumnWidth") && it.key() != QLatin1String("ShowButton"))
            cp.insert(it.key(), it.value());
    QStringList cols{QStringLiteral("id_user"), QStringLiteral("id_component")};
    QStringList vals{QString::number(user), QString::number(id)};
    db::Query ins(conn);
    // The map runs in key order, so for user 1 and id 7 the columns start
    // id_user,id_component,Color,FontColor and the values 1,7,:@Color,:@FontColor.
    for (auto it = cp.begin(); it != cp.end(); ++it) {
        cols << it.key();
        vals << QStringLiteral(":@") + it.key();
        ins.setParam(it.key(), it.value());
    }
    ins.setSQL(QStringLiteral("insert into component_position (%1) values (%2)").arg(cols.join(','), vals.join(',')));
    for (auto it = cp.begin(); it != cp.end(); ++it)
        ins.setParam(it.key(), it.value());
    ins.execSQL();
    return id;
}

int CardTest::addContact(const QVariantMap& values)
{
    return insertContact(values);
}

QStringList CardTest::journal()
{
    // Rows with an equal date are ordered by their physical place in the table (ctid).
    db::Query q(conn, "select Field, OldValue, NewValue from Shadowing_Contacts order by date, ctid");
    q.open();
    QStringList rows;
    for (; !q.eof(); q.next())
        rows << q.fieldByName("Field").toString() + ": " + q.fieldByName("OldValue").toString() + " -> "
                    + q.fieldByName("NewValue").toString();
    return rows;
}

QVariant CardTest::stored(int idContacts, const QString& column)
{
    db::Query q(conn, QStringLiteral("select %1 as v from Contacts where id_contacts = :@id").arg(column));
    q.setParam("id", idContacts);
    q.open();
    return q.fieldByName("v");
}

void typeInto(ContactCardWindow* card, const QString& name, const QString& text)
{
    QWidget* w = card->element(name);
    // A failed assertion leaves this function alone; the calling test goes on.
    ASSERT_TRUE(w) << name.toStdString();
    // qobject_cast also accepts derived classes, so the order of these checks decides which
    // handlers run, and the general button edit comes last.
    if (auto* m = qobject_cast<CardMemo*>(w)) {
        card->memoEntered(m);
        m->setPlainText(text);
        card->memoLeft(m);
    } else if (auto* d = qobject_cast<CardDateEdit*>(w)) {
        card->buttonEditEntered(d);
        d->setText(text);
        card->dateEditLeft(d);
    } else if (auto* t = qobject_cast<CardTimeEdit*>(w)) {
        card->buttonEditEntered(t);
        t->setText(text);
        card->timeEditLeft(t);
    } else if (auto* l = qobject_cast<CardLinkEdit*>(w)) {
        card->linkEditEntered(l);
        l->setText(text);
        card->linkEditLeft(l);
    } else if (auto* e = qobject_cast<CardButtonEdit*>(w)) {
        card->editEntered(e);
        e->setText(text);
        card->buttonEditLeft(e);
    }
}

QString shown(ContactCardWindow* card, const QString& name)
{
    if (auto* m = qobject_cast<CardMemo*>(card->element(name)))
        return m->toPlainText();
    // Anything but a memo has to be a QLineEdit here.
    return qobject_cast<QLineEdit*>(card->element(name))->text();
}
