#pragma once

#include "shell/SingleWindow.h"
#include <QLabel>
#include <QUrl>
#include <QWidget>

class QCheckBox;

// A label that reads as a link and reports a click.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QWidget* parent);
signals:
    void clicked();
protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// The maker's web site (the setting "Site" under "Update", shared with the
// version check) with a path of its own: the address of a page or a download there.
QUrl makerSiteUrl(const QString& path);

// "Обучающие фильмы": short video lessons on the maker's web site, offered on
// the first activation of the main window until the user switches the offer off.
class VideoLessonsWindow : public QWidget, public SingleWindow<VideoLessonsWindow> {
    Q_OBJECT
public:
    explicit VideoLessonsWindow(QWidget* parent = nullptr);

    // Creates the window when there is none, shows it on top and gives it the focus.
    static void run();

    // The lessons: link caption, size caption (empty: none), path on the site.
    struct Lesson {
        const char* caption;
        const char* size;
        const char* path;
    };
    static const Lesson kLessons[6];

    QList<LinkLabel*> lessonLinks;   // lbLesson1..6, in the table's order
    QCheckBox* cbNoShow = nullptr;    // "Не показывать это сообщение при старте"

    // Opens the lesson through the desktop.
    void openLesson(int index);

protected:
    void closeEvent(QCloseEvent* e) override;
};

