/*
 * Checks small file and list widgets through their public calls, with no files or database needed.
 * The icon cache and the tree both take images from an IconList that the test owns and hands over
 * by pointer. File drops are simulated by sending drag events straight to a label, with the
 * results gathered in the fixture. The tree and the property grid are filled first, then changed
 * through their items or editors, and read back.
 */
#include "platform/widgets/FileTypeIcons.h"
#include "platform/widgets/FileDrop.h"
#include "platform/widgets/IconList.h"
#include "platform/widgets/PropertyGrid.h"
#include "platform/widgets/TreeList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

TEST(ExtIconList, OneEntryPerExtension)
{
    FileTypeIcons icons;
    EXPECT_EQ(icons.iconIndex(QStringLiteral("a.pdf")), -1);   // no image list: nothing cached
    EXPECT_TRUE(icons.entries().isEmpty());

    IconList images;
    icons.setImageList(&images);
    // The earlier lookup of a .pdf name cached nothing, so this one creates the entry. Its
    // extension is kept in lower case with the dot: "/tmp/A.PDF" gives ".pdf", which "b.pdf" then
    // shares.
    const int pdf = icons.iconIndex(QStringLiteral("/tmp/A.PDF"));
    EXPECT_EQ(icons.iconIndex(QStringLiteral("b.pdf")), pdf);
    const int none = icons.iconIndex(QStringLiteral("README"));
    EXPECT_EQ(icons.iconIndex(QStringLiteral("dir.v2/Makefile")), none);   // dot in the folder only
    EXPECT_NE(none, pdf);
    // Four lookups leave two entries, in order of first request: ".pdf", then the empty extension
    // shared by README and Makefile. Each entry added one image.
    EXPECT_EQ(icons.entries().size(), 2);
    EXPECT_EQ(images.count(), 2);
    EXPECT_EQ(icons.entries()[0].extension, QStringLiteral(".pdf"));
    EXPECT_TRUE(icons.entries()[1].extension.isEmpty());
    EXPECT_FALSE(shellIcon(QStringLiteral(".txt"), true).isNull());
}

class FileDropTest : public ::testing::Test {
protected:
    // Sends an enter event followed by either a drop or a leave. Whether the enter was accepted is
    // not checked here, so a refused drag still has its drop sent. The caller keeps ownership of
    // mime.
    void drag(QMimeData* mime, bool drop)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        if (drop) {
            QDropEvent dropEv(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&target, &dropEv);
        } else {
            QDragLeaveEvent leave;
            QApplication::sendEvent(&target, &leave);
        }
    }

    QLabel target;
    QList<QStringList> drops;
};

TEST_F(FileDropTest, DropsFilesInOrderAndForgetsThem)
{
    bool acceptAll = false;
    // The handlers hold acceptAll and drops by reference, so changing acceptAll later affects the
    // next drag. Both outlive fd, as does the target label.
    FileDrop fd(&target, [&](FileDrop*, const QStringList&, bool& accept) { if (acceptAll) accept = true; },
                 [&](FileDrop*, const QStringList& files) { drops << files; });
    EXPECT_TRUE(target.acceptDrops());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/c.txt"), QUrl::fromLocalFile("/tmp/a b.pdf"),
                   QUrl::fromLocalFile("/tmp/Б.doc")});
    drag(&files, true);
    ASSERT_EQ(drops.size(), 1);
    // The order is that of the URLs, not alphabetical, and the space and the Cyrillic letter come
    // through unescaped.
    EXPECT_EQ(drops[0], (QStringList{"/tmp/c.txt", "/tmp/a b.pdf", "/tmp/Б.doc"}));
    EXPECT_TRUE(fd.files().isEmpty());

    drag(&files, false);   // leaving without a drop
    EXPECT_TRUE(fd.files().isEmpty());
    EXPECT_EQ(drops.size(), 1);

    QMimeData text;
    text.setText(QStringLiteral("не файл"));
    drag(&text, true);     // refused: no handler call
    EXPECT_FALSE(fd.accept());
    EXPECT_EQ(drops.size(), 1);
    acceptAll = true;      // a handler that always accepts gets an empty list
    drag(&text, true);
    ASSERT_EQ(drops.size(), 2);
    EXPECT_TRUE(drops[1].isEmpty());
}

TEST(TreeList, ImagesChecksAndCustomOrder)
{
    IconList images;
    // Blank icons are enough: only the count matters, so that the indexes 0, 1 and 3 returned
    // below exist.
    for (int i = 0; i < 10; ++i)
        images.add(QIcon());
    TreeList tree;
    tree.setColumnCount(2);
    tree.setCheckBoxes(true);
    tree.setImages(&images);
    int asked = 0;
    tree.setImageIndexFn([&](const QTreeWidgetItem* node, bool) {
        ++asked;
        return node->childCount() > 0 ? (node->isExpanded() ? 3 : 0) : 1;
    });
    QTreeWidgetItem* root = tree.addNode(nullptr, {"1", "База"});
    QTreeWidgetItem* b = tree.addNode(root, {"3", "Б"});
    tree.addNode(root, {"2", "а"});
    tree.addNode(b, {"4", "в"});
    EXPECT_GT(asked, 0);
    // tree order: node, its children, then its next sibling
    QStringList ids;
    for (QTreeWidgetItem* n : tree.nodesInTreeOrder())
        ids << n->text(0);
    // The nodes were added as 1, 3, 2, 4, so this order can only come from walking the tree.
    EXPECT_EQ(ids, (QStringList{"1", "3", "4", "2"}));
    EXPECT_EQ(tree.findNode(0, "4")->text(1), QStringLiteral("в"));
    // Only the checked node is listed, neither its parent nor its child "4".
    b->setCheckState(0, Qt::Checked);
    EXPECT_EQ(tree.checkedNodes(), QList<QTreeWidgetItem*>{b});
    // by number in column 0, descending
    tree.setCompareFn([](const QTreeWidgetItem* x, const QTreeWidgetItem* y, int col) {
        // A negative result puts x first: for 3 and 2 it is 2 - 3 = -1, so 3 leads even under
        // AscendingOrder.
        return y->text(col).toInt() - x->text(col).toInt();
    });
    tree.sortItems(0, Qt::AscendingOrder);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("3"));
}

TEST(PropertyGrid, FilledAndReadByName)
{
    PropertyGrid insp;
    insp.addRow("Caption", "Заголовок", PropertyGrid::Kind::Text, QStringLiteral("Имя"));
    insp.addRow("Width", "Ширина", PropertyGrid::Kind::Number, 120);
    insp.addRow("Color", "Цвет", PropertyGrid::Kind::Color, QColor(Qt::red));
    insp.addRow("Font", "Шрифт", PropertyGrid::Kind::Font, QFont("Sans", 11));
    insp.addRow("Align", "Выравнивание", PropertyGrid::Kind::List, "Центр", {"Слева", "Центр", "Справа"});
    insp.addRow("Visible", "Видимый", PropertyGrid::Kind::Check, true);
    EXPECT_EQ(insp.rowNames(), (QStringList{"Caption", "Width", "Color", "Font", "Align", "Visible"}));
    EXPECT_EQ(insp.value("Caption").toString(), QStringLiteral("Имя"));
    EXPECT_DOUBLE_EQ(insp.value("Width").toDouble(), 120);
    EXPECT_EQ(insp.value("Color").value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(insp.value("Font").value<QFont>().pointSize(), 11);
    EXPECT_EQ(insp.value("Align").toString(), QStringLiteral("Центр"));
    EXPECT_TRUE(insp.value("Visible").toBool());

    QStringList changed;
    // Connected after the rows are added, so only the edits below are recorded.
    QObject::connect(&insp, &PropertyGrid::valueChanged, [&](const QString& name, const QVariant&) { changed << name; });
    // Moves from index 1 to 2; the value read back is the item's text, not its index.
    static_cast<QComboBox*>(insp.editor("Align"))->setCurrentIndex(2);
    static_cast<QCheckBox*>(insp.editor("Visible"))->setChecked(false);
    EXPECT_EQ(insp.value("Align").toString(), QStringLiteral("Справа"));
    EXPECT_FALSE(insp.value("Visible").toBool());
    EXPECT_EQ(changed, (QStringList{"Align", "Visible"}));
}

} // namespace
