#include "shell/OutsideAddresses.h"

#include "platform/registry/Registry.h"

namespace outside {

namespace {

struct Setting {
    const char* group;
    const char* name;
    // What the program itself once wrote there as its default: a value that
    // is exactly this was never chosen by anyone and counts as not set.
    const char* formerDefault;
};

constexpr Setting kSettings[] = {
    {"Network", "DiscoveryAddress", "255.255.255.255:1434"},
    {"Network", "DnsFallback", "8.8.8.8"},
    {"Update", "VersionPage", "https://www.tarvix-crm.example/version.html"},
    {"Update", "Site", "https://www.tarvix-crm.example"},
    {"Calculator", "Address", "https://www.tarvix-crm.example"},
    {"Currency", "RatesService", nullptr},
};

const Setting& of(Which which)
{
    return kSettings[int(which)];
}

QString read(const Setting& s, const QString& defaultValue = QString())
{
    Registry reg(QString::fromLatin1(s.group));
    const QString name = QString::fromLatin1(s.name);
    const QString value = reg.readString(name).trimmed();
    if (s.formerDefault && value == QLatin1String(s.formerDefault)) {
        reg.deleteValue(name);
        return defaultValue;
    }
    return value.isEmpty() ? defaultValue : value;
}

QString settingName(const Setting& s)
{
    return QString::fromLatin1(s.group) + QLatin1Char('\\') + QString::fromLatin1(s.name);
}

} // namespace

QString discovery() { return read(of(Which::Discovery)); }
QString dnsFallback() { return read(of(Which::DnsFallback)); }
QString versionPage() { return read(of(Which::VersionPage)); }
QString makerSite() { return read(of(Which::MakerSite)); }
QString calculator() { return read(of(Which::Calculator)); }
QString ratesService() { return read(of(Which::RatesService), QStringLiteral("https://www.cbr.ru")); }

QList<Address> all()
{
    return {
        {settingName(of(Which::Discovery)), discovery()},
        {settingName(of(Which::DnsFallback)), dnsFallback()},
        {settingName(of(Which::VersionPage)), versionPage()},
        {settingName(of(Which::MakerSite)), makerSite()},
        {settingName(of(Which::Calculator)), calculator()},
        {settingName(of(Which::RatesService)), ratesService(), true},
    };
}

QString notSetText(Which which)
{
    return QStringLiteral("Адрес не задан: укажите его в настройках программы (%1).").arg(settingName(of(which)));
}

} // namespace outside
