// What a request and its answer over loopback TCP cost on this machine before any server code
// runs: a bare epoll server (a few threads, each with its own epoll set serving many
// connections) answers a frame of the size of a lot check's with one of the size of its answer,
// to 64 client threads that each send a frame and wait for the answer, as TNetConnection does.
// It prints the calls per second, the latencies and the CPU per call of the server's threads
// and of the clients' threads: the floor under what any server over TCP can reach here.
//
//   bench-appserver-loopback-floor [--seconds 5] [--clients 64] [--threads 8] [--request 120] [--answer 400]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {
using SteadyClock = std::chrono::steady_clock;

struct FloorOptions {
  int seconds = 5;
  int clients = 64;
  int threads = 8;
  int requestBytes = 120;
  int answerBytes = 400;
};

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

[[noreturn]] void failWith(const char* what) {
  std::perror(what);
  std::exit(1);
}

bool readFully(int fd, char* into, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = ::recv(fd, into, bytes, 0);
    if (n <= 0) return false;
    into += n;
    bytes -= size_t(n);
  }
  return true;
}

// A length (4 bytes, big-endian) and that many bytes, as the wire's frames are.
std::string framed(int payloadBytes) {
  std::string frame(size_t(payloadBytes) + 4, 'x');
  const uint32_t length = htonl(uint32_t(payloadBytes));
  std::memcpy(frame.data(), &length, 4);
  return frame;
}

// One epoll set per thread; a connection is read until a whole frame is in, then answered.
class FloorServer {
 public:
  FloorServer(const FloorOptions& options) : answer_(framed(options.answerBytes)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) failWith("bind");
    if (::listen(listener_, 1024) != 0) failWith("listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < options.threads; ++i) polls_.push_back(::epoll_create1(0));
    cpu_.assign(size_t(options.threads), 0.0);
  }
  ~FloorServer() {
    for (int fd : polls_) ::close(fd);
    ::close(listener_);
  }

  uint16_t port() const { return port_; }

  // Accepts `count` connections, spread over the threads, then serves them until stop.
  // The clients stop calling at `stop`, the server at `closing` once they have all ended, so no
  // client waits for an answer that never comes; the server's CPU is counted up to `stop`.
  void run(int count, const std::atomic<bool>& measuring, const std::atomic<bool>& stop, const std::atomic<bool>& closing) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) failWith("accept");
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      ::epoll_ctl(polls_[size_t(i) % polls_.size()], EPOLL_CTL_ADD, fd, &event);
    }
    std::vector<std::thread> threads;
    for (size_t t = 0; t < polls_.size(); ++t) threads.emplace_back([&, t] { serve(t, measuring, stop, closing); });
    for (auto& t : threads) t.join();
  }

  double cpuSeconds() const {
    double sum = 0;
    for (double c : cpu_) sum += c;
    return sum;
  }

 private:
  void serve(size_t index, const std::atomic<bool>& measuring, const std::atomic<bool>& stop, const std::atomic<bool>& closing) {
    std::vector<std::string> pending(4096);  // by descriptor: the bytes of a frame begun
    epoll_event events[64];
    double startCpu = -1, endCpu = -1;
    while (!closing) {
      if (startCpu < 0 && measuring) startCpu = threadCpuSeconds();
      if (endCpu < 0 && stop) endCpu = threadCpuSeconds();
      const int ready = ::epoll_wait(polls_[index], events, 64, 50);
      for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::epoll_ctl(polls_[index], EPOLL_CTL_DEL, fd, nullptr);
          continue;
        }
        std::string& frame = pending[size_t(fd) % pending.size()];
        frame.append(buffer, size_t(n));
        while (frame.size() >= 4) {
          uint32_t length = 0;
          std::memcpy(&length, frame.data(), 4);
          const size_t whole = 4 + ntohl(length);
          if (frame.size() < whole) break;
          frame.erase(0, whole);
          if (::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL) < 0) break;
        }
      }
    }
    if (startCpu >= 0 && endCpu >= 0) cpu_[index] = endCpu - startCpu;
  }

  std::string answer_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<int> polls_;
  std::vector<double> cpu_;
};

FloorOptions parseOptions(int argc, char** argv) {
  FloorOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (value <= 0) {
      std::fprintf(stderr, "bench-appserver-loopback-floor: %s needs a positive number\n", name.c_str());
      std::exit(2);
    }
    if (name == "--seconds")
      options.seconds = value;
    else if (name == "--clients")
      options.clients = value;
    else if (name == "--threads")
      options.threads = value;
    else if (name == "--request")
      options.requestBytes = value;
    else if (name == "--answer")
      options.answerBytes = value;
    else {
      std::fprintf(stderr, "bench-appserver-loopback-floor: unknown option %s\n", name.c_str());
      std::exit(2);
    }
  }
  return options;
}
}  // namespace

int main(int argc, char** argv) {
  const FloorOptions options = parseOptions(argc, argv);
  FloorServer server(options);
  std::atomic<bool> measuring{false}, stop{false}, closing{false};
  std::thread serving([&] { server.run(options.clients, measuring, stop, closing); });

  const std::string request = framed(options.requestBytes);
  std::vector<std::vector<double>> latencies(size_t(options.clients));
  std::vector<double> clientCpu(size_t(options.clients), 0.0);
  std::vector<long> calls(size_t(options.clients), 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < options.clients; ++c)
    clients.emplace_back([&, c] {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(server.port());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) failWith("connect");
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::string answer(size_t(options.answerBytes) + 4, '\0');
      auto& mine = latencies[size_t(c)];
      mine.reserve(1 << 20);
      double startCpu = -1;
      while (!stop) {
        if (startCpu < 0 && measuring) startCpu = threadCpuSeconds();
        const auto began = SteadyClock::now();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) break;
        if (!readFully(fd, answer.data(), answer.size())) break;
        if (measuring) {
          mine.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count());
          ++calls[size_t(c)];
        }
      }
      if (startCpu >= 0) clientCpu[size_t(c)] = threadCpuSeconds() - startCpu;
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    });

  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // connected and warm
  measuring = true;
  const auto began = SteadyClock::now();
  std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
  stop = true;
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - began).count();
  for (auto& t : clients) t.join();
  closing = true;
  serving.join();

  std::vector<double> all;
  long total = 0;
  double clientSeconds = 0;
  for (size_t c = 0; c < latencies.size(); ++c) {
    all.insert(all.end(), latencies[c].begin(), latencies[c].end());
    total += calls[c];
    clientSeconds += clientCpu[c];
  }
  std::sort(all.begin(), all.end());
  auto percentile = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))]; };
  std::printf(
      "| clients | server threads | request / answer (bytes) | calls/s | p50 (ms) | p99 (ms) | server CPU per call (us) | "
      "client CPU per call (us) |\n");
  std::printf("|---:|---:|---|---:|---:|---:|---:|---:|\n");
  std::printf("| %d | %d | %d / %d | %.0f | %.3f | %.3f | %.1f | %.1f |\n", options.clients, options.threads,
              options.requestBytes, options.answerBytes, double(total) / seconds, percentile(0.50), percentile(0.99),
              total ? server.cpuSeconds() / double(total) * 1e6 : 0.0, total ? clientSeconds / double(total) * 1e6 : 0.0);
  return 0;
}
