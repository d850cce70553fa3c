/*
 * Shows a modal window with the product name, the program version, the database server's version
 * and a picture drawn in code. run creates the window, asks the server for its version, calls
 * prepareOnShow for the product name and the first picture, and then blocks in exec. Each later
 * resize goes through showPicture, which fits the one shared picture to its label.
 */
#include "shell/AboutDialog.h"
#include "shell/ProgramVersion.h"

#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/ReleaseNotesWindow.h"
#include "shell/MainWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The window's picture: drawn once, shown scaled to the room it gets.
const QPixmap& aboutPicture()
{
    // Drawn on the first call and kept until the program ends. A QPixmap needs the application
    // object to exist, which a constant built at program start could not count on.
    static const QPixmap picture = [] {
        QPixmap pm(480, 200);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, pm.height());
        sky.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
        sky.setColorAt(1, QColor(0x6f, 0xa8, 0xdc));
        p.fillRect(pm.rect(), sky);
        // Rising columns: the contacts and deals a company keeps.
        const int heights[] = {40, 62, 55, 84, 101, 126};
        // The columns stand on y = 180, each 36 to the right of the last and more opaque. The
        // sixth starts at x = 430, is 126 high and has opacity 195; a seventh would end at 492,
        // past the picture's width of 480. The count must match the heights array.
        for (int i = 0; i < 6; ++i) {
            const QRectF bar(250 + i * 36, 180 - heights[i], 26, heights[i]);
            p.fillRect(bar, QColor(255, 255, 255, 70 + i * 25));
        }
        QPainterPath curve;
        // Drawn after the columns, so the line lies over them.
        curve.moveTo(240, 150);
        curve.cubicTo(300, 140, 380, 90, 460, 40);
        p.setPen(QPen(QColor(0xff, 0xd5, 0x4f), 4));
        p.drawPath(curve);
        p.setPen(Qt::white);
        QFont big(QStringLiteral("Sans"), 30, QFont::Bold);
        p.setFont(big);
        p.drawText(QRect(24, 40, 240, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tarvix"));
        QFont small(QStringLiteral("Sans"), 14);
        p.setFont(small);
        p.drawText(QRect(26, 100, 240, 30), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Управление клиентами"));
        return pm;
    }();
    return picture;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint
                          | Qt::WindowCloseButtonHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmAboutUs"));
    setWindowTitle(QStringLiteral("О программе"));
    // Closing frees the window, so it has to be created with new, as run does.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnlTop"));
    auto* tl = new QVBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    lbProduct = new QLabel(top);
    lbProduct->setObjectName(QStringLiteral("lbProduct"));
    QFont f = lbProduct->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    lbProduct->setFont(f);
    tl->addWidget(lbProduct);
    lbVersion = new QLabel(QStringLiteral("Версия: ") + programVersion(), top);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    tl->addWidget(lbVersion);
    memoSql = new QPlainTextEdit(top);
    memoSql->setObjectName(QStringLiteral("MemoSql"));
    memoSql->setReadOnly(true);
    memoSql->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoSql->setFixedHeight(64);
    tl->addWidget(memoSql);
    lay->addWidget(top);

    pictureLabel = new QLabel(this);
    pictureLabel->setObjectName(QStringLiteral("Image1"));
    pictureLabel->setAlignment(Qt::AlignCenter);
    pictureLabel->setMinimumSize(1, 1);
    // The label ignores its pixmap's size hint. Otherwise each scaled picture would ask the layout
    // for room of its own size, and the label would no longer simply take the space left over.
    pictureLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    lay->addWidget(pictureLabel, 1);

    auto* buttons = new QHBoxLayout;
    bbNews = new QPushButton(QStringLiteral("Что нового"), this);
    bbNews->setObjectName(QStringLiteral("bbNews"));
    bbOk = new QPushButton(QStringLiteral("Ок"), this);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    bbOk->setDefault(true);
    buttons->addWidget(bbNews);
    buttons->addStretch(1);
    buttons->addWidget(bbOk);
    lay->addLayout(buttons);

    connect(bbOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbNews, &QPushButton::clicked, this, &AboutDialog::bbNewsClick);

    setFixedSize(460, 400);
}

void AboutDialog::run()
{
    // A window of its own (its own taskbar button).
    auto* w = new AboutDialog(nullptr);
    // The server's number only: version() is an English line about the
    // compiler and the machine, which tells a user nothing.
    db::Query q(session::connection(),
                QStringLiteral("select 'PostgreSQL ' || split_part(current_setting('server_version'), ' ', 1) as Res"));
    // The query keeps the part of the setting before the first space: "16.3 (Debian 16.3-1)"
    // becomes "PostgreSQL 16.3". It runs before exec, so the text is there when the window
    // appears.
    q.open();
    w->memoSql->setPlainText(QStringLiteral("Сервер базы данных: ") + q.valueOrNull(QStringLiteral("Res")).toString());
    w->prepareOnShow();
    // Blocks until the window closes. As closing also frees it, w must not be used after this
    // line.
    w->exec();
}

void AboutDialog::prepareOnShow()
{
    lbProduct->setText(QStringLiteral("Tarvix CRM"));
    showPicture();
}

void AboutDialog::bbNewsClick()
{
    ReleaseNotesWindow::run(this);
}

void AboutDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // Needed because the label may not have its final size when prepareOnShow first sets the
    // picture.
    showPicture();
}

void AboutDialog::showPicture()
{
    // Skips a label still at its minimum of 1, where there is no room to draw. The proportions are
    // kept, so a room of 240 by 200 gets a picture of 240 by 100. Scaling starts from the
    // full-size original each time, so repeated resizing does not blur it.
    if (pictureLabel->width() > 1 && pictureLabel->height() > 1)
        pictureLabel->setPixmap(aboutPicture().scaled(pictureLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
