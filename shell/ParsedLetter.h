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

// The letter a text holds, parsed by GMime (a new reference; nullptr when the
// text is no letter). Header fields far longer than any mail program writes
// reach the parser as blanks and get their text afterwards: GMime grows its
// buffer for one field a few kilobytes at a time, which makes a field of
// megabytes cost minutes. The message read is the same either way.
GMimeMessage* parseLetterText(const QByteArray& text, GMimeParserOptions* options = nullptr);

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
