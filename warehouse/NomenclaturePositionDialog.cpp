/*
 * Builds a position's editors at run time and moves values between them and the nGuide table.
 * buildFields turns tree column names into field names, asks the database which of them are live,
 * and stacks a label and an editor for each. The object names it gives there tie an editor to its
 * field: fillExtraFieldEditors and updateValueNewField walk the box and recognise editors by the
 * prefixes "Edit_", "DateEdit_" and "TimeEdit_". So buildFields has to run first, and a changed
 * prefix must change in all three. The name, comment and serial number carry other object names,
 * so both functions pass over them.
 */
#include "warehouse/NomenclaturePositionDialog.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "shell/Messages.h"
#include "shell/Session.h"
#include "shell/WindowSettings.h"
#include "warehouse/WarehouseRules.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QHash>
#include <QLabel>
#include <stdexcept>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The dialog's field name of a tree column.
QString warFieldOfColumn(const QString& column)
{
    if (column == QLatin1String("Name"))
        return QStringLiteral("NamePos");
    if (column == QLatin1String("tnSerNumber"))
        return QStringLiteral("SerialNumber");
    // An extra field is named by what follows the prefix: "treeNomenclator12" becomes "12".
    if (column.startsWith(QLatin1String("treeNomenclator")))
        return column.mid(int(qstrlen("treeNomenclator")));
    // Other names pass unchanged. "Comment" is meant to; one that matches no field drops out in
    // the join of buildFields.
    return column;
}

// Stands for "no date" in the date editors. It is also their minimum, so the special value text
// shows it as a blank, and updateValueNewField turns it back into a null.
const QDate kWarEmptyDate(1900, 1, 1);

} // namespace

const QString strsNomNoName = QStringLiteral("Введите наименование позиции.");

NomenclaturePositionDialog::NomenclaturePositionDialog(db::Connection& cn, QWidget* parent) : QDialog(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("frmAddFolder"));
    resize(420, 360);
    auto* layout = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    // The scroll area stretches the box to the viewport but not below its minimum height, which
    // buildFields sets once it knows how many rows there are.
    m_scroll->setWidgetResizable(true);
    pnlTop = new QWidget;
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    m_scroll->setWidget(pnlTop);
    layout->addWidget(m_scroll, 1);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("Ок"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("bbOk"));
    auto* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("bbCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    shared::restoreWindowPlace(this);
}

void NomenclaturePositionDialog::accept()
{
    // The pointer is null when the name column was not among the visible ones; the check is then
    // skipped. A name of blanks counts as empty. Returning before QDialog::accept keeps the dialog
    // open with what was typed.
    if (edName && edName->text().trimmed().isEmpty()) {
        shared::showMessage(strsNomNoName);
        edName->setFocus();
        return;
    }
    QDialog::accept();
}

NomenclaturePositionDialog::~NomenclaturePositionDialog()
{
    // Saving in the destructor keeps the window's place after "Отмена" as well as after "Ок".
    shared::saveWindowPlace(this);
}

void NomenclaturePositionDialog::buildFields(const QStringList& visibleColumns)
{
    QStringList names;
    for (const QString& c : visibleColumns)
        names << warFieldOfColumn(c);
    // The fields to show, in the tree's column order: the live extra fields
    // and the three built-in ones that are among the visible columns.
    db::Query q(m_cn, QStringLiteral(
        "with r(FieldName, SortNumber) as (select * from unnest(string_to_array(:@names, chr(1))) with ordinality) "
        "select r.FieldName, r.SortNumber, f.FieldType, f.FieldCaption from r "
        "join (select w.FieldName, w.FieldType, w.FieldCaption from WarehouseField w where coalesce(w.FlagDelete, 0) = 0 "
        "      union all select 'Comment', 1, coalesce((select ConstValue from WarehouseConst where Const = 'Comment' "
        "                                               order by id limit 1), 'Комментарий') "
        "      union all select 'SerialNumber', 1, coalesce((select ConstValue from WarehouseConst where Const = "
        "                                               'Numenclator' order by id limit 1), 'Номер') "
        "      union all select 'NamePos', 1, coalesce((select ConstValue from WarehouseConst where Const = 'NamePos' "
        "                                               order by id limit 1), 'Наименование')) f "
        "  on f.FieldName = r.FieldName order by r.SortNumber"));
    // The names travel as one string split at chr(1), the separator the query expects. Their
    // position in the list becomes SortNumber and so the order of the rows. The inner join drops
    // names with no live field.
    q.setParam(QStringLiteral("names"), names.join(QChar(1)));
    q.open();
    int top = 20;
    const int width = qMax(200, m_scroll->viewport()->width());
    for (q.first(); !q.eof(); q.next()) {
        const QString x = q.fieldByName(QStringLiteral("FieldName")).toString();
        const int type = q.fieldByName(QStringLiteral("FieldType")).toInt();
        auto* label = new QLabel(q.fieldByName(QStringLiteral("FieldCaption")).toString(), pnlTop);
        label->setObjectName(QStringLiteral("Label_") + x);
        label->move(24, top);
        // A date field gets two editors under one field name. The date editor must be created
        // before the time editor: updateValueNewField meets them in that order and carries the
        // date over to the time.
        if (type == 4) {
            auto* date = new QDateEdit(pnlTop);
            date->setObjectName(QStringLiteral("DateEdit_") + x);
            date->setMinimumDate(kWarEmptyDate);
            date->setSpecialValueText(QStringLiteral(" "));
            date->setDate(kWarEmptyDate);
            date->setCalendarPopup(true);
            date->setGeometry(24, top + 15, 121, 24);
            auto* time = new QTimeEdit(pnlTop);
            time->setObjectName(QStringLiteral("TimeEdit_") + x);
            time->setGeometry(24 + 125, top + 15, 121, 24);
        } else {
            auto* edit = new QLineEdit(pnlTop);
            if (x == QLatin1String("NamePos"))
                edName = edit, edit->setObjectName(QStringLiteral("edName"));
            else if (x == QLatin1String("Comment"))
                edComment = edit, edit->setObjectName(QStringLiteral("edComment"));
            else if (x == QLatin1String("SerialNumber"))
                edSerNumber = edit, edit->setObjectName(QStringLiteral("edSerNumber"));
            else
                edit->setObjectName(QStringLiteral("Edit_") + x);
            // Eighteen digits fit a 64-bit integer whatever they are. Decimals may use a comma or
            // a point. Having a validator also marks an editor as numeric for updateValueNewField,
            // which stores null when it is emptied.
            if (type == 2)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?\\d{0,18}")), edit));
            else if (type == 3)
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[+-]?\\d{0,20}([.,]\\d{0,8})?")), edit));
            edit->setGeometry(24, top + 15, type == 1 ? width - 40 : width - 24, 24);
        }
        // The row pitch: the first label stands at 20, its editor takes 35 to 59, and the next
        // label starts at 85.
        top += 65;
    }
    pnlTop->setMinimumHeight(top);
}

namespace warehouse {

void fillExtraFieldEditors(NomenclaturePositionDialog* dialog, const QHash<QString, QString>& values)
{
    // Direct children leave out the inner widgets that Qt puts inside date and time editors. The
    // name prefix then decides the class for the casts below.
    const auto children = dialog->pnlTop->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        const QString name = w->objectName();
        if (name.startsWith(QLatin1String("Edit_"))) {
            static_cast<QLineEdit*>(w)->setText(values.value(name.mid(5)));
        } else if (name.startsWith(QLatin1String("DateEdit_")) || name.startsWith(QLatin1String("TimeEdit_"))) {
            // Both prefixes are nine characters long, so one cut serves both. The two editors of a
            // field parse the same text and each takes its half.
            const QString text = values.value(name.mid(9));
            QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
            // Text not read as ISO gets a second try with a space between date and time. If that
            // fails too, or the field has no value, the editors show the blank date and midnight.
            if (!dt.isValid())
                dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (name.startsWith(QLatin1Char('D')))
                static_cast<QDateEdit*>(w)->setDate(dt.isValid() ? dt.date() : kWarEmptyDate);
            else
                static_cast<QTimeEdit*>(w)->setTime(dt.isValid() ? dt.time() : QTime(0, 0));
        }
    }
}

void updateValueNewField(db::Connection& cn, qint64 id, NomenclaturePositionDialog* dialog)
{
    // Updates one field of the row. The field is a column name, which cannot be a parameter, so it
    // is quoted into the statement. A refusal leaves the whole walk by exception, so later fields
    // are not written; undoing the earlier ones is up to the caller's transaction.
    auto write = [&](const QString& field, const QVariant& value) {
        try {
            db::Query q(cn, QStringLiteral("update nGuide set %1 = :@v where id = :@id")
                                .arg(db::Connection::quoteIdent(field)));
            q.setParam(QStringLiteral("v"), value);
            q.setParam(QStringLiteral("id"), id);
            q.execSQL();
        } catch (const db::DbError& e) {
            // The field the server refused is named by its caption.
            if (e.connectionLost())
                throw;
            auto* label = dialog->pnlTop->findChild<QLabel*>(QStringLiteral("Label_") + field);
            throw std::runtime_error(QStringLiteral("Поле «%1»: %2")
                                         .arg(label ? label->text() : field, shared::dbErrorText(e))
                                         .toStdString());
        }
    };
    // Holds the date between a date editor and the time editor that follows it, since the two make
    // one stored value.
    QDate date;
    const auto children = dialog->pnlTop->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        const QString name = w->objectName();
        if (name.startsWith(QLatin1String("Edit_"))) {
            auto* edit = static_cast<QLineEdit*>(w);
            const QString x = name.mid(5);
            const QString text = floatTextWithPoint(cn, x, edit->text().trimmed());
            // An emptied number editor stores no value; an empty text stays empty text.
            write(x, text.isEmpty() && edit->validator() ? QVariant() : QVariant(text));
        } else if (name.startsWith(QLatin1String("DateEdit_"))) {
            const QDate d = static_cast<QDateEdit*>(w)->date();
            date = d == kWarEmptyDate ? QDate() : d;
        } else if (name.startsWith(QLatin1String("TimeEdit_"))) {
            const QTime t = static_cast<QTimeEdit*>(w)->time();
            // Without a date the field becomes null, whatever time is set. With 5 March 2024 and
            // 14:30 both go into one value.
            write(name.mid(9), date.isValid() ? QVariant(QDateTime(date, t)) : QVariant());
            // Cleared so that the date cannot reach the time editor of another field.
            date = QDate();
        }
    }
}

} // namespace warehouse
