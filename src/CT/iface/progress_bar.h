#pragma once

#include <cstdint>

namespace ct {

// The thin progress bar under the lists.
class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  virtual void SetMax(int32_t max) = 0;
  virtual void SetStep(int32_t step) = 0;
  virtual void StepIt() = 0;
  virtual void SetPosition(int32_t position) = 0;
};

}  // namespace ct
