/*
 * Checks what the link to the 1C base delivers before any row is transferred: the connection
 * verdict, the catalogues with their attributes, the query grammar and the XML export. The fixture
 * tests reach the engine through the wizard's fields and buttons, and the listing test also asks
 * it directly. The grammar test is a plain TEST, since parseQuery works on text alone and needs
 * neither server nor database.
 */
#include "tests/onec/OneCFixture.h"

#include "exchange/OneCTransferWizard.h"
#include "platform/onec/OneCQuery.h"
#include "platform/widgets/TreeList.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

using OneCLink = OneCTest;

// "Проверка соединения" says whether the base lets the user in.
TEST_F(OneCLink, ConnectionTestTellsSuccessAndFailure)
{
    openWizard(*base);
    wizard->bbConnectClick();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Коннект к базе - успешно"));
    EXPECT_FALSE(OneCTransferEngine::instance()->linked());   // the test releases its link

    // Only the password changes, so the differing verdict comes from the login and not from the
    // address.
    wizard->edPwd->setText(QStringLiteral("wrong"));
    wizard->bbConnectClick();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Коннект к базе - не успешно"));
    // Not an HTTP address, and no base on the port.
    for (const QString& address : {QStringLiteral("file:///tmp/base"), QStringLiteral("http://127.0.0.1:1/base")}) {
        // The right password is put back, so that the address is the only thing left that can make
        // the link fail.
        wizard->edPwd->setText(QStringLiteral("secret"));
        wizard->edPath->setText(address);
        wizard->bbConnectClick();
        EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Коннект к базе - не успешно")) << address.toStdString();
    }
    // "Далее" with a failed link stays on the first page.
    next(OneCTransferWizard::pgConnect);
}

// The catalogues, their attributes with 1C type texts, and the tree with a
// reference attribute's children.
TEST_F(OneCLink, CataloguesAndAttributesAreListed)
{
    // Linking the engine first lets the catalogue calls below run without a wizard.
    link(*base);
    EXPECT_EQ(OneCTransferEngine::instance()->catalogueNames(), (QStringList{QStringLiteral("Банки"), QStringLiteral("Контрагенты")}));
    QStringList listed;
    for (const onec::Attribute& a : OneCTransferEngine::instance()->catalogueAttributes(QStringLiteral("Контрагенты")))
        listed << a.name + QLatin1Char(':') + a.type;
    // The order counts in this comparison. A reference or enumeration type carries its target
    // after a dot, as in "Справочник.Банки", while plain types are a single word.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Код:Строка"), QStringLiteral("Наименование:Строка"), QStringLiteral("ИНН:Строка"),
                                   QStringLiteral("Оборот:Строка"), QStringLiteral("Сумма:Число"),
                                   QStringLiteral("ДатаРегистрации:Дата"), QStringLiteral("Активен:Булево"),
                                   QStringLiteral("Банк:Справочник.Банки"), QStringLiteral("Вид:Перечисление.ВидыКонтрагентов"),
                                   QStringLiteral("Город:Строка")}));

    openWizard(*base);
    next(OneCTransferWizard::pgCatalogue);
    // Fatal on a wrong count, because item(0) and item(1) are dereferenced below.
    ASSERT_EQ(wizard->cbList1c->count(), 2);
    EXPECT_EQ(wizard->edMove->text(), QStringLiteral("000000000"));
    // Ticking one catalogue unticks the other.
    wizard->cbList1c->item(0)->setCheckState(Qt::Checked);
    // Item 0 is still ticked at this moment, so this second tick has to clear it. The mapping page
    // then shows the attributes of "Контрагенты".
    wizard->cbList1c->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(wizard->tickedCatalogue(), QStringLiteral("Контрагенты"));
    EXPECT_EQ(wizard->cbList1c->item(0)->checkState(), Qt::Unchecked);
    next(OneCTransferWizard::pgMapping);
    QTreeWidgetItem* bank = attribute(QStringLiteral("Банк"));
    EXPECT_EQ(bank->text(1), QStringLiteral("Справочник.Банки"));
    QStringList children;
    for (int i = 0; i < bank->childCount(); ++i)
        children << bank->child(i)->text(0) + QLatin1Char(':') + bank->child(i)->text(1);
    EXPECT_EQ(children, (QStringList{QStringLiteral("Код:Строка"), QStringLiteral("Наименование:Строка"),
                                     QStringLiteral("БИК:Строка"), QStringLiteral("Город:Строка")}));
    // An enumeration is no catalogue, so its node has nothing to unfold, unlike the reference
    // "Банк" above.
    EXPECT_EQ(attribute(QStringLiteral("Вид"))->childCount(), 0);
}

// The query language the link reads: what it takes and why it refuses.
TEST(OneCQueryText, GrammarTakesTheWizardsTextsAndRefusesOthers)
{
    // The text mixes double spaces, line breaks, and upper and lower case in keywords ("КАК",
    // "как") and in the code attribute ("КОД", "код"), so the parser must accept all of these.
    const onec::ParsedQuery q = onec::parseQuery(QStringLiteral(
        "ВЫБРАТЬ  ПЕРВЫЕ 10 \r\nКонтрагенты.Наименование как Наименование1, \r\nБанки2.БИК как БИК2, \r\n"
        "ПРЕДСТАВЛЕНИЕ(Контрагенты.Вид) как Вид3\r\n ИЗ \r\nСправочник.Контрагенты КАК Контрагенты \r\n"
        "ЛЕВОЕ СОЕДИНЕНИЕ Справочник.Банки КАК Банки2\r\n по Контрагенты.Банк=Банки2.КОД ГДЕ Контрагенты.КОД>\"0001\" "
        "и Контрагенты.код<=\"0009\""));
    EXPECT_EQ(q.first, 10);
    ASSERT_EQ(q.items.size(), 3);
    // The source is the alias given in the join, "Банки2", not the catalogue name "Банки".
    EXPECT_EQ(q.items.at(1).source, QStringLiteral("Банки2"));
    EXPECT_EQ(q.items.at(2).kind, onec::SelectItem::Presentation);
    EXPECT_EQ(q.items.at(2).name, QStringLiteral("Вид3"));
    ASSERT_EQ(q.joins.size(), 1);
    // From "Контрагенты.Банк=Банки2.КОД" the join keeps the referring attribute on the left side.
    EXPECT_EQ(q.joins.first().attribute, QStringLiteral("Банк"));
    ASSERT_EQ(q.conditions.size(), 2);
    EXPECT_EQ(q.conditions.at(1).op, QStringLiteral("<="));
    // The quotes around the literal are dropped and its leading zeros stay, so the code remains
    // text.
    EXPECT_EQ(q.conditions.at(1).code, QStringLiteral("0009"));

    // Each text breaks a different rule, and the reason is a fragment to be found in the error,
    // not the whole message.
    const struct {
        const char* text;
        const char* reason;
    } refused[] = {
        {"ВЫБРАТЬ \r\n\r\n ИЗ \r\nСправочник.Контрагенты КАК Контрагенты \r\n", "пустой список"},
        {"ВЫБРАТЬ Контрагенты.Код ИЗ Документ.Заказ", "ожидается Справочник"},
        {"ВЫБРАТЬ Контрагенты.Код ИЗ Справочник.Контрагенты ГДЕ Контрагенты.ИНН > \"1\"", "только на код"},
        {"ВЫБРАТЬ Банки.Код ИЗ Справочник.Контрагенты", "неизвестный источник"},
        {"ВЫБРАТЬ Контрагенты.Код ИЗ Справочник.Контрагенты СГРУППИРОВАТЬ ПО Код", "лишний текст"},
    };
    for (const auto& c : refused) {
        try {
            onec::parseQuery(QString::fromUtf8(c.text));
            // Reached only when parseQuery returns without throwing, which means a text that
            // should be refused was accepted. The loop still goes on to the remaining texts.
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const onec::Error& e) {
            EXPECT_TRUE(e.reason().contains(QString::fromUtf8(c.reason))) << e.reason().toStdString();
        }
    }
}

// "Сохранить как XML" writes the ticked catalogue's elements.
TEST_F(OneCLink, XmlExportHoldsTheTickedCatalogue)
{
    QTemporaryDir dir;
    openWizard(*base);
    // No connection test was clicked before, so reaching this page shows that "Далее" makes the
    // link itself.
    next(OneCTransferWizard::pgCatalogue);
    wizard->cbList1c->item(0)->setCheckState(Qt::Checked);   // Банки
    wizard->edXmlFile->setText(dir.filePath(QStringLiteral("Guide.xml")));
    wizard->bbSaveXMLClick();
    QFile f(dir.filePath(QStringLiteral("Guide.xml")));
    // A file that cannot be opened ends the test here, and the dialog texts in the message may
    // tell why the export failed.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    const QString xml = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(xml.contains(QStringLiteral("<Root>")));
    // Closing tags start with "</" and do not match, so the count of 2 is the number of elements
    // written.
    EXPECT_EQ(xml.count(QStringLiteral("<CatalogObject.Банки>")), 2);
    // The leading zero must survive, which it would not if the value were written as a number.
    EXPECT_TRUE(xml.contains(QStringLiteral("<БИК>047003001</БИК>")));
    // The name of the unticked catalogue may not occur anywhere in the file, neither as a tag nor
    // as a value.
    EXPECT_FALSE(xml.contains(QStringLiteral("Контрагенты")));
}
