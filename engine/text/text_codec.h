// SPDX-License-Identifier: GPL-3.0-or-later
// Text conversions of the engine: UTF-16 input turned into UTF-8 bytes, and
// the lower-case key of an entity.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/files/env.h"

namespace quillmere {

// A file that yields the bytes `prefix` first and then the rest of `rest`.
// Used after the first block of a file has been read to look at its first
// byte.
std::unique_ptr<SequentialFile> NewPrefixedFile(std::string prefix,
                                                std::unique_ptr<SequentialFile> rest);

// A file whose bytes (`prefix`, then `rest`) are UTF-16 little endian, read
// as UTF-8. A leading U+FEFF is kept; an unpaired surrogate and an odd last
// byte come out as "?".
std::unique_ptr<SequentialFile> NewUtf16ToUtf8File(std::string prefix,
                                                   std::unique_ptr<SequentialFile> rest);

// True when a file that starts with these bytes is read as UTF-16: only
// with its whole signature, FF FE (a text that merely begins with the byte
// FE or FF is bytes).
inline bool StartsUtf16(std::string_view head) {
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
         static_cast<unsigned char>(head[1]) == 0xFE;
}

// How an input's text is stored, and so how its results are written.
enum class TextEncoding {
  kBytes,     // passed through byte for byte
  kUtf8Mark,  // UTF-8 after the signature EF BB BF
  kUtf16Le,   // UTF-16 little endian, read as UTF-8; FF FE first when written
};

// The signature written at the start of a result in this encoding.
std::string_view SignatureOf(TextEncoding encoding);

// An input opened for cutting: its text as UTF-8 or bytes, without the
// signature (a leading EF BB BF, or the FF FE of a UTF-16 file, which is no
// part of any entity), and the encoding its results are written in.
struct OpenedText {
  std::unique_ptr<SequentialFile> file;
  TextEncoding encoding = TextEncoding::kBytes;
};

// Reads the first block of `raw` to tell its encoding. A read failure is
// returned; `out` is then unusable.
Status OpenText(std::unique_ptr<SequentialFile> raw, OpenedText* out);

// Appends `utf8` as UTF-16 little endian. Bytes that are not valid UTF-8
// (which text read from UTF-16 never holds) become "?".
void AppendUtf16Le(std::string_view utf8, std::string* out);

// Appends `text` with every upper-case letter turned into its simple Unicode
// lower case. Bytes that are not valid UTF-8 are copied as they are, so any
// byte string has a key.
void AppendLowerCase(std::string_view text, std::string* out);
// False when lower-casing leaves the text as it is because it holds only
// ASCII without capitals: its key is then the text itself.
bool NeedsLowerCase(std::string_view text);

}  // namespace quillmere
