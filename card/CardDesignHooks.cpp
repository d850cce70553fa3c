/*
 * Gives the four static hooks their single definition; each starts as an empty std::function,
 * false when tested.
 */
#include "card/CardDesignHooks.h"

std::function<void(ContactCardWindow*, int, QPoint)> CardDesignHooks::newElement;
std::function<void(ContactCardWindow*, const QString&)> CardDesignHooks::editSqlLabel;
std::function<void(ContactCardWindow*)> CardDesignHooks::editLinkGrid;
std::function<QString(const QString&)> CardDesignHooks::chooseShapeFill;
