#pragma once

class TCardPageTab;

// The commands of the card's page tabs: the page tool bar, the clicks into
// page cells and the in-place edits of page rows.
class TDMContacts {
public:
    // Connects the tool bar, the clicks and the in-place edits of a page tab
    // the card has just built.
    static void bindPageTab(TCardPageTab* tab);
};
