#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Marks that a key exists even while it holds no value.
const QString KeyMarker = QStringLiteral("__key");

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

} // namespace

QString Registry::filePath()
{
    return defaultFolder() + QStringLiteral("/Tarvix.ini");
}

void Registry::setFolder(const QString& folder)
{
    g_folder = folder;
}

Registry::Registry(const QString& subKey)
    : m_subKey(normalise(subKey)),
      m_settings(std::make_unique<QSettings>(filePath(), QSettings::IniFormat))
{
}

Registry::~Registry() = default;

QString Registry::fullKey(const QString& name) const
{
    return m_subKey.isEmpty() ? name : m_subKey + QLatin1Char('/') + name;
}

void Registry::written()
{
    m_settings->sync();
    QFile::setPermissions(filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool Registry::valueExists(const QString& name) const
{
    return m_settings->contains(fullKey(name));
}

QString Registry::readString(const QString& name) const
{
    return m_settings->value(fullKey(name)).toString();
}

void Registry::writeString(const QString& name, const QString& value)
{
    m_settings->setValue(fullKey(name), value);
    written();
}

bool Registry::readBool(const QString& name, bool missingValue) const
{
    const QVariant v = m_settings->value(fullKey(name));
    if (!v.isValid())
        return missingValue;
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("true") || s == QLatin1String("1");
}

void Registry::writeBool(const QString& name, bool value)
{
    m_settings->setValue(fullKey(name), value);
    written();
}

int Registry::readInteger(const QString& name, bool* ok) const
{
    const QVariant v = m_settings->value(fullKey(name));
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
    m_settings->remove(fullKey(name));
    written();
}

QStringList Registry::valueNames() const
{
    m_settings->beginGroup(m_subKey);
    QStringList names = m_settings->childKeys();
    m_settings->endGroup();
    names.removeAll(KeyMarker);
    return names;
}

QStringList Registry::keyNames() const
{
    m_settings->beginGroup(m_subKey);
    const QStringList names = m_settings->childGroups();
    m_settings->endGroup();
    return names;
}

bool Registry::keyExists(const QString& child) const
{
    const QString path = fullKey(normalise(child));
    if (m_settings->contains(path + QLatin1Char('/') + KeyMarker))
        return true;
    m_settings->beginGroup(path);
    const bool any = !m_settings->childKeys().isEmpty() || !m_settings->childGroups().isEmpty();
    m_settings->endGroup();
    return any;
}

void Registry::createKey(const QString& child)
{
    m_settings->setValue(fullKey(normalise(child)) + QLatin1Char('/') + KeyMarker, QString());
    written();
}

void Registry::deleteKey(const QString& child)
{
    m_settings->remove(fullKey(normalise(child)));
    written();
}

void Registry::sync()
{
    m_settings->sync();
}
