#include "tests/procedures/ProceduresFixture.h"

#include <QSet>
#include <thread>

using CardSave = ProceduresTest;

namespace {
QString repeated(QChar c, int n) { return QString(n, c); }
} // namespace

// Every routine that goes from a card element to its contact field gives the
// same answer: the user's own element, found whatever the letter case and the
// blanks around the name and the stored field, and no field where the element
// is not the user's or its field is no column (a label's text, a dropped one).
TEST_F(CardSave, OneAnswerForAnElementsField)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "integer NOT NULL DEFAULT 0", "Количество");
    run("insert into FIELDS_CHECK (id_field, \"check\") select id, 1 from Field_Name where Field = 'Edit1'");
    addElement("Edit", 1, " Edit1  ");
    addElement("Edit", 2, "Edit2", 2);            // another user's element
    addElement("Label", 3, "Просто текст");
    addElement("Edit", 4, "Edit2");
    const int id = insertContact({{"Edit1", "Анна"}, {"Edit2", 7}});
    run("ALTER TABLE Contacts DROP COLUMN Edit2");

    struct Case {
        const char* element;
        QVariant field;
    };
    for (const Case& c : {Case{"edit1 ", "Edit1"}, Case{"Edit2", QVariant()}, Case{"Label3", QVariant()},
                          Case{"Edit4", QVariant()}, Case{"Edit99", QVariant()}}) {
        SCOPED_TRACE(c.element);
        db::Query f(conn, "select CardElementField(1, :@n) as f");
        f.setParam("n", c.element);
        f.open();
        EXPECT_EQ(f.fieldByName("f").toString(), c.field.toString());

        db::Query check(conn, "exec SELECT_FIELD_CHECK :@n, 1");
        check.setParam("n", c.element);
        check.open();
        EXPECT_EQ(check.fieldByName("FieldName").toString(), c.field.toString());
        EXPECT_EQ(check.fieldByName("FieldCheck").toInt(), c.field.isNull() ? 0 : 1);

        db::Query type(conn, "select TypeField(1, :@n) as t");
        type.setParam("n", c.element);
        type.open();
        EXPECT_EQ(type.fieldByName("t").toString(), c.field.isNull() ? "-1" : "varchar");

        db::Query guide(conn, "exec fsSelect_Guide 1, :@n");
        guide.setParam("n", c.element);
        guide.open();
        EXPECT_EQ(guide.fieldByName("FieldNameEng").toString(), c.field.isNull() ? "-1" : c.field.toString());

        db::Query old(conn, "exec SELECT_OLD_VALUE :@id, :@n, 1");
        old.setParam("id", id);
        old.setParam("n", c.element);
        old.open();
        EXPECT_EQ(old.isEmpty(), c.field.isNull());
        if (!c.field.isNull()) {
            EXPECT_EQ(old.fieldByName("FIELD_VALUE").toString(), "Анна");
        }
    }
}

// A save of a contact that another user deleted, or that never existed, is
// refused with its own SQLSTATE, and no journal row tells of a change that did
// not happen - for typed values, dates and memos alike.
TEST_F(CardSave, SavingADeletedContactIsRefusedWithoutAJournalRow)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Дата");
    addField("Memo1", "text NOT NULL DEFAULT ''", "Заметки");
    addElement("Edit", 1, "Edit1");
    addElement("DateEdit", 2, "DateEdit1");
    addElement("Memo", 3, "Memo1");
    const int deleted = insertContact({{"Edit1", "Анна"}});
    run(QStringLiteral("select DELETE_CONTACTS(%1, %1, 1)").arg(deleted));

    const QList<std::pair<const char*, QString>> saves{
        {"UPDATE_EDIT", "exec UPDATE_EDIT 'Борис', 'Edit1', :@id, 1"},
        {"UPDATE_EDIT_Date", "exec UPDATE_EDIT_Date 2024, 3, 7, 9, 5, 0, 0, 'DateEdit2', :@id, 1"},
        {"UPDATE_EDIT_Memo", "exec UPDATE_EDIT_Memo 'Позвонить', 'Memo3', :@id, 1"}};
    for (const auto& [name, sql] : saves) {
        for (int id : {deleted, 424242}) {
            SCOPED_TRACE(QStringLiteral("%1 on %2").arg(name).arg(id).toStdString());
            db::Query q(conn, sql);
            q.setParam("id", id);
            QString message;
            EXPECT_EQ(failureOf([&] {
                          try {
                              q.execSQL();
                          } catch (const db::DbError& e) {
                              message = e.message();
                              throw;
                          }
                      }),
                      "TXC01");
            EXPECT_TRUE(message.contains(QString::number(id))) << message.toStdString();
        }
    }
    EXPECT_EQ(count("select count(*) from Shadowing_Contacts where Field <> 'id_contacts'"), 0);
    EXPECT_EQ(count("select count(*) from Contacts"), 0);
}

// The same when the deletion happens while the save waits for the contact's
// row: the save is refused once the deletion commits.
TEST_F(CardSave, ASaveThatWaitedForADeletionIsRefused)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addElement("Edit", 1, "Edit1");
    const int id = insertContact({{"Edit1", "Анна"}});

    auto deleter = session();
    deleter->beginTrans();
    deleter->exec(QStringLiteral("select DELETE_CONTACTS(%1, %1, 1)").arg(id));
    auto saver = session();
    auto saved = runBlocked(*saver, *deleter, [id](db::Connection& c) {
        db::Query q(c, "exec UPDATE_EDIT 'Борис', 'Edit1', :@id, 1");
        q.setParam("id", id);
        q.execSQL();
    });
    deleter->commitTrans();
    EXPECT_EQ(saved.get(), "TXC01");
    EXPECT_TRUE(journal(id, "Edit1").isEmpty());
}

// A value that fits its column is stored whole, however long; a longer one is
// refused with the field's caption and the limit, and nothing changes. The
// journal keeps the whole new value and the first 250 characters of the old.
TEST_F(CardSave, ValuesAreStoredWholeOrRefused)
{
    addField("Edit1", "varchar(1000) NOT NULL DEFAULT ''", "Адрес");
    addField("Edit2", "varchar(20) NOT NULL DEFAULT ''", "Телефон");
    addField("Memo1", "text NOT NULL DEFAULT ''", "Заметки");
    addElement("Edit", 1, "Edit1");
    addElement("Edit", 2, "Edit2");
    addElement("Memo", 3, "Memo1");
    const int id = insertContact({});
    auto save = [&](const char* routine, const char* element, const QString& value) {
        db::Query q(conn, QStringLiteral("exec %1 :@v, :@n, :@id, 1").arg(routine));
        q.setParam("v", value);
        q.setParam("n", element);
        q.setParam("id", id);
        q.execSQL();
    };
    auto stored = [&](const char* column) {
        return scalar(QStringLiteral("select %1 from Contacts where id_contacts = %2").arg(column).arg(id)).toString();
    };

    const QString address = repeated(QChar(u'д'), 1000);
    save("UPDATE_EDIT", "Edit1", address);
    EXPECT_EQ(stored("Edit1"), address);
    const QString memo = repeated(QChar(u'м'), 6000);
    save("UPDATE_EDIT", "Memo3", memo);
    EXPECT_EQ(stored("Memo1"), memo);
    save("UPDATE_EDIT", "Edit1", "Тверь");
    EXPECT_EQ(journal(id, "Edit1"), (QStringList{" -> " + address, address.left(250) + " -> Тверь"}));

    struct Refused {
        const char* routine;
        const char* element;
        QString value;
        const char* column;
        QString kept;
        const char* limit;
    };
    for (const Refused& r : {Refused{"UPDATE_EDIT", "Edit2", repeated('7', 21), "Edit2", "", "20"},
                             Refused{"UPDATE_EDIT", "Edit1", address + "!", "Edit1", "Тверь", "1000"},
                             Refused{"UPDATE_EDIT_Memo", "Edit2", repeated('7', 25), "Edit2", "", "20"}}) {
        SCOPED_TRACE(r.value.size());
        QString message;
        try {
            save(r.routine, r.element, r.value);
            ADD_FAILURE() << "stored a value longer than its column";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.sqlState(), "22001");
            message = e.message();
        }
        EXPECT_TRUE(message.contains(r.limit)) << message.toStdString();
        EXPECT_TRUE(message.contains(r.column == QStringLiteral("Edit2") ? "Телефон" : "Адрес")) << message.toStdString();
        EXPECT_EQ(stored(r.column), r.kept);
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from Shadowing_Contacts where Field in ('Edit2')")), 0);
}

// The memo routine: one write and one journal row in the memo's journal form
// (apostrophes dropped, 249 characters, trimmed), nothing for an unchanged text.
TEST_F(CardSave, MemoSaveJournalsInTheMemoForm)
{
    addField("Memo1", "text NOT NULL DEFAULT ''", "Заметки");
    addElement("Memo", 1, "Memo1");
    const int id = insertContact({});
    db::Query q(conn, "exec UPDATE_EDIT_Memo :@v, 'memo1', :@id, 1");
    q.setParam("id", id);
    const QString longText = "д'Артаньян " + repeated('x', 300);
    for (const QString& v : {QString("д'Артаньян: 10:30"), QString("д'Артаньян: 10:30"), longText}) {
        q.setParam("v", v);
        q.execSQL();
    }
    EXPECT_EQ(scalar(QStringLiteral("select Memo1 from Contacts where id_contacts = %1").arg(id)).toString(), longText);
    EXPECT_EQ(journal(id, "Memo1"),
              (QStringList{" -> дАртаньян: 10:30", "дАртаньян: 10:30 -> " + QString(longText).remove('\'').left(249)}));
}

// Four users saving one memo at the same time: every save is journalled with
// the value it really replaced, so the journal is one unbroken chain from the
// first value to the one stored.
TEST_F(CardSave, ConcurrentMemoSavesLeaveOneUnbrokenChain)
{
    addField("Memo1", "text NOT NULL DEFAULT ''", "Заметки");
    addElement("Memo", 1, "Memo1");
    const int id = insertContact({{"Memo1", "начало"}});
    constexpr int kUsers = 4, kEach = 25;
    std::vector<std::thread> users;
    std::atomic<int> failures{0};
    for (int u = 0; u < kUsers; ++u)
        users.emplace_back([&, u] {
            try {
                auto c = session();
                db::Query q(*c, "exec UPDATE_EDIT_Memo :@v, 'Memo1', :@id, 1");
                q.setParam("id", id);
                for (int i = 0; i < kEach; ++i) {
                    q.setParam("v", QStringLiteral("пользователь %1, правка %2").arg(u).arg(i));
                    q.execSQL();
                }
            } catch (...) {
                ++failures;
            }
        });
    for (auto& t : users)
        t.join();
    ASSERT_EQ(failures, 0);

    QHash<QString, QString> next;     // old value -> new value
    db::Query j(conn, QStringLiteral("select OldValue, NewValue from Shadowing_Contacts where id_contacts = %1 "
                                     "and Field = 'Memo1'").arg(id));
    j.open();
    int rows = 0;
    for (; !j.eof(); j.next(), ++rows)
        next.insert(j.fieldByName("OldValue").toString(), j.fieldByName("NewValue").toString());
    ASSERT_EQ(rows, kUsers * kEach);
    ASSERT_EQ(next.size(), rows) << "two saves journalled the same old value";
    QString value = "начало";
    QSet<QString> seen;
    for (int i = 0; i < rows; ++i) {
        ASSERT_TRUE(next.contains(value)) << "the chain breaks after " << value.toStdString();
        value = next.value(value);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), rows);
    EXPECT_EQ(scalar(QStringLiteral("select Memo1 from Contacts where id_contacts = %1").arg(id)).toString(), value);
}
