// The result window: its design panel (checks, column visibility, template),
// the journal button and journal, the export button's journal row, dates of
// 1900 drawn empty, the jump to the card and the template picker's rule.
#include "platform/widgets/GridView.h"
#include "tests/advreport/AdvRunFixture.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QToolButton>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeView>

using advreport::RunResult;

namespace {

// Opens the result window on freshly built reports and checks what its controls store, journal,
// draw and refuse. show() builds a report on Contacts, runs it and fetches the window from
// instance(); the tests then call the window's handlers and read the tables back. reportId holds
// the report last built by show() and is what journal() counts for, so a further show() moves
// those counts to a new report. In the grid "№ п/п" is column 0 and the report's fields follow
// from 1.
class AdvResult : public AdvRunTest {
protected:
    // Runs a report of Contacts' fields into the window.
    AdvReportResultWindow* show(const QList<Field>& fields, const QList<Condition>& logic = {})
    {
        reportId = wizardReport({"Contacts"}, fields, {}, logic);
        advreport::runAdvReport(reportId, QStringLiteral("Отчет"));
        // Null when the run opened no window, so the tests check the pointer before using it.
        return AdvReportResultWindow::instance();
    }
    int count(const QString& sql) { return scalar(sql).toInt(); }
    int journal(const QString& action)
    {
        // Counts entries of user 1; a test under another user has to query the journal itself.
        return count(QStringLiteral("select count(*) from AdvReport_TemplateJourn where id_AdvReport = %1 and CurAction = '%2' "
                                    "and id_user = 1").arg(reportId).arg(action));
    }
    int reportId = 0;
};

TEST_F(AdvResult, TheThreeChecksOfTheDesignPanelSaveNothing)
{
    AdvReportResultWindow* w = show({{"Contacts", "Edit1", "Имя"}});
    ASSERT_NE(w, nullptr);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("шаблон.xlsx"));
    // An empty file is enough, as the check is for existence.
    QFile(file).open(QIODevice::WriteOnly);
    const struct {
        QString templ, cell, message;
    } cases[] = {
        {QString(), QStringLiteral("B7"), QStringLiteral("Вы забыли внести шаблон.")},
        {dir.filePath(QStringLiteral("нет.xlsx")), QStringLiteral("B7"), QStringLiteral("Файл шаблона не существует.")},
        {file, QStringLiteral("  "), QStringLiteral("Вы забыли внести номер ячейки.")},
    };
    w->tbVisibleClick();
    for (const auto& c : cases) {
        dialogs.clear();
        w->edTemplate->setText(c.templ);
        w->edCell->setText(c.cell);
        EXPECT_FALSE(w->bbYesClick());
        EXPECT_EQ(dialogs.messages(), QStringList{c.message});
    }
    // A refused save must leave the column choice, the template and the journal alone, after all
    // three attempts.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AdvReportColumnsVisible")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AdvReport_Template")), 0);
    EXPECT_EQ(journal(QStringLiteral("Сохранение параметров")), 0);
}

// Columns without a stored row are ticked; saving writes one row per
// column, hides the unticked ones and journals the save; the template path
// goes in as UTF-8 with the file's bytes and date.
TEST_F(AdvResult, SavingTheDesignPanelStoresVisibilityAndTemplate)
{
    AdvReportResultWindow* w = show({{"Contacts", "Edit1", "Имя"}, {"Contacts", "Edit3", "Телефон"}});
    ASSERT_NE(w, nullptr);
    w->tbVisibleClick();
    ASSERT_TRUE(w->pnlDesign->isVisible());
    // Two fields make three entries, because "№ п/п" is listed too.
    ASSERT_EQ(w->listView->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w->listView->item(i)->checkState(), Qt::Checked);
    w->listView->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(w->bbYesClick());
    EXPECT_FALSE(w->pnlDesign->isVisible());
    EXPECT_EQ(rows(QStringLiteral("select caption || ':' || visible from AdvReportColumnsVisible where id_advreport = %1 order by id")
                       .arg(reportId)),
              (QStringList{"№ п/п:1", "Имя:1", "Телефон:0"}));
    // List entries and grid columns share their numbering, so unticking entry 2 hides column 2,
    // "Телефон".
    EXPECT_FALSE(w->resultGrid->isColumnVisible(2));
    EXPECT_TRUE(w->resultGrid->isColumnVisible(1));
    // With path and cell both empty the save is accepted. The path is stored as a bare line break
    // (0d0a) and the cell as an empty string; a null cell would show as "~". File and date stay
    // null.
    EXPECT_EQ(rows(QStringLiteral("select encode(Template, 'hex') || ':' || coalesce(Cell, '~') || ':' || (Template_File is null) "
                                  "|| ':' || (Template_Date is null) from AdvReport_Template")),
              QStringList{"0d0a::true:true"});
    EXPECT_EQ(journal(QStringLiteral("Сохранение параметров")), 1);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Отчёт.xlsx"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("template bytes");
    }
    w->tbVisibleClick();
    // On opening again, the ticks come from the stored rows.
    EXPECT_EQ(w->listView->item(2)->checkState(), Qt::Unchecked);
    // The blanks around the path are there to be trimmed; the stored path below has none.
    w->edTemplate->setText(QStringLiteral(" %1 ").arg(file));
    w->edCell->setText(QStringLiteral("B7"));
    EXPECT_TRUE(w->bbYesClick());
    db::Query q(conn, QStringLiteral("select Template, Template_File, Cell, Template_Date from AdvReport_Template where id_advreport = :@id"));
    q.bind(QStringLiteral("id"), reportId).open();
    // The path ends with a line break, the same one that stands alone when there is no template.
    EXPECT_EQ(q.fieldByName(QStringLiteral("Template")).toByteArray(), file.toUtf8() + "\r\n");
    EXPECT_EQ(q.fieldByName(QStringLiteral("Template_File")).toByteArray(), QByteArray("template bytes"));
    EXPECT_FALSE(q.fieldByName(QStringLiteral("Template_Date")).isNull());
    EXPECT_EQ(journal(QStringLiteral("Сохранение параметров")), 2);

    // A new window reads the path back; a row an older client wrote in
    // Windows-1251 reads as well.
    w->close();
    // Lets the events left by closing run, so that the next run starts with a new window.
    QApplication::processEvents();
    advreport::runAdvReport(reportId, QStringLiteral("Отчет"));
    ASSERT_NE(AdvReportResultWindow::instance(), nullptr);
    EXPECT_EQ(AdvReportResultWindow::instance()->edTemplate->text(), file);
    EXPECT_EQ(AdvReportResultWindow::instance()->edCell->text(), QStringLiteral("B7"));
    // The path ends at the first line break, so "rest" is dropped. These bytes are not valid
    // UTF-8, yet they must still give the Cyrillic name.
    EXPECT_EQ(AdvReportResultWindow::templatePathFromBlob(QByteArray("C:\\\xce\xf2\xf7\xe5\xf2.xlt\r\nrest")), QStringLiteral("C:\\Отчет.xlt"));
}

TEST_F(AdvResult, TheJournalButtonIsForAdministratorsOnly)
{
    AdvReportResultWindow* w = show({{"Contacts", "Edit1", "Имя"}});
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->tbTemplateJournal->isVisible());
    currentUserId = addUser(QStringLiteral("worker"), {2});
    // The button follows the rights of the current user at the time of this call, so the same
    // window can be prepared again for the worker.
    w->prepareOnShow();
    EXPECT_FALSE(w->tbTemplateJournal->isVisible());
}

// The export button journals first; an empty result is not exported.
TEST_F(AdvResult, AnEmptyResultIsJournalledAndNotExported)
{
    int exports = 0;
    // The export is a replaceable function; a counter stands in for it, so no office program is
    // needed.
    AdvReportResultWindow::exportToOffice = [&](AdvReportResultWindow*, bool) { ++exports; };
    // No contact has this name, so the window opens with its columns and no rows.
    AdvReportResultWindow* w = show({{"Contacts", "Edit1", "Имя"}}, {{1, "Имя", "=", "'Никто'", "И"}});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->resultGrid->sourceModel()->rowCount(), 0);
    w->bbSaveClick();
    // The attempt is journalled although the export itself is skipped.
    EXPECT_EQ(journal(QStringLiteral("Выгрузка в Office")), 1);
    EXPECT_EQ(exports, 0);
    // Built without show(), so reportId still names the first, empty report.
    advreport::runAdvReport(wizardReport({"Contacts"}, {{"Contacts", "Edit1", "Имя"}}), QStringLiteral("Все"));
    AdvReportResultWindow::instance()->bbSaveClick();
    EXPECT_EQ(exports, 1);

    // The journal window shows today's rows of the window's report.
    AdvReportResultWindow::instance()->openReportId = reportId;
    ReportUsageJournalDialog journalWindow;
    // One row: the attempt on the empty report. The export that did go through belongs to the
    // other report.
    EXPECT_EQ(journalWindow.journalGrid->sourceModel()->rowCount(), 1);
    // A range from three days ago to yesterday leaves out today's entry.
    journalWindow.edDate1->setDate(QDate::currentDate().addDays(-3));
    journalWindow.edDate2->setDate(QDate::currentDate().addDays(-1));
    journalWindow.bbShowClick();
    EXPECT_EQ(journalWindow.journalGrid->sourceModel()->rowCount(), 0);
}

TEST_F(AdvResult, DatesOf1900AndEarlierAreDrawnEmpty)
{
    // Anna gets the limit itself, Boris a day before it and Vera a date after it, so the check
    // covers both sides and the edge.
    run(QStringLiteral("update Contacts set DateEdit1 = case id_contacts when %1 then timestamp '1900-01-01' "
                       "when %2 then timestamp '1899-12-30' else timestamp '1901-01-02' end").arg(anna).arg(boris));
    AdvReportResultWindow* w = show({{"Contacts", "Edit1", "Имя"}, {"Contacts", "DateEdit1", "Дата"}});
    ASSERT_NE(w, nullptr);
    QStringList drawn;
    GridModel* m = w->resultGrid->gridModel();
    for (int row = 0; row < m->rowCount(); ++row) {
        // The hook is called directly with a text already set: it has to clear the text for the
        // old dates and leave "shown" for the others. Column 2 is the date, column 1 the name.
        GridView::CellStyle cell;
        cell.index = m->index(row, 2);
        cell.text = QStringLiteral("shown");
        w->resultGrid->cellStyleHook()(cell);
        drawn << m->index(row, 1).data().toString() + QLatin1Char(':') + cell.text;
    }
    // The report sets no order, so the lines are sorted before they are compared.
    drawn.sort();
    EXPECT_EQ(drawn, (QStringList{"Анна:", "Борис:", "Вера:shown"}));
}

// "№ п/п" never serves as the contact; a later column captioned
// "id_contacts" does; without one the user is told.
TEST_F(AdvResult, GoesToTheContactOfTheRow)
{
    AdvReportResultWindow* w = show({{"Contacts", "Edit1", "Имя"}});
    ASSERT_NE(w, nullptr);
    w->resultGrid->setCurrentSourceRow(0);
    // The result has just "№ п/п" and the name. The row number must not be taken for a contact id,
    // so a message appears instead of a jump.
    w->pmCartClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Нет привязки к карточке.")});

    dialogs.clear();
    // The condition leaves Vera's row alone, so row 0 is hers.
    w = show({{"Contacts", "Edit1", "Имя"}, {"Contacts", "id_contacts", "id_contacts"}}, {{1, "Имя", "=", "'Вера'", "И"}});
    w->resultGrid->setCurrentSourceRow(0);
    w->pmCartClick();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(main->gridContactId(), vera);
}

TEST(AdvResultTemplate, ThePickerListsFilesByTheOfficeInstalled)
{
    // The flags of fileListed are Excel, then OpenOffice. With one installed its own formats are
    // listed, with both the two sets together. With neither the filter is off, and even a text
    // file or a name without extension is listed.
    const struct {
        const char* file;
        bool excelOnly, ooOnly, both, neither;
    } cases[] = {
        {"a.xlsx", true, false, true, true}, {"a.xlt", true, false, true, true}, {"a.ods", false, true, true, true},
        {"A.XLS", false, false, false, true}, {"a.txt", false, false, false, true}, {"noext", false, false, false, true},
    };
    for (const auto& c : cases) {
        const QString f = QString::fromLatin1(c.file);
        EXPECT_EQ(ReportTemplateDialog::fileListed(f, true, false), c.excelOnly) << c.file;
        EXPECT_EQ(ReportTemplateDialog::fileListed(f, false, true), c.ooOnly) << c.file;
        EXPECT_EQ(ReportTemplateDialog::fileListed(f, true, true), c.both) << c.file;
        EXPECT_EQ(ReportTemplateDialog::fileListed(f, false, false), c.neither) << c.file;
    }
}

// A colleague on an ordinary login runs a report his role may run: the run
// puts back the operator a "Выбрать всё" replaced, and the result window
// keeps his choice of columns, template and text cells.
TEST_F(AdvResult, AColleagueKeepsTheDesignOfAReportHeRuns)
{
    reportId = wizardReport({"Contacts"}, {{"Contacts", "Edit1", "Имя"}, {"Contacts", "Edit3", "Телефон"}}, {},
                            {{1, "Имя", "<>", "'Никто'", "И"}});
    // Makes the saved operator differ from the one in use, "<>", as it does after a "Выбрать всё";
    // the run must bring "=" back.
    run(QStringLiteral("update AdvTable3 set SaveIfing = '=' where id_advreport = %1").arg(reportId));
    const int worker = addUser(QStringLiteral("worker"), {2});
    openWithParents(folder, 2);
    run(QStringLiteral("select spSaveReportRights(2, '{}', '{}', array[%1], array[1]::smallint[])").arg(reportId));
    // The report and the rights of role 2 are prepared first, under the earlier login; from here
    // on the worker's own rights apply.
    startAsLogin(worker, QStringLiteral("tarvix_user"));
    advreport::runAdvReport(reportId, QStringLiteral("Отчет"));
    AdvReportResultWindow* w = AdvReportResultWindow::instance();
    ASSERT_NE(w, nullptr);
    // The worker's run has to write to the definition for this, although the report is not his.
    EXPECT_EQ(scalar(QStringLiteral("select IfingAlias from AdvTable3 where id_advreport = %1").arg(reportId)).toString(),
              QStringLiteral("="));
    w->tbVisibleClick();
    ASSERT_EQ(w->listView->count(), 3);
    w->listView->item(2)->setCheckState(Qt::Unchecked);
    w->edCell->setText(QStringLiteral("B7"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("шаблон.xlsx"));
    QFile(file).open(QIODevice::WriteOnly);
    w->edTemplate->setText(file);
    EXPECT_TRUE(w->bbYesClick());
    // click() toggles the box and sends the clicked signal, as a user would; setChecked() does not
    // send it.
    w->cbAsText->click();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    EXPECT_EQ(rows(QStringLiteral("select caption || ':' || visible from AdvReportColumnsVisible where id_advreport = %1 order by id")
                       .arg(reportId)),
              (QStringList{"№ п/п:1", "Имя:1", "Телефон:0"}));
    EXPECT_EQ(scalar(QStringLiteral("select Cell from AdvReport_Template where id_advreport = %1").arg(reportId)).toString(),
              QStringLiteral("B7"));
    // Compared with the state of the box after the click, so the check holds whichever state it
    // started in.
    EXPECT_EQ(scalar(QStringLiteral("select bitCheckAsText from AdvReport_Additional where id_advreport = %1").arg(reportId))
                  .toInt(), w->cbAsText->isChecked() ? 1 : 0);
    // The single entry is the save of the panel, recorded under the worker.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AdvReport_TemplateJourn where id_user = %1").arg(worker)).toInt(), 1);
}

} // namespace
