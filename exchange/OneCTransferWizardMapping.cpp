// The attribute mapping, the query text and its preview of the 1C transfer
// wizard.
#include "exchange/OneCTransferWizard.h"

#include "exchange/OneCTransferEngine.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/IconList.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Takes the ticked 1C catalogue through attribute mapping to a ready query. Leaving the catalogue
// page builds a tree of its attributes, gives each node a combo box of contact fields and restores
// the saved choices. Leaving the mapping page warns about type mismatches, stores the catalogue
// and the choices in the database, runs Create1cPrepare, then builds the query text from
// "1c_preparequery" and previews it. The tree's combo boxes are the only place where unsaved
// choices live, and the memo's text, not the tree, is what the preview runs.
const QString kOnecCrLf = QStringLiteral("\r\n");
// Columns of tree1C, in the order of its header labels and of the {name, type} lists passed to
// addNode. The last one holds a combo box instead of text, so it is read through choiceOf.
enum { onecColName, onecColType, onecColField };

// Matches exactly and case-sensitively. A type outside the list gives an empty string, which
// equals no attribute type that checkFieldTypes compares, so such a field shows up in its warning
// with an empty CRM type.
QString onecCrmType(const QString& sqlType)
{
    if (sqlType == QLatin1String("varchar") || sqlType == QStringLiteral("Справочник"))
        return QStringLiteral("Строка");
    if (sqlType == QLatin1String("int") || sqlType == QLatin1String("float"))
        return QStringLiteral("Число");
    if (sqlType == QLatin1String("datetime"))
        return QStringLiteral("Дата");
    return QString();
}

} // namespace

QWidget* OneCTransferWizard::buildMappingPage()
{
    auto* page = new QWidget(this);
    auto* lay = new QVBoxLayout(page);
    tree1C = new TreeList(page);
    tree1C->setObjectName(QStringLiteral("Tree1C"));
    tree1C->setColumnCount(3);
    tree1C->setHeaderLabels({QStringLiteral("Выбрать из 1С"), QStringLiteral("Тип"), QStringLiteral("Поле CRM")});
    tree1C->setColumnWidth(onecColName, 220);
    tree1C->setColumnWidth(onecColType, 180);
    tree1C->setImages(m_images);
    // Leaves get image 1, open branches 3 and closed ones 0. The picture depends on the expanded
    // state, hence the refresh on both signals below.
    tree1C->setImageIndexFn([](const QTreeWidgetItem* n, bool) { return n->childCount() == 0 ? 1 : n->isExpanded() ? 3 : 0; });
    connect(tree1C, &QTreeWidget::itemExpanded, tree1C, [this] { tree1C->updateImages(); });
    connect(tree1C, &QTreeWidget::itemCollapsed, tree1C, [this] { tree1C->updateImages(); });
    lay->addWidget(tree1C, 1);
    return page;
}

QWidget* OneCTransferWizard::buildQueryPage()
{
    auto* page = new QWidget(this);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(new QLabel(QStringLiteral("Сформированный запрос к 1с"), page));
    // The memo stays editable, and previewFirstTenRecords reads the text back from it, so changes
    // typed here take part in the preview.
    memoQuery1c = new QPlainTextEdit(page);
    memoQuery1c->setObjectName(QStringLiteral("memoQuery1c"));
    lay->addWidget(memoQuery1c, 1);
    lay->addWidget(new QLabel(QStringLiteral("Первые 10 строк результата выполнения без учета начального номера"), page));
    gridQuery = new GridView(page);
    gridQuery->setObjectName(QStringLiteral("gridQuery"));
    m_preview = new QStandardItemModel(this);
    gridQuery->setModel(m_preview);
    lay->addWidget(gridQuery, 1);
    return page;
}

// Stays on the page when nothing is ticked. Otherwise the tree is rebuilt on every pass, so
// choices not yet written by saveFieldMapping are dropped. The mapping is loaded last because it
// needs the nodes and their combo boxes in place.
bool OneCTransferWizard::leaveCataloguePage()
{
    const QString catalogue = tickedCatalogue();
    if (catalogue.isEmpty())
        return false;
    fillAttributeTree(catalogue);
    loadFieldMapping();
    return true;
}

void OneCTransferWizard::fillAttributeTree(const QString& catalogue)
{
    tree1C->clear();
    OneCTransferEngine* engine = OneCTransferEngine::instance();
    for (const onec::Attribute& a : engine->catalogueAttributes(catalogue))
        tree1C->addNode(nullptr, {a.name, a.type});
    // The second pass hangs the attributes of a referred catalogue under the attribute that refers
    // to it. For the type "Справочник.Города" the text after the first dot, "Города", is the
    // catalogue asked for.
    for (int i = 0; i < tree1C->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree1C->topLevelItem(i);
        const QString type = top->text(onecColType);
        if (top->childCount() > 0 || !type.contains(QStringLiteral("Справочник.")))
            continue;
        // Nesting stops at one level: attributes of the referred catalogue that have a dotted type
        // themselves are left out. The "parent<>child" form used for saving relies on this depth.
        for (const onec::Attribute& a : engine->catalogueAttributes(type.mid(type.indexOf(QLatin1Char('.')) + 1)))
            if (!a.type.contains(QLatin1Char('.')))
                tree1C->addNode(top, {a.name, a.type});
    }

    // The contact fields on offer: those that no other program fills.
    m_fields.clear();
    db::Connection& conn = session::connection();
    // A temporary table lasts as long as the database session, so a second visit to this page
    // would fail on the create without this drop.
    conn.exec(QStringLiteral("drop table if exists pg_temp.sqlfields1c"));
    conn.exec(QStringLiteral("create temp table sqlfields1c (id integer, Field varchar(250), Field_Name varchar(250), "
                             "Guide smallint, Field1c varchar(250))"));
    // Numbering the rows by Field_Name makes the later "order by id" list the captions
    // alphabetically. The contact key id_contacts is never offered as a target.
    conn.exec(QStringLiteral("insert into sqlfields1c (id, Field, Field_Name, Guide, Field1c) "
                             "select row_number() over (order by Field_Name, id), trim(Field), Field_Name, isnull(Guide,0), '' "
                             "from Field_Name where trim(isnull(synchronization,''))='' and lower(trim(Field))<>'id_contacts'"));
    db::Query q(conn, QStringLiteral("select Field, Field_Name, Guide from sqlfields1c order by id"));
    q.open();
    for (; !q.eof(); q.next())
        m_fields << FieldChoice{q.fieldByName(QStringLiteral("Field")).toString(),
                                q.fieldByName(QStringLiteral("Field_Name")).toString(), q.flag(QStringLiteral("Guide"))};
    // Runs only after m_fields is filled and the whole tree stands, since each combo box copies
    // the list at creation. Branch nodes get one too; choiceChanged refuses selections there.
    for (QTreeWidgetItem* n : tree1C->nodesInTreeOrder())
        addChoice(n);
    tree1C->updateImages();
}

// The blank first entry means "not mapped", which is why the other methods treat an index of 0 or
// below as no choice. The user sees the caption, while the item data carries the field name that
// gets saved.
void OneCTransferWizard::addChoice(QTreeWidgetItem* node)
{
    auto* box = new QComboBox(tree1C);
    box->addItem(QString());
    const QIcon guide = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon plain = style()->standardIcon(QStyle::SP_FileIcon);
    for (const FieldChoice& f : m_fields)
        box->addItem(f.guide ? guide : plain, f.caption, f.field);
    tree1C->setItemWidget(node, onecColField, box);
    connect(box, &QComboBox::currentIndexChanged, this, [this, node](int index) { choiceChanged(node, index); });
}

// A node with children stands for a reference, so only its children can be mapped. Setting the
// index back to 0 fires this handler again, and the first check ends that second call.
void OneCTransferWizard::choiceChanged(QTreeWidgetItem* node, int index)
{
    if (index <= 0 || node->childCount() == 0)
        return;
    shared::showMessage(QStringLiteral("Раскройте узел и выберите одно из полей в содержимом таблицы."));
    choiceOf(node)->setCurrentIndex(0);
}

// Gives null when the node has no combo box in the field column; the methods that load, save and
// check the mapping test for that.
QComboBox* OneCTransferWizard::choiceOf(QTreeWidgetItem* node) const
{
    return qobject_cast<QComboBox*>(tree1C->itemWidget(node, onecColField));
}

// Finds nodes by name, not by position, so saved rows whose attribute is absent from the current
// catalogue are skipped. A plain name matches only a childless top node; "Город<>Наименование"
// matches the child "Наименование" under the branch "Город".
void OneCTransferWizard::loadFieldMapping()
{
    db::Query q(session::connection(),
                QStringLiteral("select s.id, s.MsSql, s.\"1c\", s.\"1c_type\", f.Field, f.Field_Name from \"1c_fields\" s, "
                               "Field_Name f where lower(trim(f.Field))=lower(trim(s.MsSql)) order by s.id"));
    q.open();
    for (; !q.eof(); q.next()) {
        const QString source = q.fieldByName(QStringLiteral("1c")).toString();
        QTreeWidgetItem* target = nullptr;
        for (int i = 0; i < tree1C->topLevelItemCount() && !target; ++i) {
            QTreeWidgetItem* top = tree1C->topLevelItem(i);
            if (!source.contains(QStringLiteral("<>"))) {
                if (top->childCount() == 0 && top->text(onecColName) == source)
                    target = top;
            } else if (top->childCount() > 0 && top->text(onecColName) == source.section(QStringLiteral("<>"), 0, 0)) {
                for (int c = 0; c < top->childCount() && !target; ++c)
                    if (top->child(c)->text(onecColName) == source.section(QStringLiteral("<>"), 1))
                        target = top->child(c);
            }
        }
        // findText returns -1 when the saved field is no longer on offer; qMax turns that into 0,
        // the blank entry.
        if (QComboBox* box = target ? choiceOf(target) : nullptr)
            box->setCurrentIndex(qMax(0, box->findText(q.fieldByName(QStringLiteral("Field_Name")).toString())));
    }
}

// Replaces the whole saved list inside one transaction, committing only after the last insert.
// Unmapped nodes leave no row.
void OneCTransferWizard::saveFieldMapping()
{
    db::Connection& conn = session::connection();
    db::Transaction tx(conn);
    conn.exec(QStringLiteral("delete from \"1c_fields\""));
    db::Query ins(conn, QStringLiteral("insert into \"1c_fields\" (MsSql, \"1c\", \"1c_type\") values (:@MsSql, :@c, :@t)"));
    for (QTreeWidgetItem* n : tree1C->nodesInTreeOrder()) {
        QComboBox* box = choiceOf(n);
        if (!box || box->currentIndex() <= 0)
            continue;
        QTreeWidgetItem* parent = n->parent();
        ins.setParam(QStringLiteral("MsSql"), box->currentData().toString());
        // A child is stored as "parent<>child", the same separator loadFieldMapping splits on, so
        // the two must change together. The type below is joined the same way.
        ins.setParam(QStringLiteral("c"), parent ? parent->text(onecColName) + QStringLiteral("<>") + n->text(onecColName) : n->text(onecColName));
        ins.setParam(QStringLiteral("t"), parent ? parent->text(onecColType) + QStringLiteral("<>") + n->text(onecColType) : n->text(onecColType));
        ins.execSQL();
    }
    tx.commit();
}

// Returns one line per doubtful mapping; an empty list means nothing to ask the user. Nodes
// without a type or a choice are passed over. For example, a varchar column chosen for a "Число"
// attribute maps to "Строка" and is reported.
QStringList OneCTransferWizard::checkFieldTypes() const
{
    QStringList lines;
    db::Connection& conn = session::connection();
    for (QTreeWidgetItem* n : tree1C->nodesInTreeOrder()) {
        QComboBox* box = choiceOf(n);
        if (n->text(onecColType).isEmpty() || !box || box->currentIndex() <= 0)
            continue;
        db::Query f(conn, QStringLiteral("select Field, isnull(Guide,0) as Guide from Field_Name "
                                         "where lower(trim(Field))=lower(trim(:@Field)) limit 1"));
        f.setParam(QStringLiteral("Field"), box->currentData().toString());
        f.open();
        if (f.isEmpty()) {
            lines << QStringLiteral("Для CRM-поля \"%1\" не нашли его тип.").arg(box->currentIndex());
            continue;
        }
        // A guide field counts as a catalogue reference, which onecCrmType turns into "Строка", so
        // its actual column type is not looked up.
        const QString crm = onecCrmType(f.flag(QStringLiteral("Guide")) ? QStringLiteral("Справочник")
                                                                           : OneCTransferEngine::contactColumnType(conn, box->currentData().toString()));
        if (crm != n->text(onecColType))
            lines << QStringLiteral("Для поля \"%1\" не совпадают типы. В 1С-\"%2\", в CRM-\"%3\"")
                         .arg(n->text(onecColName), n->text(onecColType), crm);
    }
    return lines;
}

// Declining the warning leaves before anything is stored. A failed preview also keeps the user on
// the page, but by then the catalogue and mapping have been written.
bool OneCTransferWizard::leaveMappingPage()
{
    const QStringList lines = checkFieldTypes();
    if (!lines.isEmpty()
        && !showMemoText(QStringLiteral("Вопрос"), QStringLiteral("Некоторые типы полей не совпадают. Продолжить?") + kOnecCrLf + kOnecCrLf
                                                      + QStringLiteral("Примечание.") + kOnecCrLf + lines.join(kOnecCrLf)))
        return false;
    db::Connection& conn = session::connection();
    {
        // The inner block ends this transaction before saveFieldMapping opens its own on the same
        // connection.
        db::Transaction tx(conn);
        conn.exec(QStringLiteral("delete from \"1c_table\""));
        db::Query(conn, QStringLiteral("insert into \"1c_table\" (id, Name) values (1, :@Name)"))
            .bind(QStringLiteral("Name"), tickedCatalogue())
            .execSQL();
        tx.commit();
    }
    saveFieldMapping();
    db::Query(conn, QStringLiteral("exec Create1cPrepare")).execSQL();
    // The memo must be filled first, because the preview takes its query from there.
    memoQuery1c->setPlainText(buildQueryText());
    return previewFirstTenRecords();
}

// Each prepared row becomes one selected expression, with its id appended to the alias so that
// equal names from different catalogues stay distinct.
QString OneCTransferWizard::buildQueryText() const
{
    const QString t = tickedCatalogue();
    // An expression that carries its own name ("ПРЕДСТАВЛЕНИЕ(...) как Вид")
    // keeps the expression and gets the row number on its name.
    static const QRegularExpression named(QStringLiteral("^(.*\\S)\\s+как\\s+(\\S+)$"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString list, joins;
    db::Query q(session::connection(), QStringLiteral("select id, BeforeFrom, AfterWhere from \"1c_preparequery\" order by id"));
    q.open();
    for (; !q.eof(); q.next()) {
        const QString id = q.fieldByName(QStringLiteral("id")).toString();
        const QString b = q.fieldByName(QStringLiteral("BeforeFrom")).toString().trimmed();
        QString item;
        // With id 3, "ПРЕДСТАВЛЕНИЕ(X) как Вид" becomes "ПРЕДСТАВЛЕНИЕ(X) как Вид3". For catalogue
        // "Контрагенты", a bare "Код" becomes "Контрагенты.Код как Код3", and "Города.Имя" becomes
        // "Города.Имя как Имя3".
        if (const QRegularExpressionMatch m = named.match(b); m.hasMatch())
            item = m.captured(1) + QStringLiteral(" как ") + m.captured(2) + id;
        else if (!b.contains(QLatin1Char('.')))
            item = t + QLatin1Char('.') + b + QStringLiteral(" как ") + b + id;
        else
            item = b + QStringLiteral(" как ") + b.mid(b.indexOf(QLatin1Char('.')) + 1) + id;
        if (!list.isEmpty())
            list += QStringLiteral(", ") + kOnecCrLf;
        list += item;
        const QString a = q.fieldByName(QStringLiteral("AfterWhere")).toString();
        // Rows without a join add nothing. Before each further fragment the text so far gets a
        // line break, so that two fragments do not run together.
        if (!a.isEmpty()) {
            if (!joins.isEmpty())
                joins = QLatin1Char(' ') + joins + QLatin1Char(' ') + kOnecCrLf;
            joins += a;
        }
    }
    // The catalogue is aliased to its own name, which is what lets the "Контрагенты.Код" prefixes
    // above resolve.
    return QStringLiteral("ВЫБРАТЬ ") + kOnecCrLf + list + kOnecCrLf + QStringLiteral(" ИЗ ") + kOnecCrLf + QStringLiteral("Справочник.") + t
           + QStringLiteral(" КАК ") + t + QLatin1Char(' ') + kOnecCrLf + joins;
}

// Limits a local copy of the query, leaving the memo as it was. The words go in right after the
// first "ВЫБРАТЬ", whose length is the 7 below; a text without that word runs unchanged.
bool OneCTransferWizard::previewFirstTenRecords()
{
    QString text = memoQuery1c->toPlainText().trimmed();
    if (!text.contains(QStringLiteral("ПЕРВЫЕ 10"))) {
        const int at = text.indexOf(QStringLiteral("ВЫБРАТЬ"));
        if (at >= 0)
            text.insert(at + 7, QStringLiteral(" ПЕРВЫЕ 10 "));
    }
    onec::QueryResult result;
    QString error;
    // The work fills result and error by reference, so runWaiting has to finish it before
    // returning. The 1C error is caught inside the work and carried out as text.
    runWaiting([&] {
        try {
            result = OneCTransferEngine::shared()->connector().run(text, 10);
        } catch (const onec::Error& e) {
            error = e.reason();
        }
    });
    // On failure the previous preview rows stay in the grid, and false keeps the wizard from
    // moving on.
    if (!error.isEmpty()) {
        shared::showMessage(QStringLiteral("При выполнении запроса возникла ошибка:") + error + QLatin1Char('\r')
                                    + QStringLiteral("Текст запроса:") + text);
        return false;
    }
    // clear() drops the headers and columns along with the rows, so both are set up again for the
    // new result.
    m_preview->clear();
    m_preview->setColumnCount(result.columns.size());
    m_preview->setHorizontalHeaderLabels(result.columns);
    for (const onec::Row& row : result.rows) {
        QList<QStandardItem*> cells;
        for (int c = 0; c < result.columns.size(); ++c) {
            auto* cell = new QStandardItem(row.value(c).toString());
            cell->setEditable(false);
            cells << cell;
        }
        m_preview->appendRow(cells);
    }
    gridQuery->setModel(m_preview);
    // Shares the page width among the columns: 830 pixels and 4 columns give (830 - 30) / 4 - 10 =
    // 190. With 20 columns the result is 30, raised to the minimum of 40 below. The empty check
    // avoids dividing by zero.
    const int width = result.columns.isEmpty() ? 0 : (pcPages->width() - 30) / int(result.columns.size()) - 10;
    for (int c = 0; c < result.columns.size(); ++c)
        gridQuery->setColumnWidth(c, qMax(40, width));
    return true;
}
