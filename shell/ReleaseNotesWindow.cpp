/*
 * Shows the built-in release notes in a window. The texts sit in a constant table that
 * releaseNotes() turns into HTML for the constructor. Callers use run(), which brings an open
 * window to the front or creates one.
 */
#include "shell/ReleaseNotesWindow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The lines end at the first nullptr or at the end of the array, so a release can hold six at
// most.
struct Release {
    const char* date;
    const char* lines[6];
};

// Newest first.
const Release kReleases[] = {
    {"1 сентября 2025 года",
     {"Программа работает под Linux; базы компаний хранятся на сервере PostgreSQL.",
      "Если сервер не указан, программа сама создаёт и запускает собственный сервер базы данных.",
      "Пароли пользователей хранятся только в виде ключевой свёртки и могут быть любой длины.",
      "Запомненные пароли хранятся в хранилище секретов рабочего стола.", nullptr}},
    {"31 октября 2013 года",
     {"Каждый пользователь сам выбирает кнопки верхней панели (\"Кнопки верхней панели\").",
      "Настройка показа напоминаний: интервал проверки, мигающая скрепка, срабатывание заранее.",
      "Смена собственного пароля; администратор может потребовать её при следующем входе.",
      "Обучающие видео-уроки предлагаются при первом запуске.", nullptr}},
    {"14 марта 2013 года",
     {"Ускорено открытие больших веток дерева контактов.",
      "Таблицу контактов можно выгрузить в электронную таблицу.",
      "Исправлены ошибки сохранения размеров окон.", nullptr}},
};

} // namespace

ReleaseNotesWindow::ReleaseNotesWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmAboutNews"));
    setWindowTitle(QStringLiteral("Новости"));
    // Closing destroys the window, so the next run() after that builds a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(250, 250);
    resize(520, 420);

    auto* lay = new QVBoxLayout(this);
    notesBrowser = new QTextBrowser(this);
    notesBrowser->setObjectName(QStringLiteral("RichEdit1"));
    notesBrowser->setOpenLinks(false);
    notesBrowser->setHtml(releaseNotes());
    lay->addWidget(notesBrowser, 1);
    auto* buttons = new QHBoxLayout;
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    buttons->addStretch(1);
    buttons->addWidget(bbCancel);
    lay->addLayout(buttons);
    connect(bbCancel, &QPushButton::clicked, this, &QWidget::close);
}

// An already open window keeps the parent it was created with; `opener` matters only for a new
// one.
void ReleaseNotesWindow::run(QWidget* opener)
{
    // A child of the (modal) about window that opens it, so that it takes input.
    ReleaseNotesWindow* w = ReleaseNotesWindow::instance();
    if (!w)
        w = new ReleaseNotesWindow(opener);
    w->show();
    w->raise();
    w->activateWindow();
}

// Each release gives a bold date and a paragraph of lines numbered from 1, such as
// "<p><b>date</b></p><p>1. first<br>2. second<br></p>". Dates and lines are escaped, so quotes or
// angle brackets in the table show as plain text and the table cannot carry markup.
QString ReleaseNotesWindow::releaseNotes()
{
    QString html;
    for (const Release& r : kReleases) {
        html += QStringLiteral("<p><b>") + QString::fromUtf8(r.date).toHtmlEscaped() + QStringLiteral("</b></p><p>");
        int n = 0;
        for (const char* line : r.lines) {
            // Stops before the unused slots: QString::fromUtf8 would turn a nullptr into an empty
            // text and leave a bare number in the list.
            if (!line)
                break;
            html += QString::number(++n) + QStringLiteral(". ") + QString::fromUtf8(line).toHtmlEscaped()
                    + QStringLiteral("<br>");
        }
        html += QStringLiteral("</p>");
    }
    return html;
}
