#include "platform/id3v2_tag.h"

#include <fcntl.h>
#include <id3v2frame.h>
#include <id3v2tag.h>
#include <sys/stat.h>
#include <tbytevector.h>
#include <tbytevectorstream.h>
#include <textidentificationframe.h>
#include <tfile.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr size_t kHeaderSize = 10;

// TagLib reads a tag through a File; this one is the bytes in memory, read-only.
class MemoryFile : public TagLib::File {
 public:
  explicit MemoryFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

// The length of the tag that `header` (its first kHeaderSize bytes) announces, header and
// footer included; 0 when they are no ID3v2 header of a version this reader knows.
size_t TagLength(const unsigned char* header) {
  if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') return 0;
  if (header[3] < 2 || header[3] > 4 || header[4] == 0xFF) return 0;
  size_t size = 0;
  for (int i = 6; i < 10; ++i) {
    // The size is a synchsafe integer: seven bits a byte.
    if (header[i] & 0x80) return 0;
    size = (size << 7) | header[i];
  }
  if (size == 0) return 0;
  const bool footer = header[3] == 4 && (header[5] & 0x10) != 0;
  return kHeaderSize + size + (footer ? kHeaderSize : 0);
}

std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

// The text of the first frame named `id`, empty when there is none.
std::string FirstText(const TagLib::ID3v2::FrameListMap& map, const char* id) {
  const auto it = map.find(id);
  if (it == map.end() || it->second.isEmpty()) return {};
  return Utf8(it->second.front()->toString());
}

std::string FirstGenre(const TagLib::ID3v2::FrameListMap& map) {
  const auto it = map.find("TCON");
  if (it == map.end() || it->second.isEmpty()) return {};
  const auto* frame =
      dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(it->second.front());
  if (frame == nullptr) return Utf8(it->second.front()->toString());
  for (const TagLib::String& field : frame->fieldList()) {
    if (!field.isEmpty()) return Utf8(field);
  }
  return {};
}

// Reads the tag at the start of the open file `fd` and closes it.
bool ReadAndClose(int fd, Id3v2Frames& frames) {
  frames.Clear();
  struct stat st;
  bool found = false;
  unsigned char header[kHeaderSize];
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(kHeaderSize) &&
      pread(fd, header, kHeaderSize, 0) == static_cast<ssize_t>(kHeaderSize)) {
    size_t length = TagLength(header);
    if (length > kMaxId3v2Bytes) length = kMaxId3v2Bytes;
    if (length > static_cast<size_t>(st.st_size)) length = static_cast<size_t>(st.st_size);
    if (length > 0) {
      std::string bytes(length, '\0');
      size_t got = 0;
      while (got < length) {
        const ssize_t n = pread(fd, bytes.data() + got, length - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      // A file that shrank meanwhile gives the part of its tag that was still there.
      bytes.resize(got);
      found = ParseId3v2(bytes, frames);
    }
  }
  close(fd);
  return found;
}

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

void Id3v2Frames::Clear() {
  title.clear();
  artist.clear();
  album.clear();
  comment.clear();
  genre.clear();
  year.clear();
  track.clear();
}

bool ParseId3v2(std::string_view bytes, Id3v2Frames& frames) {
  frames.Clear();
  if (bytes.size() < kHeaderSize ||
      TagLength(reinterpret_cast<const unsigned char*>(bytes.data())) == 0) {
    return false;
  }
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
  frames.genre = FirstGenre(map);
  frames.year = FirstText(map, "TDRC");
  if (frames.year.empty()) frames.year = FirstText(map, "TYER");
  frames.track = FirstText(map, "TRCK");
  return true;
}

bool ReadId3v2(const Folder& folder, const DirEntry& entry, Id3v2Frames& frames) {
  frames.Clear();
  if (entry.type == EntryType::kSpecial) return false;
  int fd;
  do {
    fd = openat(folder.descriptor(), entry.name.data(), kReadFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    frames.Clear();
    return false;
  }
  return ReadAndClose(fd, frames);
}

bool ReadId3v2(const std::string& path, Id3v2Frames& frames) {
  frames.Clear();
  // The type first: a device, FIFO or socket is never opened.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd;
  do {
    fd = open(path.c_str(), kReadFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    frames.Clear();
    return false;
  }
  return ReadAndClose(fd, frames);
}

}  // namespace platform
