/*
 * Reads the configurable outside addresses from the settings and words the message for one that is
 * not set. A table maps each Which value to its group and name, and the getters, the full list and
 * the message all go through it. Nothing is cached here: each getter call reads its setting again.
 */
#include "shell/OutsideAddresses.h"

#include "platform/registry/Registry.h"

#include <QDir>

namespace outside {

namespace {

struct Setting {
    const char* group;
    const char* name;
};

// Must keep the order of enum Which, whose value is the index in of(): Which::MakerSite is 3 and
// finds Update\Site. A new address needs an entry at the same position in both.
constexpr Setting kSettings[] = {
    {"Network", "DiscoveryAddress"}, {"Network", "DnsFallback"}, {"Update", "VersionPage"},
    {"Update", "Site"},              {"Calculator", "Address"},  {"Currency", "RatesService"},
};

const Setting& of(Which which)
{
    return kSettings[int(which)];
}

// Trimming makes a value of blanks alone empty, which callers treat as not set.
QString read(const Setting& s)
{
    return Registry(QString::fromLatin1(s.group)).readString(QString::fromLatin1(s.name)).trimmed();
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
QString ratesService() { return read(of(Which::RatesService)); }

// Only the rates service sets the third field; the others keep its default, false.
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
    const Setting& s = of(which);
    // One arg() call with all four texts replaces in a single pass, so a "%3" inside the file path
    // would stay as it is.
    return QStringLiteral("Адрес не задан: укажите его в настройках программы (%1), файл %2, раздел [%3], значение %4.")
        .arg(settingName(s), QDir::toNativeSeparators(Registry::filePath()), QString::fromLatin1(s.group),
             QString::fromLatin1(s.name));
}

} // namespace outside
