#pragma once

namespace stervan::jet {

// The characters of bytes 0x80-0xFF in a single-byte code page (bytes below
// 0x80 are ASCII in each), or null for a code page this reader has no table
// of: 437, 850, 874 and 1250-1258.
const char16_t* codePageUpperHalf(int codePage);

}  // namespace stervan::jet
