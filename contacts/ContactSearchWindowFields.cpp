// "Поиск по контактам" field by field: the inputs of the chosen fields and
// the search that joins them with AND or OR.
#include "contacts/ContactSearchWindow.h"

#include "contacts/Log.h"
#include "contacts/ContactSearchWindowShared.h"
#include "contacts/QuickFind.h"
#include "contacts/SearchFieldsDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/UserValueTest.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>

using findcontacts::fcCn;
using findcontacts::fcNoFind;

namespace {

// The hex value in the trailing note is in blue, green, red order: AC is 172, E9 is 233 and FD is
// 253, so the arguments here run the other way round.
const QColor fcLabelColor(253, 233, 172);  // $00ACE9FD

// A column of the table that holds the contact's linked-table rows.
QString fcAdditionalInfoColumn(db::Connection& conn, const QString& field)
{
    // The lookup folds and trims the configured name, because PostgreSQL keeps unquoted column
    // names in lower case. What comes back is the catalog's own spelling, which the caller can
    // quote as an identifier. An empty result means there is no such live column, and the search
    // then skips the input.
    db::Query q(conn, QStringLiteral("select a.attname::text as n from pg_attribute a "
                                     "where a.attrelid = 'contacts_additionalinfo'::regclass "
                                     "and a.attname = lower(trim(:@f)) and a.attnum > 0 and not a.attisdropped"));
    q.setParam(QStringLiteral("f"), field);
    return q.run().valueOrNull(QStringLiteral("n")).toString();
}

// A contact field (listed in Field_Name) that is a column of Contacts: its
// column name and its type's kind (pg_type's category: "S" text, "D" date,
// "N" number...); empty name when not.
QPair<QString, QString> fcContactColumn(db::Connection& conn, const QString& field)
{
    // The catalog decides whether the field still exists, and the Field_Name condition keeps out
    // columns of Contacts that are not listed there as fields. Both parts of the pair come from
    // the same row, so an empty name goes with an empty category.
    db::Query q(conn, QStringLiteral("select a.attname::text as n, t.typcategory::text as t from pg_attribute a "
                                     "join pg_type t on t.oid = a.atttypid "
                                     "where a.attrelid = 'contacts'::regclass and a.attname = lower(trim(:@f)) "
                                     "and a.attnum > 0 and not a.attisdropped "
                                     "and exists (select 1 from Field_Name fn where lower(trim(fn.Field)) = a.attname)"));
    q.setParam(QStringLiteral("f"), field);
    q.open();
    if (q.isEmpty())
        return {};
    return {q.fieldByName(QStringLiteral("n")).toString(), q.fieldByName(QStringLiteral("t")).toString()};
}

// Category D in pg_type covers timestamps as well as plain dates, so both kinds of column get a
// date input.
bool fcIsDateType(const QString& category)
{
    return category == QLatin1String("D");
}

// Cut from the end until it fits the width.
QString fcFitText(const QString& text, const QFontMetrics& fm, int width)
{
    QString t = text;
    // Drops one character per turn without adding an ellipsis. A width too small for even one
    // character ends in an empty string, which also stops the loop.
    while (!t.isEmpty() && fm.horizontalAdvance(t) > width)
        t.chop(1);
    return t;
}

} // namespace

// Switches between the simple panel and the field-by-field inputs. On entering, StandartFind is
// topped up first, because buildStandardInputs() shows only fields that have a visible row there.
// The "not exists" conditions let repeated switching add nothing twice and leave a row the user
// has hidden as it is. A linked-table column gets a row for level 0 and one for level 1; the
// builder later uses the one that matches the level in the design table.
void ContactSearchWindow::tbNameClick()
{
    if (!fieldByFieldMode()) {
        tbStandartField->setVisible(isAdmin);
        tbClear->show();
        tbType->show();
        // Every field and linked-table column not yet listed is offered.
        fcCn().exec(QStringLiteral(
            "insert into StandartFind (FieldName, Type, intLevel, Visible) "
            "select fn.Field, 0, 0, 1 from Field_Name fn where not exists (select 1 from StandartFind s "
            "where lower(trim(s.FieldName)) = lower(trim(fn.Field)) and s.Type = 0); "
            "insert into StandartFind (FieldName, Type, intLevel, Visible) "
            "select d.Field, 1, lv.l, 1 from Contacts_AdditionalInfoDesign d cross join (values (0), (1)) lv(l) "
            "where not exists (select 1 from StandartFind s where lower(trim(s.FieldName)) = lower(trim(d.Field)) "
            "and s.Type = 1 and coalesce(s.intLevel, 0) = lv.l) "
            "group by d.Field, lv.l"));
        buildStandardInputs();
        pnlClient->hide();
        sbAllFind->show();
        // The field-by-field search fills only the grid of tab 0, so the tabs from 1 on are hidden
        // and tab 0 is made current.
        for (int i = 1; i < pageControlFind->count(); ++i)
            pageControlFind->setTabVisible(i, false);
        pageControlFind->setCurrentIndex(0);
        // Layout comes after the panels are swapped, since it returns at once outside this mode
        // and measures the viewport of the scroll area.
        layoutStandardInputs();
        sbAllFind->setFocus();
    } else {
        tbStandartField->hide();
        tbClear->hide();
        tbType->hide();
        sbAllFind->hide();
        pnlClient->show();
        cbPageClick();
        cbLinkTableClick();
    }
}

void ContactSearchWindow::buildStandardInputs()
{
    // The old labels and edits are deleted at once, not later, so that the layout and the search,
    // which look children up by type and name, cannot meet leftovers. Typed values go with them.
    // Only direct children are taken, because a nested widget dies with its parent and must not be
    // deleted twice.
    for (QWidget* w : sbAllFindBox->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete w;
    // The first half lists linked-table columns (Type 1), the second contact fields (Type 0, level
    // 0). Binary columns are left out of the second half. Sorting by caption mixes both halves,
    // and this order becomes the order on screen, because the layout walks the edits as they were
    // created.
    db::Query q(fcCn(), QStringLiteral(
        "select * from ("
        " select d.CurName::varchar as CurName, d.Field::varchar as Field, coalesce(d.GuideName, '')::varchar as GuideName, "
        " 1 as Type, coalesce(d.intLevel, 0) as intLevel from Contacts_AdditionalInfoDesign d "
        " where exists (select 1 from StandartFind s where lower(trim(s.FieldName)) = lower(trim(d.Field)) "
        " and s.Type = 1 and coalesce(s.intLevel, 0) = coalesce(d.intLevel, 0) and s.Visible = 1) "
        " union all "
        " select fn.Field_Name::varchar, fn.Field::varchar, (case when fn.Guide = 1 then fn.Field else '' end)::varchar, 0, 0 "
        " from Field_Name fn "
        " where exists (select 1 from StandartFind s where lower(trim(s.FieldName)) = lower(trim(fn.Field)) "
        " and s.Type = 0 and coalesce(s.intLevel, 0) = 0 and s.Visible = 1) "
        " and not exists (select 1 from pg_attribute a where a.attrelid = 'contacts'::regclass "
        " and a.attname = lower(trim(fn.Field)) and a.atttypid = 'bytea'::regtype and a.attnum > 0 and not a.attisdropped)"
        ") x order by CurName"));
    q.open();
    const QFontMetrics fm(font());
    for (q.first(); !q.eof(); q.next()) {
        const QString field = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
        // Type and level are written side by side: a second-level linked column gives 1 and 1, so
        // "11", and a contact field gives "00". The search chooses its branch by this string.
        const QString kind = QString::number(q.fieldByName(QStringLiteral("Type")).toInt())
                             + QString::number(q.fieldByName(QStringLiteral("intLevel")).toInt());
        auto* label = new QLabel(fcFitText(q.fieldByName(QStringLiteral("CurName")).toString(), fm, 125), sbAllFindBox);
        // Label and edit share the same tail after "lbl" and "ed", which is how the layout pairs
        // them. The kind is part of the name, so one field name present on two levels still gives
        // distinct pairs.
        label->setObjectName(QStringLiteral("lbl") + kind + field);
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, fcLabelColor);
        label->setPalette(pal);
        label->setFixedWidth(125);
        auto* edit = new QLineEdit(sbAllFindBox);
        edit->setObjectName(QStringLiteral("ed") + kind + field);
        edit->setFixedWidth(125);
        // These properties are what searchFieldByField() reads back. The caption is kept in full
        // here, while the label may show it cut.
        edit->setProperty("kind", kind);
        edit->setProperty("field", field);
        edit->setProperty("caption", q.fieldByName(QStringLiteral("CurName")).toString().trimmed());
        // Only contact fields can become date inputs; linked-table columns are searched as text. A
        // field that is no longer a column has an empty category and stays a text input.
        if (kind == QLatin1String("00") && fcIsDateType(fcContactColumn(fcCn(), field).second)) {
            edit->setProperty("dateInput", true);
            edit->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
        }
        connect(edit, &QLineEdit::returnPressed, this,
                [this] { runCommand([this] { bbSaveClick(); }); });
        // Children added to a parent that is already visible stay hidden until shown explicitly.
        label->show();
        edit->show();
    }
}

// Places the label and edit pairs in rows from left to right, wrapping at the viewport's width. It
// also runs on every resize, hence the check of the mode first.
void ContactSearchWindow::layoutStandardInputs()
{
    if (!fieldByFieldMode())
        return;
    sbAllFind->horizontalScrollBar()->setValue(0);
    sbAllFind->verticalScrollBar()->setValue(0);
    const int width = qMax(1, sbAllFind->viewport()->width());
    int x = 0, y = 5, right = 0;
    bool first = true;
    for (QLineEdit* edit : sbAllFindBox->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Skipping the two characters of "ed" leaves the shared tail: "ed10Phone" gives "10Phone",
        // and so the label "lbl10Phone".
        QLabel* label = sbAllFindBox->findChild<QLabel*>(QStringLiteral("lbl") + edit->objectName().mid(2));
        // With an edit 125 wide a pair takes 260. In a viewport of 600 two pairs reach 520, and
        // the third would reach 780, so it wraps to the next row.
        const int pair = 5 + 125 + 5 + edit->width();
        // Without the check for the first pair, a viewport narrower than 260 would leave an empty
        // row on top. Later pairs in such a viewport each get their own row.
        if (!first && x + pair > width) {
            x = 0;
            y += 25;
        }
        first = false;
        if (label)
            label->move(x + 5, y + 2);
        edit->move(x + 5 + 125 + 5, y);
        x += pair;
        right = qMax(right, x);
    }
    // The box is at least as wide as the viewport and otherwise wide enough for the longest row.
    // Three pairs in a width of 600 end with y at 30, so the box is 600 by 55.
    sbAllFindBox->resize(qMax(right + 5, width), y + 25);
}

void ContactSearchWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutStandardInputs();
}

void ContactSearchWindow::tbClearClick()
{
    // Only the typed texts go; the inputs and the results already shown stay.
    for (QLineEdit* edit : sbAllFindBox->findChildren<QLineEdit*>())
        edit->clear();
}

void ContactSearchWindow::tbTypeClick()
{
    // The number is also the state of the search: searchFieldByField() joins with AND when it is 3
    // and with OR otherwise.
    tbTypeImage = tbTypeImage == 3 ? 4 : 3;
    tbType->setText(tbTypeImage == 3 ? QStringLiteral("И") : QStringLiteral("Или"));
}

void ContactSearchWindow::tbStandartFieldClick()
{
    SearchFieldsDialog::run();
}

namespace findcontacts {

// Turns the filled inputs into one SELECT. Conditions are gathered in three groups, linked top
// level, linked second level and the contact itself, and each group is joined inside and then with
// the others by the same operator. Blank inputs and fields whose column is gone add nothing.
FieldByFieldSearch buildFieldByFieldSearch(db::Connection& conn, const QList<FieldByFieldInput>& inputs, bool all,
                                           int userId)
{
    FieldByFieldSearch out;
    const QString op = all ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
    out.params << qMakePair(QStringLiteral("id_user"), QVariant(userId));
    // The name comes from the list's size before the value is added. As id_user is already in it,
    // the first call gives p1, the next p2, so names do not collide.
    auto param = [&](const QVariant& v) {
        const QString name = QStringLiteral("p%1").arg(out.params.size());
        out.params << qMakePair(name, v);
        return QStringLiteral(":@") + name;
    };

    // The guide texts of the guide fields.
    QString select = QStringLiteral("SELECT c.*, lt.id_key, lt.id_tree");
    QString from = QStringLiteral(" FROM linksTreeContacts lt JOIN Contacts c ON lt.id_contacts = c.id_contacts");
    QHash<QString, QString> guideFields;   // column -> alias of its guide row
    {
        // Grouping by the real column gives one row, and so one join, per column even if
        // Field_Name lists it in several spellings. The ordering keeps the alias numbers steady.
        db::Query guides(conn, QStringLiteral(
            "select a.attname::text as n, min(fn.Field) as f from Field_Name fn join pg_attribute a on "
            "a.attrelid = 'contacts'::regclass and a.attname = lower(trim(fn.Field)) and a.attnum > 0 "
            "and not a.attisdropped where fn.Guide = 1 group by a.attname order by a.attname"));
        guides.open();
        int n = 0;
        // For a first column city listed as City, this adds mg0.Value under the name "#City" and a
        // join on mg0. The left join keeps contacts without a guide entry, and comparing ids as
        // text avoids a cast error on values that are not numbers.
        for (guides.first(); !guides.eof(); guides.next(), ++n) {
            const QString col = guides.fieldByName(QStringLiteral("n")).toString();
            const QString field = guides.fieldByName(QStringLiteral("f")).toString().trimmed();
            const QString alias = QStringLiteral("mg%1").arg(n);
            guideFields.insert(col, alias);
            select += QStringLiteral(", %1.Value AS %2").arg(alias, db::Connection::quoteIdent(QLatin1Char('#') + field));
            from += QStringLiteral(" LEFT JOIN MultiGuide %1 ON %1.id::text = trim(c.%2::text)")
                        .arg(alias, db::Connection::quoteIdent(col));
        }
    }

    // Every input asks by the server's one rule for user values: a text input
    // for the fields that contain the typed text, a date input for that day.
    QStringList top, nested, main;
    for (const FieldByFieldInput& in : inputs) {
        if (in.typed.trimmed().isEmpty())
            continue;
        // The caption goes along so the rule can name the input. A value it cannot read throws
        // from here and ends the whole build.
        const auto test = [&](const QString& left, const QString& category, const QString& how, const QString& value) {
            return uservalues::condition(conn, left, category, how, value, in.caption);
        };
        if (in.kind == QLatin1String("10") || in.kind == QLatin1String("11")) {
            const QString col = fcAdditionalInfoColumn(conn, in.field);
            if (col.isEmpty())
                continue;
            (in.kind == QLatin1String("10") ? top : nested)
                << test(QStringLiteral("ca.") + db::Connection::quoteIdent(col), QStringLiteral("S"), QStringLiteral("contains"),
                        in.typed);
            continue;
        }
        const auto [col, category] = fcContactColumn(conn, in.field);
        if (col.isEmpty())
            continue;   // no longer a contact field
        const QString c = QStringLiteral("c.") + db::Connection::quoteIdent(col);
        if (in.dateInput) {
            main << test(c, QStringLiteral("D"), QStringLiteral("="), in.typed);
        } else if (guideFields.contains(col)) {
            // A guide field matches in either of two ways: by the text of the entry its own column
            // points to, or by an entry listed for this field in Contacts_MGuide. All three pieces
            // go into one arg() call, so a percent sign with a digit in the typed text is not
            // taken for a placeholder.
            const QString t = in.typed.trimmed();
            main << QStringLiteral("(%1 OR c.id_contacts IN (SELECT cm.id_contacts FROM Contacts_MGuide cm "
                                   "JOIN MultiGuide m ON cm.id_guide = m.id WHERE %2 "
                                   "AND lower(trim(cm.Field)) = lower(%3)))")
                        .arg(test(guideFields.value(col) + QStringLiteral(".Value"), QStringLiteral("S"),
                                  QStringLiteral("contains"), t),
                             test(QStringLiteral("m.Value"), QStringLiteral("S"), QStringLiteral("contains"), t),
                             param(in.field));
        } else {
            main << test(c, category, QStringLiteral("contains"), in.typed);
        }
    }
    QStringList linked;
    // All top-level conditions sit in one subquery on one row. With AND, a contact matches only if
    // a single linked row meets them all; values spread over two of its rows do not count.
    if (!top.isEmpty())
        linked << QStringLiteral("c.id_contacts IN (SELECT ca.id_contacts FROM Contacts_AdditionalInfo ca "
                                 "WHERE coalesce(ca.id_parent, 0) = 0 AND (%1))")
                      .arg(top.join(op));
    // Here the conditions test the child row, while the contact is taken from its parent row. With
    // AND, one child row has to meet them all.
    if (!nested.isEmpty())
        linked << QStringLiteral("c.id_contacts IN (SELECT ca1.id_contacts FROM Contacts_AdditionalInfo ca "
                                 "JOIN Contacts_AdditionalInfo ca1 ON ca.id_parent = ca1.id WHERE ca.id_parent <> 0 AND (%1))")
                      .arg(nested.join(op));
    QStringList parts = linked;
    if (!main.isEmpty())
        parts << QLatin1Char('(') + main.join(op) + QLatin1Char(')');
    // The parameter list already holds id_user at this point, so callers must test the statement,
    // not the parameters, for emptiness.
    if (parts.isEmpty())
        return out;
    // A tree is excluded when the highest Den among the user's roles is 0: values 0 and 1 keep it,
    // 0 and 0 drop it, and a tree without rows for those roles stays. The brackets around the
    // joined parts matter, since with OR the later parts would otherwise escape this access
    // filter. A contact linked in several trees gives a row for each link.
    out.sql = select + from
              + QStringLiteral(" WHERE lt.id_tree NOT IN (SELECT td.id_tree FROM tTreeDen td WHERE td.id_role IN "
                               "(SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = :@id_user) "
                               "GROUP BY td.id_tree HAVING max(td.Den) = 0) AND (")
              + parts.join(op) + QStringLiteral(") ORDER BY c.id_contacts, lt.id_tree, lt.id_key");
    return out;
}

} // namespace findcontacts

void ContactSearchWindow::searchFieldByField()
{
    const QList<QLineEdit*> edits = sbAllFindBox->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    QList<findcontacts::FieldByFieldInput> inputs;
    bool any = false;
    for (QLineEdit* edit : edits) {
        // Tracked apart from the statement, so that nothing typed and nothing found get different
        // messages.
        any = any || !edit->text().trimmed().isEmpty();
        inputs << findcontacts::FieldByFieldInput{edit->property("kind").toString(), edit->property("field").toString(),
                                                  edit->property("caption").toString(), edit->text(),
                                                  edit->property("dateInput").toBool()};
    }
    if (!any) {
        shared::showMessage(QStringLiteral("Не введено ни одного значения для поиска."));
        return;
    }
    findcontacts::FieldByFieldSearch search;
    // Building already queries the server. Only an unreadable value becomes a message, and the
    // earlier results then stay in the grid; a lost connection or another error goes on to the
    // caller.
    try {
        search = findcontacts::buildFieldByFieldSearch(fcCn(), inputs, tbTypeImage == 3, currentUserId);
    } catch (const db::DbError& e) {
        if (e.connectionLost() || !e.unreadableValue())
            throw;
        shared::showMessage(shared::dbErrorText(e));
        return;
    }
    // Reached when something was typed, but only into fields whose columns no longer exist.
    if (search.sql.isEmpty()) {
        shared::showMessage(fcNoFind);
        return;
    }
    ContactFinder* engine = findEngine();
    if (!engine)
        return;
    db::ResultPtr rows;
    // Apart from a lost connection, a failed query is logged and goes on as null rows, which the
    // steps below treat as no hits.
    try {
        rows = engine->runSearch(search.sql, search.params);
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        qCWarning(lcContacts) << "field-by-field search failed" << e.message();
        rows.reset();
    }
    // The linked-table results of an earlier search are closed first. Then the model and qryFind
    // receive the same rows, the model before the other because its blocks are handed over too;
    // this keeps the grid and the walk through the hits on one result.
    engine->qryFindLinkGrid.close();
    findModel->setRows(rows);
    engine->qryFind.take(rows, findModel->blocks());
    highlightText.clear();
    pageControlFind->setCurrentIndex(0);
    // Null rows and zero rows both give the mark -1, so the pointer is checked before the count.
    setTabImage(0, rows && rows->rowCount() > 0 ? 0 : -1);
    if (!rows || rows->rowCount() == 0)
        shared::showMessage(fcNoFind);
}
