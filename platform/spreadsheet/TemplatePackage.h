#pragma once

#include <QByteArray>
#include <QString>
#include <list>

typedef struct zip zip_t;

// The zip package of a document being filled (internal to the template
// filler): parts are read, replaced and removed; the package is rewritten on
// commit, every part not replaced kept as it was.
namespace sheet::package {

class Package {
public:
    explicit Package(const QString& path);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool has(const QString& name) const;
    QByteArray read(const QString& name) const;
    // Replaces or adds a part; `fast` compresses it quickly (large sheets).
    void write(const QString& name, QByteArray data, bool fast = false);
    // Replaces a part stored uncompressed in its place (an OpenDocument's mimetype).
    void writeStored(const QString& name, QByteArray data);
    void remove(const QString& name);
    void commit();

private:
    zip_t* m_zip = nullptr;
    std::list<QByteArray> m_kept;   // written data lives until the package is closed
};

// Text escaped for XML content and attributes; characters XML cannot carry
// are dropped.
void appendEscaped(QByteArray& out, const QString& text);

// The cell references of a formula (or range list) shifted: rows from
// `first` (0-based) down move by `by`. `qualified` decides whether a
// reference qualified by a sheet name refers to the sheet that moves, and
// may give the name to write instead; unqualified references shift only
// when `plainShifts`.
struct SheetRename {
    QString oldName;
    QString newName;   // empty: unchanged
};
QString shiftXlsxReferences(const QString& formula, int first, int by, bool plainShifts, const SheetRename& sheet);
// The OpenDocument form ("[.A1:.B4]", "$Sheet1.$A$1"): references naming
// `sheet.oldName`, and unqualified ones when `plainShifts`, shift.
QString shiftOdsReferences(const QString& formula, int first, int by, bool plainShifts, const QString& sheetName);

} // namespace sheet::package
