#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix_dir.h"

namespace platform {

// The frames of an ID3v2 tag that the catalogue uses, as TagLib reads them (every version from
// 2.2 to 2.4, unsynchronisation and the four text encodings): UTF-8 texts, empty for a frame the
// tag does not have. Frame names are those of 2.3 and 2.4; a 2.2 tag's (TT2, TP1, ...) and the
// 2.3 year TYER arrive under them.
struct Id3v2Frames {
  std::string title;    // TIT2
  std::string artist;   // TPE1
  std::string album;    // TALB
  std::string comment;  // the first COMM, whatever its language and description
  std::string genre;    // the first non-empty field of TCON, as the tag gives it: "(17)", "Rock"
  std::string year;     // TDRC (or TYER): "2004-05-01", "1999"
  std::string track;    // TRCK: "3/12"

  void Clear();
};

// The most of a tag that is read: frames that lie beyond it are not seen, so that a file whose
// header claims a tag of hundreds of megabytes costs no more memory than this.
inline constexpr size_t kMaxId3v2Bytes = 16u << 20;

// Whether `bytes`, the start of a file, begin with an ID3v2 tag of version 2.2, 2.3 or 2.4 with
// at least one frame; if so `frames` holds its frames (else it is cleared). A damaged tag, or
// one cut short, gives whatever frames lie whole in `bytes`, and never reads outside them.
bool ParseId3v2(std::string_view bytes, Id3v2Frames& frames);

// The same for the start of the entry `entry` of `folder`'s listing, opened relative to it:
// reads the tag's header, then the tag itself (at most kMaxId3v2Bytes). A file that cannot be
// opened or read, or that is not a regular file, has no tag; a device, FIFO or socket is not
// opened at all.
bool ReadId3v2(const Folder& folder, const DirEntry& entry, Id3v2Frames& frames);

// The same for the file at `path` (links followed).
bool ReadId3v2(const std::string& path, Id3v2Frames& frames);

}  // namespace platform
