// Captures what the library writes to standard error or to the console
// output stream while a piece of test code runs.
#ifndef ZZ_TESTS_CAPTURE_H
#define ZZ_TESTS_CAPTURE_H

#include <functional>
#include <string>

namespace zz::test {

// Runs fn with standard error redirected; returns what was written.
std::string CaptureStderr(const std::function<void()>& fn);
// Runs fn with standard output redirected; returns what was written.
std::string CaptureStdout(const std::function<void()>& fn);
// Runs fn with the console output stream (binary frames, control bytes)
// pointed at a memory buffer; returns the bytes written.
std::string CaptureConsoleOut(const std::function<void()>& fn);

}  // namespace zz::test

#endif
