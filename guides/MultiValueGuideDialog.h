#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QToolBar;
class QTreeWidgetItem;
class GuideTreeEditor;
class GuideTreeList;
class IconList;

// The multi-value guide window: picks one or several values of a guide and
// either adds them to a contact's multi-value field (Contacts_MGuide rows) or
// writes one value's text into a cell of the card's additional information
// (Contacts_AdditionalInfo). Users with the rights maintain the guide's values
// in the same window. Created on demand by the card, shown modally, freed on
// close.
class MultiValueGuideDialog : public QDialog, public SingleWindow<MultiValueGuideDialog> {
    Q_OBJECT
public:
    explicit MultiValueGuideDialog(QWidget* parent = nullptr);
    ~MultiValueGuideDialog() override;

    // Set by the opener before showing.
    QString editedFieldName;           // the guide (MultiGuide.FieldName)
    QString fieldCaption;        // caption of the value column
    int targetContactId = 0;
    int guideValueId = 0;        // focused on opening; -1: none
    bool writesAddInfo = false;     // writes a cell of the additional information
    QString addInfoColumn;       // that cell's column ("name", "Comment2" ... "Comment8")
    int addInfoId = 0;           // and row
    bool multiSelect = true;
    // Run after values were added: the card refreshes.
    std::function<void()> onApplied;
    // Opens the import of a guide from a spreadsheet (empty while there is none).
    static std::function<void(QWidget* parent, const QString& fieldName)> openGuideImport;

    enum Column { colId, colValue };

    GuideTreeList* dbTree = nullptr;
    QWidget* pnlToolbar = nullptr;
    QToolBar* tbGuide = nullptr;
    QAction *tbPlus = nullptr, *tbPlusEnter = nullptr, *tbEdit = nullptr, *tbDelete = nullptr, *tbBack = nullptr,
            *tbSeparator = nullptr, *tbRefresh = nullptr, *sbLoadGuide = nullptr;
    QMenu* pmGuide = nullptr;
    QAction *addValueAction = nullptr, *addChildValueAction = nullptr, *editValueAction = nullptr, *deleteValueAction = nullptr, *levelUpAction = nullptr, *refreshTreeAction = nullptr;
    QPushButton* bbShow = nullptr;
    QPushButton* bbClose = nullptr;
    GuideTreeEditor* editor() const { return m_editor; }

    void prepareOnShow();
    void bbShowClick();
    void tbRefreshClick();
    QTreeWidgetItem* nodeOf(int id) const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildWindow();
    void loadGuide();
    QString guideType() const;

    GuideTreeEditor* m_editor = nullptr;
    IconList* m_images = nullptr;
    bool m_toolbarShown = false;
};
