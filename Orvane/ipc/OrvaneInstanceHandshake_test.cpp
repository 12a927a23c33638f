/*
 * Runs the launch hand-off against a real server in a private home directory. The fixture starts
 * the shared server there and registers WindowStub for the window namespace; each test then
 * changes the token file or the stub's flags and checks the outcome, the number of stub calls or
 * the elapsed time. TearDown stops the server, since it is shared by the tests.
 */
#include "ipc/IPCTestSupport.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCRouter.h"
#include "ipc/OrvaneInstanceHandshake.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

using namespace orvane;
using namespace orvane::testing;
using Outcome = OrvaneInstanceHandshake::Outcome;

namespace {

// The running instance's window namespace, as far as the hand-off uses it.
struct WindowStub : OrvaneIPCNamespaceHandler {
    // The call is counted before any filtering, so a silent stub still shows that the request
    // arrived. The counter is atomic because attempt() blocks the test's thread while the server
    // answers on another.
    void handle(const std::string& action, const JSONValue&, std::optional<std::int64_t> id,
                const IPCConnectionRef& connection) override {
        ++calls;
        if (action != "openNew" || silent) return;
        if (fail)
            connection->send(IPCResponse::failure(id, IPCErrorCode::internalError, "No window"));
        else
            connection->send(IPCResponse::success(id, JSONValue{{"ok", true}}));
    }
    std::atomic<int> calls{0};
    bool silent = false;
    bool fail = false;
};

class HandshakeTest : public ::testing::Test {
protected:
    // Without this, a write to a connection the other side has closed would kill the whole test
    // process.
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { OrvaneIPCServer::shared().stop(); }
    std::shared_ptr<WindowStub> startInstance() {
        auto& server = OrvaneIPCServer::shared();
        // The paths have to be in place before start, so that the server listens inside the
        // private home.
        server.setStoragePaths(home.root(), home.socket());
        server.start();
        EXPECT_TRUE(server.isListening());
        auto stub = std::make_shared<WindowStub>();
        server.router().setHandler("window", stub);
        return stub;
    }
    Outcome attempt() { return OrvaneInstanceHandshake::attempt(home.socket(), home.tokenFile()); }
    double timed(Outcome& outcome) {
        auto start = std::chrono::steady_clock::now();
        outcome = attempt();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    PrivateHome home;
};

} // namespace

TEST_F(HandshakeTest, NothingToTalkToMeansProceedAtOnce) {
    Outcome outcome{};
    // No socket file exists yet, so attempt ends at its first check.
    EXPECT_LT(timed(outcome), 0.5);
    EXPECT_EQ(outcome, Outcome::proceed);

    // A socket file left by a crash, with a token beside it: the connection fails at once.
    std::filesystem::create_directories(home.root());
    // bind creates the socket file, but listen is never called and the descriptor is closed, so
    // connect finds nobody there.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, home.socket().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(AtomicFileWriter::write(home.tokenFile(), "token"));
    EXPECT_LT(timed(outcome), 0.5);
    EXPECT_EQ(outcome, Outcome::proceed);
}

TEST_F(HandshakeTest, LiveInstanceTakesTheLaunch) {
    auto stub = startInstance();
    // The token as another tool may have rewritten it, with a line end.
    auto token = readWholeFile(home.tokenFile());
    ASSERT_TRUE(AtomicFileWriter::write(home.tokenFile(), *token + "\n", {.mode = 0600}));
    EXPECT_EQ(attempt(), Outcome::handedOff);
    EXPECT_EQ(stub->calls, 1);
}

TEST_F(HandshakeTest, RefusalsAndSilenceMeanProceed) {
    auto stub = startInstance();
    auto token = *readWholeFile(home.tokenFile());

    ASSERT_TRUE(AtomicFileWriter::write(home.tokenFile(), std::string(44, 'B'), {.mode = 0600}));
    EXPECT_EQ(attempt(), Outcome::proceed);
    EXPECT_EQ(stub->calls, 0) << "no window is asked for after a refused token";

    // Blank text trims to an empty token, which ends the attempt before it connects.
    ASSERT_TRUE(AtomicFileWriter::write(home.tokenFile(), "  \n", {.mode = 0600}));
    EXPECT_EQ(attempt(), Outcome::proceed);
    EXPECT_EQ(stub->calls, 0);

    ASSERT_TRUE(AtomicFileWriter::write(home.tokenFile(), token, {.mode = 0600}));
    stub->fail = true;
    EXPECT_EQ(attempt(), Outcome::proceed);
    EXPECT_EQ(stub->calls, 1);

    stub->fail = false;
    stub->silent = true;
    Outcome outcome{};
    double waited = timed(outcome);
    EXPECT_EQ(outcome, Outcome::proceed);
    // The default limit is 1.2 seconds, so a silent server must hold the caller for nearly that
    // long; the upper bound leaves room for a slow machine.
    EXPECT_GE(waited, 1.1);
    EXPECT_LT(waited, 5.0);
}
