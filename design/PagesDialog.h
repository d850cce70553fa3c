#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

class QPushButton;
class QStandardItemModel;
class GridView;

// A page as the page list holds it.
struct EditedPage {
    int id = 0;
    QString name;      // the table ("PageForCont<n>")
    QString nameRus;   // the caption
    int imageInt = 0;
    QVariant bitAllShow;
};

// "Закладки": the live pages; "Изменить" or a double click opens the
// palette for the current one. Modal.
class PagesDialog : public DesignDialog, public SingleWindow<PagesDialog> {
    Q_OBJECT
public:
    explicit PagesDialog(QWidget* parent = nullptr);
    static void run();

    // Re-reads the list and moves back to the page of the same id.
    void reopenPages();
    int rowCount() const;
    QStringList captions() const;
    void setCurrentRow(int row);
    int rowOfCaption(const QString& caption) const;
    EditedPage currentPage() const;
    void bbYesClick();

private:
    GridView* gridPages = nullptr;
    QStandardItemModel* model = nullptr;
    QList<EditedPage> m_pages;
};

// "Редактор": the actions on the page selected in the page list. Each
// button opens its window modally; the bind button acts at once.
class PageEditorDialog : public QDialog, public SingleWindow<PageEditorDialog> {
    Q_OBJECT
public:
    explicit PageEditorDialog(PagesDialog* list, QWidget* parent = nullptr);

    QString bindCaption() const;
    // The bind button: asks, then binds or unbinds the page.
    void bAllShowClick();

private:
    void updateBindCaption();
    PagesDialog* m_list;
    QPushButton* bAllShow = nullptr;
};

