#include "platform/id3v2_tag.h"

#include <id3v2frame.h>
#include <id3v2tag.h>
#include <tbytevector.h>
#include <tbytevectorstream.h>
#include <textidentificationframe.h>
#include <tfile.h>

#include <string>

namespace platform {

namespace {

// TagLib reads a tag through a File; this one is the bytes in memory, read-only.
class MemoryFile : public TagLib::File {
 public:
  explicit MemoryFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

// The text of the first frame named `id`, empty when there is none: a text frame's values
// separated by zero bytes, any other frame's text as TagLib gives it.
std::string FirstText(const TagLib::ID3v2::FrameListMap& map, const char* id) {
  const auto it = map.find(id);
  if (it == map.end() || it->second.isEmpty()) return {};
  const auto* frame =
      dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(it->second.front());
  if (frame == nullptr) return Utf8(it->second.front()->toString());
  std::string text;
  bool first = true;
  for (const TagLib::String& field : frame->fieldList()) {
    if (!first) text += '\0';
    first = false;
    text += Utf8(field);
  }
  return text;
}

}  // namespace

bool TagLibId3v2Parser::Parse(std::string_view bytes, ct::Id3v2Frames& frames) const {
  const TagLib::ByteVector data(bytes.data(), static_cast<unsigned int>(bytes.size()));
  TagLib::ByteVectorStream stream(data);
  MemoryFile file(&stream);
  const TagLib::ID3v2::Tag tag(&file, 0);
  const TagLib::ID3v2::FrameListMap& map = tag.frameListMap();
  if (tag.frameList().isEmpty()) return false;
  frames.title = FirstText(map, "TIT2");
  frames.artist = FirstText(map, "TPE1");
  frames.album = FirstText(map, "TALB");
  frames.comment = FirstText(map, "COMM");
  frames.genre = FirstText(map, ct::kId3v2GenreStandIn);
  frames.year = FirstText(map, "TDRC");
  if (frames.year.empty()) frames.year = FirstText(map, "TYER");
  frames.track = FirstText(map, "TRCK");
  return true;
}

const ct::Id3v2Parser& TagLibParser() {
  static const TagLibId3v2Parser parser;
  return parser;
}

}  // namespace platform
