#pragma once

#include "shell/SingleWindow.h"
#include "exchange/OneCTransferEngine.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QThread;
class QTreeWidgetItem;
class GridView;
class IconList;
class TreeList;

// "Перенос из 1С": a six-page wizard that links to a published 1C base,
// takes one catalogue, maps its attributes (and those of the catalogues it
// refers to) onto contact fields, shows the query and its first rows, takes
// the receiving folder and runs the transfer. Everything it is given is saved
// for the next run.
class OneCTransferWizard : public QDialog, public SingleWindow<OneCTransferWizard> {
    Q_OBJECT
public:
    explicit OneCTransferWizard(QWidget* parent = nullptr);
    ~OneCTransferWizard() override;

    // The main menu's entry: the window, modal.
    static void openWindow();
    // Work that waits for the 1C base runs under the wait window.
    static void runWaiting(const std::function<void()>& work);

    enum Page { pgConnect, pgCatalogue, pgMapping, pgQuery, pgFolder, pgRun };
    int page() const;

    void bbNextClick();
    void bbPriorClick();
    void bbConnectClick();
    void bbSaveXMLClick();
    void bbMoveClick();
    bool transferRunning() const { return m_thread != nullptr; }

    // The ticked catalogue; empty when none.
    QString tickedCatalogue() const;
    // The contact-field choice of an attribute node (0: none).
    QComboBox* choiceOf(QTreeWidgetItem* node) const;
    QStringList checkFieldTypes() const;
    void saveFieldMapping();
    void loadFieldMapping();
    QString buildQueryText() const;
    bool previewFirstTenRecords();
    bool saveTransferSettings();

    QLineEdit* edPath = nullptr;
    QLineEdit* edAdm = nullptr;
    QLineEdit* edPwd = nullptr;
    QPushButton* bbConnect = nullptr;
    QListWidget* cbList1c = nullptr;
    QLineEdit* edMove = nullptr;
    QLineEdit* edXmlFile = nullptr;
    QPushButton* bbSaveXML = nullptr;
    TreeList* tree1C = nullptr;
    QPlainTextEdit* memoQuery1c = nullptr;
    GridView* gridQuery = nullptr;
    TreeList* treeFolders = nullptr;
    QProgressBar* pbMove = nullptr;
    QPushButton* bbMove = nullptr;
    QPushButton* bbPrior = nullptr;
    QPushButton* bbNext = nullptr;
    QPushButton* bbExit = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int result) override;

private:
    QWidget* buildConnectPage();
    QWidget* buildCataloguePage();
    QWidget* buildMappingPage();
    QWidget* buildQueryPage();
    QWidget* buildFolderPage();
    QWidget* buildRunPage();
    void showPage(int index);
    // Writes the window's settings and releases the link (on closing).
    void keepState();
    bool leavePage();
    bool leaveConnectPage();
    bool leaveCataloguePage();
    bool leaveMappingPage();
    void leaveQueryPage();
    void catalogueItemChanged(QListWidgetItem* item);
    void fillAttributeTree(const QString& catalogue);
    void addChoice(QTreeWidgetItem* node);
    void choiceChanged(QTreeWidgetItem* node, int index);
    void fillFolderTree();
    void transferFinished(const OneCTransferEngine::TransferResult& r);

    QStackedWidget* pcPages = nullptr;
    QStandardItemModel* m_preview = nullptr;
    IconList* m_images = nullptr;
    struct FieldChoice {
        QString field;
        QString caption;
        bool guide = false;
    };
    QList<FieldChoice> m_fields;
    QThread* m_thread = nullptr;
    bool m_ticking = false;
    bool m_closeAfterRun = false;
};
