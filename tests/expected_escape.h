#ifndef EXPECTED_ESCAPE_H
#define EXPECTED_ESCAPE_H

#include <string>

// Written out by value, independently of the library, so that a wrong byte
// in the library's set shows up here.
inline bool expected_special(unsigned char c)
{
    switch (c) {
    case 0x5B: case 0x5D: case 0x28: case 0x29: case 0x7B: case 0x7D: case 0x24:
    case 0x2B: case 0x3F: case 0x7C: case 0x2E: case 0x2A: case 0x40: case 0x26:
        return true;
    default:
        return false;
    }
}

// The escape of `input` by expected_special alone.
inline std::string expected_escape(const std::string& input)
{
    std::string want;
    for (const char c : input) {
        if (expected_special(static_cast<unsigned char>(c))) {
            want += '\\';
        }
        want += c;
    }
    return want;
}

#endif
