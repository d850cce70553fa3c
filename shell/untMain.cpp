#include "shell/untMain.h"

#include "platform/registry/Registry.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>

int CurrentUserId = 0;
QString CurrentUserName;
QString CurrentServer;
QString LoginServerName;
QString CurrentDataBase;
QString DataBasePrefix = QStringLiteral("CRM");
QString MainCaption = QStringLiteral("Tarvix CRM");
QString TitleField;
QString TitleFieldName;
int TimeReadOnly = 0;
bool VisibleRightPanel = false;
QString DefaultMailClient;
bool AskPasswordOnSwitch = true;
bool ProgramClosing = false;
bool MailingStopRequest = false;
bool MailCheckFromLastDate = false;
bool TreeDrivesGrid = false;
bool TreeNodeDragging = false;
bool TreeDragOff = false;
int CutCopyState = 1;

TfrmMain* frmMain = nullptr;

namespace {
QTimer* makeTimer(QObject* owner, const char* name, int interval, bool enabled)
{
    auto* t = new QTimer(owner);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(interval);
    if (enabled)
        t->start();
    return t;
}
} // namespace

TfrmMain::TfrmMain()
{
    frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    qryDB = std::make_unique<db::Query>(
        mainADOConnection,
        QStringLiteral("select substring(datname, 4) as Name from pg_database "
                       "where datname like 'CRM%' and not datistemplate order by 1"));
    qrySQL = std::make_unique<db::Query>(mainADOConnection);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("mainToolBar"));
    lcDB = new QComboBox(bar);
    lcDB->setObjectName(QStringLiteral("lcDB"));
    lcDB->setMinimumWidth(160);
    bar->addWidget(lcDB);
    addToolBar(bar);

    auto* split = new QSplitter(this);
    leftTreeList = new QTreeWidget(split);
    leftTreeList->setObjectName(QStringLiteral("leftTreeList"));
    leftTreeList->setColumnCount(5);
    leftTreeList->setHeaderLabels({QString(), QStringLiteral("Структура контактов"), QString(), QString(),
                                   QStringLiteral("Кол.")});
    leftTreeList->setColumnHidden(0, true);
    leftTreeList->setColumnHidden(2, true);
    leftTreeList->setColumnHidden(3, true);
    leftTreeList->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    mainDBGrid = new QTableView(split);
    mainDBGrid->setObjectName(QStringLiteral("mainDBGrid"));
    split->setStretchFactor(1, 3);
    setCentralWidget(split);

    TimerTree = makeTimer(this, "TimerTree", 300, true);
    tmUserTask = makeTimer(this, "tmUserTask", 900000, false);
    tmBlick = makeTimer(this, "tmBlick", 2000, false);
    tmBigZadanie = makeTimer(this, "tmBigZadanie", 600000, false);
    tMainGriedInterval = makeTimer(this, "tMainGriedInterval", 0, false);
    tmChat = makeTimer(this, "tmChat", 5000, false);
    tmPOP3 = makeTimer(this, "tmPOP3", 10000, false);

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::FormCreate()
{
    MailingTaskList.clear();
    MailingContactList.clear();
    StartupCardShow = false;
    SessionStartDate = QDate::currentDate();
    mainADOConnection.close();
    DataBasePrefix = QStringLiteral("CRM");   // the window's named string "strconstBegin"
    setWindowState(windowState() | Qt::WindowMaximized);
    IdleMailCheckArmed = false;
    ProgramClosing = false;
    CutCopyState = 1;
    MailingTaskToRun = 0;
    HarvestList.clear();
    MailingStopRequest = false;
    MailCheckFromLastDate = true;
    TreeDrivesGrid = true;
    AskPasswordOnSwitch = true;
    MainCaption = QStringLiteral("Tarvix CRM");
    FirstActivation = false;
    setWindowTitle(MainCaption);
    TreeNodeDragging = false;
    TreeDragOff = true;
}

void TfrmMain::OpenSshTunnel()
{
    // Configured tunnels are opened by the SSH tunnel layer; without one the
    // login connects directly.
}

void TfrmMain::CloseSshTunnel()
{
}

QString TfrmMain::FileVersion()
{
    return QStringLiteral(TARVIX_VERSION);
}

void TfrmMain::OpenDatabaseList()
{
    qryDB->open();
    lcDB->clear();
    for (qryDB->first(); !qryDB->eof(); qryDB->next())
        lcDB->addItem(qryDB->fieldByName(QStringLiteral("Name")).toString());
}

void TfrmMain::SaveFormToRegistry(const QString& formName, int width, int height)
{
    Registry reg(formName);
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height));
}

void TfrmMain::LoadFormFromRegistry(const QString& formName, int& width, int& height)
{
    Registry reg(formName);
    if (formName == QLatin1String("frmValueGuide") || formName == QLatin1String("frmValueG")) {
        if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
            reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("300"));
        if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
            reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("400"));
    }
    const QString w = reg.readString(QStringLiteral("WidthForm"));
    const QString h = reg.readString(QStringLiteral("HeightForm"));
    if (w.isEmpty() || h.isEmpty())
        return;
    bool ok = false;
    const int wi = w.toInt(&ok);
    if (!ok)
        return;
    width = wi;
    const int hi = h.toInt(&ok);
    if (!ok)
        return;
    height = hi;
}
