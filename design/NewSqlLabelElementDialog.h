#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

#include <QPoint>

class QLabel;
class QPlainTextEdit;
class ContactCardWindow;

// "Sql-Метка": the query of an SQL label, a label whose text the card takes
// from the query for the contact shown. A new label is placed at the point
// the user clicked; an existing one (EditMode 1) gets its query replaced.
// Created on first use, freed on close.
class NewSqlLabelElementDialog : public NewElementDialog, public SingleWindow<NewSqlLabelElementDialog> {
    Q_OBJECT
public:
    static constexpr int maxQueryLength = 4000;

    NewSqlLabelElementDialog(ContactCardWindow* card, QWidget* parent = nullptr);

    // The card's "SQL-метка" tool: a new label at `at`.
    static void newLabelSql(ContactCardWindow* card, QPoint at);
    // The inspector's "SQL-текст": the query of the label of that name.
    static void editLabelSql(ContactCardWindow* card, const QString& componentName);

    int editMode = 0;          // 0 new element, 1 existing element
    QString labelComponentName;     // the label edited (SqlLabel2)

    void prepareOnShow();
    void bbSaveClick();

private:
    void memSqlChanged();

    QPlainTextEdit* memSql = nullptr;
    QLabel* pnlSymbol = nullptr;
    QLabel* pnlLabel = nullptr;
};

