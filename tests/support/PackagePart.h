#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <zip.h>

// Parts of a zipped document (a workbook, an OpenDocument file) as it
// lie in the file.

namespace testpackage {

// A part as it lies in the file; empty when the file or the part is missing.
inline QByteArray zipEntry(const QString& path, const char* name)
{
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za)
        return QByteArray();
    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(za, name, 0, &st) == 0) {
        zip_file_t* f = zip_fopen(za, name, 0);
        out.resize(qsizetype(st.size));
        zip_fread(f, out.data(), st.size);
        zip_fclose(f);
    }
    zip_discard(za);
    return out;
}

// Replaces (or adds) a part of a zipped document.
inline void replaceZipEntry(const QString& path, const char* name, const QByteArray& data)
{
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), 0, &err);
    zip_source_t* src = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
    zip_file_add(za, name, src, ZIP_FL_OVERWRITE);
    zip_close(za);
}

} // namespace testpackage
