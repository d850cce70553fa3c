// Administration of pages: new pages and columns, column type changes and
// the page editor's windows, with the main window and the real routines.
#include "card/CardPageTab.h"
#include "card/ContactCardWindow.h"
#include "design/DesignWindows.h"
#include "design/ChangeFieldTypeDialog.h"
#include "design/EditFieldsWindow.h"
#include "design/NewFieldDialog.h"
#include "design/DeletePageDialog.h"
#include "design/PagesDialog.h"
#include "design/PageEditorDialogs.h"
#include "design/GuideListDialog.h"
#include "design/NewPageColumnsDialog.h"
#include "design/NewPageDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/design/DesignFixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>

namespace {

// Drives the page and field windows through their own widgets and methods, then reads the page
// catalogue (PageName, PageField) and the pages' tables back by SQL. A test usually prepares pages
// with makePage, opens a window with prepareOnShow, clicks a button by object name and compares
// the recorded messages and the stored rows. Answers to modal windows must be arranged before the
// click that opens them, because the click does not return until the window has closed.
class PageAdmin : public WorkspaceTest {
protected:
    // Tests create these windows with a bare new and mostly leave them open, so they are freed
    // here through instance(), also after a failed ASSERT has ended the test early. This relies on
    // instance() giving null when no such window is alive: deleting null does nothing, and
    // ColumnTypeChange has already deleted its own dialogs.
    void TearDown() override
    {
        delete ChangeFieldTypeDialog::instance();
        delete NewPageDialog::instance();
        delete NewPageColumnsDialog::instance();
        delete DeletePageDialog::instance();
        delete PagesDialog::instance();
        delete NewFieldDialog::instance();
        delete EditFieldsWindow::instance();
        // The base goes last, so the windows are destroyed before the fixture they worked with is
        // taken down.
        WorkspaceTest::TearDown();
    }

    // Returns the first column of the result as text, one entry per row, in the order of the
    // query. Callers that need several columns join them with '|' or ':' in the SQL itself.
    QStringList strings(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        QStringList out;
        for (; !q.eof(); q.next()) {
            const QVariant v = q.value(q.recNo(), q.fieldNames().value(0));
            // NULL becomes "~", so that an expected list can tell it from an empty string.
            out << (v.isNull() ? QStringLiteral("~") : v.toString());
        }
        return out;
    }
    // A page "PageForCont<n>" made as the new-page window makes it, with
    // columns "1", "2"... of those captions and type names.
    void makePage(int n, const QString& caption, const QList<std::pair<QString, QString>>& columns)
    {
        // The columns are inserted before the page, and an empty list leaves just the page. The
        // counter is raised before use, so the first column is named "1", the second "2", and so
        // on.
        int i = 0;
        for (const auto& c : columns) {
            db::Query q(conn, QStringLiteral("select INSERT_PAGE_FIELD(:@f, :@rus, :@page, :@type, NULL)"));
            // The SQL writes the placeholder as :@f, while setParam takes the name without that
            // prefix.
            q.setParam(QStringLiteral("f"), QString::number(++i));
            q.setParam(QStringLiteral("rus"), c.first);
            q.setParam(QStringLiteral("page"), QStringLiteral("PageForCont%1").arg(n));
            q.setParam(QStringLiteral("type"), c.second);
            q.execSQL();
        }
        db::Query q(conn, QStringLiteral("select Insert_New_Page(:@page, :@rus, 0, 0, 1)"));
        q.setParam(QStringLiteral("page"), QStringLiteral("PageForCont%1").arg(n));
        q.setParam(QStringLiteral("rus"), caption);
        q.execSQL();
    }
    // The next guide list that opens takes `guide` (empty: closed without a choice).
    static void answerGuideList(const QString& guide)
    {
        // A zero timer fires when an event loop next runs, which is the loop of the modal guide
        // list. So this must be called before the step that opens the list, once for each list
        // expected. The ASSERT inside leaves the lambda, not the test.
        QTimer::singleShot(0, [guide] {
            GuideListDialog* list = GuideListDialog::instance();
            ASSERT_NE(list, nullptr);
            if (guide.isEmpty()) {
                list->reject();
                return;
            }
            // The row is looked up by guide name and made current first, as bbSave takes the
            // current row.
            list->setCurrentRow(list->rowOfGuide(guide));
            list->findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
        });
    }
    // Finds the button by object name, not by its text; the name must exist below w, since the
    // result is used directly. The handlers run inside click(), so their effects can be checked on
    // the next line. Qt ignores click() on a disabled button.
    static void click(QWidget* w, const char* button)
    {
        w->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }
    // A row of the new-column grid with that caption and type name.
    static void addRow(PageColumnRows* rows, const QString& caption, const QString& type)
    {
        rows->tbPlusClick();
        // The new row is taken to be the last one, so its index is the count less one.
        const int r = rows->rowCount() - 1;
        rows->setCaption(r, caption);
        // An empty type leaves the type cell as tbPlusClick made it. Choosing the guide type opens
        // the guide list within this call, so answerGuideList has to come first.
        if (!type.isEmpty())
            rows->typeChosen(r, type);
    }
    // Asks PostgreSQL for the real column type with its modifier, such as "character
    // varying(250)", so a test can compare the table with what PageField.StringType claims. The
    // table must exist, as the regclass cast raises an error for an unknown name; dropped columns
    // are skipped.
    QString columnType(const QString& table, const QString& column)
    {
        return scalar(QStringLiteral("select format_type(atttypid, atttypmod) from pg_attribute where attrelid = "
                                     "'%1'::regclass and attname = '%2' and not attisdropped").arg(table, column))
            .toString();
    }
};

}   // namespace

// A column type change keeps the values or changes nothing: every row is
// archived as text first (one moment for all) and the archive stays when
// the conversion fails; a text column becomes varchar(250) and stays one
// when its values do not convert further; a text longer than 250
// characters refuses the change before anything is altered.
TEST_F(PageAdmin, ColumnTypeChange)
{
    // 300 characters, above the 250 that a varchar(250) column can hold.
    const QString longText(300, QLatin1Char('x'));
    struct Case {
        const char* name;
        // Just the value "text" has an effect below; the other cases keep the column as makePage
        // creates it.
        const char* from;                  // column type before
        QList<QVariant> values;
        const char* target;                // type name picked
        const char* type;                  // column type after
        const char* stringType;            // PageField.StringType after
        const char* line;                  // start of the result line
        // Rows expected in HistoryChangeTextType: one for each row of the table, or 0 when the
        // change is refused before the archive is written.
        int archived;
    } cases[] = {
        {"varchar to int, not a number", "varchar(250)", {"abc", "12"}, "целое число", "character varying(250)",
         "varchar(250)", "Получена ошибка преобразования: ", 2},
        {"varchar to int", "varchar(250)", {" 12", QVariant(), ""}, "целое число", "integer", "int",
         "Преобразовали столбец Сумма к типу: целое число", 3},
        {"text to varchar", "text", {"abc", QVariant()}, "строка", "character varying(250)", "varchar(250)",
         "Преобразовали столбец Сумма к типу: строка", 2},
        {"text to int, not a number", "text", {"abc"}, "целое число", "character varying(250)", "varchar(250)",
         "Преобразовали в строку, так как получена ошибка преобразования: ", 1},
        {"text too long", "text", {longText, "a"}, "строка", "text", "text",
         "Данные невозможно преобразовать даже в \"Строку\", операция отменена.", 0},
    };
    int page = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a page of its own, so rows archived by an earlier case do not enter the
        // counts of a later one.
        ++page;
        // Lower case, because PostgreSQL folds unquoted names; the archive check below compares
        // its Page column with this spelling too.
        const QString table = QStringLiteral("pageforcont%1").arg(page);
        makePage(page, QStringLiteral("Закладка %1").arg(page), {{QStringLiteral("Сумма"), QStringLiteral("строка")}});
        // makePage gives the column the string type, so the text cases are set up by hand. The
        // catalogue row and the table column are changed together to keep them in agreement.
        // Without the alter, the 300-character value could not even be inserted.
        if (QLatin1String(c.from) == QLatin1String("text"))
            run(QStringLiteral("update PageField set StringType = 'text' where PageName = 'PageForCont%1';"
                               "alter table %2 alter column \"1\" type text").arg(page).arg(table));
        for (const QVariant& v : c.values) {
            // Contact 7 is arbitrary, but the archive check below looks for the same number,
            // stored there as the text '7'.
            db::Query q(conn, QStringLiteral("insert into %1 (id_contacts, \"1\") values (7, :@v)").arg(table));
            q.setParam(QStringLiteral("v"), v);
            q.execSQL();
        }
        // Taken before the dialog touches the table and ordered by id, so it can be compared row
        // by row with the values afterwards.
        const QStringList before = strings(QStringLiteral("select coalesce(\"1\"::text, '~') from %1 order by id").arg(table));

        auto* w = new ChangeFieldTypeDialog(QStringLiteral("PageForCont%1").arg(page));
        w->prepareOnShow();
        ASSERT_EQ(w->rowCount(), 1);
        w->changeType(0, QString::fromUtf8(c.target));
        // One change is expected to give two lines, the second being its result. The size is
        // asserted because lines[1] is read next.
        const QStringList lines = w->results().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << w->results().toStdString();
        // Just the start is compared, since the failure lines go on with the text of the error.
        EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8(c.line))) << lines[1].toStdString();
        // In the first case "abc" spoils the conversion for the whole column, so "12" stays text
        // as well and the column remains varchar(250).
        EXPECT_EQ(columnType(table, QStringLiteral("1")), QString::fromUtf8(c.type));
        EXPECT_EQ(scalar(QStringLiteral("select StringType from PageField where PageName = 'PageForCont%1'").arg(page))
                      .toString(),
                  QString::fromUtf8(c.stringType));
        QStringList after = strings(QStringLiteral("select coalesce(\"1\"::text, '~') from %1 order by id").arg(table));
        // The one case that reaches integer starts with " 12", NULL and "". The blank before the
        // number is dropped, and the empty string becomes NULL just like the real NULL, which
        // gives 12, ~, ~. In the other cases the stored text must be unchanged.
        if (QLatin1String(c.type) == QLatin1String("integer"))
            EXPECT_EQ(after, (QStringList{"12", "~", "~"}));
        else
            EXPECT_EQ(after, before);
        // Three numbers are joined: rows archived, distinct moments, and rows with the right user,
        // column and contact. Three archived rows must give "3|1|3", where the middle 1 shows that
        // they share one timestamp. With no rows the distinct count is 0 too, hence "0|0|0".
        EXPECT_EQ(strings(QStringLiteral("select count(*) || '|' || count(distinct DateChange) || '|' || "
                                         "count(*) filter (where id_user = 1 and Field = '1' and id_contacts = '7') "
                                         "from HistoryChangeTextType where Page = '%1'").arg(table)),
                  (QStringList{c.archived ? QStringLiteral("%1|1|%1").arg(c.archived) : QStringLiteral("0|0|0")}));
        // Freed here because the next case creates another dialog of the same class.
        delete w;
    }
}

// The list holds the page's live columns without a guide; picking the type
// a column has already changes nothing; Cancel of the question too.
TEST_F(PageAdmin, ColumnTypeChangeRefusals)
{
    // Three columns of the same type, of which two are then hidden from the dialog for different
    // reasons: one is retired, one gets a guide. The single row left must be "Сумма".
    makePage(1, QStringLiteral("Сделки"), {{QStringLiteral("Сумма"), QStringLiteral("строка")},
                                           {QStringLiteral("Снято"), QStringLiteral("строка")},
                                           {QStringLiteral("Город"), QStringLiteral("строка")}});
    run(QStringLiteral("update PageField set DeletePages = 1 where FieldRus = 'Снято';"
                       "update PageField set GuideName = 'Город' where FieldRus = 'Город'"));
    auto* w = new ChangeFieldTypeDialog(QStringLiteral("PageForCont1"));
    w->prepareOnShow();
    ASSERT_EQ(w->rowCount(), 1);
    EXPECT_EQ(w->cell(0, ChangeFieldTypeDialog::ColFieldRus), QStringLiteral("Сумма"));
    EXPECT_FALSE(w->targetTypes().contains(QStringLiteral("номенклатура")));
    dialogs.clear();
    // The column was made as "строка", so this asks for the type it already has.
    w->changeType(0, QStringLiteral("строка"));
    EXPECT_EQ(dialogs.messages(), (QStringList{"Вы пытаетесь установить тип поля, который и так установлен."}));
    // The queued answer is used by the next question, the one typePicked asks before it changes
    // anything.
    dialogs.queueResult(Answer::Cancel);
    // False tells the caller that the pick was not carried out.
    EXPECT_FALSE(w->typePicked(0, QStringLiteral("целое число")));
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Вы уверены, что желаете изменить тип поля для Сумма c строка на "
                                                     "целое число ?"));
    EXPECT_EQ(columnType(QStringLiteral("pageforcont1"), QStringLiteral("1")), QStringLiteral("character varying(250)"));
    // An empty archive shows that neither refusal got as far as saving the old values.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HistoryChangeTextType")).toInt(), 0);
}

// A type picked in the "Текущий тип поля" list is taken as the list closes
// on it: one question, then the change, with no Enter and no leaving the cell.
TEST_F(PageAdmin, ColumnTypeIsTakenWhenItsListCloses)
{
    makePage(1, QStringLiteral("Сделки"), {{QStringLiteral("Сумма"), QStringLiteral("строка")}});
    auto* w = new ChangeFieldTypeDialog(QStringLiteral("PageForCont1"));
    w->show();
    w->prepareOnShow();
    ASSERT_EQ(w->rowCount(), 1);
    QAbstractItemView* view = w->findChild<GridView*>(QStringLiteral("gridField"))->view();
    // The cell's rectangle is needed for the mouse events, so the window has to be on screen and
    // laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QModelIndex typeCell = view->model()->index(0, ChangeFieldTypeDialog::ColTypeName);
    const QPoint at = view->visualRect(typeCell).center();
    // The plain click makes the cell current and the double click opens its editor, as a user's
    // hand would do.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    // Item views create their cell editors as children of the viewport, so that is where the
    // drop-down is searched for.
    auto* box = view->viewport()->findChild<QComboBox*>();
    ASSERT_TRUE(box) << "a double click opened no list";
    box->showPopup();
    // The popup may appear with a delay, so its visibility is awaited rather than checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }));
    const int target = box->findText(QStringLiteral("целое число"));
    ASSERT_GE(target, 0);
    // Cleared just before the choice, so the recorded texts afterwards show exactly what the
    // choice asked.
    dialogs.clear();
    box->view()->setCurrentIndex(box->model()->index(target, 0));
    // The key goes to the popup's list, not to the combo box or the grid: it closes the list on
    // the highlighted row. No answer is queued, and the question then counts as agreed to.
    QTest::keyClick(box->view(), Qt::Key_Return);
    // Checked before any further events are processed, so the change has to happen while the list
    // closes and not in a later queued call.
    EXPECT_EQ(columnType(QStringLiteral("pageforcont1"), QStringLiteral("1")), QStringLiteral("integer"));
    EXPECT_EQ(scalar(QStringLiteral("select StringType from PageField where PageName = 'PageForCont1'")).toString(),
              QStringLiteral("int"));
    QCoreApplication::processEvents();
    // The editor is removed through deleteLater, and processEvents does not deliver such deletions
    // here, so they are sent explicitly before looking for a leftover box.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view->viewport()->findChild<QComboBox*>()) << "the cell is still being edited";
    // Exactly one text: closing the list and then ending the cell's edit must not ask the same
    // question twice.
    EXPECT_EQ(dialogs.texts(), (QStringList{"Вы уверены, что желаете изменить тип поля для Сумма c строка на целое число ?"}));
    EXPECT_EQ(w->results().split(QLatin1Char('\n')).value(1), QStringLiteral("Преобразовали столбец Сумма к типу: целое число"));
    w->close();
}

// A new page: its caption must be new among live pages; captions of its
// columns must differ (letter case aside; two empty ones are duplicates,
// not missing); a guide column keeps the guide chosen in the guide list, a
// row whose guide list was closed without a choice is a string column. The
// page, its columns and its table come together, the administrators get it.
TEST_F(PageAdmin, NewPage)
{
    makePage(1, QStringLiteral("Сделки"), {});
    auto* w = new NewPageDialog;
    w->prepareOnShow();
    // The number becomes part of the page and table name. It must be above 1, since PageForCont1
    // has been taken by the page made at the start.
    const int n = w->pageNumber();
    EXPECT_GT(n, 1);
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("pageLE"))->text(), QStringLiteral("Закладка №%1").arg(n));
    PageColumnRows* rows = w->rows();
    EXPECT_EQ(rows->guideTypeName(), QStringLiteral("справочник"));

    // Input that the window must refuse, with the single message expected for it. "сделки "
    // clashes with "Сделки", so page captions are compared without letter case and outer blanks.
    // Two empty captions give the duplicate message, while one empty caption beside "Сумма" gives
    // the missing-name message, so duplicates are looked for first.
    struct Case {
        QString page;
        QStringList captions;
        const char* message;
    } refused[] = {
        {QStringLiteral("сделки "), {}, "Закладка с таким наименованием уже существует."},
        {QStringLiteral("  "), {}, "Внесите наименование закладки"},
        {QStringLiteral("Оплаты"), {QStringLiteral("Сумма"), QStringLiteral(" сумма")},
         "Дублируются наименования полей. Переименуйте их и повторите попытку снова."},
        {QStringLiteral("Оплаты"), {QString(), QString()},
         "Дублируются наименования полей. Переименуйте их и повторите попытку снова."},
        {QStringLiteral("Оплаты"), {QStringLiteral("Сумма"), QString()},
         "Не внесено наименование поля - сделайте это щелкнув в ячейку \"поле\" и наберите его название вручную."},
    };
    for (const Case& c : refused) {
        // Removing row 0 moves the rest up, so deleting from the top until nothing is left empties
        // the grid.
        while (rows->rowCount() > 0) {
            rows->setCurrentRow(0);
            rows->tbDeleteClick();
        }
        for (const QString& caption : c.captions)
            addRow(rows, caption, QStringLiteral("строка"));
        w->findChild<QLineEdit*>(QStringLiteral("pageLE"))->setText(c.page);
        // The same window serves all the cases, so messages of the previous one are dropped before
        // the click.
        dialogs.clear();
        click(w, "bbSave");
        EXPECT_EQ(dialogs.messages(), (QStringList{QString::fromUtf8(c.message)})) << c.page.toStdString();
    }
    // The refusals must have written nothing: the one page is the one made at the start, and it
    // was made without columns.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PageName")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PageField")).toInt(), 0);

    while (rows->rowCount() > 0) {
        rows->setCurrentRow(0);
        rows->tbDeleteClick();
    }
    addRow(rows, QStringLiteral("Сумма"), QStringLiteral("целое число"));
    // Must be set before the row is added, because addRow itself opens the guide list when it sets
    // the type.
    answerGuideList(QStringLiteral("Город"));
    addRow(rows, QStringLiteral("Город"), QStringLiteral("справочник"));
    answerGuideList(QString());
    addRow(rows, QStringLiteral("Без справочника"), QStringLiteral("справочник"));
    EXPECT_EQ(rows->cell(1, PageColumnRows::ColGuide), QStringLiteral("Город"));
    // Closing the guide list clears the type cell again. The row is still accepted on saving and
    // is stored below as varchar(250) without a guide.
    EXPECT_EQ(rows->cell(2, PageColumnRows::ColType), QString());
    // The outer blanks must be gone in the stored name, which is compared as "Оплаты".
    w->findChild<QLineEdit*>(QStringLiteral("pageLE"))->setText(QStringLiteral(" Оплаты "));
    // The tick is expected as bitJourn = 1 in the page's row.
    w->findChild<QCheckBox*>(QStringLiteral("cbVJ"))->setChecked(true);
    dialogs.clear();
    click(w, "bbSave");
    EXPECT_EQ(dialogs.messages(), (QStringList{"Внесенная закладка доступна группе \"Администраторы\"."}));
    const QString table = QStringLiteral("pageforcont%1").arg(n);
    // The highest id is the page just saved.
    EXPECT_EQ(strings(QStringLiteral("select Name || '|' || NameRus || '|' || bitJourn from PageName where id = "
                                     "(select max(id) from PageName)")),
              (QStringList{QStringLiteral("PageForCont%1|Оплаты|1").arg(n)}));
    // The type name picked is stored as a database type: "целое число" as int, while a guide
    // column is a varchar(250) with the guide's name beside it.
    EXPECT_EQ(strings(QStringLiteral("select Field || '|' || FieldRus || '|' || StringType || '|' || coalesce(GuideName, '~') "
                                     "from PageField order by id")),
              (QStringList{"1|Сумма|int|~", "2|Город|varchar(250)|Город", "3|Без справочника|varchar(250)|~"}));
    EXPECT_EQ(columnType(table, QStringLiteral("1")), QStringLiteral("integer"));
    EXPECT_EQ(columnType(table, QStringLiteral("3")), QStringLiteral("character varying(250)"));
    // The message about the administrators is checked against the data: role 1 must have exactly
    // one row for this page.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tUserPage where id_role = 1 and id_page = "
                                    "(select max(id) from PageName)")).toInt(), 1);

    // A page without columns gets the table of the four fixed columns.
    delete NewPageDialog::instance();
    w = new NewPageDialog;
    w->prepareOnShow();
    w->findChild<QLineEdit*>(QStringLiteral("pageLE"))->setText(QStringLiteral("Пустая"));
    click(w, "bbSave");
    // A positive attnum leaves out PostgreSQL's system columns, and ordering by it gives the
    // columns in the order they were created.
    EXPECT_EQ(strings(QStringLiteral("select attname from pg_attribute where attrelid = 'pageforcont%1'::regclass "
                                     "and attnum > 0 and not attisdropped order by attnum").arg(w->pageNumber())),
              (QStringList{"id", "id_contacts", "id_user", "daterecord"}));
}

// New columns of a page: a caption of a live column is refused, one of a
// retired column is accepted; numbers follow every number the page had.
TEST_F(PageAdmin, NewColumns)
{
    makePage(1, QStringLiteral("Сделки"), {{QStringLiteral("Сумма"), QStringLiteral("строка")},
                                           {QStringLiteral("Снято"), QStringLiteral("строка")}});
    // Retiring sets a flag: the row stays in PageField, so its number 2 stays taken.
    run(QStringLiteral("update PageField set DeletePages = 1 where FieldRus = 'Снято'"));
    auto* w = new NewPageColumnsDialog(QStringLiteral("PageForCont1"));
    w->prepareOnShow();
    PageColumnRows* rows = w->rows();
    // The window opens with one row ready, which is filled in directly instead of through addRow.
    ASSERT_EQ(rows->rowCount(), 1);
    // Differs from the live "Сумма" in letter case and a trailing blank, and still counts as the
    // same caption. The message repeats it as typed, which explains the double space there.
    rows->setCaption(0, QStringLiteral("СУММА "));
    rows->typeChosen(0, QStringLiteral("строка"));
    dialogs.clear();
    click(w, "bbSave");
    EXPECT_EQ(dialogs.messages(), (QStringList{"Поле СУММА  уже существует в базе. Измените наименование."}));

    // Only the caption is replaced: the row keeps the type chosen before the refusal.
    rows->setCaption(0, QStringLiteral("Снято"));
    answerGuideList(QStringLiteral("Город"));
    addRow(rows, QStringLiteral("Город"), QStringLiteral("справочник"));
    dialogs.clear();
    click(w, "bbSave");
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QLatin1Char('/')).toStdString();
    // The new columns get 3 and 4, although number 2 belongs to a retired column. The retired
    // "Снято" stays beside the live one of the same caption.
    EXPECT_EQ(strings(QStringLiteral("select Field || '|' || FieldRus || '|' || DeletePages || '|' || coalesce(GuideName, '~') "
                                     "from PageField order by id")),
              (QStringList{"1|Сумма|0|~", "2|Снято|1|~", "3|Снято|0|~", "4|Город|0|Город"}));
    // A guide column is a plain varchar(250) in the page's table.
    EXPECT_EQ(columnType(QStringLiteral("pageforcont1"), QStringLiteral("4")), QStringLiteral("character varying(250)"));
}

// A user gives a new column its type in the grid: a double click or F2 on
// the "Тип" cell opens the drop-down of the catalogue's types, Enter takes
// the choice.
TEST_F(PageAdmin, TypeCellOpensItsDropDown)
{
    makePage(1, QStringLiteral("Сделки"), {{QStringLiteral("Сумма"), QStringLiteral("строка")}});
    auto* w = new NewPageColumnsDialog(QStringLiteral("PageForCont1"));
    w->show();
    w->prepareOnShow();
    PageColumnRows* rows = w->rows();
    rows->setCaption(0, QStringLiteral("Итог"));
    auto* grid = rows->findChild<GridView*>(QStringLiteral("gridPage"));
    ASSERT_TRUE(grid);
    QAbstractItemView* view = grid->view();
    const QModelIndex typeCell = view->model()->index(0, PageColumnRows::ColType);
    const QPoint at = view->visualRect(typeCell).center();
    // As in the type change dialog, a click to make the cell current and a double click to open
    // the editor.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    auto* box = view->viewport()->findChild<QComboBox*>();
    ASSERT_TRUE(box) << "a double click opened no drop-down";
    box->setCurrentIndex(box->findText(QStringLiteral("строка")));
    // findText gives -1 for an unknown text, which would leave the box without a choice.
    ASSERT_GE(box->currentIndex(), 0);
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();   // the delegate commits in a queued call
    EXPECT_EQ(rows->cell(0, PageColumnRows::ColType), QStringLiteral("строка"));
    // The first box has to be really gone, or the search after F2 would find it and pass without a
    // new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(view->viewport()->findChild<QComboBox*>());

    // F2 edits the current cell, so the type cell is made current first.
    view->setCurrentIndex(view->model()->index(0, PageColumnRows::ColType));
    QTest::keyClick(view, Qt::Key_F2);
    EXPECT_TRUE(view->viewport()->findChild<QComboBox*>()) << "F2 opened no drop-down";
    // The caption column keeps its own text editor.
    const QModelIndex captionCell = view->model()->index(0, PageColumnRows::ColField);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(captionCell).center());
    // The one box is the one F2 opened, whose deferred deletion has not been delivered yet. A
    // second would mean that the caption cell had opened a drop-down too.
    EXPECT_EQ(view->viewport()->findChildren<QComboBox*>().size(), 1);
    w->close();
}

// The page editor acts by id: of two columns with one caption only the
// ticked one is retired or restored; a column of a formula is never
// retired; renames and the picture touch only their page.
TEST_F(PageAdmin, PageEditorWindowsActById)
{
    // Column "Сумма" exists on both pages, so a change made by caption alone would show up on page
    // 2.
    makePage(1, QStringLiteral("Сделки"), {{QStringLiteral("Сумма"), QStringLiteral("строка")},
                                           {QStringLiteral("Итог"), QStringLiteral("строка")},
                                           {QStringLiteral("Доля"), QStringLiteral("строка")}});
    makePage(2, QStringLiteral("Оплаты"), {{QStringLiteral("Сумма"), QStringLiteral("строка")}});
    // "Итог" renamed to "Сумма" earlier; "Доля" takes part in a formula.
    run(QStringLiteral("update PageField set FieldRus = 'Сумма' where FieldRus = 'Итог';"
                       "insert into PageField_AutoCalc (id_pagefield, id_pagefield1, Oper) select id, id, 1 from "
                       "PageField where FieldRus = 'Доля'"));
    // Used after each step to compare the state of both pages; the last part is 1 for a retired
    // column.
    const QString columns = QStringLiteral("select PageName || ':' || Field || ':' || FieldRus || ':' || DeletePages "
                                           "from PageField order by id");
    {
        DeletePageColumnsDialog del(QStringLiteral("PageForCont1"));
        // The list is sorted by caption and shows both columns named "Сумма", without merging
        // them.
        EXPECT_EQ(del.list()->captions(), (QStringList{"Доля", "Сумма", "Сумма"}));
        del.list()->setTicked(QStringLiteral("Доля"), true);
        // Ticks a single row although two have this caption; the result below shows that it was
        // column 1.
        del.list()->setTicked(QStringLiteral("Сумма"), true);
        dialogs.clear();
        click(&del, "bbSave");
        // The formula column stops the operation with a message. The window stays usable, so the
        // tick can be taken off and the save repeated.
        EXPECT_EQ(dialogs.messages(), (QStringList{"Доля: the field is a formula part. Operation is interrupted."}));
        del.list()->setTicked(QStringLiteral("Доля"), false);
        click(&del, "bbSave");
    }
    EXPECT_EQ(strings(columns), (QStringList{"PageForCont1:1:Сумма:1", "PageForCont1:2:Сумма:0", "PageForCont1:3:Доля:0",
                                             "PageForCont2:1:Сумма:0"}));
    {
        RestorePageColumnsDialog load(QStringLiteral("PageForCont1"));
        // Only the retired column is offered, so the live one with the same caption cannot be
        // picked by mistake.
        EXPECT_EQ(load.list()->captions(), (QStringList{"Сумма"}));
        load.list()->setTicked(QStringLiteral("Сумма"), true);
        click(&load, "bbApple");
    }
    // A sum of 0 over both pages means that no column is retired any more.
    EXPECT_EQ(scalar(QStringLiteral("select sum(DeletePages) from PageField")).toInt(), 0);
    {
        RenamePageColumnsDialog names(QStringLiteral("PageForCont1"));
        names.setCaption(names.rowOfCaption(QStringLiteral("Доля")), QStringLiteral(" Процент "));
        // An emptied caption is reported and keeps its old text, while the other rename in the
        // same save goes through, trimmed from " Процент " to "Процент".
        names.setCaption(0, QString());
        dialogs.clear();
        click(&names, "bbSave");
        EXPECT_EQ(dialogs.messages(), (QStringList{"Пустое наименование поля не занесено."}));
    }
    EXPECT_EQ(strings(columns), (QStringList{"PageForCont1:1:Сумма:0", "PageForCont1:2:Сумма:0", "PageForCont1:3:Процент:0",
                                             "PageForCont2:1:Сумма:0"}));

    // The windows for the page itself take its id, whereas those for its columns take its name.
    const int page1 = scalar(QStringLiteral("select id from PageName where Name = 'PageForCont1'")).toInt();
    {
        PagePictureDialog image(page1);
        image.setPicture(42);
        click(&image, "bbSave");
        // A second window has to load the picture from storage, so this shows that the save
        // reached the database.
        PagePictureDialog again(page1);
        EXPECT_EQ(again.picture(), 42);
    }
    {
        RenamePageDialog name(page1, QStringLiteral("Сделки"));
        // The blank name is tried first and the window is used again afterwards; the name expected
        // in the end is the trimmed "Договоры".
        name.setText(QStringLiteral("  "));
        click(&name, "bbSave");
        name.setText(QStringLiteral(" Договоры "));
        click(&name, "bbSave");
    }
    {
        PageJournalSwitchDialog journal(page1);
        journal.prepareOnShow();
        // The window was given just the id, so this caption shows that it reads the new name
        // itself.
        EXPECT_EQ(journal.panelCaption(), QStringLiteral("Закладка: Договоры"));
        EXPECT_FALSE(journal.journal());
        journal.setJournal(true);
        click(&journal, "btnYes");
    }
    // The second row is the page that was not edited: it must still have its name, no picture and
    // no journal. A NULL bitJourn is counted as 0.
    EXPECT_EQ(strings(QStringLiteral("select NameRus || '|' || ImageInt || '|' || coalesce(bitJourn, 0) from PageName "
                                     "order by id")),
              (QStringList{"Договоры|42|1", "Оплаты|0|0"}));
}

// Deleting pages: an empty page goes without a question, one with rows asks
// once (Cancel keeps it); a deleted page keeps its rows and never returns to
// a list. The bind button of a page without the flag unbinds it first.
TEST_F(PageAdmin, DeletePagesAndBinding)
{
    makePage(1, QStringLiteral("Сделки"), {{QStringLiteral("Сумма"), QStringLiteral("строка")}});
    makePage(2, QStringLiteral("Оплаты"), {{QStringLiteral("Сумма"), QStringLiteral("строка")}});
    makePage(3, QStringLiteral("Пустая"), {});
    // Two rows, one row and none: the first two pages must ask before deletion, the third must
    // not.
    run(QStringLiteral("insert into pageforcont1 (id_contacts, \"1\") values (1, 'a'), (2, 'b');"
                       "insert into pageforcont2 (id_contacts, \"1\") values (1, 'c')"));
    auto* w = new DeletePageDialog;
    w->prepareOnShow();
    EXPECT_EQ(w->list()->captions(), (QStringList{"Оплаты", "Пустая", "Сделки"}));
    for (const char* c : {"Оплаты", "Пустая", "Сделки"})
        w->list()->setTicked(QString::fromUtf8(c), true);
    dialogs.clear();
    // The answers are used in list order, which is alphabetical. Two are enough for three pages,
    // because "Пустая" between them asks nothing.
    dialogs.queueResult(Answer::Cancel);   // "Оплаты"
    dialogs.queueResult(Answer::Ok);       // "Сделки"
    click(w, "bbApple");
    EXPECT_EQ(dialogs.texts(), (QStringList{"Внимание! Закладка 'Оплаты' содержит информацию. Удалить закладку?",
                                            "Внимание! Закладка 'Сделки' содержит информацию. Удалить закладку?"}));
    // The Cancel for "Оплаты" keeps that page alone and does not stop the deletion of the pages
    // after it.
    EXPECT_EQ(strings(QStringLiteral("select NameRus from PageName where DeletePages = 0")), (QStringList{"Оплаты"}));
    // Deletion marks the page in PageName; its table and both rows remain.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from pageforcont1")).toInt(), 2);

    auto* list = new PagesDialog;
    list->reopenPages();
    EXPECT_EQ(list->captions(), (QStringList{"Оплаты"}));
    // The list has to come from a newly loaded window, not from the one that carried out the
    // deletion.
    delete DeletePageDialog::instance();
    auto* fresh = new DeletePageDialog;
    fresh->prepareOnShow();
    EXPECT_EQ(fresh->list()->captions(), (QStringList{"Оплаты"}));

    // The palette works on the current row of the list it is given, so a row is chosen first.
    // Being a local object, it is destroyed before TearDown deletes that list.
    list->setCurrentRow(0);
    PageEditorDialog palette(list);
    // The caption names what the next click will do, not the present state: bitAllShow = 0 offers
    // to unbind, 1 offers to bind.
    EXPECT_EQ(palette.bindCaption(), QStringLiteral("Отвязать от контакта"));
    dialogs.clear();
    // No answer is queued, so the question counts as agreed to and the flag goes from 0 to 1.
    palette.bAllShowClick();
    EXPECT_EQ(dialogs.texts(), (QStringList{"Вы уверены, что желаете отвязать закладку от контакта?"}));
    EXPECT_EQ(scalar(QStringLiteral("select bitAllShow from PageName where NameRus = 'Оплаты'")).toInt(), 1);
    EXPECT_EQ(palette.bindCaption(), QStringLiteral("Привязать к контакту"));
    // Cancel must leave the flag at 1; the same click without a queued answer then sets it back to
    // 0.
    dialogs.queueResult(Answer::Cancel);
    palette.bAllShowClick();
    EXPECT_EQ(scalar(QStringLiteral("select bitAllShow from PageName where NameRus = 'Оплаты'")).toInt(), 1);
    palette.bAllShowClick();
    EXPECT_EQ(scalar(QStringLiteral("select bitAllShow from PageName where NameRus = 'Оплаты'")).toInt(), 0);
}

// The menu's commands open the windows registered under their class names.
TEST_F(PageAdmin, WindowsAreRegistered)
{
    // Registration comes before the check, since windowAvailable looks the windows up by name.
    installDesignWindows();
    for (const char* name : {"NewPageDialog", "PagesDialog", "DeletePageDialog"})
        EXPECT_TRUE(MainWindow::windowAvailable(name)) << name;
    // The page menu's commands show their windows.
    for (const char* item : {"miNewPage", "miEditMenu", "miDeletePages"}) {
        QString shown;
        // trigger() blocks while the modal window is open, so the timer is set beforehand. It runs
        // in the window's own loop, notes its object name and rejects it, which lets trigger()
        // return. If no dialog is active, shown stays empty and the comparison fails.
        QTimer::singleShot(0, [&shown] {
            if (auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                shown = w->objectName();
                w->reject();
            }
        });
        QAction* action = main->menuItem(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
        // One side is made a std::string because comparing two const char pointers would compare
        // addresses instead of text.
        EXPECT_EQ(shown, QString::fromLatin1(item == std::string("miNewPage")    ? "frmPage"
                                             : item == std::string("miEditMenu") ? "frmEditPages"
                                                                                 : "frmDeletePages"));
    }
}

// Colleagues work through ordinary logins (members of the CRM user role):
// a colleague outside the administrators' role who holds the menu items of
// the field and page windows (new field, field editing, new, edited and
// deleted pages) creates a field, turns it into a guide, creates a page,
// adds and retypes its columns and deletes it. A login that has not signed
// in as a CRM user is refused the conversion with the server's message, and
// nothing changes.
TEST_F(PageAdmin, AnOrdinaryLoginAdministersFieldsAndPages)
{
    const int colleague = teamUser(QStringLiteral("tarvix_user"), {72, 73, 75, 76, 77});
    const QString login = makeLogin(QStringLiteral("tx_fa")).name();
    const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
    // The main connection is reopened under the colleague's login, so the windows below work with
    // that login's rights and not with those of the test's usual one.
    main->mainADOConnection.close();
    main->mainADOConnection.open(p);
    int exits = 0;
    const auto programExit = EditFieldsWindow::exitProgram;
    // Turning a field into a guide ends the program through this hook. Here it just counts, so the
    // test process goes on and can check how often an exit was asked for.
    EditFieldsWindow::exitProgram = [&exits] { ++exits; };

    // Not yet logged in as a CRM user: the conversion is refused.
    auto* fields = new EditFieldsWindow;
    fields->prepareOnShow();
    fields->setCurrentRow(fields->rowOfField(QStringLiteral("Edit3")));
    dialogs.clear();
    click(fields, "bbCreateGuide");
    EXPECT_EQ(dialogs.messages(), (QStringList{"Недостаточно прав: у пользователя нет права на это действие."}));
    // A refused conversion must not end the program either.
    EXPECT_EQ(exits, 0);
    delete EditFieldsWindow::instance();

    // Signs the connection in as the colleague and sets currentUserId to match, so that the
    // database and the code around it agree on who is working.
    signInAs(main->mainADOConnection, colleague);
    currentUserId = colleague;

    auto* column = new NewFieldDialog;
    column->prepareOnShow();
    column->findChild<QLineEdit*>(QStringLiteral("edNewFieldName"))->setText(QStringLiteral("Отрасль"));
    auto* pick = column->findChild<QComboBox*>(QStringLiteral("PickEdit"));
    pick->setCurrentIndex(pick->findText(QStringLiteral("строка")));
    dialogs.clear();
    click(column, "bbYes");
    // Asserted because the first message is read on the next line.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith(QStringLiteral("Создано новое поле."))) << dialogs.messages()[0].toStdString();
    // The new field is stored in column Edit4. The contact gives it a text value, so the
    // conversion has something to move into a guide.
    insertContact({{QStringLiteral("Edit4"), QStringLiteral("Торговля")}});
    fields = new EditFieldsWindow;
    fields->prepareOnShow();
    fields->setCurrentRow(fields->rowOfField(QStringLiteral("Edit4")));
    click(fields, "bbCreateGuide");
    EXPECT_EQ(exits, 1);
    // After the conversion the contact holds the id of the guide's entry, as text, in place of the
    // word "Торговля".
    EXPECT_EQ(scalar(QStringLiteral("select Edit4 = (select id::varchar from MultiGuide where Value = 'Торговля') "
                                    "from Contacts")).toBool(), true);

    auto* page = new NewPageDialog;
    page->prepareOnShow();
    addRow(page->rows(), QStringLiteral("Сумма"), QStringLiteral("строка"));
    page->findChild<QLineEdit*>(QStringLiteral("pageLE"))->setText(QStringLiteral("Оплаты"));
    click(page, "bbSave");
    // The name is built from the number the window assigned, and the column windows below are
    // opened with it.
    const QString name = QStringLiteral("PageForCont%1").arg(page->pageNumber());
    auto* more = new NewPageColumnsDialog(name);
    more->prepareOnShow();
    more->rows()->setCaption(0, QStringLiteral("Итог"));
    more->rows()->typeChosen(0, QStringLiteral("строка"));
    click(more, "bbSave");
    auto* retype = new ChangeFieldTypeDialog(name);
    retype->prepareOnShow();
    // The row is found by caption, as the page now has two columns.
    retype->changeType(retype->rowOfCaption(QStringLiteral("Итог")), QStringLiteral("целое число"));
    // The end is compared, since other text comes before the result of this change.
    EXPECT_TRUE(retype->results().endsWith(QStringLiteral("Преобразовали столбец Итог к типу: целое число")))
        << retype->results().toStdString();
    {
        DeletePageColumnsDialog del(name);
        del.list()->setTicked(QStringLiteral("Сумма"), true);
        click(&del, "bbSave");
    }
    auto* pages = new DeletePageDialog;
    pages->prepareOnShow();
    pages->list()->setTicked(QStringLiteral("Оплаты"), true);
    click(pages, "bbApple");
    // Deleting the page leaves its column rows alone: "Сумма" is marked because it was retired
    // before, while "Итог" stays unmarked with its new type.
    EXPECT_EQ(strings(QStringLiteral("select FieldRus || '|' || StringType || '|' || DeletePages from PageField "
                                     "order by id")),
              (QStringList{"Сумма|varchar(250)|1", "Итог|int|0"}));
    EXPECT_EQ(scalar(QStringLiteral("select DeletePages from PageName")).toInt(), 1);
    // The deleted page's table still exists, and its column 2, "Итог", is an integer. The
    // lower-case name matches the spelling PostgreSQL stores.
    EXPECT_EQ(columnType(name.toLower(), QStringLiteral("2")), QStringLiteral("integer"));

    // The hook is static and would outlast this test, so the real one is put back, and the
    // connection returns to its usual parameters before the fixture ends.
    EditFieldsWindow::exitProgram = programExit;
    main->mainADOConnection.close();
    main->mainADOConnection.open(params);
}

// An open card follows the page changes: a new page appears as a tab, a
// renamed one shows its new caption, a deleted one goes.
TEST_F(PageAdmin, AnOpenCardRebuildsItsPageTabs)
{
    // The card is opened the way a user does it: folder, contact, double click in the main grid.
    const int folder = addFolder(QStringLiteral("Клиенты"));
    const int contact = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Анна")}});
    main->refreshTree();
    choose(folder);
    main->locateContact(contact);
    main->mainDBGridDblClick();
    ASSERT_NE(ContactCardWindow::instance(), nullptr);
    // Asks for the current card on each call instead of keeping a pointer, and gives an empty list
    // when no card is open.
    auto tabs = [] {
        QStringList out;
        if (ContactCardWindow::instance())
            for (CardPageTab* tab : ContactCardWindow::instance()->pageTabs())
                out << tab->caption();
        return out;
    };
    // No page exists yet, so the tabs seen later come from the steps below.
    EXPECT_EQ(tabs(), QStringList());

    auto* page = new NewPageDialog;
    page->prepareOnShow();
    addRow(page->rows(), QStringLiteral("Сумма"), QStringLiteral("строка"));
    page->findChild<QLineEdit*>(QStringLiteral("pageLE"))->setText(QStringLiteral("Оплаты"));
    click(page, "bbSave");
    // No events are processed after the click, so the card has to be updated as part of saving the
    // page. The same holds for the rename and the deletion.
    EXPECT_EQ(tabs(), (QStringList{"Оплаты"}));

    // No condition is needed, as this is the only page in the database.
    const int id = scalar(QStringLiteral("select id from PageName")).toInt();
    {
        RenamePageDialog name(id, QStringLiteral("Оплаты"));
        name.setText(QStringLiteral("Платежи"));
        click(&name, "bbSave");
    }
    EXPECT_EQ(tabs(), (QStringList{"Платежи"}));

    auto* del = new DeletePageDialog;
    del->prepareOnShow();
    del->list()->setTicked(QStringLiteral("Платежи"), true);
    click(del, "bbApple");
    EXPECT_EQ(tabs(), QStringList());
}
