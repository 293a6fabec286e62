#include "Capture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "console.h"

namespace zz_test {

std::string CaptureStderr(const std::function<void()>& fn) {
    fflush(stderr);
    FILE* tmp = tmpfile();
    int saved = dup(STDERR_FILENO);
    dup2(fileno(tmp), STDERR_FILENO);
    fn();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string out;
    rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    fclose(tmp);
    return out;
}

std::string CaptureConsoleOut(const std::function<void()>& fn) {
    char* data = nullptr;
    size_t size = 0;
    FILE* saved = g_pConsoleOut;
    g_pConsoleOut = open_memstream(&data, &size);
    fn();
    fclose(g_pConsoleOut);
    g_pConsoleOut = saved;
    std::string out(data, size);
    free(data);
    return out;
}

}  // namespace zz_test
