#pragma once

#include "platform/spreadsheet/Workbook.h"

#include <QColor>
#include <QString>
#include <QVariant>
#include <memory>

// The spreadsheet object model the exporters use: a document, its sheets,
// cells and ranges, with the names the exporters have always called. There is
// no automation server: the document is a workbook held in memory, saved as a
// file (.ods or .xlsx) and handed to the desktop's spreadsheet program.
//
// Binding rule kept from the automation wrappers: a parent owns one instance
// of each child wrapper and rebinds it on every getter call, so a returned
// wrapper is valid until the next call of the same getter on the same parent.
// Colours are passed as stored values (0x00BBGGRR).

class OOCalc;
class OOCalcSheet;

class OOCharProperties {
public:
    void setCharColor(int bgr);
    void setCharHeight(int points);
    void setCharWeight(int weight);    // 150 and above: bold
    void setCharPosture(int posture);  // 2: italic

private:
    friend class OOBaseCell;
    template <typename F> void apply(F change);
    OOCalc* m_doc = nullptr;
    int m_sheet = 0, m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

class OOBaseCell {
public:
    virtual ~OOBaseCell() = default;
    virtual void clear();
    OOCharProperties* charProperties();

protected:
    friend class OOCalcSheet;
    void bind(OOCalc* doc, int sheet, int left, int top, int right, int bottom);
    template <typename F> void applyFormat(F change);
    sheet::Sheet& sheetRef() const;

    OOCalc* m_doc = nullptr;
    int m_sheet = 0, m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    OOCharProperties m_char;
};

class OOCalcBaseCell : public OOBaseCell {
public:
    void setCellBackColor(int bgr);
    // 0 standard, 1 left, 2 center, 3 right
    void setHoriJustify(int value);
    void rangeAddress(int& sheet, int& startColumn, int& startRow, int& endColumn, int& endRow) const;
};

class OOCalcCell : public OOCalcBaseCell {
public:
    void setString(const QString& text);
};

class OOCalcCellRange : public OOCalcBaseCell {
public:
    // Rows of values matching the range's size exactly.
    void setDataArray(const QList<QVariantList>& rows);
};

class OOCalcColumn {
public:
    void setWidth(int hundredthsMm);

private:
    friend class OOCalcColumns;
    OOCalc* m_doc = nullptr;
    int m_sheet = 0, m_index = 0;
};

class OOCalcColumns {
public:
    OOCalcColumn* byIndex(int n);

private:
    friend class OOCalcSheet;
    OOCalc* m_doc = nullptr;
    int m_sheet = 0;
    OOCalcColumn m_column;
};

class OOCalcRows {
public:
    void insertByIndex(int index, int count);

private:
    friend class OOCalcSheet;
    OOCalc* m_doc = nullptr;
    int m_sheet = 0;
};

class OOCalcSheet {
public:
    void clear();
    OOCalcColumns* columns();
    OOCalcRows* rows();
    OOCalcCell* cellByPosition(int column, int row);
    // "B3"; a range name ("A1:B2") raises "Try to return CellRange, expect Cell.".
    OOCalcCell* cellByName(const QString& name);
    OOCalcCellRange* cellRangeByPosition(int left, int top, int right, int bottom);
    int index() const { return m_sheet; }

private:
    friend class OOCalcSheets;
    OOCalc* m_doc = nullptr;
    int m_sheet = 0;
    OOCalcColumns m_columns;
    OOCalcRows m_rows;
    OOCalcCell m_cell;
    OOCalcCellRange m_range;
};

class OOCalcSheets {
public:
    void clear();
    OOCalcSheet* byIndex(int n);
    OOCalcSheet* activeSheet();
    int count() const;

private:
    friend class OOCalc;
    OOCalc* m_doc = nullptr;
    OOCalcSheet m_sheet;
};

class OfficeSuiteDocument {
public:
    virtual ~OfficeSuiteDocument();

    virtual void clear();
    // No URL: a new document. With a URL (or a path): that file; flags bit 0
    // hidden, bit 1 as template (it keeps no file name), bit 2 read-only. A
    // file already open in this program is bound again instead of loaded.
    virtual void open(const QString& url = QString(), int flags = 0, int macroMode = 0);
    // Returns the file name written.
    virtual QString saveAs(const QString& fileName, const QString& format = QString()) = 0;
    // Needs the spreadsheet program to convert the document.
    virtual QString exportPdf(const QString& fileName);

    // The file layer needs no server: connecting always succeeds.
    void connect(bool active);
    bool isConnected() const { return m_connected; }
    bool hasDocument() const { return bool(m_book); }

    // Saves the document into a temporary file and opens it in the desktop's
    // spreadsheet program (the document "stays open for the user").
    QString openInDesktopApp();

    static QString convertToUrl(const QString& fileName);
    static QString fileNameFromUrl(const QString& url);

protected:
    OfficeSuiteDocument(const QString& newDocumentUrl, const QString& kind);
    QString m_newDocumentUrl;
    QString m_kind;
    bool m_connected = false;
    std::shared_ptr<sheet::Workbook> m_book;
    QString m_fileName;   // the document's file; empty for a new one
};

class OOCalc : public OfficeSuiteDocument {
public:
    OOCalc();
    ~OOCalc() override;

    void clear() override;
    void open(const QString& url = QString(), int flags = 0, int macroMode = 0) override;
    QString saveAs(const QString& fileName, const QString& format = QString()) override;
    OOCalcSheets* sheets();

    // The name and filter saveAs uses for a name and format.
    struct SaveTarget {
        QString fileName;
        QString filter;   // "calc8" or "MS Excel 97"
    };
    static SaveTarget saveTarget(const QString& fileName, const QString& format);

    sheet::Workbook& workbook();

private:
    OOCalcSheets m_sheets;
};
