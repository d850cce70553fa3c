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

class TOOCalc;
class TOOCalcSheet;

class TOOCharProperties {
public:
    void SetCharColor(int bgr);
    void SetCharHeight(int points);
    void SetCharWeight(int weight);    // 150 and above: bold
    void SetCharPosture(int posture);  // 2: italic

private:
    friend class TOOBaseCell;
    template <typename F> void apply(F change);
    TOOCalc* m_doc = nullptr;
    int m_sheet = 0, m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

class TOOBaseCell {
public:
    virtual ~TOOBaseCell() = default;
    virtual void Clear();
    TOOCharProperties* GetCharProperties();

protected:
    friend class TOOCalcSheet;
    void bind(TOOCalc* doc, int sheet, int left, int top, int right, int bottom);
    template <typename F> void applyFormat(F change);
    sheet::Sheet& sheetRef() const;

    TOOCalc* m_doc = nullptr;
    int m_sheet = 0, m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    TOOCharProperties m_char;
};

class TOOCalcBaseCell : public TOOBaseCell {
public:
    void SetCellBackColor(int bgr);
    // 0 standard, 1 left, 2 center, 3 right
    void SetHoriJustify(int value);
    void GetRangeAddress(int& sheet, int& startColumn, int& startRow, int& endColumn, int& endRow) const;
};

class TOOCalcCell : public TOOCalcBaseCell {
public:
    void SetString(const QString& text);
};

class TOOCalcCellRange : public TOOCalcBaseCell {
public:
    // Rows of values matching the range's size exactly.
    void SetDataArray(const QList<QVariantList>& rows);
};

class TOOCalcColumn {
public:
    void SetWidth(int hundredthsMm);

private:
    friend class TOOCalcColumns;
    TOOCalc* m_doc = nullptr;
    int m_sheet = 0, m_index = 0;
};

class TOOCalcColumns {
public:
    TOOCalcColumn* GetByIndex(int n);

private:
    friend class TOOCalcSheet;
    TOOCalc* m_doc = nullptr;
    int m_sheet = 0;
    TOOCalcColumn m_column;
};

class TOOCalcRows {
public:
    void InsertByIndex(int index, int count);

private:
    friend class TOOCalcSheet;
    TOOCalc* m_doc = nullptr;
    int m_sheet = 0;
};

class TOOCalcSheet {
public:
    void Clear();
    TOOCalcColumns* GetColumns();
    TOOCalcRows* GetRows();
    TOOCalcCell* GetCellByPosition(int column, int row);
    // "B3"; a range name ("A1:B2") raises "Try to return CellRange, expect Cell.".
    TOOCalcCell* GetCellByName(const QString& name);
    TOOCalcCellRange* GetCellRangeByPosition(int left, int top, int right, int bottom);
    int index() const { return m_sheet; }

private:
    friend class TOOCalcSheets;
    TOOCalc* m_doc = nullptr;
    int m_sheet = 0;
    TOOCalcColumns m_columns;
    TOOCalcRows m_rows;
    TOOCalcCell m_cell;
    TOOCalcCellRange m_range;
};

class TOOCalcSheets {
public:
    void Clear();
    TOOCalcSheet* GetByIndex(int n);
    TOOCalcSheet* GetActiveSheet();
    int Count() const;

private:
    friend class TOOCalc;
    TOOCalc* m_doc = nullptr;
    TOOCalcSheet m_sheet;
};

class TOpenOffice {
public:
    virtual ~TOpenOffice();

    virtual void Clear();
    // No URL: a new document. With a URL (or a path): that file; flags bit 0
    // hidden, bit 1 as template (it keeps no file name), bit 2 read-only. A
    // file already open in this program is bound again instead of loaded.
    virtual void Open(const QString& url = QString(), int flags = 0, int macroMode = 0);
    // Returns the file name written.
    virtual QString SaveAs(const QString& fileName, const QString& format = QString()) = 0;
    // Needs the spreadsheet program to convert the document.
    virtual QString ExportPDF(const QString& fileName);

    // The file layer needs no server: connecting always succeeds.
    void Connect(bool active);
    bool IsConnected() const { return m_connected; }
    bool hasDocument() const { return bool(m_book); }

    // Saves the document into a temporary file and opens it in the desktop's
    // spreadsheet program (the document "stays open for the user").
    QString Show();

    static QString ConvertToURL(const QString& fileName);
    static QString FileNameFromURL(const QString& url);

protected:
    TOpenOffice(const QString& newDocumentUrl, const QString& kind);
    QString m_newDocumentUrl;
    QString m_kind;
    bool m_connected = false;
    std::shared_ptr<sheet::Workbook> m_book;
    QString m_fileName;   // the document's file; empty for a new one
};

class TOOCalc : public TOpenOffice {
public:
    TOOCalc();
    ~TOOCalc() override;

    void Clear() override;
    void Open(const QString& url = QString(), int flags = 0, int macroMode = 0) override;
    QString SaveAs(const QString& fileName, const QString& format = QString()) override;
    TOOCalcSheets* GetSheets();

    // The name and filter SaveAs uses for a name and format.
    struct SaveTarget {
        QString fileName;
        QString filter;   // "calc8" or "MS Excel 97"
    };
    static SaveTarget saveTarget(const QString& fileName, const QString& format);

    sheet::Workbook& workbook();

private:
    TOOCalcSheets m_sheets;
};
