#pragma once

#include "shell/SingleWindow.h"
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// Every Cyrillic letter (А to я, Ё, ё) as its KOI8-R byte; every other
// character of Latin-1 as its own byte, anything else as "?".
QByteArray recodeToKoi8R(const QString& text);

// The test letter of the sending settings, to the sender's own address:
// plain text in Windows-1251 without a file; with one, the text in KOI8-R
// and the file attached. Throws std::runtime_error when the file cannot be read.
QByteArray buildSendingTestLetter(const QString& address, const QString& attachment);

// "Настройка рассылки": the user's sending settings (CONSTANTS_SENDING), their
// copy to every user, and a test letter whose SMTP conversation is shown as
// it happens.
class MailingSettingsWindow : public QWidget, public SingleWindow<MailingSettingsWindow> {
    Q_OBJECT
public:
    explicit MailingSettingsWindow(QWidget* parent = nullptr);

    // The menu's opener: the one window, filled and shown.
    static MailingSettingsWindow* run();

    // Fills the boxes from the user's row.
    void prepareOnShow();
    // "Сохранить": checks, the update, the values in memory and the mailing
    // timer, the copy to every user; closes when all went well.
    void bbSaveClick();
    // "Тестовое письмо"; true when the letter was sent. Returns once the
    // conversation has ended (the window keeps painting meanwhile).
    bool bbTestClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applyLoginBoxes();
    void cbSecClick();
    void feFEBrowse();

    QLineEdit* edTime = nullptr;
    QLineEdit* edTimeCheck = nullptr;
    QLineEdit* edPost = nullptr;
    QLineEdit* edFromName = nullptr;
    QLineEdit* edPostServer = nullptr;
    QLineEdit* edPort = nullptr;
    QCheckBox* cbPassword = nullptr;
    QLineEdit* edName = nullptr;
    QLineEdit* edPassword = nullptr;
    QCheckBox* cbSSL = nullptr;
    QPushButton* bbTest = nullptr;
    QPlainTextEdit* reRes = nullptr;
    QLineEdit* feFE = nullptr;
    QToolButton* feFEButton = nullptr;
    QCheckBox* cbAllUser = nullptr;
    QCheckBox* cbSec = nullptr;
    QLineEdit* edInt = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;

    int m_rowId = 0;
    bool m_testing = false;
    QString strsNoSmtp, strsNoServer, strsNoPort, strsNoPortInt, strsNoTextInf;
};
