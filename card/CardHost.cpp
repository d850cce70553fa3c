#include "card/CardHost.h"

namespace {

// A card with no list behind it: nothing to step to, nothing to refresh.
class StandaloneHost final : public CardHost {
public:
    int stepContact(int) override { return 0; }
    bool isReadOnly(int) override { return false; }
    bool projectsVisible() override { return false; }
    void designChanged() override {}
    void refreshList() override {}
    // No value means there is no list at all, unlike -1 for a closed or empty one.
    std::optional<int> currentContactId() override { return std::nullopt; }
    bool atFirstRow() override { return false; }
    bool atLastRow() override { return false; }
    void openCurrent() override {}
    bool findContactsOpen() override { return false; }
    qint64 focusedFolderId() override { return 0; }
    void cardDeactivated() override {}
    bool reopenedAtStart() override { return false; }
    bool startupShowing() override { return false; }
};

StandaloneHost g_standalone;
CardHost* g_host = nullptr;

} // namespace

// The pointer is read on each call, so a newly installed host counts from the next call, while a
// reference taken earlier still names the old one.
CardHost& cardHost()
{
    return g_host ? *g_host : g_standalone;
}

void setCardHost(CardHost* host)
{
    g_host = host;
}
