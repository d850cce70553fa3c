/*
 * Drives the import wizard against a real MariaDB database and checks the widgets, the recorded
 * messages and the rows written to the workspace's database. Every test starts from a recreated
 * `shop` database with two empty tables. nextPage() both checks and stores a page, so choices have
 * to be made before it is called, and a refused step returns false and leaves a message. Modal
 * dialogs are answered by a callback that must be installed before the call that opens them.
 * Message lists accumulate, so `dialogs` is cleared before a step whose messages are compared as a
 * whole.
 */
#include "tests/mysqlwizard/MySqlWizardFixture.h"

#include "exchange/MySqlWindowsKit.h"
#include "exchange/MySqlImportEngine.h"
#include "exchange/MySqlFieldTargetDialog.h"
#include "exchange/MySqlKeyColumnDialog.h"
#include "exchange/MySqlImportWizard.h"
#include "exchange/MySqlImportResultsWindow.h"
#include "exchange/MySqlPreviewWindow.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/SshTunnelDialog.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

class Wizard : public MySqlWizardTest {
protected:
    void SetUp() override
    {
        MySqlWizardTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use maria()
        // without a null check.
        ASSERT_TRUE(maria()) << s_whyNot.toStdString();
        maria()->recreateDatabase(QStringLiteral("shop"));
        // `index` is a reserved word in MySQL and needs the backticks. Together with the time
        // column it gives the listing and the column choices something less ordinary than text and
        // numbers.
        maria()->exec(QStringLiteral("CREATE TABLE shop.orders (id int primary key, name varchar(100), city varchar(100), "
                                     "`index` int, at time)"));
        maria()->exec(QStringLiteral("CREATE TABLE shop.clients (id int primary key, name varchar(100), email varchar(100))"));
    }
    MySqlImportWizard* open()
    {
        main->openRegisteredWindow("MySqlImportWizard");
        return MySqlImportWizard::instance();
    }
    // An empty password argument stands for the server's real one, so a test passes text only when
    // it wants the login refused.
    void fillConnection(MySqlImportWizard* w, const QString& password = QString())
    {
        w->edHost->setText(QStringLiteral("127.0.0.1"));
        w->edPort->setText(QString::number(maria()->port));
        w->edUser->setText(maria()->user);
        w->edPassword->setText(password.isEmpty() ? maria()->password : password);
    }
    // Gives null when no entry has exactly this text. Callers that dereference the result at once
    // rely on the entry being listed already, which means on the page having been reached.
    static QListWidgetItem* entry(QListWidget* list, const QString& text)
    {
        const auto found = list->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    static QTreeWidgetItem* table(MySqlImportWizard* w, const QString& name) { return w->treeFields->findNode(0, name); }
    static QTreeWidgetItem* columnOf(QTreeWidgetItem* table, const QString& name)
    {
        for (int c = 0; c < table->childCount(); ++c)
            if (table->child(c)->text(0) == name)
                return table->child(c);
        return nullptr;
    }
    // One "name=value" string per row in display order, so comparing the list checks the order of
    // the rows as well as their contents.
    static QStringList rows(QTreeWidget* list, int column)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0) + "=" + list->topLevelItem(i)->text(column);
        return out;
    }
    // From the first page to the mapping page with the table's checked columns.
    MySqlImportWizard* toMappingPage(const QString& tableName, const QStringList& uncheck = {})
    {
        // The four steps leave the connection, database, table and key pages in turn, so the key
        // links are what a caller can fill in next. The checks here are EXPECT because the ASSERT
        // macros return without a value and cannot be used in a function that returns one.
        MySqlImportWizard* w = open();
        fillConnection(w);
        EXPECT_TRUE(w->nextPage());
        entry(w->clbDb, "shop")->setCheckState(Qt::Checked);
        EXPECT_TRUE(w->nextPage());
        // Checking the table checks all its columns, so the exceptions have to be unchecked
        // afterwards; the other way round they would be checked again.
        table(w, tableName)->setCheckState(1, Qt::Checked);
        for (const QString& c : uncheck)
            columnOf(table(w, tableName), c)->setCheckState(1, Qt::Unchecked);
        EXPECT_TRUE(w->nextPage());
        entry(w->clbKey, "id")->setCheckState(Qt::Checked);
        EXPECT_TRUE(w->nextPage());
        return w;
    }
    // The field dialog answered by checking `column` of the root `root`.
    void chooseTarget(const QString& root, const QString& column)
    {
        // The names are captured by value because the callback outlives this call: it stays
        // installed until another answer replaces it or TearDown restores the hook. It runs on the
        // finished dialog in place of the modal loop, and its return value is the dialog's result.
        // The root must exist, as it is used without a null check.
        answerModal([root, column](QDialog* d) {
            auto* add = qobject_cast<MySqlFieldTargetDialog*>(d);
            QTreeWidgetItem* r = add->treeFields->findNode(MySqlFieldTargetDialog::ColName, root);
            for (int c = 0; c < r->childCount(); ++c)
                if (r->child(c)->text(MySqlFieldTargetDialog::ColName) == column)
                    r->child(c)->setCheckState(MySqlFieldTargetDialog::ColCheck, Qt::Checked);
            return add->bbOkClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }
    void chooseContactColumn(const QString& caption)
    {
        answerModal([caption](QDialog* d) {
            auto* dlg = qobject_cast<MySqlKeyColumnDialog*>(d);
            const auto found = dlg->lstFields->findItems(caption, Qt::MatchExactly);
            // value(0) gives null for a caption that is not listed, so no field is selected then
            // and bbOkClick() decides what comes of it.
            dlg->lstFields->setCurrentItem(found.value(0));
            return dlg->bbOkClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }
};

} // namespace

// The wizard driven through its pages: the server's databases, tables and
// columns are listed, each page's choices land in the tables, and a second
// opening restores them.
TEST_F(Wizard, EveryPageStoresItsChoices)
{
    // The user is added before the wizard opens because she has to appear in its user list and get
    // a row in MySqlHintUser.
    const int olga = addUser(QStringLiteral("Ольга"), {1});
    MySqlImportWizard* w = open();
    ASSERT_TRUE(w);
    main->openRegisteredWindow("MySqlImportWizard");
    EXPECT_EQ(MySqlImportWizard::instance(), w);
    EXPECT_EQ(w->currentPage(), 0);
    EXPECT_FALSE(w->bbOk->isVisible());
    EXPECT_FALSE(w->bbPrior->isVisible());

    fillConnection(w);
    ASSERT_TRUE(w->nextPage());
    ASSERT_TRUE(entry(w->clbDb, "shop"));
    // No database is checked yet, so the step is refused with a message and the same page can be
    // completed and tried again.
    EXPECT_FALSE(w->nextPage());
    EXPECT_EQ(dialogs.messages().value(0), "Вы забыли выбрать базу данных.");
    entry(w->clbDb, "shop")->setCheckState(Qt::Checked);
    ASSERT_TRUE(w->nextPage());
    EXPECT_EQ(w->lblTables->text(), "Таблицы и поля базы данных \"shop\":");
    EXPECT_TRUE(w->bbRead->isVisible());
    ASSERT_TRUE(table(w, "orders"));
    QStringList columns;
    for (int c = 0; c < table(w, "orders")->childCount(); ++c)
        columns << table(w, "orders")->child(c)->text(0);
    EXPECT_EQ(columns, QStringList({"id", "name", "city", "index", "at"}));

    // Checking a table checks its columns and leaves the other table.
    table(w, "clients")->setCheckState(1, Qt::Checked);
    table(w, "orders")->setCheckState(1, Qt::Checked);
    EXPECT_EQ(table(w, "clients")->checkState(1), Qt::Unchecked);
    columnOf(table(w, "orders"), "at")->setCheckState(1, Qt::Unchecked);
    EXPECT_EQ(w->checkedColumns(), QStringList({"id", "name", "city", "index"}));
    ASSERT_TRUE(w->nextPage());
    EXPECT_FALSE(w->bbRead->isVisible());
    // The key may be any column of the table, not just an imported one: four columns are checked,
    // yet all five are offered, `at` included.
    EXPECT_EQ(w->clbKey->count(), 5);
    EXPECT_FALSE(w->nextPage());
    EXPECT_EQ(dialogs.messages().last(), "Не выбрано поле");
    // The key list holds one choice at a time: checking id after name has to clear name.
    entry(w->clbKey, "name")->setCheckState(Qt::Checked);
    entry(w->clbKey, "id")->setCheckState(Qt::Checked);
    EXPECT_EQ(entry(w->clbKey, "name")->checkState(), Qt::Unchecked);
    w->edStartValue->setText("7");
    ASSERT_TRUE(w->nextPage());

    // Key links through the contact-column dialog.
    w->keyLinkTree->setCurrentItem(w->keyLinkTree->topLevelItem(1));
    // Row 1 is `name`, as the rows follow the checked columns id, name, city, index. The answer is
    // set first because the dialog is opened and finished inside openContactColumnDialog().
    chooseContactColumn(QStringLiteral("Имя"));
    w->openContactColumnDialog();
    ASSERT_TRUE(w->nextPage());
    EXPECT_EQ(column("select id || ':' || MySqlField || ':' || MsSqlFieldEng || ':' || MsSqlFieldRus from MySqlKeyLink"),
              QStringList({"1:name:Edit1:Имя"}));

    // The mapping: name to the contact's name, city to the history, moved up.
    w->columnMapTree->setCurrentItem(w->columnMapTree->topLevelItem(1));
    // Rows 1 and 2 are name and city. After both have a target the current row, city, moves from
    // position 2 to 1, which gives id, city, name, index.
    chooseTarget("Contacts", "Edit1");
    w->openFieldDialog();
    w->columnMapTree->setCurrentItem(w->columnMapTree->topLevelItem(2));
    chooseTarget("HISTORYCONTACTS", "Message");
    w->openFieldDialog();
    w->moveMappingRow(-1);
    EXPECT_EQ(rows(w->columnMapTree, mysqlwindows::MapCaption),
              QStringList({"id=", "city=История контакта.Сообщение", "name=Контакты.Имя", "index="}));
    w->cbRewrite->setChecked(true);
    ASSERT_TRUE(w->nextPage());
    // Rows without a target are not stored, and the ids number the remaining ones in display
    // order. Of id, city, name, index only city and name are mapped, so city becomes 1 and name 2
    // although name was mapped first.
    EXPECT_EQ(column("select id || ':' || ColumnMySql || ':' || TableCrm || '.' || ColumnCrm || ':' || TableMySql || ':' || "
                     "Guide from MySqlColumn order by id"),
              QStringList({"1:city:HISTORYCONTACTS.Message:orders:0", "2:name:Contacts.Edit1:orders:0"}));
    EXPECT_EQ(column("select id || ':' || TableName || ':' || ColumnName || ':' || CurValue from MySqlId"),
              QStringList({"1:orders:id:7"}));
    EXPECT_EQ(column("select Host || ':' || Port || ':' || Login || ':' || CurDb || ':' || CheckRewrite || ':' || cbSsh "
                     "from MySqlSettings"),
              QStringList({QStringLiteral("127.0.0.1:%1:%2:shop:1:0").arg(maria()->port).arg(maria()->user)}));
    // The column must not hold the password as it was typed, yet reopening the wizard further down
    // has to show that password again.
    EXPECT_NE(column("select TunnelerInfo from MySqlSettings").value(0), maria()->password);
    // Both users have a row before anyone is checked on the users page; checking Ольга later
    // changes her bitCheck to 1 and leaves user 1 at 0.
    EXPECT_EQ(column("select id_user from MySqlHintUser order by id_user"), QStringList({"1", QString::number(olga)}));

    // Users and schedule.
    EXPECT_EQ(w->edMinutes->text(), "15");
    entry(w->clbUsers, "Ольга")->setCheckState(Qt::Checked);
    w->cbCheck->setChecked(true);
    w->edMinutes->setText("0");
    ASSERT_TRUE(w->nextPage());
    EXPECT_EQ(w->currentPage(), int(MySqlImportWizard::pgMove));
    EXPECT_TRUE(w->bbOk->isVisible());
    EXPECT_FALSE(w->btnNext->isVisible());
    EXPECT_EQ(column("select id_user || ':' || CheckMySql || ':' || CheckMin from MySqlCheck"), QStringList({"1:1:0"}));
    EXPECT_EQ(column(QStringLiteral("select id_user || ':' || bitCheck from MySqlHintUser order by id_user")),
              QStringList({"1:0", QStringLiteral("%1:1").arg(olga)}));
    // Two messages in all, for the missing database and the missing key field, so none of the
    // accepted steps showed one.
    EXPECT_EQ(dialogs.messages().size(), 2);

    // Opened again: the fields, the database, the table and the columns
    // come back; minutes 0 show as 15.
    w->close();
    // The old window has to be gone before the next open(). If the same instance came back, the
    // checks below would read its leftover widget contents and say nothing about what was stored.
    QApplication::processEvents();
    ASSERT_FALSE(MySqlImportWizard::instance());
    w = open();
    EXPECT_EQ(w->edPort->text(), QString::number(maria()->port));
    EXPECT_EQ(w->edPassword->text(), maria()->password);
    EXPECT_TRUE(w->cbRewrite->isChecked());
    EXPECT_EQ(w->edStartValue->text(), "7");
    ASSERT_TRUE(w->nextPage());
    EXPECT_EQ(entry(w->clbDb, "shop")->checkState(), Qt::Checked);
    ASSERT_TRUE(w->nextPage());
    EXPECT_EQ(w->selectedTable(), "orders");
    // The checked columns come back from the stored mapping, so id and index, which had no target,
    // return unchecked. The order is that of the table, not the stored order city, name.
    EXPECT_EQ(w->checkedColumns(), QStringList({"name", "city"}));
    ASSERT_TRUE(w->nextPage());
    EXPECT_EQ(entry(w->clbKey, "id")->checkState(), Qt::Checked);
    ASSERT_TRUE(w->nextPage());
    EXPECT_EQ(rows(w->keyLinkTree, mysqlwindows::LinkCaption), QStringList({"name=Имя", "city="}));
    ASSERT_TRUE(w->nextPage());
    ASSERT_TRUE(w->nextPage());
    EXPECT_EQ(w->edMinutes->text(), "15");
    EXPECT_TRUE(w->cbCheck->isChecked());
    EXPECT_EQ(entry(w->clbUsers, "Ольга")->checkState(), Qt::Checked);
    // Key-link rows and every "Далее" after them were logged with the key.
    EXPECT_EQ(column("select Event from MySqlKeyLog where HandleOrAuto=1 order by id").size(), 4);
}

// "Тест": the port checks in their order, a wrong password, and a test before
// any database was listed saves an empty curDb.
TEST_F(Wizard, TestButtonChecksThenSaves)
{
    MySqlImportWizard* w = open();
    struct Case {
        const char* port;
        bool ssh;
        const char* sshDbPort;
        const char* sshPort;
        const char* message;
    };
    // Each case corrects the field the previous one was refused for and leaves the later ones
    // wrong. A single expected message therefore also proves the order: with all three ports bad
    // only the first is reported.
    const Case cases[] = {
        {"3306a", true, "x", "y", "Неправильный порт."},
        {"3306", true, "x", "y", "Неправильный порт БД в настройках SSH"},
        {"3306", true, "3306", "y", "Неправильный порт Ssh в настройках SSH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        dialogs.clear();
        fillConnection(w);
        w->edPort->setText(QString::fromUtf8(c.port));
        w->cbSsh->setChecked(c.ssh);
        w->edSshPortDb->setText(QString::fromUtf8(c.sshDbPort));
        w->edSshPort->setText(QString::fromUtf8(c.sshPort));
        w->bbTestClick();
        EXPECT_EQ(dialogs.messages(), QStringList({QString::fromUtf8(c.message)}));
        // The port checks come before any attempt to connect, so the connection must still be
        // closed.
        EXPECT_FALSE(w->mysqlConnection().isOpen());
    }
    dialogs.clear();
    // The loop leaves the tunnel switched on with "y" as its port. Unless it is switched off, the
    // port check would answer before the wrong password is ever tried.
    w->cbSsh->setChecked(false);
    fillConnection(w, QStringLiteral("wrong"));
    w->bbTestClick();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith("Не смог соединиться с сервером.\r"));
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("отказал в доступе"))) << dialogs.messages()[0].toStdString();
    // A failed test must not save the settings; only the successful one below creates row 1.
    EXPECT_EQ(scalar("select count(*) from MySqlSettings").toInt(), 0);

    dialogs.clear();
    fillConnection(w);
    w->bbTestClick();
    EXPECT_EQ(dialogs.messages(), QStringList({"Подключение прошло успешно."}));
    // Joining text with a null gives null in SQL, so coalesce keeps the row readable when CurDb is
    // null. With no database chosen the text ends after the second colon.
    EXPECT_EQ(column("select id || ':' || Login || ':' || coalesce(CurDb, '') from MySqlSettings"),
              QStringList({QStringLiteral("1:%1:").arg(maria()->user)}));
}

// A mapping stored for one table is offered on another by column name;
// leaving the mapping page without a start value leaves MySqlId; "Сохранить"
// creates row 1; unchecking the only checked column unchecks its table.
TEST_F(Wizard, MappingAndKeyDetails)
{
    // The stored row belongs to `clients`, so the wizard opens with that table and its `name`
    // column checked. The test then moves to `orders`, which has a `name` column too.
    run("insert into MySqlColumn (id, ColumnMySql, ColumnCrm, TableCrm, ColumnCrmRus, TableMySql, Guide, GuideName) "
        "values (1, 'name', 'Edit1', 'Contacts', 'Контакты.Имя', 'clients', 0, 'Edit1')");
    MySqlImportWizard* w = open();
    fillConnection(w);
    ASSERT_TRUE(w->nextPage());
    entry(w->clbDb, "shop")->setCheckState(Qt::Checked);
    ASSERT_TRUE(w->nextPage());
    EXPECT_EQ(w->selectedTable(), "clients");
    EXPECT_EQ(w->checkedColumns(), QStringList({"name"}));
    columnOf(table(w, "clients"), "name")->setCheckState(1, Qt::Unchecked);
    EXPECT_EQ(table(w, "clients")->checkState(1), Qt::Unchecked);
    // Here the check travels upwards: only columns are checked, and their table has to become the
    // selected one.
    columnOf(table(w, "orders"), "city")->setCheckState(1, Qt::Checked);
    columnOf(table(w, "orders"), "name")->setCheckState(1, Qt::Checked);
    EXPECT_EQ(table(w, "orders")->checkState(1), Qt::Checked);
    ASSERT_TRUE(w->nextPage());
    entry(w->clbKey, "id")->setCheckState(Qt::Checked);

    // "Сохранить" without a MySqlId row creates row 1.
    w->edStartValue->setText(" 12345 ");
    w->bSaveClick();
    EXPECT_EQ(column("select id || ':' || ColumnName || ':' || TableName || ':' || CurValue from MySqlId"),
              QStringList({"1:id:orders:12345"}));
    EXPECT_EQ(column("select Event from MySqlKeyLog order by id").last(),
              "Кнопка bSave. Внесли новый ключ для переноса CurValue= 12345");

    ASSERT_TRUE(w->nextPage());
    // `name` has its target from the row stored for `clients`, while `city` has no stored row to
    // match and starts empty.
    EXPECT_EQ(rows(w->columnMapTree, mysqlwindows::MapCaption), QStringList({"name=Контакты.Имя", "city="}));
    ASSERT_TRUE(w->nextPage());
    w->edStartValue->setText("  ");
    // The value is changed behind the wizard's back to make a write visible: if leaving the page
    // stored the blank start value, 99 would be lost.
    run("update MySqlId set CurValue='99'");
    ASSERT_TRUE(w->nextPage());
    // Saving replaces the old mapping: the row now names `orders`, and none is left for `clients`.
    // The unmapped `city` is not stored.
    EXPECT_EQ(column("select ColumnMySql || ':' || TableMySql from MySqlColumn"), QStringList({"name:orders"}));
    EXPECT_EQ(column("select CurValue from MySqlId"), QStringList({"99"}));
}

// The field dialog: collapsed on the first node without a preset, checked on
// its preset; a page of pictures, bigint and calculated columns is absent;
// "Ok" with only a table checked asks for a column. The contact-column dialog
// offers fields without a guide.
TEST_F(Wizard, MappingDialogs)
{
    // PageDeals has one usable column, Sum, since Total is calculated. PagePics has only an image,
    // a bigint and a calculated column, so nothing of it can be offered.
    run("INSERT INTO PageName (Name, NameRus, DeletePages) VALUES ('PageDeals', 'Сделки', 0), ('PagePics', 'Фото', 0);"
        "INSERT INTO PageField (PageName, Field, FieldRus, StringType, DeletePages, AutoCalculateField) VALUES "
        "('PageDeals', 'Sum', 'Сумма', 'float', 0, 0), ('PageDeals', 'Total', 'Итого', 'float', 0, 1), "
        "('PagePics', 'Pic', 'Фото', 'image', 0, 0), ('PagePics', 'Big', 'Большое', 'bigint', 0, 0), "
        "('PagePics', 'Calc', 'Расчёт', 'float', 0, 1)");
    MySqlImportWizard* w = toMappingPage("orders");
    QStringList roots;
    bool collapsed = true;
    QString current;
    // The locals are captured by reference because the checks after openFieldDialog() read what
    // the callback collected. They are set afresh inside, so a repeated call would not add to an
    // earlier result.
    answerModal([&](QDialog* d) {
        auto* add = qobject_cast<MySqlFieldTargetDialog*>(d);
        roots.clear();
        collapsed = true;
        for (int i = 0; i < add->treeFields->topLevelItemCount(); ++i) {
            roots << add->treeFields->topLevelItem(i)->text(MySqlFieldTargetDialog::ColName) + "/"
                         + QString::number(add->treeFields->topLevelItem(i)->childCount());
            collapsed = collapsed && !add->treeFields->topLevelItem(i)->isExpanded();
        }
        current = add->treeFields->currentItem()->text(MySqlFieldTargetDialog::ColName) + ":"
                  + QString::number(add->treeFields->currentItem()->checkState(MySqlFieldTargetDialog::ColCheck));
        // Only a table checked: the dialog asks for a column and stays.
        add->treeFields->blockSignals(true);
        // With the tree's signals blocked no handler reacts to the change, which leaves the table
        // checked and none of its columns. That is the state bbOkClick() has to refuse.
        add->treeFields->topLevelItem(0)->setCheckState(MySqlFieldTargetDialog::ColCheck, Qt::Checked);
        add->treeFields->blockSignals(false);
        EXPECT_FALSE(add->bbOkClick());
        return int(QDialog::Rejected);
    });
    w->columnMapTree->setCurrentItem(w->columnMapTree->topLevelItem(1));
    w->openFieldDialog();
    // The number after the slash is how many columns are offered: PageDeals has 1 because Total is
    // left out, and PagePics is missing altogether.
    EXPECT_EQ(roots, QStringList({"Contacts/5", "PageDeals/1", "HISTORYCONTACTS/1"}));
    EXPECT_TRUE(collapsed);
    EXPECT_EQ(current, "Contacts:0");
    EXPECT_EQ(dialogs.messages().last(), "Вы забыли выбрать столбец.");

    // The names are stored in lower case while the tree shows "Sum", so the preset has to be found
    // regardless of case. The row is added with the wizard already open, so the dialog must look
    // it up when it opens.
    run("insert into MySqlColumn (id, ColumnMySql, ColumnCrm, TableCrm, ColumnCrmRus, TableMySql) "
        "values (1, 'name', 'sum', 'pagedeals', 'Сделки.Сумма', 'orders')");
    answerModal([&](QDialog* d) {
        auto* add = qobject_cast<MySqlFieldTargetDialog*>(d);
        QTreeWidgetItem* node = add->treeFields->currentItem();
        current = node->text(MySqlFieldTargetDialog::ColName) + ":" + QString::number(node->checkState(MySqlFieldTargetDialog::ColCheck)) + ":"
                  + QString::number(node->parent()->checkState(MySqlFieldTargetDialog::ColCheck)) + ":"
                  + QString::number(node->parent()->isExpanded());
        // Another column moves the check there and to its table.
        add->treeFields->findNode(MySqlFieldTargetDialog::ColName, "Edit3")->setCheckState(MySqlFieldTargetDialog::ColCheck, Qt::Checked);
        // `node` is still the old preset. Checking Edit3 under another table must clear both it
        // and its table, so that one target remains.
        EXPECT_EQ(node->checkState(MySqlFieldTargetDialog::ColCheck), Qt::Unchecked);
        EXPECT_EQ(node->parent()->checkState(MySqlFieldTargetDialog::ColCheck), Qt::Unchecked);
        return add->bbOkClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    w->openFieldDialog();
    // Qt::Checked is 2, so the text reads as column checked, table checked, table expanded.
    EXPECT_EQ(current, "Sum:2:2:1");
    EXPECT_EQ(w->columnMapTree->topLevelItem(1)->text(mysqlwindows::MapCaption), "Контакты.Телефон");
    EXPECT_EQ(w->columnMapTree->topLevelItem(1)->text(mysqlwindows::MapTable), "Contacts");

    QStringList offered;
    answerModal([&](QDialog* d) {
        auto* dlg = qobject_cast<MySqlKeyColumnDialog*>(d);
        for (int i = 0; i < dlg->lstFields->topLevelItemCount(); ++i)
            offered << dlg->lstFields->topLevelItem(i)->text(MySqlKeyColumnDialog::ColField);
        return int(QDialog::Rejected);
    });
    w->openContactColumnDialog();
    EXPECT_EQ(offered, QStringList({"id_contacts", "Edit1", "Edit3", "DateEdit1"}));
}

// The preview: an empty table says so and shows no window; the rows go to a
// workbook that the project's reader reads back, a time column and the old
// time-only dates as times of day.
TEST_F(Wizard, PreviewAndExport)
{
    // The table is created before the wizard opens because the list of tables is read on the way
    // to the table page.
    maria()->exec(QStringLiteral("CREATE TABLE shop.visits (id int primary key, who varchar(50), at time, dt datetime)"));
    // The first datetime falls on 1899-12-30, day zero of spreadsheet and Delphi dates, so it
    // carries only a time. The second is a midnight on an ordinary day and has to stay a date.
    maria()->exec(QStringLiteral("INSERT INTO shop.visits VALUES (1, 'O''Brien', '10:15:30', '1899-12-30 08:00:00'), "
                                 "(2, 'Анна', '00:00:00', '2024-03-05 00:00:00')"));
    MySqlImportWizard* w = open();
    fillConnection(w);
    ASSERT_TRUE(w->nextPage());
    entry(w->clbDb, "shop")->setCheckState(Qt::Checked);
    ASSERT_TRUE(w->nextPage());
    table(w, "clients")->setCheckState(1, Qt::Checked);
    w->bbReadClick();
    EXPECT_EQ(dialogs.messages(), QStringList({"Таблица не содержит записей"}));
    EXPECT_TRUE(!MySqlPreviewWindow::instance() || !MySqlPreviewWindow::instance()->isVisible());

    table(w, "visits")->setCheckState(1, Qt::Checked);
    w->bbReadClick();
    ASSERT_TRUE(MySqlPreviewWindow::instance() && MySqlPreviewWindow::instance()->isVisible());
    EXPECT_EQ(MySqlPreviewWindow::instance()->rows->rowCount(), 2);
    EXPECT_EQ(MySqlPreviewWindow::instance()->gridTable->columnWidth(2), 100);

    QTemporaryDir dir;
    const QString xlsx = MySqlPreviewWindow::instance()->bbExcelClick(false, dir.filePath("preview.xlsx"));
    const sheet::Workbook book = sheet::readWorkbook(xlsx);
    const sheet::Sheet& s = book.sheets.first();
    EXPECT_EQ(s.name, "MySql Tables");
    EXPECT_EQ(s.value(0, 0).toString(), "Таблица MySql");
    EXPECT_EQ(s.value(0, 2).toString(), "Пользователь " + scalar("select name from tUser where id_user=1").toString());
    // The arguments are column, then row, both from zero. Column 3 is `dt`, the headings stand in
    // row 4 and the records start in row 5, so (1, 5) is `who` of the first record.
    EXPECT_EQ(s.value(3, 4).toString(), "dt");
    EXPECT_EQ(s.value(1, 5).toString(), "O'Brien");
    // A time of day may be read back as a time or as a date with a time; both are accepted and
    // only the time part is compared.
    auto timeOf = [](const QVariant& v) {
        return v.typeId() == QMetaType::QTime ? v.toTime() : v.toDateTime().time();
    };
    EXPECT_EQ(timeOf(s.value(2, 5)), QTime(10, 15, 30));
    EXPECT_EQ(timeOf(s.value(3, 5)), QTime(8, 0));
    EXPECT_EQ(s.value(3, 6).toDate(), QDate(2024, 3, 5));

    const QString ods = MySqlPreviewWindow::instance()->exportToCalc({"Таблица MySql", "Дата", "Пользователь"}, false, dir.filePath("preview.ods"));
    const sheet::Sheet c = sheet::readWorkbook(ods).sheets.first();
    // In this export the headings are in row 5 and the first record in row 6, one lower than in
    // the other workbook. The cells are compared as text: the time column shows seconds, the
    // time-only datetime does not.
    EXPECT_EQ(c.value(1, 5).toString(), "who");
    EXPECT_EQ(c.value(2, 6).toString(), "10:15:30");
    EXPECT_EQ(c.value(3, 6).toString(), "08:00");
}

// "Ok" runs the import off the GUI thread: the question before contacts are
// created (no: nothing written), the step marks, the new key in "Импорт с
// записи"; then the results window leads to an imported contact.
TEST_F(Wizard, OkImportsAndTheResultsLeadToTheContact)
{
    maria()->exec(QStringLiteral("INSERT INTO shop.orders VALUES (1, 'Анна', 'Тула', 5, '10:00:00'), "
                                 "(2, 'Борис', 'Орёл', 6, '11:00:00')"));
    // The wizard is destroyed when an import succeeds. The QPointer turns null at that moment,
    // which lets waitRun stop in time and lets the test check that the window has gone.
    QPointer<MySqlImportWizard> w = toMappingPage("orders", {"index", "at"});
    w->keyLinkTree->setCurrentItem(w->keyLinkTree->topLevelItem(1));
    // The link compares the order's `name` with the contact's name. There are no contacts yet, so
    // both records are without a link and the question below speaks of 2 out of 2.
    chooseContactColumn(QStringLiteral("Имя"));
    w->openContactColumnDialog();
    ASSERT_TRUE(w->nextPage());
    w->columnMapTree->setCurrentItem(w->columnMapTree->topLevelItem(1));
    chooseTarget("Contacts", "Edit1");
    w->openFieldDialog();
    w->columnMapTree->setCurrentItem(w->columnMapTree->topLevelItem(2));
    chooseTarget("HISTORYCONTACTS", "Message");
    w->openFieldDialog();
    ASSERT_TRUE(w->nextPage());
    entry(w->clbUsers, scalar("select name from tUser where id_user=1").toString())->setCheckState(Qt::Checked);
    ASSERT_TRUE(w->nextPage());
    // Events have to be processed while waiting, because the run works off the GUI thread and its
    // questions and its end are handled here. The time limit keeps a hung run from blocking the
    // suite, and the last call handles what was posted as the run ended.
    auto waitRun = [&w] {
        QElapsedTimer t;
        t.start();
        while (w && w->running() && t.elapsed() < testwait::hungMs)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
    };

    // While another run holds the company database's import lock (as an
    // unattended run does), the wizard is told so and writes nothing.
    {
        // An advisory lock belongs to its database session, and the same session could take it
        // twice, so a connection of its own has to hold it. The block limits that connection's
        // life, leaving the lock free for the runs that follow.
        db::Connection other;
        other.open(params);
        other.exec(QStringLiteral("select pg_advisory_lock(%1, %2)").arg(MySqlImportEngine::lockClass).arg(MySqlImportEngine::lockId));
        dialogs.clear();
        w->bbOkClick();
        waitRun();
        EXPECT_EQ(dialogs.texts(), QStringList({MySqlImportEngine::busyText()}));
    }
    EXPECT_EQ(scalar("select count(*) from Contacts").toInt(), 0);

    dialogs.clear();
    // The answer is queued before the run starts because the question comes up while waitRun
    // processes events.
    dialogs.queueResult(Answer::Cancel);
    w->bbOkClick();
    // bbOkClick() returns with the run still going. The button is disabled meanwhile, and a direct
    // second call, which the disabled button does not stop, must be ignored as well.
    EXPECT_TRUE(w->running());
    EXPECT_FALSE(w->bbOk->isEnabled());
    w->bbOkClick();   // no second run meanwhile
    waitRun();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->bbOk->isEnabled());
    EXPECT_EQ(dialogs.texts().value(0),
              "Из 2 записей 2 шт. не имеют связи с контактами. Для них будут созданы новые контакты. Продолжить?");
    EXPECT_EQ(scalar("select count(*) from Contacts").toInt(), 0);
    // Step 0 was done before the question and keeps its mark; the refusal ends the run before step
    // 3 is marked.
    EXPECT_EQ(w->stepMark(0), 1);
    EXPECT_EQ(w->stepMark(3), 0);

    dialogs.clear();
    // No answer is queued this time, so the question gets the recorder's default, which lets the
    // import go on.
    w->bbOkClick();
    waitRun();
    EXPECT_TRUE(dialogs.messages().contains("Операция завершена.")) << dialogs.texts().join("|").toStdString();
    EXPECT_FALSE(w);
    EXPECT_EQ(column("select Edit1 from Contacts order by id_contacts"), QStringList({"Анна", "Борис"}));
    EXPECT_EQ(column("select Message from HistoryContacts order by id"), QStringList({"Тула", "Орёл"}));
    // The stored key has advanced to the highest imported id: the records have the ids 1 and 2, so
    // it is now 2.
    EXPECT_EQ(column("select CurValue from MySqlId"), QStringList({"2"}));

    main->openRegisteredWindow("MySqlImportResultsWindow");
    ASSERT_TRUE(MySqlImportResultsWindow::instance());
    ASSERT_EQ(MySqlImportResultsWindow::instance()->notices->rowCount(), 2);
    const qint64 anna = scalar("select id_contacts from Contacts where Edit1='Анна'").toLongLong();
    // The order of the two notices is not assumed: if the first row is not Анна's, hers must be
    // the other, as the row count was just checked.
    MySqlImportResultsWindow::instance()->gridNotices->setCurrentSourceRow(
        MySqlImportResultsWindow::instance()->notices->rows()[0].idContacts == anna ? 0 : 1);
    MySqlImportResultsWindow::instance()->bbGoToCardClick();
    EXPECT_EQ(main->gridContactId(), anna);
}

// Through the SSH tunnel: a host key seen for the first time is trusted only
// when the user says so; a changed key is refused without a question.
TEST_F(Wizard, TunnelAsksForANewHostKeyAndRefusesAChangedOne)
{
    QString why;
    std::unique_ptr<peers::Sshd> sshd = peers::startSshd(&why);
    ASSERT_TRUE(sshd) << why.toStdString();
    // With the known-hosts file gone the server's key counts as new whatever earlier runs
    // accepted.
    QFile::remove(sshsettings::knownHostsFile());
    MySqlImportWizard* w = open();
    fillConnection(w);
    // The port field gets a free port in place of the database server's, which is given only in
    // the tunnel's settings. A connection that bypassed the tunnel would therefore not reach the
    // database.
    w->edPort->setText(QString::number(peers::freeTcpPort()));
    w->cbSsh->setChecked(true);
    w->edSshHost->setText("127.0.0.1");
    w->edSshPort->setText(QString::number(sshd->port));
    w->edSshServerDb->setText("127.0.0.1");
    w->edSshPortDb->setText(QString::number(maria()->port));
    w->edSshUser->setText(sshd->user);
    w->edSshPassword->setText(sshd->password);

    dialogs.queueResult(Answer::No);
    w->bbTestClick();
    // The first text is the question about the key and at least one more has to follow it.
    // Refusing the key also means that no settings are saved.
    ASSERT_GE(dialogs.texts().size(), 2);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Подлинность SSH-сервера")) << dialogs.texts()[0].toStdString();
    EXPECT_EQ(scalar("select count(*) from MySqlSettings").toInt(), 0);

    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    w->bbTestClick();
    EXPECT_EQ(dialogs.messages(), QStringList({"Подключение прошло успешно."}));
    EXPECT_EQ(column("select cbSsh || ':' || SshUser from MySqlSettings"), QStringList({"1:" + sshd->user}));
    ASSERT_TRUE(w->nextPage());
    EXPECT_TRUE(entry(w->clbDb, "shop"));
    // The open tunnel is stopped so that the next test has to connect to the SSH server again and
    // compare its key.
    w->stopTunnel();

    // Another key for the same server: refused, nobody asked.
    QTemporaryDir keys;
    QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", keys.filePath("other")});
    QFile pub(keys.filePath("other.pub"));
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    // A public key file holds the key type, the key and a comment separated by spaces; the first
    // two parts are what a known-hosts entry needs.
    const QStringList parts = QString::fromLatin1(pub.readAll()).split(' ');
    QFile known(sshsettings::knownHostsFile());
    ASSERT_TRUE(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The host is written as [address]:port, the known-hosts form for a port other than 22. The
    // entry must match the server's address and port exactly, otherwise its key would count as new
    // instead of changed and the question would appear.
    known.write(QStringLiteral("[127.0.0.1]:%1 %2 %3\n").arg(sshd->port).arg(parts.value(0), parts.value(1)).toLatin1());
    known.close();
    dialogs.clear();
    w->bbTestClick();
    // One text in all, and it is neither the question nor the success message: the connection is
    // refused outright.
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_FALSE(dialogs.texts()[0].startsWith("Подлинность SSH-сервера"));
    EXPECT_NE(dialogs.texts()[0], "Подключение прошло успешно.");
}
