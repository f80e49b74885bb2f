#pragma once
// Limits a test puts on its own process for a while, to meet the faults a user's system can cause:
// a file-size limit (as a full disk), a thread the system refuses (no address space left for its
// stack), and a root process that cannot read every file. Each is undone when the object goes.
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

// One limit of this process (RLIMIT_*) lowered to `current` while the object lives; Active() is
// false when the system refused it.
class ResourceLimit {
  public:
    ResourceLimit(int resource, rlim_t current) : resource_(resource) {
        ok_ = ::getrlimit(resource_, &saved_) == 0;
        rlimit lower = saved_;
        lower.rlim_cur = current;
        ok_ = ok_ && ::setrlimit(resource_, &lower) == 0;
    }
    ~ResourceLimit() {
        if (ok_) ::setrlimit(resource_, &saved_);
    }
    ResourceLimit(const ResourceLimit&) = delete;
    ResourceLimit& operator=(const ResourceLimit&) = delete;
    bool Active() const { return ok_; }

  private:
    int resource_;
    rlimit saved_{};
    bool ok_ = false;
};

// Writes past `bytes` fail with EFBIG (the program ignores SIGXFSZ, as its start-up does).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : limit_(RLIMIT_FSIZE, bytes) { ::signal(SIGXFSZ, SIG_IGN); }
    bool Active() const { return limit_.Active(); }

  private:
    ResourceLimit limit_;
};

// Every thread started meanwhile is refused: the address space is capped just above what the
// process uses, below one more thread stack. Stacks the C library keeps for reuse would still be
// handed out, so they are taken first by threads that wait until the object goes.
class ThreadRefusal {
  public:
    ThreadRefusal() : gate_(std::make_shared<Gate>()) {
        for (int i = 0; i < kStackTakers; ++i)
            takers_.emplace_back([gate = gate_] {
                std::unique_lock<std::mutex> hold(gate->lock);
                gate->opened.wait(hold, [&] { return gate->open; });
            });
        if (VmSizeKb() > 0)
            limit_ = std::make_unique<ResourceLimit>(RLIMIT_AS, static_cast<rlim_t>(VmSizeKb() + kRoomKb) * 1024);
    }
    ~ThreadRefusal() {
        limit_.reset();
        {
            std::lock_guard<std::mutex> hold(gate_->lock);
            gate_->open = true;
        }
        gate_->opened.notify_all();
        for (std::thread& t : takers_) t.join();
    }
    ThreadRefusal(const ThreadRefusal&) = delete;
    ThreadRefusal& operator=(const ThreadRefusal&) = delete;
    bool Active() const { return limit_ && limit_->Active(); }

    static long VmSizeKb() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
        return 0;
    }

  private:
    // The C library keeps up to 40 MiB of stacks (five of 8 MiB); a few more for safety.
    static constexpr int kStackTakers = 8;
    // Room for the heap to grow a little; less than a stack of 8 MiB and its guard page.
    static constexpr long kRoomKb = 4 * 1024;

    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;  // guarded by lock
    };
    std::shared_ptr<Gate> gate_;
    std::vector<std::thread> takers_;
    std::unique_ptr<ResourceLimit> limit_;
};

// The address space of this process capped at what it uses now plus `roomBytes`, while it lives.
class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(long roomBytes)
        : limit_(RLIMIT_AS, static_cast<rlim_t>(ThreadRefusal::VmSizeKb()) * 1024 + roomBytes) {}
    bool Active() const { return limit_.Active(); }

  private:
    ResourceLimit limit_;
};

// The calling thread reads and writes files as an ordinary user would: root's power to bypass
// file permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) is off until the object goes.
class WithoutReadingPower {
  public:
    WithoutReadingPower() {
        if (Get(saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        ok_ = Set(lowered) == 0;
    }
    ~WithoutReadingPower() {
        if (ok_) Set(saved_);
    }
    WithoutReadingPower(const WithoutReadingPower&) = delete;
    WithoutReadingPower& operator=(const WithoutReadingPower&) = delete;
    bool Active() const { return ok_; }

  private:
    static int Get(__user_cap_data_struct* data) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return static_cast<int>(::syscall(SYS_capget, &header, data));
    }
    static int Set(__user_cap_data_struct* data) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return static_cast<int>(::syscall(SYS_capset, &header, data));
    }

    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

}  // namespace testkit
