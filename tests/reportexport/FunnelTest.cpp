/*
 * Drives two report features through their real windows against database-backed reports. The
 * funnel tests open the sales funnel window, feed it numbers or a report, and read the resulting
 * scene directly: solids, texts and camera. They start from an emptied registry section, because
 * the window saves its state there on closing and reads it back on opening. The export tests run a
 * report into the result window, export the grid to a workbook and read that workbook back to
 * compare cells. Windows are reached through static instance() pointers, so a test has to close
 * one and let events run before it can expect a fresh one.
 */
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "tests/support/OfficeSuite.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "reports/ReportExport.h"
#include "reports/SalesFunnelWindow.h"
#include "tests/advreport/AdvRunFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// Radius at the top and bottom and the height of a stage, from its mesh.
struct StageSize {
    // Measured in scene units from the generated vertices, so the tests check the drawn shape and
    // not the inputs it was built from.
    double topRadius, bottomRadius, height;
};

// Finds the lowest and highest y first, then takes the largest distance from the y axis among the
// vertices at each of those heights. Taking the largest means that a vertex nearer the axis at the
// same height does not shrink the result.
StageSize stageSize(const funnel::Revolution& solid)
{
    // Start values far outside any funnel built here, so the first vertex replaces both.
    double minY = 1e9, maxY = -1e9;
    const auto v = solid.vertices();
    for (const auto& p : v) {
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    double top = 0, bottom = 0;
    for (const auto& p : v) {
        const double r = std::hypot(p.x, p.z);
        // Heights are computed floating-point values, so a vertex counts as lying on the rim
        // within 1e-9 instead of by exact equality.
        if (std::abs(p.y - maxY) < 1e-9)
            top = std::max(top, r);
        if (std::abs(p.y - minY) < 1e-9)
            bottom = std::max(bottom, r);
    }
    return {top, bottom, maxY - minY};
}

// Gives each funnel test a window with no remembered settings and removes the window again
// afterwards.
class Funnel : public AdvRunTest {
protected:
    void SetUp() override
    {
        AdvRunTest::SetUp();
        // Values left from an earlier window would make the next opening a restore, not a first
        // opening.
        for (const QString& v : Registry(QStringLiteral("frmFunnel")).valueNames())
            Registry(QStringLiteral("frmFunnel")).deleteValue(v);
    }
    void TearDown() override
    {
        // The window goes before the base fixture is torn down, and the event pass lets the
        // closing finish, after which instance() is null.
        if (SalesFunnelWindow::instance())
            SalesFunnelWindow::instance()->close();
        QApplication::processEvents();
        AdvRunTest::TearDown();
    }
    SalesFunnelWindow* open()
    {
        // Opens the window by its menu handler, then handles pending events so that tests see it
        // shown and laid out.
        SalesFunnelWindow* w = SalesFunnelWindow::mmFunnelClick();
        QApplication::processEvents();
        return w;
    }
    // Builds a funnel from typed numbers, one per line. The source is switched to points first,
    // because the create handler builds from whichever source is selected; the scene can be read
    // as soon as this returns.
    void points(SalesFunnelWindow* w, const QString& text)
    {
        w->rbPoint->setChecked(true);
        w->memo->setPlainText(text);
        w->bbCreateFunnelClick();
    }
};

// A first opening shows no demo: without reports it waits for numbers with
// its settings open; with reports it runs the newest one, whose parameter
// dialog (the period) opens over the funnel, and the funnel stays on top.
TEST_F(Funnel, AFirstOpeningShowsNoDemoAndRunsTheNewestReportOverTheFunnel)
{
    SalesFunnelWindow* w = open();
    EXPECT_EQ(w->edHead->text(), QStringLiteral("Воронка продаж"));
    EXPECT_TRUE(w->rbPoint->isChecked());
    EXPECT_TRUE(w->memo->toPlainText().isEmpty());
    EXPECT_TRUE(w->pnlSetting->isVisible());
    EXPECT_TRUE(w->funnelScene.solids.empty());
    w->close();
    QApplication::processEvents();
    // Closing has just saved the window's state, so it is wiped again to make the second opening
    // count as a first one too.
    for (const QString& v : Registry(QStringLiteral("frmFunnel")).valueNames())
        Registry(QStringLiteral("frmFunnel")).deleteValue(v);

    const int id = wizardReport({"Contacts"}, {{"Contacts", "Edit1", "Имя"}, {"Contacts", "DateEdit1", "Дата"}}, {},
                                {{1, "Дата", ">=", "'01.01.2000'", "И"}});
    // Turns the report's date condition into one that asks for its value when the report runs,
    // which is what brings up the dialog.
    run(QStringLiteral("update AdvTable3 set CheckParam = 1, CheckParamType = 'date' where id_advreport = %1").arg(id));
    QWidget* dialogParent = nullptr;
    // Set up before open(), since the dialog runs inside that call. A failed ASSERT in the lambda
    // leaves the lambda alone, not the test; dialogParent then keeps its null or the checks below
    // fail.
    whenModal([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        dialogParent = modal->parentWidget();
        auto* from = modal->findChild<QLineEdit*>(QStringLiteral("ed1"));
        ASSERT_NE(from, nullptr);
        from->setText(QStringLiteral("01.03.2024"));   // the period: only Анна's date is in it
        modal->findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
    });
    w = open();
    EXPECT_TRUE(w->rbReport->isChecked());
    EXPECT_EQ(w->dbComboReport->currentData().toInt(), id);
    EXPECT_EQ(dialogParent, w);
    // One matching contact gives one row, hence one stage.
    EXPECT_EQ(w->funnelScene.solids.size(), 1u);
    EXPECT_EQ(QApplication::activeWindow(), w);
}

// However few or many the stages and however the funnel is turned, every
// point of it lies inside the viewer, below the title.
TEST_F(Funnel, TheFunnelFitsItsViewer)
{
    SalesFunnelWindow* w = open();
    w->resize(500, 360);
    QApplication::processEvents();
    // Read after the event pass, so it is the viewer's size once the resize has been laid out.
    const QSize size = w->glSceneViewer->size();
    // A single stage, a narrowing pair, a very uneven pair and a five-stage funnel.
    for (const QString& numbers : {QStringLiteral("5"), QStringLiteral("5\n3"), QStringLiteral("1\n100"),
                                   QStringLiteral("4\n5\n7\n12\n24")}) {
        points(w, numbers);
        for (const double pitch : {0.0, 60.0}) {
            w->funnelScene.camera.pitch = pitch;
            int outside = 0;
            for (const funnel::Revolution& solid : w->funnelScene.solids)
                for (const funnel::Vec3& p : solid.vertices()) {
                    QPointF at;
                    // A point that cannot be projected counts as outside, and the short circuit
                    // then leaves its coordinates unread. The top 20 pixels are kept for the
                    // title.
                    outside += !w->funnelScene.project(p, size, &at) || at.x() < 0 || at.y() < 20 || at.x() > size.width()
                                || at.y() > size.height();
                }
            EXPECT_EQ(outside, 0) << numbers.toStdString() << " pitch " << pitch;
        }
        // The next numbers are built from a level camera, not from the 60 left by the inner loop.
        w->funnelScene.camera.pitch = 0;
    }
}

TEST_F(Funnel, DesignNumbersGiveFiveStagesScaledToTheirSum)
{
    SalesFunnelWindow* w = open();
    points(w, QStringLiteral("4\n5\n7\n12\n24"));
    ASSERT_EQ(w->funnelScene.solids.size(), 5u);
    // The scale is 3.5 divided by the sum plus 0.1 per point: 4 + 5 + 7 + 12 + 24 = 52, plus 0.5
    // for five points, gives 52.5 and a scale of 1/15. The value 24 thus becomes a radius of 1.6.
    const double s = 3.5 / 52.5;
    const double values[] = {4, 5, 7, 12, 24};
    // The funnel stands on y = -2, and each stage adds its full scaled value, ending at -2 +
    // 52/15, about 1.467.
    double top = -2;
    for (int i = 0; i < 5; ++i) {
        const StageSize z = stageSize(w->funnelScene.solids[size_t(i)]);
        EXPECT_NEAR(z.topRadius, values[i] * s, 1e-9) << i;
        // The lowest stage narrows to 0.6 of its own top radius. Each later one begins as wide as
        // the stage below it, so stage 1 runs from 4/15 to 5/15.
        EXPECT_NEAR(z.bottomRadius, i == 0 ? 0.6 * values[0] * s : values[i - 1] * s, 1e-9) << i;
        // Stages above the first give up 0.05 of their height as a gap, while the running top
        // still advances by the full value.
        EXPECT_NEAR(z.height, i == 0 ? values[0] * s : values[i] * s - 0.05, 1e-9) << i;
        top += values[i] * s;
    }
    EXPECT_NEAR(w->funnelScene.solids.back().nodes.front().y(), top, 1e-9);
    EXPECT_EQ(w->funnelScene.solids.front().slices, 128);
    EXPECT_EQ(w->funnelScene.solids[2].name, QStringLiteral("GLRevolutionSolid2"));
    // Title, then a value and an explanation per stage.
    ASSERT_EQ(w->funnelScene.texts.size(), 11u);
    EXPECT_EQ(w->funnelScene.texts[0].text, w->edHead->text());
    // Stage i has its value at index 1 + 2i and its explanation right after it, so 7 and 8 belong
    // to stage 3.
    EXPECT_EQ(w->funnelScene.texts[7].text, QStringLiteral("12"));
    EXPECT_EQ(w->funnelScene.texts[8].text, QStringLiteral("Пояснение для точки 12"));
    EXPECT_TRUE(advreport::reportForFunnel());
}

TEST_F(Funnel, EntriesNumbersColoursAndDecimals)
{
    SalesFunnelWindow* w = open();
    ScriptedDialogs dialogs;
    // A line that is no number is told by its row; an empty line is no point.
    points(w, QStringLiteral("7\nabc\n\n 12 \n1,5"));
    ASSERT_EQ(w->funnelScene.solids.size(), 2u);
    // The numbers kept are 7 and 12, so the divisor is 19 + 0.2. The rows named in the message
    // count the empty line too, which is why "1,5" is row 5.
    EXPECT_NEAR(stageSize(w->funnelScene.solids[1]).topRadius, 12 * 3.5 / 19.2, 1e-9);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Точки, которые не являются числами, пропущены (дробную "
                                                             "часть отделяйте точкой):\nстрока 2: «abc»\nстрока 5: «1,5»")});
    // Emptied here so that the last check of this test covers all the builds that follow.
    dialogs.clear();

    // Decimals count in the scale: 2.5 + 1.5 + 0.2.
    points(w, QStringLiteral("2.5\n1.5"));
    EXPECT_NEAR(stageSize(w->funnelScene.solids[0]).topRadius, 2.5 * 3.5 / 4.2, 1e-9);

    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QString::number(i);
    points(w, twelve.join(QLatin1Char('\n')));
    ASSERT_EQ(w->funnelScene.solids.size(), 12u);
    // The twelfth stage takes the colours that materialForStage gives for 2, while the eleventh
    // has a different diffuse colour. One shared colour for all late stages would fail here.
    EXPECT_EQ(w->funnelScene.solids[11].material.diffuse, funnel::materialForStage(2).diffuse);
    EXPECT_EQ(w->funnelScene.solids[11].material.specular, funnel::materialForStage(2).specular);
    EXPECT_NE(w->funnelScene.solids[10].material.diffuse, funnel::materialForStage(2).diffuse);

    // No points is valid input: it clears the stages without a message.
    points(w, QString());
    EXPECT_TRUE(w->funnelScene.solids.empty());
    EXPECT_EQ(w->funnelScene.texts.size(), 1u);   // the title alone
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
}

TEST_F(Funnel, ReportSourceGivesItsFirstColumnAndAFailedRunKeepsThePicture)
{
    const int id = wizardReport({"Contacts"}, {{"Contacts", "Edit1", "Имя"}});
    // A report row with no query behind it, so running it fails. Both reports exist before the
    // window opens, so its combo can offer them.
    const int empty = scalar(QStringLiteral("insert into AdvReport (name, id_user, \"delete\", Type) values ('Пустой', 1, 0, 0) "
                                            "returning id_advreport")).toInt();
    SalesFunnelWindow* w = open();
    w->rbReport->setChecked(true);
    w->dbComboReport->setCurrentIndex(w->dbComboReport->findData(id));
    w->bbCreateFunnelClick();
    // The first column of a wizard report is its numbering: 1, 2, 3.
    ASSERT_EQ(w->funnelScene.solids.size(), 3u);
    EXPECT_EQ(w->funnelScene.texts[5].text, QStringLiteral("3"));
    // The run feeds the funnel directly and opens no result window.
    EXPECT_EQ(AdvReportResultWindow::instance(), nullptr);

    // A report that cannot run leaves the last picture.
    w->dbComboReport->setCurrentIndex(w->dbComboReport->findData(empty));
    w->bbCreateFunnelClick();
    EXPECT_EQ(w->funnelScene.solids.size(), 3u);
}

TEST_F(Funnel, DragTurnsTheCameraAndFocalLengthFollowsTheControls)
{
    SalesFunnelWindow* w = open();
    const double pitch = w->funnelScene.camera.pitch, turn = w->funnelScene.camera.turn;
    QTest::mousePress(w->glSceneViewer, Qt::LeftButton, {}, QPoint(100, 100));
    // Built by hand to choose the held buttons: the left one here, none in the later hover. From
    // (100, 100) to (130, 110) is 30 across and 10 down, one unit of turn or pitch per pixel.
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 110), QPointF(130, 110), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->glSceneViewer, &move);
    EXPECT_DOUBLE_EQ(w->funnelScene.camera.pitch, pitch + 10);
    EXPECT_DOUBLE_EQ(w->funnelScene.camera.turn, turn + 30);
    // A move with nothing held only follows the mouse.
    QMouseEvent hover(QEvent::MouseMove, QPointF(150, 150), QPointF(150, 150), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The earlier press is never released, so an unchanged turn shows that the buttons carried by
    // the event decide, not a remembered press.
    QApplication::sendEvent(w->glSceneViewer, &hover);
    EXPECT_DOUBLE_EQ(w->funnelScene.camera.turn, turn + 30);
    EXPECT_EQ(w->mouseX, 150);

    // The scroll bar, the spin box and the camera move together; changing one is enough.
    w->cornerScrollBar->setValue(120);
    EXPECT_EQ(w->spinCorner->value(), 120);
    EXPECT_DOUBLE_EQ(w->funnelScene.camera.focalLength, 120);
}

TEST_F(Funnel, SavedAsJpegKeepingAnUpperCaseExtension)
{
    QTemporaryDir dir;
    SalesFunnelWindow* w = open();
    points(w, QStringLiteral("4\n5\n7\n12\n24"));
    // An existing .jpg ending is kept in its own case, and any other name gets .jpg appended, even
    // after another extension.
    for (const auto& [given, expected] : QList<QPair<QString, QString>>{{"a.JPG", "a.JPG"}, {"b", "b.jpg"}, {"c.png", "c.png.jpg"}}) {
        const QString written = w->savePicture(dir.filePath(given));
        EXPECT_EQ(written, dir.filePath(expected));
        QImageReader reader(written);
        EXPECT_EQ(reader.format(), QByteArray("jpeg")) << given.toStdString();
        const QImage img = reader.read();
        EXPECT_EQ(img.size(), w->glSceneViewer->size());
    }
    // The picture shows the funnel: not one flat colour.
    const QImage img = w->glSceneViewer->picture();
    // The bottom right corner serves as the background colour. Sampling every fourth pixel both
    // ways looks at one in sixteen, so 100 hits stand for roughly 1600 differing pixels.
    const QRgb bg = img.pixel(img.width() - 1, img.height() - 1);
    int other = 0;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            other += img.pixel(x, y) != bg;
    EXPECT_GT(other, 100);
}

TEST_F(Funnel, ReopeningRestoresSourceReportNumbersAndFocalLength)
{
    const int id = wizardReport({"Contacts"}, {{"Contacts", "Edit1", "Имя"}});
    SalesFunnelWindow* w = open();
    // Two numbers against the report's three rows, so the stage count at the end tells which
    // source was used.
    w->memo->setPlainText(QStringLiteral("3\n9"));
    w->spinCorner->setValue(80);
    w->dbComboReport->setCurrentIndex(w->dbComboReport->findData(id));
    w->rbReport->setChecked(true);
    w->close();
    QApplication::processEvents();
    // Proves that the next open() makes a new window, so what it shows was read back from saved
    // settings.
    ASSERT_EQ(SalesFunnelWindow::instance(), nullptr);

    w = open();
    EXPECT_TRUE(w->rbReport->isChecked());
    EXPECT_EQ(w->dbComboReport->currentData().toInt(), id);
    EXPECT_EQ(w->memo->toPlainText(), QStringLiteral("3\n9"));
    EXPECT_EQ(w->spinCorner->value(), 80);
    EXPECT_DOUBLE_EQ(w->funnelScene.camera.focalLength, 80);
    EXPECT_EQ(w->funnelScene.solids.size(), 3u);   // built at once from the report
}

} // namespace

namespace {

// The export button's way through the result window: its visible columns in
// grid order, its rows, the stored template read again and the run's
// parameters.
class ResultWindowExport : public AdvRunTest {};

TEST_F(ResultWindowExport, ShownRowsAndVisibleColumnsGoIntoTheStoredTemplate)
{
    QTemporaryDir dir;
    // QStandardPaths on Linux takes the data folder from this variable, so files written there
    // land in the temporary folder.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    installFunnelWindows();
    EXPECT_TRUE(bool(AdvReportResultWindow::exportToOffice));
    const int id = wizardReport({"Contacts"}, {{"Contacts", "Edit1", "Имя"}, {"Contacts", "num1", "Число"}});
    advreport::runAdvReport(id, QStringLiteral(" &Продажи "));
    ASSERT_NE(AdvReportResultWindow::instance(), nullptr);
    AdvReportResultWindow* w = AdvReportResultWindow::instance();
    w->resultGrid->setColumnVisible(0, false);   // the numbering

    // Without a template: the header names the report without its "&".
    QString written = reportexport::exportDbGrid(w, dir.filePath(QStringLiteral("plain")), false);
    sheet::Workbook book = sheet::readWorkbook(written);
    // A reference into book, so it must not be used once book is assigned again for the filled
    // template.
    const sheet::Sheet& plain = book.sheets.first();
    EXPECT_EQ(plain.value(0, 0).toString(), QStringLiteral("Отчет: \"Продажи\""));
    // Cells are addressed by column, then row, both from zero. Headings stand in row 4 and data
    // from row 5; with the numbering hidden, the name is column 0.
    EXPECT_EQ(plain.value(0, 4).toString(), QStringLiteral("Имя"));
    EXPECT_EQ(plain.value(1, 4).toString(), QStringLiteral("Число"));
    QStringList names;
    for (int r = 5; r < 8; ++r)
        names << plain.value(0, r).toString();
    EXPECT_EQ(names, (QStringList{"Анна", "Борис", "Вера"}));
    EXPECT_EQ(plain.value(1, 6).toInt(), -10);

    // What the grid shows after the user sorted it and moved a column: its
    // rows in that order, its columns in theirs.
    w->resultGrid->gridModel()->sortByColumn(1, Qt::DescendingOrder);
    // The first argument is the column's fixed index and the second its new position, which is why
    // moving 2 to 2 later undoes this.
    w->resultGrid->moveColumn(2, 1);
    // Copied by value, because the workbook it comes from is a temporary that ends with this
    // statement.
    const sheet::Sheet sorted = sheet::readWorkbook(reportexport::exportDbGrid(w, dir.filePath(QStringLiteral("sorted")), false))
                                    .sheets.first();
    EXPECT_EQ(sorted.value(0, 4).toString(), QStringLiteral("Число"));
    EXPECT_EQ(sorted.value(1, 4).toString(), QStringLiteral("Имя"));
    names.clear();
    for (int r = 5; r < 8; ++r)
        names << sorted.value(1, r).toString();
    EXPECT_EQ(names, (QStringList{"Вера", "Борис", "Анна"}));
    EXPECT_EQ(sorted.value(0, 6).toInt(), -10);
    w->resultGrid->moveColumn(2, 2);
    // Sorting by the numbering brings back the report's own row order.
    w->resultGrid->gridModel()->sortByColumn(0, Qt::AscendingOrder);

    // With the stored template: rows from B2, the closing block of row 3
    // moved past the three rows.
    sheet::Workbook t;
    sheet::Sheet ts;
    ts.setValue(0, 0, QStringLiteral("Шапка"));
    // This is cell A3, where the closing block starts. Three rows written from B2 push it down by
    // three, to A6, read below as column 0, row 5.
    ts.setValue(0, 2, QStringLiteral("Подпись"));
    t.sheets << ts;
    const QString templatePath = dir.filePath(QStringLiteral("report.xlsx"));
    sheet::writeXlsx(t, templatePath);
    QFile f(templatePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Stored after the result window opened, so the export has to fetch the template itself.
    db::Query q(conn, QStringLiteral("insert into AdvReport_Template (id_advreport, Cell, Cell2, Template, Template_File, Template_Date) "
                                     "values (:@id, 'B2', 'A3', :@t, :@f, now())"));
    q.setParam(QStringLiteral("id"), id);
    q.setParam(QStringLiteral("t"), templatePath.toUtf8());
    q.setParam(QStringLiteral("f"), f.readAll());
    q.execSQL();
    QFile::remove(templatePath);   // the stored bytes are used, not the file
    w->edCell2->setText(QStringLiteral("A3"));
    written = reportexport::exportDbGrid(w, dir.filePath(QStringLiteral("filled")), false);
    EXPECT_EQ(w->edCell->text(), QStringLiteral("B2"));
    book = sheet::readWorkbook(written);
    const sheet::Sheet& filled = book.sheets.first();
    EXPECT_EQ(filled.name, QStringLiteral("Report"));
    EXPECT_EQ(filled.value(0, 0).toString(), QStringLiteral("Шапка"));
    EXPECT_EQ(filled.value(1, 1).toString(), QStringLiteral("Анна"));
    EXPECT_EQ(filled.value(2, 3).toInt(), 7);
    EXPECT_EQ(filled.value(0, 5).toString(), QStringLiteral("Подпись"));
}

// Without a spreadsheet program the export button still writes the workbook
// and says where it is.
TEST_F(ResultWindowExport, WithoutASpreadsheetProgramTheButtonSaysWhereTheFileIs)
{
    // Has to stay in scope until the button has been clicked.
    testoffice::Absent noOffice;
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    installFunnelWindows();
    const int id = wizardReport({"Contacts"}, {{"Contacts", "Edit1", "Имя"}});
    advreport::runAdvReport(id, QStringLiteral("Продажи"));
    ASSERT_NE(AdvReportResultWindow::instance(), nullptr);
    AdvReportResultWindow* w = AdvReportResultWindow::instance();
    // click() does nothing on a disabled button, so this stops the test with a clearer failure
    // than a missing message.
    ASSERT_TRUE(w->bbSave->isEnabled());
    ScriptedDialogs dialogs;
    w->bbSave->click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    const QString shown = dialogs.messages().first();
    EXPECT_TRUE(testoffice::toldNotOpened(shown)) << shown.toStdString();
    // The path comes from the message, so the file opened is the one the user is told about.
    const QString path = testoffice::savedFile(shown);
    EXPECT_TRUE(path.startsWith(dir.path())) << path.toStdString();
    // Here the numbering column is still visible, so the name heading is in column 1.
    EXPECT_EQ(sheet::readWorkbook(path).sheets.first().value(1, 4).toString(), QStringLiteral("Имя"));
}

} // namespace
