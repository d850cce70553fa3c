#pragma once

#include <QList>
#include <QString>

// Every address outside this computer that the program may reach on its
// own: one setting each, all read here. None is set by default, so a new
// installation sends nothing off the computer; the rates service is asked
// only once the currency download is switched on as well. An address is never
// written into the settings by reading it.
namespace outside {

// Network\DiscoveryAddress: "host[:port]" (port 1434 by default) of the
// server discovery request; a broadcast only when set to a broadcast address.
QString discovery();
// Network\DnsFallback: "address[:port]" of the DNS server asked when the
// system's resolver file names none.
QString dnsFallback();
// Update\VersionPage: the page holding the newest version's number.
QString versionPage();
// Update\Site: the maker's site (downloads, lessons).
QString makerSite();
// Calculator\Address: the site the grid's calculator post goes to.
QString calculator();
// Currency\RatesService: the Central Bank's service of exchange rates.
QString ratesService();

struct Address {
    QString setting;   // "Group\Name" in the settings
    QString value;     // as the program uses it ("" when not set)
    bool onlyWhenSwitchedOn = false;   // asked only after the user switched its feature on
};
// All of the above, in the order listed.
QList<Address> all();

// The message of a window that needs an address that is not set: which
// setting to set, and in which file.
enum class Which { Discovery, DnsFallback, VersionPage, MakerSite, Calculator, RatesService };
QString notSetText(Which which);

} // namespace outside
