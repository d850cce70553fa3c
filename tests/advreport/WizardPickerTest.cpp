// The wizard's guide value picker, its stored size and grid layouts, and
// dates typed in the interface's order.
#include "platform/registry/Registry.h"
#include "reports/AdvReportCompiler.h"
#include "reports/AdvReportWizardDialog.h"
#include "reports/AdvReportGuideValueDialogs.h"
#include "shell/Session.h"
#include "tests/advreport/AdvReportFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// These tests set up a wizard by hand, use its guide pickers and stored settings, and run a
// compiled date condition against the first connection. withCondition() gives the pickers one
// condition to write into, and value() finds the entry to pick. The interface's date order is
// state shared through a reference, so it goes back to Russian both before and after a test. The
// date test leaves it on English, and without the reset a later test would read its dates in the
// wrong order.
class AdvWizardMore : public AdvReportTest {
protected:
    void SetUp() override
    {
        AdvReportTest::SetUp();
        currentUserId = 1;
        advreport::englishDates() = false;
    }
    void TearDown() override
    {
        advreport::englishDates() = false;
        AdvReportTest::TearDown();
    }
    // A wizard on a logic cycle with one condition row.
    std::unique_ptr<AdvReportWizardDialog> withCondition()
    {
        auto w = std::make_unique<AdvReportWizardDialog>();
        w->dbConnection = first.get();
        w->load();
        w->cycleNo = 1;
        // The parameter flag starts off and the strings around it empty, so whatever a picker
        // writes into the row shows up in the checks.
        w->logicRows << AdvReportWizardDialog::LogicRow{QStringLiteral("{g}"), 1, 1, QStringLiteral("Имя"), QStringLiteral("="), QString(),
                                            QString(), QStringLiteral("И"), false, QString(), QString()};
        // Shows the row: a step back and forth is the wizard's own way; here the grid is filled directly.
        auto* g = w->findChild<QTableWidget*>(QStringLiteral("dxDBGridCicle3"));
        g->setRowCount(1);
        // The cell carries the same "{g}" under Qt::UserRole as the first value of the logic row;
        // this key ties the grid line to its data.
        auto* key = new QTableWidgetItem(QStringLiteral("Имя"));
        key->setData(Qt::UserRole, QStringLiteral("{g}"));
        g->setItem(0, 0, key);
        return w;
    }
    // The search goes down to child entries as well, and value(0) turns an empty result into a
    // null pointer, so a caller must check before using it.
    static QTreeWidgetItem* value(ConditionGuideValueDialog& g, const QString& shown)
    {
        return g.values()->findItems(shown, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    }

    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(AdvWizardMore, GuidePickerWritesTheCondition)
{
    conn.exec(QStringLiteral("update MultiGuide set PageSpravName = 'Цвета' where FieldName = 'g1'"));
    // The new row's id comes back from the insert because the next statement needs it as the
    // parent of 'Чёрный'.
    const int parent = scalar(QStringLiteral("insert into MultiGuide (FieldName, Value, PageSpravName) values ('g1', 'Тёмные', 'Цвета') "
                                             "returning id")).toInt();
    conn.exec(QStringLiteral("insert into MultiGuide (FieldName, Value, PageSpravName, id_parent) values ('g1', 'Чёрный', 'Цвета', %1), "
                             "('g1', 'Удален', 'Цвета', 0)").arg(parent));
    conn.exec(QStringLiteral("update MultiGuide set FlagDelete = 1 where Value = 'Удален'"));
    auto w = withCondition();

    ConditionGuideListDialog guides(w.get(), 0);
    QStringList names;
    for (int i = 0; i < guides.guides()->count(); ++i)
        names << guides.guides()->item(i)->text();
    // The comparison includes the order. "Цвета" is the page name given to g1 above, so the list
    // shows PageSpravName and not the field name.
    EXPECT_EQ(names, QStringList({"Выполнено", "Пользователи", "Список задач", "Цвета"}));

    ConditionGuideValueDialog values(w.get(), 0);
    values.openGuide(QStringLiteral("Цвета"));
    // Of the three inserted values only 'Тёмные' counts here, so the second top entry is a g1 row
    // that was in the table before.
    EXPECT_EQ(values.values()->topLevelItemCount(), 2) << "a child hangs under its parent, a deleted value is left out";
    QTreeWidgetItem* black = value(values, QStringLiteral("Чёрный"));
    ASSERT_TRUE(black);
    EXPECT_EQ(black->parent(), value(values, QStringLiteral("Тёмные")));
    values.values()->setCurrentItem(black);
    values.paramCheck()->setChecked(true);
    ASSERT_TRUE(values.btnApplyClick());
    // This is a reference into the wizard's own list. The second picker writes to the same row,
    // which is why the later checks index the list again.
    const AdvReportWizardDialog::LogicRow& row = w->logicRows[0];
    // The value is stored as a quoted SQL literal, ready to stand in a condition, while the guide
    // is recorded by its field name and not by its page.
    EXPECT_EQ(row.field2, QStringLiteral("'Чёрный'"));
    EXPECT_TRUE(row.checkParam);
    EXPECT_EQ(row.checkParamType, QStringLiteral("varchar"));
    EXPECT_EQ(row.checkGuideName, QStringLiteral("g1"));

    // "Выполнено": shown "Да" and "Нет", written as 1 and 0; without the box no parameter.
    ConditionGuideValueDialog done(w.get(), 0);
    EXPECT_TRUE(done.paramCheck()->isChecked()) << "the box follows the row";
    done.openGuide(QStringLiteral("Выполнено"));
    done.values()->setCurrentItem(value(done, QStringLiteral("Нет")));
    done.paramCheck()->setChecked(false);
    ASSERT_TRUE(done.btnApplyClick());
    EXPECT_EQ(w->logicRows[0].field2, QStringLiteral("'0'"));
    // Applying with the box cleared must also wipe the guide name left by the first picker;
    // otherwise the row would keep "g1" for a plain value.
    EXPECT_FALSE(w->logicRows[0].checkParam);
    EXPECT_TRUE(w->logicRows[0].checkGuideName.isEmpty());
}

TEST_F(AdvWizardMore, SizeAndGridLayoutsAreKept)
{
    // Removing the stored width first makes the wizard start as on a first run, where building it
    // already writes 400.
    Registry(QStringLiteral("frmAdvReport")).deleteValue(QStringLiteral("WidthForm"));
    {
        AdvReportWizardDialog w;
        EXPECT_EQ(Registry(QStringLiteral("frmAdvReport")).readString(QStringLiteral("WidthForm")), QStringLiteral("400"));
        w.resize(900, 640);
        w.findChild<QTableWidget*>(QStringLiteral("GridName"))->horizontalHeader()->resizeSection(0, 222);
        // The event is delivered at once to a window that was never shown. The block then destroys
        // the first wizard before the second one reads the stored values.
        QCloseEvent e;
        QCoreApplication::sendEvent(&w, &e);
    }
    AdvReportWizardDialog again;
    EXPECT_EQ(again.size(), QSize(900, 640));
    EXPECT_EQ(again.findChild<QTableWidget*>(QStringLiteral("GridName"))->horizontalHeader()->sectionSize(0), 222);
}

// A date condition typed as the interface writes dates: day first under
// Russian, month first under English.
TEST_F(AdvWizardMore, DatesFollowTheInterfaceOrder)
{
    advreport::Definition def;
    def.fields << advreport::FieldRow{QStringLiteral("Contacts"), QStringLiteral("edit1"), QStringLiteral("Имя")}
               << advreport::FieldRow{QStringLiteral("Contacts"), QStringLiteral("dt1"), QStringLiteral("Дата")};
    // Both strings mean 4 March 2024. Read in the other order, "03/04/2024" would be 3 April.
    for (const auto& [english, typed] : {std::pair{false, "04.03.2024"}, std::pair{true, "03/04/2024"}}) {
        advreport::englishDates() = english;
        def.logic = {advreport::LogicRow{1, QStringLiteral("Дата"), QStringLiteral(">"), QStringLiteral("'%1'").arg(QLatin1String(typed)),
                                         QStringLiteral("И")}};
        const advreport::Result r = advreport::compile(*first, def);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        // Column c1 is the first field of the definition, the name, although the condition works
        // on the second one.
        EXPECT_EQ(DesignTest::rows(*first, QStringLiteral("select c1 from prom_advreportstep1")), QStringList{"Анна"}) << typed;
        // The other direction must agree too: a date written out by the interface can be typed
        // back unchanged.
        EXPECT_EQ(advreport::dateText(QDate(2024, 3, 4)), QString::fromLatin1(typed));
    }
}
