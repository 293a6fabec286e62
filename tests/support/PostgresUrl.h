// The PostgreSQL server a test may use. Tests that have PostgreSQL rows are
// registered with the ctest fixture "postgres" (tests/postgres), which
// starts one server for the whole ctest run and names the file holding its
// URL in ZZ_PG_URL_FILE; ZZ_PG_URL set by hand (or by with_postgres.sh)
// takes precedence.
#ifndef ZZ_TESTS_POSTGRES_URL_H
#define ZZ_TESTS_POSTGRES_URL_H

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zz::test {

// ZZ_PG_URL, else the first line of the file ZZ_PG_URL_FILE names, else an
// empty string (no server: PostgreSQL rows skip). A named file that is
// missing or empty means the fixture broke, and throws rather than letting
// the rows skip unnoticed.
inline std::string PostgresUrl() {
    if (const char* url = std::getenv("ZZ_PG_URL"); url != nullptr && *url != '\0') {
        return url;
    }
    const char* file = std::getenv("ZZ_PG_URL_FILE");
    if (file == nullptr || *file == '\0') {
        return {};
    }
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line) || line.empty()) {
        throw std::runtime_error(std::string("no PostgreSQL URL in ") + file +
                                 " (did the postgres fixture run?)");
    }
    return line;
}

}  // namespace zz::test

#endif
