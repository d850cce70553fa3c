#include "shell/RetiredDefaults.h"

#include "platform/registry/Registry.h"
#include "shell/Log.h"

#include <algorithm>

namespace retired {

namespace {

struct RetiredDefault {
    int retiredIn;   // the settings generation from which on it is no default
    const char* group;
    const char* name;
    const char* value;   // exactly what the older release wrote
};

// Every default that a release wrote into the settings by itself and that
// this release no longer has. A default retired later gets the next
// generation, so that settings cleared before are checked for it once more.
constexpr RetiredDefault kRetired[] = {
    {1, "Network", "DiscoveryAddress", "255.255.255.255:1434"},
    {1, "Network", "DnsFallback", "8.8.8.8"},
    {1, "Network", "ChatPort", "23571"},
    {1, "Update", "VersionPage", "https://www.tarvix-crm.example/version.html"},
    {1, "Update", "Site", "https://www.tarvix-crm.example"},
    {1, "Calculator", "Address", "https://www.tarvix-crm.example"},
    {1, "Currency", "RatesService", "https://www.cbr.ru"},
};

// The root value that says up to which generation the settings were cleared.
const QString kGenerationValue = QStringLiteral("RetiredDefaultsCleared");

int currentGeneration()
{
    int latest = 0;
    for (const RetiredDefault& d : kRetired)
        latest = std::max(latest, d.retiredIn);
    return latest;
}

} // namespace

QStringList clearOnce()
{
    QStringList cleared;
    Registry root;
    bool ok = false;
    const int done = root.readInteger(kGenerationValue, &ok);
    const int latest = currentGeneration();
    if (ok && done >= latest)
        return cleared;
    for (const RetiredDefault& d : kRetired) {
        if (ok && d.retiredIn <= done)
            continue;
        Registry key(QString::fromLatin1(d.group));
        const QString name = QString::fromLatin1(d.name);
        if (key.valueExists(name) && key.readString(name).trimmed() == QLatin1String(d.value)) {
            key.deleteValue(name);
            cleared << QString::fromLatin1(d.group) + QLatin1Char('\\') + name;
        }
    }
    root.writeInteger(kGenerationValue, latest);
    if (!cleared.isEmpty())
        qCInfo(lcShell) << "settings: defaults of an older release cleared:" << cleared.join(QStringLiteral(", "));
    return cleared;
}

} // namespace retired
