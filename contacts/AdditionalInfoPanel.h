#pragma once

#include <QWidget>

class QAction;
class QSplitterHandle;
class QToolBar;
class IMainWindow;
class ToolBarButton;
class TreeList;

// The additional-information panel under the contacts grid (pnlBottomTree):
// the current contact's two-level linked table as a tree with its own tool
// bar. The contact's linked tables are shown and edited in the card; this
// panel stays hidden, and the calls of the read-only card keep it so. Its
// height and the state of its mode buttons are kept for the next session.
class AdditionalInfoPanel : public QWidget {
    Q_OBJECT
public:
    explicit AdditionalInfoPanel(IMainWindow* main, QWidget* parent);

    TreeList* dbTreeAddInfo = nullptr;   // columns "Текст" and "Комментарий"
    QToolBar* toolBar = nullptr;
    QAction* tbAddInfo = nullptr;
    QAction* tbInfoAddTree = nullptr;
    QAction* tbDInfo = nullptr;
    QAction* spKK = nullptr;
    QAction* tbExp = nullptr;
    QAction* tbColl = nullptr;
    QAction* tbEditAddInfoTree = nullptr;
    QAction* tbReadAddInfoTree = nullptr;
    ToolBarButton* tbOpenAddInfo = nullptr;  // on the grid's tool bar, hidden
    QSplitterHandle* splTT = nullptr;      // the splitter above the panel

    // Height and button states from the settings (start-up).
    void restoreAdditionalInfoPanel();
    // Hides the panel and its splitter.
    void hideAdditionalInfoPanel();
    // The read-only card filled a contact with additional information: the
    // rights decide which buttons the panel offers; the panel stays hidden.
    void showAdditionalInfo();
    // The read-only card filled a contact without it.
    void hideAdditionalInfo();

    bool textsEditable() const { return m_editable; }

private:
    void setEditable(bool on);
    void setCollapsed(bool on);
    IMainWindow* m_main;
    bool m_editable = true;
};
