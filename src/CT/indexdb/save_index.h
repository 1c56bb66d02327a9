#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "CT/catalog/tag_list.h"

namespace ct {

// One file a save writes, under its temporary name. Each operation gives 0 or the system's error
// number.
class SaveFile {
 public:
  virtual ~SaveFile() = default;
  // Appends all of `bytes`.
  virtual int Write(std::string_view bytes) = 0;
  // Hands everything written to the disk.
  virtual int Sync() = 0;
  // Closes the file; it is closed either way.
  virtual int Close() = 0;
};

// Where a save makes its files: the real folders, or a test's stand-in that fails on purpose.
class SaveFolder {
 public:
  virtual ~SaveFolder() = default;
  // A new empty file in the folder of `name`, under a name no file has yet (given in `temp`),
  // that can later replace `name`. Null, with the system's error number in `error`, when it
  // cannot be made or `name` cannot be replaced by a file (a folder of that name).
  virtual std::unique_ptr<SaveFile> CreateBeside(const std::string& name, std::string& temp,
                                                 int& error) = 0;
  // Gives the file `name` a second name no file has yet (in `backup`), so that it survives being
  // replaced; 0, ENOENT when there is no such file, or the system's error number.
  virtual int Keep(const std::string& name, std::string& backup) = 0;
  // Renames `temp` over `name`; 0 or the system's error number.
  virtual int Replace(const std::string& temp, const std::string& name) = 0;
  // Removes the file `temp`, ignoring failures.
  virtual void Remove(const std::string& temp) = 0;
  // Hands the renames in the folder of `name` to the disk.
  virtual void SyncFolder(const std::string& name) = 0;
};

// The file system, through the platform layer.
SaveFolder& SystemFolder();

// Writes `list` (a started catalogue; an absent one is saved as empty) as the index database
// with the base name `base`, used unchanged, and leaves `list.Current` on the first record. The
// seven files are written under temporary names and replace their namesakes only when all are on
// the disk. Throws ct::Error naming the file ("Range check error: ..." for a file that cannot be
// made or an offset past 2^31 - 1, "Cannot write file ..." for a failed write); an earlier
// database of that name then stays as it was (a rename that fails part-way puts back the files
// already replaced) and no temporary file is left.
void SaveIndex(const std::string& base, TagList& list);
void SaveIndex(const std::string& base, TagList& list, SaveFolder& folder);

}  // namespace ct
