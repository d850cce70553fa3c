/*
 * Holds two dialogs that keep their choices in the registry under the footer key of a page tab.
 * The settings dialog is opened through run(), which ticks the boxes from stored flags, shows the
 * window and then has the stored panels applied to the tab. Its Apply button writes the flags
 * first and changes the live grid only if that is still the grid recorded by run(). The group
 * operation dialog offers columns with a group total as operands and stores the chosen operation
 * in a subkey named after the focused column.
 */
#include "card/PageGridSettingsDialog.h"

#include "card/CardPageTab.h"
#include "card/PageFooters.h"
#include "card/PageCommands.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/WindowSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

// ==================================================================== PageGridSettingsDialog

PageGridSettingsDialog::PageGridSettingsDialog(CardPageTab* tab, QWidget* parent) : QDialog(parent), m_tab(tab)
{
    setObjectName(QStringLiteral("frmPageSetting"));
    setWindowTitle(QStringLiteral("Настройки таблицы"));
    // run() keeps this dialog on the stack, so Qt must not delete it on closing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    cbTopPanel = new QCheckBox(QStringLiteral("Панель для группировки колонок"), this);
    cbTopPanel->setObjectName(QStringLiteral("cbTopPanel"));
    cbBottomPanel = new QCheckBox(QStringLiteral("Панель для арифметических операций"), this);
    cbBottomPanel->setObjectName(QStringLiteral("cbBottomPanel"));
    cbBottomItog = new QCheckBox(QStringLiteral("Панель общих итогов по столбцам"), this);
    cbBottomItog->setObjectName(QStringLiteral("cbBottomItog"));
    layout->addWidget(cbTopPanel);
    layout->addWidget(cbBottomPanel);
    layout->addWidget(cbBottomItog);
    auto* buttons = new QHBoxLayout;
    bbApple = new QPushButton(QStringLiteral("Применить"), this);
    bbApple->setObjectName(QStringLiteral("bbApple"));
    bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addStretch();
    buttons->addWidget(bbApple);
    buttons->addWidget(bbNone);
    layout->addLayout(buttons);
    // The user can't resize the window; its size follows the layout's size hint.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Group footers need groups: the box is offered only with the group panel.
    connect(cbTopPanel, &QCheckBox::toggled, this, &PageGridSettingsDialog::cbTopPanelClick);
    connect(bbApple, &QPushButton::clicked, this, &PageGridSettingsDialog::bbAppleClick);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    // Called once by hand: toggled fires only on a change and the box starts unticked, so the
    // second box would otherwise begin enabled.
    cbTopPanelClick();
}

// Gives the tab's grid only while its object name equals gridName. In other cases callers get null
// and skip the steps that touch a grid.
GridView* PageGridSettingsDialog::grid() const
{
    if (!m_tab || !m_tab->grid() || m_tab->grid()->objectName() != gridName)
        return nullptr;
    return m_tab->grid();
}

void PageGridSettingsDialog::showEvent(QShowEvent* e)
{
    setWindowTitle(QStringLiteral("Настройки таблицы - ") + pageTabCaption);
    // This box shows the present state of the grid, while the other two are ticked by run() from
    // the stored flags.
    if (GridView* g = grid())
        cbBottomItog->setChecked(g->isFooterVisible());
    shared::restoreWindowPlace(this);
    QDialog::showEvent(e);
}

void PageGridSettingsDialog::cbTopPanelClick()
{
    // Unticking comes along with disabling, so the greyed box can't keep a tick that
    // bbAppleClick() would then store.
    if (!cbTopPanel->isChecked())
        cbBottomPanel->setChecked(false);
    cbBottomPanel->setEnabled(cbTopPanel->isChecked());
}

void PageGridSettingsDialog::bbAppleClick()
{
    if (m_tab) {
        // The flags are written even when grid() gives null; only a missing tab skips them.
        Registry key(pagefooters::footerKey(m_tab));
        key.writeBool(QStringLiteral("bitShowGroupPanel"), cbTopPanel->isChecked());
        key.writeBool(QStringLiteral("bitShowRowFooter"), cbBottomPanel->isChecked());
        // The grand-total footer is kept too, so that it is back after a restart.
        key.writeBool(QStringLiteral("bitShowFooter"), cbBottomItog->isChecked());
    }
    if (GridView* g = grid()) {
        GridModel* model = g->gridModel();
        if (!cbTopPanel->isChecked()) {
            // Every grouped column leaves the grouping and may not be grouped again.
            model->beginUpdate();
            // Each pass takes the first grouped column and relies on setColumnGroupable() removing
            // it from grouping(); if it stayed there, the loop would not end.
            while (!model->grouping().isEmpty())
                model->setColumnGroupable(model->grouping().first(), false);
            model->endUpdate();
        }
        g->setFooterVisible(cbBottomItog->isChecked());
    }
    shared::saveWindowPlace(this);
    accept();
}

void PageGridSettingsDialog::run(CardPageTab* tab)
{
    if (!tab || !tab->grid())
        return;
    GridView* grid = tab->grid();
    const QString key = pagefooters::footerKey(tab);
    // Created before it is read, so that a tab whose settings were not stored yet has its key too.
    Registry(QString()).createKey(key);
    Registry stored(key);
    PageGridSettingsDialog window(tab, tab->window());
    // Ticked before the second box, because its toggled signal runs cbTopPanelClick(), which
    // enables that box.
    window.cbTopPanel->setChecked(stored.readBool(QStringLiteral("bitShowGroupPanel")));
    // Both flags are needed: a stored row footer flag of 1 with a group panel flag of 0 leaves the
    // box unticked.
    window.cbBottomPanel->setChecked(window.cbTopPanel->isChecked()
                                     && stored.readBool(QStringLiteral("bitShowRowFooter")));
    // The caption and the grid name must be set before the window is shown: showEvent() puts the
    // first in the title, and grid() compares the second.
    window.pageTabCaption = tab->caption();
    window.gridName = grid->objectName();
    PageCommands::runDialog(&window);
    // Done after either button, as the dialog's result isn't looked at; after leaving without
    // Apply the flags stored earlier are applied again.
    pagefooters::applyStoredPanels(tab);
}

// ==================================================================== GroupOperationDialog

GroupOperationDialog::GroupOperationDialog(CardPageTab* tab, QWidget* parent) : QDialog(parent), m_tab(tab)
{
    setObjectName(QStringLiteral("frmSummaryGroupOp"));
    setWindowTitle(QStringLiteral("Операции между группами"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbColumn1 = new QComboBox(this);
    cbColumn1->setObjectName(QStringLiteral("cbColumn1"));
    cbColumn2 = new QComboBox(this);
    cbColumn2->setObjectName(QStringLiteral("cbColumn2"));
    cbOp = new QComboBox(this);
    cbOp->setObjectName(QStringLiteral("cbOp"));
    cbOp->addItems({QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/")});
    cbOp->setCurrentIndex(0);
    cbColor = new QComboBox(this);
    cbColor->setObjectName(QStringLiteral("cbColor"));
    const QColor face = QApplication::palette().color(QPalette::Button);
    // The first colour is the button colour of the application's palette at the time the dialog is
    // built; the others are fixed.
    const QList<QPair<QString, QColor>> colours = {
        {QStringLiteral("Цвет кнопок"), face},          {QStringLiteral("Белый"), QColor(255, 255, 255)},
        {QStringLiteral("Жёлтый"), QColor(255, 255, 0)}, {QStringLiteral("Светло-зелёный"), QColor(192, 220, 192)},
        {QStringLiteral("Голубой"), QColor(166, 202, 240)}, {QStringLiteral("Розовый"), QColor(255, 192, 203)},
        {QStringLiteral("Серый"), QColor(192, 192, 192)}, {QStringLiteral("Красный"), QColor(255, 0, 0)}};
    for (const auto& [name, colour] : colours) {
        QPixmap swatch(14, 14);
        swatch.fill(colour);
        // The colour itself is kept as item data, which bbApplyClick() reads, so the shown names
        // can change without touching the stored value.
        cbColor->addItem(QIcon(swatch), name, colour);
    }
    form->addRow(QStringLiteral("Столбец 1"), cbColumn1);
    form->addRow(QStringLiteral("Операция"), cbOp);
    form->addRow(QStringLiteral("Столбец 2"), cbColumn2);
    form->addRow(QStringLiteral("Цвет фона"), cbColor);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    bbApply = new QPushButton(QStringLiteral("Применить"), this);
    bbApply->setObjectName(QStringLiteral("bbApply"));
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addStretch();
    buttons->addWidget(bbApply);
    buttons->addWidget(bbNone);
    layout->addLayout(buttons);
    connect(bbApply, &QPushButton::clicked, this, &GroupOperationDialog::bbApplyClick);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);   // Esc too
    fillColumns();
}

void GroupOperationDialog::showEvent(QShowEvent* e)
{
    // Until accept() runs, the dialog counts as cancelled.
    setResult(QDialog::Rejected);
    shared::restoreWindowPlace(this);
    QDialog::showEvent(e);
}

// The columns carrying a group total that are not themselves the result of
// an operation, by caption; the first of each list is selected.
void GroupOperationDialog::fillColumns()
{
    // Cleared before the check, so that without a tab or grid both lists end up empty.
    cbColumn1->clear();
    cbColumn2->clear();
    if (!m_tab || !m_tab->grid())
        return;
    GridView* grid = m_tab->grid();
    const Registry key(pagefooters::footerKey(m_tab));
    for (const PageColumn& c : m_tab->columns()) {
        // Only a column present in the grid and carrying a group total can be an operand.
        if (c.gridColumn < 0 || grid->gridModel()->groupSummary(c.gridColumn) == SummaryKind::None)
            continue;
        // The subkey written by bbApplyClick() marks a result column: for a component named _Sum_
        // it is ResultSummary_Sum_. Leaving such columns out keeps one operation from feeding
        // another.
        if (key.keyExists(QStringLiteral("ResultSummary") + c.componentName))
            continue;
        cbColumn1->addItem(grid->columnCaption(c.gridColumn));
        cbColumn2->addItem(grid->columnCaption(c.gridColumn));
    }
    cbColumn1->setCurrentIndex(cbColumn1->count() > 0 ? 0 : -1);
    cbColumn2->setCurrentIndex(cbColumn2->count() > 0 ? 0 : -1);
}

void GroupOperationDialog::bbApplyClick()
{
    GridView* grid = m_tab ? m_tab->grid() : nullptr;
    // The result goes to the column focused in the grid, which the dialog itself doesn't ask for.
    // Without one nothing is written.
    const PageColumn* result = grid ? m_tab->columnAt(grid->focusedColumn()) : nullptr;
    if (!grid || !result) {
        setResult(QDialog::Rejected);
        return;
    }
    // The result column carries a count so that its footer cell exists.
    grid->gridModel()->setGroupSummary(result->gridColumn, SummaryKind::Count);
    // Turns a chosen caption back into a component name by taking the first grid column with that
    // caption; empty or unmatched text gives an empty name.
    const auto componentOf = [&](const QString& caption) {
        if (caption.isEmpty())
            return QString();
        for (const PageColumn& c : m_tab->columns())
            if (c.gridColumn >= 0 && grid->columnCaption(c.gridColumn) == caption)
                return c.componentName;
        return QString();
    };
    const QString key = pagefooters::footerKey(m_tab);
    const QString sub = QStringLiteral("ResultSummary") + result->componentName;
    // The subkey is created under the page's footer key and then opened by its full path. Its name
    // must stay the same as the one fillColumns() looks for.
    Registry(key).createKey(sub);
    Registry op(key + QLatin1Char('\\') + sub);
    op.writeString(QStringLiteral("Column1"), componentOf(cbColumn1->currentText()));
    op.writeString(QStringLiteral("Column2"), componentOf(cbColumn2->currentText()));
    // With no operation selected, "+" is stored.
    op.writeString(QStringLiteral("Op"), cbOp->currentIndex() >= 0 ? cbOp->currentText() : QStringLiteral("+"));
    op.writeString(QStringLiteral("ResultColumn"), result->componentName);
    op.writeInteger(QStringLiteral("ResultColor"), colorcodec::toBgr(cbColor->currentData().value<QColor>()));
    shared::saveWindowPlace(this);
    // The operation was only written to the registry, so the view is asked to repaint.
    grid->view()->viewport()->update();
    accept();
}
