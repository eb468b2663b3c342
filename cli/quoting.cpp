// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/quoting.h"

#include <cstdio>

#include "engine/text/utf8.h"

namespace quillmere {
namespace {

// Characters that never need quotes in a shell.
bool Plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-./:@%+,=").find(static_cast<char>(c)) != std::string_view::npos;
}

bool Control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

void AppendEscaped(unsigned char byte, std::string* out) {
  switch (byte) {
    case '\a':
      out->append("\\a");
      return;
    case '\b':
      out->append("\\b");
      return;
    case '\t':
      out->append("\\t");
      return;
    case '\n':
      out->append("\\n");
      return;
    case '\v':
      out->append("\\v");
      return;
    case '\f':
      out->append("\\f");
      return;
    case '\r':
      out->append("\\r");
      return;
    default: {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(byte));
      out->append(octal);
    }
  }
}

}  // namespace

std::string QuoteName(std::string_view name) {
  bool plain = !name.empty();
  for (unsigned char c : name) {
    if (c < 0x80 && !Plain(c)) plain = false;
  }
  // Letters beyond ASCII read as themselves when they are valid UTF-8.
  for (size_t at = 0; plain && at < name.size();) {
    bool valid = true;
    const char32_t c = utf8::Next(name, &at, &valid);
    if (!valid || Control(c)) plain = false;
  }
  if (plain) return std::string(name);
  // Plain pieces in '...', control characters and stray bytes in $'...',
  // a quote as \' between pieces.
  enum class Piece { kNone, kQuoted, kEscaped };
  Piece piece = Piece::kNone;
  std::string out;
  auto enter = [&](Piece want) {
    if (piece == want) return;
    if (piece != Piece::kNone) out.push_back('\'');
    out.append(want == Piece::kEscaped ? "$'" : "'");
    piece = want;
  };
  for (size_t at = 0; at < name.size();) {
    const size_t start = at;
    bool valid = true;
    const char32_t c = utf8::Next(name, &at, &valid);
    if (!valid || Control(c)) {
      enter(Piece::kEscaped);
      // Byte by byte: a C1 control is two bytes of UTF-8.
      for (size_t i = start; i < at; ++i) AppendEscaped(static_cast<unsigned char>(name[i]), &out);
    } else if (c == '\'') {
      if (piece != Piece::kNone) out.push_back('\'');
      out.append("\\'");
      piece = Piece::kNone;
    } else {
      enter(Piece::kQuoted);
      out.append(name.substr(start, at - start));
    }
  }
  if (piece != Piece::kNone) out.push_back('\'');
  if (out.empty()) out = "''";
  return out;
}

}  // namespace quillmere
