/*
 * Builds a panel with a two-column tree and a vertical tool bar, and keeps two modes, expanded or
 * collapsed and editing or reading. After construction a mode changes through setCollapsed or
 * setEditable, which bring the buttons, the main window's sidePanels state and the tree or the
 * m_editable flag into step. restoreAdditionalInfoPanel loads the modes from the registry, while
 * showAdditionalInfo narrows them by the user's rights. The main window is used without a null
 * check, so it must exist before the panel and outlast its calls.
 */
#include "contacts/AdditionalInfoPanel.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/TreeList.h"
#include "shell/MainMenu.h"
#include "shell/Session.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QHeaderView>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

AdditionalInfoPanel::AdditionalInfoPanel(IMainWindow* main, QWidget* parent) : QWidget(parent), m_main(main)
{
    setObjectName(QStringLiteral("pnlBottomTree"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("tbAddInfoTree"));
    // One command under another: all of them show in the narrow panel.
    toolBar->setOrientation(Qt::Vertical);
    auto add = [this](const char* name, const char* hint) {
        QAction* a = toolBar->addAction(QString::fromUtf8(hint));
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(QString::fromUtf8(hint));
        return a;
    };
    tbAddInfo = add("tbAddInfo", "Добавить в текущий уровень");
    tbInfoAddTree = add("tbInfoAddTree", "Добавить на уровень ниже");
    tbDInfo = add("tbDInfo", "Удалить");
    spKK = toolBar->addSeparator();
    spKK->setObjectName(QStringLiteral("spKK"));
    tbExp = add("tbExp", "Показывать развернутым");
    tbColl = add("tbColl", "Показывать свернутым");
    tbEditAddInfoTree = add("tbEditAddInfoTree", "Редактирование дерева");
    tbReadAddInfoTree = add("tbReadAddInfoTree", "Чтение дерева");
    // The buttons are checkable but not grouped, so the handlers keep each pair exclusive. A click
    // on the checked tbExp first unchecks it, then setCollapsed(false) checks it again.
    for (QAction* a : {tbExp, tbColl, tbEditAddInfoTree, tbReadAddInfoTree})
        a->setCheckable(true);
    // The panel is never offered: its editing commands have no action here.
    for (QAction* a : {tbAddInfo, tbInfoAddTree, tbDInfo})
        a->setEnabled(false);
    onTriggered(tbExp, this, [this] { setCollapsed(false); });
    onTriggered(tbColl, this, [this] { setCollapsed(true); });
    onTriggered(tbEditAddInfoTree, this, [this] { setEditable(true); });
    onTriggered(tbReadAddInfoTree, this, [this] { setEditable(false); });
    lay->addWidget(toolBar);

    dbTreeAddInfo = new TreeList(this);
    dbTreeAddInfo->setObjectName(QStringLiteral("dbTreeAddInfo"));
    dbTreeAddInfo->setColumnCount(2);
    dbTreeAddInfo->setHeaderLabels({QStringLiteral("Текст"), QStringLiteral("Комментарий")});
    lay->addWidget(dbTreeAddInfo, 1);

    // The toggle on the grid's tool bar: hidden, and nothing shows it.
    tbOpenAddInfo = new ToolBarButton(QStringLiteral("tbOpenAddInfo"), nullptr, main->gridToolBar());
    tbOpenAddInfo->setToolTip(QStringLiteral("Дополнительная информация"));
    tbOpenAddInfo->imageIndex = 48;
    tbOpenAddInfo->setShown(false);
    // setChecked does not emit the action's triggered signal, so these two lines only set the
    // starting look, in line with m_editable being true.
    tbExp->setChecked(true);
    tbEditAddInfoTree->setChecked(true);
}

// The side-panel flag has the opposite sense: editing on is stored as addInfoPanelRead false.
void AdditionalInfoPanel::setEditable(bool on)
{
    m_editable = on;
    tbEditAddInfoTree->setChecked(on);
    tbReadAddInfoTree->setChecked(!on);
    m_main->sidePanels().addInfoPanelRead = !on;
}

// The collapsed mode has no member of its own here; showAdditionalInfo reads it back from the
// check state of tbColl.
void AdditionalInfoPanel::setCollapsed(bool on)
{
    tbColl->setChecked(on);
    tbExp->setChecked(!on);
    m_main->sidePanels().addInfoPanelFullCollapse = on;
    if (on)
        dbTreeAddInfo->collapseAll();
    else
        dbTreeAddInfo->expandAll();
}

void AdditionalInfoPanel::restoreAdditionalInfoPanel()
{
    Registry root;
    bool ok = false;
    const int height = root.readInteger(QStringLiteral("AddInfoPanel"), &ok);
    // A height that is missing, zero or negative is ignored and the panel keeps the size it has.
    if (ok && height > 0) {
        m_main->sidePanels().addInfoPanel = height;
        resize(width(), height);
    }
    // Both flags default to false, so with nothing stored the panel starts expanded and in editing
    // mode.
    setCollapsed(root.readBool(QStringLiteral("AddInfoPanelFullCollapse"), false));
    setEditable(!root.readBool(QStringLiteral("AddInfoPanelRead"), false));
    // The header state is binary and is kept as base64 text; an empty value leaves the default
    // column widths.
    const QString layout = Registry(QStringLiteral("dbTreeAddInfo")).readString(QStringLiteral("Layout"));
    if (!layout.isEmpty())
        dbTreeAddInfo->header()->restoreState(QByteArray::fromBase64(layout.toLatin1()));
}

void AdditionalInfoPanel::hideAdditionalInfoPanel()
{
    hide();
    // The splitter pointer starts as null and is not set in the constructor, so hiding must work
    // without it.
    if (splTT)
        splTT->hide();
}

void AdditionalInfoPanel::showAdditionalInfo()
{
    // Members of role 1, and users no role limits to reading, may edit.
    db::Query q(m_main->connection(), QStringLiteral(
        "select case when exists (select 1 from tUserRole where id_user=:@id_user and id_role=1) then 0 "
        "when exists (select 1 from tRoleTablePanel p join tUserRole u on u.id_role = p.id_role "
        "where u.id_user=:@id_user and coalesce(p.AddInfoReadOnly, 0) = 1) then 1 else 0 end as Res"));
    // The first matching branch of the case wins: a user with role 1 and also a role whose
    // AddInfoReadOnly is 1 gets 0 and may edit. A null AddInfoReadOnly counts as 0.
    q.bind(QStringLiteral("id_user"), currentUserId);
    const bool limited = q.run().valueOrNull(QStringLiteral("Res")).toInt() == 1;
    for (QAction* a : {tbAddInfo, tbInfoAddTree, tbDInfo, spKK, tbEditAddInfoTree, tbReadAddInfoTree})
        a->setVisible(!limited);
    // Only the limit forces a mode; without it the buttons keep the state they had.
    if (limited)
        setEditable(false);

    // The rights are applied even when no contact is current; only the icon and the modes below
    // need one.
    if (!m_main->gridOpen() || m_main->gridContactId() <= 0)
        return;
    tbOpenAddInfo->imageIndex = 49;
    // For a limited user tbEditAddInfoTree was unchecked just above, so this keeps the reading
    // mode.
    setEditable(tbEditAddInfoTree->isChecked());
    setCollapsed(tbColl->isChecked());
}

void AdditionalInfoPanel::hideAdditionalInfo()
{
    dbTreeAddInfo->clear();
    hideAdditionalInfoPanel();
    tbOpenAddInfo->imageIndex = 48;
}
