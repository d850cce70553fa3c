#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <memory>

class QModelIndex;
class QPushButton;
class QTreeWidgetItem;
class ColumnMapModel;
class GridView;
class IconList;
class TreeList;

namespace db { class Connection; class ResultModel; }

// The contact picker ("Выбор контакта"): the contact folders the user may
// see, the chosen folder's contacts in the user's own columns; returns the
// contact's number and display name. One instance, hidden and reused.
class ContactPickerDialog : public QDialog, public SingleWindow<ContactPickerDialog> {
    Q_OBJECT
public:
    explicit ContactPickerDialog(QWidget* parent = nullptr);
    ~ContactPickerDialog() override;

    // The one picker, created on first use.
    static ContactPickerDialog* shared();

    int targetContactId = 0;       // id_contacts of the chosen contact; 0 until one is chosen
    QString contactName;     // its display name

    // Builds the contacts grid's columns from the user's column list.
    void buildColumns();
    // Selects a folder of the tree by id (as a click does); false when not listed.
    bool selectFolder(int idTree);
    void bbSaveClick();
    void bbCloseClick();

    // The contact's display name for the user: the value of the user's label
    // field (the guide text for a guide field), the number without one.
    static QString contactDisplayName(db::Connection& cn, int userId, int idContacts);

    TreeList* tree() const { return dbTreeList; }
    GridView* grid() const { return mainDBGridWCard; }
    db::ResultModel* contacts() const { return m_contacts; }

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prepareOnShow();
    void folderChosen(QTreeWidgetItem* node);

    db::Connection& m_cn;
    TreeList* dbTreeList = nullptr;
    GridView* mainDBGridWCard = nullptr;
    db::ResultModel* m_contacts = nullptr;
    ColumnMapModel* m_shown = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbClose = nullptr;
    bool m_open = false;      // a folder's contacts are open
    std::unique_ptr<IconList> m_images;
};

