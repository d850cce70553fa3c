/*
 * Edits the text of one page cell as source with a few HTML tags, and shows a rendered preview in
 * place of the source on request. The opener passes the target row to the constructor, then sets
 * columnName and the text before showing the dialog, as the first show may go straight to the
 * preview. Saving puts the tags in lower case, writes the cell and a journal row in one
 * transaction and then lets the opener reload. Accepting and rejecting both pass through done(),
 * which stores the window place and the chosen view.
 */
#include "guides/LongTextEditorDialog.h"
#include "guides/GuideWindowKit.h"

#include "guides/Log.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Journal.h"
#include "shell/WindowSettings.h"
#include "shell/Commands.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

LongTextEditorDialog::LongTextEditorDialog(const LongTextEditorOpener& opener, QWidget* parent) : QDialog(parent), m_opener(opener)
{
    // The object name is also the registry key under which showEvent() and done() keep VisibleWeb;
    // another name would lose the stored choice.
    setObjectName(QStringLiteral("frmMemo"));
    setWindowTitle(QStringLiteral("Текст"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setMinimumSize(300, 300);
    setModal(true);

    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    bbText = new QPushButton(QStringLiteral("Текст"), this);
    bbText->setObjectName(QStringLiteral("bbText"));
    bbHTML = new QPushButton(QStringLiteral("Вид"), this);
    bbHTML->setObjectName(QStringLiteral("bbHTML"));
    left->addWidget(bbText);
    left->addWidget(bbHTML);
    left->addStretch();
    root->addLayout(left);

    auto* right = new QVBoxLayout;
    tbWeb = new QToolBar(this);
    tbWeb->setObjectName(QStringLiteral("tbWeb"));
    auto tagAction = [this](const char* name, const QString& text, const QString& hint) {
        QAction* a = tbWeb->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        return a;
    };
    tbBold = tagAction("tbBold", QStringLiteral("B"), QStringLiteral("Тэг \"жирный\""));
    tbItalic = tagAction("tbItalic", QStringLiteral("I"), QStringLiteral("Тэг \"курсив\""));
    tbUnderline = tagAction("tbUnderline", QStringLiteral("U"), QStringLiteral("Тэг \"подчеркнутый\""));
    tbLI = tagAction("tbLI", QStringLiteral("UL"), QStringLiteral("Тэг \"параграф\""));
    tbLastik = tagAction("tbLastik", QStringLiteral("x"), QStringLiteral("Стереть все тэги"));
    right->addWidget(tbWeb);
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo"));
    memo->setFont(QFont(QStringLiteral("Arial")));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    right->addWidget(memo, 1);
    wbText = new QTextBrowser(this);
    wbText->setObjectName(QStringLiteral("wbText"));
    // Without this, a click on a link would make the browser load its target in place of the
    // previewed text.
    wbText->setOpenLinks(false);
    wbText->hide();
    right->addWidget(wbText, 1);
    auto* buttons = new QHBoxLayout;
    addGuideButtons(this, buttons, bbSave, "bbSave", QStringLiteral("Сохранить"), bbNone, "bbNone", QStringLiteral("Отмена"));
    right->addLayout(buttons);
    root->addLayout(right, 1);

    connect(bbText, &QPushButton::clicked, this, [this] { bbTextClick(); });
    connect(bbHTML, &QPushButton::clicked, this, [this] { bbHTMLClick(); });
    onTriggered(tbBold, this, [this] { tagClick(QStringLiteral("<b>"), QStringLiteral("</b>")); });
    onTriggered(tbItalic, this, [this] { tagClick(QStringLiteral("<i>"), QStringLiteral("</i>")); });
    onTriggered(tbUnderline, this,
                [this] { tagClick(QStringLiteral("<u>"), QStringLiteral("</u>")); });
    // stripTags() removes this entity in the same spelling, without a semicolon, so the two have
    // to change together.
    onTriggered(tbLI, this, [this] { tagClick(QStringLiteral("<li>&nbsp"), QStringLiteral("</li>")); });
    onTriggered(tbLastik, this, [this] { tbLastikClick(); });
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbNone, &QPushButton::clicked, this, [this] { reject(); });
    shared::restoreWindowPlace(this);
}

LongTextEditorDialog::~LongTextEditorDialog() = default;

void LongTextEditorDialog::setText(const QString& text)
{
    memo->setPlainText(text);
}

QString LongTextEditorDialog::text() const
{
    return memo->toPlainText();
}

void LongTextEditorDialog::setReadOnly(bool readOnly)
{
    memo->setReadOnly(readOnly);
    QPalette p = memo->palette();
    // The normal colour is taken from the dialog's palette, not the memo's, which may still hold
    // the grey of an earlier read-only state.
    p.setColor(QPalette::Base, readOnly ? QColor(0xE8, 0xE8, 0xEC) : palette().color(QPalette::Base));
    memo->setPalette(p);
    // A text the user may not change is only read: nothing to save.
    bbSave->setEnabled(!readOnly);
    for (QAction* a : {tbBold, tbItalic, tbUnderline, tbLI, tbLastik})
        a->setEnabled(!readOnly);
}

void LongTextEditorDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The stored view is applied on the first show only; a dialog hidden and shown again keeps the
    // view it had.
    if (m_started)
        return;
    m_started = true;
    bbTextClick();
    Registry reg(objectName());
    if (reg.valueExists(QStringLiteral("VisibleWeb")) && reg.readBool(QStringLiteral("VisibleWeb")))
        bbHTMLClick();
}

bool LongTextEditorDialog::previewShown() const
{
    // isHidden() tells only whether the browser itself was hidden. isVisible() would also be false
    // whenever the dialog is not on screen.
    return !wbText->isHidden();
}

void LongTextEditorDialog::bbTextClick()
{
    wbText->hide();
    tbWeb->show();
    memo->show();
    memo->raise();
}

QString LongTextEditorDialog::previewHtml(const QString& text)
{
    QString body = text;
    // Blanks and line ends around the text are dropped so that they do not turn into empty lines
    // of the preview.
    while (!body.isEmpty() && (body.front().isSpace()))
        body.remove(0, 1);
    while (!body.isEmpty() && (body.back().isSpace()))
        body.chop(1);
    // CR LF goes first: replacing the bare LF first would leave a CR behind at each line end. The
    // text is not escaped, so the tags typed in the memo take effect.
    body.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    body.replace(QLatin1String("\n"), QLatin1String("<br>"));
    return QStringLiteral("<Font Face=\"Arial\">") + body + QStringLiteral("</Font>");
}

void LongTextEditorDialog::showHtml(const QString& html)
{
    wbText->setHtml(html);
}

void LongTextEditorDialog::bbHTMLClick()
{
    memo->hide();
    tbWeb->hide();
    wbText->show();
    wbText->raise();
    // The preview is a picture of the memo at this moment and is built anew on each switch to it.
    showHtml(previewHtml(memo->toPlainText()));
}

void LongTextEditorDialog::tagClick(const QString& open, const QString& close)
{
    if (memo->isReadOnly())
        return;
    QTextCursor c = memo->textCursor();
    // Without a selection there is nothing to enclose, so no empty pair of tags is put in.
    if (!c.hasSelection())
        return;
    const QString all = memo->toPlainText();
    const int from = c.selectionStart();
    const int to = c.selectionEnd();
    // With "bc" selected in "abcd", from is 1 and to is 3, which gives "a", the opening tag, "bc",
    // the closing tag and "d". Setting the whole text also drops the selection and the undo
    // history.
    memo->setPlainText(all.left(from) + open + all.mid(from, to - from) + close + all.mid(to));
}

QString LongTextEditorDialog::stripTags(QString text)
{
    text = text.trimmed();
    // The match is exact, so both cases of each tag are listed; a tag in mixed case or with
    // attributes stays in the text.
    for (const char* tag : {"<u>", "</u>", "<b>", "</b>", "<i>", "</i>", "<li>", "</li>", "&nbsp", "<U>", "</U>",
                            "<B>", "</B>", "<I>", "</I>", "<LI>", "</LI>"})
        text.remove(QString::fromLatin1(tag), Qt::CaseSensitive);
    return text;
}

void LongTextEditorDialog::tbLastikClick()
{
    if (memo->isReadOnly())
        return;
    const QString text = stripTags(memo->toPlainText());
    showHtml(text);
    memo->setPlainText(text);
}

QString LongTextEditorDialog::lowerTags(QString text)
{
    // Replaces whole tags only, so capitals in the text around them are kept.
    for (const char* tag : {"<U>", "<B>", "<I>", "<LI>", "</U>", "</B>", "</I>", "</LI>"}) {
        const QString t = QString::fromLatin1(tag);
        text.replace(t, t.toLower(), Qt::CaseSensitive);
    }
    return text;
}

void LongTextEditorDialog::bbSaveClick()
{
    if (memo->isReadOnly())
        return;
    const QString text = lowerTags(memo->toPlainText());
    memo->setPlainText(text);
    // If any part of the target is missing, no row is written, but the dialog still accepts and
    // text() returns the text with its tags in lower case.
    if (m_opener.conn && !m_opener.table.isEmpty() && m_opener.rowId > 0 && !columnName.isEmpty()) {
        db::Connection& cn = *m_opener.conn;
        QString body = text;
        // Line ends are first brought to LF and then to CR LF. Going to CR LF directly would turn
        // an existing CR LF into CR CR LF.
        body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        {
            // The cell and its journal row are committed together. An exception from either leaves
            // this method before the commit, the reload and accept(), so the edited text stays in
            // the memo.
            db::Transaction tx(cn);
            // Table and column names cannot be bound as parameters, so they are quoted into the
            // statement; quoted names are case-sensitive in PostgreSQL, hence the lower case.
            db::Query upd(cn, QStringLiteral("update %1 set %2 = :@blob where id = :@id")
                                  .arg(db::Connection::quoteIdent(m_opener.table.trimmed().toLower()),
                                       db::Connection::quoteIdent(columnName.trimmed().toLower())));
            upd.setParam(QStringLiteral("blob"), body);
            upd.setParam(QStringLiteral("id"), m_opener.rowId);
            upd.execSQL();
            journal::writePageCell(cn, m_opener.table, columnName, QStringLiteral("Change big text"),
                                   QStringLiteral("Change big text"), m_opener.contactId);
            tx.commit();
        }
        // Called after the commit, so the opener reads the saved text.
        if (m_opener.reload)
            m_opener.reload();
    }
    accept();
}

void LongTextEditorDialog::done(int result)
{
    // Place and view are stored before QDialog::done() hides the window, whichever button ended
    // it.
    shared::saveWindowPlace(this);
    Registry(objectName()).writeBool(QStringLiteral("VisibleWeb"), previewShown());
    QDialog::done(result);
}
