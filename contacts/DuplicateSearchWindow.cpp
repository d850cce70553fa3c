/*
 * Finds contacts that share the same values in the ticked fields and lets the user open or delete
 * them. prepareOnShow fills the tick list, bbSaveClick sorts the ticked entries into contact
 * fields and linked-table columns, and buildDuplicateStatement turns them into one SQL statement
 * whose result fills the grid. Field names are looked up in the database catalogue before they
 * enter the SQL. The order of the list matters: contact fields come first, in step with m_fields,
 * and linked-table columns follow with a prefix that tells their level. Deleting contacts runs the
 * search again.
 */
#include "contacts/DuplicateSearchWindow.h"

#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The hex form lists blue, green and red in that order: 97 is 151, D6 is 214 and FB is 251.
const QColor kTicked(251, 214, 151);   // $0097D6FB

struct ColumnInfo {
    QString name;       // lower case, as the catalogue has it
    QString type;       // regtype text
    // The column holds an id of MultiGuide; the result then shows the guide's Value instead of the
    // id.
    bool guide = false;
};

// A contact field that is a column of Contacts; empty name when not.
ColumnInfo contactField(db::Connection& conn, const QString& field)
{
    // Accepts a name only if it is a live column of contacts and is registered in Field_Name,
    // id_contacts being the exception. attnum > 0 leaves out PostgreSQL's system columns, and
    // dropped columns are filtered too. Case and trailing blanks do not matter: "Phone  " finds
    // phone. If a field is registered more than once, max() treats it as a guide when one of the
    // entries says so.
    db::Query q(conn, QStringLiteral(
        "select a.attname::text as name, a.atttypid::regtype::text as t, "
        "coalesce((select max(coalesce(f.Guide, 0)) from Field_Name f where lower(rtrim(f.Field)) = a.attname), 0) as g "
        "from pg_attribute a where a.attrelid = 'contacts'::regclass and a.attname = lower(rtrim(:@field)) "
        "and a.attnum > 0 and not a.attisdropped "
        "and (a.attname = 'id_contacts' or exists (select 1 from Field_Name f where lower(rtrim(f.Field)) = a.attname))"));
    q.setParam(QStringLiteral("field"), field);
    q.open();
    ColumnInfo c;
    if (q.isEmpty())
        return c;
    c.name = q.fieldByName(QStringLiteral("name")).toString();
    c.type = q.fieldByName(QStringLiteral("t")).toString();
    c.guide = q.fieldByName(QStringLiteral("g")).toInt() != 0;
    return c;
}

bool isText(const QString& type)
{
    // regtype prints the type without its length, so a varchar(50) column arrives as "character
    // varying".
    return type == QLatin1String("character varying") || type == QLatin1String("text") || type == QLatin1String("character");
}

// The value compared: texts as the server's one rule for user values
// compares them (tarvix_text_key: no letter case, no trailing blanks).
QString compared(const QString& alias, const QString& column, const QString& type)
{
    const QString c = alias + QLatin1Char('.') + db::Connection::quoteIdent(column);
    return isText(type) ? QStringLiteral("tarvix_text_key(%1::text)").arg(c) : c;
}

// The value is not empty, as the same rule means "empty" for its kind.
QString filled(const QString& alias, const QString& column, const QString& type)
{
    const QString c = alias + QLatin1Char('.') + db::Connection::quoteIdent(column);
    if (isText(type))
        return QStringLiteral("NOT tarvix_is_empty(%1::text)").arg(c);
    // The prefix covers timestamps with and without time zone; a date is cast so that the same
    // function can judge it.
    if (type.startsWith(QLatin1String("timestamp")) || type == QLatin1String("date"))
        return QStringLiteral("NOT tarvix_is_empty(%1::timestamp)").arg(c);
    if (type == QLatin1String("bytea"))
        return QStringLiteral("(%1 IS NOT NULL AND length(%1) > 0)").arg(c);
    // For the remaining types only NULL is empty, so a number 0 counts as a filled value and can
    // form duplicates.
    return QStringLiteral("%1 IS NOT NULL").arg(c);
}

// The contacts whose linked-table rows repeat in the columns of that level.
QString linkedPart(db::Connection& conn, const QStringList& names, int level)
{
    // group collects the key columns of the inner query and cond the matching join conditions;
    // both grow together, so entry n of one belongs to entry n of the other.
    QStringList group, cond;
    for (const QString& name : names) {
        db::Query q(conn, QStringLiteral(
            "select a.attname::text as name from Contacts_AdditionalInfoDesign d "
            "join pg_attribute a on a.attrelid = 'contacts_additionalinfo'::regclass "
            "and a.attname = lower(rtrim(d.Field)) and a.attnum > 0 and not a.attisdropped "
            "where d.intLevel = :@intLevel and lower(rtrim(d.CurName)) = lower(rtrim(:@CurName)) order by d.id limit 1"));
        q.setParam(QStringLiteral("intLevel"), level);
        q.setParam(QStringLiteral("CurName"), name);
        q.open();
        // A column name without a design row at this level is skipped. If that happens to all of
        // them, the empty string returned below tells the caller to leave this part out.
        if (q.isEmpty())
            continue;
        const QString col = db::Connection::quoteIdent(q.fieldByName(QStringLiteral("name")).toString());
        // Counts the columns accepted so far, not the names read, so the aliases run g0, g1, g2
        // without gaps when a name is skipped.
        const int n = int(group.size());
        group << QStringLiteral("tarvix_text_key(%1::text) AS g%2").arg(col).arg(n);
        cond << QStringLiteral("tarvix_text_key(k1.%1::text) = q.g%2 AND NOT tarvix_is_empty(k1.%1::text)").arg(col).arg(n);
    }
    if (group.isEmpty())
        return QString();
    // The keys are grouped by their position in the select list: two columns give "1, 2".
    QStringList positions;
    for (int i = 1; i <= group.size(); ++i)
        positions << QString::number(i);
    // Rows are counted, not contacts, so two equal rows under one contact are enough to list it.
    // The outer GROUP BY returns a contact once however many of its rows repeat.
    return QStringLiteral("SELECT k1.id_contacts FROM contacts_additionalinfo k1 "
                          "JOIN (SELECT %1 FROM contacts_additionalinfo GROUP BY %2 HAVING count(*) > 1) q ON %3 "
                          "GROUP BY k1.id_contacts")
        .arg(group.join(QStringLiteral(", ")), positions.join(QStringLiteral(", ")), cond.join(QStringLiteral(" AND ")));
}

} // namespace

// The ticked fields must repeat together, as one combined key. With one text field phone, the
// inner query groups contacts by tarvix_text_key of phone AS g0, keeps groups of more than one,
// and joins them back to find the contacts. The result is an empty string when none of the fields
// is a usable column, and the caller must check for that.
QString buildDuplicateStatement(db::Connection& conn, const QStringList& fields, const QStringList& shown,
                             const QStringList& linkedTop, const QStringList& linkedNested)
{
    QStringList group, join, fill;
    QStringList shownColumns;
    QHash<QString, ColumnInfo> infos;
    for (const QString& f : fields) {
        const ColumnInfo c = contactField(conn, f);
        // infos is keyed by the catalogue's name, so the same field given twice in different case
        // enters the key once.
        if (c.name.isEmpty() || infos.contains(c.name))
            continue;
        infos.insert(c.name, c);
        const int n = int(group.size());
        group << compared(QStringLiteral("c"), c.name, c.type) + QStringLiteral(" AS g%1").arg(n);
        join << compared(QStringLiteral("k1"), c.name, c.type) + QStringLiteral(" = q.g%1").arg(n);
        // The emptiness test goes on the contact row, not on the groups: contacts that merely
        // share a blank value would otherwise come out as duplicates. It applies to each key
        // field, so one empty field takes the contact out.
        fill << filled(QStringLiteral("k1"), c.name, c.type);
        shownColumns << c.name;
    }
    if (group.isEmpty())
        return QString();
    // id_contacts is added whatever the user chose, because opening, deleting and the final
    // ordering need it. Fields already looked up are taken from infos, which saves a query.
    for (const QString& f : shown + QStringList{QStringLiteral("id_contacts")}) {
        const ColumnInfo c = infos.contains(f.toLower()) ? infos.value(f.toLower()) : contactField(conn, f);
        if (c.name.isEmpty())
            continue;
        infos.insert(c.name, c);
        if (!shownColumns.contains(c.name))
            shownColumns << c.name;
    }
    // Alphabetical order makes the columns independent of the order in which fields were ticked or
    // returned.
    std::sort(shownColumns.begin(), shownColumns.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    QStringList items, joins;
    for (const QString& x : std::as_const(shownColumns)) {
        const ColumnInfo& c = infos[x];
        if (c.guide) {
            // Each guide column needs its own join, numbered mg0, mg1 and so on. LEFT JOIN keeps
            // contacts whose guide id is empty or unknown, and both sides are compared as text
            // because their types may differ. The output name gets a "#", as in "#city", which
            // fieldCaption strips again.
            const QString mg = QStringLiteral("mg%1").arg(joins.size());
            joins << QStringLiteral("LEFT JOIN MultiGuide %1 ON %1.id::text = k.%2::text").arg(mg, db::Connection::quoteIdent(x));
            items << QStringLiteral("%1.Value AS %2").arg(mg, db::Connection::quoteIdent(QLatin1Char('#') + x));
        } else {
            items << QStringLiteral("k.") + db::Connection::quoteIdent(x);
        }
    }
    QStringList positions;
    for (int i = 1; i <= group.size(); ++i)
        positions << QString::number(i);
    const QString dup = QStringLiteral("SELECT k1.id_contacts FROM contacts k1 JOIN (SELECT %1 FROM contacts c GROUP BY %2 "
                                       "HAVING count(*) > 1) q ON %3 WHERE %4")
                            .arg(group.join(QStringLiteral(", ")), positions.join(QStringLiteral(", ")),
                                 join.join(QStringLiteral(" AND ")), fill.join(QStringLiteral(" AND ")));
    // The same select list and joins serve all parts of the statement, so the parts agree in the
    // number and types of columns, as UNION ALL requires.
    const QString select = items.join(QStringLiteral(", "));
    const QString from = QStringLiteral(" FROM contacts k ") + joins.join(QLatin1Char(' '));
    const QString top = linkedPart(conn, linkedTop, 0);
    const QString nested = linkedPart(conn, linkedNested, 1);
    // With no linked-table part the plain statement is enough, and the result has no lt column.
    if (top.isEmpty() && nested.isEmpty())
        return QStringLiteral("SELECT ") + select + from + QStringLiteral(" WHERE k.id_contacts IN (") + dup
               + QStringLiteral(") ORDER BY k.id_contacts");
    // lt says which part found the row and is empty for matches in the contact's own fields. UNION
    // ALL keeps repeats, so a contact found by two parts appears in two rows; delCardClick allows
    // for that.
    QString sql = QStringLiteral("SELECT ") + select + QStringLiteral(", ''::text AS lt") + from
                  + QStringLiteral(" WHERE k.id_contacts IN (") + dup + QLatin1Char(')');
    if (!top.isEmpty())
        sql += QStringLiteral(" UNION ALL SELECT ") + select + QStringLiteral(", 'ДА - верхнего уровня'::text") + from
               + QStringLiteral(" WHERE k.id_contacts IN (") + top + QLatin1Char(')');
    if (!nested.isEmpty())
        sql += QStringLiteral(" UNION ALL SELECT ") + select + QStringLiteral(", 'ДА - вложенного уровня'::text") + from
               + QStringLiteral(" WHERE k.id_contacts IN (") + nested + QLatin1Char(')');
    // The order of a UNION can only name an output column, hence id_contacts without the k. used
    // in the plain form.
    return sql + QStringLiteral(" ORDER BY id_contacts");
}

QVariant DuplicateSearchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && result()) {
        // The captions are keyed in lower case, as bbSaveClick stores them. Columns without an
        // entry fall back to the base model's header.
        const QString name = result()->columnName(section).toLower();
        if (captions.contains(name))
            return captions.value(name);
    }
    return db::ResultModel::headerData(section, orientation, role);
}

DuplicateSearchWindow::DuplicateSearchWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmFindDowble"));
    setWindowTitle(QStringLiteral("Поиск дубликатов"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    splTop = new QSplitter(Qt::Vertical, this);
    splTop->setObjectName(QStringLiteral("splTop"));
    auto* top = new QWidget(splTop);
    auto* topLay = new QVBoxLayout(top);
    topLay->setContentsMargins(0, 0, 0, 0);
    lvListView = new QListWidget(top);
    lvListView->setObjectName(QStringLiteral("lvListView"));
    topLay->addWidget(lvListView, 1);
    pnlRes = new QLabel(top);
    pnlRes->setObjectName(QStringLiteral("pnlRes"));
    pnlRes->setWordWrap(true);
    topLay->addWidget(pnlRes);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Поиск"), top);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    buttons->addWidget(bbSave);
    topLay->addLayout(buttons);
    splTop->addWidget(top);
    gridRes = new GridView(splTop);
    gridRes->setObjectName(QStringLiteral("gridRes"));
    // Several rows can be selected, since delCardClick deletes all selected contacts in one go.
    gridRes->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    resModel = new DuplicateSearchModel(this);
    gridRes->setModel(resModel);
    splTop->addWidget(gridRes);
    lay->addWidget(splTop, 1);
    // The list keeps the height the user gave it; the results take the rest.
    splTop->setStretchFactor(0, 0);
    splTop->setStretchFactor(1, 1);

    pmRes = new QMenu(this);
    pmRes->setObjectName(QStringLiteral("pmRes"));
    QAction* del = pmRes->addAction(QStringLiteral("Удалить контакт полностью"));
    del->setObjectName(QStringLiteral("delCard"));
    onTriggered(del, this, [this] { runCommand([this] { delCardClick(); }); });
    gridRes->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(gridRes->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmRes->exec(gridRes->view()->viewport()->mapToGlobal(pos)); });
    connect(gridRes->view(), &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { gridResDblClick(); }); });
    connect(bbSave, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    // This signal also fires for changes made by the code itself, such as flags, ticks and
    // background. m_filling and the blocked signals in listChanged keep those from causing
    // needless or endless calls.
    connect(lvListView, &QListWidget::itemChanged, this, [this] { listChanged(); });

    int w = 600, h = 500;
    IMainWindow::loadFormFromRegistry(objectName(), w, h);
    resize(w, h);
    bool ok = false;
    const int topFrame = Registry(objectName()).readInteger(QStringLiteral("TopFrame"), &ok);
    // The results get what the list leaves, but at least 100: with a height of 500, a stored 180
    // gives 180 and 320, and a stored 450 gives 450 and 100. Without a stored value the splitter
    // chooses its own sizes.
    if (ok && topFrame > 0)
        splTop->setSizes({topFrame, qMax(100, h - topFrame)});
}

void DuplicateSearchWindow::run()
{
    DuplicateSearchWindow* window = DuplicateSearchWindow::instance();
    if (!window) {
        window = new DuplicateSearchWindow(mainWindowWidget());
        // Only a new window is filled. One that is already open comes forward with its ticks and
        // results unchanged.
        window->prepareOnShow();
    }
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
}

void DuplicateSearchWindow::prepareOnShow()
{
    db::Connection& conn = session::connection();
    // Holds listChanged back while items are added; it is then called once at the end for the
    // whole list.
    m_filling = true;
    lvListView->clear();
    m_fields.clear();
    db::Query fields(conn, QStringLiteral("exec SELECT_FIND_FIELD :@id_user"));
    fields.setParam(QStringLiteral("id_user"), currentUserId);
    fields.open();
    QStringList marked;
    // The column name check is quoted because it is a reserved word in SQL.
    db::Query checks(conn, QStringLiteral("select fn.Field_Name from Field_Name fn join fields_check fc on fn.id = fc.id_field "
                                          "where coalesce(fc.\"check\", 0) = 1"));
    checks.open();
    for (checks.first(); !checks.eof(); checks.next())
        marked << checks.fieldByName(QStringLiteral("Field_Name")).toString().trimmed().toLower();
    for (fields.first(); !fields.eof(); fields.next()) {
        const QString caption = fields.fieldByName(QStringLiteral("Field_Name")).toString();
        auto* it = new QListWidgetItem(caption, lvListView);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // The preset ticks are matched by caption, trimmed and in lower case, so two fields with
        // the same caption are both ticked.
        it->setCheckState(marked.contains(caption.trimmed().toLower()) ? Qt::Checked : Qt::Unchecked);
        // One entry is added per list row, blank or not, so that row i of the list stays field i
        // here.
        m_fields << fields.fieldByName(QStringLiteral("Field")).toString().trimmed();
    }
    // Columns of the user's first link grid of each level.
    for (int level = 0; level <= 1; ++level) {
        db::Query grid(conn, QStringLiteral("select * from contacts_design where id_user = :@id_user and Name = 'LinkGrid' "
                                            "and LinkGridLevel = :@level order by id limit 1"));
        grid.setParam(QStringLiteral("id_user"), currentUserId);
        grid.setParam(QStringLiteral("level"), level);
        grid.open();
        if (grid.isEmpty())
            continue;
        // The first column of a link grid is named in Field and the others in LinkGridName2 to
        // LinkGridName8. A column that the table does not have is passed over.
        QStringList names{grid.fieldByName(QStringLiteral("Field")).toString()};
        for (int i = 2; i <= 8; ++i)
            if (grid.fieldExists(QStringLiteral("LinkGridName%1").arg(i)))
                names << grid.fieldByName(QStringLiteral("LinkGridName%1").arg(i)).toString();
        for (const QString& name : std::as_const(names)) {
            if (name.trimmed().isEmpty())
                continue;
            // The prefix carries the level: "-1->" for level 0 and "-2->" for level 1. bbSaveClick
            // recognises it and cuts off its four characters, so the two places must change
            // together.
            auto* it = new QListWidgetItem((level == 0 ? QStringLiteral("-1->") : QStringLiteral("-2->")) + name, lvListView);
            it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            it->setCheckState(Qt::Unchecked);
        }
    }
    // Fields marked to be visible are shown in the result without taking part in the comparison.
    m_shownExtra.clear();
    db::Query extra(conn, QStringLiteral("select fn.Field from Field_Name fn join fields_check fc on fn.id = fc.id_field "
                                         "where coalesce(fc.CheckAsVisible, 0) = 1"));
    extra.open();
    for (extra.first(); !extra.eof(); extra.next())
        m_shownExtra << extra.fieldByName(QStringLiteral("Field")).toString().trimmed();
    m_filling = false;
    listChanged();
}

QListWidgetItem* DuplicateSearchWindow::item(const QString& caption) const
{
    for (int i = 0; i < lvListView->count(); ++i)
        if (lvListView->item(i)->text() == caption)
            return lvListView->item(i);
    return nullptr;
}

void DuplicateSearchWindow::listChanged()
{
    if (m_filling)
        return;
    QString text = QStringLiteral("Отмеченные поля: ");
    // Setting a background emits itemChanged, which would call this method again from inside its
    // own loop.
    lvListView->blockSignals(true);
    for (int i = 0; i < lvListView->count(); ++i) {
        QListWidgetItem* it = lvListView->item(i);
        const bool on = it->checkState() == Qt::Checked;
        it->setBackground(on ? QBrush(kTicked) : QBrush(Qt::white));
        // Linked-table columns, known by their leading "-", are coloured when ticked but not named
        // in the text.
        if (on && !it->text().startsWith(QLatin1Char('-')))
            text += it->text() + QStringLiteral("; ");
    }
    lvListView->blockSignals(false);
    pnlRes->setText(text);
}

// Gives the user's name for a result column. "#city" is looked up as city; if a field is
// registered twice, the lowest id wins.
QString DuplicateSearchWindow::fieldCaption(const QString& column)
{
    QString name = column;
    if (name.size() > 1 && name.startsWith(QLatin1Char('#')))
        name.remove(0, 1);
    db::Query q(session::connection(), QStringLiteral("select Field_Name from Field_Name where lower(rtrim(Field)) = "
                                                      "lower(rtrim(:@Field)) order by id limit 1"));
    q.setParam(QStringLiteral("Field"), name);
    return q.run().valueOrNull(QStringLiteral("Field_Name")).toString();
}

void DuplicateSearchWindow::bbSaveClick()
{
    if (lvListView->count() == 0)
        return;
    QStringList fields, top, nested;
    for (int i = 0; i < lvListView->count(); ++i) {
        QListWidgetItem* it = lvListView->item(i);
        if (it->checkState() != Qt::Checked)
            continue;
        // Sorts the ticked rows by prefix: "-1->Phone" puts "Phone" into top. Rows without a
        // prefix are contact fields, and their position in the list picks the column name from
        // m_fields.
        if (it->text().startsWith(QLatin1String("-1->")))
            top << it->text().mid(4);
        else if (it->text().startsWith(QLatin1String("-2->")))
            nested << it->text().mid(4);
        else if (i < m_fields.size())
            fields << m_fields.at(i);
    }
    // Linked-table columns alone are not enough, because the statement is built around at least
    // one contact field.
    if (fields.isEmpty()) {
        shared::showMessage(QStringLiteral("Не отмечено ни одного поля для сравнения."));
        return;
    }
    db::Connection& conn = session::connection();
    const QString sql = buildDuplicateStatement(conn, fields, m_shownExtra, top, nested);
    if (sql.isEmpty())
        return;
    db::Query q(conn, sql);
    q.open();
    // There is no return here: the empty result still goes to the grid and replaces the rows of
    // the previous search.
    if (q.isEmpty())
        shared::showMessage(QStringLiteral("Совпадений не найдено."));

    // Saved while the grid still has its old columns, so the user's widths are kept before the new
    // result replaces them.
    gridRes->saveLayout(objectName());
    QHash<QString, QString> captions;
    for (const QString& name : q.fieldNames()) {
        const QString lower = name.toLower();
        captions.insert(lower, lower == QLatin1String("lt") ? QStringLiteral("Связанные таблицы") : fieldCaption(name));
    }
    // Set before the result, so that the captions are there when the grid asks for the new
    // headers.
    resModel->captions = captions;
    resModel->setResult(q.result());
    gridRes->setModel(resModel);
    // Gives every column a plain starting state, since the set of columns changes with the ticks.
    // restoreLayout then puts the stored layout on top.
    for (int c = 0; c < resModel->columnCount(); ++c) {
        gridRes->setColumnVisible(c, true);
        gridRes->setColumnWidth(c, 50);
    }
    gridRes->restoreLayout(objectName());
}

void DuplicateSearchWindow::gridResDblClick()
{
    const int row = gridRes->currentSourceRow();
    if (row < 0 || row >= resModel->rowCount() || !mainWindow())
        return;
    const qint64 id = resModel->value(row, QStringLiteral("id_contacts")).toLongLong();
    // A contact can be linked to several folders; the link with the lowest id_key is taken. A
    // contact without a link, or whose folder is not in the tree, is not opened.
    db::Query q(session::connection(), QStringLiteral("SELECT id_tree FROM linksTreeContacts where id_contacts = "
                                                      ":@id_contacts order by id_key limit 1"));
    q.setParam(QStringLiteral("id_contacts"), id);
    q.open();
    if (q.isEmpty())
        return;
    QTreeWidgetItem* node = mainWindow()->folderTree()->findNode(0, q.fieldByName(QStringLiteral("id_tree")).toString());
    if (!node)
        return;
    // The folder is made current first and the contact is then located in the main grid. The card
    // follows only if it is already showing; a double click does not open it.
    mainWindow()->folderTree()->setCurrentItem(node);
    mainWindow()->locateContact(id);
    if (CardLink* card = mainWindow()->cardLink(); card && card->showing())
        card->show(int(id));
    mainWindow()->contactsGrid()->setFocus();
}

void DuplicateSearchWindow::delCardClick()
{
    QList<qint64> ids;
    for (int row : gridRes->selectedSourceRows()) {
        bool ok = false;
        const qint64 id = resModel->value(row, QStringLiteral("id_contacts")).toLongLong(&ok);
        // A contact may stand in several selected rows, one for each part of the statement that
        // found it, and is to be deleted once.
        if (ok && !ids.contains(id))
            ids << id;
    }
    if (ids.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы не выделили записей для удаления."));
        return;
    }
    if (askUser(QStringLiteral("Вы уверены, что желаете полностью удалить выделенные контакты?"), MessageKind::Question,
                       MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Удаление контактов"))
        != Answer::Ok)
        return;
    db::Connection& conn = session::connection();
    {
        // The full delete: every dependant row and a journal row per contact,
        // in one transaction; a refusal ends the command with its reason.
        db::Transaction tx(conn);
        // The procedure takes a range, so the same id at both ends deletes exactly one contact.
        // Contacts lying between two selected numbers are left alone.
        for (qint64 id : std::as_const(ids)) {
            db::Query del(conn, QStringLiteral("exec DELETE_CONTACTS :@id_begin, :@id_end, :@id_user"));
            del.setParam(QStringLiteral("id_begin"), id);
            del.setParam(QStringLiteral("id_end"), id);
            del.setParam(QStringLiteral("id_user"), currentUserId);
            del.execSQL();
        }
        // Committed after the last contact, so an error on one of them ends the command before
        // anything is committed.
        tx.commit();
    }
    // The main grid's refresh after the deletion, which is stored: the user's next refresh shows it.
    if (mainWindow())
        logOnly(lcContacts(), [] { mainWindow()->tbRefreshGridClick(); });
    // Searching again also removes contacts whose only double was just deleted. It uses the ticks
    // as they are now, and it reports that nothing was found when no duplicates remain.
    bbSaveClick();
}

void DuplicateSearchWindow::closeEvent(QCloseEvent* e)
{
    // The height of the list part, read back by the constructor. If the splitter had no sizes,
    // value(0) would give 0, which the constructor ignores.
    Registry(objectName()).writeInteger(QStringLiteral("TopFrame"), splTop->sizes().value(0));
    // The grid's layout kept: it opens at its default.
    logOnly(lcContacts(), [this] { gridRes->saveLayout(objectName()); });
    IMainWindow::saveFormToRegistry(objectName(), width(), height());
    QWidget::closeEvent(e);
}
