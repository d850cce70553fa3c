#pragma once

#include <cstdio>
#include <cstring>
#include <libpq-fe.h>
#include <string>
#include <vector>

// Counts the statements a connection sends while it lives: every simple
// query and every prepared statement the client hands to the server. A
// simple query of several statements is one round trip and counts once.
// The texts are kept, in the order sent, for a listing.
class StatementCounter {
public:
    explicit StatementCounter(PGconn* conn) : m_conn(conn), m_file(std::tmpfile())
    {
        PQtrace(m_conn, m_file);
        PQsetTraceFlags(m_conn, PQTRACE_SUPPRESS_TIMESTAMPS);
    }
    ~StatementCounter() { stop(); }

    int stop()
    {
        if (!m_file)
            return int(m_texts.size());
        if (m_conn)
            PQuntrace(m_conn);
        std::rewind(m_file);
        // A message is a line "F\t..." or "B\t..."; a text holding line
        // breaks (a batch of statements) runs over the next lines.
        std::string record, line;
        auto endLine = [&] {
            if (line.compare(0, 2, "F\t") == 0 || line.compare(0, 2, "B\t") == 0) {
                take(record);
                record = line;
            } else {
                record += '\n' + line;
            }
            line.clear();
        };
        for (int c; (c = std::fgetc(m_file)) != EOF;) {
            if (c == '\n')
                endLine();
            else
                line += char(c);
        }
        endLine();
        take(record);
        std::fclose(m_file);
        m_file = nullptr;
        return int(m_texts.size());
    }

    // The connection was closed (PQfinish): what it sent stays to be read,
    // but there is no trace left to end.
    void connectionClosed() { m_conn = nullptr; }

    // The statements sent, as the trace shows them (quoted text; a batch
    // of several keeps its line breaks).
    const std::vector<std::string>& texts()
    {
        stop();
        return m_texts;
    }

private:
    void take(const std::string& line)
    {
        if (line.compare(0, 2, "F\t") != 0)
            return;
        for (const char* kind : {"\tQuery\t", "\tParse\t"})
            if (const auto at = line.find(kind); at != std::string::npos) {
                m_texts.push_back(line.substr(at + std::strlen(kind)));
                return;
            }
    }

    PGconn* m_conn;
    std::FILE* m_file;
    std::vector<std::string> m_texts;
};
