// The service manager's notification: the datagram arrives whole at the
// socket NOTIFY_SOCKET names, a path or an abstract name; without one, or
// with a name that is neither, nothing is sent and the caller is told.
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "pc_notify.h"

namespace {

// A datagram socket that plays the service manager, bound to `name`
// (a path, or '@' and an abstract name).
class Manager {
public:
    explicit Manager(const std::string& name) : m_name(name) {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        name.copy(address.sun_path, sizeof address.sun_path - 1);
        if (name[0] == '@') address.sun_path[0] = '\0';
        socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
    }
    ~Manager() {
        close(m_fd);
        if (m_name[0] == '/') unlink(m_name.c_str());
    }
    bool Bound() const { return m_bound; }
    // The datagram waiting, if any (never blocks: the send came before).
    std::string Received() {
        char buffer[512];
        ssize_t got = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return got < 0 ? std::string("(nothing)") : std::string(buffer, static_cast<size_t>(got));
    }

private:
    std::string m_name;
    int m_fd = -1;
    bool m_bound = false;
};

class NotifyTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("NOTIFY_SOCKET"); }
};

TEST_F(NotifyTest, TheStateArrivesWholeAtAPathOrAnAbstractName) {
    char folder[] = "/tmp/zz-notify-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string names[] = {std::string(folder) + "/notify", "@zz-notify-" + std::to_string(getpid())};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Manager manager(name);
        ASSERT_TRUE(manager.Bound());
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
        EXPECT_TRUE(zz::pc::NotifyServiceManager("READY=1\nSTATUS=3 fixtures"));
        EXPECT_EQ(manager.Received(), "READY=1\nSTATUS=3 fixtures");
    }
    rmdir(folder);
}

TEST_F(NotifyTest, NoManagerOrANameThatIsNoSocketSendsNothing) {
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(zz::pc::NotifyServiceManager("READY=1"));
    for (const char* name :
         {"", "relative/notify", "/nonexistent/notify",
          "/a-name-longer-than-a-unix-socket-path-may-be-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
          "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}) {
        SCOPED_TRACE(name);
        setenv("NOTIFY_SOCKET", name, 1);
        EXPECT_FALSE(zz::pc::NotifyServiceManager("READY=1"));
    }
}

}  // namespace
