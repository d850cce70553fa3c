/*
 * Checks the pickers that fill a row's value or a step's branch in the filter designer. Each test
 * starts with the designer open and its first row selected, opens a picker through pickValue or
 * btnTreeClick, and then reads the row or the step back. Simple inputs are answered by a queued
 * dialog reply, picker windows by a callback given to whenModal. Both must be prepared before the
 * opening call, which does not return until the picker is done.
 */
#include "tests/filterwindows/FilterWindowsFixture.h"

#include "reports/FilterDesignerWindow.h"
#include "reports/FilterPickerDialogs.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTreeWidget>

namespace {

class Pickers : public FilterWindowsTest {
protected:
    void SetUp() override
    {
        FilterWindowsTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(FilterDesignerWindow::openWindow(-1));
        row().field = QStringLiteral("Имя");
        // pickValue is told only the kind of picker, so the row it fills comes from the grid's
        // current index.
        FilterDesignerWindow::instance()->grid()->setCurrentIndex(FilterDesignerWindow::instance()->rows()->index(0, 0));
    }
    // Looked up at each use, so no reference to a row is held while a picker changes the model.
    FilterRow& row() { return FilterDesignerWindow::instance()->rows()->row(0); }
};

// "Текст": the value input shows the stored text without its quotes and
// gives it back quoted, with the parameter box as the row's flag.
TEST_F(Pickers, ValueInputRoundTripsTheText)
{
    row().cr = QStringLiteral("'abc'");
    DialogReply reply;
    // The blanks around abc are there to be trimmed: the row must end up with 'abc', not ' abc '.
    reply.value = QStringLiteral(" abc ");
    reply.checked = true;
    dialogs.queue(reply);
    FilterDesignerWindow::instance()->pickValue(QStringLiteral("Текст"));
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests()[0].kind, DialogRequest::Kind::InputCheck);
    EXPECT_EQ(dialogs.requests()[0].value, QStringLiteral("abc"));
    EXPECT_EQ(row().cr, QStringLiteral("'abc'"));
    EXPECT_TRUE(row().param);
    EXPECT_EQ(row().paramType, QStringLiteral("строка"));
}

// "Функция даты": the sign buttons and the number give the offset.
TEST_F(Pickers, DateOffsetTakesItsSignFromTheButtons)
{
    struct Case {
        bool minus;
        QString typed;
        int expected;
    };
    // Minus turns a typed 5 into -5, while plus leaves a typed -5 as it is. The case with 3 has to
    // stay last, because the checks after the loop read the row it leaves behind.
    for (const Case& c : {Case{true, "5", -5}, Case{false, "-5", -5}, Case{false, "3", 3}}) {
        whenModal([&] {
            ASSERT_TRUE(FilterDateOffsetDialog::instance());
            (c.minus ? FilterDateOffsetDialog::instance()->minus() : FilterDateOffsetDialog::instance()->plus())->setChecked(true);
            FilterDateOffsetDialog::instance()->days()->setText(c.typed);
            EXPECT_TRUE(FilterDateOffsetDialog::instance()->btnOkClick());
        });
        FilterDesignerWindow::instance()->pickValue(QStringLiteral("Функция даты"));
        EXPECT_EQ(row().cr, QStringLiteral("{ДатаВремя}"));
        EXPECT_EQ(row().deltaDay, c.expected);
    }
    // The date word and the offset are kept apart in cr and deltaDay; crText joins them for
    // display, so 3 becomes +3.
    EXPECT_EQ(FilterRowsModel::crText(row()), QStringLiteral("{ДатаВремя}+3"));
    // Not a whole number: the window stays; "Отмена" keeps the row.
    whenModal([&] {
        // Nothing in this callback closes the window. whenModal does so afterwards, which ends
        // pickValue without an accepted value, and the 3 from the last case remains.
        FilterDateOffsetDialog::instance()->days()->setText(QStringLiteral("x"));
        EXPECT_FALSE(FilterDateOffsetDialog::instance()->btnOkClick());
        EXPECT_TRUE(FilterDateOffsetDialog::instance()->isVisible());
    });
    FilterDesignerWindow::instance()->pickValue(QStringLiteral("Функция даты"));
    EXPECT_EQ(row().deltaDay, 3);
}

// "Дата": the calendar writes day/month/year without leading zeros.
TEST_F(Pickers, CalendarWritesDayMonthYear)
{
    // The day comes first here: 1/2/2023 has to open the calendar on 1 February, not on 2 January.
    row().cr = QStringLiteral("'1/2/2023'");
    whenModal([&] {
        ASSERT_TRUE(FilterExactDateDialog::instance());
        EXPECT_EQ(FilterExactDateDialog::instance()->picker()->selectedDate(), QDate(2023, 2, 1));
        FilterExactDateDialog::instance()->picker()->setSelectedDate(QDate(2024, 3, 5));
        FilterExactDateDialog::instance()->btnYesClick();
    });
    FilterDesignerWindow::instance()->pickValue(QStringLiteral("Дата"));
    EXPECT_EQ(row().cr, QStringLiteral("'5/3/2024'"));
    EXPECT_FALSE(row().param);
    EXPECT_EQ(row().paramType, QStringLiteral("дата"));
}

// "Справочник": a guide field lists its values; an empty list keeps
// "Применить" open; a field that is no guide is refused.
TEST_F(Pickers, GuideValuesAreWrittenWithTheirFlag)
{
    row().field = QStringLiteral("Город");
    whenModal([&] {
        ASSERT_TRUE(FilterGuideValuesDialog::instance());
        EXPECT_EQ(FilterGuideValuesDialog::instance()->rowCount(), 0);
        // There is no row to take, so it is whenModal that closes the window in the end, and cr
        // stays empty.
        FilterGuideValuesDialog::instance()->btnApplyClick();
        EXPECT_TRUE(FilterGuideValuesDialog::instance()->isVisible());
    });
    FilterDesignerWindow::instance()->pickValue(QStringLiteral("Справочник"));
    EXPECT_EQ(row().cr, QString());

    // Город is the column Edit2, and MultiGuide files its values under the column name, not the
    // caption.
    run("insert into MultiGuide (FieldName, Value) values ('Edit2', 'Тверь'), ('Edit2', 'Москва')");
    whenModal([&] {
        ASSERT_EQ(FilterGuideValuesDialog::instance()->rowCount(), 2);
        // The list does not follow the order of insertion: Тверь went in first but is row 1, after
        // Москва.
        FilterGuideValuesDialog::instance()->setCurrentRow(1);
        FilterGuideValuesDialog::instance()->paramCheck()->setChecked(true);
        FilterGuideValuesDialog::instance()->btnApplyClick();
    });
    FilterDesignerWindow::instance()->pickValue(QStringLiteral("Справочник"));
    EXPECT_EQ(row().cr, QStringLiteral("'Тверь'"));
    EXPECT_TRUE(row().param);
    EXPECT_EQ(row().paramType, QStringLiteral("справочник"));
    // Stays empty for an ordinary guide, where the row's own field already names the guide; the
    // next test shows it filled.
    EXPECT_EQ(row().mguideName, QString());

    row().field = QStringLiteral("Имя");
    dialogs.clear();
    // No whenModal is queued, because the refusal is a plain message and no picker opens.
    FilterDesignerWindow::instance()->pickValue(QStringLiteral("Справочник"));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Выбранное поле не является справочником.")});
    EXPECT_EQ(row().cr, QStringLiteral("'Тверь'"));
}

// "Многострочный справочник": first the multi-line guide fields of the
// user's card, then the values of the one chosen.
TEST_F(Pickers, MultiLineGuideGoesFromFieldToValue)
{
    // The name Сегмент ties three rows together: the guide field, its Grid on the card of user 1,
    // and the single value filed under it.
    run("insert into Field_Name (Field, Field_Name, Guide) values ('Сегмент', 'Сегмент', 1);"
        "insert into contacts_design (Component, Name, NumberName, Field, id_user) values ('Grid', 'Grid', 1, 'Сегмент', 1);"
        "insert into MultiGuide (FieldName, Value) values ('Сегмент', 'Опт')");
    row().field = filterMultiGuideName();
    whenModal([&] {
        ASSERT_TRUE(FilterGuideValuesDialog::instance()->showsFields());
        EXPECT_EQ(FilterGuideValuesDialog::instance()->windowTitle(), filterMultiGuideName());
        // The same button works in two stages: on the list of fields it moves on to the values of
        // the chosen field, and on the list of values it writes the value. Each list has one entry
        // here, so the test selects nothing by hand.
        FilterGuideValuesDialog::instance()->btnApplyClick();
        EXPECT_FALSE(FilterGuideValuesDialog::instance()->showsFields());
        EXPECT_EQ(FilterGuideValuesDialog::instance()->guideFieldName, QStringLiteral("Сегмент"));
        FilterGuideValuesDialog::instance()->btnApplyClick();
    });
    FilterDesignerWindow::instance()->pickValue(QStringLiteral("Справочник"));
    EXPECT_EQ(row().cr, QStringLiteral("'Опт'"));
    // The row's field holds only the general multi-line guide name, so the actual field has to be
    // kept beside the value.
    EXPECT_EQ(row().mguideName, QStringLiteral("Сегмент"));
}

// The branch picker lists every folder; a top-level folder removes the
// step's branch and hides the panel.
TEST_F(Pickers, BranchOfTheStep)
{
    setRight(b, 1, 0, 0);   // denied folders are listed too
    whenModal([&] {
        ASSERT_TRUE(FilterFolderListDialog::instance()->selectFolder(b));
        FilterFolderListDialog::instance()->btnSelectClick();
    });
    FilterDesignerWindow::instance()->btnTreeClick();
    EXPECT_EQ(FilterDesignerWindow::instance()->stepTreeIds, QStringList{QString::number(b)});
    EXPECT_EQ(FilterDesignerWindow::instance()->filterFolderId, b);
    // isVisibleTo tells whether the panel would show together with the designer, so the check does
    // not depend on the designer being on screen.
    EXPECT_TRUE(FilterDesignerWindow::instance()->findChild<QWidget*>(QStringLiteral("pnlBranch"))->isVisibleTo(FilterDesignerWindow::instance()));
    EXPECT_EQ(FilterDesignerWindow::instance()->findChild<QLineEdit*>(QStringLiteral("edBranch"))->text(), QStringLiteral("B"));

    whenModal([&] {
        ASSERT_TRUE(FilterFolderListDialog::instance()->selectFolder(1));
        FilterFolderListDialog::instance()->btnSelectClick();
    });
    FilterDesignerWindow::instance()->btnTreeClick();
    // Folder 1 is the top level. It is stored as -1, meaning no branch, in both the list and
    // filterFolderId, and not under its own id.
    EXPECT_EQ(FilterDesignerWindow::instance()->stepTreeIds, QStringList{QStringLiteral("-1")});
    EXPECT_EQ(FilterDesignerWindow::instance()->filterFolderId, -1);
    EXPECT_FALSE(FilterDesignerWindow::instance()->findChild<QWidget*>(QStringLiteral("pnlBranch"))->isVisibleTo(FilterDesignerWindow::instance()));
    // The flag is left set here; TearDown clears it before it closes the designer.
    EXPECT_TRUE(filterModified);
}

} // namespace
