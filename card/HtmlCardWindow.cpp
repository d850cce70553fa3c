// The HTML card: the page built by the stored batch, its browser, saving and
// printing, and the batch editor. The picture dialogs: HtmlCardPictureDialogs.cpp.
#include "card/HtmlCardWindow.h"

#include "card/CardWindowKit.h"
#include "card/Log.h"
#include "card/HtmlCardPictureDialogs.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultSet.h"
#include "platform/widgets/DateCodec.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/BrowserQuery.h"
#include "shell/CardServices.h"
#include "shell/FilesAndFolders.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace htmlcard {

QString pictureFolder()
{
    return shared::imageFolder();
}

QString headerFile(qint64 contact)
{
    // The contact's number is part of the name, so contacts do not overwrite each other's files.
    return pictureFolder() + QStringLiteral("TarvixCrmContHeader%1.gif").arg(contact);
}

QString storedBatch(db::Connection& conn)
{
    db::Query q(conn, QStringLiteral("select SQL_QUERY from Browser_Query where id=1"));
    q.open();
    // The text is kept as UTF-8 bytes, the form storeBatch() binds; both sides must change
    // together or non-ASCII text in the batch breaks.
    return q.isEmpty() ? QString() : QString::fromUtf8(q.fieldByName(QStringLiteral("SQL_QUERY")).toByteArray());
}

void storeBatch(db::Connection& conn, const QString& text)
{
    // The fixed id 1 makes the first save insert the row and later ones overwrite it, so
    // storedBatch() has a single row to find.
    db::Query q(conn, QStringLiteral("insert into Browser_Query (id, SQL_QUERY) values (1, :@q) "
                                     "on conflict (id) do update set SQL_QUERY = excluded.SQL_QUERY"));
    q.bind(QStringLiteral("q"), text.toUtf8()).execSQL();
}

QString buildPage(db::Connection& conn, qint64 contact)
{
    QString batch = storedBatch(conn);
    // Without a stored batch, the default one, run unstored.
    if (batch.trimmed().isEmpty())
        batch = shared::defaultBrowserQuery();
    // Replaced before the run, so the server sees a plain number: "id=_NUMBER_CONTACTS_" for
    // contact 42 runs as "id=42".
    batch.replace(QLatin1String("_NUMBER_CONTACTS_"), QString::number(contact));
    QString page;
    // The administrator's batch runs as written: that is the feature.
    for (const auto& result : conn.execAll(batch)) {
        const int column = result->columnIndex(QStringLiteral("Res"));
        if (column < 0)
            continue;
        for (int row = 0; row < result->rowCount(); ++row)
            page += datecodec::displayText(result->value(row, column));
    }
    // Done on the finished page, so these placeholders work both when the batch spells them out
    // and when they come from table data.
    page.replace(QLatin1String("_PROGRAM_IMAGE_FOLDER_"), pictureFolder());
    // The title is looked up only for a page that asks for it, and escaped so that a name such as
    // "A & B <C>" shows as text and not as markup.
    if (page.contains(QLatin1String("_CONTACT_TITLE_")))
        page.replace(QLatin1String("_CONTACT_TITLE_"), shared::contactTitle(conn, contact).toHtmlEscaped());
    page.replace(QLatin1String("_CSS_DIRECT_"), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    return page;
}

void loadHeaderImage(db::Connection& conn, qint64 contact)
{
    // Stays empty when there is no script row or its text is blank; Browser_BigImage is then read
    // instead.
    QString prefix;
    runCommand([&] {
        db::Query q(conn, QStringLiteral("select SQL_SCRIPT from Contacts_SqlScript where Event='ReloadHeader' order by id"));
        q.open();
        if (!q.isEmpty())
            prefix = q.fieldByName(QStringLiteral("SQL_SCRIPT")).toString().trimmed();
    });
    QByteArray picture;
    bool found = false;
    if (prefix.isEmpty()) {
        db::Query q(conn, QStringLiteral("select BigImage from Browser_BigImage where id_contacts=:@c order by id"));
        q.bind(QStringLiteral("c"), contact).open();
        found = !q.isEmpty();
        if (found)
            picture = q.fieldByName(QStringLiteral("BigImage")).toByteArray();
    } else {
        // The administrator's own statement, completed by the number.
        for (const auto& result : conn.execAll(prefix + QString::number(contact))) {
            // The number is attached to the trimmed prefix with nothing between: "... where id="
            // for contact 42 ends as "where id=42". The first result with a BigImage column and at
            // least one row wins; later ones are ignored.
            const int column = result->columnIndex(QStringLiteral("BigImage"));
            if (column >= 0 && result->rowCount() > 0) {
                picture = result->value(0, column).toByteArray();
                found = true;
                break;
            }
        }
    }
    if (!found)
        return;
    // Opening a file for writing creates the file but not its folder, so the folder must be made
    // first.
    QDir().mkpath(pictureFolder());
    QFile f(headerFile(contact));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(picture);
}

QStringList pageImages(const QString& html)
{
    static const QRegularExpression img(
        QStringLiteral(R"re(<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (auto it = img.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Tests the start and not the text: a group that took no part has the start -1, while
        // src="" matches with an empty text and is still listed.
        for (int g = 1; g <= 3; ++g)
            if (m.capturedStart(g) >= 0) {
                out << m.captured(g);
                break;
            }
    }
    return out;
}

namespace {

// The file a picture source names, or empty for one that is not a local file.
QString htmlCardSourceFile(const QString& source)
{
    QString path = source.trimmed();
    if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        path = QUrl(path).toLocalFile();
    // Serves plain paths, which skip the decoding done by QUrl: "Image/a%20b.gif" becomes "Image/a
    // b.gif".
    path.replace(QLatin1String("%20"), QLatin1String(" "));
    return path;
}

bool htmlCardInPictureFolder(const QString& path)
{
    // Canonical paths have ".." and symbolic links resolved, so the comparison is made on where
    // the file really lies. A missing file gives an empty path and counts as outside.
    const QString folder = QFileInfo(pictureFolder()).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a sibling folder out: with the folder "/d/Image", the file
    // "/d/Image2/a.gif" would otherwise match.
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool saveHtml(const QString& html, const QString& base)
{
    const QDir target = QFileInfo(base).absoluteDir();
    QString out = html;
    for (const QString& source : pageImages(html)) {
        const QString path = htmlCardSourceFile(source);
        QString name = path;
        // Takes what follows the last slash of either kind: "C:\Image\a.gif" gives "a.gif".
        // Without a slash both searches give -1, so the name starts at 0 and stays whole. A source
        // ending in a slash has no file name and is skipped.
        name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
        if (name.isEmpty())
            continue;
        // Searches for the source as the page writes it, not for the decoded path, which may not
        // occur in the text.
        out.replace(source, name);
        if (htmlCardInPictureFolder(path))
            shared::copyFileWithDate(path, target.filePath(name));
    }
    QFile f(base + QStringLiteral(".html"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(out.toUtf8()) >= 0;
}

} // namespace htmlcard

// ---------------------------------------------------------------------------
// The browser

HtmlCardBrowser::HtmlCardBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant HtmlCardBrowser::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource)
        return QVariant();
    // A source without a scheme is taken as a path; one with another scheme, such as http, gives
    // an empty path and is turned down.
    const QString path = name.isLocalFile() ? name.toLocalFile() : name.scheme().isEmpty() ? name.path() : QString();
    if (path.isEmpty() || !htmlcard::htmlCardInPictureFolder(path))
        return QVariant();
    const QImage image(path);
    return image.isNull() ? QVariant() : QVariant(image);
}

// ---------------------------------------------------------------------------
// The window

bool hasSqlRight(db::Connection& conn, int idUser)
{
    db::Query q(conn, QStringLiteral("select count(id_user) as Res from SqlRight where id_user=:@id_user and BitVisible=1"));
    return q.bind(QStringLiteral("id_user"), idUser).run().fieldByName(QStringLiteral("Res")).toInt() > 0;
}


HtmlCardWindow::HtmlCardWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmCartCont"));
    // Closing destroys the object together with its m_html and contactNumber, so the next run()
    // starts with a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("HTML-карточка"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    // A plain row of buttons: a tool bar would show the buttons that the
    // rights hide.
    tbBrowser = new QWidget(this);
    tbBrowser->setObjectName(QStringLiteral("tbBrowser"));
    auto* buttons = new QHBoxLayout(tbBrowser);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    btnSave = cardkit::addRowButton(tbBrowser, "btnSave", QStringLiteral("Сохранить как"));
    btnPrint = cardkit::addRowButton(tbBrowser, "btnPrint", QStringLiteral("Печать"));
    tbSqlQuery = cardkit::addRowButton(tbBrowser, "tbSqlQuery", QStringLiteral("Текст запроса"));
    tbBigImage = cardkit::addRowButton(tbBrowser, "tbBigImage", QStringLiteral("Добавить шапку"));
    tbRep = cardkit::addRowButton(tbBrowser, "tbRep", QStringLiteral("Набор рисунков"));
    tbHTML = cardkit::addRowButton(tbBrowser, "tbHTML", QStringLiteral("Обновить"));
    tbTextHTML = cardkit::addRowButton(tbBrowser, "tbTextHTML", QStringLiteral("HTML"));
    tbTextHTML->setToolTip(QString());
    buttons->addStretch(1);
    lay->addWidget(tbBrowser);
    wbCard = new HtmlCardBrowser(this);
    wbCard->setObjectName(QStringLiteral("wbCard"));
    lay->addWidget(wbCard, 1);
    resize(640, 720);

    // Each button's handler is connected through this one wrapper, because an exception must not
    // leave a Qt slot; a new button belongs here too.
    auto guarded = [this](void (HtmlCardWindow::*handler)()) { return cardkit::showingDbErrors(this, handler); };
    connect(btnSave, &QToolButton::clicked, this, guarded(&HtmlCardWindow::btnSaveClick));
    connect(btnPrint, &QToolButton::clicked, this, guarded(&HtmlCardWindow::btnPrintClick));
    connect(tbSqlQuery, &QToolButton::clicked, this, guarded(&HtmlCardWindow::tbSqlQueryClick));
    connect(tbBigImage, &QToolButton::clicked, this, guarded(&HtmlCardWindow::tbBigImageClick));
    connect(tbRep, &QToolButton::clicked, this, guarded(&HtmlCardWindow::tbRepClick));
    connect(tbHTML, &QToolButton::clicked, this, guarded(&HtmlCardWindow::showCard));
    connect(tbTextHTML, &QToolButton::clicked, this, guarded(&HtmlCardWindow::tbTextHTMLClick));
    shared::restoreWindowPlace(this);
}

void HtmlCardWindow::run()
{
    HtmlCardWindow* w = instance();
    if (!w)
        w = new HtmlCardWindow;
    w->show();
    w->raise();
    const qint64 contact = shared::currentContactId();
    if (contact >= 0)
        w->showContact(contact);
}

void HtmlCardWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    runCommand([this] { applyRights(); });
}

void HtmlCardWindow::closeEvent(QCloseEvent* e)
{
    // The window's place kept: it opens at its default.
    logOnly(lcCard(), [this] { shared::saveWindowPlace(this); });
    QWidget::closeEvent(e);
}

void HtmlCardWindow::applyRights()
{
    // Hiding the buttons is not the only check: tbTextHTMLClick(), tbSqlQueryClick() and
    // tbRepClick() ask for the right again, since it may change while the window is open.
    const bool right = hasSqlRight(session::connection(), currentUserId);
    for (QToolButton* b : {tbSqlQuery, tbTextHTML, tbRep})
        b->setVisible(right);
    tbBigImage->setVisible(true);
}

void HtmlCardWindow::showContact(qint64 contact)
{
    // show() on a window that is already visible sends no show event, so the rights are asked here
    // as well.
    applyRights();
    // The order matters: both steps below read contactNumber, and the header's file must be on
    // disk before showCard() sets a page that may refer to it.
    contactNumber = contact;
    runCommand([this] { loadHeaderImage(); });
    showCard();
}

void HtmlCardWindow::loadHeaderImage()
{
    htmlcard::loadHeaderImage(session::connection(), contactNumber);
}

std::optional<QString> HtmlCardWindow::buildHtml()
{
    try {
        return htmlcard::buildPage(session::connection(), contactNumber);
    } catch (const db::DbError& e) {
        // A lost connection is left to the caller. Another database error is shown here and
        // becomes an empty result, on which the callers leave things as they are.
        if (e.connectionLost())
            throw;
        shared::showMessage(QStringLiteral("Проблема при выполнении хранимой процедуры для получения текста HTML. "
                                                   "Проверьте код в клавише SQL.\r")
                                    + shared::dbErrorText(e));
        return std::nullopt;
    }
}

void HtmlCardWindow::showCard()
{
    const std::optional<QString> html = buildHtml();
    // After a failure the browser and m_html both keep the last page that was built, so saving
    // still matches what is shown.
    if (!html)
        return;
    m_html = *html;
    wbCard->setHtml(m_html);
}

void HtmlCardWindow::tbTextHTMLClick()
{
    if (!hasSqlRight(session::connection(), currentUserId))
        return;
    if (const std::optional<QString> html = buildHtml())
        shared::showMessage(*html);
}

void HtmlCardWindow::tbSqlQueryClick()
{
    if (!hasSqlRight(session::connection(), currentUserId))
        return;
    HtmlCardQueryDialog editor(this);
    editor.prepareOnShow();
    // Accepted comes only after the batch was stored, so the page is rebuilt from the new text; a
    // cancelled editor leaves it alone.
    if (editor.exec() == QDialog::Accepted)
        showCard();
}

void HtmlCardWindow::tbBigImageClick()
{
    const qint64 contact = shared::currentContactId();
    HeaderPictureDialog dialog(contact >= 0 ? contact : contactNumber, this);
    dialog.exec();
}

void HtmlCardWindow::tbRepClick()
{
    if (!hasSqlRight(session::connection(), currentUserId))
        return;
    PictureStoreWindow::run();
}

void HtmlCardWindow::btnSaveClick()
{
    QFileDialog dialog(this, QStringLiteral("Сохранить как"),
                       QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters{QStringLiteral("JPEG Image File (*.jpeg)"), QStringLiteral("HTML file (*.html)")};
    dialog.setNameFilters(filters);
    dialog.selectFile(QStringLiteral("№") + QString::number(shared::currentContactId()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The index plus one is the filter of saveAs(): JPEG at 0 gives 1, HTML at 1 gives 2, so the
    // order of the list must stay. A filter not found gives 0, which saveAs() treats as JPEG.
    saveAs(dialog.selectedFiles().constFirst(), int(filters.indexOf(dialog.selectedNameFilter())) + 1);
}

bool HtmlCardWindow::saveAs(const QString& fileName, int filter)
{
    const QFileInfo chosen(fileName);
    // completeBaseName() drops the last extension only: "a.b.html" gives "a.b", while ".html"
    // gives an empty name and nothing to save under.
    if (chosen.completeBaseName().isEmpty())
        return false;
    const QString base = chosen.absoluteDir().filePath(chosen.completeBaseName());
    if (filter == 2)
        return htmlcard::saveHtml(m_html, base);
    // The whole page drawn into a picture, however long it is.
    QTextDocument* doc = wbCard->document();
    // This is the browser's own live document, so its width is remembered and put back after the
    // drawing.
    const qreal width = doc->textWidth();
    doc->setTextWidth(qMax(wbCard->viewport()->width(), 320));
    // The height follows from the width just set: a viewport 200 wide is laid out at 320, one of
    // 900 at 900. expandedTo() keeps at least one pixel each way, as an empty size would give a
    // null image.
    QImage image(doc->size().toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // A new QImage has undefined contents, and the page paints only what it holds.
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&image);
        doc->drawContents(&painter);
    }
    doc->setTextWidth(width);
    return image.save(base + QStringLiteral(".jpeg"), "JPEG");
}

void HtmlCardWindow::btnPrintClick()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        wbCard->document()->print(&printer);
}

// ---------------------------------------------------------------------------
// The batch editor

HtmlCardQueryDialog::HtmlCardQueryDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCardContSql"));
    setWindowTitle(QStringLiteral("Текст запроса"));
    auto* lay = new QVBoxLayout(this);
    memSql = new QPlainTextEdit(this);
    memSql->setObjectName(QStringLiteral("memSql"));
    lay->addWidget(memSql, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    lay->addLayout(buttons);
    resize(700, 500);
    connect(bbSave, &QPushButton::clicked, this, [this] {
        // An error leaves the dialog open with the typed text, since bbSaveClick() then throws
        // before it reaches accept().
        try {
            bbSaveClick();
        } catch (const db::DbError& e) {
            shared::showMessage(shared::dbErrorText(e));
        }
    });
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
}

void HtmlCardQueryDialog::prepareOnShow()
{
    // Must be called before exec(), as the constructor leaves the editor empty. A blank stored
    // text shows the default batch, the same rule as in buildPage(); the default is not stored
    // until the user saves.
    runCommand([this] {
        db::Connection& conn = session::connection();
        const QString stored = htmlcard::storedBatch(conn);
        memSql->setPlainText(stored.trimmed().isEmpty() ? shared::defaultBrowserQuery() : stored);
    });
}

void HtmlCardQueryDialog::bbSaveClick()
{
    // A blank text may be saved too: buildPage() and prepareOnShow() then fall back to the default
    // batch. accept() stands last, so the dialog closes as accepted only when the storing did not
    // throw.
    htmlcard::storeBatch(session::connection(), memSql->toPlainText());
    accept();
}

void installHtmlCard()
{
    IMainWindow::registerWindow(QStringLiteral("HtmlCardWindow"), [] { HtmlCardWindow::run(); });
}
