/*
 * Runs a window of three grids, for projects, stages and payments, together with its filter
 * choice, contact panel and file panels. The constructor builds the widgets, connects them and
 * calls setUp, which loads settings and columns without needing a contact. prepareOnShow must then
 * run before the window is shown: it picks the filter and the target contact, applies them, and
 * ends with the user's rights. targetContactId, m_admin and m_paymentsAllowed carry these
 * decisions to the later handlers. Closing commits open cell editors, stores the window's state
 * and drops the shared instance, because the widget deletes itself.
 */
#include "projects/ProjectsWindow.h"

#include "card/ColumnMapModel.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "projects/Log.h"
#include "projects/ProjectFiltersDialog.h"
#include "shell/Messages.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// Reads one constant, ignoring letter case; among duplicates the row with the lowest id wins. Only
// exists tells a missing row from an empty value, so callers that want to keep a built-in text
// must pass it and test it. It may be null, and it is written anew after each query, so one
// variable can serve several calls in turn.
QString projectModuleName(const QString& name, bool* exists)
{
    db::Query q(session::connection(),
                QStringLiteral("select ValueConst from PROJECTS_CONST where lower(NameConst) = lower(:@Name) order by id limit 1"));
    q.setParam(QStringLiteral("Name"), name);
    q.open();
    if (exists)
        *exists = !q.isEmpty();
    return q.valueOrNull(QStringLiteral("ValueConst")).toString();
}

// Tries the update first and inserts only when it touched no row, so saving the same name again
// changes its value and adds no second row. For example, the first save of a new name updates 0
// rows and inserts one; the next save updates that row and returns early.
void storeProjectModuleName(const QString& name, const QString& value)
{
    db::Query q(session::connection(),
                QStringLiteral("update PROJECTS_CONST set ValueConst = :@Value where NameConst = :@Name"));
    q.setParam(QStringLiteral("Value"), value);
    q.setParam(QStringLiteral("Name"), name);
    if (q.execSQL() > 0)
        return;
    db::Query ins(session::connection(),
                  QStringLiteral("insert into PROJECTS_CONST (NameConst, ValueConst) values (:@Name, :@Value)"));
    ins.setParam(QStringLiteral("Name"), name);
    ins.setParam(QStringLiteral("Value"), value);
    ins.execSQL();
}

// ---------------------------------------------------------------------------
// Layout

namespace {

// A caption panel: the caption, then a row of tool buttons.
QFrame* prjCaptionPanel(QWidget* parent, const char* name, const QString& caption, QLabel** label, QWidget** bar)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 0, 4, 0);
    *label = new QLabel(caption, panel);
    QFont bold = (*label)->font();
    bold.setBold(true);
    (*label)->setFont(bold);
    row->addWidget(*label);
    *bar = new QWidget(panel);
    auto* buttons = new QHBoxLayout(*bar);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    row->addWidget(*bar);
    // The stretch keeps the caption and its buttons at the left, and widgets added to this row
    // afterwards land beyond it. buildLayout relies on that to place the files button and the
    // filter list at the right end of the projects bar.
    row->addStretch();
    return panel;
}

QWidget* prjFilePanel(QWidget* parent, const char* name, const QString& header, QListWidget** list, const char* listName,
                      QLabel** headerLabel = nullptr)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(header, panel);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Header"));
    col->addWidget(label);
    if (headerLabel)
        *headerLabel = label;
    *list = new QListWidget(panel);
    (*list)->setObjectName(QString::fromLatin1(listName));
    col->addWidget(*list);
    return panel;
}

} // namespace

// Creates a button and appends it to bar's layout, so bar must already have one, and the order of
// calls is the order on screen. checked matters only together with checkable, as Qt ignores
// setChecked on a button that cannot be checked.
QToolButton* ProjectsWindow::tool(QWidget* bar, const char* name, const QString& hint, bool checkable, bool checked)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCheckable(checkable);
    b->setChecked(checked);
    b->setIcon(style()->standardIcon(checkable ? QStyle::SP_FileDialogDetailedView : QStyle::SP_FileIcon));
    bar->layout()->addWidget(b);
    return b;
}

// Stacks the models of one grid: the query result in data, the column map over it, and the view on
// top, which is given only the map. The lambdas hold g by reference and run long after this call,
// so g must be one of the window's own grid members and not a temporary.
void ProjectsWindow::buildGrid(ProjectGrid& g, const QString& kind, const QString& name, QWidget* parent)
{
    g.kind = kind;
    g.name = name;
    g.grid = new GridView(parent);
    g.grid->setObjectName(name);
    g.data = new db::ResultModel(g.grid);
    g.columns = new ColumnMapModel(g.data, g.grid);
    g.grid->setModel(g.columns);
    g.grid->setFooterVisible(&g == &projects);
    g.grid->setCellStyleHook([this, &g](GridView::CellStyle& cell) { paintCell(g, cell); });
    connect(g.grid, &GridView::currentRowChanged, this, [this, &g] { gridScrolled(g); });
    connect(g.grid->gridModel(), &GridModel::sortingChanged, this, [this, &g] { sortingChanged(g); });
}

void ProjectsWindow::buildLayout()
{
    setObjectName(QStringLiteral("frmProjects"));
    setWindowTitle(QStringLiteral("Проекты"));
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(11);
    setFont(f);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The projects tool bar with the filter list at the right.
    pnlTopText = prjCaptionPanel(this, "pnlTopText", QStringLiteral("Проекты"), &lblTopText, &tbProjects);
    tbProjects->setObjectName(QStringLiteral("tbProjects"));
    tbAddProjects = tool(tbProjects, "tbAddProjects", QStringLiteral("Добавить проект"), false, false);
    tbDeleteProjects = tool(tbProjects, "tbDeleteProjects", QStringLiteral("Удалить проект"), false, false);
    tbEditTableProjects = tool(tbProjects, "tbEditTableProjects", QStringLiteral("Редактировать проекты"), true, true);
    tbSetPr = tool(tbProjects, "tbSetPr", QStringLiteral("Настройка таблицы проектов"), true, true);
    tbFieldProjects = tool(tbProjects, "tbFieldProjects", QStringLiteral("Редактирование полей"), false, false);
    tbSumProject = tool(tbProjects, "tbSumProject", QStringLiteral("Панель итогов"), true, true);
    tbDisappearBottomFrame = tool(tbProjects, "tbDisappearBottomFrame", QStringLiteral("Показать/скрыть нижний фрейм"), false, false);
    tbAutoCalcProjects = tool(tbProjects, "tbAutoCalcProjects", QStringLiteral("Автовычисляемые поля"), false, false);
    tbFilters = tool(tbProjects, "tbFilters", QStringLiteral("Фильтры"), false, false);
    tbAddProjects->setVisible(false);
    tbDeleteProjects->setVisible(false);
    auto* topRow = static_cast<QHBoxLayout*>(pnlTopText->layout());
    tbDspLViewProjects = new QToolButton(pnlTopText);
    tbDspLViewProjects->setObjectName(QStringLiteral("tbDspLViewProjects"));
    tbDspLViewProjects->setToolTip(QStringLiteral("Показать/скрыть файлы"));
    tbDspLViewProjects->setAutoRaise(true);
    topRow->addWidget(tbDspLViewProjects);
    topRow->addWidget(new QLabel(QStringLiteral("Фильтры"), pnlTopText));
    cbFilters = new QComboBox(pnlTopText);
    cbFilters->setObjectName(QStringLiteral("cbFilters"));
    cbFilters->setToolTip(QStringLiteral("Быстрый поиск"));
    cbFilters->setMinimumWidth(160);
    cbFilters->installEventFilter(this);
    topRow->addWidget(cbFilters);
    cbNoList = new QComboBox(pnlTopText);
    cbNoList->setObjectName(QStringLiteral("cbNoList"));
    // The index carries the meaning: setUp selects 1 when the user's NoLinks flag is set, and
    // prepareOnShow turns index 1 into a target contact of -2.
    cbNoList->addItems({QStringLiteral("Привязанные"), QStringLiteral("Не привязанные")});
    cbNoList->setCurrentIndex(0);
    cbNoList->setVisible(false);
    topRow->addWidget(cbNoList);
    root->addWidget(pnlTopText);

    // The contact panel.
    pnlAdditional = new QFrame(this);
    pnlAdditional->setObjectName(QStringLiteral("pnlAdditional"));
    pnlAdditional->setFixedHeight(18);
    pnlAdditional->setAutoFillBackground(true);
    QPalette pal = pnlAdditional->palette();
    pal.setColor(QPalette::Window, colorcodec::fromBgr(10408958));
    pnlAdditional->setPalette(pal);
    auto* contactRow = new QHBoxLayout(pnlAdditional);
    contactRow->setContentsMargins(2, 0, 2, 0);
    auto contactButton = [&](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(pnlAdditional);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        contactRow->addWidget(b);
        return b;
    };
    imContacts = contactButton("imContacts", QString(), QStringLiteral("Перейти к карточке контакта"));
    imContacts->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    imLeft = contactButton("imLeft", QStringLiteral("Выше"), QStringLiteral("Перейти к карточке выше"));
    imRight = contactButton("imRight", QStringLiteral("Ниже"), QStringLiteral("Перейти к карточке ниже"));
    lblContact = new QLabel(pnlAdditional);
    lblContact->setObjectName(QStringLiteral("lblContact"));
    QFont bold = lblContact->font();
    bold.setBold(true);
    lblContact->setFont(bold);
    lblContact->setAlignment(Qt::AlignCenter);
    contactRow->addWidget(lblContact, 1);
    root->addWidget(pnlAdditional);

    // Upper area: projects and their files; areasSplitter parts it from the lower area.
    areasSplitter = new QSplitter(Qt::Vertical, this);
    areasSplitter->setObjectName(QStringLiteral("sp1"));
    pnlTop = new QSplitter(Qt::Horizontal, areasSplitter);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setMinimumHeight(100);
    buildGrid(projects, QStringLiteral("PROJECTS"), QStringLiteral("gridProjects"), pnlTop);
    pnlTopR = new QWidget(pnlTop);
    pnlTopR->setObjectName(QStringLiteral("pnlTopR"));
    auto* topR = new QVBoxLayout(pnlTopR);
    topR->setContentsMargins(0, 0, 0, 0);
    rbProjects = new QRadioButton(QStringLiteral("Файлы к проекту"), pnlTopR);
    rbProjects->setObjectName(QStringLiteral("rbProjects"));
    rbProjects->setChecked(true);
    rbAllProj = new QRadioButton(QStringLiteral("Документы"), pnlTopR);
    rbAllProj->setObjectName(QStringLiteral("rbAllProj"));
    lvProjects = new QListWidget(pnlTopR);
    lvProjects->setObjectName(QStringLiteral("lvProjects"));
    topR->addWidget(rbProjects);
    topR->addWidget(rbAllProj);
    topR->addWidget(lvProjects);
    pnlTop->addWidget(projects.grid);
    pnlTop->addWidget(pnlTopR);
    pnlTop->setSizes({700, 198});

    pnlBottomClient = new QSplitter(Qt::Vertical, areasSplitter);
    pnlBottomClient->setObjectName(QStringLiteral("pnlBottomClient"));
    pnlBottomClient->setMinimumHeight(160);

    // Stages.
    pnlEtap = new QWidget(pnlBottomClient);
    pnlEtap->setObjectName(QStringLiteral("pnlEtap"));
    auto* etap = new QVBoxLayout(pnlEtap);
    etap->setContentsMargins(0, 0, 0, 0);
    etap->setSpacing(0);
    QWidget* tbStage = nullptr;
    QFrame* pnlTopStage = prjCaptionPanel(pnlEtap, "pnlTopStage", QStringLiteral("Этапы"), &lblTopStage, &tbStage);
    tbStage->setObjectName(QStringLiteral("tbStage"));
    tbAddStage = tool(tbStage, "tbAddStage", QStringLiteral("Добавить этап"), false, false);
    tbDeleteStage = tool(tbStage, "tbDeleteStage", QStringLiteral("Удалить этап"), false, false);
    tbEditTableStage = tool(tbStage, "tbEditTableStage", QStringLiteral("Редактировать этапы"), true, true);
    tbSetSt = tool(tbStage, "tbSetSt", QStringLiteral("Настройка таблицы"), true, true);
    tbFieldStage = tool(tbStage, "tbFieldStage", QStringLiteral("Редактирование полей"), false, false);
    tbSumStage = tool(tbStage, "tbSumStage", QStringLiteral("Панель итогов"), true, true);
    tbDisappearPayFrame = tool(tbStage, "tbDisappearPayFrame", QStringLiteral("Показать/скрыть оплаты"), false, false);
    tbAutoCalcStage = tool(tbStage, "tbAutoCalcStage", QStringLiteral("Автовычисляемые поля"), false, false);
    tbDspLViewStage = tool(tbStage, "tbDspLViewStage", QStringLiteral("Показать/скрыть файлы"), false, false);
    etap->addWidget(pnlTopStage);
    splStage = new QSplitter(Qt::Horizontal, pnlEtap);
    buildGrid(stages, QStringLiteral("Stage"), QStringLiteral("gridStage"), splStage);
    splStage->addWidget(stages.grid);
    pnlStageFile = prjFilePanel(splStage, "pnlStageFile", QStringLiteral("  Файлы (drag-and-drop)"), &lvStage, "lvStage", &lblStageFiles);
    splStage->addWidget(pnlStageFile);
    splStage->setSizes({750, 150});
    etap->addWidget(splStage, 1);

    // Payments.
    pnlPayment = new QWidget(pnlBottomClient);
    pnlPayment->setObjectName(QStringLiteral("pnlPayment"));
    pnlPayment->setMinimumHeight(80);
    auto* pay = new QVBoxLayout(pnlPayment);
    pay->setContentsMargins(0, 0, 0, 0);
    pay->setSpacing(0);
    QWidget* tbPayments = nullptr;
    QFrame* pnlTopPayments = prjCaptionPanel(pnlPayment, "pnlTopPayments", QStringLiteral("Оплаты"), &lblTopPayments, &tbPayments);
    tbPayments->setObjectName(QStringLiteral("tbPayments"));
    tbAddPayment = tool(tbPayments, "tbAddPayment", QStringLiteral("Добавить оплату"), false, false);
    tbDeletePayment = tool(tbPayments, "tbDeletePayment", QStringLiteral("Удалить оплату"), false, false);
    tbEditTablePayment = tool(tbPayments, "tbEditTablePayment", QStringLiteral("Редактировать оплаты"), true, true);
    tbSetPay = tool(tbPayments, "tbSetPay", QStringLiteral("Настройка таблицы"), true, true);
    tbFieldPayment = tool(tbPayments, "tbFieldPayment", QStringLiteral("Редактирование полей"), false, false);
    tbSumPayment = tool(tbPayments, "tbSumPayment", QStringLiteral("Панель итогов"), true, true);
    tbAutoCalcPayment = tool(tbPayments, "tbAutoCalcPayment", QStringLiteral("Автовычисляемые поля"), false, false);
    cbPayment = new QComboBox(pnlTopPayments);
    cbPayment->setObjectName(QStringLiteral("cbPayment"));
    cbPayment->setToolTip(QStringLiteral("Быстрый поиск"));
    cbPayment->addItems({QStringLiteral("Оплаты к этапу"), QStringLiteral("Оплаты к проекту")});
    tbPayments->layout()->addWidget(cbPayment);
    tbDspLViewPay = tool(tbPayments, "tbDspLViewPay", QStringLiteral("Показать/скрыть файлы"), false, false);
    pay->addWidget(pnlTopPayments);
    splPayment = new QSplitter(Qt::Horizontal, pnlPayment);
    buildGrid(payments, QStringLiteral("Payment"), QStringLiteral("gridPayment"), splPayment);
    splPayment->addWidget(payments.grid);
    pnlPayFile = prjFilePanel(splPayment, "pnlPayFile", QStringLiteral("  Файлы (drag-and-drop)"), &lvPayment, "lvPayment");
    splPayment->addWidget(pnlPayFile);
    splPayment->setSizes({750, 150});
    pay->addWidget(splPayment, 1);

    // The panels already have the splitters as parents, but these calls settle their order: stages
    // above payments, and projects above both. setSizes and setStretchFactor work by that order,
    // so they must follow it. The sizes act as proportions when the real height differs: 400 and
    // 291 give the projects about 58 percent.
    pnlBottomClient->addWidget(pnlEtap);
    pnlBottomClient->addWidget(pnlPayment);
    areasSplitter->addWidget(pnlTop);
    areasSplitter->addWidget(pnlBottomClient);
    areasSplitter->setSizes({400, 291});
    root->addWidget(areasSplitter, 1);
    // Extra room goes to the grids; the file panels and the payments keep their size.
    for (QSplitter* s : {areasSplitter, pnlTop, pnlBottomClient, splStage, splPayment}) {
        s->setStretchFactor(0, 1);
        s->setStretchFactor(1, 0);
    }
    resize(952, 713);
}

// ---------------------------------------------------------------------------
// Creation, showing, closing

ProjectsWindow::ProjectsWindow() : QWidget(nullptr, Qt::Window)
{
    // Closing destroys the window, so its members do not survive to the next opening;
    // finishOnClose stores what must last, and closeEvent drops the instance.
    setAttribute(Qt::WA_DeleteOnClose);
    buildLayout();

    // activated is raised by the user's choice and not by setCurrentIndex, so setUp and
    // prepareOnShow can set these lists without starting a reload at each change.
    connect(cbFilters, &QComboBox::activated, this, [this] { runCommand([this] { cbFiltersCloseUp(); }); });
    connect(cbNoList, &QComboBox::activated, this, [this] { runCommand([this] { cbNoListCloseUp(); }); });
    connect(cbPayment, &QComboBox::activated, this,
            [this] { runCommand([this] { refreshPaymentsOfCurrentStage(); }); });
    connect(tbEditTableProjects, &QToolButton::clicked, this, [this] { applyEditMode(projects); });
    connect(tbEditTableStage, &QToolButton::clicked, this, [this] { applyEditMode(stages); });
    connect(tbEditTablePayment, &QToolButton::clicked, this, [this] { applyEditMode(payments); });
    connect(tbSetPr, &QToolButton::clicked, this, [this] { tbSetClick(projects); });
    connect(tbSetSt, &QToolButton::clicked, this, [this] { tbSetClick(stages); });
    connect(tbSetPay, &QToolButton::clicked, this, [this] { tbSetClick(payments); });
    // isHidden reports the panel's own hidden flag, while isVisible is also false when a parent is
    // hidden. With pnlBottomClient hidden, pnlPayment is not visible even if it was not hidden
    // itself; going by isHidden, the toggle still flips the panel's own state.
    connect(tbDisappearBottomFrame, &QToolButton::clicked, this,
            [this] { togglePanel(pnlBottomClient, pnlBottomClient->isHidden()); });
    connect(tbDisappearPayFrame, &QToolButton::clicked, this, [this] { togglePanel(pnlPayment, pnlPayment->isHidden()); });
    connect(tbDspLViewProjects, &QToolButton::clicked, this, [this] { togglePanel(pnlTopR, pnlTopR->isHidden()); });
    connect(tbDspLViewStage, &QToolButton::clicked, this, [this] { togglePanel(pnlStageFile, pnlStageFile->isHidden()); });
    connect(tbDspLViewPay, &QToolButton::clicked, this, [this] { togglePanel(pnlPayFile, pnlPayFile->isHidden()); });
    connect(rbProjects, &QRadioButton::clicked, this, [this] { rbFilesModeClick(); });
    connect(rbAllProj, &QRadioButton::clicked, this, [this] { rbFilesModeClick(); });
    connect(tbFilters, &QToolButton::clicked, this, [this] { runCommand([this] { tbFiltersClick(); }); });
    connect(imLeft, &QToolButton::clicked, this, [this] { stepContact(-1); });
    connect(imRight, &QToolButton::clicked, this, [this] { stepContact(1); });
    connect(imContacts, &QToolButton::clicked, this, [] {
        runCommand([] {
            if (mainWindow() && mainWindow()->gridContactId() > 0) {
                mainWindow()->mainDBGridDblClick();
                if (mainWindow()->cardLink() && mainWindow()->cardLink()->showing())
                    mainWindow()->cardLink()->showFirstPage();
            }
        });
    });
    connectEditing();
    connectFooters();
    connectFiles();
    connectMenus();
    setUp();
}

// Loads what holds for the whole life of the window; prepareOnShow does the part that depends on
// the contact and the stored choices. The grid steps run in separate passes, so buildGridColumns
// has finished for all three grids before the automatic calculation statements are built and the
// pick lists and footer kinds are loaded.
void ProjectsWindow::setUp()
{
    db::Connection& conn = session::connection();
    runCommand([&] {
        bool exists = false;
        const QString first = projectModuleName(QStringLiteral("PAY_STRING1"), &exists);
        if (exists)
            cbPayment->setItemText(0, first);
        const QString second = projectModuleName(QStringLiteral("PAY_STRING2"), &exists);
        if (exists)
            cbPayment->setItemText(1, second);
    });
    runCommand([&] {
        db::Query q(conn, QStringLiteral("select NoLinks from PROJECTS_SET where id_user = :@id_user order by id limit 1"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        if (!q.isEmpty())
            cbNoList->setCurrentIndex(q.flag(QStringLiteral("NoLinks")) ? 1 : 0);
    });
    loadCurrencyFields();
    // The window has no contact yet: the script sees _NUMBER_CONTACTS_ as 0.
    runCommand([this] { procSQL_SCRIPTevent(QStringLiteral("OpenProjects")); });
    for (ProjectGrid* g : {&projects, &stages, &payments}) {
        g->sortField.clear();
        g->sortOrder = -1;
    }
    if (mainWindow())
        mainWindow()->readEditFieldColors();
    for (ProjectGrid* g : {&projects, &stages, &payments})
        buildGridColumns(*g);
    runCommand([this] { buildAllAutoCalcStatements(); });
    loadFooterOperations();
    for (ProjectGrid* g : {&projects, &stages, &payments}) {
        loadGuidePickLists(*g);
        loadFooterKinds(*g);
    }
}

QString ProjectsWindow::panelCaption(int panel) const
{
    const QLabel* l = panel == 0 ? lblTopText : panel == 1 ? lblTopStage : lblTopPayments;
    return l->text();
}

void ProjectsWindow::setPanelCaption(int panel, const QString& caption)
{
    QLabel* l = panel == 0 ? lblTopText : panel == 1 ? lblTopStage : lblTopPayments;
    l->setText(caption);
}

// Puts the module's name into the title and four tooltips of the projects bar, but not into the
// caption panels, which prepareOnShow fills from other constants. quoted starts with its own
// space, so the name Сделки turns the first tooltip into Добавить в "Сделки".
void ProjectsWindow::applyWindowName(const QString& name)
{
    setWindowTitle(name);
    const QString quoted = QStringLiteral(" \"") + name + QLatin1Char('"');
    tbAddProjects->setToolTip(QStringLiteral("Добавить в") + quoted);
    tbDeleteProjects->setToolTip(QStringLiteral("Удалить из") + quoted);
    tbEditTableProjects->setToolTip(QStringLiteral("Редактировать в") + quoted);
    tbSetPr->setToolTip(QStringLiteral("Настройка таблицы") + quoted);
}

// Brings a new or hidden window up to date before it is shown. The order matters: the list is
// filled before an index is chosen, the filter, contact and payment mode are set before
// applyProjectFilter, and the rights come after the steps that show buttons.
void ProjectsWindow::prepareOnShow()
{
    runCommand([this] {
        // The position in this array is the panel number given to setPanelCaption, so the order
        // must stay projects, stages, payments. A name with no stored constant leaves that caption
        // as it is.
        const char* names[] = {"PROJECTS", "STAGE", "PAYMENT"};
        for (int i = 0; i < 3; ++i) {
            bool exists = false;
            const QString v = projectModuleName(QString::fromLatin1(names[i]), &exists);
            if (exists)
                setPanelCaption(i, v);
        }
    });
    if (mainWindow() && mainWindow()->cardLink() && mainWindow()->cardLink()->showing())
        mainWindow()->cardLink()->close();
    fillFilterList();

    // The filter: the stored index when it lies within the list, else the default.
    Registry reg(QStringLiteral("frmProjects"));
    bool ok = false;
    const int stored = reg.readInteger(QStringLiteral("cbFiltersItemIndex"), &ok);
    // The stored value is a position, and the list may have become shorter since, so it is checked
    // against the list just filled. With three filters, 0 to 2 are accepted; a stored 3 or a
    // missing value leads to the default filter instead.
    if (ok && stored >= 0 && stored < cbFilters->count()) {
        cbFilters->setCurrentIndex(stored);
    } else {
        // This id is used when no filter has FlagDefault = 1; among several flagged rows the
        // lowest id is taken.
        int id = 1;
        runCommand([&] {
            db::Query q(session::connection(), QStringLiteral("select id from PROJECTS_FILTERS where FlagDefault = 1 order by id limit 1"));
            q.open();
            if (!q.isEmpty())
                id = q.fieldByName(QStringLiteral("id")).toInt();
        });
        selectFilterById(id);
    }

    // Three kinds of value reach applyProjectFilter: a positive contact id, -1 when the main grid
    // has no current contact, and -2 for the unlinked choice. The last check overrides the others,
    // so with contact 57 current and cbNoList on index 1 the target is -2.
    targetContactId = -1;
    if (mainWindow() && mainWindow()->gridContactId() > 0)
        targetContactId = int(mainWindow()->gridContactId());
    if (cbNoList->currentIndex() == 1)
        targetContactId = -2;
    const int payMode = reg.readInteger(QStringLiteral("CbPaymentItemIndex"), &ok);
    cbPayment->setCurrentIndex(ok && payMode >= 0 && payMode < cbPayment->count() ? payMode : 0);

    // The sort of the projects grid is set aside before the reload and brought back after
    // loadWindowState, so both steps must stay between the two calls.
    saveGridSort(projects);
    runCommand([this] { applyProjectFilter(targetContactId, -1); });
    loadWindowState();
    restoreGridSort(projects);
    // Checking a switch in code raises no clicked signal, so the button rows are matched here to
    // the state the switches have after loadWindowState.
    for (ProjectGrid* g : {&projects, &stages, &payments})
        tbSetClick(*g);
    runCommand([this] { loadFilesMode(); });
    applyRights();
}

// Reads the user's rights and applies them to the buttons, the menus and the payments panel. Role
// 1 is the administrator. m_admin stays false until its query has succeeded, so an error there
// grants no administrator rights. m_rightsKnown tells tbSetClick that m_admin now holds an answer.
void ProjectsWindow::applyRights()
{
    db::Connection& conn = session::connection();
    m_admin = false;
    m_rightsKnown = true;
    runCommand([&] {
        db::Query q(conn, QStringLiteral("select count(id_role) as R from tuserrole where id_user = :@id_user and id_role = 1"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        // A count without grouping returns one row even when nothing matches, so R can be read
        // without testing for an empty result.
        m_admin = q.fieldByName(QStringLiteral("R")).toInt() > 0;
    });
    for (QToolButton* b : {tbSetPr, tbSetSt, tbSetPay, tbFieldProjects, tbFieldStage, tbFieldPayment, tbAutoCalcProjects,
                           tbAutoCalcStage, tbAutoCalcPayment, tbFilters})
        b->setVisible(m_admin);
    // The grids' right-click menus belong to administrators.
    for (ProjectGrid* g : {&projects, &stages, &payments})
        g->grid->view()->setContextMenuPolicy(m_admin ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    // The header takes PreventContextMenu and not NoContextMenu: with the latter Qt would pass the
    // request on to the header's parent, while this policy stops it at the header.
    for (ProjectGrid* g : {&projects, &stages, &payments})
        g->grid->header()->setContextMenuPolicy(m_admin ? Qt::DefaultContextMenu : Qt::PreventContextMenu);

    m_paymentsAllowed = true;
    runCommand([&] {
        // The branches are tested in order: the administrator role wins, then a single role with
        // InvisiblePay = 1 is enough to hide payments, and otherwise they are allowed. A null
        // InvisiblePay counts as 0. A user with roles 3 and 5, where 5 has the mark, gets 0;
        // adding role 1 gives 1.
        db::Query q(conn, QStringLiteral(
            "select case when exists (select 1 from tUserRole where id_user = :@id_user and id_role = 1) then 1 "
            "when exists (select 1 from tUserRole r join tRoleTablePanel p on p.id_role = r.id_role "
            "where r.id_user = :@id_user and coalesce(p.InvisiblePay, 0) = 1) then 0 else 1 end as Res"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        m_paymentsAllowed = q.fieldByName(QStringLiteral("Res")).toInt() != 0;
    });
    // Payments are only hidden here. When they are allowed, the panel and its button keep the
    // state that the earlier steps gave them.
    if (!m_paymentsAllowed) {
        tbDisappearPayFrame->setVisible(false);
        pnlPayment->setVisible(false);
    }
}

// Shows or hides the buttons that belong to one grid's settings switch, then lets the rights take
// back what this user may not have. With tbSetPr checked and no administrator role, five projects
// buttons are shown, after which tbFieldProjects, tbAutoCalcProjects and tbFilters are hidden
// again, leaving tbSumProject and tbDisappearBottomFrame.
void ProjectsWindow::tbSetClick(ProjectGrid& g)
{
    // A click on a tool button does not take the keyboard focus by default, so an open cell editor
    // would stay open through it; it is committed explicitly.
    g.grid->commitCellEditor();
    QList<QToolButton*> buttons;
    QToolButton* sw = nullptr;
    if (&g == &projects) {
        sw = tbSetPr;
        buttons = {tbFieldProjects, tbSumProject, tbDisappearBottomFrame, tbAutoCalcProjects, tbFilters};
    } else if (&g == &stages) {
        sw = tbSetSt;
        buttons = {tbFieldStage, tbSumStage, tbDisappearPayFrame, tbAutoCalcStage};
    } else {
        sw = tbSetPay;
        buttons = {tbFieldPayment, tbSumPayment, tbAutoCalcPayment};
    }
    for (QToolButton* b : buttons)
        b->setVisible(sw->isChecked());
    // Rights win over the switch (administrator buttons, the payments button).
    if (m_rightsKnown && !m_admin)
        for (QToolButton* b : {tbFieldProjects, tbFieldStage, tbFieldPayment, tbAutoCalcProjects, tbAutoCalcStage,
                               tbAutoCalcPayment, tbFilters})
            b->setVisible(false);
    if (!m_paymentsAllowed)
        tbDisappearPayFrame->setVisible(false);
}

void ProjectsWindow::togglePanel(QWidget* panel, bool visible)
{
    panel->setVisible(visible);
}

void ProjectsWindow::tbFiltersClick()
{
    if (mainWindow() && mainWindow()->cardLink() && mainWindow()->cardLink()->showing())
        mainWindow()->cardLink()->close();
    ProjectFiltersDialog* w = ProjectFiltersDialog::instance();
    if (!w)
        w = new ProjectFiltersDialog(this);
    if (w->isMinimized())
        w->showNormal();
    // A visible dialog is not run again, since a second exec would nest another event loop inside
    // the first; at most it is restored from the minimized state above.
    if (!w->isVisible())
        w->exec();
}

// The user's edits come first: the open cell editors are committed before anything about the
// window's look is stored. The commits go through runCommand like the user's other commands, the
// saves through logOnly.
void ProjectsWindow::finishOnClose()
{
    for (ProjectGrid* g : {&projects, &stages, &payments})
        runCommand([g] { g->grid->commitCellEditor(); });
    // What the window looked like (its file mode, place, switches and footer
    // kinds) is kept for the next opening only: a failed save keeps the last.
    logOnly(lcProjects(), [this] { saveFilesMode(); });
    logOnly(lcProjects(), [this] { saveWindowState(); });
    for (ProjectGrid* g : {&projects, &stages, &payments})
        logOnly(lcProjects(), [this, g] { saveFooterKinds(*g); });
}

// Runs the final commits and saves once: m_closing is set before finishOnClose, so a close event
// that arrives while it is still running does not start it again. After forgetInstance, instance()
// no longer names this window, which stepContact tests and which lets openProjectsWindow create a
// new one. The event is accepted in every case, so closing cannot be refused here.
void ProjectsWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closing) {
        m_closing = true;
        finishOnClose();
    }
    forgetInstance();
    event->accept();
}

bool ProjectsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The filter changes only by picking from the dropped-down list.
    if (watched == cbFilters && event->type() == QEvent::KeyPress) {
        // The dropped-down list is a separate widget, so the arrows still work there. They are
        // swallowed only when sent to the closed box, where a press would pick the neighbouring
        // filter at once.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down)
            return true;
    }
    if (watched == cbFilters && event->type() == QEvent::Wheel)
        return true;
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The contact panel

void ProjectsWindow::showContactCaption(int contactId)
{
    // The text is local to the call, so a failed lookup does not carry over the previous contact's
    // name. A lookup that gives an empty V falls back to the number, so contact 57 is shown as №
    // 57.
    QString text;
    runCommand([&] {
        // Named as every window names a contact for the user (the server's
        // rule); a contact with nothing there is "№" and its number.
        db::Query q(session::connection(),
                    QStringLiteral("select V from SELECT_FieldNameUniqueContactsValue(:@id, :@id_user)"));
        q.setParam(QStringLiteral("id"), contactId);
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        text = q.valueOrNull(QStringLiteral("V")).toString();
        if (text.isEmpty())
            text = QStringLiteral("№ %1").arg(contactId);
    });
    lblContact->setText(text);
}

QString ProjectsWindow::contactCaption() const
{
    return lblContact->text();
}

// Moves the main window's grid by step rows, -1 for up and 1 for down, and makes this window
// follow. The position is compared before and after, so when the step leads nowhere, as at either
// end of the grid, nothing is reloaded. Scroll handling is detached during the move and attached
// again once the reload is over.
void ProjectsWindow::stepContact(int step)
{
    if (!mainWindow())
        return;
    setScrollAttached(false);
    try {
        const int before = mainWindow()->gridRowPosition();
        mainWindow()->stepGridRow(step);
        if (mainWindow()->gridRowPosition() != before) {
            reloadForMainGridContact();
            // The reload can close this window, so the instance is compared before the members are
            // used. The card is refilled only for a real contact, since -1 and -2 in
            // targetContactId are markers and not ids.
            if (ProjectsWindow::instance() == this && mainWindow()->cardLink() && mainWindow()->cardLink()->showing() && targetContactId > 0)
                mainWindow()->cardLink()->refill(targetContactId);
        }
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller, while other database errors are shown here
        // and the method goes on to attach scrolling again. EAbort ends the step without a
        // message.
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
    } catch (const EAbort&) {
    }
    if (ProjectsWindow::instance() != this)
        return;   // the window closed on a contact without a number
    raise();
    setScrollAttached(true);
    activateWindow();
}
