/*
 * Builds the main menu, the two rows of tool buttons and the grid's popup from tables of object
 * names and captions, and finds commands by those names. MainMenu comes first: its constructor
 * walks the table through add(), which creates the actions and registers the named ones in
 * m_items. buildMainToolBar then looks up the item of each button there, and a ToolBarButton
 * follows its item through the item's change signal. Menu items and tool buttons all start hidden
 * and are shown later from outside. The actions belong to the menu bar's object tree, so the bar
 * must outlive any use of the lookups.
 */
#include "shell/MainMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <stdexcept>
#include <iterator>
#include <vector>

// A null menuItem gives an unbound button: nothing is copied and a click runs nothing until
// someone else connects it.
ToolBarButton::ToolBarButton(const QString& name, QAction* menuItem, QToolBar* bar) : QToolButton(bar), m_item(menuItem)
{
    setObjectName(name);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // QToolBar wraps the widget in an action and lays it out by that action. Showing and hiding
    // must go through m_barAction, as hiding the widget itself does not work inside a tool bar.
    m_barAction = bar->addWidget(this);
    if (m_item) {
        // Copied once by hand, since the signal connected next reports only later changes.
        copyFromItem();
        connect(m_item, &QAction::changed, this, &ToolBarButton::copyFromItem);
        // The item as context object ends the connection when the item is destroyed. With a
        // checkable item the click first toggles the button, then trigger() toggles the item,
        // whose change signal copies the resulting tick back, so both end up the same.
        connect(this, &QToolButton::clicked, m_item, [this] { m_item->trigger(); });
    }
}

bool ToolBarButton::shown() const
{
    return m_barAction->isVisible();
}

void ToolBarButton::setShown(bool on)
{
    m_barAction->setVisible(on);
}

// Runs at each change of the item and overwrites everything it copies. A caption or hint set
// directly on a bound button therefore lasts only until its item changes next, and must be set
// after any change to the item. Visibility is left out on purpose, because hiding an item must not
// hide its button.
void ToolBarButton::copyFromItem()
{
    QString caption = m_item->text();
    // In a menu text the ampersand marks the access key; the button shows the caption without it.
    caption.remove(QLatin1Char('&'));
    setText(caption);
    setToolTip(m_item->toolTip());
    setIcon(m_item->icon());
    // Must come before setChecked, which has no effect on a button that is not checkable.
    setCheckable(m_item->isCheckable());
    setChecked(m_item->isChecked());
    setEnabled(m_item->isEnabled());
}

// One node of the menu table. A node with children becomes a submenu, one without becomes a plain
// command, and a null name makes a separator whatever the other members hold.
struct MainMenu::Def {
    const char* name;   // nullptr: a separator
    const char* caption;
    std::vector<Def> children;
};

MainMenu::MainMenu(QMenuBar* bar) : m_bar(bar)
{
    bar->setObjectName(QStringLiteral("mmMainMenu"));
    const Def sep{nullptr, nullptr, {}};
    // The nesting and order here are the nesting and order on screen. The names are the lookup
    // keys used by the shortcuts below, by buildMainToolBar and by the main window, so renaming an
    // entry means changing those too, while a caption can be altered freely. Each top-level entry
    // needs at least one child, since add() can put only submenus straight on the bar; that is why
    // "mmExit" holds the single command "mmExitYes".
    const std::vector<Def> menu = {
        {"miBK", "База контактов", {
            {"miCont", "Контакт", {
                {"miNewCont", "Создать", {}},
                {"miShowContacts", "Открыть", {}},
                {"mmReopenContacts", "Обновление таблицы контактов", {}},
                {"mmScrollBar", "Скроллинг в карточке", {}},
                {"mmScrollMainTable", "Отключить прокрутку", {}},
                {"mmSHBL", "Использовать как шаблон", {}},
                {"mmPumpPage", "Объединить контакты", {}}}},
            sep,
            {"mmNomen", "Номенклатура", {}},
            {"mmWarehouse", "Склад", {}},
            sep,
            {"mmFindContact", "Поиск контакта", {}},
            {"mmFindContactAgain", "Поиск далее", {}},
            {"miAutoReplay", "Автозамена в контактах", {}},
            {"mmFindDowble", "Поиск дубликатов", {}},
            sep,
            {"mmPanelV", "Вид панели", {}},
            {"mmFavourContacts", "Отношения контактов", {}},
            sep,
            {"miOpderClick", "Настройка показа главной таблицы", {}},
            {"mmCurrentBase", "Выбор базы данных", {}},
            sep,
            {"mmFieldVsNumber", "Выбрать поле для показа в заголовках", {}},
            {"mmChangeUserPWD", "Смена пароля", {}},
            {"mmCPU", "Загруженность", {}},
            {"mmCurrency", "Справочник валют", {}},
            {"mmFastAccess", "Кнопки верхней панели", {}}}},
        {"mmOrder", "Заказы", {
            {"mmOrderNew", "Новый заказ", {}},
            {"mmOrderList", "Список заказов", {}}}},
        {"mmLCondition", "Прохождение контакта", {
            {"mmProjects", "Проекты", {}},
            {"mmListsCondition", "Список состояний", {}},
            {"mmTaskCondition", "Список задач", {}},
            {"mmMyCondition", "Задачи", {
                {"mmCustTask", "Контакты-задачи", {}},
                {"mmCurTask", "Текущие задачи", {}}}},
            {"mmEasyTask", "Напоминания", {
                {"mmTaskFastCreate", "Создать напоминание", {}},
                {"mmListsTask", "Журнал напоминаний", {}},
                {"mmSkr", "Настройка показа напоминаний", {}},
                {"mmTalk", "Беседа", {}}}},
            {"mmCalc", "Калькулятор", {}}}},
        {"miFilters", "Фильтры", {
            {"mmNewFilter", "Новый фильтр", {}},
            {"menuFilter", "Фильтры", {}},
            {"mmFilterRun", "Выполнить фильтр ", {}},
            {"mmPageFilter", "Журнал закладок", {}},
            sep,
            {"mmListFiltersField", "Список доступных полей для фильтров", {}}}},
        {"miNotepage", "Расписание", {
            sep,
            {"mmTaskBig", "Почтовые рассылки", {
                {"miNewNotepage", "Новая рассылка", {}},
                {"miEditSh", "Редактирование", {}},
                {"miTask", "Проверить задачи", {}},
                {"mmJournResPost", "Журнал результатов рассылки", {}},
                {"miStopProcess", "Прервать процесс рассылки", {}},
                {"mmCheckAdress", "Проверка электронных адресов", {}}}},
            sep,
            {"mmCheckPost", "Проверить почту", {
                {"mmCheckPostLastDate", "С даты последней проверки", {}},
                {"mmCheckPostAllDate", "Полная проверка", {}},
                {"mmAddMailWithClients", "Добавить переписку с клиентом", {}}}}}},
        {"miReports", "Отчеты", {
            {"mmEasyReport", "Простые отчеты", {
                {"mnNewReport", "Новый простой отчет", {}},
                {"mmEditReport", "Редактирование простых отчетов", {}},
                {"mmReportFavorContacts", "Список существовавших простых отчетов", {}}}},
            {"mmAdvReport", "Отчеты", {
                {"mmCreateAdvReport", "Новый отчет", {}},
                {"mmAdvReportEdit", "Редактирование отчетов", {}},
                {"mmFolderToReport", "Группировка отчетов", {}},
                {"mmPageReport", "Печатные бланки", {}}}},
            {"mmRunReport", "Выполнить простой отчет", {}},
            {"mmAdvReportLists", "Выполнить отчет", {}},
            sep,
            {"mmReportTree", "Таблица контактов", {}},
            {"mmCardContacts", "HTML-карточка", {}},
            {"mmAct", "Активность пользователей", {}},
            {"mmActUser", "Время работы в программе", {}},
            {"mmReportContTask", "Контакты-Задачи", {}},
            sep,
            {"mmFunnel", "Воронка продаж", {}},
            {"mmDateNot", "Незаполненные поля", {}}}},
        {"mmAdditionalMenu", "Дополнительно", {
            {"mmMoveMySql", "Импорт данных из MySql", {}},
            {"mmMySqlMove", "Результаты импорта из MySql", {}},
            {"mmCard", "Разрешить удаленные карточки", {}},
            {"mm1c", "Перенос из 1С", {}}}},
        {"miAdm", "Администрирование", {
            {"miDB", "База данных", {
                {"miDBNew", "Создать", {}},
                {"miDeleteDB", "Удалить ", {}}}},
            {"miUserAndPwd", "Пользователи и права", {}},
            {"mmPost", "Почта", {
                {"mmPostBox", "Назначить почтовое поле", {}},
                {"mmPostUser", "Проверять почту при запуске программы", {}},
                {"mmPostProgram", "Почтовая программа", {}},
                {"mmPostAddressUser", "Почтовые адреса пользователей", {}},
                {"mmWizardPostReal", "Мастер настройки почты", {}},
                {"mmPostNoList", "Неотсортированная почта", {}}}},
            {"mmImport", "Импорт данных", {
                {"mmImportNew", "С созданием полей", {}},
                {"mmImportOld", "С сопоставлением полей", {}}}},
            {"mmFieldBase", "Поля базы", {
                {"mmNewColumn", "Создание полей ", {}},
                {"mmEditField", "Редактирование полей", {}},
                {"mmDeleteColumn", "Удаление полей", {}},
                {"mmEditGuide", "Редактирование справочников", {}},
                {"mmCheckField", "Контроль за дубликатами", {}},
                {"mmUniqGuide", "Справочники строгой отчетности", {}},
                {"mmAdvancedGuide", "Дополнительные справочники", {
                    {"mmMultiGuideSheduler", "Расписание работы", {}}}}}},
            {"miPages", "Закладки", {
                {"miNewPage", "Добавить закладку", {}},
                {"miEditMenu", "Редактировать закладку", {}},
                {"miDeletePages", "Удалить закладку", {}}}},
            {"mmDelK", "Удаление контактов", {
                {"mmDeleteContacts", "Удаление контактов", {}},
                {"mmDeleteSelectedContacts", "Выделенные в таблице", {}}}},
            {"mmBlanc", "Шаблоны", {}},
            {"mmJournCont", "Журнал изменений контактов", {}},
            {"mmPostMove", "Настройка рассылки", {}},
            {"mmTaskJourn", "Подробный журнал результатов рассылок", {}},
            {"mmMigrationBase", "Архивирование", {
                {"mmArchBase", "Архивирование базы", {}},
                {"mmRelopadArchBase", "Восстановление базы", {}},
                {"mmSqlAgent", "Планировщик архивов", {}}}},
            {"mmConf", "Конфигурации", {
                {"mmShbBase", "Сохранение конфигурации", {}},
                {"mmShbReOpen", "Применение конфигурации", {}}}},
            {"mmManager", "Смена ответственного", {
                {"mmMoveUserInfo", "Передача задач и напоминаний", {}},
                {"mmRemoveUserInfo", "Возврат задач и напоминаний ", {}}}}}},
        {"mmHelp", "Справка", {
            {"mmHelpCRM", "Справка", {}},
            {"mmAbout", "О программе", {}},
            {"mmRefresh", "Обновление", {}},
            {"mmFilm", "Обучающие фильмы", {}}}},
        {"mmExit", "Выход", {
            {"mmExitYes", "Выход", {}}}},
    };
    // The null parent tells add() to attach the submenu to the bar. This has to finish before the
    // item() calls below, which throw for a name not yet registered.
    for (const Def& def : menu)
        add(nullptr, def);

    // Ctrl+P belongs to the full mail check (set at start-up while that item
    // is shown); "Проекты" has no shortcut of its own so one key does one thing.
    item(QStringLiteral("mnNewReport"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+B")));
    item(QStringLiteral("mmHelpCRM"))->setShortcut(QKeySequence(Qt::Key_F1));
    // These three are switches: triggering one flips its tick.
    for (const char* name : {"mmScrollBar", "mmScrollMainTable", "mmCard"})
        item(QString::fromLatin1(name))->setCheckable(true);

    // Everything starts hidden; the menu rights show what the user may use.
    for (QAction* a : m_bar->findChildren<QAction*>())
        a->setVisible(false);
}

// Creates the action for one table node and then, for a submenu, those of its children by
// recursion. For "miBK" it makes a menu on the bar, then calls itself for "miCont" with that menu
// as parent, and again for "miNewCont" one level deeper. With a null parent only a node that has
// children is allowed, as the other two branches use the parent directly.
void MainMenu::add(QMenu* parent, const Def& def)
{
    QAction* action = nullptr;
    if (!def.name) {
        action = parent->addSeparator();
    } else if (!def.children.empty()) {
        // The Qt parent decides ownership: each submenu is deleted with the menu or bar above it.
        // The cast gives both sides of the conditional one common type.
        auto* sub = new QMenu(QString::fromUtf8(def.caption), parent ? static_cast<QWidget*>(parent) : m_bar);
        // A submenu is represented by its menu action, so hiding or renaming that action affects
        // the whole submenu's entry.
        action = sub->menuAction();
        if (parent)
            parent->addAction(action);
        else
            m_bar->addAction(action);
        for (const Def& child : def.children)
            add(sub, child);
    } else {
        action = new QAction(QString::fromUtf8(def.caption), parent);
        parent->addAction(action);
    }
    // Separators have no name and stay out of m_items; they can be reached only through
    // children(). Names must be unique across the whole table, as a second insert under the same
    // key would replace the first action.
    if (def.name) {
        action->setObjectName(QString::fromLatin1(def.name));
        m_items.insert(action->objectName(), action);
    }
}

// The strict lookup, for names written in the program; find() returns null instead and suits names
// that may belong elsewhere. The match is exact, including case.
QAction* MainMenu::item(const QString& name) const
{
    QAction* a = m_items.value(name);
    if (!a)
        throw std::logic_error("no main-menu item " + name.toStdString());
    return a;
}

QList<QAction*> MainMenu::topItems() const
{
    return m_bar->actions();
}

// A plain command has no menu and gives an empty list, so callers can walk the tree recursively
// without testing for leaves.
QList<QAction*> MainMenu::children(QAction* item)
{
    return item->menu() ? item->menu()->actions() : QList<QAction*>();
}

QList<ToolBarButton*> buildMainToolBar(QToolBar* bar, QToolBar* secondRow, const MainMenu& menu)
{
    // Pairs of button name and menu item name, in bar order. The pairing, not the button's name,
    // decides what a click does: "tbStopProcess" runs "mmFindContact".
    static const char* const bound[][2] = {
        {"tbButtonLeft", "mmPanelV"},       {"tbNewContacts", "miNewCont"},  {"tbOpenContacts", "miShowContacts"},
        {"tbButtonRight", "mmWarehouse"},   {"tbFilters", "mmNewFilter"},    {"tbDB", "mmCurrentBase"},
        {"tbUserTask", "mmListsTask"},      {"tbStopProcess", "mmFindContact"},
        {"tbNewMyTask", "mmTaskFastCreate"}, {"tbCalc", "mmCalc"},           {"tbChat", "mmTalk"},
        {"tbWebCard", "mmCardContacts"},    {"tbProjects", "mmProjects"},    {"tbNewPost", "mmPostNoList"},
    };
    QList<ToolBarButton*> buttons;
    // With the 14 pairs above this is 14 / 2 + 1 = 8. The size is read before each button is
    // appended, so indexes 0 to 7, up to "tbStopProcess", go on the first bar, and the other 6 go
    // on the second together with the script button.
    const int firstRow = int(std::size(bound)) / 2 + 1;
    for (const auto& b : bound)
        buttons << new ToolBarButton(QString::fromLatin1(b[0]), menu.item(QString::fromLatin1(b[1])),
                                   buttons.size() < firstRow ? bar : secondRow);
    // Added after the loop, so it stands last on the second row and does not count towards the
    // split.
    auto* script = new ToolBarButton(QStringLiteral("tbMainScript"), nullptr, secondRow);
    script->setShown(false);
    buttons << script;
    for (ToolBarButton* b : buttons)
        b->setShown(false);
    return buttons;
}

// The commands get names and captions only; what they do is connected by the caller, who finds
// them by name. The popup owns its actions.
QMenu* buildGridPopup(QWidget* parent)
{
    auto* popup = new QMenu(parent);
    popup->setObjectName(QStringLiteral("pmMainGrid"));
    static const char* const gridItems[][2] = {
        {"pmCut", "Вырезать"}, {"pmCopy", "Копировать"}, {"pmRedo", "Отмена вставки"},
        {"pmRZ", "Развязать карточки"}, {"pmDeleteContacts", "Удалить карточки полностью"},
        {"mmDouble", "Дублировать карточку"}, {"pmKT", "Контакты-Задачи"},
    };
    for (const auto& it : gridItems) {
        QAction* a = popup->addAction(QString::fromUtf8(it[1]));
        a->setObjectName(QString::fromLatin1(it[0]));
    }
    // Unlike the main menu, the popup starts with its commands visible, except this one. The call
    // relies on the name being present in the table above, since the result is not checked.
    popup->findChild<QAction*>(QStringLiteral("pmRedo"))->setVisible(false);
    return popup;
}

// The main menu is asked first, so it wins if both hold the same name. The popup must exist
// whenever the name is not a main-menu item.
QAction* findMenuCommand(const MainMenu& menu, const QMenu* gridPopup, const QString& name)
{
    if (QAction* a = menu.find(name))
        return a;
    if (auto* a = gridPopup->findChild<QAction*>(name))
        return a;
    return menu.item(name);   // throws for an unknown name
}

// Returns the first match in list order. The list is the one made by buildMainToolBar, and hidden
// buttons are found as well.
ToolBarButton* findToolButton(const QList<ToolBarButton*>& buttons, const QString& name)
{
    for (ToolBarButton* b : buttons)
        if (b->objectName() == name)
            return b;
    throw std::logic_error("no tool button " + name.toStdString());
}
