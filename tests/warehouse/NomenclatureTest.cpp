#include "tests/warehouse/WarehouseFixture.h"

#include "card/PageCommands.h"
#include "platform/widgets/ResultTreeModel.h"
#include "warehouse/NomenclaturePositionDialog.h"
#include "warehouse/NomenclatureDialog.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>

namespace {

// Qt's model tester reports a broken model contract (rows, parents, indexes,
// signals) as warnings of the "qt.modeltest" category; they fail the test.
QStringList g_nomModelFaults;
QtMessageHandler g_nomPreviousHandler = nullptr;

void nomCollectModelFaults(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "qt.modeltest") == 0) {
        g_nomModelFaults << message;
        return;
    }
    if (g_nomPreviousHandler)
        g_nomPreviousHandler(type, context, message);
}

class Nomenclature : public WarehouseTest {
protected:
    void SetUp() override
    {
        WarehouseTest::SetUp();
        g_nomModelFaults.clear();
        g_nomPreviousHandler = qInstallMessageHandler(nomCollectModelFaults);
        window = std::make_unique<NomenclatureDialog>(conn);
        // The tree's model is checked after every change it signals.
        tester = std::make_unique<QAbstractItemModelTester>(window->tree()->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override
    {
        tester.reset();
        window.reset();
        qInstallMessageHandler(g_nomPreviousHandler);
        EXPECT_EQ(g_nomModelFaults, QStringList());
        WarehouseTest::TearDown();
    }
    // The name cell's icon as an image, to compare with the style's.
    QImage iconOf(qint64 id) const
    {
        const auto icon = window->nodeOf(id).siblingAtColumn(NomenclatureDialog::colName).data(Qt::DecorationRole).value<QIcon>();
        return icon.pixmap(16).toImage();
    }
    QImage styleIcon(QStyle::StandardPixmap p) const { return window->style()->standardIcon(p).pixmap(16).toImage(); }
    void show(bool menu = true)
    {
        window->openedFromMenu = menu;
        window->prepareOnShow();
    }
    // The position dialog is answered with these texts (OK), or cancelled.
    void answerDialog(const QString& name, const QString& comment = QString(), bool ok = true)
    {
        answerModal([=, this](QDialog* d) {
            auto* f = qobject_cast<NomenclaturePositionDialog*>(d);
            if (!f)
                return int(QDialog::Rejected);
            shownDialogs << f->windowTitle();
            f->edName->setText(name);
            f->edComment->setText(comment);
            return int(ok ? QDialog::Accepted : QDialog::Rejected);
        });
    }
    void focus(qint64 id)
    {
        const QModelIndex n = window->nodeOf(id);
        ASSERT_TRUE(n.isValid());
        window->tree()->setCurrentIndex(n);
    }
    QStringList children(qint64 parent)
    {
        db::Query q(conn, QStringLiteral("select NamePos from nGuide where id_parent = %1 order by id").arg(parent));
        q.open();
        QStringList names;
        for (q.first(); !q.eof(); q.next())
            names << q.fieldByName("NamePos").toString();
        return names;
    }

    std::unique_ptr<NomenclatureDialog> window;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QStringList shownDialogs;
};

} // namespace

// The tree comes from one query; NULL parents show at the top level; nodes
// under a missing parent are not shown.
TEST_F(Nomenclature, TreeFollowsParents)
{
    const qint64 tools = node("Инструмент");
    const qint64 saw = node("Пила", tools);
    run("insert into nGuide (NamePos, id_parent) values ('Без родителя', null), ('Сирота', 99999)");
    // Two rows in a loop and one under itself hang from nothing.
    const qint64 loopA = node("Петля А"), loopB = node("Петля Б", loopA), self = node("Сам в себе");
    run(QStringLiteral("update nGuide set id_parent = %1 where id = %2").arg(loopB).arg(loopA));
    run(QStringLiteral("update nGuide set id_parent = id where id = %1").arg(self));
    show();
    EXPECT_FALSE(window->nodeOf(loopA).isValid());
    EXPECT_FALSE(window->nodeOf(self).isValid());
    ASSERT_TRUE(window->nodeOf(saw).isValid());
    EXPECT_EQ(window->nodeOf(saw).parent(), window->nodeOf(tools));
    EXPECT_EQ(window->treeModel()->rowCount(), 2);
    EXPECT_EQ(window->treeModel()->nodeCount(), 3);
    EXPECT_EQ(window->nodeText(window->nodeOf(saw), NomenclatureDialog::colParent), QString::number(tools));
    EXPECT_EQ(scalar("select count(*) from nGuide where id_parent is null").toInt(), 0);

    // Folders (the top level and nodes with children) open and close; a
    // position below the top has its own icon.
    ASSERT_NE(styleIcon(QStyle::SP_DirIcon), styleIcon(QStyle::SP_DirOpenIcon));
    EXPECT_EQ(iconOf(tools), styleIcon(QStyle::SP_DirIcon));
    EXPECT_EQ(iconOf(saw), styleIcon(QStyle::SP_FileIcon));
    window->tree()->expand(window->nodeOf(tools));
    EXPECT_EQ(iconOf(tools), styleIcon(QStyle::SP_DirOpenIcon));
    // The tree's branches and indentation are drawn in the name column (the
    // key column before it is hidden): a child's name stands to the right
    // of its parent's.
    const int parentX = window->tree()->visualRect(window->nodeOf(tools).siblingAtColumn(NomenclatureDialog::colName)).x();
    EXPECT_GT(window->tree()->visualRect(window->nodeOf(saw).siblingAtColumn(NomenclatureDialog::colName)).x(), parentX);
    window->tree()->collapse(window->nodeOf(tools));
    EXPECT_EQ(iconOf(tools), styleIcon(QStyle::SP_DirIcon));

    // The layout the user set (a hidden column, a width, an order) stays
    // through a refresh and comes back in the next window.
    QHeaderView* header = window->tree()->header();
    window->tree()->setColumnHidden(NomenclatureDialog::colComment, true);
    window->tree()->setColumnWidth(NomenclatureDialog::colName, 311);
    header->moveSection(header->visualIndex(NomenclatureDialog::colSerNumber), header->visualIndex(NomenclatureDialog::colName));
    window->tbCurRefreshClick();
    EXPECT_EQ(window->visibleColumnNames(), QStringList({"tnSerNumber", "Name"}));
    EXPECT_EQ(window->tree()->columnWidth(NomenclatureDialog::colName), 311);
    EXPECT_EQ(window->treeModel()->nodeCount(), 3);
    window->done(QDialog::Rejected);
    NomenclatureDialog next(conn);
    next.prepareOnShow();
    EXPECT_EQ(next.visibleColumnNames(), QStringList({"tnSerNumber", "Name"}));
    EXPECT_EQ(next.tree()->columnWidth(NomenclatureDialog::colName), 311);
    next.tree()->setColumnHidden(NomenclatureDialog::colComment, false);
    next.done(QDialog::Rejected);
}

// A child under a position with pictures is refused; the top level never is.
TEST_F(Nomenclature, AddingRespectsPictures)
{
    const qint64 item = node("Стол");
    picture(item);
    show();
    focus(item);
    answerDialog("Ножка");
    window->tbAddTreeClick();
    EXPECT_EQ(dialogs.messages(), QStringList{strsNomNoFolderWithPictures});
    EXPECT_TRUE(children(item).isEmpty());
    dialogs.clear();
    window->tbAddClick();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(children(0), QStringList({"Стол", "Ножка"}));
    EXPECT_EQ(shownDialogs, QStringList{"Добавить ветку"});
}

// Hiding the name, comment or number column stops adding and editing.
TEST_F(Nomenclature, HiddenBuiltInColumnStopsTheDialog)
{
    const qint64 item = node("Стол");
    for (int column : {int(NomenclatureDialog::colName), int(NomenclatureDialog::colComment), int(NomenclatureDialog::colSerNumber)}) {
        SCOPED_TRACE(column);
        show();
        window->tree()->setColumnHidden(column, true);
        focus(item);
        dialogs.clear();
        answerDialog("Новое");
        window->tbAddClick();
        window->tbEditTreeClick();
        EXPECT_EQ(dialogs.messages(), QStringList({strsNomNoNameEditors, strsNomNoNameEditors}));
        window->tree()->setColumnHidden(column, false);
    }
    EXPECT_EQ(scalar("select count(*) from nGuide").toInt(), 1);
}

// "Ок" of the position dialog: an empty or blank name is refused with a
// message and the dialog stays; a name closes it and adds the position.
TEST_F(Nomenclature, APositionNeedsAName)
{
    show();
    QStringList refused;
    answerModal([&](QDialog* d) {
        auto* f = qobject_cast<NomenclaturePositionDialog*>(d);
        if (!f)
            return int(QDialog::Rejected);
        auto* ok = f->findChild<QPushButton*>(QStringLiteral("bbOk"));
        for (const QString& name : {QString(), QStringLiteral("   "), QStringLiteral("Шкаф")}) {
            dialogs.clear();
            f->edName->setText(name);
            ok->click();
            refused << (dialogs.messages() == QStringList{strsNomNoName} && f->result() != QDialog::Accepted ? name : QStringLiteral("-"));
        }
        return f->result();
    });
    window->tbAddClick();
    EXPECT_EQ(refused, QStringList({QString(), QStringLiteral("   "), QStringLiteral("-")}));
    EXPECT_EQ(children(0), QStringList{"Шкаф"});
}

// A duplicate name asks once (case and trailing blanks aside): "Нет" adds
// nothing, "Да" adds a second node of that name; an edit keeping its own
// name does not ask.
TEST_F(Nomenclature, DuplicateNameAsksOnce)
{
    const qint64 item = node("Стол");
    show();
    answerDialog("стол ");
    dialogs.queueResult(Answer::Cancel);
    window->tbAddClick();
    EXPECT_EQ(dialogs.texts(), QStringList{"Позиция с наименованием \"стол\" уже существует. Продолжить?"});
    EXPECT_EQ(scalar("select count(*) from nGuide").toInt(), 1);
    dialogs.clear();
    dialogs.queueResult(Answer::Ok);
    window->tbAddClick();
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(scalar("select count(*) from nGuide where lower(rtrim(NamePos)) = 'стол'").toInt(), 2);

    dialogs.clear();
    focus(item);
    answerDialog("Уникальный", "с 'кавычкой'");
    window->tbEditTreeClick();
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select NamePos || '|' || Comment from nGuide where id = %1").arg(item)).toString(),
              "Уникальный|с 'кавычкой'");
}

// Dropping onto a descendant or onto a position with pictures is refused;
// a drop elsewhere moves the node under the target.
TEST_F(Nomenclature, DropRules)
{
    const qint64 a = node("A"), a1 = node("A1", a), a2 = node("A2", a1), b = node("B"), pics = node("С картинками");
    const qint64 c = node("C", b);
    picture(pics);
    show();
    auto n = [this](qint64 id) { return window->nodeOf(id); };
    EXPECT_FALSE(window->dropNode(n(a), n(a2)));
    EXPECT_FALSE(window->dropNode(n(a), n(a)));
    EXPECT_FALSE(window->dropNode(n(b), n(pics)));
    EXPECT_EQ(dialogs.messages(), QStringList({strsNomDropIntoItself, strsNomDropIntoItself, strsNomDropIntoPictures}));
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from nGuide where id = %1").arg(a)).toLongLong(), 0);
    EXPECT_TRUE(window->dropNode(n(a1), n(b)));
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from nGuide where id = %1").arg(a1)).toLongLong(), b);
    EXPECT_EQ(n(a1).parent(), n(b));
    EXPECT_EQ(n(a2).parent(), n(a1));
    EXPECT_EQ(window->treeModel()->rowCount(n(a)), 0);
    EXPECT_EQ(window->nodeText(n(a1), NomenclatureDialog::colParent), QString::number(b));
    // A position that takes a node becomes a folder.
    EXPECT_EQ(iconOf(c), styleIcon(QStyle::SP_FileIcon));
    EXPECT_TRUE(window->dropNode(n(a2), n(c)));
    EXPECT_EQ(n(a2).parent(), n(c));
    EXPECT_EQ(iconOf(c), styleIcon(QStyle::SP_DirIcon));
    EXPECT_EQ(window->treeModel()->nodeCount(), 6);
}

// Up from the top does nothing; from the second level the node goes to the top.
TEST_F(Nomenclature, MoveUp)
{
    const qint64 a = node("A"), a1 = node("A1", a), a2 = node("A2", a1);
    show();
    const struct {
        qint64 id;
        qint64 parentAfter;
    } moves[] = {{a, 0}, {a2, a}, {a1, 0}};
    for (const auto& m : moves) {
        focus(m.id);
        window->tbBackClick();
        EXPECT_EQ(scalar(QStringLiteral("select id_parent from nGuide where id = %1").arg(m.id)).toLongLong(), m.parentAfter);
        EXPECT_EQ(window->currentNode(), window->nodeOf(m.id));
        EXPECT_TRUE(window->currentNode().isValid());
    }
}

// A folder with children is not deleted, also in a multiple delete that
// deletes its selected children; a position with pictures asks again and
// loses them.
TEST_F(Nomenclature, DeleteKeepsFoldersWithChildren)
{
    const qint64 folder = node("Папка"), c1 = node("Дочь 1", folder), c2 = node("Дочь 2", folder);
    picture(c2);
    show();
    focus(folder);
    dialogs.queueResult(Answer::Ok);
    window->tbDeleteClick();
    EXPECT_EQ(dialogs.texts(), QStringList({strsNomDeleteOne, strsNomHasChildBranches}));

    dialogs.clear();
    for (qint64 id : {folder, c1, c2})
        window->tree()->selectionModel()->select(window->nodeOf(id), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialogs.queueResult(Answer::Ok);   // the selected positions
    dialogs.queueResult(Answer::Ok);   // the one with pictures
    window->tbDeleteClick();
    EXPECT_EQ(dialogs.texts(), QStringList({strsNomDeleteSelected, strsNomHasChildBranches, strsNomHasContent}));
    EXPECT_EQ(children(0), QStringList{"Папка"});
    EXPECT_TRUE(children(folder).isEmpty());
    EXPECT_EQ(scalar("select count(*) from nGuideBmp").toInt(), 0);
}

// Search marks every match (upper case compared) and focuses the last; no
// match clears every mark.
TEST_F(Nomenclature, SearchMarksMatches)
{
    const qint64 a = node("Кирпич красный"), b = node("Песок"), c = node("КИРПИЧ белый", b);
    Q_UNUSED(a);
    show();
    auto marked = [this] {
        QStringList names;
        for (const QModelIndex& n : window->treeModel()->nodesInTreeOrder())
            if (n.siblingAtColumn(NomenclatureDialog::colFind).data().toString() == "1")
                names << n.siblingAtColumn(NomenclatureDialog::colName).data().toString();
        return names;
    };
    dialogs.queueInput("кирпич");
    window->tbFindFClick();
    EXPECT_EQ(marked(), QStringList({"Кирпич красный", "КИРПИЧ белый"}));
    EXPECT_EQ(window->currentNode(), window->nodeOf(c));
    EXPECT_TRUE(window->currentNode().isValid());
    window->findText("щебень");
    EXPECT_TRUE(marked().isEmpty());
}

// The picker takes a folder too: the page cell gets the node's id and one
// log row is written, with an apostrophe in the old text and in the name.
TEST_F(Nomenclature, PickerWritesTheCellAndOneLogRow)
{
    const qint64 folder = node("Мебель д'Артаньяна");
    node("Стул", folder);
    const int contact = insertContact({});
    run("create table PageForCont77 (id bigint generated by default as identity primary key, id_contacts integer, "
        "id_user integer, \"8\" bigint)");
    const qint64 row = scalar(QStringLiteral("insert into PageForCont77 (id_contacts, \"8\") values (%1, 5) returning id")
                                  .arg(contact)).toLongLong();
    window->pageTable = "PageForCont77";
    window->pageField = "8";
    window->pageRowId = row;
    window->targetContactId = contact;
    PageCommands::oldCellValue = "Старый д'Стол";
    show(false);
    EXPECT_TRUE(window->tbPicker->isVisibleTo(window.get()));
    EXPECT_FALSE(window->pnlTop->isVisibleTo(window.get()));
    focus(folder);
    window->bbSaveClick();
    EXPECT_EQ(scalar(QStringLiteral("select \"8\" from PageForCont77 where id = %1").arg(row)).toLongLong(), folder);
    db::Query log(conn, "select Page, Field, id_user, OldValue, NewValue, id_contacts from Shadowing_Page");
    log.open();
    ASSERT_EQ(log.recordCount(), 1);
    EXPECT_EQ(log.fieldByName("Page").toString(), "PageForCont77");
    EXPECT_EQ(log.fieldByName("Field").toString(), "8");
    EXPECT_EQ(log.fieldByName("id_user").toInt(), 1);
    EXPECT_EQ(log.fieldByName("OldValue").toString(), "Старый д'Стол");
    EXPECT_EQ(log.fieldByName("NewValue").toString(), "Мебель д'Артаньяна");
    EXPECT_EQ(log.fieldByName("id_contacts").toInt(), contact);
    EXPECT_EQ(window->result(), int(QDialog::Accepted));
}

// The pictures of a position are reached from the editing tool bar of the
// menu's nomenclature window; a folder is refused with the reason.
TEST_F(Nomenclature, ThePictureCommandOfTheToolBarOpensThePictures)
{
    const qint64 folder = node(QStringLiteral("Мебель"));
    const qint64 table = node(QStringLiteral("Стол"), folder);
    picture(table);
    show();
    QAction* command = window->findChild<QAction*>(QStringLiteral("tbShowImage"));
    ASSERT_TRUE(command);
    auto* bar = qobject_cast<QWidget*>(command->parent());
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isHidden());
    QStringList opened;
    answerModal([&](QDialog* d) {
        opened << d->windowTitle();
        return int(QDialog::Rejected);
    });
    focus(table);
    command->trigger();
    EXPECT_EQ(opened, QStringList{QStringLiteral("Просмотр и редактирование позиции <Стол>")});
    focus(folder);
    command->trigger();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Выделенный элемент является папкой, а не позицией номенклатора.")});
}
