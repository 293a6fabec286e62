/*
 * Runs a callback while one output is diverted, then puts the old target back and returns the
 * bytes written. Standard output and error are swapped at descriptor level into a temporary file,
 * the console stream by pointer into a memory buffer.
 */
#include "Capture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "console.h"

namespace zz::test {

namespace {

std::string CaptureFd(FILE* stream, int fd, const std::function<void()>& fn) {
    // Text buffered earlier must reach the old target, not the capture.
    fflush(stream);
    FILE* tmp = tmpfile();
    int saved = dup(fd);
    dup2(fileno(tmp), fd);
    fn();
    fflush(stream);
    dup2(saved, fd);
    close(saved);
    std::string out;
    rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    fclose(tmp);
    return out;
}

}  // namespace

std::string CaptureStderr(const std::function<void()>& fn) { return CaptureFd(stderr, STDERR_FILENO, fn); }

std::string CaptureStdout(const std::function<void()>& fn) { return CaptureFd(stdout, STDOUT_FILENO, fn); }

std::string CaptureConsoleOut(const std::function<void()>& fn) {
    char* data = nullptr;
    size_t size = 0;
    FILE* saved = g_pConsoleOut;
    g_pConsoleOut = open_memstream(&data, &size);
    fn();
    // Closing brings data and size up to date; the buffer then has to be freed here.
    fclose(g_pConsoleOut);
    g_pConsoleOut = saved;
    std::string out(data, size);
    free(data);
    return out;
}

}  // namespace zz::test
