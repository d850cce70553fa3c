#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <stdexcept>

// The link to a 1C:Enterprise infobase as the 1C transfer sees it: the
// catalogues of the base, their attributes with 1C type texts, and the rows of
// a query written in 1C's query language. A backend speaks to the base; the
// callers never see how.
namespace onec {

// An attribute of a catalogue and its 1C type text: "Строка", "Число",
// "Дата", "Булево", or a full metadata name ("Справочник.Банки",
// "Перечисление.ВидыКонтрагентов").
struct Attribute {
    QString name;
    QString type;
};

// A failure of the link or of a query; `what()` is the reason in the user's
// language.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& reason) : std::runtime_error(reason.toStdString()), m_reason(reason) {}
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

// Rows of a query: one value per column, a null QVariant for a null value,
// otherwise the value's text (dates "dd.MM.yyyy[ hh:mm:ss]", numbers with a
// point, booleans "True"/"False").
using Row = QVector<QVariant>;
using RowSink = std::function<void(const Row&)>;

struct QueryResult {
    QStringList columns;
    QList<Row> rows;
};

class Connector {
public:
    virtual ~Connector();

    // Links to the base; false (the reason in lastError()) when it cannot.
    // Any earlier link is released first.
    virtual bool connect(const QString& address, const QString& user, const QString& password) = 0;
    virtual void disconnect() = 0;
    virtual bool connected() const = 0;
    virtual QString lastError() const = 0;

    // Everything below needs the link and throws Error.
    virtual QStringList catalogueNames() = 0;
    virtual QList<Attribute> catalogueAttributes(const QString& catalogue) = 0;
    // The result columns of a query text, without running it.
    virtual QStringList columns(const QString& text) = 0;
    // Runs the query; every row goes to `sink` in the order of the
    // catalogue's codes. The rows arrive a page at a time, so a failure may
    // come after some rows were handed over.
    virtual void select(const QString& text, const RowSink& sink) = 0;
    // How many rows the query gives.
    virtual int count(const QString& text) = 0;
    // Writes every element of the catalogue with its attribute values as XML
    // (root element "Root") into the file.
    virtual void exportCatalogue(const QString& catalogue, const QString& fileName) = 0;

    // Runs the query and keeps at most `limit` rows (-1: all).
    QueryResult run(const QString& text, int limit = -1);
};

// The backend the client uses: the base's published OData interface.
std::unique_ptr<Connector> makeConnector();

} // namespace onec
