#pragma once

#include <cstdio>
#include <cstring>
#include <libpq-fe.h>

// Counts the statements a connection sends while it lives: every simple
// query and every prepared statement the client hands to the server.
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
            return m_count;
        PQuntrace(m_conn);
        std::rewind(m_file);
        char line[8192];
        while (std::fgets(line, sizeof line, m_file))
            if (std::strncmp(line, "F\t", 2) == 0 && (std::strstr(line, "\tQuery\t") || std::strstr(line, "\tParse\t")))
                ++m_count;
        std::fclose(m_file);
        m_file = nullptr;
        return m_count;
    }

private:
    PGconn* m_conn;
    std::FILE* m_file;
    int m_count = 0;
};
