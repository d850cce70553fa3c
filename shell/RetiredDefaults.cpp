#include "shell/RetiredDefaults.h"

#include "platform/registry/Registry.h"
#include "shell/Log.h"

#include <QCryptographicHash>
#include <algorithm>

namespace retired {

namespace {

struct RetiredDefault {
    int retiredIn;   // the settings generation from which on it is no default
    const char* group;
    const char* name;
    // The SHA-256 digest (hex) of exactly what the older release wrote: the
    // program keeps no outside address of its own, not even a retired one.
    const char* valueDigest;
};

// Every default that a release wrote into the settings by itself and that
// this release no longer has. A default retired later gets the next
// generation, so that settings cleared before are checked for it once more.
constexpr RetiredDefault kRetired[] = {
    // the broadcast discovery address, the public resolver, the chat port
    {1, "Network", "DiscoveryAddress", "34f08c1a113e954237f261d9f17fc02b33d280f41bbe87ac25e7cf962c7d9e84"},
    {1, "Network", "DnsFallback", "838c4c2573848f58e74332341a7ca6bc5cd86a8aec7d644137d53b4d597f10f5"},
    {1, "Network", "ChatPort", "c826a3b1e2e04bc14572bb915b2ad2239dd2b5dc9737369f519ec0d5fb18942a"},
    // the maker's version page and site, the calculator's post (the site)
    {1, "Update", "VersionPage", "1ca388e4c75e94b3e7d62fa58cdf7c72d42b1ca17d388586e0a0b71754c63517"},
    {1, "Update", "Site", "78288d8b95c4ab27f0d546969d609c2c0ec45b32dbf0a0eb385d21c827963a39"},
    {1, "Calculator", "Address", "78288d8b95c4ab27f0d546969d609c2c0ec45b32dbf0a0eb385d21c827963a39"},
    // the Central Bank's rate service
    {1, "Currency", "RatesService", "1212116af610bc4856b19dc2b3cc29f041dc8b9031fcb77ac95d8729863e4276"},
};

// The root value that says up to which generation the settings were cleared.
const QString kGenerationValue = QStringLiteral("RetiredDefaultsCleared");

QByteArray digestOf(const QString& value)
{
    return QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex();
}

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
        if (key.valueExists(name) && digestOf(key.readString(name).trimmed()) == d.valueDigest) {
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
