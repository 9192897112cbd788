// One running Quorlix per user and home folder. A second `quorlix FILE...` hands its working
// folder and the paths it was given to the running instance over a Unix socket and ends;
// the running instance treats them as the system's requests to open files (file URLs,
// classification, delivery).
//
// The socket lives in the user's runtime folder (XDG_RUNTIME_DIR, else a private folder under
// /tmp), named after the application data folder, so runs with other homes (tests) stay apart.
// Only the owner may connect (folder 0700, socket 0600, peer uid checked); a message is at most
// kMaxHandOverBytes and carries paths only.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/descriptor.h"
#include "host/host.h"

namespace quorlix::shell {

inline constexpr std::size_t kMaxHandOverBytes = 1 << 20;

// The socket for this user and app data folder; empty when no private folder can be made.
[[nodiscard]] std::string instance_socket_path();

// What a launch hands over: its working folder and the arguments that name files (options
// and empty arguments dropped, as on the command line of a first launch).
struct HandOver {
  std::string cwd;
  std::vector<std::string> paths;
};
[[nodiscard]] HandOver hand_over_from_arguments(const std::vector<std::string>& arguments);
[[nodiscard]] std::string encode_hand_over(const HandOver& message);
[[nodiscard]] Result<HandOver> decode_hand_over(std::string_view bytes);
// The file URLs the running instance delivers: relative paths joined to `cwd`, bytes that are
// not URL-safe percent-encoded.
[[nodiscard]] std::vector<std::string> hand_over_urls(const HandOver& message);

// True when a running instance took the message (the caller then ends with code 0).
[[nodiscard]] bool hand_over_to_running_instance(const std::string& socket_path, const HandOver& message);

// Listens for hand-overs until released or destroyed; each one reaches the host's run-event
// handler on the main thread as Opened.
class InstanceServer {
 public:
  // Fails when another live instance holds the socket or it cannot be made.
  static Result<std::shared_ptr<InstanceServer>> listen(host::Host& host, const std::string& socket_path);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Stops listening and removes the socket, so that a relaunched program can take it. Main thread.
  void release();

 private:
  InstanceServer(host::Host& host, std::string path, Descriptor fd, Descriptor wake_read, Descriptor wake_write);
  void serve();

  host::Host& host_;
  std::string path_;
  Descriptor fd_;
  Descriptor wake_read_, wake_write_;  // a byte on the pipe ends serve()
  std::thread thread_;
  std::atomic<bool> released_{false};
};

}  // namespace quorlix::shell
