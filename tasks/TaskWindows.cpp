#include "tasks/TaskWindows.h"

void InstallTaskWindows()
{
}
