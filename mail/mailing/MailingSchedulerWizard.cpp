/*
 * Builds the pages of the mailing wizard in code and leads the user through them. showPage
 * switches the page and refreshes the buttons; "Далее" visits 0, 1, one of 2 to 5, 7, 6, 9 and 8,
 * so the path doesn't follow the page numbers. Two globals hold the mode and the schedule kind,
 * and the mode has to be set before prepareOnShow and the filter page read it. The salutation
 * fields, the e-mail field and the filters are queried on the session's connection when a step
 * needs them. The paste button and Ctrl+V both pass the body through fixMargins.
 */
#include "mail/mailing/MailingSchedulerWizard.h"

#include "mail/mailing/MailingPictures.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

// One value for the whole process, not one per window. prepareOnShow and fillFilterPage read it
// and the paging doesn't change it, so it must be set before the wizard is shown.
quint8 mailingWizardMode = 0;
// Written when "Далее" leaves the kind page, from the checked radio button; leaving the daily page
// writes 0 again. The page that belongs to a kind is kind + 2: kind 3 opens page 5.
quint8 mailingScheduleKind = 0;
namespace {

// The index is that of cbDays, with Monday at 0, so a change of order here moves the captions to
// other boxes. Object names count from one: Monday's box is cbDay1.
const char* const kShedulerDayNames[7] = {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"};
// The index is that of cbMonths, with January at 0 and the object name cbMonth1.
const char* const kShedulerMonthNames[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                     "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

// The label is returned without a parent; the stacked widget becomes its owner when the page is
// added.
QLabel* shedulerText(const QString& text)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// The range is set before the value because QDoubleSpinBox clamps a value to the range it has at
// that moment, by default 0 to 99.99.
QDoubleSpinBox* shedulerSpin(const QString& name, double low, double high, double value)
{
    auto* s = new QDoubleSpinBox;
    s->setObjectName(name);
    s->setRange(low, high);
    s->setDecimals(2);
    s->setValue(value);
    return s;
}

} // namespace

// Leaves the window complete and on the welcome page, but the date and time boxes hold the
// widgets' own defaults until prepareOnShow runs. The flags give maximise and close buttons and no
// minimise button.
MailingSchedulerWizard::MailingSchedulerWizard(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmSheduler"));
    // close() also destroys the wizard, which is how the exit button frees it. A plain pointer to
    // the window must not be used once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Мастер рассылок"));
    resize(689, 471);
    setMinimumSize(450, 300);
    MailingPictures::instance();
    updateTexts();
    buildPages();
    shared::restoreWindowPlace(this);
}

MailingSchedulerWizard::~MailingSchedulerWizard() = default;

// Pairs each message text with its Russian and English wording. Only these strings depend on it:
// captions and hints of the pages are literals set while they are built, so a later call doesn't
// change them.
void MailingSchedulerWizard::updateTexts()
{
    const NamedString strings[] = {
        {&strsNameTask, "Внесите наименование задачи.", "Enter the task name."},
        {&strsAdm1, "Для системы не назначено поле с почтовыми адресами.", "Field containing e-mail addresses is not assigned."},
        {&strsAdm2, "Обратитесь к администратору системы.", "Please ask the system administrator."},
        {&strsInpText, "Введите текст сообщения.", "Enter the message text."},
        {&strsIFDel, "Вы уверены, что путь к вложенному файлу отсутствует?",
         "Are you sure the path to the attached file doesn't exist?"},
        {&strsB, "Предупреждение", "Warning"},
        {&strsCurTask, "Вы желаете выполнить текущие задачи?", "Would you like to run the current tasks?"},
        {&strsAns, "Вы желаете выполнить текущие задачи?", "Would you like to run the current tasks?"},
        {&strsA, "Вопрос", "Question"},
    };
    applyNamedStrings(strings);
}

// The order of the addWidget calls fixes the page numbers used by the switches in bbNextClick,
// bbBackClick and updateButtons. A page put in between would shift all those after it.
void MailingSchedulerWizard::buildPages()
{
    auto* root = new QVBoxLayout(this);
    pcSheduler = new QStackedWidget;
    pcSheduler->setObjectName(QStringLiteral("pcSheduler"));
    root->addWidget(pcSheduler, 1);

    // 0: welcome.
    pcSheduler->addWidget(shedulerText(QStringLiteral(
        "\n\n\n\n\nЭтот мастер поможет вам создать новую рассылку. \n\nДля продолжения нажмите кнопку  \"Далее\".")));
    pcSheduler->addWidget(buildKindPage());
    // Schedule page i lands at index i + 2: daily at 2, weekly at 3, monthly at 4, once at 5.
    for (int i = 0; i < 4; ++i)
        pcSheduler->addWidget(buildSchedulePages(i));
    pcSheduler->addWidget(buildBodyPage());
    pcSheduler->addWidget(buildStartPage());
    // 8: done.
    pcSheduler->addWidget(shedulerText(QStringLiteral(
        "\n\n     Вы успешно создали новое задание. \n     Нажмите кнопку \"Готово\",  если желаете его  сохранить \n"
        "     или  \"Отмена\".")));
    // 9: filter.
    auto* filterPage = new QWidget;
    auto* fl = new QVBoxLayout(filterPage);
    fl->addWidget(new QLabel(QStringLiteral("Доступные фильтры")));
    lbFilters = new QListWidget;
    lbFilters->setObjectName(QStringLiteral("lbFilters"));
    fl->addWidget(lbFilters);
    // The signal also comes for changes made by code, so both methods that set check marks raise
    // m_fillingFilters first.
    connect(lbFilters, &QListWidget::itemChanged, this, &MailingSchedulerWizard::filterItemChanged);
    pcSheduler->addWidget(filterPage);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bbBack = new QPushButton(QStringLiteral("Назад"));
    bbBack->setObjectName(QStringLiteral("bbBack"));
    bbNext = new QPushButton(QStringLiteral("Далее"));
    bbNext->setObjectName(QStringLiteral("bbNext"));
    bbExit = new QPushButton(QStringLiteral("Выход"));
    bbExit->setObjectName(QStringLiteral("bbExit"));
    buttons->addWidget(bbBack);
    buttons->addWidget(bbNext);
    buttons->addWidget(bbExit);
    root->addLayout(buttons);
    connect(bbBack, &QPushButton::clicked, this, &MailingSchedulerWizard::bbBackClick);
    // One button serves two actions: on page 8 it saves, elsewhere it moves on. The page is tested
    // at the click, so the connection needn't change when the caption does.
    connect(bbNext, &QPushButton::clicked, this, [this] {
        if (currentPage() == 8)
            bbReadyClick();
        else
            bbNextClick();
    });
    connect(bbExit, &QPushButton::clicked, this, &MailingSchedulerWizard::bbExitClick);
    // Has to come after the three buttons are created, because showPage sets their state and
    // captions.
    showPage(0);
}

// The four radio buttons exclude each other because they share the group box as parent. They are
// independent of the radio buttons on the daily page, which have a box of their own.
QWidget* MailingSchedulerWizard::buildKindPage()
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    auto* box = new QGroupBox(QStringLiteral("Выполнять это задание:"));
    auto* bl = new QVBoxLayout(box);
    rbOnce = new QRadioButton(QStringLiteral("Однократно"));
    rbOnce->setObjectName(QStringLiteral("rbOnce"));
    rbDaily = new QRadioButton(QStringLiteral("Ежедневно"));
    rbDaily->setObjectName(QStringLiteral("rbDaily"));
    rbWeekly = new QRadioButton(QStringLiteral("Еженедельно"));
    rbWeekly->setObjectName(QStringLiteral("rbWeekly"));
    rbMonthly = new QRadioButton(QStringLiteral("Ежемесячно"));
    rbMonthly->setObjectName(QStringLiteral("rbMonthly"));
    for (QRadioButton* rb : {rbOnce, rbDaily, rbWeekly, rbMonthly})
        bl->addWidget(rb);
    // With a default set and the buttons exclusive, one kind is checked whenever "Далее" reads
    // them.
    rbDaily->setChecked(true);
    l->addWidget(box);
    l->addWidget(new QLabel(QStringLiteral("Наименование задачи")));
    edTaskName = new QLineEdit;
    edTaskName->setObjectName(QStringLiteral("edTaskName"));
    l->addWidget(edTaskName);
    l->addStretch();
    return page;
}

// Builds one of the four schedule pages: `which` picks the captions, the object names and the slot
// in dates and times, then the branch adds what that kind needs. Rows 0 and 1 are common, so the
// extra controls start at row 2.
QWidget* MailingSchedulerWizard::buildSchedulePages(int which)
{
    static const char* const dateCaptions[4] = {"Дата начала:", "Дата начала:", "Дата начала:", "Дата однократного запуска:"};
    static const char* const timeCaptions[4] = {"Время начала:", "Время начала:", "Время начала:",
                                                "Время однократного запуска:"};
    static const char* const names[4] = {"Day", "Week", "Month", "Once"};
    auto* page = new QWidget;
    auto* l = new QGridLayout(page);
    auto* dateLabel = new QLabel(QString::fromUtf8(dateCaptions[which]));
    auto* timeLabel = new QLabel(QString::fromUtf8(timeCaptions[which]));
    dates[which] = new QDateEdit;
    // The name is put together from the kind: for `which` 1 the boxes are deWeekDate and
    // teWeekTime.
    dates[which]->setObjectName(QStringLiteral("de%1Date").arg(QLatin1String(names[which])));
    dates[which]->setCalendarPopup(true);
    times[which] = new QTimeEdit;
    times[which]->setObjectName(QStringLiteral("te%1Time").arg(QLatin1String(names[which])));
    times[which]->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    l->addWidget(dateLabel, 0, 0);
    l->addWidget(dates[which], 0, 1);
    l->addWidget(timeLabel, 1, 0);
    l->addWidget(times[which], 1, 1);
    if (which == 0) {
        auto* box = new QGroupBox(QStringLiteral("Выполнять это задание:"));
        auto* bl = new QGridLayout(box);
        rbEvery = new QRadioButton(QStringLiteral("Каждый"));
        rbEvery->setObjectName(QStringLiteral("rbEvery"));
        seEvery = shedulerSpin(QStringLiteral("seEvery"), 1, 999, 1);
        rbEveryDay = new QRadioButton(QStringLiteral("Ежедневно"));
        rbEveryDay->setObjectName(QStringLiteral("rbEveryDay"));
        rbWorkDays = new QRadioButton(QStringLiteral("По рабочим дням"));
        rbWorkDays->setObjectName(QStringLiteral("rbWorkDays"));
        rbEveryDay->setChecked(true);
        bl->addWidget(rbEvery, 0, 0);
        bl->addWidget(seEvery, 0, 1);
        bl->addWidget(rbEveryDay, 1, 0);
        bl->addWidget(rbWorkDays, 2, 0);
        l->addWidget(box, 2, 0, 1, 2);
    } else if (which == 1) {
        l->addWidget(new QLabel(QStringLiteral("Каждую:")), 2, 0);
        auto* row = new QHBoxLayout;
        seWeeks = shedulerSpin(QStringLiteral("seWeeks"), 1, 999, 1);
        row->addWidget(seWeeks);
        row->addWidget(new QLabel(QStringLiteral("неделю")));
        l->addLayout(row, 2, 1);
        auto* box = new QGroupBox(QStringLiteral("Выберите дни недели:"));
        auto* bl = new QGridLayout(box);
        for (int d = 0; d < 7; ++d) {
            cbDays[d] = new QCheckBox(QString::fromUtf8(kShedulerDayNames[d]));
            cbDays[d]->setObjectName(QStringLiteral("cbDay%1").arg(d + 1));
            // Fills downwards, four to a column: Saturday (d = 5) goes to row 1, column 1, and the
            // second column holds three days.
            bl->addWidget(cbDays[d], d % 4, d / 4);
        }
        l->addWidget(box, 3, 0, 1, 2);
    } else if (which == 2) {
        l->addWidget(new QLabel(QStringLiteral("Число:")), 2, 0);
        seMonthDay = shedulerSpin(QStringLiteral("seMonthDay"), 1, 31, 1);
        l->addWidget(seMonthDay, 2, 1);
        auto* box = new QGroupBox(QStringLiteral("Следующих месяцев:"));
        auto* bl = new QGridLayout(box);
        for (int m = 0; m < 12; ++m) {
            cbMonths[m] = new QCheckBox(QString::fromUtf8(kShedulerMonthNames[m]));
            cbMonths[m]->setObjectName(QStringLiteral("cbMonth%1").arg(m + 1));
            // Six months to a column: August (m = 7) goes to row 1, column 1.
            bl->addWidget(cbMonths[m], m % 6, m / 6);
        }
        l->addWidget(box, 3, 0, 1, 2);
    } else {
        // Only this page keeps its two captions, since showOnceFields hides them together with the
        // date and time boxes.
        lblOnce[0] = dateLabel;
        lblOnce[1] = timeLabel;
        cbRunNow = new QCheckBox(QStringLiteral("Выполнить задачу сразу после создания (кнопка \"Готово\") "));
        cbRunNow->setObjectName(QStringLiteral("cbRunNow"));
        l->addWidget(cbRunNow, 2, 0, 1, 2);
        connect(cbRunNow, &QCheckBox::toggled, this, &MailingSchedulerWizard::showOnceFields);
    }
    // rowCount() is the index just past the last used row, so the empty row there takes the spare
    // height and the controls stay at the top.
    l->setRowStretch(l->rowCount(), 1);
    return page;
}

// Builds the editor, its toolbar and the attachment row. The editor is created before the toolbar
// because each tool's action works on reBody.
QWidget* MailingSchedulerWizard::buildBodyPage()
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->addWidget(new QLabel(QStringLiteral("Текст сообщения")));
    reBody = new QTextEdit;
    reBody->setObjectName(QStringLiteral("reBody"));
    // With no context menu and no drops, neither of these brings text into the body past
    // tbPasteClick.
    reBody->setContextMenuPolicy(Qt::NoContextMenu);
    reBody->setAcceptDrops(false);
    // Lets eventFilter see the editor's keys before the editor handles them.
    reBody->installEventFilter(this);
    auto* bar = new QHBoxLayout;
    struct Tool {
        const char* name;
        const char* hint;
        const char* text;
        std::function<void()> run;
    };
    const Tool tools[] = {
        {"tbBold", "Жирный", "Ж", [this] { reBody->setFontWeight(reBody->fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold); }},
        {"tbUnderline", "Подчеркнутый", "Ч", [this] { reBody->setFontUnderline(!reBody->fontUnderline()); }},
        {"tbItalic", "Курсив", "К", [this] { reBody->setFontItalic(!reBody->fontItalic()); }},
        {"tbSelectAll", "Выделить все", "В", [this] { reBody->selectAll(); }},
        {"tbCopy", "Копировать", "С", [this] { reBody->copy(); }},
        {"tbPaste", "Вставить", "П", [this] { tbPasteClick(); }},
        {"tbHtml", "Редактор HTML", "H", [this] { tbHtmlClick(); }},
        {"tbPicture", "Вставить рисунок", "Р", [this] { MailingPictures::instance().insertPicture(reBody); }},
    };
    for (const Tool& t : tools) {
        auto* b = new QToolButton;
        b->setObjectName(QLatin1String(t.name));
        b->setToolTip(QString::fromUtf8(t.hint));
        b->setText(QString::fromUtf8(t.text));
        // connect keeps its own copy of t.run, so the action outlives the local tools array. With
        // `this` as context the connection ends with the wizard.
        connect(b, &QToolButton::clicked, this, t.run);
        bar->addWidget(b);
    }
    bar->addStretch();
    l->addLayout(bar);
    l->addWidget(reBody, 1);
    l->addWidget(new QLabel(QStringLiteral("Прикрепленный файл")));
    auto* fileRow = new QHBoxLayout;
    edFile = new QLineEdit;
    edFile->setObjectName(QStringLiteral("edFile"));
    auto* pick = new QToolButton;
    pick->setObjectName(QStringLiteral("btnFile"));
    pick->setText(QStringLiteral("..."));
    // A cancelled dialog returns an empty name, and then the path already in the box is kept.
    connect(pick, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Список"), QString(),
                                                       QStringLiteral("Все файлы (*.*)"));
        if (!f.isEmpty())
            edFile->setText(f);
    });
    fileRow->addWidget(edFile, 1);
    fileRow->addWidget(pick);
    l->addLayout(fileRow);
    return page;
}

// Builds the subject and salutation page. cmbField starts empty and is filled by cbFieldClick when
// cbField is ticked.
QWidget* MailingSchedulerWizard::buildStartPage()
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    auto* themeBox = new QGroupBox(QStringLiteral("Тема"));
    auto* tl = new QVBoxLayout(themeBox);
    edTheme = new QLineEdit;
    edTheme->setObjectName(QStringLiteral("edTheme"));
    tl->addWidget(edTheme);
    l->addWidget(themeBox);
    auto* headBox = new QGroupBox(QStringLiteral("Заголовок в теле письма"));
    auto* hl = new QGridLayout(headBox);
    hl->addWidget(new QLabel(QStringLiteral("Обращение:")), 0, 0);
    edBegin = new QLineEdit;
    edBegin->setObjectName(QStringLiteral("edBegin"));
    hl->addWidget(edBegin, 0, 1);
    cbField = new QCheckBox(QStringLiteral("Данные из поля"));
    cbField->setObjectName(QStringLiteral("cbField"));
    cmbField = new QComboBox;
    cmbField->setObjectName(QStringLiteral("cmbField"));
    hl->addWidget(cbField, 1, 0);
    hl->addWidget(cmbField, 1, 1);
    hl->addWidget(new QLabel(QStringLiteral("Окончание")), 2, 0);
    edEnd = new QLineEdit;
    edEnd->setObjectName(QStringLiteral("edEnd"));
    hl->addWidget(edEnd, 2, 1);
    l->addWidget(headBox);
    // A hidden holder for the name of the e-mail field, outside the layout and owned by the page.
    // Leaving page 7 fills it, and page 6 can't be left while it is blank.
    edMailField = new QLineEdit(page);
    edMailField->setObjectName(QStringLiteral("edMailField"));
    edMailField->hide();
    l->addStretch();
    connect(cbField, &QCheckBox::toggled, this, &MailingSchedulerWizard::cbFieldClick);
    return page;
}

int MailingSchedulerWizard::currentPage() const { return pcSheduler->currentIndex(); }

// Pages are to be changed through here: a direct setCurrentIndex would leave the buttons in the
// state of the previous page.
void MailingSchedulerWizard::showPage(int index)
{
    pcSheduler->setCurrentIndex(index);
    updateButtons();
}

void MailingSchedulerWizard::updateButtons()
{
    const int page = currentPage();
    bbBack->setEnabled(page != 0);
    bbNext->setText(page == 8 ? QStringLiteral("Готово") : QStringLiteral("Далее"));
    // Only the caption changes; under either name the button closes the window without saving.
    bbExit->setText(page == 8 || page == 9 ? QStringLiteral("Отмена") : QStringLiteral("Выход"));
}

// A missing key gives 0, so with an empty editRow both ids are 0.
int MailingSchedulerWizard::editTaskId() const { return editRow.value(QStringLiteral("b_task")).toInt(); }

int MailingSchedulerWizard::editMailingId() const { return editRow.value(QStringLiteral("SHID")).toInt(); }

// In mode 1 editRow must be filled before this runs, because a missing key reads as empty text and
// blanks its box. In mode 0 only the dates, the times and the kind are touched.
void MailingSchedulerWizard::prepareOnShow()
{
    if (mailingWizardMode == 0) {
        // Read once, so that all four pages get the same moment and a date can't be paired with a
        // time from the other side of midnight.
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 4; ++i) {
            dates[i]->setDate(now.date());
            times[i]->setTime(now.time());
        }
        rbDaily->setChecked(true);
        return;
    }
    auto text = [this](const char* name) { return editRow.value(QLatin1String(name)).toString().trimmed(); };
    cbRunNow->setChecked(db::flagValue(editRow.value(QStringLiteral("Run_Now"))));
    // Called directly because toggled isn't emitted when setChecked leaves the state as it was.
    showOnceFields();
    edBegin->setText(text("FirstLineBegin"));
    edEnd->setText(text("FirstLineEnd"));
    edTheme->setText(text("Theme"));
    edTaskName->setText(text("NN"));
    const QString fio = text("FieldFIO");
    cbField->setChecked(!fio.isEmpty());
    // Also called directly for the same reason. It must come before the search below, since it
    // clears the combo box and selects the first row.
    cbFieldClick();
    // The match is on the field stored as item data, not on the caption shown, and ignores case
    // and outer blanks. When nothing matches, the first row stays selected.
    if (!fio.isEmpty()) {
        for (int i = 0; i < cmbField->count(); ++i)
            if (cmbField->itemData(i).toString().trimmed().compare(fio, Qt::CaseInsensitive) == 0)
                cmbField->setCurrentIndex(i);
    }
}

// Index 3 is the once page. A task that runs right after it is created needs no date or time, so
// the boxes and their captions are hidden while cbRunNow is ticked.
void MailingSchedulerWizard::showOnceFields()
{
    const bool shown = !cbRunNow->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lblOnce[0]), static_cast<QWidget*>(lblOnce[1]),
                       static_cast<QWidget*>(dates[3]), static_cast<QWidget*>(times[3])})
        w->setVisible(shown);
}

// Fills the combo box with the current user's fields when cbField is ticked and leaves it empty
// when it isn't. Each call queries again and drops the previous choice.
void MailingSchedulerWizard::cbFieldClick()
{
    cmbField->clear();
    if (!cbField->isChecked())
        return;
    db::Query q(session::connection(), QStringLiteral("exec SELECT_FIELD_USER :@id_user"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    // The caption comes from field_name and the item data from Field; prepareOnShow finds the
    // stored field by that data.
    for (; !q.eof(); q.next())
        cmbField->addItem(q.fieldByName(QStringLiteral("field_name")).toString(), q.fieldByName(QStringLiteral("Field")));
    if (cmbField->count() > 0)
        cmbField->setCurrentIndex(0);
}

// Walks the path of bbNextClick backwards: 8, 9, 6, 7, the schedule page, 1, 0. A new step has to
// be added to both switches.
void MailingSchedulerWizard::bbBackClick()
{
    switch (currentPage()) {
    case 1: case 2: case 3: case 4: showPage(currentPage() == 1 ? 0 : 1); break;
    case 5: backPage = 5; showPage(1); break;
    case 6: showPage(7); break;
    // Four schedule pages lead to page 7, so the way back depends on backPage: after a weekly
    // schedule it is 3.
    case 7: showPage(backPage); break;
    case 8: showPage(9); break;
    case 9: showPage(6); break;
    default: break;
    }
}

// Works on the plain text, so formatting and blank lines alone count as empty. An inline image
// leaves a placeholder character in that text and counts as content.
bool MailingSchedulerWizard::bodyEmpty() const { return reBody->toPlainText().trimmed().isEmpty(); }

// Each case checks its own page and returns without moving when something is missing, so the user
// stays where the input is. Page 8 has no case here because the button's handler sends it to
// bbReadyClick.
void MailingSchedulerWizard::bbNextClick()
{
    switch (currentPage()) {
    case 0:
        showPage(1);
        break;
    case 1: {
        if (edTaskName->text().trimmed().isEmpty()) {
            askUser(strsNameTask, MessageKind::Information, MessageButton::Ok);
            edTaskName->setFocus();
            return;
        }
        int page = 2;
        // The kind and the page are set together; with monthly checked, for example, the kind is 2
        // and the page 4, which then becomes backPage.
        if (rbDaily->isChecked()) { mailingScheduleKind = 0; page = 2; }
        else if (rbWeekly->isChecked()) { mailingScheduleKind = 1; page = 3; }
        else if (rbMonthly->isChecked()) { mailingScheduleKind = 2; page = 4; }
        else if (rbOnce->isChecked()) { mailingScheduleKind = 3; page = 5; }
        showPage(page);
        backPage = page;
        break;
    }
    case 2: mailingScheduleKind = 0; backPage = 2; showPage(7); break;
    case 3: backPage = 3; showPage(7); break;
    case 4: backPage = 4; showPage(7); break;
    case 5: backPage = 5; showPage(7); break;
    case 7: {
        // Takes the first field listed in post_field as the one with the addresses. No row gives
        // an empty text, which page 6 then refuses. The result replaces what setFiles put in the
        // box.
        db::Query q(session::connection(), QStringLiteral(
            "select Field, Field_Name from field_name where field in\n(select Field from post_field)"));
        q.open();
        edMailField->setText(q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("Field_Name")).toString().trimmed());
        showPage(6);
        break;
    }
    case 6:
        if (edMailField->text().trimmed().isEmpty()) {
            shared::showMessage(strsAdm1 + QLatin1Char('\r') + strsAdm2);
            return;
        }
        if (bodyEmpty()) {
            shared::showMessage(strsInpText);
            return;
        }
        // The question comes only when the path is blank, and "Cancel" keeps the user on the page.
        // A path that was typed in isn't checked here for an existing file.
        if (edFile->text().trimmed().isEmpty() &&
            askUser(strsIFDel, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, strsB) == Answer::Cancel)
            return;
        // Filled before the page is shown, and again each time page 6 is left this way.
        fillFilterPage();
        showPage(9);
        break;
    case 9: showPage(8); break;
    default: break;
    }
}

// Rebuilds the list from the current user's filters. In mode 1 the filters linked to the edited
// mailing are ticked; in mode 0 none are.
void MailingSchedulerWizard::fillFilterPage()
{
    // Setting flags and check marks below emits itemChanged. Without the guard filterItemChanged
    // would clear the ticks of earlier lines during the fill.
    m_fillingFilters = true;
    lbFilters->clear();
    m_filterIds.clear();
    db::Connection& conn = session::connection();
    db::Query q(conn, QStringLiteral("select id_filtersname, name, create_date, UserName(id_user)\n"
                                     "from FILTERS_NAME where id_user=:@id_user and bitPreview = 0"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    for (; !q.eof(); q.next()) {
        const int id = q.fieldByName(QStringLiteral("id_filtersname")).toInt();
        // Passing the list as parent appends the item at once, so rows follow the order of the
        // query.
        auto* item = new QListWidgetItem(q.fieldByName(QStringLiteral("name")).toString(), lbFilters);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        bool linked = false;
        // One look-up per filter; a row found means that this filter is linked to the mailing.
        if (mailingWizardMode == 1) {
            db::Query f(conn, QStringLiteral(
                "select f.id_filtersname from SHEDULER_FILRERS s join FILTERS_NAME f on f.id_filtersname = s.id_filtersname "
                "where s.id_filtersname = :@id_filtersname and s.id_sheduler = :@id_sheduler limit 1"));
            f.bind(QStringLiteral("id_filtersname"), id).bind(QStringLiteral("id_sheduler"), editMailingId()).open();
            linked = !f.isEmpty();
        }
        item->setCheckState(linked ? Qt::Checked : Qt::Unchecked);
        // Added in step with the items, so m_filterIds[i] belongs to row i. The list must not be
        // sorted or shortened without doing the same to the ids.
        m_filterIds.append(id);
    }
    m_fillingFilters = false;
}

// Makes the check boxes act like radio buttons that may also all be off: ticking one clears the
// rest, and unticking it leaves none.
void MailingSchedulerWizard::filterItemChanged(QListWidgetItem* item)
{
    if (m_fillingFilters)
        return;
    m_fillingFilters = true;
    // Kept before the loop, which clears the changed item too. With row 0 ticked and row 2 just
    // ticked, all rows are cleared and then row 2 gets its tick back.
    const Qt::CheckState state = item->checkState();
    for (int i = 0; i < lbFilters->count(); ++i)
        lbFilters->item(i)->setCheckState(Qt::Unchecked);
    item->setCheckState(state);
    m_fillingFilters = false;
}

// Pastes first, then puts the HTML of the editor back through fixMargins, so margins are corrected
// in the entire body and not just in the pasted piece.
void MailingSchedulerWizard::tbPasteClick()
{
    reBody->paste();
    reBody->setHtml(fixMargins(MailingPictures::bodyHtml(reBody)));
}

// The body is replaced only when showInputMemo returns true; otherwise it stays as it was.
void MailingSchedulerWizard::tbHtmlClick()
{
    QString value;
    if (showInputMemo(QStringLiteral("HTML-редактор"), MailingPictures::bodyHtml(reBody), value))
        reBody->setHtml(value.trimmed());
}

void MailingSchedulerWizard::setBodyHtml(const QString& html) { reBody->setHtml(html); }

// The second value goes into the hidden box and lasts until "Далее" leaves page 7, where it is
// read from the database again.
void MailingSchedulerWizard::setFiles(const QString& attachment, const QString& mailField)
{
    edFile->setText(attachment);
    edMailField->setText(mailField);
}

// Looks for quoted values that begin with MARGIN:, in capitals, and replaces those that contain a
// hyphen, such as a negative margin. For style="MARGIN: 0cm -5pt" the opening quote is at 6 and
// the closing one at 23; the value becomes "MARGIN: 0cm 0cm 0pt" and the search goes on from 27.
QString MailingSchedulerWizard::fixMargins(const QString& html)
{
    QString text = html;
    const QString marker = QStringLiteral("\"MARGIN:");
    const QString fixed = QStringLiteral("\"MARGIN: 0cm 0cm 0pt\"");
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(marker, from);
        if (at < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('"'), at + 1);
        // A value with no closing quote ends the search, and the text from there on is left alone.
        if (close < 0)
            break;
        const QString value = text.mid(at, close - at + 1);
        // A hyphen anywhere between the quotes counts, and the whole value is replaced, with any
        // other declarations in it.
        if (value.contains(QLatin1Char('-'))) {
            // Replaces all equal values at once. Those before `at` have been dealt with already,
            // so the text in front doesn't shift and `at` stays valid for the next start.
            text.replace(value, fixed);
            from = at + fixed.size();
        } else {
            from = close + 1;
        }
    }
    return text;
}

// Returning true keeps the key from the editor; the other events go on to it through the base
// class. Extra modifiers don't matter, so Ctrl+Shift+V is handled as Ctrl+V.
bool MailingSchedulerWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == reBody && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier) {
            // Takes the place of the editor's own paste, which would put the text in without
            // fixMargins.
            if (key->key() == Qt::Key_V) {
                tbPasteClick();
                return true;
            }
            // Swallowed: the editor gets no Ctrl+N and nothing else is done.
            if (key->key() == Qt::Key_N)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The counterpart of restoreWindowPlace in the constructor. The place is saved here, while the
// window still exists, because closing deletes it.
void MailingSchedulerWizard::closeEvent(QCloseEvent* event)
{
    shared::saveWindowPlace(this);
    QWidget::closeEvent(event);
}
