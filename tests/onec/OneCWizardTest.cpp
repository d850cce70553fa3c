#include "tests/onec/OneCFixture.h"

#include "exchange/OneCTransferWizard.h"
#include "platform/registry/Registry.h"
#include "shell/Scramblers.h"
#include "shell/MessageWindows.h"
#include "tests/support/SecretProbe.h"
#include "tests/support/Waits.h"
#include "shell/MainMenu.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

using OneCWizard = OneCTest;

namespace {
const QString kQueryError = QStringLiteral("При выполнении запроса возникла ошибка:");
}

// The type check lists the differences; "Отмена" keeps the mapping page, and
// a node with children takes no field.
TEST_F(OneCWizard, TypeCheckListsDifferencesAndMayStop)
{
    openWizard(*base);
    next(OneCTransferWizard::pgCatalogue);
    wizard->cbList1c->item(1)->setCheckState(Qt::Checked);
    next(OneCTransferWizard::pgMapping);
    choose(QStringLiteral("Банк"), QStringLiteral("Имя"));
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Раскройте узел и выберите одно из полей в содержимом таблицы."));
    EXPECT_EQ(wizard->choiceOf(attribute(QStringLiteral("Банк")))->currentIndex(), 0);

    choose(QStringLiteral("Наименование"), QStringLiteral("Имя"));
    choose(QStringLiteral("Сумма"), QStringLiteral("Телефон"));
    choose(QStringLiteral("Город"), QStringLiteral("Город"));
    choose(QStringLiteral("Вид"), QStringLiteral("Оборот"));
    choose(QStringLiteral("Банк<>БИК"), QStringLiteral("Дата"));
    EXPECT_EQ(wizard->checkFieldTypes(),
              (QStringList{QStringLiteral("Для поля \"Сумма\" не совпадают типы. В 1С-\"Число\", в CRM-\"Строка\""),
                           QStringLiteral("Для поля \"БИК\" не совпадают типы. В 1С-\"Строка\", в CRM-\"Дата\""),
                           QStringLiteral("Для поля \"Вид\" не совпадают типы. В 1С-\"Перечисление.ВидыКонтрагентов\", в CRM-\"Число\"")}));
    dialogs.queueResult(Answer::Cancel);
    next(OneCTransferWizard::pgMapping);
    const DialogRequest& asked = dialogs.requests().last();
    EXPECT_EQ(asked.caption, QStringLiteral("Вопрос"));
    EXPECT_TRUE(asked.text.startsWith(QStringLiteral("Некоторые типы полей не совпадают. Продолжить?\r\n\r\nПримечание.\r\nДля поля")));
}

// The query text for a plain, a reference and an enumeration attribute, the
// preview of its first rows, and everything back after reopening.
TEST_F(OneCWizard, QueryTextPreviewAndReopen)
{
    openWizard(*base);
    next(OneCTransferWizard::pgCatalogue);
    wizard->cbList1c->item(1)->setCheckState(Qt::Checked);
    wizard->edMove->setText(QStringLiteral("000000001"));
    next(OneCTransferWizard::pgMapping);
    choose(QStringLiteral("Наименование"), QStringLiteral("Имя"));
    choose(QStringLiteral("Банк<>Наименование"), QStringLiteral("Телефон"));
    choose(QStringLiteral("Вид"), QStringLiteral("Город"));
    dialogs.queueResult(Answer::Ok);   // the enumeration is not text: go on
    next(OneCTransferWizard::pgQuery);
    EXPECT_EQ(wizard->buildQueryText(),
              QStringLiteral("ВЫБРАТЬ \r\nКонтрагенты.Наименование как Наименование1, \r\nБанки2.Наименование как Наименование2, "
                             "\r\nПРЕДСТАВЛЕНИЕ(Контрагенты.Вид) как Вид3\r\n ИЗ \r\nСправочник.Контрагенты КАК Контрагенты "
                             "\r\nЛЕВОЕ СОЕДИНЕНИЕ Справочник.Банки КАК Банки2\r\n по Контрагенты.Банк=Банки2.КОД"));
    // The preview: every element (the start code does not count), in code order.
    QAbstractItemModel* grid = wizard->gridQuery->sourceModel();
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Вид3"));
    EXPECT_EQ(grid->index(0, 0).data().toString(), QStringLiteral("Ромашка"));
    EXPECT_EQ(grid->index(0, 1).data().toString(), QStringLiteral("Сбербанк"));
    EXPECT_EQ(grid->index(1, 2).data().toString(), QStringLiteral("ФизЛицо"));
    EXPECT_EQ(grid->index(2, 1).data().toString(), QString());   // no bank

    // A text that says "ПЕРВЫЕ 10" is run as it stands; one outside the
    // language is refused with the reason.
    const QString own = QStringLiteral("ВЫБРАТЬ ПЕРВЫЕ 10 Контрагенты.Нет как Нет1 ИЗ Справочник.Контрагенты КАК Контрагенты");
    wizard->memoQuery1c->setPlainText(own);
    EXPECT_FALSE(wizard->previewFirstTenRecords());
    EXPECT_EQ(dialogs.messages().last(), kQueryError + QStringLiteral("В справочнике \"Контрагенты\" нет реквизита \"Нет\"")
                                             + QLatin1Char('\r') + QStringLiteral("Текст запроса:") + own);
    wizard->memoQuery1c->setPlainText(QStringLiteral("ВЫБРАТЬ Контрагенты.Код ИЗ Справочник.Контрагенты ГДЕ Контрагенты.Код>\"000000001\""));
    EXPECT_TRUE(wizard->previewFirstTenRecords());
    EXPECT_EQ(wizard->gridQuery->sourceModel()->rowCount(), 2);

    // A folder with subfolders is refused.
    const int parent = addFolder(QStringLiteral("Клиенты"));
    const int leaf = addFolder(QStringLiteral("Из 1С"), parent);
    next(OneCTransferWizard::pgFolder);
    wizard->treeFolders->setCurrentItem(wizard->treeFolders->findNode(1, QString::number(parent)));
    next(OneCTransferWizard::pgFolder);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Ветка для переноса не должна содержать вложенных веток, выберите заново."));
    wizard->treeFolders->setCurrentItem(wizard->treeFolders->findNode(1, QString::number(leaf)));
    next(OneCTransferWizard::pgRun);
    EXPECT_EQ(scalar(QStringLiteral("select CODE from \"1c_code\"")).toString(), QStringLiteral("000000001"));
    EXPECT_EQ(scalar(QStringLiteral("select id_tree from \"1c_tree\"")).toInt(), leaf);

    // Closing keeps the link settings; the password is no setting: it
    // lives in the desktop's secret store, where there is one.
    wizard->close();
    delete wizard;
    wizard = nullptr;
    EXPECT_FALSE(Registry(QStringLiteral("frm1c")).valueExists(QStringLiteral("Pwd")));
    wizard = new OneCTransferWizard;
    wizard->show();
    EXPECT_EQ(wizard->edPath->text(), base->address());
    EXPECT_EQ(wizard->edAdm->text(), QStringLiteral("Админ"));
    EXPECT_EQ(wizard->edPwd->text(), testdb::secretServiceWorks() ? QStringLiteral("secret") : QString());
    wizard->edPwd->setText(QStringLiteral("secret"));
    next(OneCTransferWizard::pgCatalogue);
    EXPECT_EQ(wizard->tickedCatalogue(), QStringLiteral("Контрагенты"));
    EXPECT_EQ(wizard->edMove->text(), QStringLiteral("000000001"));
    next(OneCTransferWizard::pgMapping);
    EXPECT_EQ(wizard->choiceOf(attribute(QStringLiteral("Наименование")))->currentText(), QStringLiteral("Имя"));
    EXPECT_EQ(wizard->choiceOf(attribute(QStringLiteral("Банк<>Наименование")))->currentText(), QStringLiteral("Телефон"));
    EXPECT_EQ(wizard->choiceOf(attribute(QStringLiteral("Вид")))->currentText(), QStringLiteral("Город"));
    EXPECT_EQ(wizard->choiceOf(attribute(QStringLiteral("Код")))->currentIndex(), 0);
}

// A password an older version kept scrambled in the settings is read once,
// then leaves them.
TEST_F(OneCWizard, APasswordOfOldSettingsIsReadOnceAndMoved)
{
    Registry(QStringLiteral("frm1c")).writeString(QStringLiteral("Pwd"), shared::encodePassword(QStringLiteral("old secret")));
    wizard = new OneCTransferWizard;
    wizard->show();
    EXPECT_EQ(wizard->edPwd->text(), QStringLiteral("old secret"));
    EXPECT_FALSE(Registry(QStringLiteral("frm1c")).valueExists(QStringLiteral("Pwd")));
}

// With nothing mapped the text has an empty select list: the preview's error
// keeps the mapping page.
TEST_F(OneCWizard, NoMappedFieldGivesTheQueryError)
{
    openWizard(*base);
    next(OneCTransferWizard::pgCatalogue);
    wizard->cbList1c->item(1)->setCheckState(Qt::Checked);
    next(OneCTransferWizard::pgMapping);
    next(OneCTransferWizard::pgMapping);
    EXPECT_TRUE(dialogs.messages().last().startsWith(kQueryError + QStringLiteral("пустой список выбираемых полей")));
    EXPECT_TRUE(dialogs.messages().last().contains(QStringLiteral("Текст запроса:ВЫБРАТЬ ПЕРВЫЕ 10 ")));
}

// A new user's way: the menu opens the wizard; connect, map three attributes,
// preview, pick the folder, transfer, and the contacts are in the folder.
TEST_F(OneCWizard, NewUserTransfersThreeAttributes)
{
    bool opened = false;
    MainWindow::registerWindow(QStringLiteral("OneCTransferWizard"), [&] { opened = true; });
    main->mainMenu->item(QStringLiteral("mm1c"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }, testwait::hungMs));
    MainWindow::registerWindow(QStringLiteral("OneCTransferWizard"), {});

    const int folder = addFolder(QStringLiteral("Из 1С"));
    openWizard(*base);
    next(OneCTransferWizard::pgCatalogue);
    wizard->cbList1c->item(1)->setCheckState(Qt::Checked);
    next(OneCTransferWizard::pgMapping);
    choose(QStringLiteral("Наименование"), QStringLiteral("Имя"));
    choose(QStringLiteral("Банк<>Наименование"), QStringLiteral("Телефон"));
    choose(QStringLiteral("Город"), QStringLiteral("Город"));
    next(OneCTransferWizard::pgQuery);
    EXPECT_EQ(wizard->gridQuery->sourceModel()->rowCount(), 3);
    next(OneCTransferWizard::pgFolder);
    wizard->treeFolders->setCurrentItem(wizard->treeFolders->findNode(1, QString::number(folder)));
    next(OneCTransferWizard::pgRun);
    wizard->bbMoveClick();
    wizard->reject();   // Escape while it runs: the window waits for the end
    EXPECT_TRUE(wizard->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->transferRunning(); }, testwait::hungMs));
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Перенос выполнен. Перенесённых строк: 3"));
    EXPECT_EQ(contactsIn(folder), 3);
    EXPECT_EQ(scalar(QStringLiteral("select c.Edit3 from Contacts c join linksTreeContacts l on l.id_contacts = c.id_contacts "
                                    "where l.id_tree = %1 and c.Edit1 = 'Ромашка'").arg(folder)).toString(),
              QStringLiteral("Сбербанк"));
    main->refreshTree();
    choose(folder);
    EXPECT_EQ(gridContacts().size(), 3);
}
