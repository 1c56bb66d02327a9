#pragma once

#include <cstdint>

namespace ct {

// The main window itself.
class Window {
 public:
  virtual ~Window() = default;
  // Closes the main window, which ends the program.
  virtual void Close() = 0;
  // The handle the shell hand-offs take as their owner (0 where the platform has none).
  virtual uintptr_t OwnerHandle() const = 0;
};

}  // namespace ct
