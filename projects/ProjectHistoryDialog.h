#pragma once

#include <QDialog>

class QPushButton;
class QTextEdit;

// "История проекта": the currency entries of one cell, one line each.
class ProjectHistoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProjectHistoryDialog(QWidget* parent = nullptr);
    ~ProjectHistoryDialog() override;

    QTextEdit* reHist = nullptr;
    QPushButton* bbClose = nullptr;

protected:
    void done(int result) override;
};

extern ProjectHistoryDialog* frmProjectsHistory;
