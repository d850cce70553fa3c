/*
 * Shows the pictures stored for one item side by side and opens a modal viewer that steps through
 * them. showItemPictures() reads the rows and builds one panel per picture; the row id, put into
 * the object names "panel<id>", "ed<id>" and "Image<id>", is the key by which the other methods
 * find a picture and its comment again. A double click on an image reaches the strip through its
 * event filter, which opens the viewer on that panel. The viewer keeps just the panel name and the
 * picture's bytes and asks the strip for its neighbours, so the strip has to be filled first.
 */
#include "card/PictureStrip.h"

#include "platform/db/Query.h"
#include "shell/WindowSettings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The picture of a strip panel, scaled to its place.
void showStripPicture(QLabel* label, const QByteArray& bytes, const QSize& size)
{
    // Bytes that are missing and bytes that no image format accepts end alike, in the "no data"
    // text.
    QPixmap pm;
    if (bytes.isEmpty() || !pm.loadFromData(bytes)) {
        label->setPixmap(QPixmap());
        label->setText(QStringLiteral("Нет данных"));
        return;
    }
    label->setText(QString());
    // The floor of 16x16 keeps a label that the layout has not sized yet from scaling its picture
    // away to nothing.
    label->setPixmap(pm.scaled(size.expandedTo(QSize(16, 16)), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

PictureStrip::PictureStrip(db::Connection& cn, QWidget* parent) : QWidget(parent), m_cn(cn)
{
    setWindowTitle(QStringLiteral("Номенклатура"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    pScroller = new QScrollArea(this);
    pScroller->setObjectName(QStringLiteral("pScroller"));
    pScroller->setFrameShape(QFrame::NoFrame);
    pScroller->setWidgetResizable(true);
    lay->addWidget(pScroller);
    resize(651, 81);
}

// The viewer deletes itself when it closes, and the QPointer is null from then on, so the delete
// does nothing in that case.
PictureStrip::~PictureStrip()
{
    // The viewer belongs to the window; it steps through this strip only.
    delete m_viewer;
}

void PictureStrip::showItemPictures(qint64 itemId)
{
    m_panelNames.clear();
    // takeWidget() gives up the scroll area's ownership, so the old strip with its labels has to
    // be deleted here.
    delete pScroller->takeWidget();
    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("pScrollerStrip"));
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(25);
    pScroller->setMinimumHeight(0);
    pScroller->resize(pScroller->width(), 120);

    // The id as second sort key gives pictures with the same id_sort a fixed order, so stepping
    // follows the same path after each refill.
    db::Query q(m_cn, QStringLiteral("select id, id_sort, CurImage, Message from nGuideBmp where id_guide=:@id "
                                     "order by id_sort, id"));
    q.setParam(QStringLiteral("id"), itemId);
    q.open();
    for (int i = 0; !q.eof(); q.next(), ++i) {
        const QString id = q.fieldByName(QStringLiteral("id")).toString();
        const QString message = q.fieldByName(QStringLiteral("Message")).toString();
        auto* panel = new QWidget(m_strip);
        panel->setObjectName(QStringLiteral("panel") + id);
        panel->setFixedWidth(100);
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(0, 0, 0, 0);
        auto* ed = new QLabel(QLatin1Char(' ') + message, panel);
        ed->setObjectName(QStringLiteral("ed") + id);
        auto* image = new QLabel(panel);
        image->setObjectName(QStringLiteral("Image") + id);
        image->setToolTip(message);
        image->setAlignment(Qt::AlignCenter);
        const QByteArray bytes = q.fieldByName(QStringLiteral("CurImage")).toByteArray();
        // The stored bytes stay on the label beside the scaled pixmap: the viewer scales from the
        // original, not from the 100x90 copy.
        image->setProperty("pictureBytes", bytes);
        showStripPicture(image, bytes, QSize(100, 90));
        image->installEventFilter(this);
        v->addWidget(ed);
        v->addWidget(image, 1);
        row->addWidget(panel);
        m_panelNames << panel->objectName();
    }
    row->addStretch();
    pScroller->setWidget(m_strip);
}

QString PictureStrip::nextPanel(const QString& panel) const
{
    if (m_panelNames.isEmpty())
        return panel;
    const int i = m_panelNames.indexOf(panel);
    // With three panels the last one gives (2 + 1) % 3 = 0, the first. An unknown name leads to
    // the first panel as well.
    return m_panelNames.at(i < 0 ? 0 : (i + 1) % m_panelNames.size());
}

QString PictureStrip::priorPanel(const QString& panel) const
{
    if (m_panelNames.isEmpty())
        return panel;
    const int i = m_panelNames.indexOf(panel);
    // Both the first panel (0) and an unknown name (-1) lead to the last one.
    return m_panelNames.at(i <= 0 ? m_panelNames.size() - 1 : i - 1);
}

QByteArray PictureStrip::pictureOf(const QString& panel) const
{
    // Cuts off the five letters of "panel": "panel12" leads to the label "Image12". Before the
    // first fill, or for an unknown id, the result is empty.
    const QString id = QString(panel).remove(0, 5);
    auto* image = m_strip ? m_strip->findChild<QLabel*>(QStringLiteral("Image") + id) : nullptr;
    return image ? image->property("pictureBytes").toByteArray() : QByteArray();
}

QString PictureStrip::commentOf(const QString& panel) const
{
    const QString id = QString(panel).remove(0, 5);
    auto* ed = m_strip ? m_strip->findChild<QLabel*>(QStringLiteral("ed") + id) : nullptr;
    return ed ? ed->text() : QString();
}

bool PictureStrip::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonDblClick && o->objectName().startsWith(QLatin1String("Image"))) {
        // "Image" has five letters too, so mid(5) leaves the row id.
        createCurrentImage(QStringLiteral("panel") + o->objectName().mid(5));
        return true;
    }
    return QWidget::eventFilter(o, e);
}

void PictureStrip::createCurrentImage(const QString& panel)
{
    // A closed viewer has cleared the pointer, so the next double click makes a new one. The panel
    // is set before exec(), which returns only when the viewer is closed.
    if (!m_viewer)
        m_viewer = new PictureViewerDialog(this, window());
    m_viewer->showPanel(panel);
    m_viewer->exec();
}

PictureViewerDialog::PictureViewerDialog(PictureStrip* strip, QWidget* parent) : QDialog(parent), m_strip(strip)
{
    setObjectName(QStringLiteral("frmWimageAdd"));
    setWindowTitle(QStringLiteral("Просмотр"));
    setFont(QFont(QStringLiteral("Verdana")));
    setMinimumSize(300, 300);
    resize(300, 300);
    auto* lay = new QVBoxLayout(this);
    lblComment = new QLabel(this);
    lblComment->setObjectName(QStringLiteral("lblComment"));
    myDBImage = new QLabel(this);
    myDBImage->setObjectName(QStringLiteral("MyDBImage"));
    myDBImage->setAlignment(Qt::AlignCenter);
    // A label with a pixmap otherwise asks for at least the pixmap's size, and the window could be
    // enlarged but not shrunk again.
    myDBImage->setMinimumSize(1, 1);
    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(41);
    bbPrior = new QPushButton(QStringLiteral("<"), pnlBottom);
    bbPrior->setObjectName(QStringLiteral("bbPrior"));
    bbPrior->setGeometry(16, 8, 50, 25);
    bbNext = new QPushButton(QStringLiteral(">"), pnlBottom);
    bbNext->setObjectName(QStringLiteral("bbNext"));
    bbNext->setGeometry(72, 8, 50, 25);
    bbNone = new QPushButton(QStringLiteral("Выход"), pnlBottom);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bbNone->resize(81, 25);
    lay->addWidget(lblComment);
    lay->addWidget(myDBImage, 1);
    lay->addWidget(pnlBottom);
    connect(bbPrior, &QPushButton::clicked, this, [this] { bbPriorClick(); });
    connect(bbNext, &QPushButton::clicked, this, [this] { bbNextClick(); });
    connect(bbNone, &QPushButton::clicked, this, [this] { bbNoneClick(); });
    shared::restoreWindowPlace(this);
}

QString PictureViewerDialog::comment() const
{
    return lblComment->text();
}

void PictureViewerDialog::showPanel(const QString& panel)
{
    if (!m_strip)
        return;
    m_panel = panel;
    // The unscaled bytes are kept so that resizing scales from the original each time and the
    // picture does not blur step by step.
    m_bytes = m_strip->pictureOf(panel);
    lblComment->setText(m_strip->commentOf(panel));
    showStripPicture(myDBImage, m_bytes, myDBImage->size());
}

void PictureViewerDialog::bbNextClick()
{
    // The strip may have been refilled with another item meanwhile. nextPanel() would jump to its
    // first picture for an unknown name, so the step is dropped instead.
    if (m_strip && m_strip->panelNames().contains(m_panel))
        showPanel(m_strip->nextPanel(m_panel));
}

void PictureViewerDialog::bbPriorClick()
{
    if (m_strip && m_strip->panelNames().contains(m_panel))
        showPanel(m_strip->priorPanel(m_panel));
}

void PictureViewerDialog::bbNoneClick()
{
    close();
}

void PictureViewerDialog::formResize()
{
    // On a panel 280 wide the middle is 140: "<" goes to 140 - 4 - 50 = 86, ">" to 144 and the
    // exit button to 280 - 81 - 8 = 191.
    const int middle = pnlBottom->width() / 2;
    bbPrior->move(middle - 4 - bbPrior->width(), bbPrior->y());
    bbNext->move(middle + 4, bbNext->y());
    bbNone->move(pnlBottom->width() - bbNone->width() - 8, bbPrior->y());
}

void PictureViewerDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    formResize();
    if (!m_bytes.isEmpty())
        showStripPicture(myDBImage, m_bytes, myDBImage->size());
}

void PictureViewerDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    formResize();
}

void PictureViewerDialog::done(int result)
{
    // The place is saved before QDialog::done() hides the window. deleteLater() leaves the object
    // alive until exec() in createCurrentImage() has returned.
    shared::saveWindowPlace(this);
    QDialog::done(result);
    deleteLater();
}
