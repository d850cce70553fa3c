#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>
#include <functional>

class QPushButton;
class QStandardItemModel;
class GridView;

// "Редактирование полей": the contact fields the user may see with their
// types; renames them, turns a string field into a guide and a guide back
// into a string field. A conversion ends the program so that every window is
// built anew. Modeless.
class EditFieldsWindow : public QWidget, public SingleWindow<EditFieldsWindow> {
    Q_OBJECT
public:
    enum Column { ColField, ColFieldName, ColGuide, ColXType, ColNameType, ColumnCount };

    explicit EditFieldsWindow(QWidget* parent = nullptr);
    // Creates the window when missing and shows it (restored when minimised).
    static void run();
    // Ends the program after a conversion (its message was shown); tests
    // put their own in place.
    static std::function<void()> exitProgram;

    void prepareOnShow();
    // The grid's rows and the caption a row shows.
    int rowCount() const;
    QString caption(int row) const;
    void setCaption(int row, const QString& caption);
    void setCurrentRow(int row);
    int rowOfField(const QString& field) const;

    void bbSaveClick();
    void bbCreateGuideClick();
    void btnFieldClick();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QString cell(int row, int column) const;
    int currentRow() const;
    // The current row when its type code is `xtype`; otherwise -1, after
    // `refusal` when a row is current.
    int convertibleRow(int xtype, const QString& refusal) const;
    // Asks `question`; on yes closes the other windows, converts the field
    // through `routine`, says `done` and ends the program.
    static void convert(const QString& question, const QString& field, const char* routine, const QString& done);

    GridView* gridField = nullptr;
    QStandardItemModel* model = nullptr;
    QPushButton *bbSave = nullptr, *bbCreateGuide = nullptr, *btnField = nullptr, *bbClose = nullptr;
};

