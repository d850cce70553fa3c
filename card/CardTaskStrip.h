#pragma once

// The card's task strip ("Контакт" page): who handles the contact in the
// workflow, its show and hide kept in the settings store, and the list of
// the user's open reminders for the contact. The members live on
// ContactCardWindow (card/CardTaskStrip.cpp).
namespace taskstrip {
// The settings value that keeps the strip shown ("1") or hidden ("0").
inline constexpr const char* storedKey = "frmContacts";
inline constexpr const char* storedValue = "CheckTopMPanel";
} // namespace taskstrip
