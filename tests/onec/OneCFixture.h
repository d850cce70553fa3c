#pragma once

#include "exchange/OneCTransferEngine.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/support/ServerTether.h"

#include <QProcess>
#include <QStringList>
#include <memory>

class OneCTransferWizard;
class QTreeWidgetItem;

// The published 1C base of the tests (odata_fixture.py) on 127.0.0.1:
// catalogues "Банки" and "Контрагенты", user "Админ", password "secret".
class OneCBase {
public:
    explicit OneCBase(const QString& mode = QString());
    ~OneCBase();
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/base").arg(port); }

    QProcess process;
    int port = 0;
    peers::ServerTether tether;
};

// The contacts workspace with the 1C base beside it and two further contact
// fields: Edit4 "Оборот" (float) and Edit5 "Активен" (int).
class OneCTest : public WorkspaceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Links the engine to the base.
    void link(OneCBase& base);
    // The transfer's saved settings as the wizard leaves them.
    void saveSettings(const QString& query, int folder, const QList<QStringList>& fields,
                      const QString& code = QStringLiteral("000000000"));
    OneCTransferEngine::TransferResult transfer();
    int contactsIn(int folder) { return count(QStringLiteral("select count(*) from linksTreeContacts where id_tree = %1").arg(folder)); }
    int count(const QString& sql) { return scalar(sql).toInt(); }

    // The wizard on the base, shown.
    OneCTransferWizard* openWizard(OneCBase& base);
    void next(int expectedPage);
    QTreeWidgetItem* attribute(const QString& path) const;
    using WorkspaceTest::choose;
    void choose(const QString& path, const QString& caption);

    std::unique_ptr<OneCBase> base;
    OneCTransferWizard* wizard = nullptr;
};

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
