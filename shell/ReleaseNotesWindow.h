#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QPushButton;
class QTextBrowser;

// "Новости": the release notes, newest first.
class ReleaseNotesWindow : public QWidget, public SingleWindow<ReleaseNotesWindow> {
    Q_OBJECT
public:
    explicit ReleaseNotesWindow(QWidget* parent = nullptr);

    // Creates the window when there is none and shows it.
    static void run(QWidget* opener);

    QTextBrowser* notesBrowser = nullptr;
    QPushButton* bbCancel = nullptr;   // "Отмена"

    // The release notes as rich text: a dated heading per release
    // ("31 октября 2013 года") and its numbered lines.
    static QString releaseNotes();
};

