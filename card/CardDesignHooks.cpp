#include "card/CardDesignHooks.h"

std::function<void(TfrmContacts*, int, QPoint)> CardDesignHooks::newElement;
std::function<void(TfrmContacts*, const QString&)> CardDesignHooks::editSqlLabel;
std::function<void(TfrmContacts*)> CardDesignHooks::editLinkGrid;
std::function<QString(const QString&)> CardDesignHooks::chooseShapeFill;
