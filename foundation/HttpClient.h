#pragma once
// One complete HTTP(S) transfer per call, under a fixed desktop-browser profile.
// Each worker thread owns a client; the process-wide g_HttpClient serves the vendor service,
// and its lock queues the callers one after another.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Lock.h"

class CHttpClient {
  public:
    CHttpClient() = default;
    ~CHttpClient() = default;
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Performs one GET (postData empty) or form POST. Returns libcurl's result code (0 = success),
    // or -1 when no transfer could be set up. *status is the final response's HTTP status, or -1 after
    // any failure; *header is the final response's header block (status line and header lines joined
    // by "\r\n", none after the last line); *body is the decoded body. After a failure *header and
    // *body hold whatever had arrived. The three outputs must not be null.
    int Request(int* status, std::string* header, std::string* body, std::string url, std::string referer,
                std::string postData, std::string cookieFile, std::string cookieLines,
                std::string contentType);

    // Appends size*count bytes to *target and returns that count; a null target takes nothing and
    // returns 0, which makes libcurl end the transfer with a write error. The body goes through the
    // cap below first.
    static size_t WriteCallback(const char* data, size_t size, size_t count, std::string* target);

    // A PEM file of certificate authorities trusted in addition to the system store (empty: the
    // system store alone). Process-wide; the settings loader sets it, tests point it at their test CA.
    // The file is read at once, and only when it is a regular file of at most 4 MiB; anything else
    // is ignored with a line on standard error.
    static void SetExtraCaFile(std::string path);
    static std::string GetExtraCaFile();
    // The system's hashed CA directory, trusted beside an extra CA file; "" (the default) is
    // libcurl's own. Tests point it at a directory of their own.
    static void SetSystemCaDirectory(std::string path);

    // Ends this client's running transfer at once (and every later one while the flag stays set):
    // sets abortTransfers and wakes the transfer from any thread, without waiting for libcurl's
    // once-a-second progress call.
    void Abort();

    // How far the close has gone: from Closing on, every transfer of a client that is not
    // spareOnClose ends at once and no new one starts; from Final on, every transfer does.
    // Program shutdown (platform::RequestShutdown) counts as Closing. Raising the level wakes every
    // running transfer.
    enum class CloseLevel { Open = 0, Closing = 1, Final = 2 };
    static void AbortTransfersFrom(CloseLevel level);

    // Transfers that end together, such as those of one search. NewTransferGroup gives a group above
    // every one given before. EndTransferGroups ends at once every running transfer of every group
    // given so far, and every later transfer of those groups before it asks anything; a group given
    // after the call is not touched. A client's transfers are in its `transferGroup` (0: in none).
    static uint64_t NewTransferGroup();
    static void EndTransferGroups();

    static constexpr size_t kDefaultMaxBodyBytes = 16u * 1024u * 1024u;

    int followLocation = 1;
    std::string cookie;     // sent as the Cookie header when not empty; written under lock when shared
    CCriticalSection lock;  // held for a whole transfer: one transfer at a time per client

    long connectTimeoutMs = 5000;
    long timeoutMs = 25000;
    // A decoded body is cut at this size and the transfer ends there, so a hostile page or a
    // decompression bomb cannot exhaust memory; the cut page counts as fetched (result 0, with its
    // status), so the numbers in its first part are still found. The body's memory never passes it
    // either, with or without an announced length, and a body that cannot get more memory is cut
    // where it stands.
    size_t maxBodyBytes = kDefaultMaxBodyBytes;
    std::atomic<uint64_t> transferGroup{0};
    // When set, every transfer ends while the flag is false (a search worker's client watches the
    // search machinery's running flag, which the close clears); the wake of EndTransferGroups or the
    // close makes a running transfer see it at once.
    const std::atomic<bool>* keepRunning = nullptr;
    // While set, a running transfer ends promptly (and a new one at once) with CURLE_ABORTED_BY_CALLBACK.
    // Program shutdown has the same effect on every client not spared. Setting the flag directly
    // is seen within a second; Abort() wakes the transfer at once.
    std::atomic<bool> abortTransfers{false};
    // The one transfer the close waits for (a usage report that is due): it survives the Closing
    // level and ends only at Final or by its own abort.
    bool spareOnClose = false;

    // True when a transfer of this client must end now.
    bool ShouldAbort() const;

  private:
    // Wakes this client's running transfer, if any, to look at its flags; the static form wakes
    // every running transfer.
    void Wake();
    static void WakeRunningTransfers();

    std::mutex wakeLock;
    void* runningMulti = nullptr;  // guarded by wakeLock: the multi handle of the running transfer
};

// Never destroyed, so a thread still in a vendor-service call during exit cannot reach a dead lock.
extern CHttpClient& g_HttpClient;
