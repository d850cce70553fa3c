#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QScrollArea;
class QToolBar;
class QWidget;
class FileDrop;

namespace db { class Connection; }

// The pictures of one nomenclature position: a strip of thumbnails
// ("Image" + id with its comment label "ed" + id) and a large view under the
// comment of the picture shown. In editing mode pictures are added from
// files or by dropping files, commented, deleted and reordered; in
// view-only mode they are only shown.
class PositionPicturesDialog : public QDialog {
    Q_OBJECT
public:
    PositionPicturesDialog(db::Connection& cn, bool viewOnly, QWidget* parent = nullptr);

    // (Re)builds the window for a position.
    void makeImages(qint64 positionId);
    // Stores a file as a new picture of the position; its id. Throws when the
    // file cannot be read (no row is added then).
    qint64 addRecordBmp(const QString& fileName);
    // Adds the files that exist and shows the last one added; the count.
    int addFiles(const QStringList& files);
    // The drop rule: the first file's extension is a picture's.
    static bool acceptsFiles(const QStringList& files);

    void tbAddClick();
    void tbEditClick();      // the comment
    void tbDeleteClick();
    void tbTopClick();
    void tbBottomClick();
    // Each activation: the first picture shown, the overlay's text and state.
    void refreshOnActivate();

    void showPicture(qint64 id);
    qint64 currentPicture() const { return m_current; }
    QList<qint64> pictureIds() const { return m_ids; }
    QString overlayText() const;
    bool overlayVisible() const;
    QString commentText() const;

    bool readOnlyView = false;
    qint64 shownPositionId = 0;
    qint64 firstPictureId = 0;

    QToolBar* tbMain = nullptr;
    QScrollArea* pScroller = nullptr;
    QLabel* imLarge = nullptr;
    QLabel* lblComment = nullptr;
    QLabel* pnlTextDragDrop = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void movePicture(bool up);

    db::Connection& m_cn;
    QWidget* m_strip = nullptr;
    FileDrop* m_drop = nullptr;
    QList<qint64> m_ids;
    qint64 m_current = 0;
};
