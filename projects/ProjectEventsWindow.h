#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

// "События проектов": the administrator's editor of the project event
// scripts. It lists the rows of PROJECTS_EVENT and stores the script of the
// selected one; rows are neither added nor deleted here.
class ProjectEventsWindow : public QWidget, public SingleWindow<ProjectEventsWindow> {
    Q_OBJECT
public:
    ProjectEventsWindow();

    void prepareOnShow();
    void listBoxClick();
    void saveEventClicked();   // "Сохранить событие"

    QListWidget* listBox = nullptr;
    QPlainTextEdit* memo = nullptr;
    QPushButton* exitButton = nullptr;   // "Выход"
    QPushButton* saveEventButton = nullptr;
    QSplitter* splitter = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    qint64 m_scriptId = -1;   // the row whose script the editor shows
    QString m_scriptEvent;
};

// Opens the editor (one at a time), modeless.
void openProjectsEventWindow();
