#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QCloseEvent;
class GridView;
namespace db { class ResultModel; }

// "Список фильтров": the current user's saved filters, opened in the
// constructor, started anew or deleted from here.
class FilterListWindow : public QWidget, public SingleWindow<FilterListWindow> {
    Q_OBJECT
public:
    explicit FilterListWindow(QWidget* parent = nullptr);

    static void openWindow();
    // Reads the list again for the current user; `keepRow` puts the grid back
    // on the filter that was current.
    void reopenList(bool keepRow = false);
    int currentFilterId() const;   // 0 without rows
    bool setCurrentFilter(int filterId);
    int rowCount() const;

    void btnEditClick();
    void btnAddClick();
    void btnDeleteClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    GridView* listGrid = nullptr;
    db::ResultModel* m_model = nullptr;
    bool m_layoutRestored = false;
};

// "Список доступных полей для фильтров": the contact fields the user can
// use in filters, with their kinds. Read-only.
class FilterFieldListWindow : public QWidget, public SingleWindow<FilterFieldListWindow> {
    Q_OBJECT
public:
    explicit FilterFieldListWindow(QWidget* parent = nullptr);

    static void openWindow();
    int rowCount() const;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    GridView* listGrid = nullptr;
    db::ResultModel* m_model = nullptr;
    bool m_layoutRestored = false;
};

