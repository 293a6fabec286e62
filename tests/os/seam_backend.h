// What the seam tests need from the backend under test: a fresh tree of the
// library's folders for each test and where a library path's file is as
// this test process sees it. One implementation per backend
// (seam_host.cpp, seam_target.cpp); test_os_seam.cpp runs the same cases
// against each.
#ifndef ZUZUZIZEZAZ_TESTS_SEAM_BACKEND_H
#define ZUZUZIZEZAZ_TESTS_SEAM_BACKEND_H

#include <string>

namespace zz::test::seam {

// False, with the reason, when the backend cannot be tested here.
bool Ready(std::string* pWhy);
// Empty folders /OAD, /ciplus and /dev for the library's paths.
void FreshTree();
// The file the backend opens for a library path.
std::string Where(const std::string& libraryPath);
// Makes SleepUs really sleep (the target always does).
void UseRealTime();

}  // namespace zz::test::seam

#endif
