#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "О программе": the product, its version and the server's version, with the
// release notes one click away.
class AboutDialog : public QDialog, public SingleWindow<AboutDialog> {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // The menu command: a new window each time, the server's version in
    // MemoSql, shown modally.
    static void run();

    QLabel* lbProduct = nullptr;       // "Tarvix CRM"
    QLabel* lbVersion = nullptr;       // "Version: 3.93"
    QPlainTextEdit* memoSql = nullptr; // the server's version
    QLabel* pictureLabel = nullptr;          // the picture
    QPushButton* bbOk = nullptr;       // "Ок"
    QPushButton* bbNews = nullptr;     // "Что нового"

    void prepareOnShow();
    void bbNewsClick();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showPicture();
};

