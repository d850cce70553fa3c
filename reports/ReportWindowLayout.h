#pragma once

#include <QString>

class QBoxLayout;
class QHeaderView;
class QToolButton;
class QWidget;

// Window sizes and grid layouts of the report windows, kept in the settings
// store under the window's key (the place is not kept).
namespace advreport {

// Writes the default size where a value is missing or empty, then applies
// the stored one.
void restoreFormSize(QWidget* window, const QString& key, int width = 400, int height = 500);
void saveFormSize(const QWidget* window, const QString& key);

// A grid's column layout, under the window's key with the grid's name
// appended ("frmAdvReportGridName").
void restoreGridLayout(QHeaderView* header, const QString& key);
void saveGridLayout(const QHeaderView* header, const QString& key);

// A tool button of a report window's bar: the hint is its text too.
QToolButton* toolButton(QBoxLayout* bar, QWidget* parent, const char* name, const QString& hint);

} // namespace advreport
