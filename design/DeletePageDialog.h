#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

class CheckedList;

// "Удаление закладки": the ticked pages are retired (their tables keep their
// rows); a page holding rows is deleted only after its question. Modal.
class DeletePageDialog : public DesignDialog, public SingleWindow<DeletePageDialog> {
    Q_OBJECT
public:
    explicit DeletePageDialog(QWidget* parent = nullptr);
    static void run();

    void prepareOnShow();
    CheckedList* list() const { return clBox; }
    void bbAppleClick();

private:
    CheckedList* clBox = nullptr;
};

