#pragma once

// The template filler on Office Open XML workbooks, internal to the
// spreadsheet library. The sheet being filled is held as its XML document
// with the rows taken out of it: the template's rows stay elements, blocks
// written in one pass stay their sources until the sheet is written, row by
// row, in one stream. TemplateFillerXlsx.cpp opens the workbook and edits
// the sheets, TemplateFillerXlsxSheet.cpp writes cells and the sheet,
// TemplateFillerXlsxStyles.cpp the cell formats, columns and the workbook part.
#include "platform/spreadsheet/TemplateFiller.h"
#include "platform/spreadsheet/TemplatePackage.h"

#include <QByteArray>
#include <QColor>
#include <QDomDocument>
#include <QString>
#include <QVariant>
#include <map>
#include <utility>
#include <vector>

namespace sheet::xlsx {

using package::Package;

QDomDocument xfParse(const QByteArray& xml, const QString& name);
void xfSetText(QDomElement e, const QString& text);
int xfCellColumn(const QDomElement& c);
QString xfArgb(const QColor& c);
QByteArray xfNumber(const QVariant& v);

// A written block: its first cell and its values.
struct XfBlock {
    int column = 0;
    int row = 0;
    RowSource source;
    int style = -1;
    bool covers(int r) const { return r >= row && r < row + source.rows; }
};

// One operation on a sheet that references elsewhere must follow.
struct XfSheetOp {
    int first = 0;
    int by = 0;         // rows moved
    QString newName;    // or a rename
};

class XlsxFiller final : public TemplateFiller {
public:
    explicit XlsxFiller(const QString& path);
    bool isOpenDocument() const override { return false; }
    int sheetCount() const override { return int(m_sheets.size()); }
    int activeSheet() const override;
    void selectSheet(int index) override;
    void renameSheet(const QString& name) override;
    void activateSheet() override;
    int style(const CellFormat& f) override { return xf(f, f.textFormat ? 49 : 0); }
    void setCell(int column, int row, const QVariant& value, int style) override;
    void writeRows(int column, int row, RowSource rows, int style) override;
    void insertRows(int row, int count, bool formatsFromAbove) override;
    void setColumnsTextFormat(int first, int last) override;
    void setColumnWidth(int column, double chars) override;
    void save() override;

private:
    struct Sheet {
        QDomElement entry;   // the sheet's element in workbook.xml
        QString path;
        QString originalName;
        std::vector<XfSheetOp> ops;
        size_t opsOnRelated = 0;   // the ops the related parts have followed
    };
    Sheet& current() { return m_sheets[size_t(m_selected)]; }
    static QString partPath(const QString& base, const QString& target);
    QByteArray partData(const QString& name) const;
    void putPart(const QString& name, QByteArray data) { m_written[name] = std::move(data); }
    static QString followOps(QString text, const Sheet& edited);

    template <typename Edit>
    void eachFormula(Edit edit);
    QDomElement rowElement(int row);
    void copyFormatsFromAbove(int row, int count);
    QDomElement cellElement(QDomElement row, int column);

    // The style a value is written with: dates need a date format.
    int valueStyle(const QVariant& value, int style);

    // How a value is stored: the cell type ("" for numbers and dates) and
    // the text of its <v>, or of its inline string.
    static QByteArray cellType(const QVariant& value);
    static QString cellText(const QVariant& value);
    static bool isEmptyValue(const QVariant& v);
    static bool keepsSpaces(const QString& t) { return !t.isEmpty() && (t.front().isSpace() || t.back().isSpace()); }
    void writeCell(QDomElement row, int column, const QVariant& value, int style);

    // A cell of a block written straight into the stream.
    void appendCell(QByteArray& out, const QByteArray& ref, const QVariant& value, int style);
    int blockStyle(const XfBlock& b, int column) const;
    QByteArray serialize(const QDomElement& e) const;
    void writeSheet();

    // The parts of the sheet placed on its rows follow the moved rows:
    // pictures and charts, notes and their shapes, tables.
    void shiftRelatedParts();

    template <typename Edit>
    void editColumns(int first, int last, Edit edit);

    // The index of a cell format in the styles part, added when missing.
    int xf(const CellFormat& f, int numFmtId);
    void finishWorkbook();

    Package m_pkg;
    QDomDocument m_book, m_rels, m_styles;
    std::vector<Sheet> m_sheets;
    int m_selected = -1;
    QDomDocument m_doc;
    QDomElement m_data;
    std::map<int, QDomElement> m_rows;
    std::vector<XfBlock> m_blocks;
    std::map<int, int> m_columnStyles;
    std::vector<std::pair<std::pair<CellFormat, int>, int>> m_xfs;
    std::map<QString, QByteArray> m_written;
};

} // namespace sheet::xlsx
