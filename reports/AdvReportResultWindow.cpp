/*
 * Shows the rows of a finished report run with footer totals and lets the user export them, adjust
 * columns and template, or go to a contact's card. showResult reuses or creates the window, stores
 * name and report id, fills the grid through setResult and shows it. The first show event then
 * leads to prepareOnShow, which reads the report's stored settings by that id. Design changes go
 * through bbYesClick to saveDesign and are read back by showColumn. Window geometry is common to
 * all reports, while the grid layout is kept per report.
 */
#include "reports/AdvReportResultWindow.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Environment.h"
#include "shell/FilesAndFolders.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStringDecoder>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// Export hook that is set from outside; while it is empty, bbSaveClick exports nothing.
std::function<void(AdvReportResultWindow*, bool)> AdvReportResultWindow::exportToOffice;

namespace {

const QString arwNoCard = QStringLiteral("Нет привязки к карточке.");

// The run's rows under the captions of the run's columns; the column names
// stay the grid's keys (layouts, visibility).
class ArwResultModel : public db::ResultModel {
public:
    // Takes the columns by value and keeps its own list, so the model does not depend on the
    // lifetime of the run result.
    ArwResultModel(QList<advreport::ResultColumn> columns, QObject* parent)
        : db::ResultModel(parent), m_columns(std::move(columns))
    {
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Sections beyond the run's column list fall through to the base model, so a result with
        // more fields than described columns still has headers.
        if (o == Qt::Horizontal && section >= 0 && section < m_columns.size()) {
            if (role == Qt::DisplayRole)
                return m_columns[section].caption;
            if (role == Qt::UserRole)
                return m_columns[section].name;
        }
        return db::ResultModel::headerData(section, o, role);
    }

private:
    QList<advreport::ResultColumn> m_columns;
};

// Captions are stored trimmed in AdvReportColumnsVisible, so the run's captions have to be trimmed
// in the same way before comparing.
QString arwTrimCaption(const QString& caption)
{
    return caption.trimmed();
}

} // namespace

// Builds the widgets and restores the geometry. Nothing here depends on a particular report; that
// part waits for prepareOnShow, when openReportId is known.
AdvReportResultWindow::AdvReportResultWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmAdvResultat"));
    setWindowTitle(QStringLiteral("Результат"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* root = new QVBoxLayout(this);
    pnlReportName = new QLabel(QStringLiteral("Отчет"), this);
    pnlReportName->setObjectName(QStringLiteral("pnlReportName"));
    pnlReportName->setAlignment(Qt::AlignCenter);
    root->addWidget(pnlReportName);

    auto* bar = new QToolBar(this);
    tbVisible = new QToolButton(bar);
    tbVisible->setObjectName(QStringLiteral("tbVisible"));
    tbVisible->setText(QStringLiteral("Настройка"));
    tbVisible->setToolTip(QStringLiteral("Настройка шаблона и столбцов"));
    tbTemplateJournal = new QToolButton(bar);
    tbTemplateJournal->setObjectName(QStringLiteral("tbTemplateJournal"));
    tbTemplateJournal->setText(QStringLiteral("Журнал"));
    tbTemplateJournal->setToolTip(QStringLiteral("Журнал использования отчета"));
    bar->addWidget(tbVisible);
    bar->addWidget(tbTemplateJournal);
    root->addWidget(bar);
    connect(tbVisible, &QToolButton::clicked, this, &AdvReportResultWindow::tbVisibleClick);
    connect(tbTemplateJournal, &QToolButton::clicked, this, &AdvReportResultWindow::tbTemplateJournalClick);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter"));
    root->addWidget(splitter, 1);
    auto* left = new QWidget(splitter);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    resultGrid = new GridView(left);
    resultGrid->setObjectName(QStringLiteral("DBGridResultat"));
    resultGrid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultGrid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ll->addWidget(resultGrid, 1);
    pmGrid = new QMenu(this);
    pmCart = pmGrid->addAction(QStringLiteral("Перейти к карточке"));
    pmCart->setObjectName(QStringLiteral("pmCart"));
    onTriggered(pmCart, this, &AdvReportResultWindow::pmCartClick);
    resultGrid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(resultGrid->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmGrid->popup(resultGrid->view()->viewport()->mapToGlobal(at)); });
    // A double click does the same as the context menu's command.
    connect(resultGrid->view(), &QAbstractItemView::doubleClicked, this, [this] { pmCartClick(); });
    resultGrid->setCellStyleHook([](GridView::CellStyle& cell) {
        // Dates of 1900 and before (empty dates of older data) are drawn empty.
        const QVariant v = cell.index.data(Qt::EditRole);
        // The typed value is tested rather than the text: 30.12.1899 is drawn empty, 01.01.1901 is
        // shown. An invalid date has year 0 and is drawn empty too. The data itself is not
        // changed.
        if (v.typeId() == QMetaType::QDateTime && v.toDateTime().date().year() <= 1900)
            cell.text.clear();
        else if (v.typeId() == QMetaType::QDate && v.toDate().year() <= 1900)
            cell.text.clear();
    });

    pnlAsText = new QWidget(left);
    pnlAsText->setObjectName(QStringLiteral("pnlAsText"));
    auto* al = new QHBoxLayout(pnlAsText);
    al->setContentsMargins(0, 0, 0, 0);
    cbAsText = new QCheckBox(QStringLiteral("Преобразовать ячейки отчета Excel из общего в текстовый формат"), pnlAsText);
    cbAsText->setObjectName(QStringLiteral("cbAsText"));
    al->addWidget(cbAsText);
    ll->addWidget(pnlAsText);
    // clicked is emitted for user actions and not for setChecked, so loading the stored state does
    // not write it back.
    connect(cbAsText, &QCheckBox::clicked, this, &AdvReportResultWindow::cbAsTextClick);

    pnlDesign = new QWidget(splitter);
    pnlDesign->setObjectName(QStringLiteral("pnlDesign"));
    auto* dl = new QVBoxLayout(pnlDesign);
    dl->addWidget(new QLabel(QStringLiteral("Шаблон:"), pnlDesign));
    edTemplate = new QLineEdit(pnlDesign);
    edTemplate->setObjectName(QStringLiteral("edTemplate"));
    QAction* pick = edTemplate->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    pick->setObjectName(QStringLiteral("edTemplateButton"));
    onTriggered(pick, this, &AdvReportResultWindow::edTemplateButtonClick);
    dl->addWidget(edTemplate);
    dl->addWidget(new QLabel(QStringLiteral("Первая ячейка:"), pnlDesign));
    edCell = new QLineEdit(pnlDesign);
    edCell->setObjectName(QStringLiteral("edCell"));
    dl->addWidget(edCell);
    dl->addWidget(new QLabel(QStringLiteral("Ячейка начала подписи:"), pnlDesign));
    edCell2 = new QLineEdit(pnlDesign);
    edCell2->setObjectName(QStringLiteral("edCell2"));
    dl->addWidget(edCell2);
    dl->addWidget(new QLabel(QStringLiteral("Показать столбцы:"), pnlDesign));
    listView = new QListWidget(pnlDesign);
    listView->setObjectName(QStringLiteral("ListView"));
    dl->addWidget(listView, 1);
    bbYes = new QPushButton(QStringLiteral("Сохранить"), pnlDesign);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    dl->addWidget(bbYes);
    connect(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
    pnlDesign->hide();

    auto* buttons = new QHBoxLayout;
    root->addLayout(buttons);
    buttons->addStretch();
    bbSave = new QPushButton(QStringLiteral("Excel"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbSave);
    buttons->addWidget(bbClose);
    connect(bbSave, &QPushButton::clicked, this, &AdvReportResultWindow::bbSaveClick);
    connect(bbClose, &QPushButton::clicked, this, &QWidget::close);

    Registry reg(QStringLiteral("frmAdvResultat"));
    // Reads a number stored as text. When the value is missing or is not a number, the default is
    // written to the registry and used: "abc" under WidthForm becomes "400".
    auto number = [&reg](const char* name, const char* fallback) {
        const QString key = QString::fromLatin1(name);
        bool ok = false;
        int v = reg.readString(key).toInt(&ok);
        if (!reg.valueExists(key) || !ok) {
            reg.writeString(key, QString::fromLatin1(fallback));
            v = QString::fromLatin1(fallback).toInt();
        }
        return v;
    };
    // The lower limits keep a tiny stored size from giving an unusable window: a stored width of
    // 20 opens as 200.
    resize(qMax(200, number("WidthForm", "400")), qMax(150, number("HeightForm", "500")));
    const int design = qMax(50, number("WidthPnlDesign", "150"));
    // The grid gets what the design panel leaves: a width of 500 with a panel of 150 gives 350,
    // and never less than 50.
    splitter->setSizes({qMax(50, width() - design), design});
    bool okTop = false, okLeft = false;
    const int top = reg.readInteger(QStringLiteral("Top"), &okTop);
    const int leftPos = reg.readInteger(QStringLiteral("Left"), &okLeft);
    // The window is moved only when both coordinates could be read; otherwise its placement is
    // left to the system.
    if (okTop && okLeft)
        move(leftPos, top);
}

db::Connection& AdvReportResultWindow::conn() const
{
    return session::connection();
}

// The key contains the report id, so each report has its own column layout: report 12 uses
// frmAdvResultatITEMTag\12.
QString AdvReportResultWindow::layoutKey() const
{
    return QStringLiteral("frmAdvResultatITEMTag\\%1").arg(openReportId);
}

AdvReportResultWindow* AdvReportResultWindow::showResult(const advreport::RunResult& result, const QString& caption, int reportId)
{
    AdvReportResultWindow* w = AdvReportResultWindow::instance();
    if (!w)
        w = new AdvReportResultWindow(mainWindowWidget());
    // Name and id must be set before show, because the show event runs prepareOnShow, which uses
    // both.
    w->openReportName = caption;
    w->openReportId = reportId;
    w->setResult(result);
    if (w->isVisible())
        w->raise();
    else
        w->show();
    // Comes after show, so that the column visibility and widths applied by prepareOnShow are
    // already in effect.
    w->widenToColumns();
    w->activateWindow();
    return w;
}

// A result opens wide enough for its shown columns, up to the screen's free
// width: a stored width narrower than the columns grows, a wider one stays.
// The columns' panel takes the growth; the design panel keeps its width.
void AdvReportResultWindow::widenToColumns()
{
    // The sizes are taken before the window grows, since the splitter shares out the new width by
    // itself. Sizes of 400 and 150 with a growth of 80 become 480 and 150.
    const QList<int> sizes = splitter->sizes();
    const int grown = resultGrid->widenWindowToColumns();
    if (grown > 0 && sizes.size() == 2)
        splitter->setSizes({sizes.value(0) + grown, sizes.value(1)});
}

// Replaces the grid's content with a new run: keeps a copy of the result, swaps the model, then
// sets widths and footers for the new columns.
void AdvReportResultWindow::setResult(const advreport::RunResult& result)
{
    m_result = result;
    auto* model = new ArwResultModel(result.columns, this);
    // A result without rows leaves the model empty, but the headers still come from the column
    // list.
    if (result.rows)
        model->setResult(result.rows);
    resultGrid->setModel(model);
    // The old model is deleted only after the grid has received the new one, so the grid does not
    // point at a destroyed model.
    delete m_model;
    m_model = model;
    GridModel* grid = resultGrid->gridModel();
    grid->beginUpdate();
    for (int c = 0; c < result.columns.size(); ++c) {
        // A starting width for each column; restoreLayout in prepareOnShow can replace it when the
        // window is shown.
        resultGrid->setColumnWidth(c, 100);
        grid->setFooterSummary(c, result.columns[c].footer ? SummaryKind::Sum : SummaryKind::None);
    }
    grid->endUpdate();
    // The footer shows the totals the run computed on the server, by field.
    const int offset = result.columns.value(0).name == QLatin1String(advreport::numberingColumn) ? 1 : 0;
    const QStringList totals = result.totals;
    QList<bool> footers;
    for (const advreport::ResultColumn& c : result.columns)
        footers << c.footer;
    // The lists are captured by value, because the hook outlives this call. Group footers are left
    // as the grid made them.
    grid->setFooterTextHook([totals, footers, offset](GridModel::FooterCell& cell) {
        if (!cell.inGroup)   // a column whose footer was removed shows none
            cell.text = footers.value(cell.column) ? totals.value(cell.column - offset) : QString();
    });
    resultGrid->setFooterVisible(!result.totals.isEmpty());
}

void AdvReportResultWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored; they must not reload the settings over what the user has entered.
    if (!e->spontaneous())
        prepareOnShow();
}

// Reads the report's stored settings and applies them to the widgets. The queries are prepared
// first and sent together, then opened one after another.
void AdvReportResultWindow::prepareOnShow()
{
    // Keeps cbAsTextClick from writing to the database while the widgets are being filled.
    m_loading = true;
    QString name = openReportName.trimmed();
    // Ampersands are taken out of the heading: "&Sales" is shown as "Sales".
    pnlReportName->setText(name.remove(QLatin1Char('&')));
    db::Query role(conn(), QStringLiteral("select count(id_role) as R from tuserrole where id_user=:@id_user and id_role=1"));
    role.setParam(QStringLiteral("id_user"), currentUserId);
    db::Query add(conn(), QStringLiteral("select bitCheckAsText from AdvReport_Additional where id_advreport=:@id order by id limit 1"));
    add.setParam(QStringLiteral("id"), openReportId);
    db::Query t(conn(), QStringLiteral("select Template, Cell, Cell2 from AdvReport_Template where id_advreport=:@id"));
    t.setParam(QStringLiteral("id"), openReportId);
    // What the window reads of its report, in one round trip.
    db::Round round(conn());
    // Parameters have to be set before a query is added here. columnsVisibleQuery builds the same
    // statement for this round and for showColumn, so the two must not drift apart.
    round.add(role);
    round.add(columnsVisibleQuery());
    round.add(add);
    round.add(t);
    round.run();

    role.open();
    // The journal button appears only for users who hold role 1.
    tbTemplateJournal->setVisible(role.fieldByName(QStringLiteral("R")).toInt() > 0);
    showColumn();

    add.open();
    // A row is created for a report that has none, because cbAsTextClick uses an update, which
    // would otherwise change nothing.
    if (add.isEmpty()) {
        db::Query ins(conn(), QStringLiteral("insert into AdvReport_Additional (id_advreport,bitCheckAsText) values (:@id,0)"));
        ins.setParam(QStringLiteral("id"), openReportId);
        ins.execSQL();
    }
    cbAsText->setChecked(add.flag(QStringLiteral("bitCheckAsText")));

    t.open();
    if (!t.isEmpty() && !t.fieldByName(QStringLiteral("Template")).isNull())
        edTemplate->setText(templatePathFromBlob(t.fieldByName(QStringLiteral("Template")).toByteArray()));
    edCell->setText(t.valueOrNull(QStringLiteral("Cell")).toString().trimmed());
    edCell2->setText(t.valueOrNull(QStringLiteral("Cell2")).toString().trimmed());

    resultGrid->restoreLayout(layoutKey());
    // Set again after restoreLayout, so that the totals of this run decide whether the footer is
    // shown, whatever the layout contained.
    resultGrid->setFooterVisible(!m_result.totals.isEmpty());

    // One answer decides the button caption, the text format option and whether the second cell
    // can be edited, so the three stay consistent.
    const bool excel = excelExport();
    bbSave->setText(excel ? QStringLiteral("Excel") : QStringLiteral("OO Calc"));
    pnlAsText->setVisible(excel);
    edCell2->setEnabled(excel);
    // The workbook is written by the program itself: without a spreadsheet
    // program the user is told where the file is.
    bbSave->setEnabled(true);
    m_loading = false;
}

// Ordered by id, so that in showColumn the newest row for a caption is applied last and wins.
db::Query AdvReportResultWindow::columnsVisibleQuery() const
{
    db::Query q(conn(), QStringLiteral("select caption, visible from AdvReportColumnsVisible where id_advreport=:@id order by id"));
    q.setParam(QStringLiteral("id"), openReportId);
    return q;
}

void AdvReportResultWindow::showColumn()
{
    db::Query q = columnsVisibleQuery();
    for (q.open(); !q.eof(); q.next()) {
        const QString caption = q.fieldByName(QStringLiteral("caption")).toString().trimmed();
        const bool visible = q.flag(QStringLiteral("visible"));
        // Columns are matched by trimmed caption, so all columns with the same caption are
        // switched together. A column without a stored row keeps its visibility.
        for (int c = 0; c < m_result.columns.size(); ++c)
            if (arwTrimCaption(m_result.columns[c].caption) == caption)
                resultGrid->setColumnVisible(c, visible);
    }
}

// Switches the design panel. On opening, the column list is rebuilt from the current result and
// the stored visibility, so unsaved ticks from an earlier opening are lost.
void AdvReportResultWindow::tbVisibleClick()
{
    if (pnlDesign->isVisible()) {
        pnlDesign->hide();
        return;
    }
    pnlDesign->show();
    listView->clear();
    // One query is opened again for each caption. The newest row is taken, which agrees with the
    // row that wins in showColumn.
    db::Query q(conn(), QStringLiteral("select Visible from AdvReportColumnsVisible where id_advreport=:@id_advreport and Caption=:@Caption "
                                       "order by id desc limit 1"));
    q.setParam(QStringLiteral("id_advreport"), openReportId);
    for (const advreport::ResultColumn& c : m_result.columns) {
        q.setParam(QStringLiteral("Caption"), arwTrimCaption(c.caption));
        q.open();
        auto* item = new QListWidgetItem(c.caption, listView);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // A column that was never saved counts as visible and starts ticked.
        item->setCheckState(q.isEmpty() || q.flag(QStringLiteral("Visible")) ? Qt::Checked : Qt::Unchecked);
    }
}

// Template path and first cell belong together: both empty or both filled is accepted, one without
// the other is refused with a message. The panel stays open after a refusal.
bool AdvReportResultWindow::bbYesClick()
{
    const QString path = edTemplate->text().trimmed();
    const QString cell = edCell->text().trimmed();
    if (!cell.isEmpty() && path.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли внести шаблон."));
        return false;
    }
    if (!path.isEmpty() && !QFileInfo(path).isFile()) {
        shared::showMessage(QStringLiteral("Файл шаблона не существует."));
        return false;
    }
    if (!path.isEmpty() && cell.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли внести номер ячейки."));
        return false;
    }
    if (!saveDesign(path))
        return false;
    // Runs after the save, because showColumn reads the visibility back from the database.
    showColumn();
    addJournalRecord(QStringLiteral("Сохранение параметров"), openReportId);
    // The panel is open while its button is clicked, so the toggle closes it here.
    tbVisibleClick();
    return true;
}

// Replaces the stored column visibility and template of the report. Returns false after showing a
// message when the file cannot be read or the database refuses; a lost connection is passed on as
// an exception.
bool AdvReportResultWindow::saveDesign(const QString& templatePath)
{
    QByteArray file;
    QVariant fileDate;
    if (!templatePath.isEmpty()) {
        // The file is read before the transaction starts, so an unreadable template leaves the
        // stored settings untouched.
        QFile f(templatePath);
        if (!f.open(QIODevice::ReadOnly)) {
            shared::showMessage(QStringLiteral("Не удалось прочитать файл шаблона:\n%1").arg(f.errorString()));
            return false;
        }
        file = f.readAll();
        fileDate = shared::fileModifiedDate(templatePath);
    }
    try {
        // Old rows are deleted and new ones inserted in one transaction, so a failure before the
        // commit does not leave the report with half of its settings.
        db::Transaction tr(conn());
        db::Query q(conn(), QStringLiteral("delete from AdvReportColumnsVisible where id_advreport=:@id"));
        q.setParam(QStringLiteral("id"), openReportId);
        q.execSQL();
        // The id bound for the delete is used by the later statements as well and is not bound
        // again.
        q.setSQL(QStringLiteral("insert into AdvReportColumnsVisible (caption, visible, id_advreport) values (:@c, :@v, :@id)"));
        for (int i = 0; i < listView->count(); ++i) {
            // Stored trimmed, because showColumn and tbVisibleClick look the captions up in
            // trimmed form.
            q.setParam(QStringLiteral("c"), listView->item(i)->text().trimmed());
            q.setParam(QStringLiteral("v"), listView->item(i)->checkState() == Qt::Checked ? 1 : 0);
            q.execSQL();
        }
        q.setSQL(QStringLiteral("delete from AdvReport_Template where id_advreport=:@id"));
        q.execSQL();
        q.setSQL(QStringLiteral("insert into AdvReport_Template (id_advreport, Cell, Cell2, Template, Template_File, Template_Date) "
                                "values (:@id, :@cell, :@cell2, :@t, :@f, :@d::timestamp)"));
        q.setParam(QStringLiteral("cell"), edCell->text().trimmed());
        q.setParam(QStringLiteral("cell2"), edCell2->text().trimmed());
        // The path is stored as one UTF-8 line ending in CR LF, the form templatePathFromBlob
        // takes apart. An empty path is stored as the line end alone and reads back as an empty
        // string.
        q.setParam(QStringLiteral("t"), QByteArray(templatePath.toUtf8() + "\r\n"));
        // Without a template the file content is null, not an empty byte array; an invalid file
        // date is also stored as null.
        q.setParam(QStringLiteral("f"), templatePath.isEmpty() ? QVariant() : QVariant(file));
        q.setParam(QStringLiteral("d"), fileDate.toDateTime().isValid() ? fileDate : QVariant());
        q.execSQL();
        tr.commit();
    } catch (const db::DbError& e) {
        // A lost connection is not a matter of these settings, so it goes up to the caller instead
        // of being shown as a failed save.
        if (e.connectionLost())
            throw;
        shared::showMessage(QStringLiteral("Не удалось сохранить настройки отчета:\n") + shared::dbErrorText(e));
        return false;
    }
    return true;
}

// Takes the first line of the stored bytes and decodes it as a path. With "C:\\a.xlsx" followed by
// CR LF, the cut at LF leaves the CR, which is then chopped off.
QString AdvReportResultWindow::templatePathFromBlob(const QByteArray& blob)
{
    QByteArray line = blob;
    const int end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(line);
    // UTF-8 is tried first because text in another encoding rarely passes as valid UTF-8; only a
    // decoding error leads to the older code page.
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1251("windows-1251");
    // Whether this code page is available depends on the Qt build, so Latin-1, which accepts any
    // byte, is the last resort.
    if (cp1251.isValid())
        return cp1251.decode(line);
    return QString::fromLatin1(line);
}

// Adds a line to the usage journal with the local clock's time and the current user. It opens no
// transaction of its own.
void AdvReportResultWindow::addJournalRecord(const QString& action, int reportId)
{
    db::Query q(session::connection(), QStringLiteral("insert into AdvReport_TemplateJourn (id_AdvReport, CurDate, id_user, CurAction) "
                                                      "values (:@id, :@d, :@u, :@a)"));
    q.setParam(QStringLiteral("id"), reportId);
    q.setParam(QStringLiteral("d"), QDateTime::currentDateTime());
    q.setParam(QStringLiteral("u"), currentUserId);
    q.setParam(QStringLiteral("a"), action);
    q.execSQL();
}

bool AdvReportResultWindow::excelExport()
{
    // False only when an office suite is present without Excel. With neither installed the answer
    // is true, so the window offers the Excel form.
    return shared::excelInstalled() || !shared::officeSuiteInstalled();
}

void AdvReportResultWindow::bbSaveClick()
{
    // The journal line is written before the checks, so an attempt to export an empty result is
    // recorded as well.
    addJournalRecord(QStringLiteral("Выгрузка в Office"), openReportId);
    if (!m_result.rows || m_result.rows->rowCount() == 0)
        return;
    if (exportToOffice)
        exportToOffice(this, excelExport());
}

void AdvReportResultWindow::cbAsTextClick()
{
    if (m_loading)
        return;
    db::Query q(conn(), QStringLiteral("update AdvReport_Additional set bitCheckAsText=:@v where id_advreport=:@id"));
    q.setParam(QStringLiteral("v"), cbAsText->isChecked() ? 1 : 0);
    q.setParam(QStringLiteral("id"), openReportId);
    q.execSQL();
}

void AdvReportResultWindow::edTemplateButtonClick()
{
    // An existing dialog is reused, and exec blocks this window until it is closed.
    ReportTemplateDialog* w = ReportTemplateDialog::instance();
    if (!w)
        w = new ReportTemplateDialog(this);
    w->exec();
}

void AdvReportResultWindow::tbTemplateJournalClick()
{
    ReportUsageJournalDialog* w = ReportUsageJournalDialog::instance();
    if (!w)
        w = new ReportUsageJournalDialog(this);
    w->exec();
}

// Finds the column that holds the contact number, going through the columns in the grid's order,
// so moving a column can change which one is found. Returns -1 when none qualifies.
int AdvReportResultWindow::contactColumn() const
{
    static const QStringList exact = {QStringLiteral("#"), QStringLiteral("№"), QStringLiteral("id_contacts")};
    for (int c : resultGrid->columnsInOrder()) {
        if (c < 0 || c >= m_result.columns.size())
            continue;
        const advreport::ResultColumn& col = m_result.columns[c];
        // The name or caption may match exactly, or the caption may merely contain one of the
        // signs: "№ карточки" qualifies. The run's own numbering column is excluded, since its
        // numbers are not contacts.
        const bool qualifies = exact.contains(col.name) || exact.contains(col.caption) || col.caption.contains(QStringLiteral("№"))
                               || col.caption.contains(QLatin1Char('#'));
        if (qualifies && col.name != QLatin1String(advreport::numberingColumn))
            return c;
    }
    return -1;
}

// Goes from the current row to the contact in the main window: reads the number, finds a folder
// that holds it, opens the folder, selects the contact and refills a visible card.
void AdvReportResultWindow::pmCartClick()
{
    const int column = contactColumn();
    const int row = resultGrid->currentSourceRow();
    bool ok = false;
    // ok stays false when there is no column, row or model, and also when the text is not a whole
    // number, so one test covers all these cases.
    const qint64 contact = column < 0 || row < 0 || !m_model ? 0 : m_model->text(row, column).trimmed().toLongLong(&ok);
    if (!ok) {
        shared::showMessage(arwNoCard);
        return;
    }
    // A contact may be linked to several folders; the lowest id_tree is taken, so the same folder
    // is opened each time.
    db::Query q(conn(), QStringLiteral("select id_tree from linksTreeContacts where id_contacts=:@id_contacts order by id_tree limit 1"));
    q.setParam(QStringLiteral("id_contacts"), contact);
    q.open();
    if (q.isEmpty()) {
        shared::showMessage(arwNoCard);
        return;
    }
    if (!mainWindow())
        return;
    try {
        mainWindow()->treeFindContact(q.fieldByName(QStringLiteral("id_tree")).toInt());
    } catch (const EAbort&) {
        return;   // a folder closed to the user: the main window told them
    }
    // The folder has to be opened first, since the contact is then looked up within it.
    mainWindow()->treeFindLocalContact(contact);
    // A card on screen is refilled on that contact, on its first page.
    CardLink* card = mainWindow()->cardLink();
    if (!card || !card->exists() || !card->showing())
        return;
    mainWindow()->mainDBGridDblClick();
    if (QWidget* window = topLevelWindow("frmContacts"))
        if (auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabsheetContactsPlus")); tabs && tabs->count() > 0) {
            // QTabWidget emits nothing when the index does not change, so on the first page the
            // signal is sent by hand to make its listeners run.
            if (tabs->currentIndex() != 0)
                tabs->setCurrentIndex(0);
            else
                emit tabs->currentChanged(0);
        }
}

void AdvReportResultWindow::saveGeometrySettings()
{
    Registry reg(QStringLiteral("frmAdvResultat"));
    // Width and height are written as text, because the constructor reads them with readString;
    // Top and Left are integers on both sides.
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    reg.writeString(QStringLiteral("WidthPnlDesign"), QString::number(pnlDesign->isVisible() ? pnlDesign->width() : splitter->sizes().value(1)));
    // x and y include the window frame, which is also what move expects, so the window does not
    // drift from one opening to the next.
    reg.writeInteger(QStringLiteral("Top"), y());
    reg.writeInteger(QStringLiteral("Left"), x());
}

void AdvReportResultWindow::closeEvent(QCloseEvent* e)
{
    // Geometry and layout are saved before the base class handles the event; layoutKey still holds
    // the id of the report being shown.
    saveGeometrySettings();
    resultGrid->saveLayout(layoutKey());
    QWidget::closeEvent(e);
    // The next run makes a new window; this one is deleted later.
    if (e->isAccepted())
        forgetInstance();
}
