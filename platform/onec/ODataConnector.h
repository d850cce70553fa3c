#pragma once

#include "platform/onec/OneCConnector.h"
#include "platform/onec/OneCQuery.h"

#include <QHash>
#include <QJsonObject>

// The backend over the OData interface that 1C:Enterprise publishes for an
// infobase (<publication>/odata/standard.odata): $metadata gives the
// catalogues (Catalog_<name>) and their attributes; queries become requests
// with $select, $expand, $filter, $orderby and $top on the entity set, read a
// page at a time in the order of the codes.
namespace onec {

class ODataConnector : public Connector {
public:
    bool connect(const QString& address, const QString& user, const QString& password) override;
    void disconnect() override;
    bool connected() const override { return m_linked; }
    QString lastError() const override { return m_error; }

    QStringList catalogueNames() override;
    QList<Attribute> catalogueAttributes(const QString& catalogue) override;
    QStringList columns(const QString& text) override;
    void select(const QString& text, const RowSink& sink) override;
    int count(const QString& text) override;
    void exportCatalogue(const QString& catalogue, const QString& fileName) override;

    void setPageSize(int rows) { m_pageSize = qMax(1, rows); }
    void setTimeout(int seconds) { m_timeoutSec = qMax(1, seconds); }
    // The service root for an address: a publication's address gets
    // "/odata/standard.odata" unless it names the service already.
    static QString serviceRoot(const QString& address);

    // What the metadata says of one attribute.
    struct Property {
        enum Kind { Text, Number, Date, Boolean, Enumeration, Reference };
        QString name;        // as 1C names it in queries
        QString odata;       // the property in the answers
        QString type;        // 1C type text
        Kind kind = Text;
        QString navigation;  // Reference: the navigation property
        QString target;      // Reference: the catalogue referred to
    };
    struct Entity {
        QString catalogue;
        QList<Property> attributes;
        QStringList properties;   // every plain property, in metadata order
    };

private:
    struct Column {
        QString navigation;   // empty: the element's own property
        Property property;
    };
    struct Plan {
        QString set;
        QList<Column> columns;
        QStringList names;
        QStringList filter;
        int first = -1;
        bool maxCode = false;
    };

    void requireLink() const;
    void parseMetadata(const QByteArray& xml);
    const Entity& entity(const QString& catalogue) const;
    static const Property* attribute(const Entity& e, const QString& name);
    Plan plan(const QString& text) const;
    QJsonObject fetch(const QString& path, const QList<QPair<QString, QString>>& params) const;
    // Every element of the set in code order, a page at a time.
    void forEachElement(const QString& set, const QStringList& filter, const QStringList& expand, const QStringList& select,
                        int limit, const std::function<void(const QJsonObject&)>& fn) const;
    static QVariant valueText(const QJsonValue& v, Property::Kind kind);

    QString m_root, m_user, m_password, m_error;
    bool m_linked = false;
    int m_pageSize = 500;
    int m_timeoutSec = 60;
    QList<Entity> m_entities;
};

} // namespace onec
