/*
 * Collects the ticked columns of an Excel sheet into an import job that makes new contact fields,
 * and lists the user's cut-off imports so that they can be continued or undone. Fresh imports,
 * continuations and undos all go through the base class's startImport(), which runs the job on a
 * thread and comes back through importFinished(). There m_undoing and m_anew tell what kind of run
 * has ended. m_folder carries the target folder through a run. m_runs mirrors the records in
 * tImportRun, so pointers into it last only until the next refreshRuns().
 */
#include "contacts/ImportCreatingFieldsDialog.h"

#include "card/ContactCardWindow.h"
#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "shell/MessageWindows.h"

#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

ImportCreatingFieldsDialog::ImportCreatingFieldsDialog(QWidget* parent)
    : ImportDialogBase(parent, QStringLiteral("frmImport"), QStringLiteral("Импорт данных с созданием полей"))
{
    // Makes openTreeList() offer the folders of cut-off imports too, so it has to be set before
    // that list is filled.
    m_listRunFolders = true;
    gridField->setColumnCount(3);
    gridField->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Тип"), QStringLiteral("Переносить")});
    gridField->horizontalHeader()->setSectionResizeMode(colName, QHeaderView::Stretch);
    connect(bbYes, &QPushButton::clicked, this, [this] { runCommand([this] { bbYesClick(); }); });

    auto* runsBox = new QWidget(this);
    auto* runsLay = new QVBoxLayout(runsBox);
    runsLay->setContentsMargins(0, 0, 0, 0);
    runsLay->addWidget(new QLabel(QStringLiteral("Незаконченные импорты"), runsBox));
    gridRuns = new QTableWidget(runsBox);
    gridRuns->setObjectName(QStringLiteral("gridRuns"));
    gridRuns->setColumnCount(5);
    gridRuns->setHorizontalHeaderLabels({QStringLiteral("Лист"), QStringLiteral("Папка"), QStringLiteral("Поля"),
                                         QStringLiteral("Сохранено контактов"), QStringLiteral("Обработано строк")});
    gridRuns->verticalHeader()->setVisible(false);
    gridRuns->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridRuns->setSelectionMode(QAbstractItemView::SingleSelection);
    gridRuns->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    gridRuns->setMaximumHeight(110);
    runsLay->addWidget(gridRuns);
    auto* runButtons = new QHBoxLayout;
    runButtons->addStretch(1);
    btnRunContinue = new QPushButton(QStringLiteral("Продолжить"), runsBox);
    btnRunContinue->setObjectName(QStringLiteral("btnRunContinue"));
    btnRunUndo = new QPushButton(QStringLiteral("Отменить"), runsBox);
    btnRunUndo->setObjectName(QStringLiteral("btnRunUndo"));
    // The base constructor clears the auto-default flag only on buttons that exist while it runs.
    // These two come later, so without this Enter in a line edit could press one of them.
    for (QPushButton* b : {btnRunContinue, btnRunUndo}) {
        b->setAutoDefault(false);
        runButtons->addWidget(b);
    }
    runsLay->addLayout(runButtons);
    if (auto* lay = qobject_cast<QVBoxLayout*>(layout()))
        lay->insertWidget(lay->indexOf(splResult), runsBox);
    runsBox->setVisible(false);
    connect(btnRunContinue, &QPushButton::clicked, this, [this] { runCommand([this] { continueChosenRun(); }); });
    connect(btnRunUndo, &QPushButton::clicked, this, [this] { runCommand([this] { undoChosenRun(); }); });
    refreshRuns();
    // Keeps m_folder equal to the folder shown. Clearing the combo gives index -1, which is
    // skipped, so the last folder stays.
    connect(dbLCBTree, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (dbLCBTree->currentIndex() >= 0)
            m_folder = dbLCBTree->currentData().toInt();
    });
}

// Makes one row per sheet column each time the base class has loaded a sheet. Earlier ticks and
// type choices are lost.
void ImportCreatingFieldsDialog::fillColumns()
{
    gridField->setRowCount(0);
    for (const excelimport::SheetColumn& c : std::as_const(m_sheet.columns)) {
        const int row = gridField->rowCount();
        gridField->insertRow(row);
        auto* name = new QTableWidgetItem(c.heading);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        // The column's place in the sheet travels with its caption; bbYesClick() reads it back as
        // the field's position.
        name->setData(Qt::UserRole, c.position);
        gridField->setItem(row, colName, name);
        auto* type = new QComboBox(gridField);
        type->addItems(m_typeNames);
        gridField->setCellWidget(row, colType, type);
        setRowType(row, c.kind);
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(Qt::Unchecked);
        gridField->setItem(row, colCheck, check);
    }
}

// The combo's index is the kind itself, clamped to the list: with four names, 7 selects index 3
// and -1 selects 0. The base constructor pads m_typeNames to at least four, so the combo is not
// empty.
void ImportCreatingFieldsDialog::setRowType(int row, int kind)
{
    if (auto* combo = qobject_cast<QComboBox*>(gridField->cellWidget(row, colType)))
        combo->setCurrentIndex(qBound(0, kind, combo->count() - 1));
}

// Inverse of setRowType(). A missing combo, or one with nothing chosen (index -1), counts as kind
// 0.
int ImportCreatingFieldsDialog::rowType(int row) const
{
    auto* combo = qobject_cast<QComboBox*>(gridField->cellWidget(row, colType));
    return combo ? qMax(0, combo->currentIndex()) : 0;
}

void ImportCreatingFieldsDialog::setRowChecked(int row, bool on)
{
    gridField->item(row, colCheck)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Checks the choices, gathers the ticked columns and starts a fresh import. The code after each
// abortSilently() relies on that call not returning, so a failed check must not fall through.
void ImportCreatingFieldsDialog::bbYesClick()
{
    if (importRunning())
        return;
    if (cbSheet->count() == 0 || cbSheet->currentIndex() < 0 || !m_haveSheet) {
        shared::showMessage(QStringLiteral("Не выбран лист для переноса."));
        abortSilently();
    }
    if (dbLCBTree->count() == 0) {
        shared::showMessage(QStringLiteral("Не выбрана ветка дерева."));
        abortSilently();
    }
    // Read again because continueRun() and undoRun() set m_folder to the run's own folder, which
    // can differ from the combo's.
    if (dbLCBTree->currentIndex() >= 0)
        m_folder = dbLCBTree->currentData().toInt();
    // The same import cut off earlier: the user goes on with it or undoes it.
    if (offerInterruptedRun())
        return;
    // Has to follow the offer above: a cut-off import may already have stored contacts in this
    // folder, and this test would then refuse to go on with it.
    if (folderContacts(m_folder) > 0) {
        shared::showMessage(QStringLiteral("Выберите для переноса ветку без привязанных контактов. "
                                                   "Импорт не произведен."));
        abortSilently();
    }
    if (m_sheet.rows.empty()) {
        shared::showMessage(QStringLiteral("Вы не выбрали Excel-файл для импорта базы.") + QLatin1Char('\n')
                                    + QStringLiteral("Лист: ") + m_sheet.name + QLatin1Char('\n')
                                    + QStringLiteral(" не возвратил строк."));
        abortSilently();
    }

    db::Connection& conn = session::connection();
    // PostgreSQL gives system columns negative numbers and leaves dropped columns in pg_attribute,
    // so both are filtered out of the count.
    const int kolNow = db::Query(conn, QStringLiteral("select count(*) as KOLNOW from pg_attribute a "
                                                      "where a.attrelid = 'contacts'::regclass and a.attnum > 0 "
                                                      "and not a.attisdropped"))
                           .run()
                           .valueOrNull(QStringLiteral("KOLNOW"))
                           .toInt();

    excelimport::ImportJob job;
    job.record = true;
    int ticked = 0;
    for (int row = 0; row < gridField->rowCount(); ++row) {
        const QString heading = gridField->item(row, colName)->text().trimmed();
        // Tested before the tick, so one column without a caption blocks the import even when it
        // is not ticked.
        if (heading.isEmpty()) {
            shared::showMessage(QStringLiteral("Найдены столбцы без наименования. Перенос запрещен."));
            abortSilently();
        }
        if (gridField->item(row, colCheck)->checkState() != Qt::Checked)
            continue;
        ++ticked;
        // Columns headed "№" or "#" count as ticked but are never imported.
        if (heading == QStringLiteral("№") || heading == QLatin1String("#"))
            continue;
        const bool exists = db::Query(conn, QStringLiteral("select CheckFieldName(:@FieldName) as TTTT"))
                                .bind(QStringLiteral("FieldName"), heading.left(250))
                                .run()
                                .flag(QStringLiteral("TTTT"));
        if (exists) {
            shared::showMessage(QStringLiteral("Столбец") + QLatin1Char(' ') + heading + QLatin1Char(' ')
                                        + QStringLiteral("совпадает с существующим. Перенос запрещен."));
            abortSilently();
        }
        excelimport::NewField f;
        f.position = gridField->item(row, colName)->data(Qt::UserRole).toInt();
        f.heading = heading.left(248);
        f.kind = rowType(row);
        job.newFields << f;
    }
    // Only "№" or "#" columns were ticked: there is nothing to create, and no message is shown.
    if (ticked > 0 && job.newFields.isEmpty())
        return;
    if (ticked == 0) {
        shared::showMessage(QStringLiteral("Вы не отметили ни одного столбца для переноса."));
        abortSilently();
    }
    // ticked includes the "№" and "#" columns. With 195 columns in the table, 5 ticks give 200 and
    // pass, 6 give 201 and are refused.
    if (kolNow + ticked > 200) {
        shared::showMessage(QStringLiteral("Число уже созданных и требуемых к созданию столбцов превышает 200. "
                                                   "Перенос запрещен."));
        abortSilently();
    }
    ContactCardWindow::freeCard(false);
    showResults();
    job.folder = m_folder;
    job.subFolders = true;
    job.rows = m_sheet.rows;
    startImport(std::move(job));
}

// Reads the user's cut-off imports into m_runs and the grid. Rebuilding m_runs invalidates the
// pointers given out by runOfSheet() and chosenRun(), so their callers copy the run first.
void ImportCreatingFieldsDialog::refreshRuns()
{
    m_runs.clear();
    // One statement: the runs with their folders' names and stored counts.
    db::Query q(session::connection(), QStringLiteral(
        "select r.id, r.id_tree, coalesce(t.name, '') as folder_name, r.sheet, r.fields::text as fields, "
        "array_to_string(r.made_columns, ',') as made, array_to_string(r.folders, ',') as folders, r.rows_done, r.rows_total, "
        "(select coalesce(sum(upper(c) - lower(c)), 0) from unnest(r.contacts) c) as stored "
        "from tImportRun r left join tree t on t.id_tree = r.id_tree where r.id_user = :@id_user order by r.id desc"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        UnfinishedRun run;
        run.id = q.fieldByName(QStringLiteral("id")).toInt();
        run.folder = q.fieldByName(QStringLiteral("id_tree")).toInt();
        run.folderName = q.fieldByName(QStringLiteral("folder_name")).toString();
        run.sheet = q.fieldByName(QStringLiteral("sheet")).toString();
        // The sum of the lengths of the contact ranges: [10,15) and [20,23) give 5 + 3 = 8, and no
        // ranges give 0.
        run.stored = q.fieldByName(QStringLiteral("stored")).toInt();
        run.done = q.fieldByName(QStringLiteral("rows_done")).toInt();
        run.total = q.fieldByName(QStringLiteral("rows_total")).toInt();
        for (const QJsonValue& v : QJsonDocument::fromJson(q.fieldByName(QStringLiteral("fields")).toString().toUtf8()).array()) {
            const QJsonObject o = v.toObject();
            excelimport::NewField f;
            f.position = o.value(QStringLiteral("position")).toInt();
            f.heading = o.value(QStringLiteral("heading")).toString();
            f.kind = o.value(QStringLiteral("kind")).toInt();
            run.fields << f;
        }
        // An empty array arrives as an empty string. Without skipping empty parts it would split
        // into one empty column name here, and into a folder with id 0 below.
        run.made = q.fieldByName(QStringLiteral("made")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& id : q.fieldByName(QStringLiteral("folders")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            run.folders << id.toInt();
        m_runs << run;
    }
    gridRuns->setRowCount(0);
    // Rows are added in the order of m_runs, so row n shows m_runs[n]; chosenRun() depends on
    // this.
    for (const UnfinishedRun& run : std::as_const(m_runs)) {
        const int row = gridRuns->rowCount();
        gridRuns->insertRow(row);
        QStringList captions;
        for (const excelimport::NewField& f : run.fields)
            captions << f.heading;
        const QStringList cells{run.sheet, run.folderName, captions.join(QStringLiteral(", ")), QString::number(run.stored),
                                QStringLiteral("%1 из %2").arg(run.done).arg(run.total)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            gridRuns->setItem(row, c, item);
        }
    }
    if (!m_runs.isEmpty())
        gridRuns->selectRow(0);
    gridRuns->parentWidget()->setVisible(!m_runs.isEmpty());
}

// Returns the first run that fits, which is the newest as m_runs is ordered. Extra sheet columns
// and a changed column order do not matter.
const ImportCreatingFieldsDialog::UnfinishedRun* ImportCreatingFieldsDialog::runOfSheet() const
{
    if (!m_haveSheet)
        return nullptr;
    // "Phone " and "phone" count as equal, for sheet names and captions alike.
    auto same = [](const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; };
    for (const UnfinishedRun& run : m_runs) {
        if (!same(run.sheet, m_sheet.name))
            continue;
        bool all = true;
        for (const excelimport::NewField& f : run.fields) {
            bool found = false;
            for (const excelimport::SheetColumn& c : m_sheet.columns)
                found = found || same(c.heading, f.heading);
            all = all && found;
        }
        if (all)
            return &run;
    }
    return nullptr;
}

// Returns true for every answer, Cancel included, so that bbYesClick() stops instead of starting a
// fresh import as well.
bool ImportCreatingFieldsDialog::offerInterruptedRun()
{
    refreshRuns();
    const UnfinishedRun* found = runOfSheet();
    if (!found)
        return false;
    const UnfinishedRun run = *found;
    const QString question =
        QStringLiteral("Импорт этого листа в папку «%1» был прерван. Сохранено контактов: %2, обработано строк листа: %3 из %4.\n"
                       "Да — продолжить с места остановки;\n"
                       "Нет — отменить сделанное прерванным импортом (удалить его контакты, новые подпапки и поля), "
                       "затем можно импортировать лист заново;\n"
                       "Отмена — ничего не делать.")
            .arg(run.folderName)
            .arg(run.stored)
            .arg(run.done)
            .arg(run.total);
    const int answer = askUser(question, MessageKind::Question, MessageButton::Yes | MessageButton::No | MessageButton::Cancel, QStringLiteral("Прерванный импорт"));
    if (answer == Answer::Yes)
        continueRun(run);
    else if (answer == Answer::No) {
        // Saved before undoRun() overwrites m_folder with the run's folder: a repeat import goes
        // to the folder chosen now.
        m_anewFolder = m_folder;
        undoRun(run, true);
    }
    return true;
}

// Starts a job that goes on after the rows already done. The caller must have matched the run
// through runOfSheet(), because the rows come from the open sheet.
void ImportCreatingFieldsDialog::continueRun(const UnfinishedRun& run)
{
    excelimport::ImportJob job;
    job.runId = run.id;
    job.folder = run.folder;
    m_folder = run.folder;
    // The run's columns where the sheet has them now: a column moved in the
    // workbook since is found by its caption.
    for (excelimport::NewField f : run.fields) {
        for (const excelimport::SheetColumn& c : std::as_const(m_sheet.columns))
            if (c.heading.trimmed().compare(f.heading.trimmed(), Qt::CaseInsensitive) == 0) {
                // A field recorded at position 3 whose caption now stands at 5 gets 5. Without a
                // match the recorded position stays.
                f.position = c.position;
                break;
            }
        job.newFields << f;
    }
    job.madeColumns = run.made;
    job.folders = run.folders;
    // The sheet may be shorter by now: 150 rows done gives 150 when it has 400 rows, but 120 when
    // it has only 120, which leaves none to import.
    job.firstRow = qBound(0, run.done, int(m_sheet.rows.size()));
    job.storedBefore = run.stored;
    job.subFolders = true;
    job.rows = m_sheet.rows;
    ContactCardWindow::freeCard(false);
    showResults();
    startImport(std::move(job));
}

// Starts a job that undoes the run; it carries no rows or fields. With offerAnew the run's fields
// are kept in m_anew, and importFinished() then asks whether to import the sheet again.
void ImportCreatingFieldsDialog::undoRun(const UnfinishedRun& run, bool offerAnew)
{
    excelimport::ImportJob job;
    job.runId = run.id;
    job.folder = run.folder;
    job.undo = true;
    m_folder = run.folder;
    m_undoing = true;
    m_anew = offerAnew ? run.fields : QList<excelimport::NewField>();
    showResults();
    startImport(std::move(job));
    // Set after startImport(), which writes its own row count into the same label.
    pnlProgress->setText(QStringLiteral("Отмена прерванного импорта…"));
}

// Also null when no row is current. The pointer leads into m_runs, so callers copy the run before
// asking or starting anything.
const ImportCreatingFieldsDialog::UnfinishedRun* ImportCreatingFieldsDialog::chosenRun() const
{
    if (importRunning())
        return nullptr;
    const int row = gridRuns->currentRow();
    if (row < 0 || row >= m_runs.size())
        return nullptr;
    return &m_runs.at(row);
}

// A job takes its rows from m_sheet, so the selected run goes on only when the open sheet fits it.
// Otherwise the user is told what to open.
void ImportCreatingFieldsDialog::continueChosenRun()
{
    const UnfinishedRun* chosen = chosenRun();
    if (!chosen)
        return;
    const UnfinishedRun run = *chosen;
    const UnfinishedRun* open = runOfSheet();
    // Compared by id, since the sheet may fit a different run than the selected one.
    if (!open || open->id != run.id) {
        QStringList captions;
        for (const excelimport::NewField& f : run.fields)
            captions << QStringLiteral("«%1»").arg(f.heading);
        shared::showMessage(QStringLiteral("Чтобы продолжить этот импорт, откройте книгу с листом «%1», в котором есть столбцы %2: "
                                           "импорт продолжится с её строк.")
                                .arg(run.sheet, captions.join(QStringLiteral(", "))));
        return;
    }
    continueRun(run);
}

// Unlike continuing, this needs no open workbook: the undo job names the run by its id and folder.
void ImportCreatingFieldsDialog::undoChosenRun()
{
    const UnfinishedRun* chosen = chosenRun();
    if (!chosen)
        return;
    const UnfinishedRun run = *chosen;
    if (askUser(QStringLiteral("Отменить прерванный импорт листа «%1» в папку «%2»: удалить его контакты (%3), новые подпапки и поля?")
                    .arg(run.sheet, run.folderName)
                    .arg(run.stored),
                MessageKind::Question, MessageButton::Yes | MessageButton::No, QStringLiteral("Прерванный импорт"))
        != Answer::Yes)
        return;
    undoRun(run, false);
}

// Called when the worker and its thread are already released, for fresh, continued and undone
// imports alike. It reports the outcome, updates the main window and, as its last step, may start
// a new import.
void ImportCreatingFieldsDialog::importFinished(bool stopped, const QString& error)
{
    // Taken and reset in one step, because bbYesClick() below may start another import, whose end
    // must not be mistaken for an undo.
    const bool undone = std::exchange(m_undoing, false);
    const QList<excelimport::NewField> anew = std::exchange(m_anew, {});
    // The list of unfinished imports shown again; a failure leaves the old list.
    logOnly(lcContacts(), [this] { refreshRuns(); });
    bool importAnew = false;
    if (undone && error.isEmpty()) {
        const QString done = QStringLiteral("Прерванный импорт отменён: его контакты, новые подпапки и поля удалены.");
        if (anew.isEmpty())
            shared::showMessage(done);
        else
            importAnew = askUser(done + QStringLiteral("\nИмпортировать лист заново?"), MessageKind::Question,
                                 MessageButton::Yes | MessageButton::No, QStringLiteral("Прерванный импорт"))
                         == Answer::Yes;
        // Its folder takes contacts again, and stays chosen.
        const int folder = m_folder;
        // Refilling moves the combo, and the constructor's handler then changes m_folder. The copy
        // taken above brings the run's folder back.
        openTreeList();
        const int index = dbLCBTree->findData(folder);
        if (index >= 0)
            dbLCBTree->setCurrentIndex(index);
    }
    if (!error.isEmpty()) {
        shared::showMessage(error);
    } else if (stopped) {
        shared::showMessage(m_strStop);
        // The window deletes itself on closing, but Qt does so later from the event loop, so the
        // lines below still work on a live object.
        close();
    }
    if (mainWindow()) {
        // The main grid and tree after the import, which is stored: the user's next refresh shows them.
        logOnly(lcContacts(), [] { mainWindow()->restructureTable(); });
        // The tree is reloaded before the folder is looked up in it, and the grid comes last, once
        // the folder is current.
        logOnly(lcContacts(), [] { mainWindow()->refreshTree(); });
        logOnly(lcContacts(), [this] {
            if (QTreeWidgetItem* node = mainWindow()->folderTree()->findNode(0, QString::number(m_folder))) {
                mainWindow()->folderTree()->setCurrentItem(node);
                node->setExpanded(true);
            }
        });
        logOnly(lcContacts(), [] { mainWindow()->tbRefreshGridClick(); });
    }
    // The save button is hidden only after a completed import. After an error or an undo it stays,
    // for another attempt.
    if (!stopped && error.isEmpty() && !undone) {
        shared::showMessage(QStringLiteral("Перенос закончен. Результаты можно посмотреть в нижнем окне."));
        bbYes->setVisible(false);
    }
    if (importAnew) {
        // The run's columns ticked, with the kinds it chose, and the sheet
        // imported from its first row into the folder chosen for the rerun.
        const int index = dbLCBTree->findData(m_anewFolder);
        if (index >= 0)
            dbLCBTree->setCurrentIndex(index);
        // Rows whose caption is not among the run's fields keep the tick the user gave them.
        for (int row = 0; row < gridField->rowCount(); ++row)
            for (const excelimport::NewField& f : anew)
                if (gridField->item(row, colName)->text().trimmed().compare(f.heading.trimmed(), Qt::CaseInsensitive) == 0) {
                    setRowChecked(row, true);
                    setRowType(row, f.kind);
                }
        // All the checks run again. The handler in startImport() has already cleared the old
        // worker and thread, so a new import can begin from here.
        bbYesClick();
    }
}
