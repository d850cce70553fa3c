/*
 * Draws a sales funnel from a list of numbers, typed one per line or taken from the first column
 * of a report, and saves the picture as JPEG. The first showing of the window loads the reports,
 * applies the stored settings and builds the funnel. After that a click on "Создать" runs the same
 * path: collectValues gathers the numbers and createPoints rebuilds funnelScene. The window owns
 * that scene; FunnelViewer only renders it and passes mouse events back, and the window turns
 * these into camera moves followed by a repaint.
 */
#include "reports/SalesFunnelWindow.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "reports/AdvReportRun.h"
#include "reports/ReportExport.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
const QString kFunnelKey = QStringLiteral("frmFunnel");
}

// ---------------------------------------------------------------- viewer

FunnelViewer::FunnelViewer(funnel::Scene* scene, QWidget* parent) : QWidget(parent), m_scene(scene)
{
    setObjectName(QStringLiteral("GLSceneViewer"));
    setMinimumSize(200, 200);
    // Without tracking, moves arrive only while a button is held, and funnelMouseMoved also turns
    // the camera on a modifier key alone.
    setMouseTracking(true);
}

// Renders the scene afresh at the widget's current size. Painting and saving both use it, so the
// saved picture has the size and view seen on screen.
QImage FunnelViewer::picture() const { return m_scene->render(size(), palette().color(QPalette::Window)); }

void FunnelViewer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, picture());
}

// The event is passed on as a bare pointer that is valid only during the call, so a slot must use
// it at once and not through a queued connection.
void FunnelViewer::mousePressEvent(QMouseEvent* e) { emit mousePressed(e); }
void FunnelViewer::mouseMoveEvent(QMouseEvent* e) { emit mouseMoved(e); }

// ---------------------------------------------------------------- window

SalesFunnelWindow::SalesFunnelWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmFunnel"));
    setWindowTitle(QStringLiteral("Воронка продаж"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 520);
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Заголовок"), this));
    edHead = new QLineEdit(QStringLiteral("Воронка продаж"), this);
    edHead->setObjectName(QStringLiteral("edHead"));
    top->addWidget(edHead, 1);
    bbAlso = new QPushButton(QStringLiteral("Дополнительно"), this);
    bbAlso->setObjectName(QStringLiteral("bbAlso"));
    top->addWidget(bbAlso);
    root->addLayout(top);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter"));
    // The viewer keeps the address of the window's own scene, so later changes to funnelScene need
    // only an update() to appear.
    glSceneViewer = new FunnelViewer(&funnelScene, splitter);
    splitter->addWidget(glSceneViewer);
    pnlSetting = new QWidget(splitter);
    pnlSetting->setObjectName(QStringLiteral("pnlSetting"));
    pnlSetting->setFixedWidth(185);
    auto* sl = new QVBoxLayout(pnlSetting);
    rbReport = new QRadioButton(QStringLiteral("На основе отчета"), pnlSetting);
    rbReport->setObjectName(QStringLiteral("rbReport"));
    dbComboReport = new QComboBox(pnlSetting);
    dbComboReport->setObjectName(QStringLiteral("dbComboReport"));
    rbPoint = new QRadioButton(QStringLiteral("На основе точек"), pnlSetting);
    rbPoint->setObjectName(QStringLiteral("rbPoint"));
    rbPoint->setChecked(true);
    memo = new QPlainTextEdit(pnlSetting);
    memo->setObjectName(QStringLiteral("Memo"));
    spinCorner = new QSpinBox(pnlSetting);
    spinCorner->setObjectName(QStringLiteral("spinCorner"));
    spinCorner->setRange(0, 1000);
    spinCorner->setValue(50);
    cornerScrollBar = new QScrollBar(Qt::Horizontal, pnlSetting);
    cornerScrollBar->setObjectName(QStringLiteral("ScrollBar1"));
    cornerScrollBar->setRange(1, 1000);
    cornerScrollBar->setValue(50);
    bbCreateFunnel = new QPushButton(QStringLiteral("Создать"), pnlSetting);
    bbCreateFunnel->setObjectName(QStringLiteral("bbCreateFunnel"));
    sl->addWidget(rbReport);
    sl->addWidget(dbComboReport);
    sl->addWidget(rbPoint);
    sl->addWidget(memo, 1);
    sl->addWidget(new QLabel(QStringLiteral("Камера"), pnlSetting));
    sl->addWidget(spinCorner);
    sl->addWidget(cornerScrollBar);
    sl->addWidget(bbCreateFunnel);
    splitter->addWidget(pnlSetting);
    splitter->setStretchFactor(0, 1);
    // The settings start hidden; bbAlsoClick is what shows them and keeps the button's text in
    // step.
    pnlSetting->hide();
    root->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bottom->addWidget(bbSave);
    bottom->addWidget(bbClose);
    root->addLayout(bottom);

    connect(bbAlso, &QPushButton::clicked, this, [this] { bbAlsoClick(); });
    connect(bbCreateFunnel, &QPushButton::clicked, this, [this] { bbCreateFunnelClick(); });
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QWidget::close);
    // Connected after the starting values are set, so the 50 above doesn't reach the camera
    // through this signal.
    connect(spinCorner, &QSpinBox::valueChanged, this, [this](int v) { setFocalLength(v); });
    // The link runs from the scroll bar to the spin box and from there to the camera, so both
    // controls end in setFocalLength.
    connect(cornerScrollBar, &QScrollBar::valueChanged, this, [this](int v) { spinCorner->setValue(v); });
    connect(glSceneViewer, &FunnelViewer::mousePressed, this, [this](QMouseEvent* e) { funnelMousePressed(e); });
    connect(glSceneViewer, &FunnelViewer::mouseMoved, this, [this](QMouseEvent* e) { funnelMouseMoved(e); });
}

// Brings an open window to the front or creates one. For a new window show() triggers the first
// showEvent, which may run a report and ask for its parameters before the window is raised here.
SalesFunnelWindow* SalesFunnelWindow::mmFunnelClick()
{
    SalesFunnelWindow* w = SalesFunnelWindow::instance();
    if (!w)
        w = new SalesFunnelWindow(mainWindowWidget());
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

// Fills the list with the newest report first and keeps each id as item data, which readSettings
// searches and collectValues passes to the run.
void SalesFunnelWindow::loadReports()
{
    dbComboReport->clear();
    db::Query q(session::connection(), QStringLiteral("select id_advreport, name from AdvReport where \"delete\" = 0 order by date desc"));
    q.open();
    while (!q.eof()) {
        dbComboReport->addItem(q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("id_advreport")).toInt());
        q.next();
    }
    // Qt selects the first item added to an empty box by itself; this takes the selection back so
    // that the caller decides.
    dbComboReport->setCurrentIndex(-1);
}

// Call it after loadReports, since the stored report is looked up among the loaded items. Values
// that are absent or not numeric leave the control or the geometry as it was.
void SalesFunnelWindow::readSettings()
{
    Registry reg(kFunnelKey);
    bool ok = false;
    const int w = reg.readString(QStringLiteral("WidthForm")).toInt(&ok);
    bool okH = false;
    const int h = reg.readString(QStringLiteral("HeightForm")).toInt(&okH);
    // Both sizes must be valid and positive to be applied. The position below only has to be
    // numeric, because a window on a screen to the left has a negative x, such as -1200.
    if (ok && okH && w > 0 && h > 0)
        resize(w, h);
    bool okL = false, okT = false;
    const int l = reg.readString(QStringLiteral("LeftForm")).toInt(&okL);
    const int t = reg.readString(QStringLiteral("TopForm")).toInt(&okT);
    if (okL && okT)
        move(l, t);
    if (reg.valueExists(QStringLiteral("Spin"))) {
        const int spin = reg.readInteger(QStringLiteral("Spin"), &ok);
        if (ok) {
            spinCorner->setValue(spin);
            // setValue emits nothing when the number stays the same. A stored 50 equals the
            // starting value, so the camera has to be set directly. Reading the value back from
            // the spin box gives it after clamping to 0..1000.
            setFocalLength(spinCorner->value());
        }
    }
    if (reg.valueExists(QStringLiteral("KeyValue"))) {
        // A stored report that is no longer listed gives -1 and leaves no report selected,
        // replacing the default that showEvent chose.
        const int i = dbComboReport->findData(reg.readString(QStringLiteral("KeyValue")).toInt());
        dbComboReport->setCurrentIndex(i);
    }
    // The two buttons share a parent and exclude each other. Qt ignores unchecking the one that is
    // checked, so it is the value stored as true that decides.
    if (reg.valueExists(QStringLiteral("rbReport")))
        rbReport->setChecked(reg.readBool(QStringLiteral("rbReport")));
    if (reg.valueExists(QStringLiteral("rbPoint")))
        rbPoint->setChecked(reg.readBool(QStringLiteral("rbPoint")));
    // The text is stored with CR LF line ends, which writeSettings puts in and this takes out
    // again.
    if (reg.valueExists(QStringLiteral("Memo")))
        memo->setPlainText(reg.readString(QStringLiteral("Memo")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// Uses the value names that readSettings looks for. No selected report is stored as an empty
// string.
void SalesFunnelWindow::writeSettings()
{
    Registry reg(kFunnelKey);
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    reg.writeString(QStringLiteral("LeftForm"), QString::number(x()));
    reg.writeString(QStringLiteral("TopForm"), QString::number(y()));
    reg.writeInteger(QStringLiteral("Spin"), spinCorner->value());
    reg.writeString(QStringLiteral("KeyValue"), dbComboReport->currentIndex() < 0 ? QString() : dbComboReport->currentData().toString());
    reg.writeBool(QStringLiteral("rbReport"), rbReport->isChecked());
    reg.writeBool(QStringLiteral("rbPoint"), rbPoint->isChecked());
    reg.writeString(QStringLiteral("Memo"), memo->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n")));
}

void SalesFunnelWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Show events also come when the window is shown again later; loading and building belong to
    // the first one only.
    if (m_shown)
        return;
    m_shown = true;
    loadReports();
    // A first opening starts on the user's newest report (its parameters ask
    // for the period); without reports, the settings show where the numbers go.
    if (dbComboReport->count() > 0) {
        dbComboReport->setCurrentIndex(0);
        rbReport->setChecked(true);
    }
    // Comes after the defaults so that stored choices win over them, and before the funnel is
    // built so that it uses them.
    readSettings();
    // With points chosen and none typed, the panel opens to show where they go. The visibility
    // test is needed because bbAlsoClick toggles and would close an open panel.
    if (rbPoint->isChecked() && memo->toPlainText().trimmed().isEmpty() && !pnlSetting->isVisible())
        bbAlsoClick();
    bbCreateFunnelClick();
}

void SalesFunnelWindow::closeEvent(QCloseEvent* e)
{
    writeSettings();
    QWidget::closeEvent(e);
}

// Returns false when there is nothing to draw: no report chosen, no result shown, or a cell that
// is no number. The two sources treat bad input differently: typed points are skipped one by one
// and listed in m_skippedPoints, while one bad cell stops the whole report. The list may then be
// partly filled, and the caller drops it.
bool SalesFunnelWindow::collectValues(std::vector<double>* values)
{
    values->clear();
    if (rbPoint->isChecked()) {
        // A line that is no number gives no stage, and the user is told which
        // (an empty line is no point at all).
        QStringList skipped;
        const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (advreport::isStrictNumber(lines[i]))
                values->push_back(lines[i].trimmed().toDouble());
            else if (!lines[i].trimmed().isEmpty())
                skipped << QStringLiteral("строка %1: «%2»").arg(i + 1).arg(lines[i].trimmed());
        }
        m_skippedPoints = skipped.isEmpty()
                              ? QString()
                              : QStringLiteral("Точки, которые не являются числами, пропущены (дробную часть "
                                               "отделяйте точкой):\n%1")
                                    .arg(skipped.join(QLatin1Char('\n')));
        // True even when no number was found, so that an empty list is drawn too.
        return true;
    }
    if (dbComboReport->currentIndex() < 0)
        return false;
    const advreport::RunResult r = advreport::runAdvReport(dbComboReport->currentData().toInt(), QString(), this);
    // The parameter dialog and the wait window gave the focus back to the
    // main window: the funnel comes back above it.
    raise();
    activateWindow();
    // The test for rows comes before columnCount() because the result may carry none.
    if (r.outcome != advreport::RunResult::Outcome::Shown || !r.rows || r.rows->columnCount() == 0)
        return false;
    for (int row = 0; row < r.rows->rowCount(); ++row) {
        // A null cell is tested as empty text. The message below counts rows from 1.
        const QString text = r.rows->isNull(row, 0) ? QString() : r.rows->value(row, 0).toString();
        if (!advreport::isStrictNumber(text)) {
            shared::showMessage(QStringLiteral("В первом столбце отчета не число (строка %1): \"%2\"").arg(row + 1).arg(text));
            return false;
        }
        values->push_back(text.trimmed().toDouble());
    }
    return true;
}

// Gathers the numbers first and touches the scene only when that succeeds.
void SalesFunnelWindow::bbCreateFunnelClick()
{
    // Set before collectValues, since that is where a report may be run.
    advreport::reportForFunnel() = true;
    std::vector<double> values;
    // The report branch of collectValues doesn't write this text, so without the reset an earlier
    // list of skipped points would be shown again.
    m_skippedPoints.clear();
    if (!collectValues(&values))
        return;   // the previous picture stays
    createPoints(values);
    // Shown last, when the funnel has already been built from the points that were good.
    if (!m_skippedPoints.isEmpty())
        shared::showMessage(m_skippedPoints);
}

// Rebuilds the scene from the values, a step size computed from those same values, and the title
// as typed at this moment. Editing the title therefore shows only after the next build.
void SalesFunnelWindow::createPoints(const std::vector<double>& values)
{
    funnel::buildFunnel(funnelScene, values, funnel::funnelStepSize(values), edHead->text());
    glSceneViewer->update();
}

// Toggles the panel, then takes the button's text from the resulting state, so the two can't drift
// apart.
void SalesFunnelWindow::bbAlsoClick()
{
    pnlSetting->setVisible(!pnlSetting->isVisible());
    bbAlso->setText(pnlSetting->isVisible() ? QStringLiteral("Скрыть") : QStringLiteral("Дополнительно"));
}

// Returns the name really written, or an empty string when saving failed and the user has been
// told.
QString SalesFunnelWindow::savePicture(const QString& fileName)
{
    QString name = fileName;
    const QString suffix = QFileInfo(name).suffix().toLower();
    // "funnel" becomes "funnel.jpg" and "funnel.png" becomes "funnel.png.jpg", while "A.JPG" stays
    // as it is because the suffix is compared in lower case.
    if (suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg"))
        name += QStringLiteral(".jpg");
    if (!glSceneViewer->picture().save(name, "JPEG")) {
        shared::showMessage(QStringLiteral("Не удалось сохранить рисунок: %1").arg(name));
        return QString();
    }
    return name;
}

void SalesFunnelWindow::bbSaveClick()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить"), QString(),
                                                      QStringLiteral("Рисунок JPEG (*.jpg *.jpeg)"));
    // An empty name means the user cancelled.
    if (!name.isEmpty())
        savePicture(name);
}

// Changes only the camera; the funnel itself isn't rebuilt.
void SalesFunnelWindow::setFocalLength(int value)
{
    funnelScene.camera.focalLength = value;
    glSceneViewer->update();
}

// Marks the point from which the next move is measured.
void SalesFunnelWindow::funnelMousePressed(QMouseEvent* e)
{
    mouseX = int(e->position().x());
    mouseY = int(e->position().y());
}

// Turns the camera by the distance since the last event while a mouse button or Shift, Ctrl or Alt
// is held.
void SalesFunnelWindow::funnelMouseMoved(QMouseEvent* e)
{
    const int x = int(e->position().x()), y = int(e->position().y());
    if (e->buttons() != Qt::NoButton || (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        // The vertical distance goes first. A move from (100, 100) to (110, 95) calls
        // moveAroundTarget(-5, 10).
        funnelScene.camera.moveAroundTarget(y - mouseY, x - mouseX);
        glSceneViewer->update();
    }
    // Stored on plain moves too; otherwise pressing a modifier key later would turn the camera by
    // the whole way covered since the last stored point.
    mouseX = x;
    mouseY = y;
}

void installFunnelWindows()
{
    // Registered by name with a callback, so the window is created when the callback runs and not
    // here.
    IMainWindow::registerWindow(QStringLiteral("SalesFunnelWindow"), [] { SalesFunnelWindow::mmFunnelClick(); });
    reportexport::installReportExport();
}
