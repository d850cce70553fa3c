#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QTableWidget;
class QToolButton;
class QWidget;

// "Редактирование полей": the user fields of one table kind of the projects
// module. Changes stay in the window until "Применить", which writes them in
// one transaction and ends the program so that the next start builds the
// grids from the new catalogue.
class ProjectFieldsDialog : public QDialog, public SingleWindow<ProjectFieldsDialog> {
    Q_OBJECT
public:
    // A type of the type list: a field_type row or a unique type of the kind.
    struct TypeEntry {
        QString name;      // shown and stored as StringType
        int kind = 1;      // Type_Field
        QString sqlType;   // the data column's type
        bool guide = false;
    };

    ProjectFieldsDialog();

    int tableLevel = 0;         // 0 projects, 1 stages, 2 payments
    qint64 extFieldId = -1;    // the parent field shown on the child rows
    QList<qint64> deletedFieldIds;
    QList<TypeEntry> typeEntries;

    void prepareOnShow();
    void tbAddClick();
    void tbEditClick();
    void tbDeleteClick();
    // The row's type chosen in the "Тип поля" list.
    void typeChosen(int row, const QString& name);
    void cbEtClick();
    // Writes the changes; false when it stopped (nothing written).
    bool bbAppleClick();

    // Ends the program after an apply (tests replace it).
    static std::function<void()> exitProgram;
    // Chooses a guide (the guide chooser; tests replace it): the guide's
    // display name, empty when none was chosen.
    static std::function<QString()> chooseGuide;

    // The rows as shown: id, Field, StringType, GuideName, bitCurrency.
    int rowCount() const;
    qint64 rowId(int row) const;
    QString rowField(int row) const;
    QString rowType(int row) const;
    QString rowGuide(int row) const;
    bool rowCurrency(int row) const;
    void setRowField(int row, const QString& name);
    void setRowCurrency(int row, bool on);

    QToolButton *tbAdd = nullptr, *tbEdit = nullptr, *tbDelete = nullptr;
    QTableWidget* gridProjects = nullptr;
    QWidget* pnlExField = nullptr;
    QCheckBox* cbEt = nullptr;
    QComboBox* lcEt = nullptr;
    QPushButton *bbApple = nullptr, *bbNone = nullptr;

private:
    void addRow(qint64 id, const QString& field, const QString& type, const QString& guide, bool currency);
    const TypeEntry* typeOf(const QString& name) const;
    void chooseGuideFor(int row);
    QString tableKindName() const;
    QString tableName() const;
    QString parentKindName() const;
    void refreshProjectsWindow();
    bool m_filling = false;
};

// "Справочники": the guides a user may choose for a guide field.
class ProjectGuideChoiceDialog : public QDialog {
    Q_OBJECT
public:
    ProjectGuideChoiceDialog();
    QString chosen() const { return m_chosen; }
    QListWidget* list = nullptr;

private:
    void apply();
    QString m_chosen;
};

// The fields buttons of the projects window: the fields of a table kind.
void openProjectsFields(int tableKind);
