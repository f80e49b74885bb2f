#include "foundation/HttpClient.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "foundation/FileUtil.h"
#include "platform/Threads.h"

CHttpClient& g_HttpClient = *new CHttpClient();

namespace {

const char* const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:69.0) Gecko/20100101 Firefox/69.0";
const char* const kFallbackSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// Links come from outside pages: nothing but the web may ever be read, redirects included.
const char* const kAllowedProtocols = "http,https";

// A CA file is a few certificates; anything bigger is not one. The system bundle is larger.
constexpr size_t kMaxExtraCaBytes = 4u << 20;
constexpr size_t kMaxSystemBundleBytes = 64u << 20;

struct CaChoice {
    std::string pem;        // handed to libcurl as its CA blob when not empty
    std::string directory;  // the system's hashed CA directory, or "" when the blob holds it all
};

struct CaStore {
    std::mutex mutex;
    std::string extraFile;                   // guarded by mutex
    std::string extraPem;                    // guarded by mutex; "" when the file was not usable
    std::string systemDirOverride;           // guarded by mutex
    std::shared_ptr<const CaChoice> choice;  // guarded by mutex; what requests use now
    bool chosen = false;                     // guarded by mutex
};

CaStore& GetCaStore() {
    static CaStore* store = new CaStore;  // never destroyed, like g_HttpClient
    return *store;
}

// libcurl's built-in CA file or directory (CURLINFO_CAINFO / CURLINFO_CAPATH), or "".
std::string BuiltInCaLocation(CURLINFO which) {
    std::string path;
    if (CURL* probe = curl_easy_init()) {
        char* builtIn = nullptr;
        if (curl_easy_getinfo(probe, which, &builtIn) == CURLE_OK && builtIn && *builtIn) path = builtIn;
        curl_easy_cleanup(probe);
    }
    return path;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a handshake trusts, chosen once per CA setting; null means libcurl's defaults. Where the
// system keeps a hashed CA directory, that directory is trusted and the extra file's certificates
// (if any) go in as a blob: OpenSSL then reads only the CA a chain needs. libcurl's bundle file
// would instead be parsed whole at every connection: tens of milliseconds natively, and seconds
// under a sanitizer on a busy machine, more than a usage report at close can spare. Without such
// a directory, the system bundle is joined with the extra file into the blob.
std::shared_ptr<const CaChoice> CurrentCaChoice() {
    CaStore& store = GetCaStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    if (!store.chosen) {
        store.chosen = true;
        store.choice.reset();
        CaChoice choice;
        choice.directory =
            store.systemDirOverride.empty() ? BuiltInCaLocation(CURLINFO_CAPATH) : store.systemDirOverride;
        if (IsDirectory(choice.directory)) {
            choice.pem = store.extraPem;
            store.choice = std::make_shared<const CaChoice>(std::move(choice));
        } else if (!store.extraPem.empty()) {
            choice.directory.clear();
            const std::string bundle = BuiltInCaLocation(CURLINFO_CAINFO);
            ReadRegularFile(bundle.empty() ? kFallbackSystemBundle : bundle, kMaxSystemBundleBytes,
                            &choice.pem);
            if (!choice.pem.empty() && choice.pem.back() != '\n') choice.pem += '\n';
            choice.pem += store.extraPem;
            store.choice = std::make_shared<const CaChoice>(std::move(choice));
        }
    }
    return store.choice;
}

struct BodySink {
    std::string* body;
    size_t cap;
    CURL* curl;
    bool sized;  // room for the announced length was made
    bool cut;    // the body reached the cap, or memory ran out, and the rest was not taken
};

// libcurl itself fails a transfer whose header blocks pass 300 KiB in all.
size_t OnHeaderData(char* data, size_t size, size_t count, void* target) {
    return CHttpClient::WriteCallback(data, size, count, static_cast<std::string*>(target));
}

// Gives `text` room for exactly `bytes` (the string's own reserve would round a growth below twice
// its room up to twice, past any cap).
void ReserveExactly(std::string& text, size_t bytes) {
    if (bytes <= text.capacity()) return;
    std::string grown;
    grown.reserve(bytes);
    grown.append(text);
    text.swap(grown);
}

// A body that passes this size gets the whole cap at once: one more copy of what it holds, then none.
// Memory of that size is mapped for it alone and becomes resident only as the body fills it.
constexpr size_t kWholeCapFrom = 1u << 20;

// Makes room for `more` bytes (within the cap): the announced length at the first data, else twice
// the room up to kWholeCapFrom, then the cap; where that much cannot be had, less. False when not
// even the room for `more` can be had.
bool MakeRoom(BodySink* sink, size_t more) {
    std::string& body = *sink->body;
    const size_t need = body.size() + more;
    size_t want = 0;
    if (!sink->sized) {
        sink->sized = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0)
            want = std::max(need, static_cast<size_t>(length));
    }
    if (std::max(want, need) <= body.capacity()) return true;
    if (want == 0) {
        // No length to go by, or more than it said.
        want = std::max(need, 2 * body.capacity());
        if (want > kWholeCapFrom) want = sink->cap;
    }
    // Short of memory for the whole (an address-space limit, say), half as much, and so on down to
    // the room for what came now: a page keeps what it can, its first part at least, not nothing.
    for (size_t size = std::max(need, std::min(want, sink->cap));; size = std::max(need, size / 2)) {
        try {
            ReserveExactly(body, size);
            return true;
        } catch (const std::bad_alloc&) {
        }
        if (size == need) return false;
    }
}

size_t OnBodyData(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    if (!sink->body) return 0;
    const size_t bytes = size * count;
    const size_t room = sink->cap - std::min(sink->cap, sink->body->size());
    const size_t take = std::min(bytes, room);
    // A body that cannot grow keeps what it has, as one cut at the cap does; returning short ends the
    // transfer there.
    if (take > 0 && !MakeRoom(sink, take)) {
        sink->cut = true;
        return 0;
    }
    sink->body->append(data, take);
    if (take < bytes) {
        sink->cut = true;
        return 0;
    }
    return bytes;
}

int OnProgress(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const CHttpClient*>(client)->ShouldAbort() ? 1 : 0;
}

std::atomic<int> g_closeLevel{static_cast<int>(CHttpClient::CloseLevel::Open)};
std::atomic<uint64_t> g_lastTransferGroup{0};
std::atomic<uint64_t> g_endedTransferGroups{0};  // every group up to this one has ended

// The clients that are inside a transfer, so that the close can wake them all.
struct RunningClients {
    std::mutex mutex;
    std::set<CHttpClient*> clients;  // guarded by mutex
};

RunningClients& GetRunningClients() {
    static RunningClients* running = new RunningClients;  // never destroyed, like g_HttpClient
    return *running;
}

// Runs the transfer on its own multi handle, so that an abort can wake its wait at once
// (curl_multi_wakeup) instead of waiting for the next progress call.
CURLcode RunTransfer(CURLM* multi, const CHttpClient& client) {
    for (;;) {
        if (client.ShouldAbort()) return CURLE_ABORTED_BY_CALLBACK;
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
        if (running == 0) {
            CURLcode rc = CURLE_GOT_NOTHING;
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
            return rc;
        }
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
    }
}

}  // namespace

bool CHttpClient::ShouldAbort() const {
    if (abortTransfers.load()) return true;
    const uint64_t group = transferGroup.load();
    if (group != 0 && group <= g_endedTransferGroups.load()) return true;
    if (keepRunning && !keepRunning->load()) return true;
    const int level = g_closeLevel.load();
    if (level >= static_cast<int>(CloseLevel::Final)) return true;
    return !spareOnClose && (level >= static_cast<int>(CloseLevel::Closing) || platform::IsShuttingDown());
}

void CHttpClient::Wake() {
    std::lock_guard<std::mutex> hold(wakeLock);
    if (runningMulti) curl_multi_wakeup(static_cast<CURLM*>(runningMulti));
}

void CHttpClient::WakeRunningTransfers() {
    RunningClients& running = GetRunningClients();
    std::lock_guard<std::mutex> hold(running.mutex);
    for (CHttpClient* client : running.clients) client->Wake();
}

void CHttpClient::Abort() {
    abortTransfers = true;
    Wake();
}

void CHttpClient::AbortTransfersFrom(CloseLevel level) {
    int current = g_closeLevel.load();
    while (current < static_cast<int>(level) &&
           !g_closeLevel.compare_exchange_weak(current, static_cast<int>(level))) {
    }
    WakeRunningTransfers();
}

uint64_t CHttpClient::NewTransferGroup() { return g_lastTransferGroup.fetch_add(1) + 1; }

void CHttpClient::EndTransferGroups() {
    const uint64_t last = g_lastTransferGroup.load();
    uint64_t ended = g_endedTransferGroups.load();
    while (ended < last && !g_endedTransferGroups.compare_exchange_weak(ended, last)) {
    }
    WakeRunningTransfers();
}

void CHttpClient::SetExtraCaFile(std::string path) {
    // Read now, and only a regular file of bounded size: a device or a FIFO named by mistake must
    // neither flood nor block the program. Anything else leaves the system store alone in charge.
    std::string pem;
    if (!path.empty()) {
        int error = 0;
        const FileReadResult read = ReadRegularFile(path, kMaxExtraCaBytes, &pem, &error);
        if (read != FileReadResult::Read)
            std::fprintf(stderr, "CA file %s %s; it is ignored and the system store is used.\n", path.c_str(),
                         DescribeFileRead(read, error).c_str());
    }
    CaStore& store = GetCaStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    store.extraFile = std::move(path);
    store.extraPem = std::move(pem);
    store.chosen = false;  // even when the name is unchanged: the file may have been replaced
}

void CHttpClient::SetSystemCaDirectory(std::string path) {
    CaStore& store = GetCaStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    store.systemDirOverride = std::move(path);
    store.chosen = false;
}

std::string CHttpClient::GetExtraCaFile() {
    CaStore& store = GetCaStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    return store.extraFile;
}

size_t CHttpClient::WriteCallback(const char* data, size_t size, size_t count, std::string* target) {
    if (!target) return 0;
    const size_t bytes = size * count;
    try {
        target->append(data, bytes);
    } catch (const std::bad_alloc&) {
        return 0;  // no exception may cross libcurl
    }
    return bytes;
}

int CHttpClient::Request(int* status, std::string* header, std::string* body, std::string url,
                         std::string referer, std::string postData, std::string cookieFile,
                         std::string cookieLines, std::string contentType) {
    CAutoLock hold(lock);
    *status = -1;
    header->clear();
    body->clear();

    CURL* curl = curl_easy_init();
    if (!curl) return -1;

    const std::shared_ptr<const CaChoice> ca = CurrentCaChoice();

    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, static_cast<long>(followLocation));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca) {
        if (!ca->pem.empty()) {
            curl_blob blob{const_cast<char*>(ca->pem.data()), ca->pem.size(), CURL_BLOB_COPY};
            curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (!ca->directory.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);  // the directory holds the same CAs
            curl_easy_setopt(curl, CURLOPT_CAPATH, ca->directory.c_str());
        }
    }
    if (!cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
    if (!cookieFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, cookieFile.c_str());
        size_t start = 0;
        while (start <= cookieLines.size()) {
            size_t end = cookieLines.find('\n', start);
            if (end == std::string::npos) end = cookieLines.size();
            if (end > start) {
                const std::string piece = cookieLines.substr(start, end - start);
                curl_easy_setopt(curl, CURLOPT_COOKIELIST, piece.c_str());
            }
            start = end + 1;
        }
        curl_easy_setopt(curl, CURLOPT_COOKIEJAR, cookieFile.c_str());
    }
    // HTTP/2 would lower-case the header names that callers search for ("Location: ").
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(this));

    curl_slist* headers = nullptr;
    auto addHeader = [&headers](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(headers, line.c_str())) headers = grown;
    };
    if (!postData.empty()) addHeader("Content-Type: " + contentType);
    addHeader("Referer: " + referer);
    addHeader("Accept-Language: en-US,en;q=0.5");
    addHeader("Accept-Charset: utf-8;q=0.7,*;q=0.3");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    if (!postData.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postData.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postData.size()));
    }

    BodySink sink{body, maxBodyBytes, curl, false, false};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBodyData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeaderData);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, static_cast<void*>(header));

    CURLM* multi = curl_multi_init();
    CURLcode rc = CURLE_FAILED_INIT;
    if (multi && curl_multi_add_handle(multi, curl) == CURLM_OK) {
        RunningClients& running = GetRunningClients();
        {
            std::lock_guard<std::mutex> list(running.mutex);
            running.clients.insert(this);
            std::lock_guard<std::mutex> wake(wakeLock);
            runningMulti = multi;
        }
        rc = RunTransfer(multi, *this);
        {
            std::lock_guard<std::mutex> list(running.mutex);
            running.clients.erase(this);
            std::lock_guard<std::mutex> wake(wakeLock);
            runningMulti = nullptr;
        }
        curl_multi_remove_handle(multi, curl);
    }
    if (multi) curl_multi_cleanup(multi);
    // A page cut at the cap counts as fetched: its first part is what the caller scans.
    if (rc == CURLE_WRITE_ERROR && sink.cut) rc = CURLE_OK;
    if (rc == CURLE_OK) {
        if (header->size() >= 4) header->resize(header->size() - 4);
        const size_t lastBreak = header->rfind("\r\n\r\n");
        if (lastBreak != std::string::npos) header->erase(0, lastBreak + 4);
        long code = -1;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
            *status = static_cast<int>(code);
    }

    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return static_cast<int>(rc);
}
