// The plain scanners: the candidate walk and one texel test per scanner.
#include "search/kernels_plain.h"

#include <cstddef>

namespace {

// The candidate walk shared by every scanner. `match(candidate)` tests one position whose
// whole needle lies inside the haystack.
template <class Match>
const uint8_t* walk(const uint8_t* haystack, uint32_t haystack_size, uint32_t needle_length,
                    uint32_t step, const uint8_t* resume, Match match) {
    // A step of 0 would retest the same candidate forever once match fails, and a needle length of
    // 0 would match at the first candidate even in an empty haystack, so both leave here.
    if (needle_length == 0 || step == 0) return nullptr;
    const uint8_t* candidate = haystack;
    uint32_t remaining = haystack_size;
    if (resume != nullptr) {
        // Compared as addresses: a resume position outside the haystack finds nothing rather
        // than reading outside it.
        uintptr_t at = reinterpret_cast<uintptr_t>(resume);
        uintptr_t start = reinterpret_cast<uintptr_t>(haystack);
        // The first test keeps at - start from wrapping. A resume position exactly at the end
        // passes and leaves remaining at 0, so the loop is not entered.
        if (at < start || at - start > haystack_size) return nullptr;
        candidate = resume;
        remaining = haystack_size - uint32_t(at - start);
    }
    while (remaining >= needle_length) {
        if (match(candidate)) return candidate;
        // The loop condition keeps this subtraction from wrapping. Leaving when the next needle
        // would not fit also keeps remaining from wrapping and candidate inside the haystack. With
        // haystack 10, needle 4 and step 4, offset 0 leaves 6 spare bytes and moves on; offset 4
        // leaves 2 and stops.
        if (remaining - needle_length < step) break;
        candidate += step;
        remaining -= step;
    }
    return nullptr;
}

// Bytes [from, to) equal; the final partial texel of a needle is compared this way.
bool bytes_equal(const uint8_t* candidate, const uint8_t* needle, uint32_t from, uint32_t to) {
    // An empty range counts as equal, so a needle without a partial texel passes.
    for (uint32_t i = from; i < to; i++) {
        if (candidate[i] != needle[i]) return false;
    }
    return true;
}

}  // namespace

const uint8_t* find_exact_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return walk(haystack, haystack_size, needle_length, step, resume, [&](const uint8_t* c) {
        return bytes_equal(c, needle, 0, needle_length);
    });
}

const uint8_t* find_rgba16_masked_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                        uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    // Rounds down to whole texels so that i + 1 stays inside the needle: length 7 gives 6, and
    // byte 6 goes to bytes_equal.
    uint32_t whole = needle_length & ~1u;
    return walk(haystack, haystack_size, needle_length, step, resume, [&](const uint8_t* c) {
        for (uint32_t i = 0; i < whole; i += 2) {
            // Needle 00 00 accepts candidate F8 00 but rejects F8 01, whose alpha bit is set.
            if (needle[i + 1] & 1) {
                if (c[i] != needle[i] || c[i + 1] != needle[i + 1]) return false;
            } else if (c[i + 1] & 1) {
                return false;
            }
        }
        return bytes_equal(c, needle, whole, needle_length);
    });
}

const uint8_t* find_rgba32_masked_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                        uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    // Length 10 gives 8; bytes 8 and 9 must then be equal, with no alpha to excuse them.
    uint32_t whole = needle_length & ~3u;
    return walk(haystack, haystack_size, needle_length, step, resume, [&](const uint8_t* c) {
        for (uint32_t i = 0; i < whole; i += 4) {
            // Only an alpha of exactly 0 skips the texel; an alpha of 1 still requires equal
            // colours.
            if (needle[i + 3] == 0) continue;
            if (c[i] != needle[i] || c[i + 1] != needle[i + 1] || c[i + 2] != needle[i + 2]) return false;
        }
        return bytes_equal(c, needle, whole, needle_length);
    });
}

const uint8_t* find_ia4_masked_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                     uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return walk(haystack, haystack_size, needle_length, step, resume, [&](const uint8_t* c) {
        for (uint32_t i = 0; i < needle_length; i++) {
            uint8_t n = needle[i];
            // A set bit in diff marks a differing bit. Needle 0x31 against 0x37 gives 0x06 and
            // fails, because the low texel is opaque; needle 0x30 against 0x36 gives the same diff
            // and passes.
            uint8_t diff = uint8_t(c[i] ^ n);
            if (diff & 0x11) return false;
            if ((n & 0x10) && (diff & 0xE0)) return false;
            if ((n & 0x01) && (diff & 0x0E)) return false;
        }
        return true;
    });
}

const uint8_t* find_ia8_masked_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                     uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return walk(haystack, haystack_size, needle_length, step, resume, [&](const uint8_t* c) {
        for (uint32_t i = 0; i < needle_length; i++) {
            uint8_t n = needle[i];
            if ((c[i] & 0x0F) != (n & 0x0F)) return false;
            // The low nibbles are already equal here, so testing the needle's is enough. Needle
            // 0x50 matches 0x90, but 0x5F does not match 0x9F.
            if ((n & 0x0F) != 0 && (c[i] >> 4) != (n >> 4)) return false;
        }
        return true;
    });
}

const uint8_t* find_ia16_masked_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                      uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    uint32_t whole = needle_length & ~1u;
    return walk(haystack, haystack_size, needle_length, step, resume, [&](const uint8_t* c) {
        for (uint32_t i = 0; i < whole; i += 2) {
            if (c[i + 1] != needle[i + 1]) return false;
            if (needle[i + 1] != 0 && c[i] != needle[i]) return false;
        }
        return bytes_equal(c, needle, whole, needle_length);
    });
}

const uint8_t* find_ci_pattern_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                     uint32_t needle_length, uint8_t index, uint32_t step,
                                     const uint8_t* resume) {
    return walk(haystack, haystack_size, needle_length, step, resume, [&](const uint8_t* c) {
        // Set afresh for each candidate, so a failed one leaves nothing behind. The flag is
        // separate because every byte value, 0 included, can be the remembered one.
        bool have_value = false;
        uint8_t value = 0;
        for (uint32_t i = 0; i < needle_length; i++) {
            if (needle[i] == index) {
                if (!have_value) {
                    value = c[i];
                    have_value = true;
                } else if (c[i] != value) {
                    return false;
                }
            } else if (have_value && c[i] == value) {
                // With index 1 and needle 2 1 1 3, candidate 7 7 7 5 matches, since its first 7
                // comes before value is set; 7 7 7 7 fails at the last byte.
                return false;
            }
        }
        return true;
    });
}

const uint8_t* find_palette_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                  uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    uint32_t whole = needle_length & ~1u;
    return walk(haystack, haystack_size, needle_length, step, resume, [&](const uint8_t* c) {
        for (uint32_t i = 0; i < whole; i += 2) {
            // Unlike find_rgba16_masked_plain, this skips the candidate's alpha bit as well.
            if ((needle[i + 1] & 1) == 0) continue;
            if (c[i] != needle[i] || c[i + 1] != needle[i + 1]) return false;
        }
        return bytes_equal(c, needle, whole, needle_length);
    });
}

bool is_solid_plain(const uint8_t* range, uint32_t length) {
    // Equal neighbours make the whole range equal. Starting at 1 keeps i - 1 valid and reads
    // nothing for lengths 0 and 1.
    for (uint32_t i = 1; i < length; i++) {
        if (range[i] != range[i - 1]) return false;
    }
    return true;
}

void expand_nibbles_plain(uint8_t* dst, const uint8_t* src, uint32_t count) {
    for (size_t i = count; i-- > 0;) {
        // Read before the writes, because with dst equal to src the entry at i = 0 overwrites its
        // own source. For larger i both writes land above i, so the unread bytes survive: A3 5C
        // first writes 05 0C at 2 and 3, then 0A 03 at 0 and 1.
        uint8_t byte = src[i];
        dst[2 * i + 1] = uint8_t(byte & 0x0F);
        dst[2 * i] = uint8_t(byte >> 4);
    }
}
