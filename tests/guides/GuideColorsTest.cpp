// The guide values' extras: row colours painted on the contacts that hold a
// value, letters offered and sent on applying, value scripts; the import of
// values from a workbook; the currency guide.
#include "tests/card/CardFixture.h"
#include "tests/support/Waits.h"
#include "tests/mailhelpers/Fixtures.h"
#include "tests/mail/SmtpSink.h"

#include "guides/GuideColors.h"
#include "guides/GuideValueScript.h"
#include "guides/CurrencyGuideDialog.h"
#include "guides/GuidePickerDialog.h"
#include "guides/MultiValueGuideDialog.h"
#include "guides/PageGuidePickerDialog.h"
#include "guides/SqlScriptEditorDialog.h"
#include "guides/GuideImportDialog.h"
#include "guides/GuideValueLetterDialog.h"
#include "mail/SentSmtp.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "tests/support/OfficeSuite.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/Scramblers.h"
#include "shell/MessageWindows.h"
#include "shell/MainWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QPointer>

namespace {

class GuideExtrasTest : public CardTest {
protected:
    // A guide field Edit1 with the values Москва (1), Тверь (2) and the
    // empty entry (3); a plain field Note.
    void SetUp() override
    {
        CardTest::SetUp();
        addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
        addField("Note", "varchar(250) NOT NULL DEFAULT ''", "Заметка");
        run("insert into MultiGuide (id, FieldName, Value, TypeName, id_parent) values "
            "(1, 'Edit1', 'Москва', 'varchar', 0), (2, 'Edit1', 'Тверь', 'varchar', 0), (3, 'Edit1', '', 'varchar', 0)");
        run("select tarvix_reset_identities()");
        addElement("Edit", 1, "Edit1", {10, 10, 150, 21}, {{"ShowButton", 1}});
    }
    void TearDown() override
    {
        delete GuidePickerDialog::instance();
        delete CurrencyGuideDialog::instance();
        guidewindows::runModal = [](QDialog* d) { return d->exec(); };
        guides::letterSender() = nullptr;
        CardTest::TearDown();
    }

    // The session continues on an ordinary login of the user role.
    void becomeOrdinaryLogin()
    {
        login = makeLogin(QStringLiteral("tx_ge")).name();
        const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
        MainWindow::instance()->mainADOConnection.close();
        MainWindow::instance()->mainADOConnection.open(p);
        // Logged in as the CRM user, as the login dialog does.
        ASSERT_TRUE(testdb::signInCrmUser(MainWindow::instance()->mainADOConnection, 1, QString()));
    }
    QString login;

    GuidePickerDialog* showPicker(int contact)
    {
        GuidePickerDialog* w = GuidePickerDialog::instance();
        if (!w)
            w = new GuidePickerDialog;
        w->editedFieldName = "Edit1";
        w->targetContactId = contact;
        w->fromCard = true;
        w->show();
        return w;
    }

    QStringList rows(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << q.result()->text(q.recNo(), 0);
        return out;
    }

    QString colorOf(int contact)
    {
        return rows(QStringLiteral("select ContColor(%1)").arg(contact)).value(0);
    }

    QString writeBook(const QString& name, const QList<QVariantList>& cells)
    {
        sheet::Workbook book;
        sheet::Sheet sh;
        sh.name = QStringLiteral("Лист1");
        for (int r = 0; r < cells.size(); ++r)
            for (int c = 0; c < cells[r].size(); ++c)
                if (cells[r][c].isValid())
                    sh.setValue(c, r, cells[r][c]);
        book.sheets << sh;
        const QString path = files.filePath(name);
        sheet::writeXlsx(book, path);
        return path;
    }

    QTemporaryDir files;
};

} // namespace

// Colouring a value paints all its holders in one go, and clearing it
// removes their colour whatever its origin; other contacts keep theirs.
TEST_F(GuideExtrasTest, ValueColourPaintsAndClearsItsHolders)
{
    const int a = addContact({{"Edit1", "1"}});
    const int b = addContact({{"Edit1", "1"}});
    const int c = addContact({{"Edit1", "1"}});
    const int d = addContact({{"Edit1", "2"}});
    const int e = addContact({{"Edit1", ""}});
    run(QStringLiteral("insert into ContactsColor (id_contacts, Color) values (%1, 'clGreen'), (%2, 'clBlue')").arg(b).arg(d));

    GuidePickerDialog* w = showPicker(a);
    w->setValueColor(w->nodeOf(1), QColor(Qt::red));
    const QString red = guides::colorText(QColor(Qt::red));
    EXPECT_EQ((QStringList{colorOf(a), colorOf(b), colorOf(c), colorOf(d), colorOf(e)}),
              (QStringList{red, red, red, "clBlue", "0"}));
    EXPECT_EQ(rows("select StrColor from MultiGuide where id = 1"), QStringList{red});
    EXPECT_EQ(w->nodeOf(1)->background(GuidePickerDialog::colValue).color(), QColor(Qt::red));

    dialogs.queueResult(Answer::Ok);
    w->setValueColor(w->nodeOf(1), QColor());
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Вы уверены, что желаете очистить цвет строки?"));
    EXPECT_EQ((QStringList{colorOf(a), colorOf(b), colorOf(c), colorOf(d)}), (QStringList{"0", "0", "0", "clBlue"}));
    EXPECT_EQ(w->clearedColorValueId, 1);
    EXPECT_TRUE(rows("select id_contacts from ContactsColor where Color = '0'").isEmpty());

    // The blank entry takes no colour.
    dialogs.clear();
    w->setValueColor(w->nodeOf(3), QColor(Qt::red));
    EXPECT_EQ(dialogs.messages(), QStringList{"Для пустых значений справочника цвет не устанавливается."});
    EXPECT_EQ(colorOf(e), "0");
    EXPECT_TRUE(rows("select StrColor from MultiGuide where id = 3 and StrColor is not null").isEmpty());
}

TEST_F(GuideExtrasTest, ColourTextsConvertBothWaysAndAreNeverZero)
{
    for (const QColor& c : {QColor(Qt::black), QColor(Qt::red), QColor(Qt::white), QColor(1, 2, 3), QColor(250, 128, 7)}) {
        const QString text = guides::colorText(c);
        EXPECT_NE(text.trimmed(), QStringLiteral("0")) << c.name().toStdString();
        EXPECT_EQ(guides::colorFromText(text), c) << text.toStdString();
    }
    for (const char* none : {"", "0", " 0 ", "no colour"})
        EXPECT_FALSE(guides::colorFromText(QString::fromUtf8(none)).isValid()) << none;
}

// The letter editor stores trimmed lines; a letter of blanks is stored empty
// and never offered. The HTML body keeps lines and spaces.
TEST_F(GuideExtrasTest, LettersAreStoredTrimmedAndBlankOnesNeverOffered)
{
    struct Case { const char* memo; const char* subject; const char* stored; };
    const Case cases[] = {
        {"\n   \n  \n", "  ", ""},
        {"  Добрый день,\n\n  a b  \n", " Тема ", "Добрый день,\r\n\r\n  a b\r\n"},
    };
    for (const Case& c : cases) {
        guidewindows::runModal = [&](QDialog* d) {
            auto* letter = qobject_cast<GuideValueLetterDialog*>(d);
            letter->memo->setPlainText(QString::fromUtf8(c.memo));
            letter->edSubj->setText(QString::fromUtf8(c.subject));
            letter->bbSave->click();
            return int(d->result());
        };
        guides::editValueLetter(1);
        EXPECT_EQ(rows("select LETTER || '|' || coalesce(Subject, '') from MultiGuide_Letter where id_guide = 1"),
                  QStringList{QString::fromUtf8(c.stored) + "|" + QString::fromUtf8(c.subject).trimmed()});
    }
    // Cancel keeps the text.
    guidewindows::runModal = [](QDialog* d) {
        qobject_cast<GuideValueLetterDialog*>(d)->memo->setPlainText("другое");
        qobject_cast<GuideValueLetterDialog*>(d)->bbNone->click();
        return int(d->result());
    };
    guides::editValueLetter(1);
    EXPECT_EQ(rows("select count(*) from MultiGuide_Letter where id_guide = 1"), QStringList{"1"});
    EXPECT_EQ(rows("select Subject from MultiGuide_Letter where id_guide = 1"), QStringList{"Тема"});

    run("insert into MultiGuide_Letter (id_guide, LETTER) values (2, '')");
    guides::letterSender() = [](const QString&, const QString&, const QString&) { ADD_FAILURE() << "sent"; };
    const int contact = addContact({{"Edit1", "2"}});
    EXPECT_FALSE(guides::offerValueLetter(conn, 2, contact));
    EXPECT_TRUE(dialogs.requests().isEmpty());

    EXPECT_EQ(guides::letterHtml("a b\r\n"), "<div>a&nbsp;b</div>");
    EXPECT_EQ(guides::letterHtml("Привет,\r\n  \r\nдо встречи\r\n"),
              "<div>Привет,</div>\r\n<div><br></div>\r\n<div>до&nbsp;встречи</div>");
}

// Applying a value runs its script (a failing one does not stop the apply)
// and offers its letter, which the single-letter sender delivers to the
// contact's address on a real SMTP server.
TEST_F(GuideExtrasTest, ApplyRunsTheScriptAndSendsTheLetter)
{
    SmtpSink sink;
    const QTemporaryDir& box = sink.folder;
    const int port = sink.port;
    run("select * from SELECT_SENDING(1)");
    db::Query(conn, QStringLiteral("update CONSTANTS_SENDING set IP_POSTSERVER='127.0.0.1', Port=:@p, "
                                   "PostMail='me@x.ru', NameMail='Отдел', UserName='crm', Password=:@pw, bitAutent=0"))
        .bind(QStringLiteral("p"), QString::number(port))
        .bind(QStringLiteral("pw"), shared::encodeMailPassword(QStringLiteral("secret")))
        .execSQL();
    addField("mail1", "varchar(250)", "E-mail");
    run("select INSERT_POST_FIELD('mail1')");
    const int contact = addContact({{"Edit1", ""}, {"mail1", " client@y.ru "}});
    run("insert into MultiGuide_SqlScript (id_MultiGuide, SQL_SCRIPT) values "
        "(1, 'update Contacts set Note = ''готово'' from no_such_table where id_contacts = _NUMBER_CONTACTS_')");
    run("insert into MultiGuide_Letter (id_guide, LETTER, Subject) values (1, E'Hello there\\r\\n\\r\\nbye\\r\\n', ' Greeting ')");

    GuidePickerDialog* w = showPicker(contact);
    bool pageAsked = false;
    w->currentPage = [&](QString& name, qint64& row) {
        pageAsked = true;
        name = "tsMain";
        row = 5;
    };
    dialogs.queueResult(Answer::Ok);   // send the letter
    w->guideTree->setCurrentItem(w->nodeOf(1));
    w->btnAppleClick();
    EXPECT_TRUE(pageAsked);
    EXPECT_EQ(stored(contact, "Edit1").toString(), "1");
    EXPECT_EQ(stored(contact, "Note").toString(), "");   // the script failed; the apply went on
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Вы уверены, что желаете отправить письмо:\r\n\r\nHello there\r\n\r\nbye\r\n"));

    SmtpLetterSender* sender = guides::mailSender();
    ASSERT_NE(sender, nullptr);
    QSignalSpy done(sender, &SmtpLetterSender::letterDone);
    if (sender->busy()) {
        ASSERT_TRUE(done.wait(testwait::hungMs));
    }
    const QStringList eml = QDir(box.path()).entryList({QStringLiteral("*.eml")});
    ASSERT_EQ(eml.size(), 1);
    QFile f(box.filePath(eml.first()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray message = f.readAll();
    EXPECT_TRUE(message.contains("Subject: Greeting")) << message.constData();
    EXPECT_TRUE(message.contains("Hello&nbsp;there")) << message.constData();
    EXPECT_EQ(readFile(box.filePath(QStringLiteral("1.rcpt"))).split('\n').value(0), "client@y.ru");
    delete sender;
}

// Page placeholders are filled only where the card shows a page row; a script
// without them runs the same either way.
TEST_F(GuideExtrasTest, ScriptWithoutPagePlaceholdersRunsTheSameWithOrWithoutAPage)
{
    struct Case { const char* page; qint64 row; const char* script; const char* note; };
    const Case cases[] = {
        {"", -1, "update Contacts set Note = 'n' || _NUMBER_CONTACTS_ where id_contacts = _NUMBER_CONTACTS_", "n%1"},
        {"PageForCont3", 7, "update Contacts set Note = 'n' || _NUMBER_CONTACTS_ where id_contacts = _NUMBER_CONTACTS_", "n%1"},
        {"PageForCont3", 7, "update Contacts set Note = _PAGE_NAME_ || _ID_PAGE_NUMBER_ where id_contacts = _NUMBER_CONTACTS_",
         "PageForCont37"},
        {"tsMain", 7, "update Contacts set Note = _PAGE_NAME_ || '_ID_PAGE_NUMBER_' where id_contacts = _NUMBER_CONTACTS_",
         "tsMain_ID_PAGE_NUMBER_"},
    };
    const int contact = addContact({{"Edit1", "1"}});
    run("insert into MultiGuide_SqlScript (id_MultiGuide, SQL_SCRIPT) values (1, '')");
    for (const Case& c : cases) {
        run("update Contacts set Note = ''");
        db::Query(conn, QStringLiteral("update MultiGuide_SqlScript set SQL_SCRIPT = :@s where id_MultiGuide = 1"))
            .bind(QStringLiteral("s"), QString::fromUtf8(c.script)).execSQL();
        EXPECT_TRUE(guides::runValueScript(conn, 1, contact, QString::fromUtf8(c.page), c.row)) << c.script;
        QString note = QString::fromUtf8(c.note);
        note.replace(QStringLiteral("%1"), QString::number(contact));
        EXPECT_EQ(stored(contact, "Note").toString(), note) << c.page << " " << c.script;
    }
    EXPECT_FALSE(guides::runValueScript(conn, 2, contact, QString(), -1));   // no script
}

// Column A of the first sheet below its heading becomes top-level values in
// one statement, and the user is told how many; a second import of the same
// book adds nothing. An int guide checks the first data value.
TEST_F(GuideExtrasTest, ImportGivesTopLevelValuesFromColumnA)
{
    const QString book = writeBook("X.XLSX", {{"Омск", "лишнее"}, {"Тула"}, {QVariant()}, {42}});
    GuidePickerDialog* w = showPicker(addContact({{"Edit1", "1"}}));
    guidewindows::runModal = [&](QDialog* d) {
        EXPECT_TRUE(qobject_cast<GuideImportDialog*>(d)->loadFile(book));
        return int(d->result());
    };
    dialogs.clear();
    w->sbLoadGuideClick();
    const QString values = "select Value || '|' || id_parent || '|' || TypeName from MultiGuide where id > 3 order by id";
    EXPECT_EQ(rows(values), (QStringList{"Тула|0|varchar", "42|0|varchar"}));
    EXPECT_TRUE(w->nodeOf(4) != nullptr);   // the picker reloaded
    EXPECT_EQ(dialogs.messages(), QStringList{"Загружено значений: 2.\r\nПропущено пустых значений: 1."});
    dialogs.clear();
    w->sbLoadGuideClick();                   // twice: the values are there already
    EXPECT_EQ(rows(values).size(), 2);
    EXPECT_EQ(dialogs.messages(),
              QStringList{"Загружено значений: 0.\r\nПропущено пустых значений: 1.\r\nПропущено повторяющихся значений: 2."});

    // An int guide refuses a non-number in the first data cell (row 2) and
    // stores nothing; later cells are not checked.
    addField("Edit2", "integer", "Число", true);
    GuideImportTarget target;
    target.key = "Edit2";
    target.typeName = "int";
    struct Case { QList<QStringList> rows; QStringList stored; bool refused; };
    const Case cases[] = {
        {{{"Число"}, {"abc"}, {"5"}}, {}, true},
        {{{"Число"}, {"5"}, {"abc"}}, {"5", "abc"}, false},
        {{{"Число"}, {""}, {"abc"}, {"5"}}, {}, true},   // the first value, past an empty cell
    };
    for (const Case& c : cases) {
        run("delete from MultiGuide where FieldName = 'Edit2'");
        EXPECT_EQ(!guides::importGuideRows(conn, target, c.rows).isEmpty(), c.refused);
        EXPECT_EQ(rows("select Value from MultiGuide where FieldName = 'Edit2' order by id"), c.stored);
    }
    // A file that is not a workbook by name is not loaded.
    GuideImportDialog dlg;
    dlg.importTarget = target;
    EXPECT_FALSE(dlg.loadFile(files.filePath("list.txt")));
    // A broken old .xls is refused with the reason; nothing is stored. (The
    // spreadsheet program would open it as a text; FreeXL, the reader of a
    // machine without one, refuses it.)
    QFile old(files.filePath("old.XLS"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(100, 'x'));
    old.close();
    dialogs.clear();
    {
        testoffice::Absent noOffice;
        EXPECT_FALSE(dlg.loadFile(old.fileName()));
    }
    EXPECT_TRUE(dialogs.messages().value(0).contains(QStringLiteral("не читается"))) << dialogs.messages().value(0).toStdString();
}

// With LibreOffice an old .xls is read through it: the same values as from
// the workbook it was saved from, imported through the picker's window. A file of that name that is no workbook is
// refused with one Russian message naming it, and nothing is stored.
TEST_F(GuideExtrasTest, AnOldXlsIsReadThroughLibreOffice)
{
    if (!testoffice::installed())
        GTEST_SKIP() << "LibreOffice is not installed here";
    const QString xls = spreadsheet::convertWithOffice(writeBook("old.xlsx", {{"Омск", "лишнее"}, {"Тула"}, {QVariant()}, {42}}),
                                                       files.path(), QStringLiteral("xls"));
    ASSERT_FALSE(xls.isEmpty());
    EXPECT_EQ(guides::readGuideWorkbook(xls),
              (QList<QStringList>{{"Омск", "лишнее"}, {"Тула", ""}, {"", ""}, {"42", ""}}));
    dialogs.clear();
    // Through the picker's import window into the guide.
    GuidePickerDialog* w = showPicker(addContact({{"Edit1", "1"}}));
    guidewindows::runModal = [&](QDialog* d) {
        EXPECT_TRUE(qobject_cast<GuideImportDialog*>(d)->loadFile(xls));
        return int(d->result());
    };
    w->sbLoadGuideClick();
    EXPECT_EQ(rows("select Value || '|' || id_parent || '|' || TypeName from MultiGuide where id > 3 order by id"),
              (QStringList{"Тула|0|varchar", "42|0|varchar"}));
    run("delete from MultiGuide where id > 3");
    QFile broken(files.filePath("broken.xls"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(512, '\xD0'));
    broken.close();
    GuideImportDialog dlg;
    dlg.importTarget.key = "Edit1";
    dlg.importTarget.typeName = "varchar";
    dialogs.clear();
    EXPECT_FALSE(dlg.loadFile(broken.fileName()));
    ASSERT_EQ(dialogs.messages().size(), 1);
    const QString refusal = dialogs.messages().first();
    EXPECT_TRUE(refusal.contains(QStringLiteral("broken.xls")) || refusal.contains(QStringLiteral("Справочник не загружен")))
        << refusal.toStdString();
    EXPECT_FALSE(refusal.contains(QRegularExpression(QStringLiteral("^[A-Za-z]")))) << refusal.toStdString();
    EXPECT_EQ(rows("select count(*) from MultiGuide where FieldName = 'Edit1' and id > 3"), QStringList{"0"});
}

// Values are stored trimmed; empty cells, values the guide holds (letter case
// aside) and repeats within the book are skipped; a value longer than the
// guide holds is refused by its row while the rest arrive.
TEST_F(GuideExtrasTest, ImportSkipsBlanksAndRepeatsAndNamesTheRowOfATooLongValue)
{
    const QString tooLong = QString(251, QChar(0x44F));
    const QString book = writeBook("mixed.xlsx", {{"Город"}, {"  Омск  "}, {"омск"}, {"   "}, {" тверь"}, {tooLong},
                                                  {"Тула"}, {QVariant()}, {"Пермь"}});
    QPointer<GuideImportDialog> dlg = new GuideImportDialog;   // a load closes and frees it
    dlg->importTarget.key = "Edit1";
    dlg->importTarget.typeName = "varchar";
    dialogs.clear();
    EXPECT_TRUE(dlg->loadFile(book));
    delete dlg.data();
    EXPECT_EQ(rows("select Value from MultiGuide where id > 3 order by id"), (QStringList{"Омск", "Тула", "Пермь"}));
    EXPECT_EQ(dialogs.messages(),
              QStringList{"Загружено значений: 3.\r\nПропущено пустых значений: 2.\r\nПропущено повторяющихся значений: 2."
                          "\r\nСтрока 6: значение длиннее 250 символов (251), не загружено."});
}

TEST_F(GuideExtrasTest, ImportOfWarehouseItemsAndLargeSheets)
{
    struct Case { QList<QVariantList> cells; QStringList items; };
    const Case cases[] = {
        {{{"Наименование"}, {"Болт"}, {"Гайка"}}, {"Болт|", "Гайка|"}},
        {{{"Наименование", "Комментарий"}, {"Болт", "М6"}, {"Шайба"}}, {"Болт|М6", "Шайба|"}},
    };
    for (const Case& c : cases) {
        run("delete from nGuide");
        const QString path = writeBook("items.xlsx", c.cells);
        const QString refusal = guides::importGuideRows(conn, GuideImportTarget{GuideImportTarget::Kind::Warehouse, {}, {}, {}},
                                                        guides::readGuideWorkbook(path));
        EXPECT_TRUE(refusal.isEmpty());
        EXPECT_EQ(rows("select NamePos || '|' || coalesce(Comment, 'NULL') from nGuide where id_parent = 0 order by id"), c.items);
    }

    // 10,000 rows arrive in order in one go.
    QList<QVariantList> many;
    for (int i = 1; i <= 10000; ++i)
        many << QVariantList{QStringLiteral("Значение %1").arg(i)};
    const QString path = writeBook("many.xlsx", many);
    QElapsedTimer t;
    t.start();
    GuideImportTarget target;
    target.key = "Edit1";
    target.typeName = "varchar";
    EXPECT_TRUE(guides::importGuideRows(conn, target, guides::readGuideWorkbook(path)).isEmpty());
    EXPECT_LT(t.elapsed(), 20000);
    const QStringList stored = rows("select Value from MultiGuide where id > 3 order by id");
    ASSERT_EQ(stored.size(), 9999);   // the first row is the heading
    EXPECT_EQ(stored.first(), "Значение 2");
    EXPECT_EQ(stored.last(), "Значение 10000");
}

// The currency guide downloads a day once, even when only the rouble came
// (the company's currency download switched on).
TEST_F(GuideExtrasTest, CurrencyGuideDownloadsADayOnceAndListsMainCurrencies)
{
    HttpFixture server;
    run("delete from SCH; insert into SCH (id, CurrencyValue) values (1, 1)");
    session::forgetModuleSwitches();
    Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), deadAddress());
    Registry(QStringLiteral("Currency")).writeString(QStringLiteral("TimeoutSec"), QStringLiteral("3"));
    run("delete from Currency");
    auto listed = [] {
        QStringList out;
        const CurrencyGuideDialog* w = CurrencyGuideDialog::instance();
        for (int r = 0; r < w->rows->rowCount(); ++r)
            out << w->rows->item(r, CurrencyGuideDialog::colName)->text();
        return out;
    };
    // Offline: the rouble alone.
    showCurrencyGuide();
    EXPECT_EQ(listed(), QStringList{"RUB"});
    EXPECT_EQ(dialogs.messages().size(), 1);   // the download's failure
    CurrencyGuideDialog::instance()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Reopening the day does not download again.
    const QString today = QDate::currentDate().toString("dd.MM.yyyy");
    server.putRates(today, "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ValCurs><Valute><NumCode>840</NumCode>"
                           "<CharCode>USD</CharCode><Nominal>1</Nominal><Name>Доллар</Name><Value>90,5</Value></Valute></ValCurs>");
    Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), server.address());
    dialogs.clear();
    showCurrencyGuide();
    EXPECT_EQ(listed(), QStringList{"RUB"});
    EXPECT_TRUE(dialogs.messages().isEmpty());

    // Another day downloads; a currency with Visible NULL is listed only under "Все".
    run("update CurrencyCodeName set Visible = null where CurrencyCode = 840");
    CurrencyGuideDialog::instance()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    run("delete from Currency");
    showCurrencyGuide();
    EXPECT_EQ(rows("select coalesce(Visible::text, 'NULL') from CurrencyCodeName where CurrencyCode = 840"), QStringList{"0"});
    EXPECT_EQ(listed(), QStringList{"RUB"});
    CurrencyGuideDialog* guide = CurrencyGuideDialog::instance();
    guide->rbAll->setChecked(true);
    EXPECT_EQ(listed(), (QStringList{"RUB", "USD"}));
    EXPECT_TRUE(guide->gridCurrency->isColumnVisible(CurrencyGuideDialog::colVisible));
    EXPECT_TRUE(guide->bbYes->isHidden());
    guide->setMainCurrency(1, true);
    EXPECT_EQ(rows("select Visible from CurrencyCodeName where CurrencyCode = 840"), QStringList{"1"});
    guide->rbMain->setChecked(true);
    EXPECT_EQ(listed(), (QStringList{"RUB", "USD"}));
    Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), deadAddress());
}

// Colleagues on an ordinary login colour values, write letters, import
// values and open the currency guide.
TEST_F(GuideExtrasTest, AnOrdinaryLoginUsesTheExtras)
{
    const int a = addContact({{"Edit1", "2"}});
    Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), deadAddress());
    becomeOrdinaryLogin();
    GuidePickerDialog* w = showPicker(a);
    w->setValueColor(w->nodeOf(2), QColor(Qt::blue));
    EXPECT_EQ(colorOf(a), guides::colorText(QColor(Qt::blue)));
    guidewindows::runModal = [](QDialog* d) {
        qobject_cast<GuideValueLetterDialog*>(d)->memo->setPlainText("Текст");
        qobject_cast<GuideValueLetterDialog*>(d)->bbSave->click();
        return int(d->result());
    };
    guides::editValueLetter(2);
    EXPECT_EQ(rows("select LETTER from MultiGuide_Letter where id_guide = 2"), QStringList{"Текст\r\n"});
    GuideImportTarget target;
    target.key = "Edit1";
    target.typeName = "varchar";
    EXPECT_TRUE(guides::importGuideRows(MainWindow::instance()->mainADOConnection, target, {{"Город"}, {"Омск"}}).isEmpty());
    GuideImportTarget items;
    items.kind = GuideImportTarget::Kind::Warehouse;
    EXPECT_TRUE(guides::importGuideRows(MainWindow::instance()->mainADOConnection, items, {{"Наименование"}, {"Болт"}}).isEmpty());
    EXPECT_EQ(rows("select Value from MultiGuide where id > 3"), QStringList{"Омск"});
    showCurrencyGuide();
    EXPECT_EQ(dialogs.messages().size(), 1);   // only the failed download
    EXPECT_TRUE(rows("select 1 from Currency where CodeCurrency = 643 and DateCurrency = current_date").size() == 1);
}

// The multi-value guide and the page pickers open the import on their own
// guide; a page guide's values carry its caption.
TEST_F(GuideExtrasTest, GuideWindowsImportIntoTheirOwnGuide)
{
    const QString book = writeBook("list.xlsx", {{"Список"}, {"Первое"}, {"Второе"}});
    GuideImportTarget seen;
    guidewindows::runModal = [&](QDialog* d) {
        auto* dlg = qobject_cast<GuideImportDialog*>(d);
        if (!dlg)
            return int(QDialog::Rejected);
        seen = dlg->importTarget;
        EXPECT_TRUE(dlg->loadFile(book));
        return int(d->result());
    };
    MultiValueGuideDialog multi;
    multi.editedFieldName = "Edit1";
    multi.findChild<QAction*>("sbLoadGuide")->trigger();
    EXPECT_EQ(seen.key, "Edit1");
    EXPECT_EQ(rows("select Value || '|' || PageSpravName from MultiGuide where id > 3 order by id"),
              (QStringList{"Первое|Город", "Второе|Город"}));

    PageGuidePickerDialog page(conn);
    page.guideKey = "PageForCont1_3";
    page.guideCaption = "Цвет";
    page.findChild<QPushButton*>("sbLoadGuide")->click();
    EXPECT_EQ(seen.kind, GuideImportTarget::Kind::PageGuide);
    EXPECT_EQ(rows("select Value || '|' || PageSpravName || '|' || TypeName from MultiGuide "
                   "where FieldName = 'PageForCont1_3' order by id"),
              (QStringList{"Первое|Цвет|varchar", "Второе|Цвет|varchar"}));
}
