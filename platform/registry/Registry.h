#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace registry_detail {
class Store;
}

// The per-user settings store shared by Tarvix CRM and Tarvix Update: the key
// \SOFTWARE\DEZ Averud\ and its subkeys. One QSettings file holds it; subkeys
// are groups ("frmPassword", "ReopenTask", "frmMain\\mainDBGrid").
//
// A value that was never written is "missing"; one written empty is "empty";
// valueExists() tells them apart. Booleans are kept as booleans; flags the
// system keeps as "1"/"0" strings stay strings. The file is readable by its
// owner only, since it holds scrambled credentials.
//
// The file is parsed once a process and kept; a key opened later reads it
// again only when the file changed on disk since this process last read or
// wrote it (another program wrote it). Every write reaches the file at once.
class Registry {
public:
    // subKey: below the root key; both '\\' and '/' separate levels.
    explicit Registry(const QString& subKey = QString());
    ~Registry();

    const QString& subKey() const { return m_subKey; }

    bool valueExists(const QString& name) const;
    QString readString(const QString& name) const;              // missing: ""
    void writeString(const QString& name, const QString& value);
    bool readBool(const QString& name, bool missingValue = false) const;
    void writeBool(const QString& name, bool value);
    // Integers are stored as decimal strings; ok is false when missing or not a number.
    int readInteger(const QString& name, bool* ok = nullptr) const;
    void writeInteger(const QString& name, int value);
    void deleteValue(const QString& name);
    QStringList valueNames() const;

    // Subkeys of this key.
    QStringList keyNames() const;   // in key order
    bool keyExists(const QString& child) const;
    void createKey(const QString& child);
    void deleteKey(const QString& child);

    void sync();

    // Where the store lives; tests point it at a folder of their own.
    static QString filePath();
    static void setFolder(const QString& folder);

private:
    QString fullKey(const QString& name) const;

    QString m_subKey;
    std::shared_ptr<registry_detail::Store> m_store;   // the file's, shared by the process's keys
};
