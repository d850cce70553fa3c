#include "tests/warehouse/WarehouseFixture.h"

#include "warehouse/PositionPicturesDialog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolBar>

namespace {

class Pictures : public WarehouseTest {
protected:
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QList<qint64> order(qint64 item)
    {
        db::Query q(conn, QStringLiteral("select id from nGuideBmp where id_guide = %1 order by id_sort").arg(item));
        q.open();
        QList<qint64> ids;
        for (q.first(); !q.eof(); q.next())
            ids << q.fieldByName("id").toLongLong();
        return ids;
    }
    QTemporaryDir dir;
};

} // namespace

// The overlay tells whether files may be dropped, and shows only while the
// position has no picture.
TEST_F(Pictures, OverlayTextsOfBothModes)
{
    const qint64 item = node("Стол");
    for (bool viewOnly : {false, true}) {
        PositionPicturesDialog w(conn, viewOnly);
        w.makeImages(item);
        EXPECT_TRUE(w.overlayVisible());
        EXPECT_EQ(w.overlayText(), viewOnly ? "Нет изображения" : "Нет изображения (возможен Drag&Drop)");
        EXPECT_EQ(w.tbMain->isHidden(), viewOnly);
        EXPECT_EQ(w.windowTitle(), "Просмотр и редактирование позиции <Стол>");
    }
}

// A drop is accepted by its first file's extension; every file dropped is
// stored with its bytes, a text file too; an unreadable file adds no row and
// is told.
TEST_F(Pictures, DroppedFilesAreStored)
{
    const qint64 item = node("Стол");
    const QString jpeg = file("photo.JPG", QByteArray("\xFF\xD8\xFF jpeg bytes"));
    const QString text = file("notes.txt", "text bytes");
    EXPECT_TRUE(PositionPicturesDialog::acceptsFiles({jpeg, text}));
    EXPECT_FALSE(PositionPicturesDialog::acceptsFiles({text, jpeg}));
    PositionPicturesDialog w(conn, false);
    w.makeImages(item);
    EXPECT_EQ(w.addFiles({jpeg, text}), 2);
    EXPECT_EQ(w.pictureIds().size(), 2);
    EXPECT_FALSE(w.overlayVisible());
    EXPECT_EQ(w.currentPicture(), w.pictureIds().last());
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(encode(CurImage, 'escape'), '|' order by id_sort) from nGuideBmp "
                                    "where id_guide = %1 and id_sort = id and Message = ''").arg(item)).toString(),
              "\\377\\330\\377 jpeg bytes|text bytes");

    // A folder named like a picture cannot be read as a file.
    const QString locked = dir.filePath("folder.jpg");
    ASSERT_TRUE(QDir().mkpath(locked));
    EXPECT_THROW(w.addRecordBmp(locked), std::exception);
    // Files that cannot be read are named with the reason; the rest of the
    // drop is added all the same.
    const QString more = file("more.gif", "GIF89a");
    EXPECT_EQ(w.addFiles({locked, dir.filePath("missing.jpg"), more}), 1);
    EXPECT_EQ(scalar("select count(*) from nGuideBmp").toInt(), 3);
    EXPECT_EQ(w.currentPicture(), w.pictureIds().last());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Не добавлены файлы:\n«%1»: это папка, а не файл\n"
                                                             "«%2»: файл не найден")
                                                  .arg(locked, dir.filePath("missing.jpg"))});
}

// The first picture up and the last down change nothing; two swaps restore
// the order, the sort values staying unique; the comment is stored.
TEST_F(Pictures, ReorderAndComment)
{
    const qint64 item = node("Стол");
    const qint64 p1 = picture(item), p2 = picture(item), p3 = picture(item);
    PositionPicturesDialog w(conn, false);
    w.makeImages(item);
    EXPECT_EQ(w.currentPicture(), p1);
    w.tbTopClick();
    EXPECT_EQ(order(item), QList<qint64>({p1, p2, p3}));
    w.showPicture(p3);
    w.tbBottomClick();
    EXPECT_EQ(order(item), QList<qint64>({p1, p2, p3}));
    w.tbTopClick();
    EXPECT_EQ(order(item), QList<qint64>({p1, p3, p2}));
    EXPECT_EQ(w.currentPicture(), p3);
    w.tbBottomClick();
    EXPECT_EQ(order(item), QList<qint64>({p1, p2, p3}));
    EXPECT_EQ(scalar("select count(distinct id_sort) from nGuideBmp").toInt(), 3);

    dialogs.queueInput("вид д'сбоку");
    w.tbEditClick();
    EXPECT_EQ(scalar(QStringLiteral("select Message from nGuideBmp where id = %1").arg(p3)).toString(), "вид д'сбоку");
    EXPECT_EQ(w.commentText(), "вид д'сбоку");

    // Deleting every picture brings the overlay back.
    for (int i = 0; i < 3; ++i) {
        dialogs.queueResult(Answer::Ok);
        w.tbDeleteClick();
    }
    EXPECT_TRUE(w.pictureIds().isEmpty());
    EXPECT_TRUE(w.overlayVisible());
}
