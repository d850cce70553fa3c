// The HTML card: the stored batch and its placeholders, the default batch,
// saving, the rights, the browser's reach, and the picture store.
#include "card/HtmlCardPictureDialogs.h"
#include "card/HtmlCardWindow.h"
#include "tests/card/CardFixture.h"

#include "shell/BrowserQuery.h"
#include "shell/CardServices.h"
#include "shell/MainWindow.h"
#include "sql/installer/UpgradeRunner.h"
#include "sql/installer/UpgradeSteps.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Encodes a 4 by 4 image of one colour in memory. Tests that load or decode a picture need real
// PNG data; those that just compare stored bytes pass plain strings instead.
QByteArray pngBytes(QRgb colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Tests store a batch with batch() and either build the page directly with page() or go through
// window(). The picture folder is moved into a temporary directory, so pictures written by a test
// stay out of the user's own data.
class HtmlCardTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        // The picture folder is derived from this variable, so it is set before a test can ask for
        // the folder.
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        contact = addContact({});
    }
    void TearDown() override
    {
        // window() and the store window's run() hand out objects no test deletes, so they are
        // found through instance() and freed here, before the base class tears down. Deleting null
        // is harmless when a test opened none.
        delete HtmlCardWindow::instance();
        delete PictureStoreWindow::instance();
        CardTest::TearDown();
        // The temporary directory is removed together with the fixture object, so the variable
        // must not go on pointing at it.
        qunsetenv("XDG_DATA_HOME");
    }
    void batch(const QString& text) { htmlcard::storeBatch(conn, text); }
    QString page() { return htmlcard::buildPage(conn, contact); }
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
    }
    // Name and number together, as in "a.png:2", so one comparison checks both the order and that
    // the numbers have no gaps.
    QStringList store()
    {
        db::Query q(conn, QStringLiteral("select Name || ':' || IntOrder as r from Browser_Image order by IntOrder"));
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("r")).toString();
        return out;
    }
    HtmlCardWindow* window()
    {
        auto* w = new HtmlCardWindow;
        w->show();
        w->showContact(contact);
        return w;
    }

    QTemporaryDir dataHome;
    int contact = 0;
};

TEST_F(HtmlCardTest, BatchRowsJoinInOrderAndPlaceholdersAreReplaced)
{
    // The rows are given out of order and come back sorted by the batch's own order by. They are
    // joined without a separator and without escaping, so '<p>a', 'b' and 'c' make "<p>abc".
    batch(QStringLiteral("select Res from (values (2, 'b'), (1, '<p>a'), (3, 'c')) v(n, Res) order by n"));
    EXPECT_EQ(page(), QStringLiteral("<p>abc"));
    // The contact number before the batch runs (it is SQL there); the picture
    // folder inside a string reaches the page and is replaced in it.
    batch(QStringLiteral("select '_PROGRAM_IMAGE_FOLDER_x.png|' || (_NUMBER_CONTACTS_ + 1) as Res"));
    // The addition shows that the number is put in before the SQL runs: for contact 17 the server
    // computes 17 + 1 and the page ends in 18.
    EXPECT_EQ(page(), htmlcard::pictureFolder() + QStringLiteral("x.png|") + QString::number(contact + 1));
    EXPECT_TRUE(htmlcard::pictureFolder().startsWith(dataHome.path()));
}

// Dates and numbers a batch returns read as everywhere else in the program;
// the old zero date reads as nothing.
TEST_F(HtmlCardTest, DatesAndNumbersOfTheBatchReadInRussian)
{
    // Two statements in one batch, and the rows of both reach the page. Midnight gives the date
    // alone, 14:30 adds the time, the third row gives nothing, and 1234.5 gets a no-break space
    // and a comma. Nothing separates the pieces, which is why the two dates run together in the
    // expected text.
    batch(QStringLiteral("select Res from (values (1, '2026-06-20 00:00'::timestamp), (2, '2026-06-20 14:30'), "
                         "(3, '1900-01-01 00:00')) v(n, Res) order by n; select 1234.5::float8 as Res"));
    EXPECT_EQ(page(), QStringLiteral("20.06.202620.06.2026 14:301\u00A0234,5"));
}

TEST_F(HtmlCardTest, DefaultBatchGivesTheWholePage)
{
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN notes text"));
    run(QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) values ('notes', 'Заметки', 0)"));
    // The closing mark proves two things: a text of over 5000 characters is not cut, and its angle
    // brackets are escaped instead of becoming markup.
    const QString longText = QString(5000, QLatin1Char('z')) + QStringLiteral("<end>");
    db::Query q(conn, QStringLiteral("update Contacts set notes = :@n where id_contacts = :@c"));
    q.bind(QStringLiteral("n"), longText).bind(QStringLiteral("c"), contact).execSQL();
    shared::resetBrowserQuery();
    const QString html = page();
    // The contact is named as the user reads it, its number beside the name.
    EXPECT_TRUE(html.contains(QStringLiteral("<u>Контакт: ") + shared::contactTitle(conn, contact).toHtmlEscaped() + QStringLiteral("</u>")))
        << html.left(600).toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("№:")));
    EXPECT_TRUE(html.contains(QStringLiteral("Заметки</font> ") + QString(5000, QLatin1Char('z')) + QStringLiteral("&lt;end&gt;<BR>")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</html>")));
    // Checked before a header picture exists: without one the page must not refer to a header
    // file.
    EXPECT_FALSE(html.contains(QStringLiteral("TarvixCrmContHeader")));
    // With a header picture the page shows it from the picture folder.
    htmlcard::setHeaderPicture(conn, contact, pngBytes(qRgb(255, 0, 0)));
    HtmlCardWindow* w = window();
    EXPECT_TRUE(w->pageHtml().contains(htmlcard::headerFile(contact)));
    // Showing the page has also written the picture from the database to the file the page names.
    EXPECT_TRUE(QFile::exists(htmlcard::headerFile(contact)));
}

// The default page shows a contact's numbers and dates as the grids do; the
// empty date shows empty. A database whose batch is the one the program wrote
// before (the contact named by its number) gets the same page after its
// upgrade.
TEST_F(HtmlCardTest, DefaultPageShowsNumbersAndDatesAsTheProgramDoes)
{
    // One column for each kind of value: floating point, numeric, a timestamp with a time, the
    // empty date and a plain date.
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN amount double precision, ADD COLUMN price numeric(19,4), "
                       "ADD COLUMN met timestamp, ADD COLUMN due timestamp, ADD COLUMN born date"));
    run(QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) values ('amount', 'Сумма', 0), "
                       "('price', 'Цена', 0), ('met', 'Встреча', 0), ('due', 'Срок', 0), ('born', 'Рождение', 0)"));
    run(QStringLiteral("update Contacts set amount = 150000.5, price = 1250.5, met = '2026-03-05 14:30', "
                       "due = '1900-01-01', born = '2026-12-20' where id_contacts = %1").arg(contact));
    const QStringList shown{"Сумма</font> 150\u00A0000,5<BR>", "Цена</font> 1\u00A0250,5<BR>", "Встреча</font> 05.03.2026 14:30<BR>",
                            "Срок</font> <BR>", "Рождение</font> 20.12.2026<BR>"};
    // Used twice, for the default batch and again after the upgrade, so both pages are held to the
    // same list.
    const auto expectShown = [&] {
        const QString html = page();
        for (const QString& s : shown)
            EXPECT_TRUE(html.contains(s)) << s.toStdString() << "\n" << html.toStdString();
    };
    shared::resetBrowserQuery();
    expectShown();

    QString before = shared::defaultBrowserQuery();
    before.replace(QStringLiteral("select ShownText(to_jsonb(k), f.Field, 'contacts') as value"),
                   QStringLiteral("select to_jsonb(k) ->> lower(trim(f.Field)) as value"));
    before.replace(QStringLiteral("<u>Контакт: _CONTACT_TITLE_</u>"),
                   QStringLiteral("<u>Контакт №:' || _NUMBER_CONTACTS_ || '</u>"));
    // replace() changes nothing when it does not find its text. This catches the case where
    // neither piece was found; the raw date and the number looked for in the page below show that
    // each replacement took effect.
    ASSERT_NE(before, shared::defaultBrowserQuery());
    batch(before);
    EXPECT_TRUE(page().contains(QStringLiteral("2026-03-05T14:30:00")));
    EXPECT_TRUE(page().contains(QStringLiteral("Контакт №:")));
    QList<schema::Step> steps;
    for (const schema::Step& st : schema::upgradeSteps())
        if (st.id == QLatin1String("E591") || st.id == QLatin1String("E596"))
            steps << st;
    // Steps are picked by id in the order upgradeSteps() lists them. The count is asserted so that
    // a missing id stops the test here and not in a puzzling comparison later.
    ASSERT_EQ(steps.size(), 2);
    schema::UpgradeRunner upgrade(conn);
    const schema::RunResult r = upgrade.run(steps);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // The stored batch comes back as bytes in UTF-8 and must equal the default one in full, not
    // merely produce a similar page.
    EXPECT_EQ(QString::fromUtf8(scalar(QStringLiteral("select SQL_QUERY from Browser_Query where id = 1")).toByteArray()),
              shared::defaultBrowserQuery());
    expectShown();
}

TEST_F(HtmlCardTest, BatchErrorIsReportedAndThePageKept)
{
    batch(QStringLiteral("select 'first' as Res"));
    HtmlCardWindow* w = window();
    batch(QStringLiteral("select * from no_such_table"));
    // The window already shows "first" when the batch fails. One message is expected, and the
    // browser must keep its last good page instead of going blank.
    w->showCard();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().startsWith(
        QStringLiteral("Проблема при выполнении хранимой процедуры для получения текста HTML. Проверьте код в клавише SQL.\r")));
    EXPECT_EQ(w->browser()->toPlainText(), QStringLiteral("first"));
}

TEST_F(HtmlCardTest, SavesHtmlWithItsPicturesAndAsJpeg)
{
    htmlcard::addStorePicture(conn, QStringLiteral("one.png"), pngBytes(qRgb(0, 0, 255)));
    // The stored name carries a path. The file has to land inside the picture folder under its
    // last part, evil.png, and not one level above.
    htmlcard::addStorePicture(conn, QStringLiteral("../evil.png"), pngBytes(qRgb(0, 255, 0)));
    shared::saveBrowserImages();
    EXPECT_TRUE(QFile::exists(htmlcard::pictureFolder() + QStringLiteral("evil.png")));
    EXPECT_FALSE(QFile::exists(QDir(htmlcard::pictureFolder()).filePath(QStringLiteral("../evil.png"))));
    // One picture is quoted with double and the other with single quotes, since saving must
    // recognise both; the doubled apostrophes are SQL for one.
    batch(QStringLiteral("select '<p>card</p><img src=\"_PROGRAM_IMAGE_FOLDER_one.png\">"
                         "<img src=''_PROGRAM_IMAGE_FOLDER_evil.png''>' as Res"));
    HtmlCardWindow* w = window();
    QTemporaryDir target;
    const QDir dir(target.path());
    // A name that is nothing but the extension is refused, and no page or picture is left behind.
    EXPECT_FALSE(w->saveAs(dir.filePath(QStringLiteral(".html")), 2));
    EXPECT_TRUE(dir.entryList(QDir::Files).isEmpty());

    ASSERT_TRUE(w->saveAs(dir.filePath(QStringLiteral("card.html")), 2));
    QFile saved(dir.filePath(QStringLiteral("card.html")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(saved.readAll());
    // The folder is cut from both sources, so the saved page finds the pictures lying beside it,
    // and each source keeps its own kind of quotes.
    EXPECT_EQ(html, QStringLiteral("<p>card</p><img src=\"one.png\"><img src='evil.png'>"));
    EXPECT_TRUE(dir.exists(QStringLiteral("one.png")));
    EXPECT_TRUE(dir.exists(QStringLiteral("evil.png")));

    ASSERT_TRUE(w->saveAs(dir.filePath(QStringLiteral("card.jpeg")), 1));
    // Decoding the file proves that it holds an image and not just the right extension.
    const QImage image(dir.filePath(QStringLiteral("card.jpeg")));
    EXPECT_FALSE(image.isNull());
}

TEST_F(HtmlCardTest, BrowserLoadsOnlyFilesOfThePictureFolder)
{
    htmlcard::addStorePicture(conn, QStringLiteral("in.png"), pngBytes(qRgb(1, 2, 3)));
    shared::saveBrowserImages();
    QTemporaryDir outside;
    // A real picture that exists and can be read, so when it is refused below the reason is its
    // place and not a missing or broken file.
    QFile other(QDir(outside.path()).filePath(QStringLiteral("out.png")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(pngBytes(qRgb(1, 2, 3)));
    other.close();
    HtmlCardBrowser browser;
    const int image = QTextDocument::ImageResource;
    EXPECT_TRUE(browser.loadResource(image, QUrl::fromLocalFile(htmlcard::pictureFolder() + QStringLiteral("in.png"))).isValid());
    // The same file as a bare path without a scheme. Pages name pictures this way, because the
    // placeholder is replaced by the plain folder path.
    EXPECT_TRUE(browser.loadResource(image, QUrl(htmlcard::pictureFolder() + QStringLiteral("in.png"))).isValid());
    EXPECT_FALSE(browser.loadResource(image, QUrl::fromLocalFile(other.fileName())).isValid());
    EXPECT_FALSE(browser.loadResource(image, QUrl(htmlcard::pictureFolder() + QStringLiteral("../in.png"))).isValid());
    EXPECT_FALSE(browser.loadResource(image, QUrl(QStringLiteral("http://127.0.0.1:9/in.png"))).isValid());
}

TEST_F(HtmlCardTest, BatchEditorAndStoreOnlyWithSqlRight)
{
    batch(QStringLiteral("select 'x' as Res"));
    HtmlCardWindow* w = window();
    for (const char* name : {"tbSqlQuery", "tbTextHTML", "tbRep"})
        EXPECT_TRUE(w->findChild<QToolButton*>(QLatin1String(name))->isHidden()) << name;
    EXPECT_FALSE(w->findChild<QToolButton*>(QStringLiteral("tbBigImage"))->isHidden());
    // The handler is called directly although its button is hidden: it has to check the right
    // itself and do nothing without it.
    w->tbTextHTMLClick();
    EXPECT_TRUE(dialogs.messages().isEmpty());

    run(QStringLiteral("insert into SqlRight (id_user, BitVisible) values (1, 1)"));
    // Showing the contact again is enough for the open window to pick up the new right.
    w->showContact(contact);
    for (const char* name : {"tbSqlQuery", "tbTextHTML", "tbRep"})
        EXPECT_FALSE(w->findChild<QToolButton*>(QLatin1String(name))->isHidden()) << name;
    w->tbTextHTMLClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("x")});
}

TEST_F(HtmlCardTest, HeaderPictureIsReplacedAndTheStoreKeepsItsOrder)
{
    htmlcard::setHeaderPicture(conn, contact, "first");
    htmlcard::setHeaderPicture(conn, contact, "second");
    // One row remains after two calls, so setting a header picture replaces the earlier one and
    // does not add to it.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Browser_BigImage")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select BigImage from Browser_BigImage")).toByteArray(), QByteArray("second"));
    htmlcard::deleteHeaderPicture(conn, contact);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Browser_BigImage")).toInt(), 0);

    const qint64 a = htmlcard::addStorePicture(conn, QStringLiteral("a.png"), "a");
    const qint64 b = htmlcard::addStorePicture(conn, QStringLiteral("b.png"), "b");
    // A new picture takes number 1 and pushes the others down, so b, added last, comes before a.
    EXPECT_EQ(store(), (QStringList{QStringLiteral("b.png:1"), QStringLiteral("a.png:2")}));
    htmlcard::moveStorePicture(conn, b, true);   // the first up: nothing
    htmlcard::moveStorePicture(conn, a, false);  // the last down: nothing
    EXPECT_EQ(store(), (QStringList{QStringLiteral("b.png:1"), QStringLiteral("a.png:2")}));
    // Moving swaps the two neighbours' numbers: a goes from 2 to 1 and b from 1 to 2.
    htmlcard::moveStorePicture(conn, a, true);
    EXPECT_EQ(store(), (QStringList{QStringLiteral("a.png:1"), QStringLiteral("b.png:2")}));

    // Through the store window: a new picture comes first as number 1.
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("c.png"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pngBytes(qRgb(9, 9, 9)));
    f.close();
    PictureStoreWindow* reposit = PictureStoreWindow::run();
    // The dialog is a local object whose parent is on the heap. It is destroyed when the test body
    // ends, before TearDown deletes the store window, which would otherwise try to delete its
    // child.
    AddPictureDialog add(reposit);
    add.setPictureFile(file);
    const qint64 c = add.bbSaveClick();
    EXPECT_EQ(store(), (QStringList{QStringLiteral("c.png:1"), QStringLiteral("a.png:2"), QStringLiteral("b.png:3")}));
    // Saving leaves the new picture selected in the store window, and that selection is what the
    // deletion below acts on. The remaining pictures close up to 1 and 2.
    EXPECT_EQ(reposit->currentId(), c);
    reposit->tbDeleteClick();
    EXPECT_EQ(store(), (QStringList{QStringLiteral("a.png:1"), QStringLiteral("b.png:2")}));
}

// The fixture's contact exists but is not chosen in the main window, so the menu item must give
// its message and stop before creating a card window.
TEST_F(HtmlCardTest, MainWindowNeedsAContact)
{
    MainWindow::instance()->menuItem(QStringLiteral("mmCardContacts"))->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Не выбран контакт для печати.")});
    EXPECT_EQ(HtmlCardWindow::instance(), nullptr);
}

} // namespace
