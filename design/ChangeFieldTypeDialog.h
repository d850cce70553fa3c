#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

class QPushButton;
class QStandardItemModel;
class QTextEdit;
class GridView;

// "Изменить тип поля": changes the type of columns of one page in place,
// keeping the data (archived as text first). Modal; opened by the page
// editor for its selected page.
class ChangeFieldTypeDialog : public DesignDialog, public SingleWindow<ChangeFieldTypeDialog> {
    Q_OBJECT
public:
    enum Column { ColId, ColField, ColFieldRus, ColStringType, ColTypeName, ColChangeType, ColumnCount };

    explicit ChangeFieldTypeDialog(const QString& pageName, QWidget* parent = nullptr);
    // Creates the window for the page when missing and shows it modally.
    static void run(const QString& pageName);

    void prepareOnShow();
    // The target type names (the catalogue without the guide and
    // nomenclature types).
    const QStringList& targetTypes() const { return m_targets; }
    int rowCount() const;
    int rowOfCaption(const QString& caption) const;
    QString cell(int row, int column) const;
    // A type picked in the "Текущий тип поля" list of the row: asks, then
    // changes; false when the pick is rejected.
    bool typePicked(int row, const QString& typeName);
    // Changes the row's column to the type of that name (no question).
    void changeType(int row, const QString& typeName);
    QString results() const;

private:
    void openList(int focusId);
    void addLine(const QString& line);

    QString m_page;
    QStringList m_targets;
    GridView* gridField = nullptr;
    QStandardItemModel* model = nullptr;
    QTextEdit* reRes = nullptr;
    QPushButton* changeButton = nullptr;
    QPushButton* bbNone = nullptr;
};

