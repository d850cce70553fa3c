/*
 * These tests drive two commands of the main window on a selected contact: posting its fields to
 * the calculator, and dialling its phone number. Outside parties are replaced by local ones: an
 * HTTP fixture echoes the form, a URL handler records opened files, and a shell script records
 * calls. The shared fixture creates two contacts and sets the registry values that point to these
 * replacements, then puts the values back afterwards. For dialling, a stand-alone card window
 * built from plain Qt widgets supplies the focus and the remembered controls that decide which
 * text is dialled.
 */
#include "mail/phone/SoftphoneDialler.h"
#include "platform/registry/Registry.h"
#include "shell/MainMenu.h"
#include "shell/OutsideAddresses.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/mailhelpers/Fixtures.h"
#include "tests/support/Waits.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

// Records what the program hands to the desktop to open, in place of the browser.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    // QDesktopServices calls the handler by its name, so open has to be a slot, which is why the
    // class needs Q_OBJECT and the moc include at the end.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler is global and refers to this object, so it has to be removed before the object
    // goes away.
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList files;
public slots:
    void open(const QUrl& url) { files << url.toLocalFile(); }
};

namespace {

// The form fields the fixture echoed back, decoded.
QList<QPair<QString, QString>> echoedFields(const QByteArray& page, QByteArray* raw = nullptr)
{
    // The 5 is the length of "<pre>", so the body starts right after the tag.
    const int from = page.indexOf("<pre>") + 5, to = page.indexOf("</pre>");
    const QByteArray body = page.mid(from, to - from);
    if (raw)
        *raw = body;
    QList<QPair<QString, QString>> fields;
    for (const QByteArray& pair : body.split('&')) {
        const int eq = pair.indexOf('=');
        // Decoding comes after the splits, so an encoded & or = inside a value cannot be taken for
        // a separator. A plus sign is not turned into a blank here: a blank sent as "+" would show
        // up as "+" and fail the comparison.
        fields.append({QUrl::fromPercentEncoding(pair.left(eq)), QUrl::fromPercentEncoding(pair.mid(eq + 1))});
    }
    return fields;
}

} // namespace

// The two contacts differ on purpose: the first has a guide value, a phone and a date, the second
// has no guide value and a phone text without digits. Tests reach them through the ids kept in
// first and second.
class GridServices : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        currentUserName = QStringLiteral("admin");
        // Edit2 of a contact stores the id of this row, not the town's name; the post test expects
        // the name to be sent in its place.
        run(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('Edit2', 'Нижний Новгород')"));
        guideId = scalar(QStringLiteral("select max(id) from MultiGuide")).toInt();
        folder = addFolder(QStringLiteral("Клиенты"));
        first = addContact(folder, {{"Edit1", "Иван Петров"}, {"Edit2", QString::number(guideId)},
                                    {"Edit3", "+7 (495) 123-45-67"}, {"DateEdit1", QDateTime(QDate(2024, 3, 5), QTime(0, 0))}});
        second = addContact(folder, {{"Edit1", "Ольга"}, {"Edit3", "нет телефона"}});
        main->refreshTree();
        choose(folder);
        // The phone number's column is the focused one.
        QTreeView* v = main->mainDBGrid->view();
        const QModelIndex cur = v->currentIndex();
        // Taking the sibling keeps the row and changes only the column, so the chosen contact
        // stays selected.
        v->setCurrentIndex(cur.sibling(cur.row(), main->mainGridModel->columnIndex(QStringLiteral("edit3"))));
        // The softphone: a script that records the request it is given.
        calls = scripts.filePath(QStringLiteral("calls.txt"));
        const QString phone = scripts.filePath(QStringLiteral("softphone.sh"));
        QFile f(phone);
        f.open(QIODevice::WriteOnly);
        // Each run appends one line with its first argument, so the number of lines in the file is
        // the number of calls.
        f.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(calls).toUtf8());
        // The script must be closed before it is run, since Linux refuses to execute a file that
        // is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Registry(QStringLiteral("Telephone")).writeString(QStringLiteral("SoftphoneCommand"), phone);
        installTelephone();
    }
    void TearDown() override
    {
        // A test's card is a local of its body and is already destroyed here, so the main window
        // must drop the pointer before the rest of the teardown.
        main->setCardLink(nullptr);
        Registry(QStringLiteral("Telephone")).deleteValue(QStringLiteral("SoftphoneCommand"));
        // The address is set to the closed port and not deleted, because a missing address takes
        // another path: a message that none is set, with no attempt to send.
        Registry(QStringLiteral("Calculator")).writeString(QStringLiteral("Address"), deadAddress());
        delete installedTelephone();
        WorkspaceTest::TearDown();
    }
    void select(int contact)
    {
        ASSERT_TRUE(main->locateContact(contact));
    }
    // The requests the softphone received (each run on its own: any order).
    QStringList calledNumbers(int expected)
    {
        // Polls the file until it has the expected number of lines or the time runs out. In the
        // second case it returns what has arrived, and the caller's comparison then shows the
        // difference. Sorting makes the result independent of which script finished first.
        QStringList lines;
        QTest::qWaitFor([&] {
            lines = QString::fromUtf8(readFile(calls)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return lines.size() >= expected;
        }, testwait::hungMs);
        lines.sort();
        return lines;
    }

    TempDataHome home;
    QTemporaryDir scripts;
    QString calls;
    int guideId = 0, folder = 0, first = 0, second = 0;
};

// ---- The calculator post.

TEST_F(GridServices, PostSendsEveryFieldAndSavesTheAnswerAsReceived)
{
    HttpFixture server;
    Registry(QStringLiteral("Calculator")).writeString(QStringLiteral("Address"), server.address());
    OpenedFiles opened;
    select(first);
    main->tbPostQueryClick();

    const QString baseName = scalar(QStringLiteral("select Field_Name from Field_Name where lower(Field) = 'id_contacts'")).toString();
    // The comparison is on lists, so the order of the fields counts as well as their content. The
    // guide id is expected as its text and the date as dd.MM.yyyy.
    const QList<QPair<QString, QString>> expected{
        {"user_login", "admin"}, {baseName, QString::number(first)}, {"Имя", "Иван Петров"}, {"Город", "Нижний Новгород"},
        {"Телефон", "+7 (495) 123-45-67"}, {"Дата", "05.03.2024"}};
    QStringList lines;
    for (const auto& [name, value] : expected)
        lines << name + QLatin1Char('=') + value;
    // The attempt text is the only message on success; a failed post adds a second one.
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("попытка передавать:\n") + lines.join(QLatin1Char('\n'))});

    const QString answer = MainWindow::postAnswerFile();
    EXPECT_TRUE(answer.startsWith(home.path()));
    const QByteArray page = readFile(answer);
    EXPECT_TRUE(page.contains(QStringLiteral("Расчёт").toUtf8())) << "the answer is kept in UTF-8";
    EXPECT_TRUE(page.contains("application/x-www-form-urlencoded"));
    QByteArray raw;
    EXPECT_EQ(echoedFields(page, &raw), expected);
    // Names and values travel URL-encoded: no blank and no Cyrillic byte on the wire.
    EXPECT_FALSE(raw.contains(' '));
    // The cast matters where char is signed: a Cyrillic lead byte D0 would otherwise be -48 and be
    // compared as a negative number.
    for (const char c : raw)
        EXPECT_GT(uchar(c), 0x20) << raw.toStdString();
    for (const char c : raw)
        ASSERT_LT(uchar(c), 0x80) << raw.toStdString();
    EXPECT_EQ(opened.files, QStringList{answer});

    // A contact without a guide value posts it empty.
    dialogs.clear();
    select(second);
    main->tbPostQueryClick();
    const auto fields = echoedFields(readFile(answer));
    // This has to stop the test on a mismatch, because the next line reads the entry at index 3.
    // The field without a value still counts among the six.
    ASSERT_EQ(fields.size(), 6);
    EXPECT_EQ(fields[3], (QPair<QString, QString>{"Город", ""}));
}

// Four ways of failing run in turn over the same old answer file. The checks at the end cover all
// of them together: the file still has its bytes and nothing was opened.
TEST_F(GridServices, AFailedPostLeavesTheOldAnswer)
{
    HttpFixture server;
    OpenedFiles opened;
    const QString answer = MainWindow::postAnswerFile();
    // No post has run yet in the fresh data home, so the folder for the answer may not exist.
    QDir().mkpath(QFileInfo(answer).absolutePath());
    {
        QFile f(answer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old answer");
    }
    select(first);

    // The calculator answers with an error.
    Registry(QStringLiteral("Calculator")).writeString(QStringLiteral("Address"), server.address() + QStringLiteral("/fail"));
    main->tbPostQueryClick();
    // Two messages are expected: the attempt text at index 0 and the error at index 1. The
    // assertion guards the index below.
    ASSERT_EQ(dialogs.messages().size(), 2);
    EXPECT_EQ(dialogs.messages()[1], QStringLiteral("HTTP 500"));
    // Nobody answers.
    dialogs.clear();
    Registry(QStringLiteral("Calculator")).writeString(QStringLiteral("Address"), deadAddress());
    main->tbPostQueryClick();
    ASSERT_EQ(dialogs.messages().size(), 2);
    // Only the presence of a text is checked, since its wording depends on the network layer.
    EXPECT_FALSE(dialogs.messages()[1].isEmpty());
    // No address set: the command says so and sends nothing.
    dialogs.clear();
    Registry(QStringLiteral("Calculator")).deleteValue(QStringLiteral("Address"));
    main->tbPostQueryClick();
    // There is one message here and not two, so the command stopped before the attempt text.
    EXPECT_EQ(dialogs.messages(), QStringList{outside::notSetText(outside::Which::Calculator)});
    // A field whose column is gone ends the post with the server's message, before anything is sent.
    dialogs.clear();
    Registry(QStringLiteral("Calculator")).writeString(QStringLiteral("Address"), server.address());
    // The column name contains a quote and a whole statement. It has to reach the server as one
    // name that does not exist, so the error mentions it and both contacts are still counted
    // afterwards.
    run(QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) values ('Gone\"; drop table Contacts; --', 'Пропало', 0)"));
    main->tbPostQueryClick();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("gone"))) << dialogs.messages()[0].toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts")).toInt(), 2);

    EXPECT_EQ(readFile(answer), QByteArray("old answer"));
    EXPECT_TRUE(opened.files.isEmpty());
}

// ---- Dialling.

namespace {

// A card window as the phone button sees it: a contact tab with the scroll
// box (an edit and a link grid on it) and a page tab with its grid.
class TestCard : public CardLink {
public:
    TestCard()
    {
        window = std::make_unique<QWidget>();
        // The window is shown without being activated, so it does not take the activation from the
        // main window.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        auto* lay = new QVBoxLayout(window.get());
        pages = new QTabWidget(window.get());
        lay->addWidget(pages);
        auto* info = new QWidget;
        // activePageName returns the object name of the current tab, so the names set here are
        // what the main window learns about the open page.
        info->setObjectName(QStringLiteral("tabsheetContactsInfo"));
        auto* infoLay = new QVBoxLayout(info);
        scrollBox = new QScrollArea(info);
        scrollBox->setObjectName(QStringLiteral("SecretPanel"));
        infoLay->addWidget(scrollBox);
        auto* surface = new QWidget;
        auto* surfaceLay = new QVBoxLayout(surface);
        edit = new QLineEdit(QStringLiteral("тел. 8-800-555-35-35"), surface);
        linkGrid = grid(surface, QStringLiteral("LinkGrid1"), QStringLiteral("+1 (234) 567"));
        surfaceLay->addWidget(edit);
        surfaceLay->addWidget(linkGrid);
        scrollBox->setWidget(surface);
        scrollBox->setWidgetResizable(true);
        pages->addTab(info, QStringLiteral("Контакт"));
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("PageForCont1"));
        auto* pageLay = new QVBoxLayout(page);
        pageGrid = grid(page, QStringLiteral("gridPageForCont1"), QStringLiteral("тел 222-33-44"));
        pageLay->addWidget(pageGrid);
        pages->addTab(page, QStringLiteral("Заказы"));
        window->show();
    }
    // Builds a one-row grid with the given text in column 1 and makes that cell current. Column 0
    // holds a different word, so a reader that took the wrong cell would return "кто". Both the
    // model and the grid belong to their Qt parents.
    static QTableView* grid(QWidget* parent, const QString& name, const QString& value)
    {
        auto* g = new QTableView(parent);
        g->setObjectName(name);
        auto* model = new QStandardItemModel(1, 2, g);
        model->setItem(0, 0, new QStandardItem(QStringLiteral("кто")));
        model->setItem(0, 1, new QStandardItem(value));
        g->setModel(model);
        g->setCurrentIndex(model->index(0, 1));
        return g;
    }

    bool exists() const override { return true; }
    bool showing() const override { return window->isVisible(); }
    void show(int) override {}
    void refill(int) override {}
    void rollUp() override { rolledUp = true; }
    void close() override {}
    QString activePageName() const override { return pages->currentWidget()->objectName(); }
    void setCurrentContact(int) override {}
    void scrollingChanged(bool) override {}
    int readOnlyScriptAnswer(int) override { return 2; }
    // The view is a snapshot of plain pointers, so clearing the remembered grid in it would not
    // reach the card. The callback does that on the card itself; it captures this and must not be
    // called after the card is gone.
    CardPhoneView phoneView() override
    {
        CardPhoneView v;
        v.window = window.get();
        v.rolledUp = rolledUp;
        v.pages = pages;
        v.lastLinkGrid = lastLinkGrid;
        v.lastActiveEdit = lastActiveEdit;
        v.clearLastLinkGrid = [this] { lastLinkGrid = nullptr; };
        return v;
    }

    // The window owns the widgets below through Qt's parent tree, so the raw pointers stay valid
    // as long as it does and must not be deleted separately.
    std::unique_ptr<QWidget> window;
    QTabWidget* pages = nullptr;
    QScrollArea* scrollBox = nullptr;
    QLineEdit* edit = nullptr;
    QTableView* linkGrid = nullptr;
    QTableView* pageGrid = nullptr;
    bool rolledUp = false;
    QAbstractItemView* lastLinkGrid = nullptr;
    QWidget* lastActiveEdit = nullptr;
};

} // namespace

TEST_F(GridServices, PhoneButtonRulesInOrder)
{
    select(first);
    EXPECT_EQ(main->phoneTexts(), QStringList{"+7 (495) 123-45-67"}) << "no card: the grid";

    TestCard card;
    main->setCardLink(&card);
    struct Case {
        const char* name;
        bool rolledUp;
        int tab;
        QWidget* active;          // focused control of the card; nullptr: none
        bool linkGrid, edit;      // what the card remembers
        QStringList texts;
    };
    // Each row sets up more than its rule needs where that shows precedence. In the first, a
    // focused scroll box and both remembered controls are present, yet being rolled up wins and
    // the main grid's number is used. In the sixth, both are remembered, but without a focused
    // control they do not count.
    const Case cases[] = {
        {"rolled up: the grid", true, 0, card.scrollBox, true, true, {"+7 (495) 123-45-67"}},
        {"scroll box with link grid and edit: both, grid first", false, 0, card.scrollBox, true, true,
         {"+1 (234) 567", "тел. 8-800-555-35-35"}},
        {"scroll box with only the edit", false, 0, card.scrollBox, false, true, {"тел. 8-800-555-35-35"}},
        {"a page grid is active", false, 1, card.pageGrid, false, false, {"тел 222-33-44"}},
        {"no active control: the active page's grid", false, 1, nullptr, false, false, {"тел 222-33-44"}},
        {"no active control and no page grid: nothing", false, 0, nullptr, true, true, {}},
        {"another control, nothing remembered: nothing", false, 0, card.edit, false, false, {}},
    };
    for (const Case& c : cases) {
        card.rolledUp = c.rolledUp;
        card.pages->setCurrentIndex(c.tab);
        // The tab is switched first because a page change can move the focus by itself. Clearing
        // afterwards removes what the switch or the previous case left, so a row with nullptr
        // really starts with no focused control.
        if (QWidget* f = card.window->focusWidget())
            f->clearFocus();
        if (c.active)
            c.active->setFocus();
        // Both are set again for every row, so nothing remembered carries over from the row
        // before.
        card.lastLinkGrid = c.linkGrid ? card.linkGrid : nullptr;
        card.lastActiveEdit = c.edit ? card.edit : nullptr;
        EXPECT_EQ(main->phoneTexts(), c.texts) << c.name;
    }
}

TEST_F(GridServices, PhoneButtonDialsTheDigitsThroughTheSoftphone)
{
    TestCard card;
    main->setCardLink(&card);
    card.scrollBox->setFocus();
    card.lastLinkGrid = card.linkGrid;
    card.lastActiveEdit = card.edit;
    main->toolButton(QStringLiteral("tbPhone"))->click();
    // "+1 (234) 567" gives 1234567 and the edit gives 88005553535. The list is sorted, so the 1
    // comes first whichever call ran first.
    EXPECT_EQ(calledNumbers(2), (QStringList{"callto:1234567", "callto:88005553535"}));
    // The dialling code used the view's callback to forget the grid; a second click would not find
    // it remembered.
    EXPECT_EQ(card.lastLinkGrid, nullptr) << "the link grid is dialled once";
    EXPECT_TRUE(main->pnlBottom->text().contains(QStringLiteral("callto:"))) << main->pnlBottom->text().toStdString();

    // Texts without digits dial nothing: the softphone is never asked.
    QFile::remove(calls);
    const IMainWindow::Softphone phone = IMainWindow::softphone();
    int asked = 0;
    IMainWindow::Softphone counted = phone;
    // The wrapper counts and then passes the call on to the real softphone. It holds asked by
    // reference, so it has to be replaced before this test returns.
    counted.call = [&asked, phone](const QString& digits) {
        ++asked;
        phone.call(digits);
    };
    IMainWindow::registerSoftphone(counted);
    // With the card rolled up the text comes from the main grid, where the second contact has "нет
    // телефона".
    card.rolledUp = true;
    select(second);
    main->tbPhoneClick();
    main->dialText(QStringLiteral("  ( ) - + "));
    main->dialText(QString());
    IMainWindow::registerSoftphone(phone);
    EXPECT_EQ(asked, 0);

    // The original softphone is registered again, so this call shows that dialling from the grid
    // still works: "+7 (495) 123-45-67" arrives as 74951234567.
    select(first);
    main->tbPhoneClick();
    EXPECT_EQ(calledNumbers(1), QStringList{"callto:74951234567"});
}

TEST(Telephone, OnlyDigitsKeepsTheDigitsInOrder)
{
    // The last case holds an Arabic-Indic three, which Unicode also classes as a digit. It is
    // dropped and only the plain 1 stays, so a test with QChar::isDigit would not be enough.
    const std::pair<const char*, const char*> cases[] = {
        {"+7 (495) 123-45-67", "74951234567"}, {"", ""}, {"нет", ""}, {"a1b2c3", "123"}, {"٣ 1", "1"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SoftphoneDialler::onlyDigits(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

#include "GridServicesTest.moc"
