/*
 * Shows the stock report in a grid and exports the same rows to a workbook. openWindow runs the
 * query only for a window it has just created; an existing one is raised with the rows it already
 * holds. Column 0 of the result is the position's id, which is hidden in the grid and left out of
 * the export, so sheet columns lie one to the left of model columns. The grid's colouring, the
 * count below it and the sheet's formats all rely on isBelowZero.
 */
#include "warehouse/StockReportDialog.h"
#include "shell/Environment.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
// A balance below zero stands out: its sign in red bold figures.
const QColor kBelowZero(0xC0, 0, 0);
} // namespace

StockReportDialog::StockReportDialog(db::Connection& cn, QWidget* parent) : QDialog(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("frmWarReport"));
    setWindowTitle(QStringLiteral("Остатки по складу"));
    // Closing destroys the window, so opening it again builds a new one and reads the stock
    // afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    gridAll = new GridView(this);
    gridAll->setObjectName(QStringLiteral("gridAll"));
    gridAll->setFooterVisible(true);
    model = new db::ResultModel(this);
    // The hook reads the model, which is why the model is created before it. It colours the
    // quantity cell alone, not the whole row.
    gridAll->setCellStyleHook([this](GridView::CellStyle& s) {
        if (s.sourceRow >= 0 && s.column == kolColumn() && isBelowZero(s.sourceRow)) {
            s.foreground = kBelowZero;
            s.bold = true;
        }
    });
    layout->addWidget(gridAll, 1);
    lblBelowZero = new QLabel(this);
    lblBelowZero->setObjectName(QStringLiteral("lblBelowZero"));
    lblBelowZero->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    lblBelowZero->setVisible(false);
    layout->addWidget(lblBelowZero);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bbReport = new QPushButton(QStringLiteral("Отчет"), this);
    bbReport->setObjectName(QStringLiteral("bbReport"));
    connect(bbReport, &QPushButton::clicked, this, [this] { runCommand([this] { bbReportClick(); }); });
    buttons->addWidget(bbReport);
    bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    // Wired to close() so that closeEvent runs and stores the window's place.
    connect(bbClose, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(bbClose);
    layout->addLayout(buttons);
    shared::restoreWindowPlace(this);
}

void StockReportDialog::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    QDialog::closeEvent(e);
}

void StockReportDialog::openWindow()
{
    StockReportDialog* w = instance();
    if (!w) {
        w = new StockReportDialog(session::connection(), mainWindowWidget());
        w->prepareOnShow();
    }
    w->show();
    w->raise();
}

void StockReportDialog::prepareOnShow()
{
    db::Query q(m_cn, QStringLiteral("select id_position, NamePos as \"Позиция\", KOL as \"Кол.\", Comment as \"Комментарий\", "
                                     "Reserve as \"Резерв\" from WarReport()"));
    q.open();
    model->setResult(q.result());
    gridAll->setModel(model);
    gridAll->setColumnVisible(0, false);
    int below = 0;
    // Counted over the loaded result, so this has to follow setResult. With no such rows the label
    // stays hidden.
    for (int r = 0; r < model->rowCount(); ++r)
        below += isBelowZero(r) ? 1 : 0;
    lblBelowZero->setText(QStringLiteral("Остаток ниже нуля (выдано больше, чем было на складе): %1 поз.").arg(below));
    lblBelowZero->setVisible(below > 0);
}

int StockReportDialog::kolColumn() const
{
    // The column is found by the alias given in the select of prepareOnShow; the two texts must be
    // changed together. A result without it gives -1, which callers have to handle.
    return model->columnIndex(QStringLiteral("Кол."));
}

bool StockReportDialog::isBelowZero(int row) const
{
    const int kol = kolColumn();
    // A null quantity reads as 0 and so does not count as below zero. A missing column or a row
    // out of range gives false.
    return kol >= 0 && row >= 0 && row < model->rowCount() && model->value(row, kol).toDouble() < 0;
}

void StockReportDialog::exportToFile(const QString& path) const
{
    sheet::Workbook book;
    sheet::Sheet s;
    s.name = QStringLiteral("Warehouse Table");
    // Coordinates are column, then row, both from zero: the heading takes rows 0 to 2, row 3 stays
    // empty, captions are in row 4 and data starts at row 5.
    s.setValue(0, 0, QStringLiteral("Содержимое склада"));
    s.setValue(0, 1, QStringLiteral("Дата: ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    s.setValue(0, 2, QStringLiteral("Пользователь: ") + currentUserName);
    // Cells as the tab-separated lines of the clipboard export would give them.
    auto clean = [](QString t) {
        // Trimming comes first, so line breaks at the ends vanish and only inner ones become
        // spaces. Each character is replaced singly: an inner "\r\n" leaves two spaces.
        t = t.trimmed();
        t.replace(QLatin1Char('"'), QLatin1Char('\''));
        t.replace(QLatin1Char('\t'), QLatin1Char(' '));
        t.replace(QLatin1Char('\r'), QLatin1Char(' '));
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return t;
    };
    const int columns = model->columnCount();
    int out = 0;
    for (int c = 1; c < columns; ++c)
        s.setValue(out++, 4, model->headerData(c, Qt::Horizontal).toString());
    for (int r = 0; r < model->rowCount(); ++r) {
        out = 0;
        for (int c = 1; c < columns; ++c) {
            const QVariant v = model->value(r, c);
            bool number = false;
            const double d = v.toDouble(&number);
            // Real numbers are written as numbers so the sheet can calculate with them. Text that
            // merely looks numeric, such as a comment "007", stays text and keeps its zeros; a
            // null becomes an empty text.
            if (!v.isNull() && number && v.metaType().id() != QMetaType::QString)
                s.setValue(out++, 5 + r, d);
            else
                s.setValue(out++, 5 + r, clean(v.toString()));
        }
    }
    sheet::CellFormat red;
    red.fontColor = QColor(0xFF, 0, 0);
    const int redFormat = book.formatIndex(red);
    sheet::CellFormat below;
    below.fontColor = kBelowZero;
    below.bold = true;
    const int belowFormat = book.formatIndex(below);
    for (int r = 0; r < model->rowCount(); ++r)
        if (isBelowZero(r))
            s.cellRef(kolColumn() - 1, 5 + r).format = belowFormat;
    for (int r = 0; r < 3; ++r)
        s.cellRef(0, r).format = redFormat;
    // The caption row's colour and the widths cover the columns A to the
    // letter of the grid's column count (the hidden id counted), as before.
    sheet::CellFormat caption;
    caption.background = QColor(0xFF, 0xFF, 0x99);   // colour index 36
    const int captionFormat = book.formatIndex(caption);
    const int last = columns - 1;   // "D" for the five columns of the grid
    // With five result columns last is 4, so c runs from 0 to 3, which are the four columns
    // written above.
    for (int c = 0; c < last; ++c) {
        s.cellRef(c, 4).format = captionFormat;
        s.setColumnWidth(c, sheet::charsToWidth(20));
    }
    // The list takes a copy of the sheet, so it is added only when its values, formats and widths
    // are complete.
    book.sheets << s;
    sheet::writeXlsx(book, path);
}

void StockReportDialog::bbReportClick()
{
    const QString path = spreadsheet::exportPath(windowTitle());
    // The workbook is opened by the next statement, so the file has to be written first.
    spreadsheet::writeWaiting(path, [this](const QString& path) { exportToFile(path); });
    shared::openWrittenWorkbook(path);
}
