// "Редактирование справочников": the guide list, creating, renaming and
// deleting guides; the value tree of the focused guide.
#include "guides/GuideEditorWindow.h"

#include "guides/Log.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const char* const kEditGuideKey = "frmEditGuide";

db::Connection& egConnection()
{
    return session::connection();
}

bool egConfirm(const QString& text, const QString& caption)
{
    return askUser(text, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, caption) == Answer::Ok;
}

// Another field has that caption (trailing blanks and letter case aside).
bool egCaptionTaken(const QString& caption, int exceptId)
{
    // The field itself is left out by its id, so changing only the letter case of its own caption
    // is allowed. The count covers the whole of Field_name, not just guides.
    db::Query q(egConnection(),
                QStringLiteral("select count(Field) as KOL from Field_name "
                               "where lower(rtrim(Field_name)) = lower(rtrim(:@name)) and id <> :@id"));
    q.setParam(QStringLiteral("name"), caption);
    q.setParam(QStringLiteral("id"), exceptId);
    q.open();
    return q.fieldByName(QStringLiteral("KOL")).toInt() > 0;
}

}   // namespace

// ---------------------------------------------------------------------------
// The guide list

void EditGuideListModel::setRows(QList<Row> rows)
{
    // A reset makes attached views drop their current row, so openGuideList sets it again
    // afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Changes one cell without a reset, which keeps the focused row. The list is not sorted again
// until openGuideList next runs.
void EditGuideListModel::setName(int row, const QString& name)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].sName = name;
    emit dataChanged(index(row, ColName), index(row, ColName));
}

int EditGuideListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EditGuideListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EditGuideListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const Row& r = m_rows[index.row()];
    switch (index.column()) {
    case ColId: return r.id;
    case ColFieldName: return r.fieldName;
    case ColName: return r.sName;
    case ColIdFn: return r.idFn;
    default: return QVariant();
    }
}

QVariant EditGuideListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::UserRole) || section < 0
        || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Both arrays are indexed by section and must keep the order and number of the model's
    // columns. The display role gives the caption on screen; the user role gives a fixed name such
    // as "sName".
    static const char* const captions[] = {"№", "FieldName", "Наименование", "id_fn"};
    static const char* const names[] = {"id", "FieldName", "sName", "id_fn"};
    return role == Qt::DisplayRole ? QString::fromUtf8(captions[section]) : QString::fromLatin1(names[section]);
}

// ---------------------------------------------------------------------------
// The window

GuideEditorWindow::GuideEditorWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmEditGuide"));
    // Closing destroys the window; closeEvent saves its layout first for the next one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Редактирование справочников"));
    // Must come before the registry part, which uses the splitter and the grid.
    buildWindow();

    Registry reg(QString::fromLatin1(kEditGuideKey));
    // Written only where missing, so the reads below find a value and the user's own sizes
    // survive. LeftForm and TopForm get no default; okL and okT report whether they could be read.
    const std::pair<const char*, const char*> defaults[] = {
        {"WidthForm", "400"}, {"HeightForm", "500"}, {"pnlLeftWidth", "200"}};
    for (const auto& [name, value] : defaults)
        if (!reg.valueExists(QString::fromLatin1(name)))
            reg.writeString(QString::fromLatin1(name), QString::fromLatin1(value));
    resize(reg.readInteger(QStringLiteral("WidthForm")), reg.readInteger(QStringLiteral("HeightForm")));
    // The place the user left it in; the first time it opens centred on the
    // main window, whole on the screen.
    bool okL = false, okT = false;
    const int leftForm = reg.readInteger(QStringLiteral("LeftForm"), &okL);
    const int topForm = reg.readInteger(QStringLiteral("TopForm"), &okT);
    if (okL && okT)
        move(leftForm, topForm);
    const int left = reg.readInteger(QStringLiteral("pnlLeftWidth"));
    // The value side gets the rest of the window, but at least 100: with a width of 400 and 200 on
    // the left it is 200, with 350 on the left it is 100 instead of 50.
    splitter->setSizes({left, qMax(width() - left, 100)});
    gridGuideList->restoreLayout(QString::fromLatin1(kEditGuideKey) + QStringLiteral("\\GridGuideList"));
}

// Builds both halves and connects the list side. The guide list itself is loaded later, by
// prepareOnShow, so the window can exist before any guide is read.
void GuideEditorWindow::buildWindow()
{
    auto* lay = new QVBoxLayout(this);
    splitter = new QSplitter(Qt::Horizontal, this);
    lay->addWidget(splitter, 1);

    pnlLeft = new QWidget(splitter);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    auto* left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(0, 0, 0, 0);
    auto* leftTools = new QHBoxLayout;
    auto tool = [this](QWidget* parent, const char* name, const QString& hint) {
        auto* b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setText(hint);
        Q_UNUSED(this);
        return b;
    };
    tbAddTopGuide = tool(pnlLeft, "tbAddTopGuide", QStringLiteral("Добавить справочник"));
    tbDeleteTopGuide = tool(pnlLeft, "tbDeleteTopGuide", QStringLiteral("Удалить справочник"));
    leftTools->addWidget(tbAddTopGuide);
    leftTools->addWidget(tbDeleteTopGuide);
    leftTools->addStretch(1);
    left->addLayout(leftTools);
    gridGuideList = new GridView(pnlLeft);
    gridGuideList->setObjectName(QStringLiteral("GridGuideList"));
    guideList = new EditGuideListModel(this);
    gridGuideList->setModel(guideList);
    // Hidden from the user, but the SQL below depends on both values: FieldName finds the column,
    // id_fn the Field_Name row.
    gridGuideList->setColumnVisible(EditGuideListModel::ColFieldName, false);
    gridGuideList->setColumnVisible(EditGuideListModel::ColIdFn, false);
    gridGuideList->setColumnEditor(EditGuideListModel::ColName, GridEditorKind::Text);
    left->addWidget(gridGuideList, 1);

    pnlRight = new QWidget(splitter);
    pnlRight->setObjectName(QStringLiteral("pnlRight"));
    buildValuePanel(pnlRight);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bottom->addWidget(bbNone);
    lay->addLayout(bottom);

    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    // The database steps connected here run inside editGuideReport, because Qt does not support
    // exceptions leaving a slot.
    connect(tbAddTopGuide, &QToolButton::clicked, this, [this] { editGuideReport([this] { tbAddTopGuideClick(); }); });
    connect(tbDeleteTopGuide, &QToolButton::clicked, this, [this] { editGuideReport([this] { tbDeleteTopGuideClick(); }); });
    connect(gridGuideList, &GridView::currentRowChanged, this, [this] {
        // A row change that stays on the guide already loaded does not read its values again.
        if (currentGuide() && currentGuide()->fieldName != m_loadedField)
            editGuideReport([this] { openGuideValues(); });
    });
    connect(gridGuideList, &GridView::cellEdited, this,
            [this](int row, int column, const QVariant&, const QVariant& value) {
                // Capturing by reference works because editGuideReport runs the step before it
                // returns.
                if (column == EditGuideListModel::ColName)
                    editGuideReport([&] { gridGuideListEdited(row, value.toString()); });
            });
}

// Keeps to one window. Only a new one loads the list; an open one is brought forward with its data
// as it is. A database error while loading is reported and the window still opens.
void GuideEditorWindow::run()
{
    GuideEditorWindow* w = instance();
    if (!w) {
        w = new GuideEditorWindow(nullptr);
        editGuideReport([w] { w->prepareOnShow(); });
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void GuideEditorWindow::prepareOnShow()
{
    openGuideList();
}

int GuideEditorWindow::currentGuideRow() const
{
    const int row = gridGuideList->currentSourceRow();
    return row >= 0 && row < guideList->rows().size() ? row : -1;
}

// The pointer leads into the model's own list and holds only until the next setRows, so code that
// asks the user something or reloads must copy the row first.
const EditGuideListModel::Row* GuideEditorWindow::currentGuide() const
{
    const int row = currentGuideRow();
    return row < 0 ? nullptr : &guideList->rows()[row];
}

// Reloads the list and moves the focus to the guide with the caption `focusName` or, without one,
// to the guide focused before. When that caption is gone, as after a deletion, the first row is
// focused. The values are opened again in either case, also for an empty list.
void GuideEditorWindow::openGuideList(const QString& focusName)
{
    const QString keep = focusName.isEmpty() && currentGuide() ? currentGuide()->sName : focusName;
    // The id here is a running number for the list, counted from 1 in caption order; id_fn is the
    // key of the Field_Name row and the one to use in updates.
    db::Query q(egConnection(),
                QStringLiteral("select (row_number() over (order by Field_Name, id))::integer as id, "
                               "btrim(Field) as FieldName, Field_Name as sName, id as id_fn from Field_Name "
                               "where Guide = 1 and coalesce(AdvancedNameGuide, '') = '' order by Field_Name, id"));
    q.open();
    QList<EditGuideListModel::Row> rows;
    int focus = 0;
    for (q.first(); !q.eof(); q.next()) {
        EditGuideListModel::Row r{
            q.fieldByName(QStringLiteral("id")).toInt(), q.fieldByName(QStringLiteral("FieldName")).toString(),
            q.fieldByName(QStringLiteral("sName")).toString(), q.fieldByName(QStringLiteral("id_fn")).toInt()};
        if (!keep.isEmpty() && r.sName.compare(keep, Qt::CaseInsensitive) == 0)
            focus = int(rows.size());
        rows << r;
    }
    // Cleared before the rows change, so the currentRowChanged handler does not take the focused
    // guide for one already loaded.
    m_loadedField.clear();
    guideList->setRows(rows);
    if (!rows.isEmpty())
        gridGuideList->setCurrentSourceRow(qMax(focus, 0));
    openGuideValues();
}

// ---------------------------------------------------------------------------
// Creating, renaming and deleting guides

void GuideEditorWindow::tbAddTopGuideClick()
{
    QString name;
    if (!showInputQuery(QStringLiteral("Добавить справочник"), QStringLiteral("Имя справочника:"), name))
        return;
    if (name.trimmed().isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли ввести наименование справочника."));
        return;
    }
    db::Connection& cn = egConnection();
    // Set for the expected database failures, which are shown as a message and end the step; other
    // errors go on to editGuideReport.
    QString refusal;
    try {
        // The caption test, the column count and the new column in one
        // routine under one lock, shared with "Создание полей ".
        db::Query add(cn, QStringLiteral("select RealName from NewContactField(:@Component, :@FieldName, "
                                         ":@TypeNewField, :@Guide::smallint, :@id_user)"));
        add.setParam(QStringLiteral("Component"), QStringLiteral("Edit"));
        add.setParam(QStringLiteral("FieldName"), name);
        add.setParam(QStringLiteral("TypeNewField"), QStringLiteral("varchar(250)"));
        add.setParam(QStringLiteral("Guide"), 1);
        add.setParam(QStringLiteral("id_user"), currentUserId);
        add.open();
    } catch (const db::DbError& e) {
        // 54011 is PostgreSQL's "too many columns". The message then gives the present count,
        // without system columns (attnum not above 0) and without dropped ones, whose entries stay
        // in pg_attribute.
        if (e.sqlState() == QLatin1String("54011")) {
            db::Query count(cn, QStringLiteral("select count(*)::integer as KOL from pg_attribute "
                                               "where attrelid = to_regclass('contacts') and attnum > 0 "
                                               "and not attisdropped"));
            count.open();
            refusal = QStringLiteral("Каждому справочнику соответствует столбец в базе. Количество создаваемых полей "
                                     "не может превышать 200. Сейчас их уже: ")
                + QString::number(count.fieldByName(QStringLiteral("KOL")).toInt());
        } else if (e.sqlState() == QLatin1String("23505") || e.sqlState() == QLatin1String("55P03")) {
            // 23505 is a unique violation, 55P03 a lock that was not available; both are told to
            // the user and nothing is reloaded.
            refusal = shared::dbErrorText(e);
        } else {
            throw;
        }
    }
    if (!refusal.isEmpty()) {
        shared::showMessage(refusal);
        return;
    }
    openGuideList(name);
}

// Renames a guide in the three tables that repeat its caption, in one transaction, after the
// checks and the user's consent. An early return leaves the model as it was, since setName runs
// only after the commit.
void GuideEditorWindow::gridGuideListEdited(int row, const QString& newName)
{
    if (row < 0 || row >= guideList->rows().size())
        return;
    const EditGuideListModel::Row guide = guideList->rows()[row];
    db::Connection& cn = egConnection();
    db::Query stored(cn, QStringLiteral("select Field_Name from Field_Name where id = :@id"));
    stored.setParam(QStringLiteral("id"), guide.idFn);
    stored.open();
    // Read from the database rather than from the list, which may be out of date: PageField is
    // matched by this old caption below.
    const QString oldName = stored.valueOrNull(QStringLiteral("Field_Name")).toString();
    if (stored.isEmpty() || newName == oldName)
        return;
    // A caption names one field: the field's deletion and the page columns
    // find it by its caption.
    if (newName.trimmed().isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли ввести наименование справочника."));
        return;
    }
    if (egCaptionTaken(newName, guide.idFn)) {
        shared::showMessage(QStringLiteral("Поле с таким наименованием уже существует."));
        return;
    }
    if (!egConfirm(QStringLiteral("Вы уверены, что желаете изменить значение?"), QStringLiteral("Изменение")))
        return;
    // Opened only after the question, so no transaction waits for the user's answer.
    db::Transaction t(cn);
    db::Query q(cn, QStringLiteral("update Field_Name set Field_Name = :@name where id = :@id"));
    q.setParam(QStringLiteral("name"), newName);
    q.setParam(QStringLiteral("id"), guide.idFn);
    q.execSQL();
    // MultiGuide is found by the field name, which a rename does not touch; PageField, further
    // down, is found by the old caption.
    q.setSQL(QStringLiteral("update MultiGuide set PageSpravName = :@name "
                            "where lower(btrim(FieldName)) = lower(btrim(:@field))"));
    q.clearParams();
    q.setParam(QStringLiteral("name"), newName);
    q.setParam(QStringLiteral("field"), guide.fieldName);
    q.execSQL();
    q.setSQL(
        QStringLiteral("update PageField set GuideName = :@name where lower(rtrim(GuideName)) = lower(rtrim(:@old))"));
    q.clearParams();
    q.setParam(QStringLiteral("name"), newName);
    q.setParam(QStringLiteral("old"), oldName);
    q.execSQL();
    t.commit();
    guideList->setName(row, newName);
}

// Asks once, and a second time when task settings use the field, then moves those settings to
// id_contacts and calls DeleteColumn in one transaction. A database failure there is shown here
// and not passed on, so the repair of the user's own task field and the reload at the end follow
// both outcomes.
void GuideEditorWindow::tbDeleteTopGuideClick()
{
    const EditGuideListModel::Row* current = currentGuide();
    if (!current)
        return;
    // A copy, since the message windows below let events run and openGuideList replaces the
    // model's rows.
    const EditGuideListModel::Row guide = *current;
    if (!egConfirm(QStringLiteral("Внимание! Удаляемый справочник может быть задействован в отчетах, фильтрах и "
                                  "шаблонах других пользователей системы. Вы уверены в выбранном действии?"),
                   QStringLiteral("Удаление")))
        return;
    db::Connection& cn = egConnection();
    // Whoever comes first by id_user is the one named in the question, even when several users'
    // tasks use the field.
    db::Query users(cn,
                    QStringLiteral("select u.name from tFieldsForTask t join tUser u on u.id_user = t.id_user "
                                   "where lower(btrim(t.EngFieldName)) = lower(:@field) order by t.id_user"));
    users.setParam(QStringLiteral("field"), guide.fieldName);
    users.open();
    const bool usedByTasks = !users.isEmpty();
    if (usedByTasks
        && !egConfirm(QStringLiteral("Поле ") + guide.sName + QStringLiteral("  связано с задачами пользователя  ")
                          + users.fieldByName(QStringLiteral("name")).toString()
                          + QStringLiteral(". Вы уверены, что желаете его удалить?"),
                      QStringLiteral("Удаление")))
        return;

    // The task settings go back to the contact number together with the
    // deletion: when the server refuses to drop the column, nothing changes
    // and the administrator is told.
    bool deleted = false;
    try {
        db::Transaction t(cn);
        db::Query q(cn,
                    QStringLiteral("update tFieldsForTask set EngFieldName = 'id_contacts' "
                                   "where lower(btrim(EngFieldName)) = lower(:@field)"));
        q.setParam(QStringLiteral("field"), guide.fieldName);
        q.execSQL();
        q.setSQL(QStringLiteral("update Field_AppearName set field_name_eng = 'id_contacts' "
                                "where lower(btrim(field_name_eng)) = lower(:@field)"));
        q.execSQL();
        // Takes the caption, not the field name, so the deletion relies on captions being unique.
        db::Query del(cn, QStringLiteral("exec DeleteColumn :@FieldName"));
        del.setParam(QStringLiteral("FieldName"), guide.sName);
        del.execSQL();
        t.commit();
        // Reached only after the commit, so titleField changes only when the deletion stands.
        deleted = true;
    } catch (const db::DbError& e) {
        logDbError(lcGuides(), e, Q_FUNC_INFO);
        shared::showMessage(QStringLiteral("Справочник не удалён.\r\r") + shared::dbErrorText(e));
    }
    if (deleted && usedByTasks)
        titleField = QStringLiteral("id_contacts");
    // The user's own task field must name a column that exists.
    runCommand([&] {
        // Looks for any missing column, not just the one deleted here. The stored name is trimmed
        // and lowered before it is compared with pg_attribute, and dropped columns do not count as
        // present.
        db::Query fix(cn,
                      QStringLiteral("update tFieldsForTask t set EngFieldName = 'id_contacts' "
                                     "where t.id_user = :@id_user and not exists (select 1 from pg_attribute a "
                                     "where a.attrelid = to_regclass('contacts') and a.attnum > 0 "
                                     "and not a.attisdropped and a.attname = lower(btrim(t.EngFieldName)))"));
        fix.setParam(QStringLiteral("id_user"), currentUserId);
        fix.execSQL();
    });
    openGuideList();
}

void GuideEditorWindow::closeEvent(QCloseEvent* e)
{
    // Saves under the same names that the constructor reads. x() and y() include the window frame,
    // as move() does, so the window does not drift between openings.
    Registry reg(QString::fromLatin1(kEditGuideKey));
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    reg.writeString(QStringLiteral("LeftForm"), QString::number(x()));
    reg.writeString(QStringLiteral("TopForm"), QString::number(y()));
    reg.writeString(QStringLiteral("pnlLeftWidth"), QString::number(pnlLeft->width()));
    gridGuideList->saveLayout(QString::fromLatin1(kEditGuideKey) + QStringLiteral("\\GridGuideList"));
    QWidget::closeEvent(e);
}

// Runs one step at once and turns its failure into a message: a database error is logged and
// shown, while EAbort ends the step in silence. Other exceptions pass through to the caller. The
// caller is not told whether the step succeeded.
void editGuideReport(const std::function<void()>& step)
{
    try {
        step();
    } catch (const db::DbError& e) {
        logDbError(lcGuides(), e, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(e));
    } catch (const EAbort&) {
    }
}
