#pragma once

#include "tests/support/ServerTether.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

// A base folder of the private server of its own under /tmp; the private
// server runs as postgres when the tests run as root, so the folder is open
// to it. A server left running there by a killed test goes with the folder.
class PrivateBase : public QTemporaryDir {
public:
    PrivateBase()
        : QTemporaryDir(QStringLiteral("/tmp/tarvix-private-XXXXXX")),
          m_tether(peers::stopPostgresScript(path() + QStringLiteral("/pgdata")) + peers::removeScript(path()))
    {
    }

private:
    peers::ServerTether m_tether;
};

inline std::unique_ptr<PrivateBase> privateBase()
{
    auto base = std::make_unique<PrivateBase>();
    if (base->isValid() && geteuid() == 0)
        QFile::setPermissions(base->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                | QFileDevice::WriteOther);
    return base;
}
