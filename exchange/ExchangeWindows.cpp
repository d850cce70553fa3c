#include "exchange/ExchangeWindows.h"

#include "shell/Swallow.h"
#include "shell/untMain.h"

void InstallExchangeWindows()
{
}
