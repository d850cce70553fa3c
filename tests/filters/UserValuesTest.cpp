// A condition typed by a user finds the same contacts in a saved filter, a
// simple report and an advanced report: texts without regard to letter case
// and trailing blanks, "empty" alike for NULL and the stored empty values,
// dates read day first whatever the session's date style.
#include "reports/AdvReportCompiler.h"
#include "tests/filters/FilterFixture.h"

#include <QDateTime>
#include <algorithm>

namespace {

class UserValues : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        if (HasFatalFailure())
            return;
        addField("Edit1", "varchar(250)", "Город");
        addField("Edit2", "integer", "Сумма");
        addField("Edit3", "timestamp", "Дата");
        const int where = folder("Все");
        auto add = [&](const QString& tag, const QVariantMap& values) {
            const int id = insertContact(values);
            link(id, where);
            tags[id] = tag;
        };
        auto day = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); };
        add("moscow", {{"Edit1", "Москва"}, {"Edit2", 10}, {"Edit3", day(2010, 3, 5)}});
        add("blank", {{"Edit1", "Москва "}, {"Edit2", 0}, {"Edit3", day(1900, 1, 1)}});
        add("upper", {{"Edit1", "МОСКВА"}});
        add("leading", {{"Edit1", " Москва"}, {"Edit2", 5}, {"Edit3", day(1899, 12, 30)}});
        add("empty", {{"Edit1", ""}});
        add("none", {});
        add("tver", {{"Edit1", "Тверь"}, {"Edit2", 20}, {"Edit3", day(2010, 5, 3)}});
    }

    QStringList named(const QList<int>& list) const
    {
        QStringList out;
        for (int id : list)
            out << tags.value(id, QString::number(id));
        std::sort(out.begin(), out.end());
        return out;
    }

    static int ifingOf(const QString& op)
    {
        static const QStringList ops = {"=", "<>", ">", "<", ">=", "<="};
        return op == QStringLiteral("содержит") ? 9 : int(ops.indexOf(op)) + 1;
    }

    QStringList viaFilter(const QString& caption, const QString& op, const QString& value)
    {
        const int filter = newFilter();
        addCondition(filter, {1, caption, ifingOf(op), QLatin1Char('\'') + value + QLatin1Char('\'')});
        EXPECT_EQ(makes(filter), 0);
        return named(runFilter(filter, 1)[0]);
    }

    QStringList viaSimpleReport(const QString& column, const QString& op, const QString& value)
    {
        db::Query ins(conn, QStringLiteral("exec REPORT_INSERT :@name, :@Comment "));
        ins.bind(QStringLiteral("name"), QStringLiteral("r%1").arg(++reports)).bind(QStringLiteral("Comment"), QString()).open();
        const int id = ins.fieldByName(QStringLiteral("RES")).toInt();
        db::Query cond(conn, QStringLiteral(
            "insert into report_blanks (id_reportname, LeftBracked, LeftOperation, LeftTable, LeftField, Left_guide, Ifing, "
            "RightOperation, RightTable, RightField, Right_guide, RightBracked, LinksOperation, SQL_Links, SQL_LABEL) "
            "values (:@id, '', :@f, 'Contacts', :@f, 0, :@ifing, :@v, '', '', 0, '', 'and', 'and', :@label)"));
        // The wizard stores a picked date as DATE, anything else as TEXT.
        cond.bind(QStringLiteral("id"), id).bind(QStringLiteral("f"), column).bind(QStringLiteral("ifing"), ifingOf(op))
            .bind(QStringLiteral("v"), QLatin1Char('\'') + value + QLatin1Char('\''))
            .bind(QStringLiteral("label"), column == QLatin1String("Edit3") ? QStringLiteral("DATE") : QStringLiteral("TEXT"))
            .execSQL();
        run(QStringLiteral("insert into Report_Blanks_Tree (FieldnameEngFull, FieldRus, PageNameEng, id_report, Oper_Rus, "
                           "Oper_Eng, Guide) values ('Contacts.[id_contacts]', 'Номер', 'Contacts', %1, '', '', 0)")
                .arg(id));
        db::Query q(conn, QStringLiteral("exec report_wizard :@id"));
        q.bind(QStringLiteral("id"), id).open();
        if (q.fieldExists(QStringLiteral("ErCounField")))
            return {QStringLiteral("ERR")};
        QList<int> found;
        for (; !q.eof(); q.next())
            found << q.fieldByName(q.fieldNames().value(1)).toInt();
        return named(found);
    }

    QStringList viaAdvancedReport(const QString& column, const QString& caption, const QString& op, const QString& value,
                                  bool emptyDatesAs1900)
    {
        advreport::Definition def;
        def.fields = {{QStringLiteral("Contacts"), QStringLiteral("id_contacts"), QStringLiteral("Номер")},
                      {QStringLiteral("Contacts"), column, caption}};
        def.logic = {advreport::LogicRow{1, caption, op, QLatin1Char('\'') + value + QLatin1Char('\''), QStringLiteral("И")}};
        advreport::Options options;
        options.emptyDatesAs1900 = emptyDatesAs1900;
        const advreport::Result r = advreport::compile(conn, def, options);
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        if (!r.ok)
            return {QStringLiteral("ERR")};
        return named(ids(QStringLiteral("select %1 from %2").arg(r.columns.value(0).name, QString::fromLatin1(advreport::WorkTable))));
    }

    QMap<int, QString> tags;
    int reports = 0;
};

} // namespace

TEST_F(UserValues, EveryBuilderFindsTheSameContacts)
{
    struct Case {
        const char* column;
        const char* caption;
        const char* op;
        const char* value;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"Edit1", "Город", "=", "москва", {"blank", "moscow", "upper"}},
        {"Edit1", "Город", "=", "МОСКВА  ", {"blank", "moscow", "upper"}},
        {"Edit1", "Город", "=", " Москва", {"leading"}},
        {"Edit1", "Город", "<>", "Москва", {"empty", "leading", "none", "tver"}},
        {"Edit1", "Город", "=", "", {"empty", "none"}},
        {"Edit1", "Город", "<>", "", {"blank", "leading", "moscow", "tver", "upper"}},
        {"Edit1", "Город", "содержит", "оСКВ", {"blank", "leading", "moscow", "upper"}},
        {"Edit3", "Дата", "=", "", {"blank", "empty", "leading", "none", "upper"}},
        {"Edit3", "Дата", "<>", "", {"moscow", "tver"}},
        {"Edit3", "Дата", "=", "05.03.2010", {"moscow"}},
        {"Edit3", "Дата", ">", "05.03.2010", {"tver"}},
        {"Edit3", "Дата", "<", "01.01.2011", {"moscow", "tver"}},
        {"Edit3", "Дата", "<>", "05.03.2010", {"blank", "empty", "leading", "none", "tver", "upper"}},
        {"Edit2", "Сумма", "=", "", {"empty", "none", "upper"}},
        {"Edit2", "Сумма", "<>", "", {"blank", "leading", "moscow", "tver"}},
        {"Edit2", "Сумма", "<", "6", {"blank", "leading"}},
        {"Edit2", "Сумма", "=", "10", {"moscow"}},
    };
    // The session's date style never decides how a typed date reads.
    for (const char* style : {"ISO, DMY", "ISO, MDY"}) {
        run(QStringLiteral("set DateStyle = '%1'").arg(QLatin1String(style)));
        for (const Case& c : cases) {
            const QString what = QStringLiteral("%1 %2 '%3' (%4)").arg(QString::fromUtf8(c.caption), QString::fromUtf8(c.op),
                                                                       QString::fromUtf8(c.value), QLatin1String(style));
            const QString caption = QString::fromUtf8(c.caption), op = QString::fromUtf8(c.op), value = QString::fromUtf8(c.value);
            EXPECT_EQ(viaFilter(caption, op, value), c.expected) << "filter: " << what.toStdString();
            EXPECT_EQ(viaSimpleReport(QString::fromUtf8(c.column), op, value), c.expected)
                << "simple report: " << what.toStdString();
            for (bool as1900 : {false, true})
                EXPECT_EQ(viaAdvancedReport(QString::fromUtf8(c.column), caption, op, value, as1900), c.expected)
                    << "advanced report" << (as1900 ? " (run)" : " (preview)") << ": " << what.toStdString();
        }
    }
}

// The compared form can be indexed, and a typed date reads day first.
TEST_F(UserValues, TextKeyIsIndexableAndDatesReadDayFirst)
{
    run(QStringLiteral("create index contacts_edit1_key on Contacts (tarvix_text_key(Edit1))"));
    run(QStringLiteral("set DateStyle = 'ISO, MDY'"));
    struct Case {
        const char* text;
        const char* expected;   // ISO form, "" for no date
    } cases[] = {
        {"05.03.2010", "2010-03-05 00:00:00"}, {"5/3/10 14:07", "2010-03-05 14:07:00"},
        {"2010-03-05", "2010-03-05 00:00:00"}, {"05.03.49", "2049-03-05 00:00:00"},
        {"31.02.2010", ""},                    {"завтра", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        db::Query q(conn, QStringLiteral("select to_char(tarvix_user_date(:@t), 'YYYY-MM-DD HH24:MI:SS') as d"));
        q.bind(QStringLiteral("t"), QString::fromUtf8(c.text)).open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("d")).toString(), QString::fromUtf8(c.expected)) << c.text;
    }
}
