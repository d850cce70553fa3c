#pragma once

#include "platform/db/ResultModel.h"

#include <QDialog>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include <QHash>
#include <QSet>
#include <QStringList>

class QBoxLayout;
class QCheckBox;
class QLayout;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QWidget;
class GridView;
namespace db {
class Query;
}

// A result of the users and roles windows: columns shown under captions of
// their own, and 0/1 columns shown as check boxes that a click ticks (the
// ticks stay in the model until the window stores them).
class AdminModel : public db::ResultModel {
    Q_OBJECT
public:
    using db::ResultModel::ResultModel;

    void setCaption(const QString& column, const QString& caption) { m_captions.insert(column.toLower(), caption); }
    void setCheckColumn(const QString& column) { m_checks.insert(column.toLower()); }
    bool isCheckColumn(int column) const;
    bool checked(int row, const QString& column) const;
    void setChecked(int row, const QString& column, bool on);
    // Ticks or clears the cell of a check column; false for other columns.
    bool toggle(int row, int column);
    // The row whose column holds the value, -1 when none.
    int rowOf(const QString& column, const QVariant& value) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QHash<QString, QString> m_captions;   // lower-case column -> caption
    QSet<QString> m_checks;
};

namespace adminkit {

// Runs the query and shows its rows in the model.
void fill(AdminModel* model, db::Query& q);
// Shows only these columns of the grid, in this order.
void showColumns(GridView* grid, const QStringList& columns);
// The current row's value of the column; null without a current row.
QVariant current(const GridView* grid, const AdminModel* model, const QString& column);
// Puts the grid on the row whose column holds the value; false when none does.
bool locate(GridView* grid, const AdminModel* model, const QString& column, const QVariant& value);
// A button of a window's button row.
QPushButton* button(QWidget* parent, QBoxLayout* row, const char* name, const QString& caption);
// The row of a window's two closing buttons at the right (as "Сохранить" and
// "Отмена"), added to `lay`.
std::pair<QPushButton*, QPushButton*> buttonRow(QWidget* parent, QBoxLayout* lay, const char* okName,
                                                const QString& okCaption, const char* cancelName,
                                                const QString& cancelCaption);
// A check box added to a layout.
QCheckBox* checkBox(QWidget* parent, QLayout* lay, const char* name, const QString& caption);
// A line edit of a dialog's form, with its caption and length limit.
QLineEdit* edit(QWidget* parent, QFormLayout* form, const char* name, const QString& caption, int limit);
// The parent of the users window's dialogs: that window while it is open.
QWidget* dialogParent();
// Runs a dialog's action: its refusal (the silent abort, after its message)
// leaves the dialog open; a server error is shown.
void runRefusable(const std::function<void()>& action);
// The confirmation question of the administration windows: true on OK.
bool confirm(const QString& text, const QString& caption);

} // namespace adminkit

class QComboBox;
class QPushButton;
class QTreeWidgetItem;

// A dialog of the administration windows that stores its size and place
// (shared::saveWindowPlace) when it closes.
class AdminDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

protected:
    void done(int result) override;
};

// A window of one role's rights, opened from the roles editor: the chooser
// "Группа" starts on the editor's role (found by name), loads the role it
// shows and puts the editor on it; "Сохранить" writes and closes.
class RoleRightsDialog : public AdminDialog {
    Q_OBJECT
public:
    RoleRightsDialog(const char* formName, const QString& caption, QWidget* parent);

    QComboBox* cbRole = nullptr;       // "Группа": text name, data id_role
    QVBoxLayout* body = nullptr;       // the window's own part
    QPushButton* bbSave = nullptr;     // "Сохранить"
    QPushButton* bbCancel = nullptr;   // "Отмена"
    bool loaded = false;               // a role's rows are shown

    int roleId() const;
    // Fills the chooser and loads the roles editor's role.
    void openRoles();
    void chooseRole(int idRole);
    // The role's rows; the save of the window (the caller closes on success).
    virtual void loadRole() = 0;
    virtual void saveRole() = 0;
    void bbSaveClick();
};

namespace adminkit {
// Ticks or clears a check column of a tree node and carries it through the
// tree: the node and its descendants (depth first) take the state; ticking
// also ticks every ancestor up to the root.
void propagateCheck(QTreeWidgetItem* node, int column, bool on);
// A row of a checked list as a server array: "{1,0,...}" of a column.
QString arrayOf(const AdminModel* model, const QString& column);
} // namespace adminkit
