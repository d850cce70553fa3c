#include "admin/MigrationApply.h"

#include "admin/NewDatabase.h"

#include "admin/Log.h"
#include "admin/MigrationSheets.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "shell/Swallow.h"
#include "sql/installer/SchemaInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace migration {

namespace {

[[noreturn]] void maRefuse(const QString& message)
{
    throw WorkbookRefused{message};
}

QString maQuote(const QString& name)
{
    return db::Connection::quoteIdent(name);
}

const sheet::Sheet* maFindSheet(const sheet::Workbook& book, const char* name)
{
    for (const sheet::Sheet& s : book.sheets)
        if (s.name.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

bool maRowBlank(const sheet::Sheet& sh, int row)
{
    if (row >= sh.rowCount())
        return true;
    for (const sheet::Cell& c : sh.rows[size_t(row)])
        if (!cellText(c.value).trimmed().isEmpty())
            return false;
    return true;
}

// A column or table name of the workbook that becomes part of the schema:
// kept as a quoted name, lower case as the system writes its names.
QString maIdentifier(const QString& text, const QString& where)
{
    const QString name = text.trimmed().toLower();
    if (name.isEmpty() || name.toUtf8().size() > 63 || name.contains(QChar(0)))
        maRefuse(QStringLiteral("%1: недопустимое имя \"%2\".").arg(where, text));
    return name;
}

// The SQL Server type words a workbook may hold for a column.
bool maTypeAllowed(const QString& word)
{
    static const QRegularExpression re(
        QStringLiteral("^(?:n?(?:var)?char ?\\( ?[0-9]{1,4} ?\\)|int|bigint|smallint|bit|float|real|money|datetime|"
                       "smalldatetime|text|ntext|image|(?:numeric|decimal) ?\\( ?[0-9]{1,2} ?(?:, ?[0-9]{1,2} ?)?\\))$"));
    return re.match(word).hasMatch();
}

} // namespace

ConfigurationPlan ConfigurationPlan::read(const QString& fileName, db::Connection& checker)
{
    const QString path = fileName.trimmed();
    if (!QFileInfo(path).isFile())
        maRefuse(QStringLiteral("Excel file:\r%1\rnot exists.").arg(path));
    sheet::Workbook book;
    try {
        book = sheet::readWorkbook(path);   // an old .xls too
    } catch (const sheet::SpreadsheetError&) {
        maRefuse(QStringLiteral("Error connected to Excel-file."));
    }

    ConfigurationPlan plan;
    QHash<QString, QString> typeCache;   // type word -> the database's type
    auto mapType = [&](const QString& text, const QString& where) {
        QString word = text.trimmed().toLower();
        word.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        word.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
        if (!maTypeAllowed(word))
            maRefuse(QStringLiteral("%1: недопустимый тип столбца \"%2\".").arg(where, text));
        if (!typeCache.contains(word)) {
            db::Query q(checker, QStringLiteral("select ColumnTypeSql(:@word) as t"));
            q.setParam(QStringLiteral("word"), word);
            q.open();
            typeCache.insert(word, q.fieldByName(QStringLiteral("t")).toString());
        }
        return typeCache.value(word);
    };

    for (const char* name : loadOrder()) {
        const SheetDef& def = sheet(name);
        const sheet::Sheet* sh = maFindSheet(book, def.name);
        if (!sh)
            maRefuse(QStringLiteral("В книге нет листа \"%1\".").arg(QLatin1String(def.name)));
        QHash<QString, int> columnAt;
        for (int c = 0; sh->rowCount() > 0 && c < int(sh->rows[0].size()); ++c)
            columnAt.insert(cellText(sh->value(c, 0)).trimmed().toLower(), c);
        auto at = [&](const char* column) {
            const int c = columnAt.value(QString::fromLatin1(column).toLower(), -1);
            if (c < 0)
                maRefuse(QStringLiteral("На листе \"%1\" нет столбца \"%2\".")
                             .arg(QLatin1String(def.name), QLatin1String(column)));
            return c;
        };
        const int kindAt = def.blocks.front().kind ? at("id") : -1;
        for (const Block& block : def.blocks) {
            std::vector<int> cols;
            for (const Column& c : block.columns)
                cols.push_back(*c.name && c.get != Get::Skip ? at(c.name) : -1);
            Rows rows;
            rows.sheet = &def;
            rows.block = &block;
            QJsonArray json;
            for (int r = 1; r < sh->rowCount(); ++r) {
                if (maRowBlank(*sh, r))
                    continue;
                const QString place = QStringLiteral("Лист \"%1\", строка %2").arg(QLatin1String(def.name)).arg(r + 1);
                if (kindAt >= 0) {
                    QVariant kind;
                    try {
                        kind = getValue(Get::Int, sh->value(kindAt, r));
                    } catch (const ConversionError& e) {
                        maRefuse(QStringLiteral("%1: вид записи \"%2\" не число.").arg(place, e.what));
                    }
                    if (kind.toInt() != block.kind)
                        continue;
                }
                QJsonObject values;
                for (size_t i = 0; i < block.columns.size(); ++i) {
                    const Column& c = block.columns[i];
                    const QVariant cell = cols[i] >= 0 ? sh->value(cols[i], r) : QVariant();
                    QVariant v;
                    try {
                        v = getValue(c.get, cell);
                    } catch (const ConversionError& e) {
                        maRefuse(QStringLiteral("%1, столбец \"%2\": значение \"%3\" не преобразуется (ожидается %4).")
                                     .arg(place, QLatin1String(c.name), e.what, e.rule));
                    }
                    if (!v.isNull())
                        values.insert(c.targetName(), QJsonValue::fromVariant(v));
                }
                // The structure sheets become column definitions.
                if (!block.table) {
                    Definition d;
                    const QString field = values.value(block.kind ? QStringLiteral("field_name")
                                                                  : QStringLiteral("name_field")).toString();
                    const QString type = values.value(block.kind ? QStringLiteral("table_type")
                                                                 : QStringLiteral("type_field")).toString();
                    d.name = maIdentifier(field, place);
                    d.type = mapType(type, place);
                    if (block.kind == 1) {
                        d.table = maIdentifier(values.value(QStringLiteral("table_name")).toString(), place);
                        static const QRegularExpression page(QStringLiteral("^pageforcont[0-9]+$"));
                        if (!page.match(d.table).hasMatch())
                            maRefuse(QStringLiteral("%1: таблица страницы \"%2\" должна называться PageForCont "
                                                    "и номер.")
                                         .arg(place, values.value(QStringLiteral("table_name")).toString()));
                        d.identity = field.trimmed() == u"id";
                        if (d.identity && d.type != u"integer" && d.type != u"bigint" && d.type != u"smallint")
                            maRefuse(QStringLiteral("%1: ключ id таблицы \"%2\" должен быть целым числом.")
                                         .arg(place, d.table));
                        plan.m_pageColumns.push_back(d);
                    } else {
                        if (d.name == u"id_contacts")
                            maRefuse(QStringLiteral("%1: столбец id_contacts задан дважды.").arg(place));
                        plan.m_contacts.push_back(d);
                    }
                }
                json.append(values);
                ++rows.count;
            }
            rows.json = QJsonDocument(json).toJson(QJsonDocument::Compact);
            plan.m_blocks.push_back(std::move(rows));
        }
    }

    // A name twice in one table would fail half-way through the load.
    QSet<QString> seen;
    for (const Definition& d : plan.m_contacts) {
        if (seen.contains(d.name))
            maRefuse(QStringLiteral("Лист \"TableContacts\": столбец \"%1\" задан дважды.").arg(d.name));
        seen.insert(d.name);
    }
    seen.clear();
    for (const Definition& d : plan.m_pageColumns) {
        const QString key = d.table + QLatin1Char('.') + d.name;
        if (seen.contains(key))
            maRefuse(QStringLiteral("Лист \"FirstTable\": столбец \"%1\" таблицы \"%2\" задан дважды.")
                         .arg(d.name, d.table));
        seen.insert(key);
    }
    return plan;
}

void ConfigurationPlan::loadRows(db::Connection& target, const Rows& rows, int idUser, const QString& userName) const
{
    const Block& block = *rows.block;
    const QString table = maQuote(QString::fromLatin1(block.table));
    auto run = [&](const QString& sql) {
        db::Query q(target, sql);
        q.setParam(QStringLiteral("rows"), QString::fromUtf8(rows.json));
        q.setParam(QStringLiteral("id_user"), idUser);
        q.setParam(QStringLiteral("user_name"), userName);
        q.execSQL();
    };
    // Emptied first, as each sheet asks.
    const bool hasRows = rows.count > 0;
    const QString name = QString::fromLatin1(rows.sheet->name);
    switch (block.clear) {
    case Clear::WhenRows:
        if (hasRows)
            target.exec(QStringLiteral("delete from %1").arg(table));
        break;
    case Clear::Always:
        target.exec(QStringLiteral("delete from %1").arg(table));
        break;
    case Clear::UserRows:
        run(QStringLiteral("delete from %1 where id_user = cast(:@id_user as integer)").arg(table));
        break;
    case Clear::Special:   // the folders: and every contact goes, so the new database has none
        if (hasRows) {
            target.exec(QStringLiteral("delete from tree"));
            target.exec(QStringLiteral("delete from linksTreeContacts"));
        }
        target.exec(QStringLiteral("delete from Contacts"));
        break;
    case Clear::Never:
        break;
    }
    if (block.kind == 2)
        target.exec(QStringLiteral("delete from tUserPage"));
    if (!hasRows)
        return;

    QStringList cols, values;
    for (const Column& c : block.columns) {
        if (c.get == Get::Skip)
            continue;
        const QString col = maQuote(c.targetName());
        if (name == u"LinkGridGuide" && c.targetName() == u"id")
            continue;   // added to the rows the database holds: new ids
        cols << col;
        switch (c.get) {
        case Get::User: values << QStringLiteral("cast(:@id_user as integer)"); break;
        case Get::UserName: values << QStringLiteral("cast(:@user_name as varchar)"); break;
        case Get::Now: values << QStringLiteral("getdate()"); break;
        default: values << QStringLiteral("r.") + col; break;
        }
    }
    QString from = QStringLiteral("json_populate_recordset(null::%1, cast(:@rows as json))").arg(table);
    QString sql = QStringLiteral("insert into %1 (%2) select %3 from %4 with ordinality r")
                      .arg(table, cols.join(QLatin1Char(',')), values.join(QLatin1Char(',')), from);
    if (name == u"LinkGridGuide") {
        sql += QStringLiteral(" where not exists (select 1 from linkgridguide l where "
                              "l.componentname is not distinct from r.componentname and "
                              "l.fieldguide is not distinct from r.fieldguide and "
                              "l.linkgridcolumn is not distinct from r.linkgridcolumn)");
    }
    run(sql + QStringLiteral(" order by r.ordinality"));

    if (name == u"AdvReport") {
        // Each report at the top of the reports menu, in the sheet's order.
        run(QStringLiteral("insert into menu_item (item, sortindex, id_parent, id, isfolder) "
                           "select r.name, r.ordinality - 1, 0, -r.id_advreport, 0 from %1 with ordinality r "
                           "order by r.ordinality")
                .arg(from));
    } else if (block.kind == 2) {
        // The pages are visible to the applying user's role.
        run(QStringLiteral("insert into tUserPage (id_page, id_role) select r.id, "
                           "coalesce((select ur.id_role from tUserRole ur where ur.id_user = cast(:@id_user as integer) "
                           "order by ur.id_role limit 1), 1) from %1 with ordinality r order by r.ordinality")
                .arg(from));
    }
}

void ConfigurationPlan::loadContactsColumns(db::Connection& target) const
{
    // A column the new database has already, of the workbook's type, stays
    // as it is (its default, NOT NULL, indexes and rights); the others go, and
    // each column of the workbook that is missing is made the way the program
    // makes a contact field: NOT NULL with the type's empty value as default.
    QHash<QString, QString> present;   // name -> the type as the workbook gives it
    db::Query q(target, QStringLiteral("select a.attname, ColumnTypeSql(%1) as t from pg_attribute a "
                                       "where a.attrelid = 'contacts'::regclass and a.attnum > 0 and not a.attisdropped "
                                       "and a.attname <> 'id_contacts' order by a.attnum")
                            .arg(typeNameSql("a")));
    q.open();
    for (; !q.eof(); q.next())
        present.insert(q.fieldByName(QStringLiteral("attname")).toString(), q.fieldByName(QStringLiteral("t")).toString());
    QSet<QString> kept;
    for (const Definition& d : m_contacts)
        if (present.value(d.name.toLower()) == d.type)
            kept << d.name.toLower();
    QStringList change;
    for (auto it = present.cbegin(); it != present.cend(); ++it)
        if (!kept.contains(it.key()))
            change << QStringLiteral("drop column ") + maQuote(it.key());
    QHash<QString, QString> emptyValue;   // type -> its empty value, asked once a type
    for (const Definition& d : m_contacts) {
        if (kept.contains(d.name.toLower()))
            continue;
        if (!emptyValue.contains(d.type)) {
            db::Query def(target, QStringLiteral("select ContactColumnDefault(:@t) as d"));
            def.setParam(QStringLiteral("t"), d.type);
            def.open();
            emptyValue.insert(d.type, def.fieldByName(QStringLiteral("d")).toString());
        }
        change << QStringLiteral("add column %1 %2 not null default %3")
                      .arg(maQuote(d.name), d.type, db::Connection::quoteLiteral(emptyValue.value(d.type)));
    }
    // The view of the ordinary users' logins shows the columns: it goes
    // while they change, in one statement, and is made again from the new
    // ones, once: by the hook of the table's changes where the server has
    // it, else here.
    target.exec(QStringLiteral("select tarvix_contacts_view_drop()"));
    if (!change.isEmpty())
        target.exec(QStringLiteral("alter table contacts ") + change.join(QLatin1Char(',')));
    target.exec(QStringLiteral("select tarvix_contacts_view_build() where to_regclass('tarvix_masked.contacts') is null"));
}

void ConfigurationPlan::loadPageTables(db::Connection& target, int idUser) const
{
    // The columns of each table, in the order the tables first appear.
    QStringList tables;
    QHash<QString, std::vector<const Definition*>> columns;
    for (const Definition& d : m_pageColumns) {
        if (!columns.contains(d.table))
            tables << d.table;
        columns[d.table].push_back(&d);
    }
    for (const QString& table : tables) {
        target.exec(QStringLiteral("drop table if exists %1").arg(maQuote(table)));
        db::Query page(target, QStringLiteral("select id, name, namerus, imageint from pagename "
                                              "where lower(btrim(name)) = :@t and coalesce(deletepages, 0) = 0 "
                                              "order by id limit 1"));
        page.setParam(QStringLiteral("t"), table);
        page.open();
        if (page.isEmpty()) {
            // A table of the workbook that no page shows: kept as the workbook describes it.
            QStringList defs;
            for (const Definition* d : columns.value(table))
                defs << maQuote(d->name) + QLatin1Char(' ') + d->type
                            + (d->identity ? QStringLiteral(" generated by default as identity primary key") : QString());
            target.exec(QStringLiteral("create table %1 (%2)").arg(maQuote(table), defs.join(QLatin1Char(','))));
            continue;
        }
        // The page is made again by the routine that makes every page (its
        // table, its fields' columns, its row rights), under its own number.
        const int id = page.fieldByName(QStringLiteral("id")).toInt();
        const QString name = page.fieldByName(QStringLiteral("name")).toString();
        const QString nameRus = page.fieldByName(QStringLiteral("namerus")).toString();
        const int image = page.fieldByName(QStringLiteral("imageint")).toInt();
        target.exec(QStringLiteral("delete from pagename where id = %1").arg(id));
        target.exec(QStringLiteral("select setval(pg_get_serial_sequence('pagename', 'id'), %1, false)").arg(id));
        db::Query make(target, QStringLiteral("exec Insert_New_Page :@Name, :@NameRus, :@ImageInt, :@bitJourn, :@id_user"));
        make.setParam(QStringLiteral("Name"), name);
        make.setParam(QStringLiteral("NameRus"), nameRus);
        make.setParam(QStringLiteral("ImageInt"), image);
        make.setParam(QStringLiteral("bitJourn"), 0);
        make.setParam(QStringLiteral("id_user"), idUser);
        make.execSQL();
        // Columns of the workbook's table that no field of the page gives.
        db::Query have(target, QStringLiteral("select a.attname from pg_attribute a where a.attrelid = to_regclass(quote_ident(:@t)) "
                                              "and a.attnum > 0 and not a.attisdropped"));
        have.setParam(QStringLiteral("t"), table);
        have.open();
        QSet<QString> present;
        for (; !have.eof(); have.next())
            present << have.fieldByName(QStringLiteral("attname")).toString();
        QStringList add;
        for (const Definition* d : columns.value(table))
            if (!present.contains(d->name))
                add << QStringLiteral("add column %1 %2").arg(maQuote(d->name), d->type);
        if (!add.isEmpty())
            target.exec(QStringLiteral("alter table %1 %2").arg(maQuote(table), add.join(QLatin1Char(','))));
    }
}

void ConfigurationPlan::load(db::Connection& target, int idUser, const QString& userName,
                             const std::function<void()>& step) const
{
    for (const Rows& rows : m_blocks) {
        if (rows.block->table) {
            loadRows(target, rows, idUser, userName);
            // The page tables are made with their pages, once the pages and
            // their fields are there.
            if (QLatin1String(rows.block->table) == u"pagefield")
                loadPageTables(target, idUser);
        } else if (rows.block->kind == 0) {
            loadContactsColumns(target);
        }
        if (step)
            step();
    }
    // The fields' search indexes, as the routines that make a field make them.
    target.exec(QStringLiteral("select tarvix_contact_search_index()"));
    // Every identity continues after its largest id; the first contact gets 1.
    target.exec(QStringLiteral("select tarvix_reset_identities()"));
    // (The sequence itself: a change of the table would make the users'
    // view of it again.)
    target.exec(QStringLiteral("select setval(pg_get_serial_sequence('public.contacts', 'id_contacts'), 1, false)"));
}

void buildDatabase(const db::ConnectParams& server, const QString& fullName, const QString& userName,
                   const QString& storedPassword, const ConfigurationPlan& plan, const std::function<void()>& step,
                   bool replaceHalf)
{
    db::ConnectParams admin = server;
    admin.applicationName = QStringLiteral("Tarvix CRM (databases)");
    // Built under a name of its own: work cut off midway is never taken for
    // a company database, and a rerun finds what it left.
    const QString building = newdatabase::buildingName(fullName);
    {
        db::Connection c;
        c.open(admin);
        if (replaceHalf)
            newdatabase::dropHalf(c, fullName);
        schema::SchemaInstaller::copyDatabase(c, building, schema::SchemaInstaller::templateDatabase());
    }
    if (step)
        step();
    try {
        db::ConnectParams p = admin;
        p.database = building;
        db::Connection created;
        created.open(p);
        db::Transaction tr(created);
        db::Query ins(created, QStringLiteral("exec Insert_NewUser :@UserName, :@Password"));
        ins.setParam(QStringLiteral("UserName"), userName);
        ins.setParam(QStringLiteral("Password"), storedPassword);
        ins.execSQL();
        db::Query role(created, QStringLiteral("exec AccessRole :@UserName, :@id_user"));
        role.setParam(QStringLiteral("UserName"), userName);
        role.setParam(QStringLiteral("id_user"), 0);
        role.execSQL();
        db::Query who(created, QStringLiteral("select id_user from tUser where lower(rtrim(name)) = lower(rtrim(:@name)) "
                                              "and coalesce(\"delete\", 0) = 0 order by id_user limit 1"));
        who.setParam(QStringLiteral("name"), userName);
        who.open();
        const int idUser = who.fieldByName(QStringLiteral("id_user")).toInt();
        if (step)
            step();
        // What the load creates belongs to the company's owner role.
        created.exec(QStringLiteral("set local role %1").arg(maQuote(schema::SchemaInstaller::ownerRole())));
        plan.load(created, idUser, userName, step);
        tr.commit();
        created.close();
        // Complete: it takes its real name (42P04 when a database of that
        // name was made meanwhile).
        db::Connection c;
        c.open(admin);
        c.exec(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(maQuote(building), maQuote(fullName)));
    } catch (...) {
        // The failure itself goes on to the user; a half database that cannot
        // be dropped now is offered for replacing at the next attempt.
        logOnly(lcAdmin(), [&] {
            db::Connection c;
            c.open(admin);
            newdatabase::dropHalf(c, fullName);
        });
        throw;
    }
}

} // namespace migration
