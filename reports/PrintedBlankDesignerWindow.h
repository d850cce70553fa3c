#pragma once

#include "shell/SingleWindow.h"
#include <QAbstractTableModel>
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class GridView;
namespace actreport { class CaptionedModel; }

// The cells of a wizard blank as the designer edits them: a copy of its
// PageReportWizard rows, written back only by "Готово".
class BlankCellsModel : public QAbstractTableModel {
public:
    struct Cell {
        qint64 id = 0;            // new rows: NextNewRowId (below 0)
        qint64 idPageReport = 0;
        int x = 0;
        int y = 0;
        QString fieldDb;
        QString fieldScreen;
    };
    enum Column { ColX, ColY, ColField, ColChoose, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;
    void setCells(QList<Cell> cells);
    const QList<Cell>& cells() const { return m_cells; }
    void append(const Cell& c);
    void removeAt(int row);
    void setCoordinate(int row, int column, int value);   // ColX or ColY
    void setField(int row, const QString& fieldDb, const QString& fieldScreen);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    QList<Cell> m_cells;
};

// "Печатные бланки": a four-page wizard over the printed blanks of the card
// pages - choose a page; add, rename, delete and choose its blanks; keep or
// replace the template file; give the blank cells (field to cell) or an SQL
// query. "Готово" writes the blank. One instance, modeless, on top.
class PrintedBlankDesignerWindow : public QWidget, public SingleWindow<PrintedBlankDesignerWindow> {
    Q_OBJECT
public:
    explicit PrintedBlankDesignerWindow(QWidget* parent = nullptr);

    // The menu command: the designer with its page list, or the message
    // that the card has no page.
    static void mmPageReportClick();

    QStackedWidget* pageControl = nullptr;   // pagePage, pageNameReport, pageTemplate, pageSqlText
    GridView* gridPage = nullptr;
    GridView* gridBlank = nullptr;
    QToolButton* tbAddBlank = nullptr;
    QToolButton* tbEditBlank = nullptr;      // "Редактировать наименование бланка"
    QToolButton* tbDeleteBlank = nullptr;    // "Удалить бланк"
    QLabel* lblNewTemplate = nullptr;        // "Новый шаблон отчета"
    QRadioButton* rbCurrentTemplate = nullptr;
    QRadioButton* rbNewTemplate = nullptr;
    QLineEdit* edFileName = nullptr;
    QToolButton* btnBrowse = nullptr;
    QRadioButton* rbWizard = nullptr;        // "Мастер бланков"
    QRadioButton* rbSql = nullptr;           // "SQL-бланк"
    GridView* gridCells = nullptr;
    QToolButton* tbAddRow = nullptr;         // "Добавить строку"
    QToolButton* tbDeleteRow = nullptr;      // "Удалить строку"
    QPlainTextEdit* memoSql = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* bbBack = nullptr;           // "Назад"
    QPushButton* bbNext = nullptr;           // "Далее"
    QPushButton* bbFinish = nullptr;         // "Готово"
    QPushButton* bbCancel = nullptr;         // "Отмена"
    BlankCellsModel* cellsModel = nullptr;
    qint64 nextNewRowId = -1;

    // Reads the pages; false when there is none.
    bool openPages();
    void bbNextClick();
    void bbBackClick();
    void bbFinishClick();
    void tbAddBlankClick();
    void tbEditBlankClick();
    void tbDeleteBlankClick();
    void tbAddRowClick();
    void tbDeleteRowClick();
    // "Выбор" of a cell row: the field list for the chosen page.
    void chooseField(int row);
    void btnHelpClick();

    int currentPageId() const;
    bool setCurrentPage(int pageId);
    qint64 currentBlankId() const;
    bool setCurrentBlank(qint64 blankId);
    int blankCount() const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QString currentPageValue(const char* column) const;
    QString currentBlankValue(const char* column) const;
    void reopenBlanks(qint64 current);
    void loadBlankContent();
    void prepareTemplatePage();
    void templateStateChanged();
    void setButtons();
    // The template file of a new template: quotes removed; false (after the
    // message) when a name is given and no such file exists.
    bool checkNewTemplate(QString* path);
    bool nameTaken(const QString& name, qint64 exceptBlank) const;

    actreport::CaptionedModel* m_pages = nullptr;
    actreport::CaptionedModel* m_blanks = nullptr;
    bool m_pagesRestored = false;
    bool m_blanksRestored = false;
};

