#pragma once

#include <QDialog>

class TCheckedList;

// "Удаление закладки": the ticked pages are retired (their tables keep their
// rows); a page holding rows is deleted only after its question. Modal.
class TfrmDeletePages : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDeletePages(QWidget* parent = nullptr);
    ~TfrmDeletePages() override;
    static void Execute();

    void FormShow();
    TCheckedList* list() const { return clBox; }
    void bbAppleClick();

protected:
    void done(int r) override;

private:
    TCheckedList* clBox = nullptr;
};

extern TfrmDeletePages* frmDeletePages;
