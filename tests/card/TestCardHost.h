#pragma once

#include "card/CardHost.h"

#include <functional>

// The tests' own host of the card: each answer comes from the function a
// test sets, or is the stand-alone card's when none is set.
class TestCardHost final : public CardHost {
public:
    std::function<int(int step)> onStepContact;
    std::function<bool(int idContacts)> onIsReadOnly;
    std::function<void()> onDesignChanged;
    std::function<void()> onRefreshList;
    std::function<int()> onCurrentContactId;
    std::function<bool()> onAtFirstRow;
    std::function<bool()> onAtLastRow;
    std::function<void()> onCardDeactivated;

    int stepContact(int step) override { return onStepContact ? onStepContact(step) : 0; }
    bool isReadOnly(int idContacts) override { return onIsReadOnly && onIsReadOnly(idContacts); }
    bool projectsVisible() override { return false; }
    bool taskPanel = false;   // the contacts-tasks command is there
    bool taskPanelAllowed() override { return taskPanel; }
    void designChanged() override
    {
        if (onDesignChanged)
            onDesignChanged();
    }
    void refreshList() override
    {
        if (onRefreshList)
            onRefreshList();
    }
    std::optional<int> currentContactId() override
    {
        return onCurrentContactId ? std::optional<int>(onCurrentContactId()) : std::nullopt;
    }
    bool atFirstRow() override { return onAtFirstRow && onAtFirstRow(); }
    bool atLastRow() override { return onAtLastRow && onAtLastRow(); }
    void openCurrent() override {}
    bool findContactsOpen() override { return false; }
    qint64 focusedFolderId() override { return 0; }
    void cardDeactivated() override
    {
        if (onCardDeactivated)
            onCardDeactivated();
    }
    bool reopenedAtStart() override { return false; }
    bool startup = false;   // the start-up is showing the card
    bool startupShowing() override { return startup; }
};
