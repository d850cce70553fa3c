#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QCloseEvent;
class TGridView;
namespace db { class ResultModel; }

// "Список фильтров": the current user's saved filters, opened in the
// constructor, started anew or deleted from here.
class TfrmListsFilter : public QWidget, public SingleWindow<TfrmListsFilter> {
    Q_OBJECT
public:
    explicit TfrmListsFilter(QWidget* parent = nullptr);

    static void Open();
    // Reads the list again for the current user; `keepRow` puts the grid back
    // on the filter that was current.
    void Reopen(bool keepRow = false);
    int CurrentFilterId() const;   // 0 without rows
    bool SetCurrentFilter(int filterId);
    int RowCount() const;

    void btnEditClick();
    void btnAddClick();
    void btnDeleteClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    TGridView* dxDBGrid = nullptr;
    db::ResultModel* m_model = nullptr;
    bool m_layoutRestored = false;
};

// "Список доступных полей для фильтров": the contact fields the user can
// use in filters, with their kinds. Read-only.
class TfrmSPFF : public QWidget, public SingleWindow<TfrmSPFF> {
    Q_OBJECT
public:
    explicit TfrmSPFF(QWidget* parent = nullptr);

    static void Open();
    int RowCount() const;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    TGridView* dxDBGrid = nullptr;
    db::ResultModel* m_model = nullptr;
    bool m_layoutRestored = false;
};

