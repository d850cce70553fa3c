#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace db {
class Connection;
struct ConnectParams;
}

namespace migration {

struct SheetDef;
struct Block;

// A workbook that cannot be applied; nothing has been created.
struct WorkbookRefused {
    QString message;
};

// A configuration workbook read and checked in full: every sheet present
// with its columns, every value converted, every column name and type
// allowed. Loading it cannot fail on the workbook's account.
class ConfigurationPlan {
public:
    // Reads an .xlsx (an old .xls is converted by the spreadsheet program
    // first). `checker` is any connection of the server: column types are
    // mapped by its type helper. Raises WorkbookRefused.
    static ConfigurationPlan read(const QString& path, db::Connection& checker);

    // Loads the plan into the new database `target` is open on, inside the
    // caller's transaction, for the applying user. One `step` per sheet or
    // record kind.
    void load(db::Connection& target, int idUser, const QString& userName, const std::function<void()>& step) const;

    int steps() const { return int(m_blocks.size()); }

private:
    struct Definition {       // a column of Contacts or of a page table
        QString table;        // page table (lower case); empty for Contacts
        QString name;         // lower case
        QString type;         // the database's type
        bool identity = false;
    };
    struct Rows {
        const SheetDef* sheet = nullptr;
        const Block* block = nullptr;
        int count = 0;
        QByteArray json;      // the rows' values by target column
    };
    void loadRows(db::Connection& target, const Rows& rows, int idUser, const QString& userName) const;
    void loadContactsColumns(db::Connection& target) const;
    void loadPageTables(db::Connection& target, int idUser) const;

    std::vector<Rows> m_blocks;   // in loading order
    std::vector<Definition> m_contacts, m_pageColumns;
};

// The new company database `fullName`: a copy of the template database with
// user `userName` (his stored password `storedPassword`) as its first user
// and administrator, and the plan loaded; all in one transaction. It is built
// under newdatabase::buildingName(fullName) and takes its real name only when
// complete. On any failure what was built is dropped again (when the server
// still answers) and the error raised (db::DbError). `replaceHalf`: what a
// build cut off earlier left under the building name goes first. `server` is
// the login's connection parameters; `step` as in load, plus one for the copy
// and one for the first user.
void buildDatabase(const db::ConnectParams& server, const QString& fullName, const QString& userName,
                   const QString& storedPassword, const ConfigurationPlan& plan, const std::function<void()>& step,
                   bool replaceHalf = false);

} // namespace migration
