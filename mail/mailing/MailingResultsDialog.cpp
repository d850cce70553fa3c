/*
 * Shows one mailing session as two lists, the addresses reached and those not sent, and lets the
 * user go on from them with new filters, corrected addresses, a workbook or a resend. openWindow
 * sets the session, subject and task before prepareOnShow fills both models; the other actions
 * work from these models and so see the lists as last loaded. A corrected address and a resend
 * that reports back lead to prepareOnShow again. Window size, panel width and grid layouts are
 * kept in the registry and stored once, on whichever closing path comes first.
 */
#include "mail/mailing/MailingResultsDialog.h"

#include "mail/mailing/MailingRun.h"
#include "mail/mailing/MailingResultsJournalWindow.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Environment.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>
#include <QUuid>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Serves both as the window's object name and as its registry key; the two grids keep their
// layouts in subkeys of it.
const QString kResMassKey = QStringLiteral("frmResMass");
// These captions are also column names: the queries in prepareOnShow use the same texts as
// aliases, so both have to change together or the columns stay hidden.
const QString kResAddress = QStringLiteral("Адрес");
const QString kResDate = QStringLiteral("Дата");
const QString kResNoContact = QStringLiteral("Нет в контактах");

// A value as a quoted SQL literal (its quotes doubled), as the filter engine reads it.
QString resMassLiteral(const QString& text)
{
    QString s = text;
    // o'neil becomes 'o''neil'; with a single quote the literal would end after the o.
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString resMassCellText(const QVariant& value)
{
    QString s = datecodec::displayText(value);
    // The pair goes first, so that a CR LF gives one blank and not two. Line breaks and tabs must
    // not reach a workbook cell.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return s.trimmed();
}

QWidget* resMassPanel(const char* name, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QPushButton* resMassButton(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

void resMassColumns(GridView* grid, const QStringList& shown)
{
    // Has to run after restoreLayout, since it sets the visibility of all columns anew, whatever
    // the stored layout says.
    for (int c = 0; c < grid->sourceModel()->columnCount(); ++c)
        grid->setColumnVisible(c, shown.contains(grid->columnName(c)));
    const int address = grid->columnByName(kResAddress);
    // The footer shows the number of addresses in the list.
    grid->gridModel()->setFooterSummary(address, SummaryKind::Count);
    grid->setFooterVisible(true);
}

} // namespace

MailingResultsDialog::MailingResultsDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(kResMassKey);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Результаты рассылки"));
    setMinimumSize(650, 400);
    const NamedString strings[] = {
        {&strrsNumber, "№ ", "No. "},
        {&strrsNeotpr, "неотправленные по рассылке", "unsent of the mailing"},
        {&strrsReport, "Отчет", "Report"},
        {&strrsUser, "Пользователь", "User"},
        {&strrsDate, "Дата", "Date"},
        {&strrsExcel, "неотправленные в Excel", "unsent to Excel"},
        {&strrsOO, "неотправленные в OO", "unsent to OO"},
        {&strsNewFilter1, "Создан новый фильтр с адресами не попавшими в рассылку:", "A filter of the unsent addresses was made:"},
        {&strsNewFilter2, "Проверьте фильтр и создайте задачу для повторной рассылки с этими адресами.",
         "Check the filter and make a mailing to these addresses."},
        {&strsNewFilter3, "Создан новый фильтр с адресами попавшими в рассылку:", "A filter of the reached addresses was made:"},
        {&strsNewFilter4, "Проверьте фильтр и создайте нужную задачу.", "Check the filter and make the mailing you need."},
    };
    applyNamedStrings(strings);

    auto* root = new QVBoxLayout(this);
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    pnlLeft = resMassPanel("pnlLeft", splitter);
    auto* left = new QVBoxLayout(pnlLeft);
    left->addWidget(new QLabel(QStringLiteral("Успешно отправленые "), pnlLeft));
    mailingGrid = new GridView(pnlLeft);
    mailingGrid->setObjectName(QStringLiteral("dxDbGrid"));
    left->addWidget(mailingGrid, 1);
    ppYes = resMassPanel("ppYes", pnlLeft);
    auto* yes = new QHBoxLayout(ppYes);
    bbSuccess = resMassButton("bbSuccess", QStringLiteral("Создать фильтр"), ppYes);
    yes->addWidget(bbSuccess);
    yes->addStretch();
    left->addWidget(ppYes);
    auto* pnlRight = resMassPanel("pnlRight", splitter);
    auto* right = new QVBoxLayout(pnlRight);
    right->addWidget(new QLabel(QStringLiteral("Не отправленые"), pnlRight));
    unsentGrid = new GridView(pnlRight);
    unsentGrid->setObjectName(QStringLiteral("dxDBGridDer"));
    right->addWidget(unsentGrid, 1);
    ppNo = resMassPanel("ppNo", pnlRight);
    auto* no = new QHBoxLayout(ppNo);
    btnFilter = resMassButton("btnFilter", QStringLiteral("Создать фильтр"), ppNo);
    bbToSend = resMassButton("bbToSend", QStringLiteral("Повторная отправка"), ppNo);
    no->addWidget(btnFilter);
    no->addWidget(bbToSend);
    no->addStretch();
    right->addWidget(ppNo);
    splitter->addWidget(pnlLeft);
    splitter->addWidget(pnlRight);
    root->addWidget(splitter, 1);
    auto* bottom = new QHBoxLayout;
    // The caption stays empty until prepareOnShow knows which spreadsheet program is installed.
    bbToExcel = resMassButton("bbToExcel", QString(), this);
    bbNone = resMassButton("bbNone", QStringLiteral("Выход"), this);
    bottom->addWidget(bbToExcel);
    bottom->addStretch();
    bottom->addWidget(bbNone);
    root->addLayout(bottom);
    successModel = new db::ResultModel(this);
    unsentModel = new db::ResultModel(this);

    // Unsent addresses that no contact holds are drawn red; the check column shows a mark.
    unsentGrid->setCellStyleHook([this](GridView::CellStyle& cell) {
        // Cells without a row in the model, such as row -1, keep their normal look; reading a flag
        // for them would go outside the result.
        if (cell.sourceRow < 0 || cell.sourceRow >= unsentModel->rowCount())
            return;
        const bool noContact = unsentModel->value(cell.sourceRow, QStringLiteral("FlagError")).toInt() != 0;
        // A selected cell keeps its selection colour, so the current row stays visible among red
        // ones.
        if (noContact && !cell.selected)
            cell.background = QColor(Qt::red);
        // The column holds the raw flag; only its drawn text is replaced, by the mark or by
        // nothing.
        if (unsentGrid->columnName(cell.column) == kResNoContact)
            cell.text = noContact ? QStringLiteral("✔") : QString();
    });
    connect(bbSuccess, &QPushButton::clicked, this, [this] { showingDbError([this] { createFilter(false); }); });
    connect(btnFilter, &QPushButton::clicked, this, [this] { showingDbError([this] { createFilter(true); }); });
    connect(bbToSend, &QPushButton::clicked, this, &MailingResultsDialog::bbToSendClick);
    connect(bbToExcel, &QPushButton::clicked, this, &MailingResultsDialog::bbToExcelClick);
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    connect(unsentGrid->view(), &QTreeView::doubleClicked, this, [this] {
        const int row = unsentGrid->currentSourceRow();
        if (row >= 0)
            showingDbError([this, row] { correctAddress(row); });
    });

    // The window gets its size before the splitter is set, because the right panel's share is
    // computed from width().
    loadJournalWindowSize(this, 650, 500);
    Registry reg(kResMassKey);
    if (reg.readString(QStringLiteral("WidthInspector")).isEmpty())
        reg.writeString(QStringLiteral("WidthInspector"), QStringLiteral("325"));
    const int inspector = reg.readString(QStringLiteral("WidthInspector")).toInt();
    // The right panel gets what the left one leaves, but at least 100: with 600 stored and a
    // window 650 wide, it asks for 100 and not 50.
    splitter->setSizes({inspector, qMax(100, width() - inspector)});
}

MailingResultsDialog* MailingResultsDialog::openWindow(qint64 sessionId, const QString& taskSubject, int taskId)
{
    // An open window is reused and switched to the new session; a second one is not made.
    MailingResultsDialog* dialog = instance();
    if (!dialog)
        dialog = new MailingResultsDialog;
    // prepareOnShow reads these members, so they have to be set before it runs.
    dialog->mailingSessionId = sessionId;
    dialog->sessionTaskSubject = taskSubject.trimmed();
    dialog->openTaskId = taskId;
    // The dialog deletes itself when closed. Should that happen before showingDbError returns, the
    // caller gets null and not a dangling pointer.
    QPointer<MailingResultsDialog> w = dialog;
    showingDbError([w] { w->prepareOnShow(); });
    return w;
}

void MailingResultsDialog::prepareOnShow()
{
    db::Connection& conn = session::connection();
    // A session without its planned list gets it from its filter's latest result.
    db::Query planned(conn, QStringLiteral("select count(id) as KOL from joPostFilterSession where id_session=:@s"));
    // The planned list is filled only when it is empty, so later reloads do not add the addresses
    // again.
    if (planned.bind(QStringLiteral("s"), mailingSessionId).run().fieldByName(QStringLiteral("KOL")).toInt() == 0) {
        // The task stores the display name of its mail field; this finds the contacts column
        // behind it.
        db::Query f(conn, QStringLiteral("select Field from field_name where Field_Name in"
                                         " (select FieldMail from sheduler_task where id_task=:@t) limit 1"));
        const QString column = f.bind(QStringLiteral("t"), openTaskId).run().valueOrNull(QStringLiteral("Field")).toString().trimmed();
        db::Query fn(conn, QStringLiteral("select id_filtersname as FN from SHEDULER_FILRERS"
                                          " where id_sheduler in (select id from sheduler where id_task=:@t) limit 1"));
        const int filter = fn.bind(QStringLiteral("t"), openTaskId).run().valueOrNull(QStringLiteral("FN")).toInt();
        // A column name cannot be a bound value, so it is put into the text through quoteIdent, in
        // lower case because PostgreSQL folds unquoted names that way. Without a known column
        // nothing is inserted and the planned list stays empty.
        if (!column.isEmpty())
            db::Query(conn, QStringLiteral("insert into joPostFilterSession (Postmail, id_session, Curdate, Id_shedulerTask)"
                                           " select c.%1::varchar, :@s, localtimestamp, :@t from Filters_Result fr, contacts c"
                                           " where fr.id_contacts = c.id_contacts and fr.id_filters = :@f"
                                           " and fr.crm_session = FilterResultSession() order by fr.id")
                                .arg(db::Connection::quoteIdent(column.toLower())))
                .bind(QStringLiteral("s"), mailingSessionId).bind(QStringLiteral("t"), qint64(openTaskId)).bind(QStringLiteral("f"), filter)
                .execSQL();
    }

    // Two columns are given captions for display; the plain ones, such as postmail, stay hidden in
    // the model for createFilter.
    db::Query yes(conn, QStringLiteral("select postmail as \"Адрес\", curdate as \"Дата\", id, id_session, id_user, curdate, postmail"
                                       " from joPostContacts where id_session=:@s and Successful=1 order by id"));
    yes.bind(QStringLiteral("s"), mailingSessionId).open();
    successModel->setResult(yes.result());
    mailingGrid->setModel(successModel);
    // The stored layout is applied at the first load only; later reloads would otherwise undo what
    // the user has changed since.
    if (!m_layoutRestored)
        mailingGrid->restoreLayout(kResMassKey + QStringLiteral("\\dxDbGrid"));
    resMassColumns(mailingGrid, {kResAddress, kResDate});

    // Taken before the model gets its new result, because row numbers may shift while ids stay. 0
    // stands for no current row.
    const int current = unsentModel->rowCount() > 0 && unsentGrid->currentSourceRow() >= 0
                            ? unsentModel->value(unsentGrid->currentSourceRow(), QStringLiteral("id")).toInt()
                            : 0;
    // The star keeps id, postmail and FlagError under their own names, by which the cell hook, the
    // correction and the filter read them.
    db::Query no(conn, QStringLiteral("select postmail as \"Адрес\", curdate as \"Дата\", FlagError as \"Нет в контактах\", *"
                                      " from SELECT_JOURNAL_NOSEND(:@s, :@u) order by id"));
    no.bind(QStringLiteral("s"), mailingSessionId).bind(QStringLiteral("u"), currentUserId).open();
    unsentModel->setResult(no.result());
    unsentGrid->setModel(unsentModel);
    if (!m_layoutRestored)
        unsentGrid->restoreLayout(kResMassKey + QStringLiteral("\\dxDBGridDer"));
    // Set only after both grids have been restored, since both test it.
    m_layoutRestored = true;
    resMassColumns(unsentGrid, {kResAddress, kResDate, kResNoContact});
    // Goes back to the row that was current before the reload; when its id is gone, nothing is
    // chosen here.
    for (int r = 0; r < unsentModel->rowCount(); ++r)
        if (unsentModel->value(r, QStringLiteral("id")).toInt() == current)
            unsentGrid->setCurrentSourceRow(r);

    const bool unsent = unsentModel->rowCount() > 0;
    bbToExcel->setVisible(unsent);
    btnFilter->setVisible(unsent);
    // Hiding the panel takes the resend button with it, so there is no resend without unsent rows.
    ppNo->setVisible(unsent);
    ppYes->setVisible(successModel->rowCount() > 0);
    if (shared::excelInstalled()) {
        bbToExcel->setText(strrsExcel);
    } else if (shared::officeSuiteInstalled()) {
        bbToExcel->setText(strrsOO);
    } else {
        // Comes after the visibility by rows and overrides it: with neither program the button is
        // hidden even when there are unsent addresses.
        bbToExcel->hide();
    }
}

// Makes a filter with one "=" condition for each address of the chosen list, joined by "or".
// Returns the new filter's id, or 0 when the mail field is unknown or the list is empty.
int MailingResultsDialog::createFilter(bool unsent)
{
    db::Connection& conn = session::connection();
    // Session 42 without a subject gives "42_Errors_{...}" for the unsent list. The UUID keeps
    // filters made repeatedly from one session apart.
    const QString name = (sessionTaskSubject.isEmpty() ? QString::number(mailingSessionId) : sessionTaskSubject)
                         + (unsent ? QStringLiteral("_Errors_") : QStringLiteral("_Successfull_"))
                         + QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    // Eng is the technical name of the mail field and Rus its display name; a condition stores
    // both, so both are needed.
    db::Query field(conn, QStringLiteral("SELECT  Field as Eng, Field_Name as Rus\nFROM FIELD_NAME where Field in\n"
                                         "(SELECT Field FROM POST_FIELD limit 1)"));
    field.open();
    const QString eng = field.valueOrNull(QStringLiteral("Eng")).toString().trimmed();
    const QString rus = field.valueOrNull(QStringLiteral("Rus")).toString().trimmed();
    db::ResultModel* list = unsent ? unsentModel : successModel;
    if (eng.isEmpty() || rus.isEmpty() || list->rowCount() == 0)
        return 0;
    int id = 0;
    {
        // The filter, its conditions and its step row are committed together; an exception on the
        // way skips the commit.
        db::Transaction tr(conn);
        db::Query create(conn, QStringLiteral("exec CREATE_FILTERS :@name, :@id_user"));
        // The column called FilterName is read as a number and used below as id_filtersname.
        id = create.bind(QStringLiteral("name"), name).bind(QStringLiteral("id_user"), currentUserId).run()
                 .fieldByName(QStringLiteral("FilterName")).toInt();
        // This is only the text stored as andfield: read from the table for unsent addresses,
        // fixed for the others. The operator in andfield_real is "or" in both cases.
        QString andField = QStringLiteral("ИЛИ (одно из условий)");
        if (unsent)
            andField = db::Query(conn, QStringLiteral("select name from FILTERS_OPERATION where id=2")).run()
                           .valueOrNull(QStringLiteral("name")).toString();
        // One query object is bound again for each address. The parameter cr fills two columns, so
        // the shown and the real value are the same quoted literal.
        db::Query ins(conn, QStringLiteral(
            "insert into filters (id_filtersname, field_name, ifing, cr, andfield, id_step, id_user, field_realname,"
            " field_realifing, andfield_real, field_crreal) values (:@id_filtersname, :@field_name, 1, :@cr, :@andfield,"
            " :@id_step, :@id_user, :@field_realname, '=', 'or', :@cr)"));
        int step = 1;
        for (int r = 0; r < list->rowCount(); ++r) {
            const QString value = resMassLiteral(list->value(r, QStringLiteral("postmail")).toString());
            ins.bind(QStringLiteral("id_filtersname"), id).bind(QStringLiteral("field_name"), rus).bind(QStringLiteral("cr"), value)
                .bind(QStringLiteral("andfield"), andField).bind(QStringLiteral("id_step"), step)
                .bind(QStringLiteral("id_user"), currentUserId).bind(QStringLiteral("field_realname"), eng)
                .execSQL();
            // Four conditions share a step: of 10 addresses, rows 0 to 3 get step 1, rows 4 to 7
            // step 2 and rows 8 and 9 step 3.
            if ((r + 1) % 4 == 0)
                ++step;
        }
        // Written after the loop because it takes the step number the loop ended with, 3 for those
        // 10 addresses.
        db::Query(conn, QStringLiteral("insert into Filters_Step (id_filtersname, id_tree, id_step) values (:@id, -1, :@step)"))
            .bind(QStringLiteral("id"), id).bind(QStringLiteral("step"), step).execSQL();
        tr.commit();
    }
    const QChar cr = QLatin1Char('\r');
    // Shown after the transaction's block has ended, so no transaction stays open while the user
    // reads the message.
    shared::showMessage((unsent ? strsNewFilter1 : strsNewFilter3) + cr + name + cr + cr
                                + (unsent ? strsNewFilter2 : strsNewFilter4));
    return id;
}

void MailingResultsDialog::correctAddress(int row)
{
    if (row < 0 || row >= unsentModel->rowCount())
        return;
    // The old address is needed twice: as the text offered for editing and as the key of both
    // updates.
    const QString old = unsentModel->value(row, QStringLiteral("postmail")).toString();
    QString value;
    if (!showInputQueryDefault(QStringLiteral("Почтовый адрес"), QStringLiteral("Введите адрес:"), old, value))
        return;
    db::Connection& conn = session::connection();
    // Both tables change under one commit, so the planned list and the journal cannot disagree
    // about an address. The match ignores case and outer blanks and names no session, so rows of
    // other sessions with this address change too. The right-hand sides of an UPDATE see the old
    // row: the case compares the new address with the old one, and keeps ReplyCode only when they
    // are equal.
    db::Transaction tr(conn);
    // A changed address is one no server has refused yet: the resend tries it.
    for (const char* set : {"joPostFilterSession set Postmail=:@NewPostmail",
                            "joPostContacts set ReplyCode = case when Postmail = :@NewPostmail then ReplyCode end, "
                            "Postmail=:@NewPostmail"})
        db::Query(conn, QStringLiteral("update %1 where lower(trim(Postmail)) = lower(trim(:@OldPostmail))")
                            .arg(QLatin1String(set)))
            .bind(QStringLiteral("NewPostmail"), value).bind(QStringLiteral("OldPostmail"), old).execSQL();
    tr.commit();
    // prepareOnShow returns to the row that is current when it starts, so the corrected one is
    // made current first.
    unsentGrid->setCurrentSourceRow(row);
    prepareOnShow();
}

void MailingResultsDialog::exportUnsent(const QString& path, bool ods)
{
    // The visible columns in their displayed order, so the workbook follows the arrangement the
    // user sees.
    QList<int> columns;
    for (int c : unsentGrid->columnsInOrder())
        if (unsentGrid->isColumnVisible(c))
            columns << c;
    sheet::Workbook book;
    sheet::Sheet sh;
    sh.name = QStringLiteral("Unsent");
    book.sheets << sh;
    // The list holds a copy of sh, so the filling goes through this reference. Another sheet added
    // later could move the list's storage and leave the reference dangling.
    sheet::Sheet& s = book.sheets.last();
    // For session 42 the first line reads: Отчет: "неотправленные по рассылке №42". The number
    // sign is trimmed so that no blank comes before the number.
    const QStringList titles{strrsReport + QStringLiteral(": \"") + strrsNeotpr + QLatin1Char(' ') + strrsNumber.trimmed()
                                 + QString::number(mailingSessionId) + QLatin1Char('"'),
                             strrsDate + QStringLiteral(": ") + datecodec::dateText(QDate::currentDate()),
                             strrsUser + QStringLiteral(": ") + currentUserName};
    // Rows count from 0 and the titles take 0 to 2, so one empty row precedes the captions in xlsx
    // and two in ods.
    const int captionRow = ods ? 5 : 4;
    sheet::CellFormat caption;
    caption.bold = true;
    caption.background = ods ? QColor(255, 255, 128) : QColor(0xFF, 0xFF, 0x99);
    const int captionFormat = book.formatIndex(caption);
    // The column comes first and the row second: the titles go down column 0.
    for (int i = 0; i < titles.size(); ++i)
        s.setValue(0, i, titles.at(i));
    if (!ods) {
        sheet::CellFormat title;
        title.fontColor = QColor(0x00, 0x80, 0x80);
        // Taken before size and bold are set, so the date and user lines get the colour alone,
        // while the top line gets all three.
        const int titleFormat = book.formatIndex(title);
        title.fontSize = 12;
        title.bold = true;
        s.cellRef(1, 0).format = book.formatIndex(title);
        s.cellRef(0, 0).format = s.cellRef(1, 0).format;
        s.cellRef(0, 1).format = titleFormat;
        s.cellRef(0, 2).format = titleFormat;
    }
    // Rounded up to a whole number, which the ods widths below are divided by: 3.2 would count as
    // 4.
    const double perPixel = std::ceil(shared::pixelsToMillimetres());
    for (int i = 0; i < columns.size(); ++i) {
        sheet::Cell& c = s.cellRef(i, captionRow);
        c.value = unsentGrid->columnCaption(columns.at(i)).trimmed();
        c.format = captionFormat;
        // With perPixel 4, a column 100 wide gives 100 / 4 * 1000 = 25000. Subtracting 1e-9 keeps
        // floating-point noise from lifting such a whole result to 25001. In xlsx the columns
        // share one fixed width.
        s.setColumnWidth(i, ods ? int(std::ceil(unsentGrid->columnWidth(columns.at(i)) / perPixel * 1000.0 - 1e-9))
                                : sheet::charsToWidth(20));
    }
    // Data starts right under the captions, at row 5 in xlsx and 6 in ods. Values come from the
    // model, so the contact column holds its stored flag and not the mark the grid draws.
    for (int r = 0; r < unsentModel->rowCount(); ++r)
        for (int i = 0; i < columns.size(); ++i)
            s.setValue(i, captionRow + 1 + r, resMassCellText(unsentModel->value(r, columns.at(i))));
    sheet::writeWorkbook(book, path);
}

void MailingResultsDialog::bbToExcelClick()
{
    // Without any spreadsheet program the workbook is still written, and
    // the user is told where.
    const bool excel = shared::excelInstalled() || !shared::officeSuiteInstalled();
    // The file name is made from the window title and the session number, as in "Результаты
    // рассылки 42"; the extension follows the chosen format.
    const QString path = spreadsheet::exportPath(QStringLiteral("%1 %2").arg(windowTitle()).arg(mailingSessionId),
                                                     excel ? QStringLiteral("xlsx") : QStringLiteral("ods"));
    // Override cursors are stacked, so this call needs exactly one restore on either way out.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        exportUnsent(path, !excel);
    } catch (const std::exception& e) {
        // Restored before the message, so that the user does not answer it under a wait cursor.
        QApplication::restoreOverrideCursor();
        shared::showMessage(shared::errorText(e));
        return;
    }
    QApplication::restoreOverrideCursor();
    shared::openWrittenWorkbook(path);
}

void MailingResultsDialog::bbToSendClick()
{
    MailingRun* run = MailingRun::of(mainWindow());
    if (!run)
        return;
    // The callback may come after the window has been closed and deleted; the guarded pointer is
    // null then and nothing is reloaded. Otherwise it reloads whichever session the window shows
    // by that time.
    QPointer<MailingResultsDialog> self(this);
    run->startResend(mailingSessionId, openTaskId, [self] {
        if (self)
            showingDbError([self] { self->prepareOnShow(); });
    });
}

void MailingResultsDialog::storeLayout()
{
    // One closing can pass through both closeEvent and done; the flag lets only the first of them
    // write.
    if (m_layoutStored)
        return;
    m_layoutStored = true;
    saveJournalWindowSize(this);
    // The left panel's width is what the constructor reads back as the first splitter size.
    Registry(kResMassKey).writeString(QStringLiteral("WidthInspector"), QString::number(pnlLeft->width()));
    mailingGrid->saveLayout(kResMassKey + QStringLiteral("\\dxDbGrid"));
    unsentGrid->saveLayout(kResMassKey + QStringLiteral("\\dxDBGridDer"));
}

void MailingResultsDialog::done(int result)
{
    // Layout is stored before the base call, which hides the dialog and, with WA_DeleteOnClose
    // set, leads to its deletion. Escape arrives here through reject().
    storeLayout();
    QDialog::done(result);
}

void MailingResultsDialog::closeEvent(QCloseEvent* event)
{
    // Stored first here too, while the panels still have the sizes the user gave them.
    storeLayout();
    QDialog::closeEvent(event);
}
