// What the two Excel import windows share: the file, the sheet list, the
// target folder, the result list and progress, and the run.
#include "contacts/ImportDialogBase.h"

#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QThread>
#include <QTreeWidgetItem>
#include <QVBoxLayout>


// Builds the widgets both windows use. The loop that clears the default flags sees only buttons
// made before it, so a subclass must clear them on its own buttons.
ImportDialogBase::ImportDialogBase(QWidget* parent, const QString& name, const QString& caption) : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    m_strStop = QStringLiteral("Операция прервана.");

    auto* lay = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Файл:"), this));
    feEdit = new QLineEdit(this);
    feEdit->setObjectName(QStringLiteral("feEdit"));
    fileRow->addWidget(feEdit, 1);
    feButton = new QPushButton(QStringLiteral("..."), this);
    feButton->setObjectName(QStringLiteral("feButton"));
    fileRow->addWidget(feButton);
    lay->addLayout(fileRow);

    auto* pickRow = new QHBoxLayout;
    pickRow->addWidget(new QLabel(QStringLiteral("Лист:"), this));
    cbSheet = new QComboBox(this);
    cbSheet->setObjectName(QStringLiteral("cbSheet"));
    pickRow->addWidget(cbSheet, 1);
    pickRow->addWidget(new QLabel(QStringLiteral("Приёмник"), this));
    dbLCBTree = new QComboBox(this);
    dbLCBTree->setObjectName(QStringLiteral("dbLCBTree"));
    pickRow->addWidget(dbLCBTree, 1);
    lay->addLayout(pickRow);

    splResult = new QSplitter(Qt::Vertical, this);
    splResult->setObjectName(QStringLiteral("splResult"));
    gridField = new QTableWidget(this);
    gridField->setObjectName(QStringLiteral("gridField"));
    gridField->verticalHeader()->setVisible(false);
    gridField->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridField->setSelectionMode(QAbstractItemView::SingleSelection);
    splResult->addWidget(gridField);
    auto* resultBox = new QWidget(this);
    auto* resultLay = new QVBoxLayout(resultBox);
    resultLay->setContentsMargins(0, 0, 0, 0);
    resultLay->addWidget(new QLabel(QStringLiteral("Результаты переноса"), resultBox));
    lbResult = new QListWidget(resultBox);
    lbResult->setObjectName(QStringLiteral("lbResult"));
    // Lets Qt measure one item instead of all, which matters when the result list is long.
    lbResult->setUniformItemSizes(true);
    resultLay->addWidget(lbResult, 1);
    splResult->addWidget(resultBox);
    resultBox->setVisible(false);
    lay->addWidget(splResult, 1);

    pnlProgress = new QLabel(this);
    pnlProgress->setObjectName(QStringLiteral("pnlProgress"));
    pnlProgress->setVisible(false);
    lay->addWidget(pnlProgress);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setVisible(false);
    lay->addWidget(pbProgress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbYes = new QPushButton(QStringLiteral("Сохранить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbYes);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);

    // Enter in "Файл:" takes the typed file: no button of the window acts
    // as the dialog's default (the file dialog, or the import itself).
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(feEdit, &QLineEdit::editingFinished, this, &ImportDialogBase::feEditChange);
    connect(feButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QStringLiteral("Файлы Excel (*.xls *.xlsx)"));
        if (!path.isEmpty()) {
            // setText() does not emit editingFinished, so the load is started by hand.
            feEdit->setText(path);
            feEditChange();
        }
    });
    // activated fires only on the user's choice, so the setCurrentIndex() in excelConnect() does
    // not load the sheet a second time.
    connect(cbSheet, qOverload<int>(&QComboBox::activated), this, [this](int) { runCommand([this] { cbSheetCloseUp(); }); });
    connect(bbClose, &QPushButton::clicked, this, &ImportDialogBase::bbCloseClick);

    // Size and place, and the grid's height.
    int w = 700, h = 500;
    IMainWindow::loadFormFromRegistry(objectName(), w, h);
    resize(w, h);
    Registry reg(objectName());
    if (!reg.valueExists(QStringLiteral("gridField")))
        reg.writeString(QStringLiteral("gridField"), QStringLiteral("70"));
    // closeEvent() saves the grid's height, and it returns here as the minimum: "70" gives 70,
    // while "12" or text that is not a number gives 40.
    gridField->setMinimumHeight(qMax(40, reg.readString(QStringLiteral("gridField")).toInt()));

    // The type names of the pick list.
    db::Query types(session::connection(), QStringLiteral("select id, Field_Type_Sql, Field_Type_Name from Field_Type "
                                                          "where id < 5 order by id"));
    // The order by id matters, because a name's index in this list serves as the field's kind.
    types.open();
    for (types.first(); !types.eof(); types.next())
        m_typeNames << types.fieldByName(QStringLiteral("Field_Type_Name")).toString();
    // If the table gives only two names, kindSqlType(2) and kindSqlType(3) complete the four.
    while (m_typeNames.size() < 4)
        m_typeNames << excelimport::kindSqlType(int(m_typeNames.size()));
}

// The thread has to end before the worker is destroyed. It is asked to stop and waited for here;
// the worker, a child of this window, is deleted afterwards by QObject's destructor.
ImportDialogBase::~ImportDialogBase()
{
    if (m_worker)
        m_worker->requestStop();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

// Lists the folders without sub-folders, leaving out id 1, and returns whether there is one to
// choose.
bool ImportDialogBase::openTreeList()
{
    dbLCBTree->clear();
    // With the folders of the user's imports that were cut off, which may
    // have sub-folders by now: a rerun chooses the same folder.
    db::Query q(session::connection(),
                QStringLiteral("select id_tree, name from tree where (id_tree not in (select id_parent from tree) and id_tree <> 1)%1 "
                               "order by name")
                    .arg(m_listRunFolders ? QStringLiteral(" or id_tree in (select r.id_tree from tImportRun r where r.id_user = :@id_user)")
                                          : QString()));
    if (m_listRunFolders)
        q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    for (q.first(); !q.eof(); q.next())
        dbLCBTree->addItem(q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("id_tree")));
    // The folder the user has chosen in the main window, when it takes
    // contacts; else the first.
    int chosen = -1;
    if (mainWindow() && mainWindow()->folderTree())
        if (QTreeWidgetItem* node = mainWindow()->folderTree()->currentItem())
            chosen = dbLCBTree->findData(node->text(0).toInt());
    // findData() gives -1 for a folder that is not listed, and qMax turns that into the first
    // entry.
    if (dbLCBTree->count() > 0)
        dbLCBTree->setCurrentIndex(qMax(0, chosen));
    return dbLCBTree->count() > 0;
}

int ImportDialogBase::targetFolder() const
{
    return dbLCBTree->currentIndex() >= 0 ? dbLCBTree->currentData().toInt() : 0;
}

// Loads the workbook named in the edit and shows one of its sheets. The sheet list, the grid,
// m_source and m_haveSheet are reset before the read, so a failed read does not leave the previous
// sheet ready for import.
void ImportDialogBase::excelConnect(int sheetIndex)
{
    QString path = feEdit->text();
    // A path pasted with quotation marks around it still works.
    path.remove(QLatin1Char('"'));
    m_haveSheet = false;
    cbSheet->clear();
    gridField->setRowCount(0);
    m_source.clear();
    try {
        m_book = excelimport::loadWorkbook(path.trimmed());
        m_source = excelimport::workbookDigest(path.trimmed());
    } catch (const sheet::SpreadsheetError& e) {
        shared::showMessage(QStringLiteral("Не могу прочитать файл Excel: ") + shared::errorText(e));
        abortSilently();
    }
    for (const sheet::Sheet& sh : std::as_const(m_book.sheets))
        cbSheet->addItem(sh.name);
    // m_haveSheet is still false here, so a workbook without sheets counts as none loaded.
    if (cbSheet->count() == 0)
        return;
    // An index past the end takes the last sheet: 5 with three sheets gives 2.
    const int index = qBound(0, sheetIndex, cbSheet->count() - 1);
    cbSheet->setCurrentIndex(index);
    m_sheet = excelimport::sheetData(m_book, index);
    m_haveSheet = true;
    fillColumns();
}

// Starts with the first sheet. It goes through runCommand() because excelConnect() can end in
// abortSilently().
void ImportDialogBase::feEditChange()
{
    runCommand([this] { excelConnect(0); });
}

// Takes the sheet from the workbook in memory, without reading the file. Choosing the current
// sheet again also comes here and refills the grid.
void ImportDialogBase::cbSheetCloseUp()
{
    if (cbSheet->currentIndex() < 0)
        return;
    const int index = cbSheet->currentIndex();
    m_sheet = excelimport::sheetData(m_book, index);
    m_haveSheet = true;
    fillColumns();
}

// Counts the links of this folder only; contacts in its sub-folders are left out.
int ImportDialogBase::folderContacts(int folder)
{
    db::Query q(session::connection(), QStringLiteral("SELECT count(id_contacts) as KOL FROM linksTreeContacts "
                                                      "WHERE id_tree = :@id_tree"));
    q.setParam(QStringLiteral("id_tree"), folder);
    return q.run().valueOrNull(QStringLiteral("KOL")).toInt();
}

void ImportDialogBase::showResults()
{
    lbResult->parentWidget()->setVisible(true);
}

// Completes the job with what all runs share, starts it on a new thread and returns at once; the
// outcome comes through importFinished(). No import may be running, since m_worker and m_thread
// are overwritten.
void ImportDialogBase::startImport(excelimport::ImportJob job)
{
    job.params = session::connection().params();
    job.userId = currentUserId;
    job.sheetName = m_sheet.name;
    job.source = m_source;
    job.rowNumbers = m_sheet.rowNumbers;
    // What the reader could not read is listed before the rows.
    lbResult->addItems(m_sheet.notes);
    // Counted now, because the job is moved into the worker below.
    m_total = int(job.rows.size());
    pnlProgress->setText(QStringLiteral("Всего записей ") + QString::number(m_total));
    pnlProgress->setVisible(true);
    // An undo job has no rows, and Qt shows the range 0 to 0 as a busy indicator.
    pbProgress->setRange(0, qMax(0, m_total));
    pbProgress->setValue(0);
    pbProgress->setVisible(true);
    bbYes->setEnabled(false);

    // The worker object belongs to the window's thread while run() works on another. Signals
    // emitted from run() are therefore queued, and the handlers may touch widgets.
    m_worker = new excelimport::ImportWorker(std::move(job), this);
    connect(m_worker, &excelimport::ImportWorker::lines, this, [this](const QStringList& lines) {
        lbResult->addItems(lines);
    });
    connect(m_worker, &excelimport::ImportWorker::progress, this, [this](int checked, int total) {
        pnlProgress->setText(QStringLiteral("Всего записей") + QLatin1Char(' ') + QString::number(total) + QLatin1Char(' ')
                             + QStringLiteral("Проверено") + QLatin1Char(' ') + QString::number(checked));
        pbProgress->setValue(checked);
    });
    connect(m_worker, &excelimport::ImportWorker::finished, this, [this](bool stopped, const QString& error) {
        // The signal can arrive before run() has returned, so the thread is waited for before it
        // is deleted.
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        m_worker->deleteLater();
        m_worker = nullptr;
        // Comes before importFinished(), which may start another import that disables the button
        // again.
        bbYes->setEnabled(true);
        runCommand([&] { importFinished(stopped, error); });
        if (m_closeAfterRun)
            close();
    });
    // A local copy, so that the new thread does not read m_worker, which the window's thread
    // changes.
    excelimport::ImportWorker* worker = m_worker;
    m_thread = QThread::create([worker] { worker->run(); });
    m_thread->start();
}

void ImportDialogBase::bbCloseClick()
{
    // A running import is asked to stop; the window closes when it has.
    if (m_worker)
        m_worker->requestStop();
    // With a run still on, closeEvent() turns this into a delayed close.
    close();
}

// While an import runs the event is ignored, and the finished handler calls close() again once
// m_thread is null. Size and grid height are saved only by the close that goes through.
void ImportDialogBase::closeEvent(QCloseEvent* e)
{
    if (m_thread) {
        if (m_worker)
            m_worker->requestStop();
        m_closeAfterRun = true;
        e->ignore();
        return;
    }
    Registry reg(objectName());
    reg.writeString(QStringLiteral("gridField"), QString::number(gridField->height()));
    IMainWindow::saveFormToRegistry(objectName(), width(), height());
    QDialog::closeEvent(e);
}
