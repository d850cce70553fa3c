#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QBoxLayout;
class QComboBox;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class ColumnMapModel;
class GridView;
class IconList;
class TreeList;

namespace db { class Connection; class Query; class ResultModel; }

namespace warehouse {
// A button of a window's bar, without the default-button behaviour.
QPushButton* barButton(QWidget* parent, QBoxLayout* bar, const QString& name, const QString& text);
// Fills a tree from the rows of an open query: a node per row with the texts
// `texts` makes of it, under the node whose `idColumn` is the row's
// `parentColumn` (at the top when there is none).
void fillTree(QTreeWidget* tree, db::Query& q, const QString& idColumn, const QString& parentColumn,
              const std::function<QStringList(db::Query&)>& texts);
} // namespace warehouse

// How a user sees contacts named in the warehouse lists: as every window
// names them (the server's ContactTitleSql: his naming field, else his title
// field, else the first text field, a guide field as its text, "№ " and the
// number where the contact has none).
struct WarehouseContactField {
    static WarehouseContactField read(db::Connection& cn, int userId);
    // The SQL expression of the display value of the contacts row aliased
    // as `alias` (text, NULL without a contact); read once a statement, so a
    // list names all its rows in its one read.
    QString expression(const QString& alias) const;
    // The display value of one contact; empty when none or not positive.
    QString displayOf(db::Connection& cn, int idContacts) const;

private:
    db::Connection* m_cn = nullptr;
    int m_userId = 0;
};

// The contact picker of the stock card and the reserve editor: the contact
// folders the user's rights list (a folder the user may open marked), the
// chosen folder's contacts in the user's own columns, and, when asked for,
// the quick search with its history in the settings store.
class WarehousePicker : public QWidget {
    Q_OBJECT
public:
    // `registryKey`: where the tree width, the grid layout and the search
    // history are kept.
    WarehousePicker(db::Connection& cn, const QString& registryKey, const QString& gridName, bool quickSearch,
                     QWidget* parent = nullptr);
    ~WarehousePicker() override;

    // Builds the contacts grid's columns from the user's column settings.
    void buildContactGrid();
    // Opens the folder tree for the current user.
    void openTree();
    // Stores the layouts, the tree width and the history.
    void storeSettings() const;

    // "Быстрый поиск" and "Поиск далее (F3)".
    void quickFind();
    void findNext();
    // Goes to a folder found by the search; false (with the message) when
    // the user may not open it.
    bool selectFoundFolder(int idTree);
    void selectFoundContact(int idContacts);
    void rememberFindMask(const QString& mask);
    const QStringList& history() const { return m_history; }

    // The contact of the grid's current row; 0 when none.
    int currentContact() const;

    TreeList* dbTreeList = nullptr;
    GridView* grid = nullptr;
    QComboBox* cbFind = nullptr;
    QPushButton* bbFind = nullptr;
    QPushButton* bbFindNext = nullptr;
    db::ResultModel* contacts = nullptr;

signals:
    // A contact was chosen by a double click.
    void contactChosen(int idContacts);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void folderChosen(QTreeWidgetItem* node);
    void goToFound();
    void restyleCombo();

    db::Connection& m_cn;
    QString m_key;
    QString m_gridName;
    QSplitter* m_split = nullptr;
    ColumnMapModel* m_shown = nullptr;
    std::unique_ptr<IconList> m_images;
    QStringList m_history;
    QList<QPair<int, int>> m_found;   // (id_tree, id_contacts)
    int m_foundPos = 0;
};
