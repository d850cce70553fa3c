#pragma once

#include <QDialog>

class QPushButton;
class QTextEdit;

// "История проекта": the currency entries of one cell, one line each.
class TfrmProjectsHistory : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProjectsHistory(QWidget* parent = nullptr);
    ~TfrmProjectsHistory() override;

    QTextEdit* reHist = nullptr;
    QPushButton* bbClose = nullptr;

protected:
    void done(int result) override;
};

extern TfrmProjectsHistory* frmProjectsHistory;
