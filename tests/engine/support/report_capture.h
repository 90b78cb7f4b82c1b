// Collects the reports made through the engine's error handler during a test;
// warnings are off while it lives.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/Misc/error.h"

namespace ztest {

class ReportCapture {
 public:
  ReportCapture() : savedHandler_(ErrorHandler), savedLog_(ErrorLogEnabled) {
    Reports().clear();
    ErrorHandler = &Capture;
    ErrorLogEnabled = 0;  // warnings stay out of the log unless a test asks
  }
  ~ReportCapture() {
    ErrorHandler = savedHandler_;
    ErrorLogEnabled = savedLog_;
  }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Every report so far; a failed check without text shows as "<check>".
  static std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
  }
  bool Has(const std::string& text) const {
    for (const std::string& r : Reports())
      if (r == text) return true;
    return false;
  }
  size_t Count() const { return Reports().size(); }
  void Clear() { Reports().clear(); }

 private:
  static int Capture(const char* format, ...) {
    if (!format) {
      Reports().push_back("<check>");
      return 0;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Reports().push_back(text);
    return 0;
  }

  ErrorHandlerFunc savedHandler_;
  int32_t savedLog_;
};

}  // namespace ztest
