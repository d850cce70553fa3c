#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"

class QPushButton;
class QStandardItemModel;
class TGridView;

// A page as the page list holds it.
struct TEditedPage {
    int id = 0;
    QString name;      // the table ("PageForCont<n>")
    QString nameRus;   // the caption
    int imageInt = 0;
    QVariant bitAllShow;
};

// "Закладки": the live pages; "Изменить" or a double click opens the
// palette for the current one. Modal.
class TfrmEditPages : public TDesignDialog, public SingleWindow<TfrmEditPages> {
    Q_OBJECT
public:
    explicit TfrmEditPages(QWidget* parent = nullptr);
    static void Execute();

    // Re-reads the list and moves back to the page of the same id.
    void ReopenPages();
    int rowCount() const;
    QStringList captions() const;
    void setCurrentRow(int row);
    int rowOfCaption(const QString& caption) const;
    TEditedPage currentPage() const;
    void bbYesClick();

private:
    TGridView* gridPages = nullptr;
    QStandardItemModel* model = nullptr;
    QList<TEditedPage> m_pages;
};

// "Редактор": the actions on the page selected in the page list. Each
// button opens its window modally; the bind button acts at once.
class TfrmEditPagesAdvanced : public QDialog, public SingleWindow<TfrmEditPagesAdvanced> {
    Q_OBJECT
public:
    explicit TfrmEditPagesAdvanced(TfrmEditPages* list, QWidget* parent = nullptr);

    QString bindCaption() const;
    // The bind button: asks, then binds or unbinds the page.
    void bAllShowClick();

private:
    void UpdateBindCaption();
    TfrmEditPages* m_list;
    QPushButton* bAllShow = nullptr;
};

