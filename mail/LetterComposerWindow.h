#pragma once

#include "mail/SentSmtp.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;
class QTextEdit;
class QThread;
class QToolButton;

// "Отправить сообщение": one letter written from a contact's card (a new
// letter, a reply, a forward or the continuation of a draft), sent by a
// worker of its own and filed in the user's mail store.
class LetterComposerWindow : public QWidget {
    Q_OBJECT
public:
    explicit LetterComposerWindow(QWidget* parent = nullptr);
    ~LetterComposerWindow() override;

    // Set by the opener before prepareOnShow.
    bool replyMode = false;
    qint64 targetContactId = 0;
    qint64 continuedDraftId = 0;               // the draft the letter continues; 0: none
    mail::SmtpAccount smtpAccount;        // the user's SMTP account (CONSTANTS_SMTP)
    bool askSaveDraft = true;
    QString letterHtml;
    QString mailFieldName;
    // The pictures the letter may show, in step (file path, "/" form).
    QStringList slWindowsFilePathName;
    QStringList slPathObjects;

    void setBodyHtml(const QString& html);
    QString bodyHtml() const;
    void setRecipients(const QString& to);
    void setSubject(const QString& subject);
    void addPicture(const QString& path);
    void addAttachment(const QString& path);
    QStringList attachments() const;

    void prepareOnShow();
    void bbYesClick();
    void bbCloseClick() { close(); }
    void attachDroppedFiles(const QStringList& files);
    void pmLoadPicture(const QString& fileName);
    void mmDeleteClick();
    void pastePlainText();                   // paste the clipboard as trimmed plain text
    void bbMinimClick();
    void restoreDraftFiles();
    // Keeps the letter as a draft (DraftId set: that draft is updated).
    void saveDraft();
    bool sending() const { return m_worker != nullptr; }

    // After a send: the card's letter list is read again (set by the card).
    static std::function<void()> lettersChanged;

signals:
    void sendFinished(bool sent);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Snapshot;
    struct SendResult;
    void edToChange(const QString& text);
    void takeCompletion();
    static SendResult runSend(const Snapshot& s);
    void sendDone(const SendResult& r);

    QLineEdit* edTo = nullptr;
    QLineEdit* edFrom = nullptr;
    QLineEdit* edSubj = nullptr;
    QToolButton* attachButton = nullptr;
    QToolButton* bbMinim = nullptr;
    QListWidget* listBox = nullptr;
    QListWidget* lvAttachment = nullptr;
    QTextEdit* reText = nullptr;
    QPushButton* bbClose = nullptr;
    QPushButton* bbYes = nullptr;
    QCheckBox* cbReceipt = nullptr;
    QStringList m_completion;         // the distinct values of the e-mail field
    bool addressChosen = false;
    QThread* m_worker = nullptr;
};

// What the card's letter buttons hand over (its letter list's current row).
struct LetterOpenRequest {
    enum Mode { NewLetter, Reply, Forward };
    Mode mode = NewLetter;
    qint64 contactId = 0;
    qint64 draftId = 0;               // the drafts list's current draft (new letter, reply)
    QString from;                     // the current letter's sender, subject and body
    QString to;
    QString subject;
    QString body;
    bool hasLetter = false;           // the list has a current letter
    QString guid;                     // the current letter's guid (its saved cid pictures)
    QStringList attachments;          // a forward: the letter's files written to disk
};
// The card's "Создать", "Ответить" and "Переслать": the user's SMTP account
// read (without one: "Внесите SMTP-настройки." and nothing opens), the
// signature pictures written back, the window created, filled and shown.
LetterComposerWindow* openLetterWindow(const LetterOpenRequest& request);
// The first HTML of the window for a request and the user's signature: a
// new letter "<br><br><br>" and the signature (a continued draft its body
// unchanged), a reply the signature and the quoted letter after
// "---------<br>RE:<br>" made ready as a letter body, a forward the letter.
QString composeLetterHtml(const LetterOpenRequest& request, const QString& signature);
