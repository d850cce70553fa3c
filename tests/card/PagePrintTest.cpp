// Printed forms of a page row: the values of a form (its cell list or its
// own statement) written into a copy of its template, opened in the
// spreadsheet program.
#include "tests/card/PageGridFixture.h"

#include "card/PagePrintForms.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "tests/support/OfficeSuite.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/MainWindow.h"
#include "tests/support/PackagePart.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTreeView>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <xlsxwriter.h>
#include <zip.h>

namespace {

// Sees the files the desktop is asked to open.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    // Registering for the "file" scheme makes QDesktopServices::openUrl call open() here instead
    // of starting a program. The handler is process-wide and there is one per scheme, so two of
    // these objects must not be alive together. Qt finds the slot by its name, which is why the
    // class needs Q_OBJECT and the moc include at the end.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Gives file URLs back to the desktop, so an object made later, as in the next pass of a loop,
    // starts from a clean registration.
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList paths;
public slots:
    // Kept as local paths, not URLs, because handedOver() looks them up by the file paths named in
    // the messages.
    void open(const QUrl& url) { paths << url.toLocalFile(); }
};

using testpackage::replaceZipEntry;
using testpackage::zipEntry;

// Gives each test a contact and a page of five columns in a private data folder. A test adds a
// row, stores a form with addForm(), opens the tab, clicks the form and reads the resulting file
// back from disk.
class PagePrint : public PageGridTest {
protected:
    void SetUp() override
    {
        PageGridTest::SetUp();
        // Forms and templates go into a data folder of this test alone:
        // other test processes print at the same time.
        QStandardPaths::setTestModeEnabled(false);
        // Qt on Linux takes the data folder from this variable only while its test mode is off; in
        // test mode it uses a fixed folder shared by the processes of one user.
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        // The columns get the field names "1" to "5" in this order, so "1" is the goods text, "3"
        // the guide "Виды" and "5" the date. The returned name serves both as the table in SQL and
        // as PageName.Name.
        page = makePage(QStringLiteral("Заказы"), {{"Товар", "строка"}, {"Кол-во", "целое число"},
                                                   {"Вид", "справочник", "Виды"}, {"Позиция", "номенклатура"},
                                                   {"Дата", "дата"}});
        contact = insertContact({});
    }
    void TearDown() override
    {
        // The variable is dropped after the base tear-down, so anything written to the data folder
        // while closing still lands in the temporary one.
        PageGridTest::TearDown();
        qunsetenv("XDG_DATA_HOME");
    }

    // A template: a bold title with an italic number cell, a filled header
    // row, an empty list row and a total row with a formula over the list.
    QString writeTemplate(const QString& name, const char* title = "Счёт")
    {
        const QString path = work.filePath(name);
        // libxlsxwriter takes a byte path, hence encodeName for the Cyrillic file name. Its cells
        // are addressed row first and from zero, while sheet::Sheet below is read column first:
        // (4, 1) here is value(1, 4) there, both B5.
        lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
        lxw_worksheet* ws = workbook_add_worksheet(wb, "Лист1");
        lxw_format* bold = workbook_add_format(wb);
        format_set_bold(bold);
        lxw_format* italic = workbook_add_format(wb);
        format_set_italic(italic);
        lxw_format* head = workbook_add_format(wb);
        format_set_bold(head);
        format_set_bg_color(head, 0xFFFF00);
        worksheet_write_string(ws, 0, 0, title, bold);
        // A blank cell is written to the file only because it has a format. B1 later receives a
        // value, and the italic shows whether the cell's own format survived that.
        worksheet_write_blank(ws, 0, 1, italic);
        // The header goes into row 3 and the total into row 5. Row 4 stays empty between them and
        // is where the forms insert their list.
        worksheet_write_string(ws, 2, 0, "Товар", head);
        worksheet_write_string(ws, 2, 1, "Кол-во", head);
        worksheet_write_string(ws, 4, 0, "Итого", italic);
        // The range starts at the header and ends at the empty list row 4, so a row inserted at 4
        // falls inside it and has to widen it. SUM skips the header's text.
        worksheet_write_formula(ws, 4, 1, "=SUM(B3:B4)", italic);
        // Covers A1:C5. It is kept in the workbook part as a defined name holding the sheet's
        // name, so it has to follow both the renaming and the inserted rows.
        worksheet_print_area(ws, 0, 0, 4, 2);
        lxw_worksheet* totals = workbook_add_worksheet(wb, "Итоги");
        // A reference from another sheet, which must follow the first sheet's new name and the
        // total's new row although nothing is inserted into this sheet.
        worksheet_write_formula(totals, 0, 0, "=Лист1!B5", nullptr);
        // The file is written only on closing, and the workbook with its formats is freed here, so
        // the archive can be patched only after this line.
        workbook_close(wb);
        // The library declares an ordinary workbook whatever the extension is. A real template
        // differs in the declared content type, so that one entry is rewritten.
        if (name.endsWith(QLatin1String(".xltx"))) {
            QByteArray types = zipEntry(path, "[Content_Types].xml");
            types.replace("spreadsheetml.sheet.main+xml", "spreadsheetml.template.main+xml");
            replaceZipEntry(path, "[Content_Types].xml", types);
        }
        return path;
    }

    // Stores a form of the page and returns its id. An empty templatePath stores a NULL template
    // and an empty name; sqlMode false stores NULL in bitSql, which makes it a cell-list form
    // whose cells come from PageReportWizard.
    int addForm(const QString& name, const QString& templatePath, bool sqlMode, const QString& sqlText)
    {
        QByteArray bytes;
        if (!templatePath.isEmpty()) {
            QFile f(templatePath);
            // EXPECT and not ASSERT: gtest's fatal checks return without a value and so do not
            // compile in a function returning int.
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            bytes = f.readAll();
        }
        db::Query q(conn, QStringLiteral("insert into PageReport (Id_Page, Name, Template, TemplateName, SqlText, bitSql) "
                                         "values ((select id from PageName where Name = :@p), :@n, :@t, :@tn, :@s, :@b) "
                                         "returning id"));
        q.setParam(QStringLiteral("p"), page);
        q.setParam(QStringLiteral("n"), name);
        q.setParam(QStringLiteral("t"), templatePath.isEmpty() ? QVariant() : QVariant(bytes));
        // Only the file name is stored beside the bytes. Its extension is what later tells an .xls
        // template from an .xlsx one in the messages to the user.
        q.setParam(QStringLiteral("tn"), templatePath.isEmpty() ? QString() : QFileInfo(templatePath).fileName());
        q.setParam(QStringLiteral("s"), sqlText);
        q.setParam(QStringLiteral("b"), sqlMode ? QVariant(1) : QVariant());
        // Opened like a select, because "returning id" sends back a row.
        q.open();
        return q.fieldByName(QStringLiteral("id")).toInt();
    }

    // The forms handed to the user: each named in the message saying where
    // the file was saved, and opened in LibreOffice or by the desktop's
    // spreadsheet program unless the message says it could not be.
    QStringList handedOver(const OpenedFiles& opened) const
    {
        // Goes through the messages shown since the last dialogs.clear(), so a second call in one
        // test counts the earlier files again.
        QStringList out;
        for (const QString& m : dialogs.messages()) {
            const QString file = testoffice::savedFile(m);
            if (file.isEmpty())
                continue;
            out << file;
            // Checks on every call that message and behaviour agree: a file said to be not opened
            // must be in neither list, any other must be in one of them. LibreOffice starts and
            // desktop openings are joined because either way of opening is right.
            EXPECT_EQ(testoffice::toldNotOpened(m), !(office.openedFiles() + opened.paths).contains(file)) << m.toStdString();
        }
        return out;
    }
    QStringList otherMessages() const
    {
        // The rest of what handedOver() reads: messages that name no saved file, such as refusals
        // and server errors.
        QStringList out;
        for (const QString& m : dialogs.messages())
            if (testoffice::savedFile(m).isEmpty())
                out << m;
        return out;
    }

    // Holds the templates the test writes; the filled forms go under dataHome instead. Both
    // folders vanish with the fixture.
    QTemporaryDir work;
    QTemporaryDir dataHome;
    // Records the starts of LibreOffice during the test. Its list is cleared apart from the
    // dialogs' list, and handedOver() needs both to cover the same prints.
    testoffice::OfficeStarts office;
    QString page;
    int contact = 0;
};

} // namespace

// An SQL form filled into each kind of template: rows inserted at a row
// push that row and the rows below down by one, whatever the template;
// formats and the formula (its range following the rows) are kept; the
// placeholders are replaced longest first.
TEST_F(PagePrint, SqlFormFillsTemplateInsertingRows)
{
    // The first three values are the contact, user 1 and the time of the record, then come the
    // listed columns. The returned row id is what "_id_" must turn into.
    const qint64 row = addRow(page, QStringLiteral("\"1\""), QStringLiteral("%1, 1, now(), 'Стол'").arg(contact));
    // Each record is column, row (both from 1), whether to insert a row first, and the value.
    // "Стол" is inserted at row 4 with 3 beside it, then "Стул" is inserted at row 4 again and
    // pushes "Стол" to row 5. The list therefore ends as "Стул 5", "Стол 3", and the total moves
    // from row 5 to row 7. "_id_" begins the longer marks: replaced first, with row 12, it would
    // turn "_id_contacts_" into "12contacts_".
    const QString sql = QStringLiteral(
        "select * from (values (2, 1, 0, '_id_contacts_'), (1, 4, 1, 'Стол'), (2, 4, 0, '3'), "
        "(1, 4, 1, 'Стул'), (2, 4, 0, '5'), (3, 1, 0, '_id_page_/_id_user_/_id_')) v(x, y, \"New\", Value)");
    db::Query pid(conn, QStringLiteral("select id from PageName where Name = :@p"));
    pid.setParam(QStringLiteral("p"), page);
    pid.open();
    const QString placeholders = QStringLiteral("%1/1/%2").arg(pid.fieldByName(QStringLiteral("id")).toInt()).arg(row);

    // The empty kind stands for a form without a template, which is filled into an empty workbook.
    for (const char* kind : {"Счёт.xlsx", "Счёт.xltx", ""}) {
        SCOPED_TRACE(kind);
        const QString templatePath = *kind ? writeTemplate(QString::fromUtf8(kind)) : QString();
        const int form = addForm(QStringLiteral("Счёт %1").arg(QString::fromUtf8(kind)), templatePath, true, sql);
        CardPageTab* tab = openPage(contact, page);
        OpenedFiles opened;
        // Messages and starts of the previous pass are dropped, otherwise handedOver() would
        // return that pass's file too.
        dialogs.clear();
        office.starts.clear();
        // Returns the path of the filled file, or an empty string when nothing was printed.
        const QString filled = printforms::clickPageReport(tab, form);
        ASSERT_FALSE(filled.isEmpty());
        EXPECT_EQ(handedOver(opened), QStringList{filled});
        EXPECT_TRUE(filled.startsWith(printforms::printedFolder()));

        const sheet::Workbook book = sheet::readWorkbook(filled);
        // Read by column and row from zero, so value(1, 0) is B1, the cell the statement calls (2,
        // 1).
        const sheet::Sheet& s = book.sheets.first();
        EXPECT_EQ(s.name, QStringLiteral("Бланк"));
        EXPECT_EQ(s.value(1, 0).toInt(), contact);
        EXPECT_EQ(s.value(2, 0).toString(), placeholders);
        const QStringList list = {s.value(0, 3).toString() + QLatin1Char(' ') + s.value(1, 3).toString(),
                                  s.value(0, 4).toString() + QLatin1Char(' ') + s.value(1, 4).toString()};
        EXPECT_EQ(list, (QStringList{QStringLiteral("Стул 5"), QStringLiteral("Стол 3")}));
        // Without a template there are no formats, formulas or second sheet to check. This also
        // skips closing the card below, which is harmless only while the empty kind stays last.
        if (templatePath.isEmpty())
            continue;
        EXPECT_EQ(s.value(0, 0).toString(), QStringLiteral("Счёт"));
        EXPECT_TRUE(book.format(*s.cell(0, 0)).bold);
        EXPECT_TRUE(book.format(*s.cell(1, 0)).italic) << "a written cell keeps its format";
        EXPECT_EQ(s.value(0, 2).toString(), QStringLiteral("Товар"));
        EXPECT_EQ(s.value(0, 6).toString(), QStringLiteral("Итого"));
        EXPECT_TRUE(book.format(*s.cell(0, 6)).italic);
        // The formula is checked in the sheet's XML, since its text and range matter here and not
        // its result. B3:B4 became B3:B6 after two insertions, and the cell itself moved from B5
        // to B7.
        const QByteArray xml = zipEntry(filled, "xl/worksheets/sheet1.xml");
        EXPECT_TRUE(QString::fromUtf8(xml).contains(QRegularExpression(QStringLiteral("<c [^>]*r=\"B7\"[^>]*><f>SUM\\(B3:B6\\)</f>"))))
            << xml.toStdString();
        // Matters for the .xltx pass: the filled form must be declared an ordinary workbook, not a
        // template.
        EXPECT_FALSE(zipEntry(filled, "[Content_Types].xml").contains("template.main"));
        // References to the renamed sheet follow it and its moved rows.
        EXPECT_TRUE(QString::fromUtf8(zipEntry(filled, "xl/workbook.xml")).contains(QStringLiteral("'Бланк'!$A$1:$C$7")))
            << zipEntry(filled, "xl/workbook.xml").toStdString();
        // The formula written as Лист1!B5 now names the renamed sheet and row 7.
        EXPECT_TRUE(QString::fromUtf8(zipEntry(filled, "xl/worksheets/sheet2.xml")).contains(QStringLiteral("<f>'Бланк'!B7</f>")))
            << zipEntry(filled, "xl/worksheets/sheet2.xml").toStdString();
        EXPECT_EQ(book.sheets.value(1).name, QStringLiteral("Итоги"));
        // The card is closed so that the next pass opens a new one, with the form added for it.
        ContactCardWindow::freeCard(false);
        QApplication::processEvents();
    }
}

// An OpenDocument template is filled as the Calc path does: a row inserted
// at y pushes that row down, values are right-aligned texts, the template
// becomes a document.
TEST_F(PagePrint, OpenDocumentTemplateFilledAsCalcDoes)
{
    addRow(page, QStringLiteral("\"1\""), QStringLiteral("%1, 1, now(), 'Стол'").arg(contact));
    sheet::Workbook t;
    // One sheet with a title in A1 and a bold total in A5; the bold shows later whether the format
    // moved with the pushed row.
    t.sheets << sheet::Sheet{};
    t.sheets[0].name = QStringLiteral("Лист1");
    t.sheets[0].setValue(0, 0, QStringLiteral("Счёт"));
    t.sheets[0].setValue(0, 4, QStringLiteral("Итого"));
    sheet::CellFormat bold;
    bold.bold = true;
    t.sheets[0].cellRef(0, 4).format = t.formatIndex(bold);
    const QString ods = work.filePath(QStringLiteral("Счёт.ods"));
    sheet::writeOds(t, ods);
    const QString ots = work.filePath(QStringLiteral("Счёт.ots"));
    // Copied under the .ots name first, then made writable, since the copy takes over the source's
    // permissions and its mimetype entry is rewritten next.
    QFile::copy(ods, ots);
    QFile::setPermissions(ots, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    replaceZipEntry(ots, "mimetype", "application/vnd.oasis.opendocument.spreadsheet-template");
    // The insertion at row 4 moves the total from row 5 to row 6, read below as index 5. The
    // second record writes into B1 without inserting.
    const int form = addForm(QStringLiteral("Счёт Calc"), ots, true,
                             QStringLiteral("select * from (values (1, 4, 1, 'Стул'), (2, 1, 0, '7')) v(x, y, \"New\", Value)"));
    CardPageTab* tab = openPage(contact, page);
    OpenedFiles opened;
    const QString filled = printforms::clickPageReport(tab, form);
    ASSERT_TRUE(filled.endsWith(QStringLiteral(".ods"))) << filled.toStdString();
    EXPECT_EQ(handedOver(opened), QStringList{filled});
    EXPECT_EQ(zipEntry(filled, "mimetype"), QByteArray("application/vnd.oasis.opendocument.spreadsheet"));
    const sheet::Workbook book = sheet::readWorkbook(filled);
    const sheet::Sheet& s = book.sheets.first();
    EXPECT_EQ(s.name, QStringLiteral("Бланк"));
    EXPECT_EQ(s.value(0, 0).toString(), QStringLiteral("Счёт"));
    EXPECT_EQ(s.value(0, 3).toString(), QStringLiteral("Стул"));
    EXPECT_EQ(s.value(0, 5).toString(), QStringLiteral("Итого"));
    EXPECT_TRUE(book.format(*s.cell(0, 5)).bold);
    EXPECT_EQ(s.value(1, 0), QVariant(QStringLiteral("7")));
    EXPECT_EQ(book.format(*s.cell(1, 0)).horiJustify, 3);
}

// A cell-list form prints guide and nomenclature cells by their texts and
// a date as a date; an SQL form without text and a tab without a row print
// nothing.
TEST_F(PagePrint, ListFormAndFormsThatPrintNothing)
{
    // The guide entry belongs to 'Виды', the guide named for column "3" in SetUp. The row stores
    // only the ids of this entry and of the item; the form must print their texts.
    db::Query g(conn, QStringLiteral("insert into MultiGuide (FieldName, Value) values ('Виды', 'Оптом') returning id"));
    g.open();
    db::Query n(conn, QStringLiteral("insert into nGuide (NamePos) values ('Стол дубовый') returning id"));
    n.open();
    addRow(page, QStringLiteral("\"1\", \"2\", \"3\", \"4\", \"5\""),
           QStringLiteral("%1, 1, now(), 'Стол', 7, '%2', '%3', '2024-03-09'")
               .arg(contact)
               .arg(g.fieldByName(QStringLiteral("id")).toInt())
               .arg(n.fieldByName(QStringLiteral("id")).toInt()));
    // No template and no statement: what this form prints is listed in PageReportWizard below.
    const int form = addForm(QStringLiteral("Накладная"), QString(), false, QString());
    // A colleague prints on an ordinary login of the user role.
    const QString login = makeLogin(QStringLiteral("tx_print")).name();
    // The login's session ends with the test, whatever it met.
    struct EndSession {
        // A destructor runs even when an ASSERT leaves the test early. The card goes before the
        // connection it works on.
        ~EndSession()
        {
            ContactCardWindow::freeCard(false);
            MainWindow::instance()->mainADOConnection.close();
        }
    } endSession;
    const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
    MainWindow::instance()->mainADOConnection.close();
    MainWindow::instance()->mainADOConnection.open(p);
    // Stops the test if the switch of login failed; printing under the fixture's own login would
    // prove nothing about an ordinary user.
    ASSERT_EQ(MainWindow::instance()->mainADOConnection.userName(), login);
    const struct {
        // Column and row count from 1, as the form stores them. Numbers are expected as double,
        // because that is how the sheet gives them back: the stored 7 reads as 7.0.
        int x, y;
        const char* field;
        QVariant shown;
    } cells[] = {{1, 1, "1", QStringLiteral("Стол")},   {2, 1, "2", 7.0},
                 {1, 2, "3", QStringLiteral("Оптом")},  {2, 2, "4", QStringLiteral("Стол дубовый")},
                 {3, 2, "5", QDateTime(QDate(2024, 3, 9), QTime(0, 0))}, {1, 3, "id_contacts", double(contact)}};
    // A cell names its source as [page].[field]. The contact's id goes the same way, although it
    // is a service column and not one made for the page.
    for (const auto& c : cells)
        run(QStringLiteral("insert into PageReportWizard (id_pagereport, X, Y, FieldDb) values (%1, %2, %3, '[%4].[%5]')")
                .arg(form).arg(c.x).arg(c.y).arg(page, QString::fromLatin1(c.field)));

    CardPageTab* tab = openPage(contact, page);
    OpenedFiles opened;
    const QString filled = printforms::clickPageReport(tab, form);
    ASSERT_EQ(handedOver(opened), QStringList{filled});
    const sheet::Sheet s = sheet::readWorkbook(filled).sheets.first();
    EXPECT_EQ(s.name, QStringLiteral("Бланк"));
    for (const auto& c : cells)
        EXPECT_EQ(s.value(c.x - 1, c.y - 1), c.shown) << c.field;

    // Spaces and a line break count as no statement, so nothing is printed.
    const int empty = addForm(QStringLiteral("Пустой"), QString(), true, QStringLiteral("  \n "));
    EXPECT_TRUE(printforms::clickPageReport(tab, empty).isEmpty());
    // The rows are deleted behind the tab's back, so the reload is needed before it knows that no
    // row is left to print.
    run(QStringLiteral("delete from %1").arg(page));
    tab->reload();
    EXPECT_TRUE(printforms::clickPageReport(tab, form).isEmpty());
    // Still the one file from the first click: neither later attempt handed anything over.
    EXPECT_EQ(handedOver(opened).size(), 1);
}

// The kept template is written anew when the stored one changed, even to
// one of the same size.
TEST_F(PagePrint, ChangedTemplateOfSameSizePrintsTheNewOne)
{
    addRow(page, QStringLiteral("\"1\""), QStringLiteral("%1, 1, now(), 'Стол'").arg(contact));
    const QString first = writeTemplate(QStringLiteral("Бланк.xlsx"), "Счёт");
    // Writes to B2 only and leaves A1 alone, so the title read there tells which template was
    // used.
    const int form = addForm(QStringLiteral("Бланк"), first, true, QStringLiteral("select 2 as x, 2 as y, 0 as New, 'x' as Value"));
    CardPageTab* tab = openPage(contact, page);
    OpenedFiles opened;
    EXPECT_EQ(sheet::readWorkbook(printforms::clickPageReport(tab, form)).sheets.first().value(0, 0).toString(),
              QStringLiteral("Счёт"));

    // The same file with another title of the same length, both stored uncompressed.
    const auto variant = [&](const QString& name, const char* title) {
        // The title sits in the shared strings part. Both words are four Cyrillic letters, eight
        // bytes in UTF-8, and the part is stored without compression, so the two archives come out
        // equally long.
        const QString path = work.filePath(name);
        QFile::copy(first, path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QByteArray strings = zipEntry(first, "xl/sharedStrings.xml");
        strings.replace(QStringLiteral("Счёт").toUtf8(), QByteArray(title));
        int err = 0;
        zip_t* za = zip_open(QFile::encodeName(path).constData(), 0, &err);
        // libzip does not copy this buffer and, with the last argument 0, does not free it;
        // `strings` must live until zip_close() has written the archive.
        zip_source_t* src = zip_source_buffer(za, strings.constData(), zip_uint64_t(strings.size()), 0);
        const zip_int64_t i = zip_file_add(za, "xl/sharedStrings.xml", src, ZIP_FL_OVERWRITE);
        zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_STORE, 0);
        zip_close(za);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    // The unchanged title goes through the same repacking, so the two files differ in content but
    // not in size. The file first stored would differ in size as well.
    const QByteArray before = variant(QStringLiteral("a.xlsx"), "Счёт");
    const QByteArray bytes = variant(QStringLiteral("b.xlsx"), "Акта");
    // Without equal sizes and different bytes the last check would pass even if templates were
    // compared by size alone.
    ASSERT_EQ(before.size(), bytes.size());
    ASSERT_NE(before, bytes);
    db::Query keep(conn, QStringLiteral("update PageReport set Template = :@t where id = :@id"));
    keep.setParam(QStringLiteral("t"), before);
    keep.setParam(QStringLiteral("id"), form);
    keep.execSQL();
    // Prints once with this version, so the kept copy has the same size as the one stored next.
    EXPECT_EQ(sheet::readWorkbook(printforms::clickPageReport(tab, form)).sheets.first().value(0, 0).toString(),
              QStringLiteral("Счёт"));
    db::Query q(conn, QStringLiteral("update PageReport set Template = :@t where id = :@id"));
    q.setParam(QStringLiteral("t"), bytes);
    q.setParam(QStringLiteral("id"), form);
    q.execSQL();
    EXPECT_EQ(sheet::readWorkbook(printforms::clickPageReport(tab, form)).sheets.first().value(0, 0).toString(),
              QStringLiteral("Акта"));
}

// A template of another format needs LibreOffice to be read: without it
// the user is told and the form is filled into an empty workbook.
TEST_F(PagePrint, TemplateOfAnotherFormatWithoutLibreOffice)
{
    addRow(page, QStringLiteral("\"1\""), QStringLiteral("%1, 1, now(), 'Стол'").arg(contact));
    QFile old(work.filePath(QStringLiteral("Счёт.xls")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(512, '\xD0'));
    // Closed before addForm() reads the file, so that the written bytes are on disk.
    old.close();
    const int form = addForm(QStringLiteral("Старый"), old.fileName(), true,
                             QStringLiteral("select 1 as x, 2 as y, 0 as New, 'Стол' as Value"));
    CardPageTab* tab = openPage(contact, page);
    OpenedFiles opened;
    QString filled;
    {
        // LibreOffice counts as absent only while the form is printed; the checks below run after
        // this object is gone.
        testoffice::Absent noOffice;
        filled = printforms::clickPageReport(tab, form);
    }
    ASSERT_EQ(handedOver(opened), QStringList{filled});
    EXPECT_EQ(otherMessages(), QStringList{QStringLiteral("Шаблон Счёт.xls можно прочитать только программой LibreOffice, "
                                                          "она не установлена. Бланк заполнен без шаблона.")});
    const sheet::Sheet s = sheet::readWorkbook(filled).sheets.first();
    EXPECT_EQ(s.name, QStringLiteral("Бланк"));
    EXPECT_EQ(s.value(0, 1).toString(), QStringLiteral("Стол"));
}

// With LibreOffice an old binary template is read through it and filled;
// the form opens in LibreOffice, which reads the template's text and the
// values.
TEST_F(PagePrint, TemplateOfAnotherFormatReadThroughLibreOffice)
{
    if (!testoffice::installed())
        GTEST_SKIP() << "LibreOffice is not installed here";
    addRow(page, QStringLiteral("\"1\""), QStringLiteral("%1, 1, now(), 'Стол'").arg(contact));
    // The template is made by LibreOffice itself from the .xlsx one, so it is a real binary
    // workbook with the same title, header and total.
    const QString xls = spreadsheet::convertWithOffice(writeTemplate(QStringLiteral("Счёт.xlsx")), work.path(), QStringLiteral("xls"));
    ASSERT_TRUE(xls.endsWith(QStringLiteral("Счёт.xls"))) << xls.toStdString();
    // The first record inserts row 4 and writes B4, the second adds A4 without inserting. Both
    // land in one row, read back below as "Стол;7".
    const QString sql = QStringLiteral("select 2 as x, 4 as y, 1 as New, '7' as Value union all "
                                       "select 1, 4, 0, 'Стол'");
    CardPageTab* tab = openPage(contact, page);
    OpenedFiles opened;
    const testoffice::Office withWindows(testoffice::Office::WithWindows);
    const QString filled = printforms::clickPageReport(tab, addForm(QStringLiteral("Старый"), xls, true, sql));
    ASSERT_EQ(handedOver(opened), QStringList{filled});
    // Narrower than handedOver(): the form must have gone to LibreOffice, not to the desktop's
    // handler.
    EXPECT_EQ(office.openedFiles(), QStringList{filled});
    EXPECT_TRUE(otherMessages().isEmpty()) << otherMessages().join(u'|').toStdString();
    const QStringList lines = testoffice::readByOffice(filled).split(QLatin1Char('\n'));
    // Fatal, because the lines up to index 3 are read next.
    ASSERT_GE(lines.size(), 4) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Счёт"))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("Товар;Кол-во"))) << lines.at(2).toStdString();
    EXPECT_TRUE(lines.at(3).startsWith(QStringLiteral("Стол;7"))) << lines.at(3).toStdString();
}

// The page's menu of forms prints the chosen one; a form whose statement
// fails shows the server's message and opens nothing.
TEST_F(PagePrint, FormsMenuPrintsAndShowsFailures)
{
    addRow(page, QStringLiteral("\"1\""), QStringLiteral("%1, 1, now(), 'Стол'").arg(contact));
    addForm(QStringLiteral("Годный"), QString(), true, QStringLiteral("select 1 as x, 1 as y, 0 as New, 'да' as Value"));
    addForm(QStringLiteral("Сломанный"), QString(), true, QStringLiteral("select 1 as x from no_such_table"));
    CardPageTab* tab = openPage(contact, page);
    OpenedFiles opened;
    // Finds the form by its menu text, as the user does. A name missing from the menu triggers
    // nothing and shows up in the counts that follow.
    const auto choose = [&](const QString& name) {
        for (QAction* a : tab->reportMenu()->actions())
            if (a->text() == name)
                a->trigger();
    };
    choose(QStringLiteral("Годный"));
    ASSERT_EQ(handedOver(opened).size(), 1);
    EXPECT_EQ(sheet::readWorkbook(handedOver(opened).first()).sheets.first().value(0, 0).toString(), QStringLiteral("да"));
    choose(QStringLiteral("Сломанный"));
    // The messages were not cleared, so 1 means that the failed form added no file.
    EXPECT_EQ(handedOver(opened).size(), 1);
    ASSERT_EQ(otherMessages().size(), 1);
    // The server's reason in Russian, naming the missing table.
    EXPECT_EQ(otherMessages().first(), QStringLiteral("Сервер базы данных не выполнил действие: в базе нет таблицы, "
                                                      "к которой обращается запрос («no_such_table»)."));
}

// With a group row of a grouped grid focused, printing says that a form is
// filled from one row; on a row of the group the form is printed and the
// user learns where it is.
TEST_F(PagePrint, GroupRowFocusedSaysWhyNothingIsPrinted)
{
    addRow(page, QStringLiteral("\"1\""), QStringLiteral("%1, 1, now(), 'Стол'").arg(contact));
    addForm(QStringLiteral("Годный"), QString(), true, QStringLiteral("select 1 as x, 1 as y, 0 as New, 'да' as Value"));
    CardPageTab* tab = openPage(contact, page);
    GridModel* m = tab->grid()->gridModel();
    // After grouping, the top level of the grid's model holds group rows and the data rows are
    // their children.
    m->setGrouping({tab->column(QStringLiteral("_1_"))->gridColumn});
    const QModelIndex group = m->index(0, 0);
    ASSERT_GT(m->rowCount(group), 0);
    tab->grid()->view()->setCurrentIndex(group);
    ASSERT_EQ(tab->reportMenu()->actions().size(), 1);
    // A group row stands for no single row, which the tab reports as id 0.
    ASSERT_EQ(tab->currentRowId(), 0);
    OpenedFiles opened;
    const auto print = [&] {
        for (QAction* a : tab->reportMenu()->actions())
            if (a->text() == QStringLiteral("Годный"))
                a->trigger();
    };
    print();
    EXPECT_TRUE(handedOver(opened).isEmpty());
    EXPECT_EQ(otherMessages(), QStringList{QStringLiteral("Выберите строку закладки: бланк заполняется по одной строке.")});

    dialogs.clear();
    // The first child of the group is the data row itself, so the same menu entry now has a row to
    // print.
    tab->grid()->view()->setCurrentIndex(m->index(0, 0, group));
    print();
    ASSERT_EQ(handedOver(opened).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(handedOver(opened).first()));
    EXPECT_TRUE(otherMessages().isEmpty());
}

#include "PagePrintTest.moc"
