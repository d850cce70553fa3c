/*
 * Builds the shared pieces of the import dialogs and stores the column layouts of their tree
 * lists. A dialog calls dialogFrame first, because it creates the layout that dialogButtons later
 * extends; the widgets made here belong to the dialog through Qt parenthood. saveTreeLayout and
 * restoreTreeLayout are a pair and must be given the same key.
 */
#include "exchange/MySqlWindowsKit.h"

#include "platform/registry/Registry.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMySqlWindows, "tarvix.exchange.mysqlwindows")

namespace mysqlwindows {

std::function<int(QDialog*)> runDialog = [](QDialog* dialog) { return dialog->exec(); };

void saveTreeLayout(const QTreeWidget* tree, const QString& key)
{
    // The header state is raw bytes; Base64 turns it into plain Latin-1 text that a string value
    // can hold.
    Registry(key).writeString(QStringLiteral("Layout"), QString::fromLatin1(tree->header()->saveState().toBase64()));
}

void restoreTreeLayout(QTreeWidget* tree, const QString& key)
{
    const QByteArray state = QByteArray::fromBase64(Registry(key).readString(QStringLiteral("Layout")).toLatin1());
    // With nothing saved yet the header keeps the widths and order the window gave it.
    if (!state.isEmpty())
        tree->header()->restoreState(state);
}

QPushButton* namedButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QVBoxLayout* dialogFrame(QDialog* dialog, const QString& name, const QString& title, QLabel** heading)
{
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* lay = new QVBoxLayout(dialog);
    *heading = new QLabel(dialog);
    (*heading)->setObjectName(QStringLiteral("lblHeading"));
    lay->addWidget(*heading);
    return lay;
}

void dialogButtons(QDialog* dialog, QVBoxLayout* layout, const QList<QPushButton*>& left, QPushButton** ok,
                   QPushButton** exit)
{
    // The row has no parent until addLayout hands it to the dialog's layout.
    auto* row = new QHBoxLayout;
    for (QPushButton* b : left)
        row->addWidget(b);
    row->addStretch();
    *ok = namedButton(dialog, "bbOk", QStringLiteral("Ok"));
    *exit = namedButton(dialog, "bbExit", QStringLiteral("Выход"));
    row->addWidget(*ok);
    row->addWidget(*exit);
    layout->addLayout(row);
    QObject::connect(*exit, &QPushButton::clicked, dialog, &QDialog::reject);
}

QTreeWidgetItem* rootOf(QTreeWidgetItem* node)
{
    // A null node skips the loop and comes back as null.
    while (node && node->parent())
        node = node->parent();
    return node;
}

} // namespace mysqlwindows
