#pragma once

#include "shell/SingleWindow.h"
#include "platform/onec/OneCConnector.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace db { class Connection; struct ConnectParams; }

// The 1C transfer engine: the one link to a 1C:Enterprise base, its
// catalogues and attributes, and the transfer of the saved query's rows into
// new contacts. Created on first need, owned by the application.
class OneCTransferEngine : public QObject, public SingleWindow<OneCTransferEngine> {
    Q_OBJECT
public:
    // The engine, made on first need (instance() is the one made, if any).
    static OneCTransferEngine* shared();

    // Links to the base at `address` (the link before is released); false
    // when it cannot, the reason logged.
    bool connect1C(const QString& address, const QString& password, const QString& user);
    void release();
    bool linked() const;
    // The link; throws onec::Error when there is none.
    onec::Connector& connector();

    QStringList catalogueNames();
    QList<onec::Attribute> catalogueAttributes(const QString& catalogue);

    // The start code before any transfer.
    static QString noCode() { return QStringLiteral("000000000"); }
    static bool isPrimitiveType(const QString& type);
    static QString booleanText(const QString& text);

    struct TransferResult {
        int rows = 0;            // rows read from 1C
        bool done = false;       // the transfer was committed
        QString error;           // why it was not (nothing was written then)
        QStringList warnings;    // columns that could not be written
    };
    using Progress = std::function<void(int done, int total)>;
    // Writes every catalogue element after the saved code as a new contact of
    // the saved folder, in one transaction on a connection of its own, and
    // moves the saved code on; nothing is written when it fails. Runs on any
    // thread; a second transfer at the same time is refused.
    TransferResult transferRows(const db::ConnectParams& params, int userId, const Progress& progress);

    // One contact from one row of the query (the i-th mapping row takes the
    // i-th column); the failures of single columns go to `warnings`.
    struct Mapping {
        QString column;
        bool guide = false;
        bool boolean = false;
        QString type;   // the column's type (contactColumnType); read when empty
    };
    // Guide ids already found or added during one transfer, by field and value.
    using GuideIds = QHash<QString, int>;
    // The same for many rows at once: their contacts made in one statement,
    // their values written in one more (row by row only where it fails).
    static void writeContactRows(db::Connection& conn, int folder, int userId, const QList<Mapping>& mapping,
                                 const QList<onec::Row>& rows, QStringList* warnings, GuideIds* guides = nullptr);
    static void writeContactRow(db::Connection& conn, int folder, int userId, const QList<Mapping>& mapping,
                                const onec::Row& row, QStringList* warnings, GuideIds* guides = nullptr);
    static int guideValueId(db::Connection& conn, const QString& field, const QString& value);
    static QString contactColumnType(db::Connection& conn, const QString& column);

private:
    explicit OneCTransferEngine(QObject* parent);

    std::unique_ptr<onec::Connector> m_link;
};
