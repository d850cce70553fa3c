/*
 * Saves the configuration of the connected database to an .xlsx workbook, and supplies the default
 * folder and common layout for migration windows. The constructor loads the messages, has
 * buildMigrationWindow() lay out the controls, then fills in the database name and a suggested
 * file. btnCreateClick() settles the file name and passes it to migration::saveConfiguration()
 * with a callback that moves the progress bar. A failed save leaves the window open for another
 * try, while a successful one closes it.
 */
#include "admin/SaveConfigurationDialog.h"

#include "admin/Log.h"
#include "admin/MigrationSave.h"
#include "admin/MigrationSheets.h"
#include "platform/db/DbError.h"
#include "platform/spreadsheet/Workbook.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/SingleWindow.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Empty until updateTexts() fills them from the table below.
QString strsNonameFile, strsNoFileRes, strsMoveOk;

const NamedString kMigrationBaseStrings[] = {
    {&strsNonameFile, "Внесите имя файла, в который будет записан результат.", "Enter the name of the result file."},
    {&strsNoFileRes, "Не могу создать файл для результатов.", "Cannot create the result file."},
    {&strsMoveOk, "Перенос окончен.", "Transfer finished."},
};

} // namespace

// Ends with a separator, so callers append the file name directly. The home folder stands in when
// the system reports no documents folder.
QString migrationFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    return QDir::toNativeSeparators(dir) + QDir::separator();
}

// Expects a window that has no layout yet. Either extra layout may be null; one that is given
// becomes part of the window's layout, which then owns it. The returned pointers are for access
// only, since the window is the parent of the controls.
MigrationWindowParts buildMigrationWindow(QDialog* window, QLayout* before, const QString& fileCaption, QLayout* after,
                                          const char* barName, const QString& createCaption)
{
    window->setFont(QFont(QStringLiteral("Verdana"), window->font().pointSize()));
    window->setMinimumWidth(410);
    window->setMaximumWidth(600);
    window->resize(410, 190);
    MigrationWindowParts parts;
    auto* lay = new QVBoxLayout(window);
    if (before)
        lay->addLayout(before);
    lay->addWidget(new QLabel(fileCaption, window));
    auto* fileRow = new QHBoxLayout;
    parts.fnEd = new QLineEdit(window);
    parts.fnEd->setObjectName(QStringLiteral("fnEd"));
    parts.btnFile = new QPushButton(QStringLiteral("..."), window);
    parts.btnFile->setObjectName(QStringLiteral("btnFile"));
    fileRow->addWidget(parts.fnEd, 1);
    fileRow->addWidget(parts.btnFile);
    lay->addLayout(fileRow);
    if (after)
        lay->addLayout(after);
    parts.bar = new QProgressBar(window);
    parts.bar->setObjectName(QString::fromLatin1(barName));
    parts.bar->setTextVisible(false);
    lay->addWidget(parts.bar);
    auto* buttons = new QHBoxLayout;
    parts.btnCreate = new QPushButton(createCaption, window);
    parts.btnCreate->setObjectName(QStringLiteral("btnCreate"));
    parts.btnClose = new QPushButton(QStringLiteral("Выход"), window);
    parts.btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addStretch(1);
    buttons->addWidget(parts.btnCreate);
    buttons->addWidget(parts.btnClose);
    lay->addLayout(buttons);
    // Only the exit button is connected here; btnFile and btnCreate are left to the caller.
    QObject::connect(parts.btnClose, &QPushButton::clicked, window, &QDialog::reject);
    return parts;
}

SaveConfigurationDialog::SaveConfigurationDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    updateTexts();
    setObjectName(QStringLiteral("frmMigrationBase"));
    setWindowTitle(QStringLiteral("Сохранение конфигурации"));
    auto* top = new QVBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("База данных"), this));
    lblDB = new QLabel(this);
    lblDB->setObjectName(QStringLiteral("lblDB"));
    lblDB->setStyleSheet(QStringLiteral("font-weight: bold; background: white;"));
    top->addWidget(lblDB);
    const MigrationWindowParts parts = buildMigrationWindow(this, top, QStringLiteral("Файл конфигурации"), nullptr,
                                                            "pbBase", QStringLiteral("Создать"));
    fnEd = parts.fnEd;
    btnFile = parts.btnFile;
    pbBase = parts.bar;
    btnCreate = parts.btnCreate;
    btnClose = parts.btnClose;
    connect(btnFile, &QPushButton::clicked, this, &SaveConfigurationDialog::chooseFile);
    connect(btnCreate, &QPushButton::clicked, this, &SaveConfigurationDialog::btnCreateClick);
    // Must follow the assignments above, because it writes through pbBase, lblDB and fnEd.
    prepareOnShow();
}

void SaveConfigurationDialog::run()
{
    execSingleWindow<SaveConfigurationDialog>();
}

void SaveConfigurationDialog::updateTexts()
{
    applyNamedStrings(kMigrationBaseStrings);
}

void SaveConfigurationDialog::prepareOnShow()
{
    // A range of 0 to 1 at value 0 draws an empty bar; 0 to 0 would show Qt's busy animation.
    pbBase->setRange(0, 1);
    pbBase->setValue(0);
    // The name shown in the main window's chooser is preferred; currentDataBase is used when there
    // is no chooser or its text is empty. For a database "Sales" the suggested file is
    // "Sales.xlsx" in migrationFolder().
    const QString name = mainWindow() && mainWindow()->databaseChooser() ? mainWindow()->databaseChooser()->currentText() : currentDataBase;
    lblDB->setText(name.isEmpty() ? currentDataBase : name);
    fnEd->setText(migrationFolder() + lblDB->text() + QStringLiteral(".xlsx"));
}

void SaveConfigurationDialog::chooseFile()
{
    const QString file = QFileDialog::getSaveFileName(this, windowTitle(), fnEd->text(),
                                                      QStringLiteral("Книга Excel (*.xlsx)"));
    if (!file.isEmpty())
        fnEd->setText(file);
}

void SaveConfigurationDialog::btnCreateClick()
{
    QString file = fnEd->text().trimmed();
    if (file.isEmpty()) {
        // Writes the trimmed text back, so a field holding only spaces becomes visibly empty.
        fnEd->setText(file);
        shared::showMessage(strsNonameFile);
        return;
    }
    // The workbook is an .xlsx whatever the name typed.
    if (file.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        file += QLatin1Char('x');
    else if (!file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        file += QStringLiteral(".xlsx");
    // "Report.xls" has become "Report.xlsx" and "data.v2" has become "data.v2.xlsx". The field is
    // updated so that the user sees the name really written.
    fnEd->setText(file);

    // The callback below adds 1 per call, so saveSteps() has to match the number of calls for the
    // bar to end full.
    pbBase->setRange(0, migration::saveSteps());
    pbBase->setValue(0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor on each way out, including the early returns and the
    // rethrow.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    try {
        migration::saveConfiguration(session::connection(), currentUserId, file, [this] {
            pbBase->setValue(pbBase->value() + 1);
            // Lets the bar repaint during the save. User input is held back, so a second click on
            // the button cannot start another save inside this one.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const sheet::SpreadsheetError& e) {
        pbBase->setValue(0);
        shared::showMessage(strsNoFileRes + QStringLiteral("\r\r") + shared::errorText(e));
        return;
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller unchanged; other database errors are logged
        // and shown here.
        if (e.connectionLost())
            throw;
        logDbError(lcAdmin(), e, "saving the configuration");
        pbBase->setValue(0);
        shared::showMessage(shared::dbErrorText(e));
        return;
    }
    shared::showMessage(strsMoveOk);
    pbBase->setValue(0);
    accept();
}
