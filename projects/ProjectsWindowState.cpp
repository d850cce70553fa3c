// The projects window's state under \SOFTWARE\DEZ Averud\frmProjects:
// place and size, switches, panels and the layouts of the three grids.
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/WindowSettings.h"

#include <QLabel>
#include <QRadioButton>

#include <QComboBox>
#include <QSplitter>
#include <QToolButton>
#include <tuple>
#include <utility>

namespace {

// Root of all the values below; the grid layouts lie under it as "/t1", "/t2" and "/t3".
const QString kStateKey = QStringLiteral("frmProjects");

// The second part of a splitter (a panel at the right or below).
int prjTrailingSize(const QSplitter* s)
{
    // Qt reports a hidden part as 0, so the result is a usable size only while the panel is shown.
    const QList<int> sizes = s->sizes();
    return sizes.size() > 1 ? sizes.at(1) : 0;
}

// Gives the second part `size` pixels and the first part the rest. With both parts still at 0 in a
// splitter 700 wide, a size of 200 gives a total of 700 and parts of 500 and 200.
void prjSetTrailingSize(QSplitter* s, int size)
{
    QList<int> sizes = s->sizes();
    // A size of 0 or less leaves the splitter as it stands; a missing "pnlBottomClientHeight"
    // relies on this.
    if (sizes.size() < 2 || size <= 0)
        return;
    const int extent = s->orientation() == Qt::Horizontal ? s->width() : s->height();
    // The last term keeps at least one pixel for the first part: a size of 150 in an extent of 100
    // makes the total 151 and the parts 1 and 150. Qt then scales them to the room it really has.
    const int total = qMax(qMax(sizes.at(0) + sizes.at(1), extent), size + 1);
    s->setSizes({total - size, size});
}

} // namespace

// Works in two passes: missing values are first written with their defaults, then everything is
// read and applied. The names must stay the same as in saveWindowState, or a setting falls back to
// its default at the next opening.
void ProjectsWindow::loadWindowState()
{
    Registry reg(kStateKey);
    const std::pair<const char*, int> integers[] = {
        {"WidthForm", 700}, {"HeightForm", 500},
        {"pnlTopRWidth", 200}, {"pnlPaymentHeight", 100}, {"pnlStageFileWidth", 150}, {"pnlPayFileWidth", 150},
    };
    // Only absent values are written, so what the user stored earlier is kept.
    for (const auto& [name, value] : integers)
        if (!reg.valueExists(QString::fromLatin1(name)))
            reg.writeInteger(QString::fromLatin1(name), value);
    const char* booleans[] = {
        "tbEditTableProjectsDown", "tbEditTableStageDown", "tbEditTablePaymentDown", "tbSumProjectDown", "tbSumStageDown",
        "tbSumPaymentDown", "tbSetPrDown", "tbSetStDown", "tbSetPayDown", "pnlTopRVisible", "pnlBottomClientVisible",
        "pnlPaymentVisible", "pnlStageFileVisible", "pnlPayFileVisible",
    };
    for (const char* name : booleans)
        if (!reg.valueExists(QString::fromLatin1(name)))
            reg.writeBool(QString::fromLatin1(name), true);

    // Falls back to `current` when the value cannot be read as an integer.
    auto integer = [&](const char* name, int current) {
        bool ok = false;
        const int v = reg.readInteger(QString::fromLatin1(name), &ok);
        return ok ? v : current;
    };
    // The size and the place the user left it in; the first time it opens
    // centred on the main window.
    shared::restoreWindowPlace(this);

    // The button's present state serves as the default. setChecked() emits toggled() but not
    // clicked(), and the edit modes and footers are applied by explicit calls below.
    auto check = [&](QToolButton* b, const char* name) { b->setChecked(reg.readBool(QString::fromLatin1(name), b->isChecked())); };
    check(tbEditTableProjects, "tbEditTableProjectsDown");
    applyEditMode(projects);
    check(tbEditTableStage, "tbEditTableStageDown");
    applyEditMode(stages);
    check(tbEditTablePayment, "tbEditTablePaymentDown");
    applyEditMode(payments);
    check(tbSumProject, "tbSumProjectDown");
    check(tbSumStage, "tbSumStageDown");
    check(tbSumPayment, "tbSumPaymentDown");
    // The footers follow the buttons, so this has to come after the three sum switches have been
    // read.
    projects.grid->setFooterVisible(tbSumProject->isChecked());
    stages.grid->setFooterVisible(tbSumStage->isChecked());
    payments.grid->setFooterVisible(tbSumPayment->isChecked());

    prjSetTrailingSize(pnlTop, integer("pnlTopRWidth", 200));
    pnlTopR->setVisible(reg.readBool(QStringLiteral("pnlTopRVisible"), true));
    // pnlBottomClient is both the second part of areasSplitter and a splitter itself, with
    // pnlPayment as its second part. The outer split is therefore set before the inner one.
    prjSetTrailingSize(areasSplitter, integer("pnlBottomClientHeight", 0));
    pnlBottomClient->setVisible(reg.readBool(QStringLiteral("pnlBottomClientVisible"), true));
    prjSetTrailingSize(pnlBottomClient, integer("pnlPaymentHeight", 100));
    pnlPayment->setVisible(reg.readBool(QStringLiteral("pnlPaymentVisible"), true));
    prjSetTrailingSize(splStage, integer("pnlStageFileWidth", 150));
    pnlStageFile->setVisible(reg.readBool(QStringLiteral("pnlStageFileVisible"), true));
    prjSetTrailingSize(splPayment, integer("pnlPayFileWidth", 150));
    pnlPayFile->setVisible(reg.readBool(QStringLiteral("pnlPayFileVisible"), true));

    check(tbSetPr, "tbSetPrDown");
    check(tbSetSt, "tbSetStDown");
    check(tbSetPay, "tbSetPayDown");

    const char* layouts[] = {"t1", "t2", "t3"};
    ProjectGrid* grids[] = {&projects, &stages, &payments};
    // The position pairs a name with a grid: t1 projects, t2 stages, t3 payments, as
    // saveWindowState writes them. A grid without a stored key keeps the columns it already has.
    for (int i = 0; i < 3; ++i)
        if (reg.keyExists(QString::fromLatin1(layouts[i])))
            grids[i]->grid->restoreLayout(kStateKey + QLatin1Char('/') + QString::fromLatin1(layouts[i]));
}

void ProjectsWindow::saveWindowState()
{
    Registry reg(kStateKey);
    reg.writeInteger(QStringLiteral("WidthForm"), width());
    reg.writeInteger(QStringLiteral("HeightForm"), height());
    reg.writeInteger(QStringLiteral("TopForm"), y());
    reg.writeInteger(QStringLiteral("LeftForm"), x());
    reg.writeInteger(QStringLiteral("cbFiltersItemIndex"), cbFilters->currentIndex());
    reg.writeInteger(QStringLiteral("CbPaymentItemIndex"), cbPayment->currentIndex());
    // The counterpart of the check() calls in loadWindowState; a new switch needs an entry in both
    // places and in the list of defaults.
    const std::pair<const char*, QToolButton*> switches[] = {
        {"tbEditTableProjectsDown", tbEditTableProjects}, {"tbEditTableStageDown", tbEditTableStage},
        {"tbEditTablePaymentDown", tbEditTablePayment}, {"tbSumProjectDown", tbSumProject},
        {"tbSumStageDown", tbSumStage}, {"tbSumPaymentDown", tbSumPayment},
        {"tbSetPrDown", tbSetPr}, {"tbSetStDown", tbSetSt}, {"tbSetPayDown", tbSetPay},
    };
    for (const auto& [name, button] : switches)
        reg.writeBool(QString::fromLatin1(name), button->isChecked());
    // A hidden panel keeps the size it had when it was last shown.
    const std::tuple<const char*, const char*, QWidget*, QSplitter*> panels[] = {
        {"pnlTopRWidth", "pnlTopRVisible", pnlTopR, pnlTop},
        {"pnlBottomClientHeight", "pnlBottomClientVisible", pnlBottomClient, areasSplitter},
        {"pnlPaymentHeight", "pnlPaymentVisible", pnlPayment, pnlBottomClient},
        {"pnlStageFileWidth", "pnlStageFileVisible", pnlStageFile, splStage},
        {"pnlPayFileWidth", "pnlPayFileVisible", pnlPayFile, splPayment},
    };
    for (const auto& [sizeName, visibleName, panel, splitter] : panels) {
        if (panel == pnlPayment && !m_paymentsAllowed)
            continue;   // hidden by the user's rights, not by the user
        // isHidden() is true only for a panel that was itself hidden. isVisible() would also turn
        // false when the window or an enclosing panel is hidden, and would store panels as
        // switched off that the user left on.
        const bool visible = !panel->isHidden();
        reg.writeBool(QString::fromLatin1(visibleName), visible);
        // A size of 0 is not stored. A panel dragged shut from 150 is thus kept as visible with
        // 150 as its size, and opens at that size next time.
        if (visible && prjTrailingSize(splitter) > 0)
            reg.writeInteger(QString::fromLatin1(sizeName), prjTrailingSize(splitter));
    }
    projects.grid->saveLayout(kStateKey + QStringLiteral("/t1"));
    stages.grid->saveLayout(kStateKey + QStringLiteral("/t2"));
    payments.grid->saveLayout(kStateKey + QStringLiteral("/t3"));
}

// Makes sure the user has a row in PROJECTS_SET, then updates it, so the first switch a user
// changes is stored too. The column name is inserted as text, since it cannot be a parameter, and
// must be the fixed name of an existing column. The state is stored as 1 or 0.
void ProjectsWindow::storeUserSwitch(const char* column, bool on)
{
    db::Connection& conn = session::connection();
    // The condition makes this insert do nothing when the user already has a row, so the other
    // columns keep their values.
    db::Query ins(conn, QStringLiteral("insert into PROJECTS_SET (id_user) select :@id_user "
                                       "where not exists (select 1 from PROJECTS_SET where id_user = :@id_user)"));
    ins.setParam(QStringLiteral("id_user"), currentUserId);
    ins.execSQL();
    db::Query upd(conn, QStringLiteral("update PROJECTS_SET set %1 = :@Ch where id_user = :@id_user").arg(QString::fromLatin1(column)));
    upd.setParam(QStringLiteral("Ch"), on ? 1 : 0);
    upd.setParam(QStringLiteral("id_user"), currentUserId);
    upd.execSQL();
}

void ProjectsWindow::loadFilesMode()
{
    // Should a user have several rows, the one with the lowest id counts.
    db::Query q(session::connection(), QStringLiteral("select CheckedFileAll from PROJECTS_SET where id_user = :@id_user "
                                                      "order by id limit 1"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    // isEmpty() is tested before the flag is read: a user without a row gets rbProjects.
    const bool documents = !q.isEmpty() && q.flag(QStringLiteral("CheckedFileAll"));
    (documents ? rbAllProj : rbProjects)->setChecked(true);
    // setChecked() does not emit clicked(), so the handler is called by hand to fill the file
    // lists for rbAllProj. In the other mode nothing is refilled here.
    if (documents)
        rbFilesModeClick();
}

void ProjectsWindow::saveFilesMode()
{
    storeUserSwitch("CheckedFileAll", rbAllProj->isChecked());
}

// Reads the mode from rbAllProj, so the button must be set before the call, as loadFilesMode does.
// Both file lists are filled again, and the caption of the second one changes with the mode.
void ProjectsWindow::rbFilesModeClick()
{
    fillProjectFiles();
    lblStageFiles->setText(rbAllProj->isChecked() ? QStringLiteral("  Файлы к проекту") : QStringLiteral("  Файлы к этапу"));
    fillStageFiles();
}
