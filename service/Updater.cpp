/*
 * Runs the start-up update check against the vendor service and starts the external updater.
 * CheckForUpdate wraps CheckForUpdateUnguarded, which posts the envelope under a lowered time-out
 * and verifies the reply. It then writes the offered https address and version, enciphered under
 * the update-file key, to the descriptor file. LaunchUpdater starts the updater only when that
 * file opens. The updater path is the one given to SetUpdaterPath, directly or from the settings,
 * or else the program folder.
 */
#include "service/Updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>

#include "foundation/AppContext.h"
#include "foundation/AppPaths.h"
#include "foundation/Des.h"
#include "foundation/FileUtil.h"
#include "foundation/HttpClient.h"
#include "foundation/Settings.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "service/ServiceClient.h"

namespace {

std::mutex g_updaterPathLock;
std::string g_updaterPath;  // guarded by g_updaterPathLock; "" means the default

// Lowers the shared client's total time-out for one transfer. The client's lock, held meanwhile,
// keeps every other caller out, so no other transfer runs under the lowered limit.
class CTransferBound {
  public:
    // Members start in declaration order, so the lock is held before the time-out is saved and
    // lowered. std::min keeps a smaller limit already set: 3000 against a bound of 5000 stays
    // 3000. The destructor body restores the limit before hold_ releases the lock.
    CTransferBound(CHttpClient& client, long boundMs) : client_(client), hold_(client.lock), saved_(client.timeoutMs) {
        client_.timeoutMs = std::min(saved_, boundMs);
    }
    ~CTransferBound() { client_.timeoutMs = saved_; }
    CTransferBound(const CTransferBound&) = delete;
    CTransferBound& operator=(const CTransferBound&) = delete;

  private:
    CHttpClient& client_;
    CAutoLock hold_;
    long saved_;
};

bool StartsWithHttps(const std::string& url) { return platform::AsciiLower(url).rfind("https://", 0) == 0; }

bool CheckForUpdateUnguarded() {
    Json::Value root;
    std::string timeToken;
    FillRequestEnvelope(root, timeToken);
    root["debug"] = g_AppContext.debugFlag;
    // Replaces the envelope's suffixed "version" with the bare version.
    root["version"] = g_AppContext.version;
    std::string body;
    int rc = -1;
    {
        CTransferBound bound(g_HttpClient, g_UpdateCheckBoundMs.load());
        rc = PostServiceRequest(g_AppContext.updateCheckUrl, root, &body);
    }

    std::string plain;
    Json::Value reply;
    if (!CheckServiceReply(rc, body, Reply404Rule::Prefix, {"status", "\"time\""}, timeToken, &plain, &reply))
        return false;
    std::string status;
    // A status of "0" means no update; any other text, "" included, goes on.
    if (!ReadReplyText(reply, "status", &status) || status == "0") return false;
    if (!ContainsAll(plain, {"updateurl", "version"})) return false;
    std::string updateUrl;
    if (!ReadReplyText(reply, "updateurl", &updateUrl)) return false;
    // The updater downloads from this address; only a verified transport is acceptable.
    if (!StartsWithHttps(updateUrl)) return false;

    Json::Value descriptor(Json::objectValue);
    descriptor["u"] = updateUrl;
    // The version is copied as whatever JSON value the reply holds, or null when it is absent.
    descriptor["v"] = reply.get("version", Json::Value());
    std::string hex;
    DesEncryptHex(hex, g_AppContext.updateFileKey, WriteRequestText(descriptor));

    const std::string path = platform::WideToUtf8(g_AppContext.updateFilePath);
    // An empty path gives up before anything is removed. Otherwise the earlier descriptor is
    // unlinked first, so an offer that cannot be written leaves no old descriptor behind.
    if (path.empty()) return false;
    ::unlink(path.c_str());
    // Whole or not at all, so the updater never finds half a descriptor; a temporary file left by
    // a killed run goes at the next start.
    CFileReplacement file;
    return file.Begin(path, 0600) && file.Write(hex) && file.Commit();
}

}  // namespace

bool SetUpdaterPath(std::string absolutePath) {
    // Only "" or a path starting with '/' is taken. For example, "bin/up" returns false and keeps
    // the previous value.
    if (!absolutePath.empty() && absolutePath[0] != '/') return false;
    std::lock_guard<std::mutex> hold(g_updaterPathLock);
    g_updaterPath = std::move(absolutePath);
    return true;
}

std::string GetUpdaterPath() {
    {
        std::lock_guard<std::mutex> hold(g_updaterPathLock);
        if (!g_updaterPath.empty()) return g_updaterPath;
    }
    const std::string folder = platform::WideToUtf8(g_AppContext.exeDir);
    if (folder.empty() || folder[0] != '/') return "";
    return folder + "/" + kUpdaterFileName;
}

void ApplyUpdaterSettings(const CSettingsFile& settings) {
    const std::string path = settings.GetString(kServiceSection, kUpdaterPathKey);
    // An empty setting keeps the current path, and a relative one is refused by SetUpdaterPath and
    // ignored here.
    if (!path.empty()) SetUpdaterPath(path);
}

bool CheckForUpdate() {
    try {
        return CheckForUpdateUnguarded();
    } catch (const std::exception&) {
        return false;
    }
}

bool LaunchUpdater() {
    const std::string descriptor = platform::WideToUtf8(g_AppContext.updateFilePath);
    // The descriptor is only opened and closed to prove that it can be read; its contents are left
    // to the updater.
    const int fd = descriptor.empty() ? -1 : ::open(descriptor.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return platform::LaunchProgram(GetUpdaterPath());
}

StartupUpdateResult RunStartupUpdateCheck() {
    if (!CheckForUpdate()) return StartupUpdateResult::NoUpdate;
    return LaunchUpdater() ? StartupUpdateResult::UpdaterStarted : StartupUpdateResult::UpdaterNotStarted;
}
