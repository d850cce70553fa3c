#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QPointer>
#include <QTextBrowser>
#include <QWidget>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QToolButton;
namespace db { class Connection; }

// The HTML card's page builder: the administrator's stored batch (row 1 of
// Browser_Query) with its placeholders, run as written, every result row's
// Res joined in order.
namespace htmlcard {

// The picture folder of the HTML card (the user's data folder, "Image/"),
// ending in "/".
QString pictureFolder();
// The header picture's file of a contact in the picture folder.
QString headerFile(qint64 contact);
// The stored batch text; empty when there is none.
QString storedBatch(db::Connection& conn);
void storeBatch(db::Connection& conn, const QString& text);
// The page of a contact: "_NUMBER_CONTACTS_" replaced in the batch before it
// runs, "_PROGRAM_IMAGE_FOLDER_", "_CSS_DIRECT_" and "_CONTACT_TITLE_" (the
// contact's name as the user reads it) in the page. Throws the
// batch's database error.
QString buildPage(db::Connection& conn, qint64 contact);
// Writes the contact's header picture (the prefix statement of the
// "ReloadHeader" script, else Browser_BigImage) into its file; without a
// stored picture nothing is written.
void loadHeaderImage(db::Connection& conn, qint64 contact);
// The pictures a page shows (the sources of its <img> tags, in order).
QStringList pageImages(const QString& html);
// Saves the page as "<base>.html" with its pictures beside it, referred to by
// bare names. Pictures outside the picture folder are not copied.
bool saveHtml(const QString& html, const QString& base);

} // namespace htmlcard

// The HTML card's browser: runs no scripts, follows no link and loads
// nothing but the files of the picture folder.
class HtmlCardBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HtmlCardBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
};

// "HTML-карточка": the current contact of the list as a web page.
class HtmlCardWindow : public QWidget, public SingleWindow<HtmlCardWindow> {
    Q_OBJECT
public:
    explicit HtmlCardWindow(QWidget* parent = nullptr);

    // Creates the window when missing and shows it for the list's contact.
    static void run();

    qint64 contactNumber = 0;
    // Shows a contact: the rights, its header picture and its page.
    void showContact(qint64 contact);
    void loadHeaderImage();
    void showCard();
    void tbTextHTMLClick();
    void tbSqlQueryClick();
    void tbBigImageClick();
    void tbRepClick();
    void btnSaveClick();
    void btnPrintClick();
    // Saves the page under `fileName` (its extension dropped): filter 1 as a
    // JPEG picture "<name>.jpeg", 2 as "<name>.html" with its pictures.
    // False when nothing was saved (a name that is only an extension).
    bool saveAs(const QString& fileName, int filter);
    // The page's HTML as last built.
    QString pageHtml() const { return m_html; }
    HtmlCardBrowser* browser() const { return wbCard; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The page text, or nothing after the batch's error was shown.
    std::optional<QString> buildHtml();
    void applyRights();

    HtmlCardBrowser* wbCard = nullptr;
    QWidget* tbBrowser = nullptr;
    QToolButton* btnSave = nullptr;
    QToolButton* btnPrint = nullptr;
    QToolButton* tbSqlQuery = nullptr;
    QToolButton* tbBigImage = nullptr;
    QToolButton* tbRep = nullptr;
    QToolButton* tbHTML = nullptr;
    QToolButton* tbTextHTML = nullptr;
    QString m_html;
};


// "Текст запроса": the HTML card's batch.
class HtmlCardQueryDialog : public QDialog {
    Q_OBJECT
public:
    explicit HtmlCardQueryDialog(QWidget* parent = nullptr);
    void prepareOnShow();
    void bbSaveClick();

private:
    QPlainTextEdit* memSql = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
};

// The user may edit the batch and the picture store (SqlRight, BitVisible=1).
bool hasSqlRight(db::Connection& conn, int idUser);

// Registers the HTML card with the main window ("HtmlCardWindow").
void installHtmlCard();
