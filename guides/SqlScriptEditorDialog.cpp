/*
 * Edits the text of one SQL script and writes it to the table that belongs to the script's kind,
 * without running it. A static opener builds a modal window, sets scriptKind and the key fields,
 * fills the memo and calls showKind(); the banner, the help and the save all depend on the kind.
 * Saving converts the text to its stored form, tries an update and inserts a row when nothing was
 * updated.
 */
#include "guides/SqlScriptEditorDialog.h"
#include "guides/GuideWindowKit.h"

#include "platform/db/Query.h"
#include "shell/ShowDbError.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QVBoxLayout>

// Callers compare the result with QDialog::Accepted, so a replacement has to return a dialog code.
std::function<int(QDialog*)> guidewindows::runModal = [](QDialog* d) { return d->exec(); };

namespace {

const QString kScriptHelpClose = QStringLiteral(
    "Реакция на попытку закрытия определяется итоговым оператором select состоящим из трех значений:\r"
    " в первой колонке 1 - если показывать предупреждение, 0 - не показывать\r"
    " во второй колонке текст предупреждения (или пустые кавычки)\r"
    " в третьей колонке 1 - если закрывать картоку и 0 - если не закрывать");
const QString kScriptHelpPlaceholders = QStringLiteral(
    "Пояснение:\r_NUMBER_CONTACTS_ текущий номер контакта\r_ID_USER_ номер текущего пользователя\r"
    "_ID_PAGE_NUMBER_ номер строки в закладке\r_PAGE_NAME_ таблица соответствующая закладке\r"
    "_COLUMN_NAME_ столбец в закладке\rВозвращаемое  значение Refresh=1 - переоткрыть закладку");

} // namespace

SqlScriptEditorDialog::SqlScriptEditorDialog(db::Connection& cn, QWidget* parent) : QDialog(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("frmGuideSqlScript"));
    setWindowTitle(QStringLiteral("SQL-скрипт"));
    resize(345, 249);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setAutoFillBackground(true);
    pnlTop->setStyleSheet(QStringLiteral("background-color: rgb(27, 169, 126);"));
    auto* tl = new QHBoxLayout(pnlTop);
    lblTop = new QLabel(QStringLiteral("Скрипт на попытку закрытия карточки"), pnlTop);
    lblTop->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    tl->addWidget(lblTop);
    pnlTop->hide();
    root->addWidget(pnlTop);
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo"));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    root->addWidget(memo, 1);
    // Typing or pasting beyond the limit is refused: the text stays as it was.
    auto kept = std::make_shared<QString>();
    // kept holds the last text within the limit and is shared because the lambda outlives the
    // constructor. Pasting 10 characters into 3995 gives 4005, so the whole paste is dropped and
    // the 3995 come back.
    connect(memo, &QPlainTextEdit::textChanged, this, [this, kept] {
        const QString now = memo->toPlainText();
        if (now.size() <= maxLength) {
            *kept = now;
            return;
        }
        // Without the blocker setPlainText would emit textChanged and enter this handler again.
        // setPlainText also resets the cursor to the start, hence the move to the end.
        const QSignalBlocker block(memo);
        memo->setPlainText(*kept);
        memo->moveCursor(QTextCursor::End);
    });
    auto* bottom = new QHBoxLayout;
    btnHelp = new QPushButton(QStringLiteral("?"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    bottom->addWidget(btnHelp);
    addGuideButtons(this, bottom, bbSave, "bbSave", QStringLiteral("Сохранить"), bbNone, "bbNone", QStringLiteral("Отмена"));
    root->addLayout(bottom);
    connect(bbSave, &QPushButton::clicked, this, [this] { showingDbError([this] { bbSaveClick(); }); });
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &SqlScriptEditorDialog::btnHelpClick);
    shared::restoreWindowPlace(this);
}

void SqlScriptEditorDialog::setScript(const QString& text)
{
    // The cut comes first because the textChanged handler refuses a longer text as a whole: 4500
    // characters set in a new window would leave the memo empty.
    memo->setPlainText(text.left(maxLength));
}

QString SqlScriptEditorDialog::script() const
{
    return memo->toPlainText();
}

void SqlScriptEditorDialog::showKind()
{
    pnlTop->setVisible(scriptKind == CloseScript);
}

// accept(), reject() and the window's close button all end here, so the place is saved whichever
// way the editor closes.
void SqlScriptEditorDialog::done(int result)
{
    pnlTop->hide();
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

QString SqlScriptEditorDialog::storedForm(const QString& text)
{
    // Trimming first keeps the result stable: stored text ends with a line break, and saving it
    // again would otherwise add an empty line each time.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QString();
    // The pair stands first in the pattern so that CR LF counts as one break. "a\r\n\r\nb" splits
    // into "a", "" and "b" and becomes "a\r\n\r\nb\r\n", with the blank line kept.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QString out;
    for (const QString& line : t.split(breaks))
        out += line + QStringLiteral("\r\n");
    return out;
}

void SqlScriptEditorDialog::bbSaveClick()
{
    const QString text = storedForm(memo->toPlainText());
    db::Transaction tr(m_cn);
    db::Query upd(m_cn);
    db::Query ins(m_cn);
    // Each kind has its own table and key, and its update and insert must name the same ones. When
    // a key has several rows only the one with the lowest id is rewritten, which is also the row
    // editValueScript reads.
    switch (scriptKind) {
    case CloseScript:
        upd.setSQL(QStringLiteral("update Contacts_SqlScript set SQL_SCRIPT=:@s where id=(select min(id) from "
                                  "Contacts_SqlScript where Event='FormCloseQuery')"));
        ins.setSQL(QStringLiteral("insert into Contacts_SqlScript (Event, SQL_SCRIPT) values ('FormCloseQuery', :@s)"));
        break;
    case ValueScript:
        upd.setSQL(QStringLiteral("update MultiGuide_SqlScript set SQL_SCRIPT=:@s where id=(select min(id) from "
                                  "MultiGuide_SqlScript where id_MultiGuide=:@k)"));
        upd.setParam(QStringLiteral("k"), guideValueId);
        ins.setSQL(QStringLiteral("insert into MultiGuide_SqlScript (id_MultiGuide, SQL_SCRIPT) values (:@k, :@s)"));
        ins.setParam(QStringLiteral("k"), guideValueId);
        break;
    default:
        upd.setSQL(QStringLiteral("update Page_SqlScript set SQL_SCRIPT=:@s where id=(select min(id) from "
                                  "Page_SqlScript where TableName=:@t and ColumnName=:@c)"));
        upd.setParam(QStringLiteral("t"), tableName);
        upd.setParam(QStringLiteral("c"), columnName);
        ins.setSQL(QStringLiteral("insert into Page_SqlScript (TableName, ColumnName, SQL_SCRIPT) values (:@t, :@c, :@s)"));
        ins.setParam(QStringLiteral("t"), tableName);
        ins.setParam(QStringLiteral("c"), columnName);
        break;
    }
    upd.setParam(QStringLiteral("s"), text);
    // Zero changed rows means that the key has no row yet. Both statements run before the single
    // commit, and accept() is reached only after it.
    if (upd.execSQL() == 0) {
        ins.setParam(QStringLiteral("s"), text);
        ins.execSQL();
    }
    tr.commit();
    accept();
}

void SqlScriptEditorDialog::btnHelpClick()
{
    shared::showMessage(scriptKind == CloseScript ? kScriptHelpClose : kScriptHelpPlaceholders);
}

bool SqlScriptEditorDialog::editValueScript(db::Connection& cn, qint64 valueId, QWidget* parent)
{
    if (valueId <= 0)
        return false;
    // The row is added before the window opens, so cancelling does not take it away. The "not
    // exists" test leaves an existing script alone, and k is bound once for both of its places.
    db::Query ensure(cn, QStringLiteral("insert into MultiGuide_SqlScript (id_MultiGuide, SQL_SCRIPT) select :@k, '' "
                                        "where not exists (select 1 from MultiGuide_SqlScript where id_MultiGuide=:@k)"));
    ensure.setParam(QStringLiteral("k"), valueId);
    ensure.execSQL();
    db::Query q(cn, QStringLiteral("select SQL_SCRIPT from MultiGuide_SqlScript where id_MultiGuide=:@k order by id limit 1"));
    q.setParam(QStringLiteral("k"), valueId);
    q.open();
    SqlScriptEditorDialog w(cn, parent);
    w.scriptKind = ValueScript;
    w.guideValueId = valueId;
    w.setScript(q.valueOrNull(QStringLiteral("SQL_SCRIPT")).toString());
    w.showKind();
    return guidewindows::runModal(&w) == QDialog::Accepted;
}

bool SqlScriptEditorDialog::editColumnScript(db::Connection& cn, const QString& table, const QString& columnKey,
                                          const QString& script, QWidget* parent)
{
    // The current text comes from the caller; nothing is read here. columnKey is stored as
    // ColumnName exactly as given.
    SqlScriptEditorDialog w(cn, parent);
    w.scriptKind = ColumnScript;
    w.tableName = table;
    w.columnName = columnKey;
    w.setScript(script);
    w.showKind();
    return guidewindows::runModal(&w) == QDialog::Accepted;
}

bool SqlScriptEditorDialog::editCloseScript(db::Connection& cn, const QString& script, QWidget* parent)
{
    SqlScriptEditorDialog w(cn, parent);
    w.scriptKind = CloseScript;
    w.setScript(script);
    w.showKind();
    return guidewindows::runModal(&w) == QDialog::Accepted;
}
