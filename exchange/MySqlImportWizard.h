#pragma once

#include "shell/SingleWindow.h"
#include <QPointer>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TreeList;
class MySqlImportEngine;
class MySqlLink;
struct MySqlImportSettings;
struct MySqlRunResult;
namespace mysql { class Connection; }

// "Импорт данных из MySql": eight pages from the connection to the MySQL
// server through the database, the table and its columns, the increasing
// key, the key links, the mapping to CRM columns, the notified users and the
// schedule, to the run by hand. Every page's choices are stored as the user
// moves on; the unattended import works from exactly what is stored.
class MySqlImportWizard : public QWidget, public SingleWindow<MySqlImportWizard> {
    Q_OBJECT
public:
    enum Page { pgConnect, pgDb, pgTable, pgKeyFields, pgLinks, pgColumns, pgUsers, pgMove, PageCount };

    explicit MySqlImportWizard(QWidget* parent = nullptr);
    ~MySqlImportWizard() override;

    // The main menu's opener: the one window, created when missing.
    static void run();
    void prepareOnShow();

    // ---- Pages (MySqlImportWizardPages.cpp).
    // "Далее": the current page's action, then the next page unless it stopped.
    bool nextPage();
    void priorPage();
    int currentPage() const;
    // Page 0: connects with the fields of the page (through the tunnel when
    // the box is on); false after its message.
    bool mySqlConnect();
    void stopTunnel();
    void checkSsh();
    // "Тест": connects, says so and stores the settings row.
    void bbTestClick();
    // "Сохранить" of the key page: stores the start value.
    void bSaveClick();
    // After a run that found nothing: stores the start value as "Сохранить" does.
    void saveStartValue();
    void saveDbProperty();
    void saveKeyLinks();
    // "Просмотр": the checked columns of the checked table in the preview.
    void bbReadClick();
    // Moves the mapping list's selected row one place.
    void moveMappingRow(int step);
    // The field dialog for the mapping list's selected row; the contact-column
    // dialog for the key-link list's selected row.
    void openFieldDialog();
    void openContactColumnDialog();

    QString selectedDatabase() const { return m_database; }
    QString selectedTable() const;        // the first checked table
    QString selectedKeyColumn() const;    // the checked key column
    QStringList checkedColumns() const;   // of the checked table, in tree order
    bool isUserNotified(int userId) const;

    // ---- The run of "Ok" (MySqlImportWizardRun.cpp).
    void bbOkClick();
    bool running() const { return m_running; }

    // Page 0.
    QLineEdit* edHost = nullptr;
    QLineEdit* edUser = nullptr;
    QLineEdit* edPassword = nullptr;
    QLineEdit* edPort = nullptr;
    QCheckBox* cbSsh = nullptr;
    QLineEdit* edSshHost = nullptr;
    QLineEdit* edSshPort = nullptr;
    QLineEdit* edSshServerDb = nullptr;
    QLineEdit* edSshPortDb = nullptr;
    QLineEdit* edSshUser = nullptr;
    QLineEdit* edSshPassword = nullptr;
    QPushButton* bbTest = nullptr;
    // Page 1.
    QListWidget* clbDb = nullptr;
    // Page 2.
    QLabel* lblTables = nullptr;
    TreeList* treeFields = nullptr;   // tables with their columns: "Наименование", "Выбрать"
    // Page 3.
    QListWidget* clbKey = nullptr;
    QLineEdit* edStartValue = nullptr;   // "Импорт с записи"
    QPushButton* bSave = nullptr;
    // Page 4.
    QTreeWidget* keyLinkTree = nullptr;
    QPushButton* bbLink = nullptr;
    // Page 5.
    QToolButton* tbUp = nullptr;
    QToolButton* tbDown = nullptr;
    QToolButton* tbColumnLink = nullptr;
    QTreeWidget* columnMapTree = nullptr;
    QCheckBox* cbRewrite = nullptr;
    QPushButton* bbColumnLink = nullptr;
    // Page 6.
    QListWidget* clbUsers = nullptr;
    QCheckBox* cbCheck = nullptr;
    QLineEdit* edMinutes = nullptr;
    // Page 7: the four steps and their marks.
    QLabel* imgStep[4] = {};
    QProgressBar* pbImport = nullptr;
    QLabel* lblImported = nullptr;
    QLabel* lblContacts = nullptr;
    // Buttons.
    QStackedWidget* pageControl = nullptr;
    QLabel* lblHeading = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* bbPrior = nullptr;
    QPushButton* bbRead = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* btnClose = nullptr;

    // The window's connection (and the tunnel it may go through).
    mysql::Connection& mysqlConnection();
    MySqlLink& link() { return *m_link; }
    // The first page's fields as settings (passwords as typed).
    MySqlImportSettings pageSettings() const;

    // The step marks: 0 none, 1 done, 2 failed.
    void setStepMark(int step, int mark);
    int stepMark(int step) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildConnectPage(QWidget* page);
    void buildListPages();
    void buildMovePage(QWidget* page);
    void showButtons();
    void setHeading();
    void readSettings();
    void writeSettingsRow();
    void runFinished(const MySqlRunResult& result);
    void fillDatabases();
    void createCubNodes();
    void restoreTableChoice();
    void fillKeyColumns();
    void fillColumnMapping();
    void fillKeyLinks();
    void fillUsers();
    void saveSchedule();
    void tableCheckChanged(QTreeWidgetItem* node);
    void storeStartValue(const QString& event);
    QString readCurValue();

    std::unique_ptr<MySqlLink> m_link;
    MySqlImportEngine* m_engine = nullptr;   // the run of "Ok"
    QString m_database;          // the selected database (also for the preview)
    QString m_keyColumn;         // the selected key column
    QString m_storedCurDb;       // CurDb of the settings row when the window was made
    bool m_checking = false;
    bool m_running = false;
    QList<int> m_userIds;        // of clbUsers' rows
};
