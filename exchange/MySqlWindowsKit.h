#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <functional>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class QTreeWidget;
class QTreeWidgetItem;

// What the windows of the MySQL import share: their logging category, the
// modal run of their dialogs (a test answers them in place of a person) and
// the column layout of their tree lists in the settings store.
Q_DECLARE_LOGGING_CATEGORY(lcMySqlWindows)

namespace mysqlwindows {

// The columns of the wizard's mapping list ("Столбец-источник данных MySql",
// "Столбец-приемник данных CRM", then the hidden target table, target
// column, guide flag "0"/"1" and guide name) and of its key-link list
// ("Столбец MySql", "Равный столбец MS SQL", the hidden contact column).
enum MappingColumn { MapSource, MapCaption, MapTable, MapColumn, MapGuide, MapGuideName, MapColumnCount };
enum LinkColumn { LinkSource, LinkCaption, LinkField, LinkColumnCount };

// Shows a dialog modally; its result. Tests replace it.
extern std::function<int(QDialog*)> runDialog;

// The header of a tree list (widths, order, hidden columns) under
// \SOFTWARE\DEZ Averud\<key>, value "Layout".
void saveTreeLayout(const QTreeWidget* tree, const QString& key);
void restoreTreeLayout(QTreeWidget* tree, const QString& key);

// A push button with its object name.
QPushButton* namedButton(QWidget* parent, const char* name, const QString& caption);
// The frame of a mapping dialog: on top, modal, freed when closed, its
// heading label first in the layout it returns.
QVBoxLayout* dialogFrame(QDialog* dialog, const QString& name, const QString& title, QLabel** heading);
// The dialog's bottom row: the buttons before the gap (left), then "Ok"
// and "Выход", which rejects the dialog.
void dialogButtons(QDialog* dialog, QVBoxLayout* layout, const QList<QPushButton*>& left, QPushButton** ok,
                   QPushButton** exit);

// The node's top-level ancestor (the node itself at the top).
QTreeWidgetItem* rootOf(QTreeWidgetItem* node);

} // namespace mysqlwindows
