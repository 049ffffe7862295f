#ifndef ESCAPE_SPECIAL_SPECIAL_SET_H
#define ESCAPE_SPECIAL_SPECIAL_SET_H

// The special bytes, and every table derived from them.  Tables only: the
// kernels that include this are built for different instruction sets and
// must share no code.

#include <array>

namespace escape_special_detail {

inline constexpr char special_bytes[] = "[](){}$+?|.*@&";

inline constexpr unsigned char escape_byte = '\\';

// 1 for a special byte, 0 otherwise, indexed by the byte.
inline constexpr std::array<unsigned char, 256> special_table = [] {
    std::array<unsigned char, 256> table{};
    for (const char c : special_bytes) {
        if (c != '\0') {
            table[static_cast<unsigned char>(c)] = 1;
        }
    }
    return table;
}();

// By the low six bits of a byte: the special byte with those bits, if there
// is one, and otherwise a value whose low bits differ from the index, so
// that a byte is special exactly when it equals its entry.
struct low_six_bits_table {
    alignas(64) unsigned char entry[64];
};

inline constexpr low_six_bits_table low_six_bits = [] {
    low_six_bits_table t{};
    for (unsigned low = 0; low < 64; ++low) {
        t.entry[low] = static_cast<unsigned char>(low ^ 1);
        for (unsigned c = low; c < 256; c += 64) {
            if (special_table[c] != 0) {
                t.entry[low] = static_cast<unsigned char>(c);
            }
        }
    }
    return t;
}();

// One entry per low six bits works while no two special bytes share them.
static_assert([] {
    for (unsigned byte = 0; byte < 256; ++byte) {
        if ((low_six_bits.entry[byte & 63] == byte) != (special_table[byte] != 0)) {
            return false;
        }
    }
    return true;
}());

// Two lookups by the low nibble alone, so that no shift for the high one
// competes with them for the shuffle units.  `primary` holds, for each low
// nibble, a special byte with that nibble, which a byte must equal;
// `folded` holds the value that the other special bytes with that nibble
// share once bit 5 is set, as 0x5B and 0x7B both give 0x7B, which the byte
// with bit 5 set must equal.  Entries with nothing to match hold a value
// with another low nibble.  Every entry is below 0x80, so no byte from 0x80
// on matches, whether the lookup takes its low nibble, as Arm's and POWER's
// do, or gives 0 for it, as x86's pshufb does.
struct nibble_tables {
    alignas(16) unsigned char primary[16];
    alignas(16) unsigned char folded[16];
};

inline constexpr unsigned char fold_bit = 0x20;

inline constexpr nibble_tables lookups = [] {
    nibble_tables t{};
    bool taken[16] = {};
    for (unsigned k = 0; k < 16; ++k) {
        t.primary[k] = static_cast<unsigned char>(k ^ 1);
        t.folded[k] = static_cast<unsigned char>(k ^ 1);
    }
    for (unsigned c = 0; c < 128; ++c) {
        if (special_table[c] == 0) {
            continue;
        }
        if (!taken[c & 15]) {
            taken[c & 15] = true;
            t.primary[c & 15] = static_cast<unsigned char>(c);
        } else {
            t.folded[c & 15] = static_cast<unsigned char>(c | fold_bit);
        }
    }
    return t;
}();

// The scheme works only for some sets, such as one with at most two special
// bytes per low nibble beside the folded pairs: checked for every byte.
static_assert([] {
    for (unsigned byte = 0; byte < 256; ++byte) {
        const unsigned low = byte & 15;
        const bool matched =
            lookups.primary[low] == byte || lookups.folded[low] == (byte | fold_bit);
        if (matched != (special_table[byte] != 0)) {
            return false;
        }
    }
    return true;
}());

}

#endif
