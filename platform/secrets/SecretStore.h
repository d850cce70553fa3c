#pragma once

#include <QString>

namespace secrets {

// The desktop's secret store (the Secret Service of GNOME Keyring or KWallet,
// reached through QtKeychain). Every password the system remembers lives
// here, never in the settings store: the SQL role's and the login's password,
// later mail, MySQL and SSH passwords. Each call waits for the store in a
// local event loop, at most `timeoutMs`; a machine without a secret service
// answers Unavailable at once, and nothing is kept anywhere else.
class SecretStore {
public:
    enum class Status {
        Ok,
        NotFound,      // read/remove: nothing stored under the key
        Unavailable,   // no secret service, or it did not answer in time
        Failed,        // the service refused (locked, access denied...)
    };
    struct Result {
        Status status = Status::Failed;
        QString value;   // read: the secret
        QString error;   // the store's own explanation when not Ok
        bool ok() const { return status == Status::Ok; }
    };

    // `service` groups the keys of one program family in the store.
    explicit SecretStore(QString service = defaultService(), int timeoutMs = 5000);

    Result read(const QString& key) const;
    Result store(const QString& key, const QString& secret) const;
    Result remove(const QString& key) const;

    static QString defaultService();

private:
    QString m_service;
    int m_timeoutMs;
};

} // namespace secrets
