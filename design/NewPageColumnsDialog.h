#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"
#include <QStringList>

class QStandardItemModel;
class QToolButton;
class GridView;

// The rows of new page columns that the new-page and new-column windows
// edit: caption ("Field"), type name ("Type") and the caption of the guide
// a guide column takes its values from ("GuideString", read-only). Choosing
// the guide type opens the guide list; closing it without a choice leaves
// the type empty.
class PageColumnRows : public QWidget {
    Q_OBJECT
public:
    enum Column { ColField, ColType, ColGuide, ColumnCount };
    struct TypeEntry {
        QString sql;
        QString name;
    };

    PageColumnRows(bool advanced, const QString& plusCaption, const QString& fieldCaption, QWidget* parent);

    // The type catalogue in id order; the guide type ("1") is always there.
    void fillTypes();
    const QList<TypeEntry>& types() const { return m_types; }
    QString guideTypeName() const;
    // The name of the type a guide column is stored with (a string type).
    QString guideStoreTypeName() const;

    void tbPlusClick();
    void tbDeleteClick();
    int rowCount() const;
    QString cell(int row, int column) const;
    void setCaption(int row, const QString& caption);
    // The type choice of a row: clears its guide; the guide type asks for
    // the guide.
    void typeChosen(int row, const QString& typeName);
    void setCurrentRow(int row);
    // Two rows whose trimmed captions are equal without regard to case
    // (two empty ones too).
    bool hasDuplicates() const;
    // The first row without a caption, -1 when none; focuses its caption.
    int focusEmptyCaption();

private:
    bool m_advanced;
    GridView* grid = nullptr;
    QStandardItemModel* model = nullptr;
    QToolButton* tbPlus = nullptr;
    QToolButton* tbDelete = nullptr;
    QList<TypeEntry> m_types;
};

// "Новые поля": new columns for the page the page editor has selected.
class NewPageColumnsDialog : public DesignDialog, public SingleWindow<NewPageColumnsDialog> {
    Q_OBJECT
public:
    explicit NewPageColumnsDialog(const QString& pageName, QWidget* parent = nullptr);
    static void run(const QString& pageName);

    void prepareOnShow();
    PageColumnRows* rows() const { return m_rows; }
    void bbSaveClick();

private:
    QString m_page;
    PageColumnRows* m_rows = nullptr;
};

