#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class QTextEdit;

// "История проекта": the currency entries of one cell, one line each.
class ProjectHistoryDialog : public QDialog, public SingleWindow<ProjectHistoryDialog> {
    Q_OBJECT
public:
    explicit ProjectHistoryDialog(QWidget* parent = nullptr);

    QTextEdit* reHist = nullptr;
    QPushButton* bbClose = nullptr;

protected:
    void done(int result) override;
};
