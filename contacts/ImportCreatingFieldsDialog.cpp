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
#include <QTableWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

ImportCreatingFieldsDialog::ImportCreatingFieldsDialog(QWidget* parent)
    : ImportDialogBase(parent, QStringLiteral("frmImport"), QStringLiteral("Импорт данных с созданием полей"))
{
    m_listRunFolders = true;
    gridField->setColumnCount(3);
    gridField->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Тип"), QStringLiteral("Переносить")});
    gridField->horizontalHeader()->setSectionResizeMode(colName, QHeaderView::Stretch);
    connect(bbYes, &QPushButton::clicked, this, [this] { runCommand([this] { bbYesClick(); }); });
    connect(dbLCBTree, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (dbLCBTree->currentIndex() >= 0)
            m_folder = dbLCBTree->currentData().toInt();
    });
}

void ImportCreatingFieldsDialog::fillColumns()
{
    gridField->setRowCount(0);
    for (const excelimport::SheetColumn& c : std::as_const(m_sheet.columns)) {
        const int row = gridField->rowCount();
        gridField->insertRow(row);
        auto* name = new QTableWidgetItem(c.heading);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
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

void ImportCreatingFieldsDialog::setRowType(int row, int kind)
{
    if (auto* combo = qobject_cast<QComboBox*>(gridField->cellWidget(row, colType)))
        combo->setCurrentIndex(qBound(0, kind, combo->count() - 1));
}

int ImportCreatingFieldsDialog::rowType(int row) const
{
    auto* combo = qobject_cast<QComboBox*>(gridField->cellWidget(row, colType));
    return combo ? qMax(0, combo->currentIndex()) : 0;
}

void ImportCreatingFieldsDialog::setRowChecked(int row, bool on)
{
    gridField->item(row, colCheck)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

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
    if (dbLCBTree->currentIndex() >= 0)
        m_folder = dbLCBTree->currentData().toInt();
    // The same import cut off earlier: the user goes on with it or undoes it.
    if (offerInterruptedRun())
        return;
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
    if (ticked > 0 && job.newFields.isEmpty())
        return;
    if (ticked == 0) {
        shared::showMessage(QStringLiteral("Вы не отметили ни одного столбца для переноса."));
        abortSilently();
    }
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

bool ImportCreatingFieldsDialog::offerInterruptedRun()
{
    db::Query run(session::connection(), QStringLiteral(
        "select r.id, r.fields::text as fields, array_to_string(r.made_columns, ',') as made, "
        "array_to_string(r.folders, ',') as folders, r.rows_done, r.rows_total, "
        "(select coalesce(sum(upper(c) - lower(c)), 0) from unnest(r.contacts) c) as stored "
        "from tImportRun r where r.id_user = :@id_user and r.source = :@source and r.sheet = :@sheet and r.id_tree = :@id_tree "
        "order by r.id desc limit 1"));
    run.setParam(QStringLiteral("id_user"), currentUserId);
    run.setParam(QStringLiteral("source"), m_source);
    run.setParam(QStringLiteral("sheet"), m_sheet.name);
    run.setParam(QStringLiteral("id_tree"), m_folder);
    run.open();
    if (run.isEmpty() || m_source.isEmpty())
        return false;
    const int stored = run.fieldByName(QStringLiteral("stored")).toInt();
    const int done = run.fieldByName(QStringLiteral("rows_done")).toInt();
    const int total = run.fieldByName(QStringLiteral("rows_total")).toInt();
    const QString question =
        QStringLiteral("Импорт этого листа в папку «%1» был прерван. Сохранено контактов: %2, обработано строк листа: %3 из %4.\n"
                       "Да — продолжить с места остановки;\n"
                       "Нет — отменить сделанное прерванным импортом (удалить его контакты, новые подпапки и поля);\n"
                       "Отмена — ничего не делать.")
            .arg(dbLCBTree->currentText())
            .arg(stored)
            .arg(done)
            .arg(total);
    const int answer = askUser(question, MessageKind::Question, MessageButton::Yes | MessageButton::No | MessageButton::Cancel, QStringLiteral("Прерванный импорт"));
    if (answer != Answer::Yes && answer != Answer::No)
        return true;

    excelimport::ImportJob job;
    job.runId = run.fieldByName(QStringLiteral("id")).toInt();
    job.folder = m_folder;
    m_undoing = answer == Answer::No;
    if (m_undoing) {
        job.undo = true;
        showResults();
        startImport(std::move(job));
        pnlProgress->setText(QStringLiteral("Отмена прерванного импорта…"));
        return true;
    }
    for (const QJsonValue& v : QJsonDocument::fromJson(run.fieldByName(QStringLiteral("fields")).toString().toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        excelimport::NewField f;
        f.position = o.value(QStringLiteral("position")).toInt();
        f.heading = o.value(QStringLiteral("heading")).toString();
        f.kind = o.value(QStringLiteral("kind")).toInt();
        job.newFields << f;
    }
    job.madeColumns = run.fieldByName(QStringLiteral("made")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& id : run.fieldByName(QStringLiteral("folders")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        job.folders << id.toInt();
    job.firstRow = qBound(0, done, int(m_sheet.rows.size()));
    job.storedBefore = stored;
    job.subFolders = true;
    job.rows = m_sheet.rows;
    ContactCardWindow::freeCard(false);
    showResults();
    startImport(std::move(job));
    return true;
}

void ImportCreatingFieldsDialog::importFinished(bool stopped, const QString& error)
{
    const bool undone = std::exchange(m_undoing, false);
    if (undone && error.isEmpty()) {
        shared::showMessage(QStringLiteral("Прерванный импорт отменён: его контакты, новые подпапки и поля удалены."));
        // Its folder takes contacts again, and stays chosen.
        const int folder = m_folder;
        openTreeList();
        const int index = dbLCBTree->findData(folder);
        if (index >= 0)
            dbLCBTree->setCurrentIndex(index);
    }
    if (!error.isEmpty()) {
        shared::showMessage(error);
    } else if (stopped) {
        shared::showMessage(m_strStop);
        close();
    }
    if (mainWindow()) {
        // The main grid and tree after the import, which is stored: the user's next refresh shows them.
        logOnly(lcContacts(), [] { mainWindow()->restructureTable(); });
        logOnly(lcContacts(), [] { mainWindow()->refreshTree(); });
        logOnly(lcContacts(), [this] {
            if (QTreeWidgetItem* node = mainWindow()->folderTree()->findNode(0, QString::number(m_folder))) {
                mainWindow()->folderTree()->setCurrentItem(node);
                node->setExpanded(true);
            }
        });
        logOnly(lcContacts(), [] { mainWindow()->tbRefreshGridClick(); });
    }
    if (!stopped && error.isEmpty() && !undone) {
        shared::showMessage(QStringLiteral("Перенос закончен. Результаты можно посмотреть в нижнем окне."));
        bbYes->setVisible(false);
    }
}
