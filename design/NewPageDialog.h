#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class PageColumnRows;

// "Новая закладка": a new page with its first columns. Modal.
class NewPageDialog : public DesignDialog, public SingleWindow<NewPageDialog> {
    Q_OBJECT
public:
    explicit NewPageDialog(QWidget* parent = nullptr);
    static void run();

    void prepareOnShow();
    PageColumnRows* rows() const { return m_rows; }
    int pageNumber() const { return m_number; }
    void bbSaveClick();

private:
    QLineEdit* pageLE = nullptr;
    QComboBox* cbBitmap = nullptr;
    QCheckBox* cbVJ = nullptr;
    PageColumnRows* m_rows = nullptr;
    int m_number = 0;
};

// The 179 tab pictures, each with its number beside it.
void fillPagePictures(QComboBox* box);

