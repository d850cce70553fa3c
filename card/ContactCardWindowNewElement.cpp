// Elements the design dialogs add to the open card: each is built from its
// fresh design row exactly as the card's next build would build it, so that
// what the user places is what the card shows after a reopen.
#include "card/CardElementBuild.h"
#include "card/CardValueTable.h"
#include "card/KeptDesign.h"
#include "card/ContactCardWindowShared.h"

#include <QColor>
#include <memory>
#include <optional>

using namespace cardunit;

namespace {

// The new element's name and kind, read back by the design row's id.
struct NewDesignRow {
    QString name;   // Name followed by NumberName
    QString kind;
    QString field;
    bool guide = false;
};

std::optional<NewDesignRow> readNewDesignRow(int designRowId)
{
    db::Query q(cn(), QStringLiteral("select component, name, NumberName, Field, x, y, ShowButton from contacts_design "
                                      "where id=:@id"));
    q.setParam(QStringLiteral("id"), designRowId);
    q.open();
    if (q.isEmpty())
        return std::nullopt;
    NewDesignRow r;
    r.name = q.fieldByName(QStringLiteral("name")).toString().trimmed()
             + q.fieldByName(QStringLiteral("NumberName")).toString().trimmed();
    r.kind = q.fieldByName(QStringLiteral("component")).toString().trimmed();
    r.field = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
    r.guide = q.flag(QStringLiteral("ShowButton"));
    return r;
}

} // namespace

QWidget* ContactCardWindow::addNewElement(int designRowId)
{
    const std::optional<NewDesignRow> row = readNewDesignRow(designRowId);
    if (!row)
        return nullptr;
    using Creator = void (ContactCardWindow::*)();
    static const QHash<QString, Creator> creators = {
        {QStringLiteral("edit"), &ContactCardWindow::createEdit},
        {QStringLiteral("linkedit"), &ContactCardWindow::createLinkEdit},
        {QStringLiteral("dateedit"), &ContactCardWindow::createDateEdit},
        {QStringLiteral("timeedit"), &ContactCardWindow::createTimeEdit},
        {QStringLiteral("label"), &ContactCardWindow::createLabel},
        {QStringLiteral("sqllabel"), &ContactCardWindow::createLabelSql},
        {QStringLiteral("shape"), &ContactCardWindow::createShape},
        {QStringLiteral("memo"), &ContactCardWindow::createMemo},
        {QStringLiteral("grid"), &ContactCardWindow::createGrid},
        {QStringLiteral("linkgrid"), &ContactCardWindow::createLinkGrid},
        {QStringLiteral("sqlimage"), &ContactCardWindow::createSqlImage},
    };
    const auto creator = creators.constFind(row->kind.toLower());
    if (creator == creators.constEnd())
        return nullptr;

    // The card's design query, positioned on the new row, stands in for the
    // build's own while the element is created.
    auto design = std::make_unique<db::Query>(cn());
    keptdesign::open(*design, currentUserId);
    for (design->first(); !design->eof(); design->next())
        if (design->fieldByName(QStringLiteral("Name")).toString().trimmed().compare(row->name, Qt::CaseInsensitive) == 0)
            break;
    if (design->eof())
        return nullptr;   // not an element the user may see
    if (row->kind.compare(QLatin1String("Memo"), Qt::CaseInsensitive) == 0) {
        // The memo dialog widened a short column before: its length anew.
        db::Query col(cn(), QStringLiteral("select character_maximum_length as L, data_type as D "
                                            "from information_schema.columns where table_schema = current_schema() "
                                            "and table_name = 'contacts' and column_name = lower(:@f)"));
        col.setParam(QStringLiteral("f"), row->field);
        col.open();
        if (!col.isEmpty())
            m_columns.insert(row->field.toLower(),
                             {col.fieldByName(QStringLiteral("L")), col.fieldByName(QStringLiteral("D")).toString()});
    }
    std::swap(design, qryOpenComponents);
    try {
        (this->*(*creator))();
    } catch (...) {
        std::swap(design, qryOpenComponents);
        throw;
    }
    std::swap(design, qryOpenComponents);

    QWidget* w = element(row->name);
    if (!w)
        return nullptr;
    cardLayoutChanged = true;
    // A new element is white (a picture blue) until the user gives it a
    // look; the kinds that a stored size would shape get a usable one.
    const QPoint at = w->pos();
    if (qobject_cast<CardImage*>(w)) {
        surface()->place(w, QRect(at, QSize(100, 100)), CardAnchors{});
        setBackground(w, QColor(Qt::blue));
    } else if (!qobject_cast<CardShape*>(w)) {
        setBackground(w, QColor(Qt::white));
        cardbuild::frameOnCardColour(w);
    }
    if (row->kind.compare(QLatin1String("SqlLabel"), Qt::CaseInsensitive) == 0)
        refreshSqlLabel(row->name);
    if (qobject_cast<CardGridPanel*>(w))
        surface()->place(w, QRect(at, QSize(300, 150)), CardAnchors{});
    else if (qobject_cast<CardMemo*>(w))
        surface()->place(w, QRect(at, QSize(185, 89)), CardAnchors{});
    const bool fieldKind = qobject_cast<QLineEdit*>(w) || qobject_cast<CardMemo*>(w);
    if (fieldKind && !row->guide && openContactId > 0)
        showStoredValue(w);
    w->raise();
    newPositionScrollBar();
    return w;
}

QWidget* ContactCardWindow::createNewGrid(const QString& guideName, QPoint at)
{
    db::Query q(cn(), QStringLiteral("exec INSERT_NEW_memo :@Component, :@FieldName, :@TypeNewField, :@X, :@Y, "
                                      ":@id_user, :@ShowButton, :@ID_ELEMENT output"));
    q.setParam(QStringLiteral("Component"), QStringLiteral("Grid"));
    q.setParam(QStringLiteral("FieldName"), guideName);
    q.setParam(QStringLiteral("TypeNewField"), QString());
    q.setParam(QStringLiteral("X"), at.x());
    q.setParam(QStringLiteral("Y"), at.y());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("ShowButton"), 0);
    q.setParam(QStringLiteral("ID_ELEMENT"), QVariant());
    q.execSQL();
    const QVariant id = q.paramValue(QStringLiteral("ID_ELEMENT"));
    if (id.isNull())
        return nullptr;
    cardHost().refreshList();
    QWidget* w = addNewElement(id.toInt());
    // The open contact's values show at once.
    if (ValueTableElement* values = ValueTableElement::of(w); values && openContactId > 0)
        values->fill(openContactId);
    return w;
}
