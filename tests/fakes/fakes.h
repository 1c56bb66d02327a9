#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "CT/iface/dialogs.h"
#include "CT/iface/ports.h"
#include "CT/iface/progress_bar.h"
#include "CT/iface/shell.h"
#include "CT/iface/window.h"
#include "cli/text_adapters.h"
#include "fakes/files.h"

namespace fakes {

// The track list of the tests: the headless one, whose rows the test may select and focus.
using FakeTrackList = mp3shelf::TextTrackList;

// The tree of the tests: the headless one in byte order, so that it sorts the same on every
// machine; `selected` and `node_at_point` are the test's to set.
class FakeTree : public mp3shelf::TextTree {
 public:
  FakeTree() : mp3shelf::TextTree(ct::ByteOrder()) {}
};

// Records what the fills did to the bar.
class FakeProgress : public ct::ProgressBar {
 public:
  void SetMax(int32_t max) override { this->max = max; }
  void SetStep(int32_t step) override { this->step = step; }
  void StepIt() override { ++steps; }
  void SetPosition(int32_t position) override { this->position = position; }
  int32_t max = 100, step = 0, steps = 0, position = 0;
};

// Scripted dialogs: each ask takes the next queued answer (an empty one is a cancel); the filter
// each file dialog was given and the messages are recorded.
class FakeDialogs : public ct::Dialogs {
 public:
  bool OpenFile(std::string_view filter, std::string& name) override {
    open_filters.emplace_back(filter);
    if (open_answers.empty() || open_answers.front().empty()) {
      if (!open_answers.empty()) open_answers.pop_front();
      return false;
    }
    name = confirmed_open = open_answers.front();
    open_answers.pop_front();
    return true;
  }
  std::string OpenFileName() const override { return confirmed_open; }
  bool SaveFile(std::string_view filter, std::string& name) override {
    save_filters.emplace_back(filter);
    if (save_answers.empty()) return false;
    name = save_answers.front();
    save_answers.pop_front();
    return !name.empty();
  }
  std::string PickFolder(std::string_view title, uint32_t flags) override {
    picker_title = std::string(title);
    picker_flags = flags;
    if (folder_answers.empty()) return {};
    std::string f = folder_answers.front();
    folder_answers.pop_front();
    return f;
  }
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }

  std::deque<std::string> open_answers, save_answers, folder_answers;
  std::vector<std::string> open_filters, save_filters;  // one per ask, in order
  std::string confirmed_open;
  std::string picker_title;
  uint32_t picker_flags = 0;
  std::vector<std::string> messages;
};

// Records every hand-off to the shell.
class RecordingShell : public ct::Shell {
 public:
  struct Call {
    std::string verb, file, folder;
    int32_t show_mode;
  };
  void Execute(std::string_view verb, std::string_view file, std::string_view folder,
               int32_t show_mode) override {
    calls.push_back(Call{std::string(verb), std::string(file), std::string(folder), show_mode});
  }
  std::vector<Call> calls;
};

class FakeWindow : public ct::Window {
 public:
  void Close() override { closed = true; }
  uintptr_t OwnerHandle() const override { return 0; }
  bool closed = false;
};

// A whole set of fakes with their ports, over this machine's files.
struct FakeForm {
  FakeTrackList list;
  FakeTree tree;
  FakeProgress progress;
  FakeDialogs dialogs;
  RecordingShell shell;
  FakeWindow window;
  ct::InPlaceWork work;
  ct::FormPorts ports{list, tree, progress, dialogs, shell, window, work, Disk(), TagLib()};
};

}  // namespace fakes
