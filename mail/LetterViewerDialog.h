#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QIcon>
#include <QTextBrowser>
#include <optional>

class QListWidget;
class QListWidgetItem;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QToolButton;
namespace db { class Connection; }

// A browser for letters: it runs no scripts, follows no link by itself and
// loads nothing from outside the machine (only local pictures of the store).
class LetterBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit LetterBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
};

namespace mail {

// A stored letter's body made ready for the browser: a text without an HTML
// frame gets a "<div>" per line end; a byte-order mark and the stray 0x9A
// character go; the letter's "cid:" pictures point at their saved copies.
QString prepareLetterHtml(const QString& body, const QString& guid);
// The file types' icon for an attachment name.
QIcon attachmentIcon(const QString& fileName);
// The content of an attachment row (POST), taken out of its letter's file in
// `folder` when not yet stored. A missing letter file writes nothing and
// names the file in the message window; a letter without that part also
// stores nothing. Empty optional when there is no content.
std::optional<QByteArray> attachmentData(db::Connection& conn, const QString& folder, qint64 attachmentId);
// Writes an attachment into `folder` under its cleaned base name (numbered
// when a file of that name is there); the path written, or empty when there
// was nothing to write or the file could not be written.
QString saveAttachmentTo(db::Connection& conn, const QString& storeFolder, qint64 attachmentId, const QString& folder);
// The attachment rows of a letter into a list (caption = name, data = row id,
// icon by type).
void fillAttachmentList(db::Connection& conn, qint64 letterId, QListWidget* list);

} // namespace mail

// The letter viewer: a letter's HTML with switchable decodings of its text
// and its attachment list.
class LetterViewerDialog : public QDialog, public SingleWindow<LetterViewerDialog> {
    Q_OBJECT
public:
    explicit LetterViewerDialog(QWidget* parent = nullptr);
    ~LetterViewerDialog() override;

    // Shows or hides the attachment panel.
    void frameVisible(bool visible);
    // The letter as first shown; "Исходная" shows it again.
    QString sourceHtml;
    void setLetterHtml(const QString& html);
    // The letter's store row (id_post_pop3; 0 when it has none), shown by
    // "Номер POP3-файла". loadAttachments sets it too.
    qint64 shownLetterId = 0;
    // The attachments of a stored letter.
    void loadAttachments(qint64 letterId);
    // The attachments of a draft (files on disk).
    void loadDraftAttachments(const QStringList& files);

    // The decodings: SourceHtml's Windows-1251 bytes read again as UTF-8 or
    // KOI8-R; "Исходная" shows sourceHtml.
    void tbUtfClick();
    void tbKoiClick();
    void tbSourceClick();
    void pmCopyClick();
    // Opens (a private temporary copy) or saves (into `folder`) the current attachment.
    void openAttachment(QListWidgetItem* item);
    QString saveAttachment(QListWidgetItem* item, const QString& folder);
    // "Сохранить": asks for a folder and saves every selected attachment of a
    // stored letter there (a draft's files are where they are: nothing).
    void pmFileSaveClick();
    // The selected attachments into `folder`; the names that could not be
    // written. Ends with "Операция завершена.".
    QStringList saveSelectedAttachments(const QString& folder);
    // "Номер POP3-файла".
    void mmPop3NumberClick();
    void pmSelectAllClick();

    // The read-only card's letter: the shared window, modal, with the letter
    // as its sourceHtml, its POP3 number and (when it has any) its attachments.
    static void showLetterModal(const QString& html, qint64 idPostPop3 = 0, bool attachments = false);

    LetterBrowser* browser() const { return htmlViewer; }

private:
    QString reDecode(const char* charset) const;
    // Shows a decoding of the letter, or says it looks as the shown one.
    void showDecoding(const QString& html);

    LetterBrowser* htmlViewer = nullptr;
    QListWidget* lvAttachment = nullptr;
    QWidget* pnlAttachment = nullptr;
    QToolButton* tbUtf = nullptr;
    QToolButton* tbKoi = nullptr;
    QToolButton* tbSource = nullptr;
    QMenuBar* mainMenu = nullptr;
    QMenu* pmFile = nullptr;
    bool m_draft = false;
    QString m_shownHtml;   // what setLetterHtml gave the browser last
};
