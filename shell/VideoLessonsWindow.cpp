/*
 * Offers six lessons as links and opens the clicked one through the desktop. The table kLessons
 * drives everything: the constructor makes one link per row, the link passes its row number to
 * openLesson(), and makerSiteUrl() joins the row's path to the site's address. The tick that stops
 * the offer at start is read from the settings in the constructor and written back at each close,
 * together with the window's place. run() keeps to one window and ties its life to the main
 * window.
 */
#include "shell/VideoLessonsWindow.h"
#include "shell/NewVersionDialog.h"

#include "platform/registry/Registry.h"
#include "shell/OutsideAddresses.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Where the maker's web site is when the settings name none.

// The films window's look (a light acrylic skin).
const char* const kFilmStyle =
    "#frmFilm { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fc, stop:1 #d7e4f1); }"
    "#frmFilm QLabel { color: #1d2b3a; background: transparent; }"
    "#frmFilm QLabel#lbTitle { font-size: 15pt; font-weight: bold; color: #1f4e8c; }"
    "#frmFilm LinkLabel { color: #1a5fb4; text-decoration: underline; }"
    "#frmFilm LinkLabel:hover { color: #c64600; }"
    "#frmFilm QLabel[lessonSize=\"true\"] { color: #5b6b7b; }";

} // namespace

// The constructor's loop and the range check of openLesson() both use the number 6, so a new row
// needs all three changed. Captions are read as UTF-8 and paths as Latin-1; each path begins with
// the slash that makerSiteUrl() relies on.
const VideoLessonsWindow::Lesson VideoLessonsWindow::kLessons[6] = {
    {"Импортирование данных", "617 КБ", "/download/import.exe"},
    {"Создание отношений между контактами", "361 КБ", "/download/relations_between_contacts.exe"},
    {"Создание справочников и импортирование в них данных", "413 КБ", "/download/Import_Directory.exe"},
    {"Видео-урок , посвященный настройке расположения столбцов", "200 КБ", "/download/Moving_fields.exe"},
    {"Видео-урок , посвященный перемещению записей между ветками", "299 КБ", "/download/Moving_records.exe"},
    {"Страница с видео на английском языке", "", "/en/crm/Quick_Start.html"},
};

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    // A click counts only when the left button is released over the label, so dragging off it
    // before the release cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

QUrl makerSiteUrl(const QString& path)
{
    QString site = versioncheck::siteAddress();
    // The path brings its own slash, so those ending the site are cut: "site//" with
    // "/download/import.exe" gives "site/download/import.exe".
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return QUrl(site + path);
}

VideoLessonsWindow::VideoLessonsWindow(QWidget* parent) : QWidget(parent, kWindowKeptAboveOpener)
{
    // This name serves twice: the style sheet's rules select on it, and the window's place is
    // stored under it.
    setObjectName(QStringLiteral("frmFilm"));
    setWindowTitle(QStringLiteral("Обучающие фильмы"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A subclass of QWidget paints a style sheet's background only with this attribute; without it
    // the gradient would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromUtf8(kFilmStyle));
    resize(520, 330);

    auto* lay = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Видео."), this);
    title->setObjectName(QStringLiteral("lbTitle"));
    lay->addWidget(title);
    lay->addWidget(new QLabel(QStringLiteral("Если Вы только начинаете изучение программы, "), this));
    lay->addWidget(new QLabel(QStringLiteral("советуем Вам просмотреть краткие обучающие видео-уроки:"), this));

    auto* grid = new QGridLayout;
    grid->setColumnStretch(0, 1);
    for (int i = 0; i < 6; ++i) {
        const Lesson& l = kLessons[i];
        auto* link = new LinkLabel(QString::fromUtf8(l.caption), this);
        link->setObjectName(QStringLiteral("lbLesson%1").arg(i + 1));
        grid->addWidget(link, i, 0);
        lessonLinks << link;
        // The row number is captured by value, so each link keeps its own after the loop has moved
        // on.
        connect(link, &LinkLabel::clicked, this, [this, i] { openLesson(i); });
        if (*l.size) {
            auto* size = new QLabel(QString::fromUtf8(l.size), this);
            size->setObjectName(QStringLiteral("lbSize%1").arg(i + 1));
            // The style sheet's lessonSize rule picks the size labels by this property; a lesson
            // with an empty size gets no label in column 1.
            size->setProperty("lessonSize", true);
            grid->addWidget(size, i, 1, Qt::AlignRight);
        }
    }
    lay->addLayout(grid);
    lay->addStretch(1);

    cbNoShow = new QCheckBox(QStringLiteral("Не показывать это сообщение при старте"), this);
    cbNoShow->setObjectName(QStringLiteral("cbNoShow"));
    lay->addWidget(cbNoShow);

    Registry reg(QStringLiteral("frmFilm"));
    // The first opening stores "0", so the value exists from then on; only the exact text "1"
    // ticks the box.
    if (!reg.valueExists(QStringLiteral("NoShow")))
        reg.writeString(QStringLiteral("NoShow"), QStringLiteral("0"));
    cbNoShow->setChecked(reg.readString(QStringLiteral("NoShow")) == QLatin1String("1"));

    shared::restoreWindowPlace(this);
}

void VideoLessonsWindow::run()
{
    VideoLessonsWindow* w = instance();
    if (!w) {
        // A window of its own (its own taskbar button) that goes with the main window.
        w = new VideoLessonsWindow(nullptr);
        if (MainWindow* main = MainWindow::instance())
            QObject::connect(main, &QObject::destroyed, w, [w] { delete w; });
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void VideoLessonsWindow::openLesson(int index)
{
    if (index < 0 || index >= 6)
        return;
    // Tested before the address is built, since an empty site would leave only the bare path.
    if (versioncheck::siteAddress().isEmpty()) {
        shared::showMessage(outside::notSetText(outside::Which::MakerSite));
        return;
    }
    QDesktopServices::openUrl(makerSiteUrl(QString::fromLatin1(kLessons[index].path)));
}

void VideoLessonsWindow::closeEvent(QCloseEvent* e)
{
    // Written at every close, so taking the tick away is stored as well.
    Registry(QStringLiteral("frmFilm"))
        .writeString(QStringLiteral("NoShow"), cbNoShow->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    filmNoShow = true;
    shared::saveWindowPlace(this);
    QWidget::closeEvent(e);
}
