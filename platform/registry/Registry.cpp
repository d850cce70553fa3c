#include "platform/registry/Registry.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace registry_detail {

// The settings file of a process's keys, parsed once. Another program may
// write the same file: every key opened looks at the file's state on disk
// (one stat) and has it read again when it is not the one this process last
// read or wrote. A rename over the file (a new inode) counts as a change too.
class Store {
public:
    explicit Store(const QString& path)
        : m_path(path), m_native(QFile::encodeName(path)), m_seen(onDisk()), m_settings(path, QSettings::IniFormat)
    {
    }

    QMutex mutex;   // held around every use of settings()

    QSettings& settings() { return m_settings; }

    // Reads the file again when it changed on disk since it was last seen.
    void refresh()
    {
        const Stamp now = onDisk();
        if (now == m_seen)
            return;
        m_seen = now;   // taken before the read: a change during it is seen next time
        m_settings.sync();
    }

    // Flushes a change to the file at once (merging what another program
    // wrote meanwhile) and keeps it readable by its owner only.
    void written()
    {
        m_settings.sync();
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_seen = onDisk();
    }

    // Whether the file, as it stands on disk now, holds `text` under `key`:
    // writing it again would rewrite and flush the file for nothing. Read
    // afresh first, so that a value another program changed meanwhile is
    // still written back.
    bool holds(const QString& key, const QString& text)
    {
        refresh();
        const QVariant v = m_settings.value(key);
        return v.isValid() && v.canConvert<QString>() && v.toString() == text;
    }

    // Writes pending changes and reads what changed on disk.
    void sync()
    {
        m_seen = onDisk();
        m_settings.sync();
    }

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modified = 0;   // nanoseconds
        qint64 changed = 0;    // nanoseconds, the inode's change
        bool operator==(const Stamp&) const = default;
    };

    Stamp onDisk() const
    {
        struct stat st;
        if (::stat(m_native.constData(), &st) != 0)
            return {};
        return {true, st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    }

    const QString m_path;
    const QByteArray m_native;
    Stamp m_seen;
    QSettings m_settings;
};

} // namespace registry_detail

using registry_detail::Store;

namespace {

// Marks that a key exists even while it holds no value.
const QString keyMarker = QStringLiteral("__key");

QString g_folder;

QString normalise(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString defaultFolder()
{
    if (!g_folder.isEmpty())
        return g_folder;
    const QString env = qEnvironmentVariable("TARVIX_SETTINGS_DIR");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/DEZ Averud");
}

// The store of a file, made on the first key opened in it.
std::shared_ptr<Store> storeOf(const QString& path)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<Store>> stores;
    const QMutexLocker lock(&mutex);
    std::shared_ptr<Store>& store = stores[path];
    if (!store)
        store = std::make_shared<Store>(path);
    return store;
}

} // namespace

QString Registry::filePath()
{
    return defaultFolder() + QStringLiteral("/Tarvix.ini");
}

void Registry::setFolder(const QString& folder)
{
    g_folder = folder;
}

Registry::Registry(const QString& subKey) : m_subKey(normalise(subKey)), m_store(storeOf(filePath()))
{
    const QMutexLocker lock(&m_store->mutex);
    m_store->refresh();
}

Registry::~Registry() = default;

QString Registry::fullKey(const QString& name) const
{
    return m_subKey.isEmpty() ? name : m_subKey + QLatin1Char('/') + name;
}

bool Registry::valueExists(const QString& name) const
{
    const QMutexLocker lock(&m_store->mutex);
    return m_store->settings().contains(fullKey(name));
}

QString Registry::readString(const QString& name) const
{
    const QMutexLocker lock(&m_store->mutex);
    return m_store->settings().value(fullKey(name)).toString();
}

void Registry::writeString(const QString& name, const QString& value)
{
    const QMutexLocker lock(&m_store->mutex);
    if (m_store->holds(fullKey(name), value))
        return;
    QSettings& s = m_store->settings();
    s.setValue(fullKey(name), value);
    m_store->written();
}

bool Registry::readBool(const QString& name, bool missingValue) const
{
    const QMutexLocker lock(&m_store->mutex);
    QSettings& s = m_store->settings();
    const QVariant v = s.value(fullKey(name));
    if (!v.isValid())
        return missingValue;
    const QString text = v.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

void Registry::writeBool(const QString& name, bool value)
{
    const QMutexLocker lock(&m_store->mutex);
    if (m_store->holds(fullKey(name), value ? QStringLiteral("true") : QStringLiteral("false")))
        return;
    QSettings& s = m_store->settings();
    s.setValue(fullKey(name), value);
    m_store->written();
}

int Registry::readInteger(const QString& name, bool* ok) const
{
    const QMutexLocker lock(&m_store->mutex);
    QSettings& s = m_store->settings();
    const QVariant v = s.value(fullKey(name));
    bool good = false;
    const int n = v.isValid() ? v.toString().trimmed().toInt(&good) : 0;
    if (ok)
        *ok = good;
    return good ? n : 0;
}

void Registry::writeInteger(const QString& name, int value)
{
    writeString(name, QString::number(value));
}

void Registry::deleteValue(const QString& name)
{
    const QMutexLocker lock(&m_store->mutex);
    QSettings& s = m_store->settings();
    s.remove(fullKey(name));
    m_store->written();
}

QStringList Registry::valueNames() const
{
    const QMutexLocker lock(&m_store->mutex);
    QSettings& s = m_store->settings();
    s.beginGroup(m_subKey);
    QStringList names = s.childKeys();
    s.endGroup();
    names.removeAll(keyMarker);
    return names;
}

QStringList Registry::keyNames() const
{
    const QMutexLocker lock(&m_store->mutex);
    QSettings& s = m_store->settings();
    s.beginGroup(m_subKey);
    const QStringList names = s.childGroups();
    s.endGroup();
    return names;
}

bool Registry::keyExists(const QString& child) const
{
    const QMutexLocker lock(&m_store->mutex);
    QSettings& s = m_store->settings();
    const QString path = fullKey(normalise(child));
    if (s.contains(path + QLatin1Char('/') + keyMarker))
        return true;
    s.beginGroup(path);
    const bool any = !s.childKeys().isEmpty() || !s.childGroups().isEmpty();
    s.endGroup();
    return any;
}

void Registry::createKey(const QString& child)
{
    const QMutexLocker lock(&m_store->mutex);
    const QString marker = fullKey(normalise(child)) + QLatin1Char('/') + keyMarker;
    if (m_store->holds(marker, QString()))
        return;
    QSettings& s = m_store->settings();
    s.setValue(marker, QString());
    m_store->written();
}

void Registry::deleteKey(const QString& child)
{
    const QMutexLocker lock(&m_store->mutex);
    QSettings& s = m_store->settings();
    s.remove(fullKey(normalise(child)));
    m_store->written();
}

void Registry::sync()
{
    const QMutexLocker lock(&m_store->mutex);
    m_store->sync();
}
