#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

class TCheckedList;

// "Удаление закладки": the ticked pages are retired (their tables keep their
// rows); a page holding rows is deleted only after its question. Modal.
class TfrmDeletePages : public TDesignDialog, public SingleWindow<TfrmDeletePages> {
    Q_OBJECT
public:
    explicit TfrmDeletePages(QWidget* parent = nullptr);
    static void Execute();

    void FormShow();
    TCheckedList* list() const { return clBox; }
    void bbAppleClick();

private:
    TCheckedList* clBox = nullptr;
};

