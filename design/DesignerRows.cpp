/*
 * Turns element properties into the texts the inspector shows and reads such texts back. The
 * writing and reading sides must agree: the yes and no words come from one place each, and the
 * font row is built and parsed with the same marker text. Row definitions and fill names are
 * looked up in the header's tables, while the bound field's caption comes from the database.
 */
#include "design/DesignerRows.h"

#include "platform/db/Query.h"
#include "shell/Session.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>

namespace designerrows {

const InspectorRowDef* inspectorRowDef(InspectorProp prop)
{
    // The first match wins. Several rows carry InspectorProp::None, so asking for None gives the
    // first of them, "Якорь".
    for (const InspectorRowDef& r : kInspectorRows)
        if (r.prop == prop)
            return &r;
    return nullptr;
}

const QString& inspectorYes()
{
    static const QString s = QStringLiteral("Да");
    return s;
}

const QString& inspectorNo()
{
    static const QString s = QStringLiteral("Нет");
    return s;
}

QString inspectorYesNo(bool b)
{
    return b ? inspectorYes() : inspectorNo();
}

QString inspectorFillText(CardAlign align)
{
    for (const InspectorFill& f : kInspectorFills)
        if (f.align == align)
            return QString::fromUtf8(f.text);
    return QStringLiteral("[]");
}

int readInspectorInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // " 12 " gives 12, while an empty text, "1.5" or a number too large for int throws. The
    // message quotes the text as typed.
    if (!ok)
        throw PropertyValueError(QStringLiteral("\"%1\" не является целым числом.").arg(text));
    return v;
}

QString boundFieldCaption(const QString& elementName)
{
    // An element's name is its Name followed by its NumberName: "Edit" and 3 match "edit3", and a
    // null number adds nothing. Only the current user's design rows count, and the lowest field id
    // wins.
    db::Query q(session::connection(),
                QStringLiteral("select f.Field_Name from Field_Name f where lower(trim(f.Field)) in "
                               "(select lower(trim(cd.Field)) from contacts_design cd "
                               "where lower(trim(cd.Name) || coalesce(cd.NumberName::text, '')) = lower(:@Name) "
                               "and cd.id_user = :@id_user) order by f.id"));
    q.setParam(QStringLiteral("Name"), elementName);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("Field_Name")).toString().trimmed();
}

QColor inspectorButtonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

} // namespace designerrows

namespace {
const QString kReplacedBy = QStringLiteral(" (заменён на ");
}

QString designerrows::inspectorFontText(const QFont& font)
{
    const QString face = font.family();
    if (face.isEmpty() || QFontDatabase::hasFamily(face))
        return face;
    // QFontInfo reports the family really used for drawing, while font.family() is the one asked
    // for.
    return face + kReplacedBy + QFontInfo(font).family() + QLatin1Char(')');
}

QString designerrows::inspectorFontFace(const QString& text)
{
    // For "Arial (заменён на DejaVu Sans)" the marker starts at 5, so the first five characters,
    // "Arial", are returned. Without the marker the whole text is the face.
    const int at = text.indexOf(kReplacedBy);
    return (at < 0 ? text : text.left(at)).trimmed();
}
