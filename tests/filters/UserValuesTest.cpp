// One question, one answer, whichever way a user asks it: a saved filter, a
// simple report, an advanced report (preview and run), the contact search by
// one field, the quick find on one field and over all fields, the search
// window over all fields, the linked-table hits, the search field by field,
// the card's duplicate control and the bulk replacement all ask the server's
// one rule for user values, each as the program calls it. Texts
// without letter case and trailing blanks (tabs and no-break spaces too),
// "contains" taking the typed text literally, numbers typed with a comma or
// a point and group blanks, one meaning of "empty" per kind of field, dates
// read day first whatever the session's date style (a day typed is the whole
// day, a time the minute), and a value that cannot be read refused with the
// same Russian message everywhere.
#include "card/CardDuplicates.h"
#include "contacts/ContactSearchWindowShared.h"
#include "contacts/QuickFind.h"
#include "platform/db/ResultModel.h"
#include "platform/spreadsheet/GridExport.h"
#include "platform/spreadsheet/Workbook.h"
#include "reports/AdvReportCompiler.h"
#include "tests/filters/FilterFixture.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

namespace {

// The ways of asking, each with what it can ask.
enum class Path {
    Filter,
    SimpleReport,
    AdvancedPreview,
    AdvancedRun,
    FieldSearch,
    QuickFind,
    QuickFindAllFields,
    WindowAllFields,
    LinkedTables,
    FieldByField,
    Duplicates,
    Replacement
};

const char* pathName(Path p)
{
    switch (p) {
    case Path::Filter: return "filter";
    case Path::SimpleReport: return "simple report";
    case Path::AdvancedPreview: return "advanced report (preview)";
    case Path::AdvancedRun: return "advanced report (run)";
    case Path::FieldSearch: return "field search";
    case Path::QuickFind: return "quick find";
    case Path::QuickFindAllFields: return "quick find over all fields";
    case Path::WindowAllFields: return "search window over all fields";
    case Path::LinkedTables: return "linked-table hits";
    case Path::FieldByField: return "search field by field";
    case Path::Duplicates: return "duplicate control";
    case Path::Replacement: return "bulk replacement";
    }
    return "?";
}

const QList<Path> kPaths = {Path::Filter,       Path::SimpleReport,       Path::AdvancedPreview, Path::AdvancedRun,
                            Path::FieldSearch,  Path::QuickFind,          Path::QuickFindAllFields,
                            Path::WindowAllFields, Path::LinkedTables,    Path::FieldByField,
                            Path::Duplicates,   Path::Replacement};

struct Field {
    const char* column;
    const char* caption;
};
const Field kText{"Edit1", "Город"};
const Field kNumber{"Edit2", "Сумма"};
const Field kDate{"Edit3", "Дата"};

// A question and its one answer: the tags of the contacts found, or the
// message that refuses the value ("!" in front).
struct Question {
    Field field;
    const char* op;   // = <> < > <= >= содержит начинается заканчивается
    const char* value;
    QStringList answer;
};

QString refusal(const char* value, const Field& f, bool date)
{
    return QStringLiteral("!Значение «%1» в поле «%2» не является %3.")
        .arg(QString::fromUtf8(value), QString::fromUtf8(f.caption), date ? QStringLiteral("датой") : QStringLiteral("числом"));
}

class UserValues : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        if (HasFatalFailure())
            return;
        addField(kText.column, "varchar(250)", kText.caption);
        addField(kNumber.column, "double precision", kNumber.caption);
        addField(kDate.column, "timestamp", kDate.caption);
        // The card shows the three fields, so the searches over all fields
        // search them.
        addElement(QStringLiteral("Edit"), 101, QString::fromLatin1(kText.column), 1);
        addElement(QStringLiteral("Edit"), 102, QString::fromLatin1(kNumber.column), 1);
        addElement(QStringLiteral("DateEdit"), 103, QString::fromLatin1(kDate.column), 1);
        const int where = folder("Все");
        auto at = [](int y, int mo, int d, int h = 0, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); };
        struct Row {
            const char* tag;
            QVariant text, number, date;
        };
        const QVariant none;
        const Row fixture[] = {
            {"moscow", "Москва", 10, at(2010, 3, 5)},
            {"trail", "Москва ", 0, at(1900, 1, 1)},
            {"upper", "МОСКВА", none, none},
            {"lead", " Москва", 5, at(1899, 12, 30)},
            {"tab", "Москва\t", 1.5, at(2024, 2, 29)},
            {"nbsp", QString::fromUtf8("Москва\u00a0"), 7, at(2024, 2, 29, 14, 30)},
            {"empty", "", none, none},
            {"null", none, none, none},
            {"blanks", "   ", 1000000, at(1900, 1, 1, 12)},
            {"yo", "Ёлки", -2.5, at(2024, 3, 1)},
            {"ye", "Елки", 1e15, at(2023, 12, 31, 23, 59)},
            {"percent", "Скидка 0%", 100, none},
            {"thousand", "1000 гарантия", 1000, none},
            {"under", "a_b", 0.001, none},
            {"axb", "axb", none, none},
            {"huge", "Moscow", 1e300, none},
            {"tver", "Тверь", 20, at(2010, 5, 3)},
            {"slash", "c:\\d", none, none},
            {"city", "мОсКвА-Сити", none, none},
            {"cr", "Москва\r\n", none, none},
        };
        for (const Row& r : fixture) {
            QVariantMap values;
            if (!r.text.isNull())
                values.insert(kText.column, r.text);
            if (!r.number.isNull())
                values.insert(kNumber.column, r.number);
            if (!r.date.isNull())
                values.insert(kDate.column, r.date);
            const int id = insertContact(values);
            link(id, where);
            tags[id] = QString::fromLatin1(r.tag);
            // A linked-table row of the contact holds its text as well.
            db::Query linked(conn, QStringLiteral("insert into Contacts_AdditionalInfo (id_contacts, Name) values (:@c, :@n)"));
            linked.bind(QStringLiteral("c"), id).bind(QStringLiteral("n"), r.text).execSQL();
        }
        run(QStringLiteral("insert into fields_check (id_field, \"check\", CheckAsVisible, CheckAsMask) "
                           "select fn.id, 1, 0, 0 from Field_Name fn where fn.Field = '%1'")
                .arg(QLatin1String(kText.column)));
    }

    QStringList named(const QList<int>& list) const
    {
        QStringList out;
        for (int id : list)
            out << tags.value(id, QString::number(id));
        std::sort(out.begin(), out.end());
        return out;
    }

    // Whether the path can ask the question at all (its window offers the
    // operator for that kind of field, and the value can be typed there).
    static bool asks(Path p, const Question& q)
    {
        const QString op = QString::fromUtf8(q.op), value = QString::fromUtf8(q.value);
        const bool mask = op == QStringLiteral("содержит") || op == QStringLiteral("начинается")
                          || op == QStringLiteral("заканчивается");
        const bool text = QLatin1String(q.field.column) == QLatin1String(kText.column);
        const bool date = QLatin1String(q.field.column) == QLatin1String(kDate.column);
        switch (p) {
        case Path::Filter:
        case Path::SimpleReport:
            return true;
        case Path::AdvancedPreview:
        case Path::AdvancedRun:
            return !mask || op == QStringLiteral("содержит");
        case Path::FieldSearch:
            return op == QLatin1String("=") || mask;
        case Path::QuickFind:
            return op == QStringLiteral("содержит") && value == value.trimmed();
        case Path::QuickFindAllFields:   // the box's text, trimmed, between stars
            return op == QStringLiteral("содержит") && value == value.trimmed() && !value.isEmpty();
        case Path::WindowAllFields:      // the typed text, trimmed, its stars as typed
            return (op == QLatin1String("=") || mask) && value == value.trimmed() && !value.isEmpty();
        case Path::LinkedTables:         // the linked rows hold the text field's values
            return text && (op == QLatin1String("=") || mask) && value == value.trimmed() && !value.isEmpty();
        case Path::Replacement:          // the value to find is trimmed
            return (op == QLatin1String("=") || mask) && value == value.trimmed();
        case Path::FieldByField:
            return !value.trimmed().isEmpty() && (date ? op == QLatin1String("=") : op == QStringLiteral("содержит"));
        case Path::Duplicates:   // the card passes the field's text trimmed
            return text && !value.trimmed().isEmpty() && value == value.trimmed()
                   && (op == QLatin1String("=") || op == QStringLiteral("содержит"));
        }
        return false;
    }

    QStringList ask(Path p, const Question& q)
    {
        try {
            switch (p) {
            case Path::Filter: return viaFilter(q);
            case Path::SimpleReport: return viaSimpleReport(q);
            case Path::AdvancedPreview: return viaAdvancedReport(q, false);
            case Path::AdvancedRun: return viaAdvancedReport(q, true);
            case Path::FieldSearch: return viaFieldSearch(q, searchValue(q));
            case Path::QuickFind: return viaFieldSearch(q, starMask(QString::fromUtf8(q.value).trimmed()));
            case Path::QuickFindAllFields: return viaAllFields(starMask(QString::fromUtf8(q.value).trimmed()));
            case Path::WindowAllFields: return viaAllFields(searchValue(q));
            case Path::LinkedTables: return viaLinkedTables(searchValue(q));
            case Path::FieldByField: return viaFieldByField(q);
            case Path::Duplicates: return viaDuplicates(q);
            case Path::Replacement: return viaReplacement(q);
            }
        } catch (const db::DbError& e) {
            if (e.unreadableValue())
                return {QLatin1Char('!') + e.message()};
            return {QStringLiteral("ERR ") + e.sqlState() + QLatin1Char(' ') + e.message()};
        }
        return {};
    }

    static int ifingOf(const QString& op)
    {
        static const QStringList ops = {"=", "<>", ">", "<", ">=", "<=", "заканчивается", "начинается", "содержит"};
        return int(ops.indexOf(op)) + 1;
    }

    QStringList viaFilter(const Question& q)
    {
        const int filter = newFilter();
        addCondition(filter, {1, QString::fromUtf8(q.field.caption), ifingOf(QString::fromUtf8(q.op)),
                              QLatin1Char('\'') + QString::fromUtf8(q.value) + QLatin1Char('\'')});
        EXPECT_EQ(makes(filter), 0);
        return named(runFilter(filter, 1)[0]);
    }

    QStringList viaSimpleReport(const Question& q)
    {
        db::Query ins(conn, QStringLiteral("exec REPORT_INSERT :@name, :@Comment "));
        ins.bind(QStringLiteral("name"), QStringLiteral("r%1").arg(++reports)).bind(QStringLiteral("Comment"), QString()).open();
        const int id = ins.fieldByName(QStringLiteral("RES")).toInt();
        db::Query cond(conn, QStringLiteral(
            "insert into report_blanks (id_reportname, LeftBracked, LeftOperation, LeftTable, LeftField, Left_guide, Ifing, "
            "RightOperation, RightTable, RightField, Right_guide, RightBracked, LinksOperation, SQL_Links, SQL_LABEL) "
            "values (:@id, '', :@caption, 'Contacts', :@f, 0, :@ifing, :@v, '', '', 0, '', 'and', 'and', :@label)"));
        // The wizard stores a picked date as DATE, anything else as TEXT.
        const bool date = QLatin1String(q.field.column) == QLatin1String(kDate.column);
        cond.bind(QStringLiteral("id"), id)
            .bind(QStringLiteral("caption"), QString::fromUtf8(q.field.caption))
            .bind(QStringLiteral("f"), QString::fromLatin1(q.field.column))
            .bind(QStringLiteral("ifing"), ifingOf(QString::fromUtf8(q.op)))
            .bind(QStringLiteral("v"), QLatin1Char('\'') + QString::fromUtf8(q.value) + QLatin1Char('\''))
            .bind(QStringLiteral("label"), date ? QStringLiteral("DATE") : QStringLiteral("TEXT"))
            .execSQL();
        run(QStringLiteral("insert into Report_Blanks_Tree (FieldnameEngFull, FieldRus, PageNameEng, id_report, Oper_Rus, "
                           "Oper_Eng, Guide) values ('Contacts.[id_contacts]', 'Номер', 'Contacts', %1, '', '', 0)")
                .arg(id));
        db::Query r(conn, QStringLiteral("exec report_wizard :@id"));
        r.bind(QStringLiteral("id"), id).open();
        if (r.fieldExists(QStringLiteral("ErCounField")))
            return {QStringLiteral("ERR")};
        QList<int> found;
        for (; !r.eof(); r.next())
            found << r.fieldByName(r.fieldNames().value(1)).toInt();
        return named(found);
    }

    QStringList viaAdvancedReport(const Question& q, bool run)
    {
        const QString caption = QString::fromUtf8(q.field.caption);
        advreport::Definition def;
        def.fields = {{QStringLiteral("Contacts"), QStringLiteral("id_contacts"), QStringLiteral("Номер")},
                      {QStringLiteral("Contacts"), QString::fromLatin1(q.field.column), caption}};
        def.logic = {advreport::LogicRow{1, caption, QString::fromUtf8(q.op),
                                         QLatin1Char('\'') + QString::fromUtf8(q.value) + QLatin1Char('\''), QStringLiteral("И")}};
        const advreport::Result r = advreport::compile(conn, def, run ? advreport::Options::runner() : advreport::Options{});
        if (!r.ok)
            return {r.error.startsWith(QStringLiteral("Значение")) ? QLatin1Char('!') + r.error : QStringLiteral("ERR ") + r.error};
        return named(ids(QStringLiteral("select %1 from %2").arg(r.columns.value(0).name, QString::fromLatin1(advreport::workTable))));
    }

    // The value as the search window's field search is given it: a "*" at an
    // end stands for any text there.
    static QString searchValue(const Question& q)
    {
        const QString op = QString::fromUtf8(q.op), v = QString::fromUtf8(q.value);
        if (op == QStringLiteral("содержит"))
            return QLatin1Char('*') + v + QLatin1Char('*');
        if (op == QStringLiteral("начинается"))
            return v + QLatin1Char('*');
        if (op == QStringLiteral("заканчивается"))
            return QLatin1Char('*') + v;
        return v;
    }

    QStringList viaFieldSearch(const Question& q, const QString& value)
    {
        db::Query s(conn, QStringLiteral("exec SELECT_CONTACTSFULL :@id_user, :@Field, :@Value, :@Guide"));
        s.bind(QStringLiteral("id_user"), 1)
            .bind(QStringLiteral("Field"), QString::fromLatin1(q.field.column))
            .bind(QStringLiteral("Value"), value)
            .bind(QStringLiteral("Guide"), 0)
            .open();
        QList<int> found;
        for (s.first(); !s.eof(); s.next())
            found << s.fieldByName(QStringLiteral("id_contacts")).toInt();
        if (found == QList<int>{0})
            return {QStringLiteral("ERR")};
        return named(found);
    }

    // The search over all fields as the quick find and the search window
    // call it: the user's searchable fields, within his rights.
    QStringList viaAllFields(const QString& value)
    {
        db::Query s(conn, QStringLiteral("exec SELECT_FULLFIND :@id_user, :@Value"));
        s.bind(QStringLiteral("id_user"), 1).bind(QStringLiteral("Value"), value).open();
        QList<int> found;
        for (s.first(); !s.eof(); s.next())
            if (!found.contains(s.fieldByName(QStringLiteral("id_contacts")).toInt()))
                found << s.fieldByName(QStringLiteral("id_contacts")).toInt();
        return named(found);
    }

    // What the search over all fields must find: the contacts the search by
    // each searchable field finds for the same text (a field that refuses
    // the text finds nothing).
    QStringList everyFieldFinds(const QString& value)
    {
        QStringList out;
        db::Query fields(conn, QStringLiteral("select Field from SELECT_FIELD_NAME(1)"));
        fields.open();
        QStringList columns;
        for (fields.first(); !fields.eof(); fields.next())
            columns << fields.fieldByName(QStringLiteral("Field")).toString();
        EXPECT_GE(columns.size(), 3);
        for (const QString& column : columns) {
            const QByteArray c = column.toUtf8();
            QStringList hits;
            try {
                hits = viaFieldSearch(Question{Field{c.constData(), ""}, "=", "", {}}, value);
            } catch (const db::DbError& e) {
                if (!e.unreadableValue())
                    throw;
            }
            for (const QString& h : hits)
                if (h != QLatin1String("ERR") && !out.contains(h))
                    out << h;
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    QStringList viaLinkedTables(const QString& mask)
    {
        db::Query s(conn, QStringLiteral("exec SELECT_PAGES_LINKGRID :@Mask, :@id_user"));
        s.bind(QStringLiteral("Mask"), mask).bind(QStringLiteral("id_user"), 1).open();
        QList<int> found;
        for (s.first(); !s.eof(); s.next())
            if (!found.contains(s.fieldByName(QStringLiteral("id_contacts")).toInt()))
                found << s.fieldByName(QStringLiteral("id_contacts")).toInt();
        return named(found);
    }

    // The replacement as its window calls it, rolled back after the contacts
    // it changed are read: those now holding the new value.
    QStringList viaReplacement(const Question& q)
    {
        const bool number = QLatin1String(q.field.column) == QLatin1String(kNumber.column);
        const bool date = QLatin1String(q.field.column) == QLatin1String(kDate.column);
        const QString typed = number ? QStringLiteral("4 242,5") : date ? QStringLiteral("2.2.2222") : QStringLiteral("ЗАМЕНЕНО");
        const QString stored = number ? QStringLiteral("4242.5") : date ? QStringLiteral("2222-02-02") : typed;
        run(QStringLiteral("begin"));
        QList<int> changed;
        try {
            db::Query upd(conn, QStringLiteral("exec UPDATE_CONTACTSFULL :@id_user, :@Field, :@Value, :@NewValue, :@Guide, "
                                               ":@id_filters"));
            upd.bind(QStringLiteral("id_user"), 1)
                .bind(QStringLiteral("Field"), QString::fromLatin1(q.field.column))
                .bind(QStringLiteral("Value"), searchValue(q).trimmed())
                .bind(QStringLiteral("NewValue"), typed)
                .bind(QStringLiteral("Guide"), 0)
                .bind(QStringLiteral("id_filters"), -1)
                .open();
            const int kol = upd.valueOrNull(QStringLiteral("KOL")).toInt();
            db::Query now(conn, QStringLiteral("select id_contacts from Contacts where %1 = :@v order by id_contacts")
                                    .arg(QString::fromLatin1(q.field.column)));
            now.bind(QStringLiteral("v"), stored).open();
            for (now.first(); !now.eof(); now.next())
                changed << now.fieldByName(QStringLiteral("id_contacts")).toInt();
            EXPECT_EQ(kol, changed.size());
        } catch (...) {
            run(QStringLiteral("rollback"));
            throw;
        }
        run(QStringLiteral("rollback"));
        return named(changed);
    }

    QStringList viaFieldByField(const Question& q)
    {
        const bool date = QLatin1String(q.field.column) == QLatin1String(kDate.column);
        const findcontacts::FieldByFieldSearch s = findcontacts::buildFieldByFieldSearch(
            conn,
            {{QStringLiteral("00"), QString::fromLatin1(q.field.column), QString::fromUtf8(q.field.caption),
              QString::fromUtf8(q.value), date}},
            true, 1);
        db::Query r(conn, s.sql);
        for (const auto& [name, value] : s.params)
            r.setParam(name, value);
        r.open();
        QList<int> found;
        for (r.first(); !r.eof(); r.next())
            found << r.fieldByName(QStringLiteral("id_contacts")).toInt();
        return named(found);
    }

    QStringList viaDuplicates(const Question& q)
    {
        run(QStringLiteral("update fields_check set CheckAsMask = %1")
                .arg(QString::fromUtf8(q.op) == QStringLiteral("содержит") ? 1 : 0));
        const cardduplicates::Search s = cardduplicates::buildSearch(conn, QString::fromUtf8(q.value), 0);
        db::Query r(conn, s.sql);
        for (auto it = s.params.cbegin(); it != s.params.cend(); ++it)
            r.setParam(it.key(), it.value());
        r.open();
        QList<int> found;
        for (r.first(); !r.eof(); r.next())
            found << r.fieldByName(QStringLiteral("id_contacts")).toInt();
        return named(found);
    }

    // Every contact but those listed.
    QStringList allBut(const QStringList& out) const
    {
        QStringList all;
        for (const QString& t : tags)
            if (!out.contains(t))
                all << t;
        std::sort(all.begin(), all.end());
        return all;
    }

    QMap<int, QString> tags;
    int reports = 0;
};

} // namespace

TEST_F(UserValues, EveryWayOfAskingGivesOneAnswer)
{
    const QStringList moscow = {"cr", "moscow", "nbsp", "tab", "trail", "upper"};
    const QStringList emptyText = {"blanks", "empty", "null"};
    const QStringList noNumber = {"axb", "city", "cr", "empty", "null", "slash", "upper"};
    const QStringList emptyDate = {"axb", "city", "cr", "empty", "huge", "lead", "null", "percent", "slash", "thousand",
                                   "trail", "under", "upper"};
    auto sorted = [](QStringList l) {
        std::sort(l.begin(), l.end());
        return l;
    };
    const QList<Question> questions = {
        // Texts: no letter case, no trailing blanks of any kind; leading ones count.
        {kText, "=", "москва", moscow},
        {kText, "=", "МОСКВА  ", moscow},
        {kText, "=", " Москва", {"lead"}},
        {kText, "<>", "Москва", allBut(moscow)},
        {kText, "=", "ёлки", {"yo"}},
        {kText, "=", "", emptyText},
        {kText, "<>", "", allBut(emptyText)},
        // "Contains" takes the typed text literally.
        {kText, "содержит", "оскв", sorted(moscow + QStringList{"city", "lead"})},
        {kText, "содержит", "0%", {"percent"}},
        {kText, "содержит", "_", {"under"}},
        {kText, "содержит", "a_b", {"under"}},
        {kText, "содержит", ":\\", {"slash"}},
        {kText, "содержит", "", allBut(emptyText)},
        {kText, "начинается", "моск", sorted(moscow + QStringList{"city"})},
        {kText, "заканчивается", "ква", sorted(moscow + QStringList{"lead"})},
        {kText, "заканчивается", "сити", {"city"}},
        // Numbers: a comma or a point, blanks between groups; empty is NULL.
        {kNumber, "=", "1,5", {"tab"}},
        {kNumber, "=", "1.5", {"tab"}},
        {kNumber, "=", "7,0", {"nbsp"}},
        {kNumber, "=", "1 000 000", {"blanks"}},
        {kNumber, ">", "1 000 000", {"huge", "ye"}},
        {kNumber, "<", "0", {"yo"}},
        {kNumber, "<=", "0,001", {"trail", "under", "yo"}},
        {kNumber, "=", "", noNumber},
        {kNumber, "<>", "10", allBut({"moscow"})},
        {kNumber, "содержит", "1,5", {"tab"}},
        {kNumber, "=", "2", {}},
        {kNumber, "=", "abc", {refusal("abc", kNumber, false)}},
        {kNumber, "=", "1e400", {refusal("1e400", kNumber, false)}},
        {kNumber, ">", "12,3,4", {refusal("12,3,4", kNumber, false)}},
        // Dates: a day typed is the whole day, a time the minute; the two
        // stored empty dates are empty, a time of day on them is not.
        {kDate, "=", "29.02.2024", {"nbsp", "tab"}},
        {kDate, "=", "29.02.2024 14:30", {"nbsp"}},
        {kDate, "=", "29.02.2024 14:31", {}},
        {kDate, "=", "5.3.10", {"moscow"}},
        {kDate, "=", "", emptyDate},
        {kDate, "<>", "", allBut(emptyDate)},
        {kDate, "=", "01.01.1900", {"blanks"}},
        {kDate, ">", "31.12.2023", {"nbsp", "tab", "yo"}},
        {kDate, "<=", "31.12.2023", {"blanks", "moscow", "tver", "ye"}},
        {kDate, "<", "01.01.2011", {"blanks", "moscow", "tver"}},
        {kDate, "<>", "29.02.2024", allBut({"nbsp", "tab"})},
        // A part of a date finds the dates whose text holds it.
        {kDate, "содержит", "02.2024", {"nbsp", "tab"}},
        {kDate, "содержит", "1900", {"blanks"}},
        {kDate, "=", "31.02.2024", {refusal("31.02.2024", kDate, true)}},
        {kDate, "=", "завтра", {refusal("завтра", kDate, true)}},
    };
    // The session's date style never decides how a typed date reads.
    for (const char* style : {"ISO, DMY", "ISO, MDY"}) {
        run(QStringLiteral("set DateStyle = '%1'").arg(QLatin1String(style)));
        for (const Question& q : questions) {
            const std::string what = QStringLiteral("%1 %2 '%3' (%4)")
                                         .arg(QString::fromUtf8(q.field.caption), QString::fromUtf8(q.op),
                                              QString::fromUtf8(q.value), QLatin1String(style))
                                         .toStdString();
            for (Path p : kPaths) {
                if (!asks(p, q))
                    continue;
                // Over all fields: what the search by each field finds.
                QStringList answer = q.answer;
                if (p == Path::QuickFindAllFields)
                    answer = everyFieldFinds(starMask(QString::fromUtf8(q.value).trimmed()));
                else if (p == Path::WindowAllFields)
                    answer = everyFieldFinds(searchValue(q));
                EXPECT_EQ(ask(p, q), answer) << pathName(p) << ": " << what;
            }
        }
    }
}

// The compared forms can be indexed; a typed date reads day first, a typed
// number with a comma or a point and group blanks.
TEST_F(UserValues, TypedValuesReadAsUsersWriteThem)
{
    run(QStringLiteral("create index contacts_edit1_key on Contacts (tarvix_text_key(Edit1))"));
    run(QStringLiteral("set DateStyle = 'ISO, MDY'"));
    struct Case {
        const char* text;
        const char* expected;   // ISO form, "" for no date
    } dates[] = {
        {"05.03.2010", "2010-03-05 00:00:00"}, {"5/3/10 14:07", "2010-03-05 14:07:00"},
        {"2010-03-05", "2010-03-05 00:00:00"}, {"05.03.49", "2049-03-05 00:00:00"},
        {"31.02.2010", ""},                    {"завтра", ""},
        {"", ""},
    };
    for (const auto& c : dates) {
        db::Query q(conn, QStringLiteral("select to_char(tarvix_user_date(:@t), 'YYYY-MM-DD HH24:MI:SS') as d"));
        q.bind(QStringLiteral("t"), QString::fromUtf8(c.text)).open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("d")).toString(), QString::fromUtf8(c.expected)) << c.text;
    }
    const Case numbers[] = {
        {"1,5", "1.5"},       {" -7.0 ", "-7.0"},      {"1 000 000", "1000000"}, {"1\u00a0234,50", "1234.50"},
        {",5", "0.5"},        {"1e5", ""},             {"12,3,4", ""},           {"1 2", "12"},
        {"abc", ""},          {"", ""},
    };
    for (const auto& c : numbers) {
        db::Query q(conn, QStringLiteral("select tarvix_user_number(:@t)::text as n"));
        q.bind(QStringLiteral("t"), QString::fromUtf8(c.text)).open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("n")).toString(), QString::fromUtf8(c.expected)) << c.text;
    }
    // A number beyond what a number column holds is no number.
    EXPECT_TRUE(scalar(QStringLiteral("select tarvix_user_number(repeat('9', 400)) is null")).toBool());
}

// The export writes each text as the grid shows it: leading blanks and tabs
// are part of the value (only the trailing blanks no one sees are dropped),
// so that the workbook read back holds the values every search compares.
TEST_F(UserValues, ExportKeepsTextsAsTheGridShowsThem)
{
    db::Query q(conn, QStringLiteral("select id_contacts, Edit1 from Contacts order by id_contacts"));
    q.open();
    db::ResultModel model;
    model.setResult(q.result());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    gridexport::exportToXlsx(model, {{0, QStringLiteral("Номер"), 64}, {1, QStringLiteral("Город"), 64}}, {}, path);
    const sheet::Sheet s = sheet::readWorkbook(path).sheets.first();
    int checked = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        const int row = int(s.rowCount()) - model.rowCount() + r;
        ASSERT_EQ(s.value(0, row).toInt(), model.index(r, 0).data().toInt());
        QString shown = model.index(r, 1).data().toString();
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        EXPECT_EQ(s.value(1, row).toString(), shown) << tags.value(model.index(r, 0).data().toInt()).toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, int(tags.size()));
}
