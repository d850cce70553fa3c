#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

namespace db { class Connection; }

class PictureViewerDialog;

// The picture strip of a page tab ("Номенклатура"): the pictures of one
// nomenclature item (nGuideBmp) side by side in their sort order, each with
// its comment; a double click opens the viewer.
class PictureStrip : public QWidget {
    Q_OBJECT
public:
    explicit PictureStrip(db::Connection& cn, QWidget* parent = nullptr);
    ~PictureStrip() override;

    // Fills the strip with the item's pictures (none for an item without).
    void showItemPictures(qint64 itemId);
    // The picture panels ("panel<id>") in strip order.
    const QStringList& panelNames() const { return m_panelNames; }
    int pictureCount() const { return m_panelNames.size(); }
    // The panel after / before one in the strip, round; the panel itself when
    // the strip is empty.
    QString nextPanel(const QString& panel) const;
    QString priorPanel(const QString& panel) const;
    // A panel's picture and comment.
    QByteArray pictureOf(const QString& panel) const;
    QString commentOf(const QString& panel) const;

    // Opens the viewer on a panel's picture (the picture's double click).
    void createCurrentImage(const QString& panel);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    db::Connection& m_cn;
    QScrollArea* pScroller = nullptr;
    QWidget* m_strip = nullptr;
    QStringList m_panelNames;
    QPointer<PictureViewerDialog> m_viewer;   // this strip's viewer, made on first use
};

// The picture viewer ("Просмотр"): one picture of a strip with its comment,
// stepping through the strip it was opened from.
class PictureViewerDialog : public QDialog {
    Q_OBJECT
public:
    explicit PictureViewerDialog(PictureStrip* strip, QWidget* parent = nullptr);

    void showPanel(const QString& panel);
    QString currentPanel() const { return m_panel; }
    QString comment() const;

    void bbPriorClick();
    void bbNextClick();
    void bbNoneClick();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    void formResize();

    QPointer<PictureStrip> m_strip;
    QString m_panel;
    QByteArray m_bytes;
    QLabel* lblComment = nullptr;
    QLabel* myDBImage = nullptr;
    QWidget* pnlBottom = nullptr;
    QPushButton *bbPrior = nullptr, *bbNext = nullptr, *bbNone = nullptr;
};
