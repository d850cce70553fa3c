#pragma once

#include "exchange/MySqlImportEngine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

// One import run (inside the engine; MySqlImportEngine::importNewRecords makes one).
// Steps: 1 fetch the new source rows, 2 copy them into the transfer table,
// 3 match them to contacts, 4 write contacts, page rows and history, 5 store
// the new key. Steps 2 to 5 are one transaction of the run's connection.
class MySqlRun {
public:
    MySqlRun(MySqlImportEngine& dm, db::Connection& pg, mysql::Connection& my, const MySqlRunOptions& options);
    ~MySqlRun();
    MySqlRunResult execute();

private:
    struct Mapping {
        QString source;   // ColumnMySql
        QString target;   // ColumnCrm
        QString table;    // TableCrm
    };
    struct KeyLink {
        QString source;   // MySqlField
        QString target;   // MsSqlFieldEng
    };
    struct TargetColumn {
        QString name;      // as the catalogue has it
        QString sqlName;   // sqlserver_type_name: "datetime", "varchar" ...
        QString pgType;    // the type without modifiers, for casts
        QString regType;   // the type as regtype text and its modifier, for MySqlValueError
        int typmod = -1;
        QString fullType;  // the type with its modifier: "numeric(19,4)"
    };
    // Thrown inside a step: the text is reported as the step's failure.
    struct StepFailure {
        QString text;
    };

    bool unattended() const { return m_o.mode == MySqlRunOptions::Mode::Unattended; }
    void log(const QString& event, bool byHand);
    void report(const QString& text);
    void step(int number, bool ok);
    MySqlRunResult finish(MySqlRunResult::Status status, const QString& text = QString());
    MySqlRunResult failed(const QString& text);

    // MySqlImportEngineRun.cpp
    bool readConfig();
    bool fetch();
    void transfer();
    void copyRows(const QString& copySql);
    bool appendSourceValue(QByteArray& out, int column, mysql::Field::Kind kind, QString* why) const;
    QStringList targetsOf(const QString& sourceName) const;
    void refuse(const QString& keyValue, const QString& value, const QString& sourceName, const QString& why);
    QString sourceErrorText(const mysql::MySqlError& e);
    void rejectUnwritable();
    void match();
    bool checkBeforeWriting();
    void storeKey();
    QString sourceQuery(const QString& what) const;
    QStringList sourceParams() const;

    // MySqlImportEngineWrite.cpp: the writing of step 4.
    void write();
    void createContacts();
    void updateContacts();
    void importIntoTable(const QString& table);
    int tempMySqlFolder();
    QHash<QString, TargetColumn> targetColumns(const QString& table);
    const TargetColumn& targetColumn(const QHash<QString, TargetColumn>& columns, const QString& table,
                                     const QString& name) const;
    QString transferColumn(const QString& sourceName) const;
    bool unixTime(const QString& sourceName, const TargetColumn& target) const;
    QString valueExpr(const QString& alias, const QString& sourceName, const TargetColumn& target) const;
    QString keyExpr(const QString& alias, const KeyLink& link, const TargetColumn& target) const;

    static QString crmName(const QString& name);   // a CRM table or column, quoted

    MySqlImportEngine& m_dm;
    db::Connection& m_pg;
    mysql::Connection& m_my;
    const MySqlRunOptions& m_o;
    MySqlRunResult m_r;
    std::unique_ptr<db::Connection> m_logConn;

    QString m_database, m_table, m_key, m_start;
    QList<Mapping> m_mappings;
    QList<KeyLink> m_links;
    QStringList m_fetchColumns;
    bool m_rewrite = false;

    std::unique_ptr<mysql::Result> m_rows;
    QString m_transfer;                       // the transfer table's name
    QHash<QString, QString> m_transferNames;  // lower-case source name -> column name
    QHash<QString, QString> m_transferTypes;  // lower-case source name -> sqlserver_type_name
    int m_step = 0;
    int m_copyRefused = 0;      // source rows left out while copying (an impossible date or time)
    QString m_newContacts;      // the table of the contacts this run made (empty: none)
};
