/*
 * Drives the settings dialogs of the contacts grid and checks each saved value twice: where it is
 * stored, in the registry or a table, and in the live main window. The tests on the fixture create
 * a dialog on main, fill its widgets directly and call the save or close handler themselves, so no
 * user input is awaited. Steps build on each other within a test, because a second dialog or a
 * restarted window has to read back what the first one saved. The colour test at the end needs
 * neither database nor window and checks how colour texts are read and written.
 */
#include "tests/contacts/WorkspaceFixture.h"

#include "contacts/GridColumnsWindow.h"
#include "contacts/BigBranchWarningDialog.h"
#include "contacts/GridRefreshSettingsDialog.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/GridView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

using GridSettings = WorkspaceTest;

// Saves twice from two separate dialogs. The first save creates the user's row and starts the
// timer; the second finds those values again, switches both settings off and must reuse the row.
TEST_F(GridSettings, RefreshDialogStoresThePeriodAndTheLimit)
{
    auto* dlg = new GridRefreshSettingsDialog(main.get());
    // The dialog is not shown here, so the step that loads its stored state is called by hand.
    dlg->prepareOnShow();
    // Without a stored limit the dialog proposes 300, ticked; the grid runs without one.
    EXPECT_TRUE(dlg->rbObn->isChecked());
    // The period can be edited only while rbEx is chosen; the check after the switch below shows
    // the other half of this rule.
    EXPECT_FALSE(dlg->editTime->isEnabled());
    EXPECT_TRUE(dlg->cbCount->isChecked());
    EXPECT_EQ(dlg->editCount->value(), 300);
    // -1 is the value that means no limit, so the proposed 300 has no effect until it is saved.
    EXPECT_EQ(main->bigBranchRowLimit, -1);

    dlg->rbEx->setChecked(true);
    EXPECT_TRUE(dlg->editTime->isEnabled());
    // Periods are held within 10 to 600: 5 is raised to 10, 900 is lowered to 600 and 45 stays.
    // The 45 comes last on purpose for the steps below, which save and check it.
    const std::pair<int, int> periods[] = {{5, 10}, {900, 600}, {45, 45}};
    for (const auto& [typed, kept] : periods) {
        dlg->editTime->setValue(typed);
        dlg->editTimeExit();
        EXPECT_EQ(dlg->editTime->value(), kept) << typed;
    }
    dlg->editCount->setValue(150);
    dlg->bbSaveClick();
    // The registry keeps the period as text in seconds, while the timer counts milliseconds, so 45
    // becomes 45000.
    EXPECT_EQ(Registry(QStringLiteral("ReopenMainTable")).readString(QStringLiteral("FQ")), QStringLiteral("45"));
    EXPECT_TRUE(main->tMainGriedInterval->isActive());
    EXPECT_EQ(main->tMainGriedInterval->interval(), 45000);
    EXPECT_EQ(main->bigBranchRowLimit, 150);
    EXPECT_EQ(scalar(QStringLiteral("select CountRecord::text || '/' || bitYesNo from UserCountRecordBigTable "
                                    "where id_user = 1")).toString(), QStringLiteral("150/1"));
    // The first dialog goes before the second is made, so what the second one shows can come only
    // from storage.
    delete GridRefreshSettingsDialog::instance();

    // Saving "on folder change only" stops the timer at once; the row is updated, not doubled.
    dlg = new GridRefreshSettingsDialog(main.get());
    dlg->prepareOnShow();
    EXPECT_TRUE(dlg->rbEx->isChecked());
    EXPECT_EQ(dlg->editTime->value(), 45);
    EXPECT_EQ(dlg->editCount->value(), 150);
    dlg->rbObn->setChecked(true);
    dlg->cbCount->setChecked(false);
    dlg->bbSaveClick();
    // A stored -1 stands for no periodic refresh, and the timer is inactive right after the save.
    EXPECT_EQ(Registry(QStringLiteral("ReopenMainTable")).readString(QStringLiteral("FQ")), QStringLiteral("-1"));
    EXPECT_FALSE(main->tMainGriedInterval->isActive());
    // The row stays in the table, yet with the box unticked the grid is back to -1, not to the 150
    // saved before.
    EXPECT_EQ(main->bigBranchRowLimit, -1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from UserCountRecordBigTable")).toInt(), 1);
    delete GridRefreshSettingsDialog::instance();
}

// Starts from column numbers with gaps, 2, 5 and 9, and expects 1, 2 and 3 after saving. On the
// way it hides one column, renames it and replaces a colour text that names no colour.
TEST_F(GridSettings, ColumnDialogRenumbersColumnsAndStoresCaptionsAndColours)
{
    run(QStringLiteral("update contacts_design set ColumnIndex = 2 where Field = 'Edit1';"
                       "update contacts_design set ColumnIndex = 5 where Field = 'Edit2';"
                       "update contacts_design set ColumnIndex = 9 where Field = 'Edit3';"
                       "delete from contacts_design where Field = 'DateEdit1'"));
    // The digits run blue, green, red: 00, FF, FF gives full green and red, which is yellow.
    Registry(QStringLiteral("frmEditFields")).writeString(QStringLiteral("beBegin"), QStringLiteral("$00FFFF"));
    Registry(QStringLiteral("frmEditFields")).writeString(QStringLiteral("beEnd"), QStringLiteral("нет такого"));
    auto* dlg = new GridColumnsWindow(main.get());
    dlg->prepareOnShow();
    dlg->show();
    // The colours read as a user names them; the stored texts stay as they were.
    EXPECT_EQ(dlg->beBegin->text(), QStringLiteral("Жёлтый"));
    EXPECT_EQ(GridColumnsWindow::storedColor(dlg->beBegin), QStringLiteral("$00FFFF"));
    // The stored text names no colour, so the dialog falls back to white; the registry gets
    // clWhite only on saving.
    EXPECT_EQ(dlg->beEnd->text(), QStringLiteral("Белый"));
    EXPECT_TRUE(dlg->beEnd->isReadOnly());
    // The width of the number column has its own table, since contacts_design holds rows for the
    // contact fields only.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from IdContactsWidth where id_user = 1")).toInt(), 1);
    ASSERT_EQ(dlg->rxMemoryData->rows().size(), 4);   // three fields and the number

    for (int i = 0; i < dlg->rxMemoryData->rows().size(); ++i) {
        auto& row = dlg->rxMemoryData->rows()[i];
        if (row.field == QLatin1String("Edit3")) {
            // The answer is queued before editCaption asks for it. The quotes in it check that the
            // caption reaches the table unchanged.
            dialogs.queueInput(QStringLiteral("Тел. 'моб.'"));
            dlg->editCaption(i);
            dlg->toggleVisible(i);
        }
        if (row.field == QLatin1String("id_contacts"))
            row.index = -1;   // first
    }
    dlg->saveColumnsClicked();
    // The number column was moved to the front but has no row here, so the fields still count from
    // 1. Edit3 ends in 0 because toggleVisible hid it.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Field || '=' || ColumnIndex || '/' || ColumnVisible, ' ' "
                                    "order by ColumnIndex) from contacts_design where id_user = 1")).toString(),
              QStringLiteral("Edit1=1/1 Edit2=2/1 Edit3=3/0"));
    EXPECT_EQ(scalar(QStringLiteral("select Field_Name from Field_Name where Field = 'Edit3'")).toString(),
              QStringLiteral("Тел. 'моб.'"));
    EXPECT_EQ(Registry(QStringLiteral("frmEditFields")).readString(QStringLiteral("beEnd")), QStringLiteral("clWhite"));
    EXPECT_EQ(main->rowColorFrom, QColor(Qt::yellow));
    // Objects released with deleteLater go only when their deferred delete event is handled. No
    // event loop runs here, so it is delivered by hand before the instance is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GridColumnsWindow::instance(), nullptr);   // it closed and freed itself
}

// A width typed in the column dialog is the user's, as a dragged one is:
// the grid keeps it, narrower than the column's texts too, after a restart
// as well; a width that is no width is refused with a word why.
TEST_F(GridSettings, AWidthTypedInTheColumnDialogIsTheUsers)
{
    const int folder = addFolder(QStringLiteral("Клиенты"));
    addContact(folder, {{"Edit1", "Довольно длинное имя контакта"}, {"Edit2", "Нижний Новгород"}});
    main->refreshTree();
    choose(folder);
    auto* dlg = new GridColumnsWindow(main.get());
    dlg->prepareOnShow();
    dlg->show();
    GridView* list = dlg->listGrid;
    list->setColumnVisible(ColumnListModel::colWidth, true);   // as through the column chooser
    // Finds the row by field name, so the order of the columns does not matter. The ASSERT and
    // FAIL macros leave only this lambda, and the test goes on after a failure in it.
    auto type = [&](const char* field, const char* text) {
        const QList<ColumnListModel::Row>& rows = dlg->rxMemoryData->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].field != QLatin1String(field))
                continue;
            ASSERT_TRUE(list->editCell(i, ColumnListModel::colWidth)) << field;
            auto* edit = qobject_cast<QLineEdit*>(list->cellEditor());
            ASSERT_NE(edit, nullptr);
            // Selecting the old number makes the typed text replace it instead of being added to
            // it.
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromUtf8(text));
            QTest::keyClick(edit, Qt::Key_Return);
            return;
        }
        FAIL() << field;
    };
    type("Edit1", "30");
    type("Edit2", "0");
    // This is the first message of the test, so the 30 typed before was taken without one.
    // value(0) yields an empty string if nothing was shown, which fails the check without reading
    // past the list.
    EXPECT_EQ(dialogs.messages().value(0), QStringLiteral("Ширина колонки — целое число пикселей больше нуля."));
    type("Edit2", "150");
    type("id_contacts", "70");
    dlg->saveColumnsClicked();
    // DateEdit1 and Edit3 were not typed into and keep the fixture's 100 and 80.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Field || '=' || ColumnWidth, ' ' order by Field) "
                                    "from contacts_design where id_user = 1")).toString(),
              QStringLiteral("DateEdit1=100 Edit1=30 Edit2=150 Edit3=80"));
    EXPECT_EQ(scalar(QStringLiteral("select W from IdContactsWidth where id_user = 1")).toInt(), 70);

    // Prints a width only for columns marked as set by the user and 0 for the others. Edit3
    // therefore reads 0 although 80 is stored for it.
    auto widths = [&] {
        QStringList out;
        // Edit2 is the one field the fixture creates with Guide set to 1, and its grid column is
        // looked up with a leading #.
        for (const char* field : {"id_contacts", "Edit1", "#Edit2", "Edit3"}) {
            const int c = main->mainGridModel->columnIndex(QString::fromLatin1(field));
            out << QStringLiteral("%1=%2%3").arg(QString::fromLatin1(field))
                       .arg(main->mainDBGrid->isColumnWidthSetByUser(c) ? QStringLiteral("user ") : QString())
                       .arg(main->mainDBGrid->isColumnWidthSetByUser(c) ? main->mainDBGrid->columnWidth(c) : 0);
        }
        return out.join(u' ');
    };
    EXPECT_EQ(widths(), QStringLiteral("id_contacts=user 70 Edit1=user 30 #Edit2=user 150 Edit3=0"));
    // Builds a new main window from the stored data. The widths lambda reads the fixture's main at
    // each call, so it now looks at the new window, where the folder has to be chosen again.
    startAs(1);
    choose(folder);
    EXPECT_EQ(widths(), QStringLiteral("id_contacts=user 70 Edit1=user 30 #Edit2=user 150 Edit3=0"));
}

TEST_F(GridSettings, BigFolderWarningUntilTheUserSaysNo)
{
    run(QStringLiteral("insert into UserCountRecordBigTable (id_user, CountRecord, bitYesNo) values (1, 10, 1)"));
    // The fixture read the limit when it started the window, before this row existed, so it is
    // read once more.
    main->readBigBranchLimit();
    EXPECT_EQ(main->bigBranchRowLimit, 10);
    QStringList warnings;
    // Collects the warning texts in place of a window that would wait for the user.
    main->showBigBranchWarning = [&](const QString& text) { warnings << text; };
    const int folder = addFolder(QStringLiteral("Большая"));
    // Twelve contacts exceed the limit of 10, and the warning must name the full 12.
    for (int i = 0; i < 12; ++i)
        addContact(folder);
    main->refreshTree();
    choose(folder);
    main->mainDBGridDblClick();
    main->mainDBGridDblClick();
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("Количество контактов в этой ветке 12. ")));

    auto* w = new BigBranchWarningDialog(main.get());
    w->cbNo->setChecked(true);
    w->cbSuperbNone->setChecked(true);
    // The two boxes exclude each other: ticking the second clears the first.
    EXPECT_FALSE(w->cbNo->isChecked());
    w->finishOnClose();
    delete w;
    EXPECT_TRUE(noBigBranchWarning);
    EXPECT_EQ(Registry(QStringLiteral("AllTroubleNone")).readString(QStringLiteral("DFG")), QStringLiteral("No Show"));
    main->mainDBGridDblClick();
    EXPECT_EQ(warnings.size(), 2);
    // This flag is not part of the main window and outlives it, so it is put back for the tests
    // that follow.
    noBigBranchWarning = false;
}

// One reader of stored colour names: the grid's row colours, the settings
// window and the card's SQL labels all read them through it; a text that
// names no colour is invalid, and each caller picks its own fallback.
TEST(ColorNames, NamesAndNumbersReadAsStoredAndBadTextIsNoColour)
{
    struct Case {
        const char* text;
        QColor color;   // invalid: no colour
    };
    // Names are read without regard to case or outer spaces. Numbers carry red in the lowest byte,
    // so 255, 0xFF and $0000FF are all pure red. clBtnFace follows the application's palette and
    // is therefore not a fixed value.
    const Case cases[] = {
        {"clRed", QColor(255, 0, 0)},       {" CLRED ", QColor(255, 0, 0)}, {"$0000FF", QColor(255, 0, 0)},
        {"0xFF", QColor(255, 0, 0)},        {"255", QColor(255, 0, 0)},     {"clSkyBlue", QColor(0xA6, 0xCA, 0xF0)},
        {"clBtnFace", QApplication::palette().color(QPalette::Button)},
        {"clRedd", QColor()},               {"", QColor()},                 {"12abc", QColor()},
        {"536870911", QColor()},            {"99999999999", QColor()},
    };
    for (const Case& c : cases) {
        // Starting from true means that a bad text passes only if fromName itself clears the flag.
        bool ok = true;
        EXPECT_EQ(colorcodec::fromName(QString::fromLatin1(c.text), &ok), c.color) << c.text;
        EXPECT_EQ(ok, c.color.isValid()) << c.text;
    }
    EXPECT_EQ(colorcodec::toName(QColor(Qt::white)), QStringLiteral("clWhite"));
    // A colour without a name is written as a decimal number with blue highest: 1, 2, 3 gives
    // 0x030201, which is 197121.
    EXPECT_EQ(colorcodec::toName(QColor(1, 2, 3)), QString::number(0x030201));
    EXPECT_EQ(GridColumnsWindow::validColorText(QStringLiteral("clRedd")), QStringLiteral("clWhite"));
}
