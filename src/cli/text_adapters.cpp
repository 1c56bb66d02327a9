#include "cli/text_adapters.h"

#include <iostream>

namespace mp3shelf {

bool PresetDialogs::OpenFile(std::string_view, std::string& name) {
  if (open_name.empty()) return false;
  name = open_name;
  confirmed_open_ = open_name;
  return true;
}

bool PresetDialogs::SaveFile(std::string_view, std::string& name) {
  if (save_name.empty()) return false;
  name = save_name;
  return true;
}

std::string PresetDialogs::PickFolder(std::string_view, uint32_t) { return folder; }

void PresetDialogs::ShowMessage(std::string_view text) { std::cerr << Escape(text) << '\n'; }

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // Every other control byte too, so that no tag or file name can drive the terminal.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace mp3shelf
