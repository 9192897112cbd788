/*
 * Tests the single-instance hand-over: a launch's working folder and file arguments are encoded,
 * sent over a Unix socket to the running instance's InstanceServer, and come out as an
 * "open-files" event for the main window. Decoding must reject foreign or cut-short bytes, and
 * only file arguments are handed over. Releasing the server, or a relaunch, removes the socket
 * file, which lives in a folder closed to group and others and follows HOME. InstanceTest opens
 * main and calls take_pending_open_files first, which registers main as a listener, so handed-over
 * files reach it as events.
 */
#include "shell/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>

#include "shell_fixture.h"

namespace quorlix::shell::testing {
namespace {

using shell::HandOver;

TEST(HandOverMessage, RoundTripsBytesAndBecomesFileUrls) {
  // The paths hold a space, the raw byte 0xE9 and "..", so the encoding must carry bytes exactly
  // as they are.
  HandOver message{"/home/a/docs", {"notes.md", "/tmp/x y.txt", "caf\xE9.txt", "../up.txt"}};
  auto decoded = shell::decode_hand_over(shell::encode_hand_over(message));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->cwd, message.cwd);
  EXPECT_EQ(decoded->paths, message.paths);
  // Relative paths are joined to cwd and absolute ones kept; a space becomes %20 and byte 0xE9
  // becomes %E9, while ".." is left unresolved.
  EXPECT_EQ(shell::hand_over_urls(*decoded), (std::vector<std::string>{"file:///home/a/docs/notes.md", "file:///tmp/x%20y.txt",
                                                                       "file:///home/a/docs/caf%E9.txt", "file:///home/a/docs/../up.txt"}));
  // Both an HTTP request line and the first 20 bytes of a valid message fail to decode.
  EXPECT_FALSE(shell::decode_hand_over("GET / HTTP/1.1\r\n"));
  EXPECT_FALSE(shell::decode_hand_over(shell::encode_hand_over(message).substr(0, 20)));
}

TEST(HandOverMessage, OnlyFileArgumentsAreHandedOver) {
  // The program name, the option-like "-psn_0_1" and "--verbose", and the empty string are
  // dropped; the paths stay as given, relative ones too, and cwd is filled in.
  auto m = shell::hand_over_from_arguments({"quorlix", "-psn_0_1", "", "--verbose", "a.txt", "/b"});
  EXPECT_EQ(m.paths, (std::vector<std::string>{"a.txt", "/b"}));
  EXPECT_FALSE(m.cwd.empty());
}

class InstanceTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    start();
    ASSERT_TRUE(call("take_pending_open_files"));
  }
  TempDir dir;
  std::string socket = dir / "instance.sock";
};

TEST_F(InstanceTest, ASecondLaunchHandsItsFilesToTheRunningOne) {
  // listen binds the socket file, so a second listen on the same live path fails.
  auto server = shell::InstanceServer::listen(host, socket);
  ASSERT_TRUE(server) << server.error();
  EXPECT_FALSE(shell::InstanceServer::listen(host, socket));  // the socket is live

  // The client blocks until the server answers, so it runs beside the main thread.
  std::atomic<bool> handed{false};
  // handed records whether the running instance accepted the message.
  std::thread second([&] { handed = shell::hand_over_to_running_instance(socket, {dir.path(), {"new.md"}}); });
  // The main thread pumps the host so the server can accept, answer and emit; "new.md" arrives
  // joined to the sender's folder, with kind "newFile".
  ASSERT_TRUE(host.run_until([&] { return !sent("open-files").empty(); }, std::chrono::seconds(60)));
  second.join();
  EXPECT_TRUE(handed);
  auto events = sent("open-files");
  EXPECT_EQ(events[0].target, "main");
  EXPECT_EQ(events[0].payload[0]["path"], dir / "new.md");
  EXPECT_EQ(events[0].payload[0]["kind"], "newFile");

  (*server)->release();
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(shell::hand_over_to_running_instance(socket, {dir.path(), {"x"}}));
  EXPECT_TRUE(shell::InstanceServer::listen(host, socket));
}

TEST_F(InstanceTest, GarbageIsDroppedWithoutAnAnswer) {
  auto server = shell::InstanceServer::listen(host, socket);
  ASSERT_TRUE(server);
  // A raw client sends five bytes that are no hand-over message, then closes its write side.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::send(fd, "hello", 5, 0), 5);
  ::shutdown(fd, SHUT_WR);
  char buf[8];
  // recv returning 0 means the server closed the connection without writing any answer.
  EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0);
  ::close(fd);
  // drain runs what the host has queued, so any event the garbage had caused would be recorded by
  // now.
  host.drain();
  EXPECT_TRUE(sent("open-files").empty());
}

TEST_F(InstanceTest, ARelaunchFreesTheSocketFirst) {
  auto server = shell::InstanceServer::listen(host, socket);
  ASSERT_TRUE(server);
  // With the server managed by the host and a restart pending, closing the last window relaunches,
  // and the socket file is gone afterwards.
  host.manage(*server);
  updates().restart_pending = true;
  ASSERT_TRUE(host.destroy("main"));
  EXPECT_TRUE(host.relaunched());
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST(InstanceSocketPath, IsPrivateAndFollowsTheHome) {
  // The folder holding the socket must have no group or other permission bits.
  auto path = shell::instance_socket_path();
  ASSERT_FALSE(path.empty());
  struct stat st {};
  ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  const char* home = std::getenv("HOME");
  std::string old = home ? home : "";
  ::setenv("HOME", "/somewhere/else", 1);
  EXPECT_NE(shell::instance_socket_path(), path);
  ::setenv("HOME", old.c_str(), 1);
}

}  // namespace
}  // namespace quorlix::shell::testing
