#include "card/untDMContacts.h"

void TDMContacts::bindPageTab(TCardPageTab* tab)
{
    (void)tab;
}
