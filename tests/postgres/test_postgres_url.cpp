// Where tests find the PostgreSQL server's URL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "PostgresUrl.h"

namespace {

// Sets or unsets an environment variable for one test, restoring it after.
class ScopedEnv {
public:
    // The name is kept as a pointer, so it must outlive the object; the tests pass literals. The
    // old value is copied into old_ before setenv, which may invalidate what getenv returned.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        // An empty string sets the variable to empty, which is not the same as nullopt, which
        // removes it.
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            // An old_ without a value means the variable was unset before, so it is removed, not
            // set to an empty text.
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct UrlCase {
    const char* name;
    std::optional<std::string> env_url;
    std::optional<std::string> file_text;  // nullopt: ZZ_PG_URL_FILE unset
    std::string want;
};

TEST(PostgresUrl, TakesTheVariableThenTheFileThenNothing) {
    const std::string file_url = "postgresql://u:p@127.0.0.1:5000/d";
    const UrlCase cases[] = {
        {"variable wins over the file", "postgresql://env@127.0.0.1:1/e", file_url + "\n",
         "postgresql://env@127.0.0.1:1/e"},
        {"empty variable falls back to the file", "", file_url + "\n", file_url},
        {"file's line break is not part of the URL", std::nullopt, file_url + "\n", file_url},
        {"only the first line", std::nullopt, file_url + "\nsecond\n", file_url},
        {"neither: no server", std::nullopt, std::nullopt, ""},
    };
    const std::string path = ::testing::TempDir() + "zz_pg_url_" + std::to_string(getpid());
    for (const UrlCase& c : cases) {
        std::optional<std::string> file_env;
        if (c.file_text) {
            // The unnamed stream is destroyed at the end of this statement, which flushes and
            // closes the file before PostgresUrl reads it.
            std::ofstream(path, std::ios::trunc) << *c.file_text;
            file_env = path;
        }
        // Both variables are set or removed for each row, so values from the surroundings, such as
        // the fixture's, cannot leak in.
        ScopedEnv url("ZZ_PG_URL", c.env_url);
        ScopedEnv file("ZZ_PG_URL_FILE", file_env);
        EXPECT_EQ(zz::test::PostgresUrl(), c.want) << c.name;
    }
    std::remove(path.c_str());
}

TEST(PostgresUrl, ANamedFileThatIsMissingOrEmptyIsAnError) {
    const std::string path = ::testing::TempDir() + "zz_pg_url_empty_" + std::to_string(getpid());
    ScopedEnv url("ZZ_PG_URL", std::nullopt);
    {
        ScopedEnv file("ZZ_PG_URL_FILE", path + ".missing");
        EXPECT_THROW(zz::test::PostgresUrl(), std::runtime_error);
    }
    // A file holding just a line break has an empty first line. That is an error, whereas naming
    // no file at all gives an empty URL without one.
    std::ofstream(path, std::ios::trunc) << "\n";
    {
        ScopedEnv file("ZZ_PG_URL_FILE", path);
        EXPECT_THROW(zz::test::PostgresUrl(), std::runtime_error);
    }
    std::remove(path.c_str());
}

// Under ctest this binary requires the fixture: the URL it names is the
// running server's.
TEST(PostgresUrl, TheFixtureNamesALoopbackServer) {
    if (std::getenv("ZZ_PG_URL_FILE") == nullptr) GTEST_SKIP() << "not run under the postgres fixture";
    // ZZ_PG_URL would win over the file, so it is removed to let the fixture's file decide.
    ScopedEnv url("ZZ_PG_URL", std::nullopt);
    const std::string got = zz::test::PostgresUrl();
    EXPECT_EQ(got.rfind("postgresql://", 0), 0u) << got;
    EXPECT_NE(got.find("@127.0.0.1:"), std::string::npos) << got;
}

}  // namespace
