#pragma once

#include "shell/SingleWindow.h"
#include "platform/db/ResultModel.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QSplitter;
class GridView;
namespace db { class Connection; }

// The search statement of the duplicates window: the contacts that share the
// values of every chosen field with at least one other contact, none of the
// values empty (texts compared without regard to case and trailing blanks),
// and, for the linked-table columns chosen, the contacts whose linked rows
// repeat. `fields` and `shown` are Contacts columns; only names of contact
// fields (Field_Name) that are columns of Contacts are used, quoted; a guide
// field is shown as its guide text in a column "#" + field. The result comes
// in contact order with the columns in alphabetical order; with linked
// columns a last column LT says which part found the contact. Empty when no
// usable field is chosen.
QString buildDuplicateStatement(db::Connection& conn, const QStringList& fields, const QStringList& shown,
                             const QStringList& linkedTop, const QStringList& linkedNested);

// The result rows with the fields' display names as captions.
class DuplicateSearchModel : public db::ResultModel {
    Q_OBJECT
public:
    using db::ResultModel::ResultModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<QString, QString> captions;   // lower-case column -> caption
};

// "Поиск дубликатов": finds contacts sharing the values of the ticked fields,
// leads to them in the main window and deletes them completely. One
// instance, modeless, stays on top.
class DuplicateSearchWindow : public QWidget, public SingleWindow<DuplicateSearchWindow> {
    Q_OBJECT
public:
    explicit DuplicateSearchWindow(QWidget* parent = nullptr);
    static void run();

    QListWidget* lvListView = nullptr;   // the candidates, with check boxes
    QLabel* pnlRes = nullptr;            // "Отмеченные поля: ..."
    QPushButton* bbSave = nullptr;       // "Поиск"
    GridView* gridRes = nullptr;
    DuplicateSearchModel* resModel = nullptr;
    QMenu* pmRes = nullptr;              // "Удалить контакт полностью"
    QSplitter* splTop = nullptr;

    void prepareOnShow();
    void bbSaveClick();
    void gridResDblClick();
    void delCardClick();
    // A column's display name ("#" before a guide field's name dropped).
    static QString fieldCaption(const QString& column);
    // The item of that caption; nullptr when none.
    QListWidgetItem* item(const QString& caption) const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void listChanged();
    QStringList m_fields;      // column names of the field items, in list order
    QStringList m_shownExtra;
    bool m_filling = false;
};

