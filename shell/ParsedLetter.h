#pragma once

// A letter parsed by GMime, freed with the holder. Only for the files that
// see the MIME library (see shell/CMakeLists.txt and mail/CMakeLists.txt):
// its flags would spoil the shared precompiled header.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <QByteArray>

#include <vector>

namespace mime {

class ParsedLetter {
public:
    // Throws std::runtime_error when the data is no letter.
    explicit ParsedLetter(const QByteArray& data);
    ~ParsedLetter();
    ParsedLetter(const ParsedLetter&) = delete;
    ParsedLetter& operator=(const ParsedLetter&) = delete;

    GMimeMessage* message() const { return m_message; }

    // Every part below the letter, in order (containers before their parts).
    std::vector<GMimeObject*> parts() const;

private:
    GMimeMessage* m_message = nullptr;
};

} // namespace mime
