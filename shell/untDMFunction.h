#pragma once

// Every unit of the helper module at once. A file includes the units it
// uses (see HelperModule.h); this header stays for those not yet switched.
#include "shell/BrowserQuery.h"
#include "shell/CardServices.h"
#include "shell/Environment.h"
#include "shell/ExchangeRates.h"
#include "shell/FilesAndFolders.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"
#include "shell/Scramblers.h"
#include "shell/SmallHelpers.h"
#include "shell/StoredLetters.h"
#include "shell/WindowSettings.h"

#include <QHash>   // which the files not yet switched had from here
