#pragma once

#include <QDialog>
#include <functional>

class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
class QToolBar;
class QAction;

namespace db { class Connection; }

// Where the long-text editor saves: the page row of the window that opened
// it (the card's page tab or the page journal), and nothing else.
struct LongTextEditorOpener {
    db::Connection* conn = nullptr;
    QString table;             // the page table
    qint64 rowId = 0;
    int contactId = 0;         // the contact the journal row names
    int userId = 0;
    std::function<void()> reload;   // the opener reads its rows again after a save
};

// The long-text editor ("Текст"): a page cell's text with a few HTML tags
// and a preview.
class LongTextEditorDialog : public QDialog {
    Q_OBJECT
public:
    explicit LongTextEditorDialog(const LongTextEditorOpener& opener, QWidget* parent = nullptr);
    ~LongTextEditorDialog() override;

    QString columnName;          // the page column being edited

    // The text shown for editing; read-only texts cannot be saved.
    void setText(const QString& text);
    QString text() const;
    void setReadOnly(bool readOnly);

    void bbTextClick();
    void bbHTMLClick();
    void tagClick(const QString& open, const QString& close);
    void tbLastikClick();
    void bbSaveClick();
    bool previewShown() const;

    // What "Сохранить" makes of a text: the tags in lower case.
    static QString lowerTags(QString text);
    // The text without any of the editor's tags.
    static QString stripTags(QString text);
    // The preview page of a text.
    static QString previewHtml(const QString& text);

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    void showHtml(const QString& html);

    LongTextEditorOpener m_opener;
    QToolBar* tbWeb = nullptr;
    QAction *tbBold = nullptr, *tbItalic = nullptr, *tbUnderline = nullptr, *tbLI = nullptr, *tbLastik = nullptr;
    QPlainTextEdit* memo = nullptr;
    QTextBrowser* wbText = nullptr;
    QPushButton *bbText = nullptr, *bbHTML = nullptr, *bbSave = nullptr, *bbNone = nullptr;
    bool m_started = false;
};
