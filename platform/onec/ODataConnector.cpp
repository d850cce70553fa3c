/*
 * Reads the catalogues of a 1C base over its OData service and answers query texts against them.
 * connect() downloads the metadata and parseMetadata() turns it into m_entities, where later calls
 * look up catalogues and attributes. A query text goes through plan(), which resolves its names to
 * OData fields, and select() or count() then sends the request. forEachElement() pages through a
 * set for both queries and the XML export, with fetch() getting one page at a time. connect()
 * reports trouble through its result and m_error, while the other operations throw Error.
 */
#include "platform/onec/ODataConnector.h"

#include "platform/onec/ODataHttp.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace onec {

namespace {

const QString kCatalogPrefix = QStringLiteral("Catalog_");

// Strips the namespace from a qualified type name: "NS.Catalog_X" gives "Catalog_X". Without a dot
// lastIndexOf() returns -1, so the copy starts at 0 and the whole string is kept.
QString afterLastDot(const QString& s)
{
    return s.mid(s.lastIndexOf(QLatin1Char('.')) + 1);
}

// A text literal of a $filter.
QString odataLiteral(const QString& s)
{
    QString v = s;
    // OData escapes a quote inside a literal by doubling it: O'Neil becomes 'O''Neil'. Without
    // this a code with a quote would end the literal early.
    v.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString odataOperator(const QString& op)
{
    static const QHash<QString, QString> ops{{QStringLiteral(">"), QStringLiteral("gt")},
                                             {QStringLiteral(">="), QStringLiteral("ge")},
                                             {QStringLiteral("<"), QStringLiteral("lt")},
                                             {QStringLiteral("<="), QStringLiteral("le")},
                                             {QStringLiteral("="), QStringLiteral("eq")}};
    return ops.value(op);
}

// An entity type as it stands in the XML. The associations and enumerations it refers to may be
// declared later in the document, so only their names are noted here and resolved after the whole
// document is read.
struct RawEntityType {
    QString name;
    QList<QPair<QString, QString>> properties;   // name, type
    QHash<QString, QString> navigation;          // name -> association
};

} // namespace

// Accepts either the address of the base or that of the service itself. An address ending in
// "/base/" becomes "/base/odata/standard.odata", while one that already ends in "standard.odata",
// in any letter case, only loses its trailing slashes.
QString ODataConnector::serviceRoot(const QString& address)
{
    QString root = address.trimmed();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (!root.endsWith(QStringLiteral("standard.odata"), Qt::CaseInsensitive))
        root += QStringLiteral("/odata/standard.odata");
    return root;
}

bool ODataConnector::connect(const QString& address, const QString& user, const QString& password)
{
    // Has to come before the fields are set, since it clears the password and the last error. It
    // also empties m_entities, to which parseMetadata() only appends.
    disconnect();
    const QUrl url(address.trimmed());
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        m_error = QStringLiteral("Адрес базы должен начинаться с http:// или https://");
        return false;
    }
    m_root = serviceRoot(address);
    m_user = user.trimmed();
    m_password = password.trimmed();
    const http::Answer a = http::get(m_root + QStringLiteral("/$metadata"), m_user, m_password, m_timeoutSec);
    if (!a.error.isEmpty() || a.status != 200) {
        // A transport error has its own text; otherwise the server did answer, and its status is
        // all there is to report.
        m_error = a.error.isEmpty() ? QStringLiteral("HTTP %1").arg(a.status) : a.error;
        return false;
    }
    try {
        parseMetadata(a.body);
    } catch (const Error& e) {
        m_error = e.reason();
        m_entities.clear();
        return false;
    }
    // Set only once the metadata is parsed, so requireLink() never lets a query run against a
    // half-built list of entities.
    m_linked = true;
    return true;
}

void ODataConnector::disconnect()
{
    m_linked = false;
    m_entities.clear();
    m_error.clear();
    m_password.clear();
}

void ODataConnector::requireLink() const
{
    if (!m_linked)
        throw Error(QStringLiteral("Нет соединения с базой 1С"));
}

// Works in two passes. The first gathers raw types, enumerations and association targets from the
// XML; the second builds an Entity for each catalogue, when a reference can be followed from
// property to navigation name, to association, to target type.
void ODataConnector::parseMetadata(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    QList<RawEntityType> types;
    QSet<QString> enums;
    QHash<QString, QString> associationTarget;   // association -> type of its "End"
    QString association;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto at = [&](const char* name) { return r.attributes().value(QLatin1String(name)).toString(); };
        const QStringView tag = r.name();
        if (tag == QLatin1String("EntityType")) {
            types << RawEntityType{at("Name"), {}, {}};
        } else if (tag == QLatin1String("Property") && !types.isEmpty()) {
            types.last().properties << qMakePair(at("Name"), at("Type"));
        } else if (tag == QLatin1String("NavigationProperty") && !types.isEmpty()) {
            types.last().navigation.insert(at("Name"), afterLastDot(at("Relationship")));
        } else if (tag == QLatin1String("EnumType")) {
            enums << at("Name");
        } else if (tag == QLatin1String("Association")) {
            // Remembered for the End elements that follow, which do not carry the association's
            // name themselves. The type on the end whose role is "End" is the one the reference
            // points to.
            association = at("Name");
        } else if (tag == QLatin1String("End") && !association.isEmpty() && at("Role") == QLatin1String("End")) {
            associationTarget.insert(association, afterLastDot(at("Type")));
        }
    }
    // Malformed or cut-off XML also ends the loop above, so it is told apart from a normal end
    // here, before anything is added to m_entities.
    if (r.hasError())
        throw Error(QStringLiteral("Описание базы не прочитано: %1").arg(r.errorString()));

    // Service fields that queries cannot name. They still go into Entity::properties and so appear
    // in the export.
    static const QSet<QString> technical{QStringLiteral("Ref_Key"), QStringLiteral("DataVersion"),
                                         QStringLiteral("DeletionMark"), QStringLiteral("Parent_Key"),
                                         QStringLiteral("IsFolder"), QStringLiteral("Owner_Key"),
                                         QStringLiteral("Predefined"), QStringLiteral("PredefinedDataName")};
    static const QHash<QString, QPair<QString, Property::Kind>> primitive{
        {QStringLiteral("Edm.String"), {QStringLiteral("Строка"), Property::Text}},
        {QStringLiteral("Edm.Double"), {QStringLiteral("Число"), Property::Number}},
        {QStringLiteral("Edm.Decimal"), {QStringLiteral("Число"), Property::Number}},
        {QStringLiteral("Edm.Single"), {QStringLiteral("Число"), Property::Number}},
        {QStringLiteral("Edm.Int16"), {QStringLiteral("Число"), Property::Number}},
        {QStringLiteral("Edm.Int32"), {QStringLiteral("Число"), Property::Number}},
        {QStringLiteral("Edm.Int64"), {QStringLiteral("Число"), Property::Number}},
        {QStringLiteral("Edm.DateTime"), {QStringLiteral("Дата"), Property::Date}},
        {QStringLiteral("Edm.DateTimeOffset"), {QStringLiteral("Дата"), Property::Date}},
        {QStringLiteral("Edm.Boolean"), {QStringLiteral("Булево"), Property::Boolean}}};

    for (const RawEntityType& t : types) {
        if (!t.name.startsWith(kCatalogPrefix))
            continue;
        Entity e;
        e.catalogue = t.name.mid(kCatalogPrefix.size());
        for (const auto& [name, type] : t.properties) {
            if (type.startsWith(QLatin1String("Collection(")))
                continue;
            // The order matters: properties takes the name before the filters below, attributes
            // only after them. The export writes the first list, while queries and
            // catalogueAttributes() see the second.
            e.properties << name;
            if (technical.contains(name) || name.endsWith(QLatin1String("_Type")))
                continue;
            Property p;
            p.odata = name;
            // The two standard fields are shown under their Russian names; p.odata keeps the name
            // to send. attribute() accepts either, so "Код" and "Code" find the same property.
            p.name = name == QLatin1String("Code")          ? QStringLiteral("Код")
                     : name == QLatin1String("Description") ? QStringLiteral("Наименование")
                                                            : name;
            // A reference comes as a key field plus a navigation property of the same base name:
            // "X_Key" is paired with "X". If there is no such navigation, or it leads to something
            // other than a catalogue, the field is left out of the attributes.
            if (name.endsWith(QLatin1String("_Key"))) {
                const QString base = name.chopped(4);
                const QString target = associationTarget.value(t.navigation.value(base));
                if (!t.navigation.contains(base) || !target.startsWith(kCatalogPrefix))
                    continue;
                p.name = base;
                p.kind = Property::Reference;
                p.navigation = base;
                p.target = target.mid(kCatalogPrefix.size());
                p.type = QStringLiteral("Справочник.") + p.target;
            } else if (primitive.contains(type)) {
                p.type = primitive.value(type).first;
                p.kind = primitive.value(type).second;
            } else if (enums.contains(afterLastDot(type))) {
                // The enumeration's name is shown without namespace and prefix: "NS.Enum_X" gives
                // "Перечисление.X".
                QString en = afterLastDot(type);
                if (en.startsWith(QLatin1String("Enum_")))
                    en = en.mid(5);
                p.type = QStringLiteral("Перечисление.") + en;
                p.kind = Property::Enumeration;
            } else {
                // Types that are neither in the table above nor enumerations cannot be selected,
                // though the export still writes them.
                continue;
            }
            e.attributes << p;
        }
        m_entities << e;
    }
}

// The reference points into m_entities, so it must not be kept across connect() or disconnect(),
// which clear the list.
const ODataConnector::Entity& ODataConnector::entity(const QString& catalogue) const
{
    for (const Entity& e : m_entities)
        if (sameName(e.catalogue, catalogue))
            return e;
    throw Error(QStringLiteral("В базе нет справочника \"%1\"").arg(catalogue));
}

// Returns null when there is no such attribute, leaving the message to the caller. The pointer
// lives as long as the entity's attribute list.
const ODataConnector::Property* ODataConnector::attribute(const Entity& e, const QString& name)
{
    for (const Property& p : e.attributes)
        if (sameName(p.name, name) || sameName(p.odata, name))
            return &p;
    return nullptr;
}

QStringList ODataConnector::catalogueNames()
{
    requireLink();
    QStringList out;
    for (const Entity& e : m_entities)
        out << e.catalogue;
    return out;
}

QList<Attribute> ODataConnector::catalogueAttributes(const QString& catalogue)
{
    requireLink();
    QList<Attribute> out;
    for (const Property& p : entity(catalogue).attributes)
        out << Attribute{p.name, p.type};
    return out;
}

// Translates a query text into what the service needs: set, filter, row limit and columns. Names
// are checked against the metadata, so an unknown catalogue or attribute is reported without a
// request. The plan holds copies and does not point into m_entities.
ODataConnector::Plan ODataConnector::plan(const QString& text) const
{
    requireLink();
    const ParsedQuery q = parseQuery(text);
    const Entity& main = entity(q.catalogue);
    Plan p;
    p.set = kCatalogPrefix + main.catalogue;
    p.first = q.first;
    // A condition with ">=" and the code 005 becomes: Code ge '005'. The conditions are later
    // joined with "and".
    for (const CodeCondition& c : q.conditions)
        p.filter << QStringLiteral("Code %1 %2").arg(odataOperator(c.op), odataLiteral(c.code));
    for (const SelectItem& it : q.items) {
        p.names << it.name;
        if (it.kind == SelectItem::MaxCode) {
            if (q.items.size() != 1)
                throw Error(QStringLiteral("MAX выбирается только один"));
            p.maxCode = true;
            continue;
        }
        Column col;
        const Property* prop = nullptr;
        // A source that names a join is read through the main catalogue's reference. The reference
        // must really lead to the joined catalogue, because OData can only follow the navigation
        // the metadata declares, not an arbitrary join condition.
        if (const Join* j = q.joinOf(it.source); j && !sameName(it.source, q.alias)) {
            const Property* ref = attribute(main, j->attribute);
            if (!ref || ref->kind != Property::Reference || !sameName(ref->target, j->catalogue))
                throw Error(QStringLiteral("Реквизит \"%1\" не ссылается на справочник \"%2\"").arg(j->attribute, j->catalogue));
            prop = attribute(entity(j->catalogue), it.attribute);
            if (!prop)
                throw Error(QStringLiteral("В справочнике \"%1\" нет реквизита \"%2\"").arg(j->catalogue, it.attribute));
            // A referred element's name would need a second navigation step, and a Column holds
            // only one.
            if (prop->kind == Property::Reference)
                throw Error(QStringLiteral("Реквизит \"%1\" присоединённого справочника - ссылка").arg(it.attribute));
            col.navigation = ref->navigation;
        } else {
            prop = attribute(main, it.attribute);
            if (!prop)
                throw Error(QStringLiteral("В справочнике \"%1\" нет реквизита \"%2\"").arg(main.catalogue, it.attribute));
        }
        col.property = *prop;
        if (prop->kind == Property::Reference) {
            // A reference shows as the referred element's name.
            col.navigation = prop->navigation;
            // From here the column describes a field of the referred element, so the reference's
            // own property is replaced altogether.
            col.property = Property{};
            col.property.odata = QStringLiteral("Description");
        }
        p.columns << col;
    }
    return p;
}

QStringList ODataConnector::columns(const QString& text)
{
    return plan(text).names;
}

QJsonObject ODataConnector::fetch(const QString& path, const QList<QPair<QString, QString>>& params) const
{
    // Only the path and the values are encoded. The parameter names are fixed texts whose "$" has
    // to reach the server as it is.
    QString url = m_root + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(path));
    QStringList query{QStringLiteral("$format=json")};
    for (const auto& [key, value] : params)
        query << key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    url += QLatin1Char('?') + query.join(QLatin1Char('&'));
    const http::Answer a = http::get(url, m_user, m_password, m_timeoutSec);
    if (!a.error.isEmpty())
        throw Error(QStringLiteral("Ответ базы 1С не получен: %1").arg(a.error));
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(a.body, &pe);
    // Checked before the parse error, because an error answer need not be JSON. In that case doc
    // is empty, message stays empty and trimmed() drops the space left after the status.
    if (a.status != 200) {
        const QString message = doc.object().value(QStringLiteral("odata.error")).toObject()
                                    .value(QStringLiteral("message")).toObject().value(QStringLiteral("value")).toString();
        throw Error(QStringLiteral("База 1С ответила HTTP %1 %2").arg(a.status).arg(message).trimmed());
    }
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        throw Error(QStringLiteral("Ответ базы 1С не прочитан: %1").arg(pe.errorString()));
    return doc.object();
}

// Calls fn for the elements of a set in order of Code, page by page. A negative limit means no
// limit. When select is not empty it must contain Code, since the next page is asked for by the
// last code seen.
void ODataConnector::forEachElement(const QString& set, const QStringList& filter, const QStringList& expand,
                                    const QStringList& select, int limit,
                                    const std::function<void(const QJsonObject&)>& fn) const
{
    QString last;
    bool afterLast = false;
    int given = 0;
    for (;;) {
        // The last page is cut to what the limit leaves: with pages of 1000 and a limit of 2500
        // the requests ask for 1000, 1000 and 500, and then top is 0. A limit of 0 returns without
        // a request.
        const int top = limit < 0 ? m_pageSize : qMin(m_pageSize, limit - given);
        if (top <= 0)
            return;
        QStringList f = filter;
        if (afterLast)
            f << QStringLiteral("Code gt ") + odataLiteral(last);
        QList<QPair<QString, QString>> params{{QStringLiteral("$orderby"), QStringLiteral("Code")},
                                              {QStringLiteral("$top"), QString::number(top)}};
        if (!select.isEmpty())
            params << qMakePair(QStringLiteral("$select"), select.join(QLatin1Char(',')));
        if (!expand.isEmpty())
            params << qMakePair(QStringLiteral("$expand"), expand.join(QLatin1Char(',')));
        if (!f.isEmpty())
            params << qMakePair(QStringLiteral("$filter"), f.join(QStringLiteral(" and ")));
        const QJsonArray page = fetch(set, params).value(QStringLiteral("value")).toArray();
        for (const QJsonValue& v : page) {
            const QJsonObject o = v.toObject();
            fn(o);
            last = o.value(QStringLiteral("Code")).toString();
            ++given;
        }
        afterLast = true;
        // A page shorter than asked for is taken as the last. A full one leads to another request,
        // which may come back empty.
        if (page.size() < top)
            return;
    }
}

// Turns a JSON value into the text shown to the user. Null and absent fields give a null QVariant,
// which differs from an empty string; nested objects and arrays give only a fixed word.
QVariant ODataConnector::valueText(const QJsonValue& v, Property::Kind kind)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QVariant();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QJsonValue::Double:
        // Fifteen significant digits hide the rounding noise of a double: 0.1 stays "0.1" and
        // 12.50 becomes "12.5".
        return QString::number(v.toDouble(), 'g', 15);
    case QJsonValue::String:
        if (kind == Property::Date) {
            // The wall-clock time as written, without a time zone.
            const QString text = v.toString();
            const QDate day = QDate::fromString(text.left(10), Qt::ISODate);
            // "2024-03-05T14:30:00" is split into its first 10 characters and the 8 after the "T",
            // giving "05.03.2024 14:30:00". Midnight is shown as the date alone, and text that
            // does not parse is returned unchanged below.
            const QTime time = text.size() > 10 ? QTime::fromString(text.mid(11, 8), Qt::ISODate) : QTime(0, 0);
            if (day.isValid() && time.isValid())
                return time == QTime(0, 0) ? day.toString(QStringLiteral("dd.MM.yyyy"))
                                           : day.toString(QStringLiteral("dd.MM.yyyy ")) + time.toString(QStringLiteral("hh:mm:ss"));
        }
        return v.toString();
    default:
        return QStringLiteral("Объект");
    }
}

void ODataConnector::select(const QString& text, const RowSink& sink)
{
    const Plan p = plan(text);
    if (p.maxCode) {
        // The largest code is the first one in descending order, so one element is enough.
        const QJsonArray top = fetch(p.set, {{QStringLiteral("$select"), QStringLiteral("Code")},
                                             {QStringLiteral("$orderby"), QStringLiteral("Code desc")},
                                             {QStringLiteral("$top"), QStringLiteral("1")},
                                             {QStringLiteral("$filter"), p.filter.join(QStringLiteral(" and "))}})
                                   .value(QStringLiteral("value")).toArray();
        // An empty answer still gives one row, holding a null value, which is why count() returns
        // 1 for such a query.
        sink(Row{top.isEmpty() ? QVariant() : valueText(top.first().toObject().value(QStringLiteral("Code")), Property::Text)});
        return;
    }
    // Code is requested even if the query does not select it, because forEachElement() continues
    // from it. If the query does select it, removeDuplicates() drops the second mention.
    QStringList expand, selectList{QStringLiteral("Code")};
    for (const Column& c : p.columns) {
        if (!c.navigation.isEmpty() && !expand.contains(c.navigation))
            expand << c.navigation;
        // A field of a referred element is written as a path, such as "X/Description", and its
        // navigation must also be in $expand for the nested object to arrive.
        selectList << (c.navigation.isEmpty() ? c.property.odata : c.navigation + QLatin1Char('/') + c.property.odata);
    }
    selectList.removeDuplicates();
    forEachElement(p.set, p.filter, expand, selectList, p.first, [&](const QJsonObject& o) {
        Row row;
        row.reserve(p.columns.size());
        for (const Column& c : p.columns) {
            const QJsonValue owner = c.navigation.isEmpty() ? QJsonValue(o) : o.value(c.navigation);
            // An unset reference has no nested object, so its cell becomes null instead of
            // failing. Cells follow the order of p.columns, which matches the names returned by
            // columns().
            row << (owner.isObject() ? valueText(owner.toObject().value(c.property.odata), c.property.kind) : QVariant());
        }
        sink(row);
    });
}

int ODataConnector::count(const QString& text)
{
    const Plan p = plan(text);
    if (p.maxCode)
        return 1;
    // "$count" is added after the encoding so that its slash and "$" stay literal.
    QString url = m_root + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(p.set)) + QStringLiteral("/$count");
    if (!p.filter.isEmpty())
        url += QStringLiteral("?$filter=") + QString::fromLatin1(QUrl::toPercentEncoding(p.filter.join(QStringLiteral(" and "))));
    const http::Answer a = http::get(url, m_user, m_password, m_timeoutSec);
    bool ok = false;
    const int n = QString::fromUtf8(a.body).trimmed().toInt(&ok);
    if (!a.error.isEmpty() || a.status != 200 || !ok)
        throw Error(QStringLiteral("Число строк не получено: %1").arg(a.error.isEmpty() ? QStringLiteral("HTTP %1").arg(a.status) : a.error));
    // The service counts all matches of the filter, so the query's own row limit is applied here:
    // 250 matches with a limit of 100 give 100.
    return p.first < 0 ? n : qMin(n, p.first);
}

void ODataConnector::exportCatalogue(const QString& catalogue, const QString& fileName)
{
    requireLink();
    const Entity& e = entity(catalogue);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). If a page
    // fails and an Error is thrown halfway, an existing file keeps its old contents.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Файл \"%1\" не открыт: %2").arg(fileName, file.errorString()));
    QXmlStreamWriter w(&file);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Root"));
    // With an empty select list the service returns all fields, including Code, which the paging
    // needs.
    forEachElement(kCatalogPrefix + e.catalogue, {}, {}, {}, -1, [&](const QJsonObject& o) {
        w.writeStartElement(QStringLiteral("CatalogObject.") + e.catalogue);
        for (const QString& name : e.properties) {
            const QJsonValue v = o.value(name);
            // A field absent from the answer is skipped, while a null one is written as an empty
            // element. Passing Text as the kind keeps dates in the form the server sent.
            if (!v.isUndefined())
                w.writeTextElement(name, valueText(v, Property::Text).toString());
        }
        w.writeEndElement();
    });
    w.writeEndElement();
    w.writeEndDocument();
    // Also fails if an earlier write failed, so the writes above need no checks of their own.
    if (!file.commit())
        throw Error(QStringLiteral("Файл \"%1\" не записан: %2").arg(fileName, file.errorString()));
}

} // namespace onec
