/*
 * Builds a new database from a configuration workbook and moves the program to it. A click on the
 * create button runs a chain of checks, from the file and the name on screen to the server's view
 * of that name, and a refusal at any of them returns with the dialog still open. Then the whole
 * workbook is read into a plan, the plan is built into a database, and last the database list is
 * reloaded and the program switched. The progress bar follows through advance, which the build
 * calls back for its steps.
 */
#include "admin/ApplyConfigurationDialog.h"

#include "admin/Log.h"
#include "admin/MigrationApply.h"
#include "admin/NewDatabase.h"
#include "admin/SaveConfigurationDialog.h"
#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/SingleWindow.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <optional>

namespace {

// Empty until updateTexts fills them from the table below, which pairs each variable with its
// Russian and English text.
QString strsCrBase, strsCrBase1, strsErr1, strsErr2, strsErr3, strsErr4, strsRMok, strsErrCrBase1, strsErrCrBase2,
    strsHalfBuilt, strsCutOff;

const NamedString kReloadMigrationStrings[] = {
    {&strsCrBase, "Создание базы", "Creating a database"},
    {&strsCrBase1, "Наименование базы в дальнейшем изменить будет нельзя. Вы уверены, что хотите оставить это наименование?",
     "The database name cannot be changed later. Keep this name?"},
    {&strsErr1, "Вы забыли внести наименование базы.", "Enter the name of the database."},
    {&strsErr2, "База с таким наименованием уже существует.", "A database of that name already exists."},
    {&strsErr3, "Не могу создать такую базу.", "Cannot create such a database."},
    {&strsErr4, "* Имейте в виду: наименование должно состоять из одного слова и быть уникальным.",
     "* Note: the name must be one word and unique."},
    {&strsRMok, "Перенос закончен успешно.", "Transfer finished successfully."},
    {&strsErrCrBase1, "Не могу создать такую базу.", "Cannot create such a database."},
    {&strsErrCrBase2, "Имейте в виду: наименование должно состоять из одного слова и быть уникальным.",
     "Note: the name must be one word and unique."},
    {&strsHalfBuilt, "Осталась незавершенная база %1 от прерванного применения конфигурации. Удалить ее и создать "
                     "базу заново?",
     "A half-made database %1 is left from an application of a configuration that was cut off. Delete it and "
     "create the database again?"},
    {&strsCutOff, "Связь с сервером прервана, применение конфигурации не закончено. База %1 не создана.",
     "The connection to the server was lost; the configuration was not applied. Database %1 was not created."},
};

// Steps of the bar besides the workbook's own: the name checks, reading the
// workbook, the copy, the first user and the switch.
constexpr int kReloadFixedSteps = 6;

} // namespace

ApplyConfigurationDialog::ApplyConfigurationDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // Must run before any message can be shown, because the strings are empty until then.
    updateTexts();
    setObjectName(QStringLiteral("frmReloadMigration"));
    setWindowTitle(QStringLiteral("Применение конфигурации"));
    auto* form = new QFormLayout;
    leDB = new QLineEdit(this);
    leDB->setObjectName(QStringLiteral("leDB"));
    form->addRow(QStringLiteral("База данных"), leDB);
    const MigrationWindowParts parts = buildMigrationWindow(this, nullptr, QStringLiteral("Файл конфигурации:"), form,
                                                            "pbReload", QStringLiteral("Ок"));
    fnEd = parts.fnEd;
    btnFile = parts.btnFile;
    pbReload = parts.bar;
    btnCreate = parts.btnCreate;
    btnClose = parts.btnClose;
    lblDB = new QLabel(this);
    lblDB->setObjectName(QStringLiteral("lblDB"));
    lblDB->hide();
    connect(btnFile, &QPushButton::clicked, this, &ApplyConfigurationDialog::chooseFile);
    connect(btnCreate, &QPushButton::clicked, this, &ApplyConfigurationDialog::btnCreateClick);
    // Comes last, since it writes to the bar, the label and both edits created above.
    prepareOnShow();
}

void ApplyConfigurationDialog::run()
{
    execSingleWindow<ApplyConfigurationDialog>();
}

void ApplyConfigurationDialog::updateTexts()
{
    applyNamedStrings(kReloadMigrationStrings);
}

void ApplyConfigurationDialog::prepareOnShow()
{
    // A provisional range; btnCreateClick sets the real one once the plan's number of steps is
    // known.
    pbReload->setRange(0, 35);
    pbReload->setValue(0);
    QString name = mainWindow() && mainWindow()->databaseChooser() ? mainWindow()->databaseChooser()->currentText().trimmed() : QString();
    if (name.isEmpty())
        name = currentDataBase;
    lblDB->setText(name);
    // The proposed workbook bears the current database's name: with "Firma" chosen it is
    // Firma.xlsx in the migration folder. The new database's name is left blank for the user to
    // enter.
    fnEd->setText(migrationFolder() + name + QStringLiteral(".xlsx"));
    leDB->clear();
}

void ApplyConfigurationDialog::chooseFile()
{
    const QString file = QFileDialog::getOpenFileName(this, windowTitle(), fnEd->text(),
                                                      QStringLiteral("Книга Excel (*.xlsx *.xls)"));
    if (!file.isEmpty())
        fnEd->setText(file);
}

void ApplyConfigurationDialog::advance()
{
    // The value is capped at the maximum, so more callbacks than the plan announced just leave the
    // bar full.
    pbReload->setValue(qMin(pbReload->maximum(), pbReload->value() + 1));
    // Lets the bar repaint while the work blocks the event loop. User input is held back, as
    // otherwise a second click could start another build inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ApplyConfigurationDialog::btnCreateClick()
{
    const QString file = fnEd->text().trimmed();
    if (!QFileInfo(file).isFile()) {
        shared::showMessage(QStringLiteral("Excel file:\r%1\rnot exists.").arg(file));
        return;
    }
    pbReload->setValue(0);
    const QString name = leDB->text().trimmed();
    if (name.isEmpty()) {
        shared::showMessage(strsErr1);
        return;
    }
    // Anything but Ok, such as closing the question, counts as a refusal.
    if (askUser(strsCrBase1, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, strsCrBase) != Answer::Ok)
        return;
    // The server knows the database under the prefixed name, which the checks and the build use;
    // switchWithoutPassword is given the name without the prefix.
    const QString fullName = dataBasePrefix + name;
    switch (newdatabase::checkName(session::connection(), fullName)) {
    case newdatabase::NameCheck::Taken:
        shared::showMessage(strsErr2);
        return;
    case newdatabase::NameCheck::Unfit:
        shared::showMessage(strsErrCrBase1 + QStringLiteral("\r\r\r") + strsErrCrBase2);
        pbReload->setValue(0);
        return;
    case newdatabase::NameCheck::Free:
        break;
    }

    // What an apply cut off midway left under the name the database is
    // built under is replaced only when the user agrees.
    bool replaceHalf = false;
    // A false result ends the attempt. The last argument carries the user's consent out, and
    // buildDatabase receives it below.
    if (!newdatabase::offerToReplaceHalf(session::connection(), fullName, strsHalfBuilt.arg(fullName), strsCrBase,
                                         replaceHalf))
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor on every way out of the function, including the early
    // returns and the rethrow below.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    pbReload->setRange(0, 35);
    advance();

    // The whole workbook is read and checked before anything is created.
    std::optional<migration::ConfigurationPlan> plan;
    // Only a refused workbook is handled here; a database error during the reading goes on to the
    // caller. The plan is optional because it is filled inside the try block and used after it.
    try {
        plan = migration::ConfigurationPlan::read(file, session::connection());
    } catch (const migration::WorkbookRefused& e) {
        pbReload->setValue(0);
        shared::showMessage(e.message);
        return;
    }
    // A plan of 40 steps gives a range of 46. The value 2 counts the first two fixed steps, the
    // name checks and the reading, as done.
    pbReload->setRange(0, plan->steps() + kReloadFixedSteps);
    pbReload->setValue(2);

    // The database is built completely, or not at all; the program moves
    // to it only then.
    try {
        // Read inside the try block, so that a database error here is reported like one from the
        // build itself.
        const QString stored = newdatabase::ownStoredPassword();
        advance();
        migration::buildDatabase(session::connection().params(), fullName, currentUserName, stored, *plan,
                                 [this] { advance(); }, replaceHalf);
    } catch (const db::DbError& e) {
        // When the program's own session is gone the error is passed on, because this dialog
        // cannot continue without it. A lost connection with that session still open belongs to
        // the build and is reported here.
        if (e.connectionLost() && !session::connection().isOpen())
            throw;
        pbReload->setValue(0);
        // The build's own connection was cut off (the program's still
        // works): the server's text of it is not the user's language.
        // 42P04: a database of the name was made meanwhile.
        const bool cutOff = e.connectionLost() || e.sqlState().startsWith(QLatin1String("57P"));
        if (cutOff)
            qCWarning(lcAdmin) << "applying a configuration: cut off:" << e.sqlState() << e.message();
        else
            logDbError(lcAdmin(), e, "applying a configuration");
        if (cutOff)
            shared::showMessage(strsCutOff.arg(fullName));
        else if (e.sqlState() == QLatin1String("42P04"))
            shared::showMessage(strsErr2);
        else
            shared::showMessage(strsErr3 + QStringLiteral("\r\r") + shared::dbErrorText(e));
        return;
    }

    // The list is reloaded first so that the new database is in it when the program switches; the
    // label then takes its text from the chooser.
    newdatabase::reloadDatabaseList();
    newdatabase::switchWithoutPassword(name);
    lblDB->setText(mainWindow()->databaseChooser()->currentText());
    advance();
    shared::showMessage(strsRMok);
    accept();
}
