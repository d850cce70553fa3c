#include "design/DesignWindows.h"

void InstallDesignWindows()
{
    // The property inspector and the design mode's windows.

    // The new-element dialogs.

    // The link-grid editor.
}
