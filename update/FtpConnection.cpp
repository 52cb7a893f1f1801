#include "FtpConnection.h"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <utility>

namespace kelvo {
namespace {

size_t discardData(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

FtpStatus mapCurlResult(CURLcode code, const char* detail) {
    FtpStatus s;
    switch (code) {
        case CURLE_OK:
            return s;
        case CURLE_COULDNT_RESOLVE_HOST:
            s.error = FtpError::Resolve;
            break;
        case CURLE_COULDNT_CONNECT:
            s.error = FtpError::Connect;
            break;
        case CURLE_LOGIN_DENIED:
            s.error = FtpError::Login;
            break;
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
            s.error = FtpError::RemoteAccess;
            break;
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            s.error = FtpError::Tls;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            s.error = FtpError::Timeout;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            s.error = FtpError::Aborted;
            break;
        case CURLE_WRITE_ERROR:
            s.error = FtpError::LocalFile;
            break;
        case CURLE_FILESIZE_EXCEEDED:
            s.error = FtpError::LargerThanListed;
            break;
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            s.error = FtpError::Transfer;
            break;
        default:
            s.error = FtpError::Other;
            break;
    }
    s.message = detail && *detail ? detail : curl_easy_strerror(code);
    return s;
}

void ensureCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FtpConnection::FtpConnection(const UpdateConfig& cfg, long connectTimeoutSec)
    : cfg_(cfg), connectTimeoutSec_(connectTimeoutSec) {
    ensureCurlGlobalInit();
    curl_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (curl_) applyOptions();
}

FtpConnection::~FtpConnection() {
    // The easy handle first: the multi handle's cleanup closes the kept connection.
    if (curl_) curl_easy_cleanup(curl_);
    if (multi_) curl_multi_cleanup(multi_);
}

FtpConnection::FtpConnection(FtpConnection&& other) noexcept { *this = std::move(other); }

FtpConnection& FtpConnection::operator=(FtpConnection&& other) noexcept {
    if (this != &other) {
        if (curl_) curl_easy_cleanup(curl_);
        if (multi_) curl_multi_cleanup(multi_);
        curl_ = std::exchange(other.curl_, nullptr);
        multi_ = std::exchange(other.multi_, nullptr);
        cfg_ = std::move(other.cfg_);
        connectTimeoutSec_ = other.connectTimeoutSec_;
        percentFn_ = other.percentFn_;
        percentUser_ = other.percentUser_;
        cancelled_ = other.cancelled_.load();
        externalCancel_ = other.externalCancel_;
        deadline_ = other.deadline_;
        // The handle points at our buffer and at us for the callbacks.
        if (curl_) applyOptions();
    }
    return *this;
}

void FtpConnection::applyOptions() {
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl_, CURLOPT_USERNAME, cfg_.user.c_str());
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, cfg_.password.c_str());
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, connectTimeoutSec_);
    // Data connections go to the address of the control connection, never to the one a
    // passive reply names (curl's default, set so that it stays so).
    curl_easy_setopt(curl_, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(curl_, CURLOPT_FTP_RESPONSE_TIMEOUT, 30L);
    // A stalled or dribbling transfer fails instead of keeping the run going for ever.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, cfg_.lowSpeedLimit);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, cfg_.lowSpeedTime);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, cfg_.fileTimeout);
    curl_easy_setopt(curl_, CURLOPT_USE_SSL, cfg_.security == FtpSecurity::Plain ? CURLUSESSL_NONE : CURLUSESSL_ALL);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!cfg_.caFile.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, cfg_.caFile.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &FtpConnection::onProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
}

std::string FtpConnection::url(const std::string& path) const {
    std::ostringstream u;
    const bool ipv6 = cfg_.host.find(':') != std::string::npos;
    u << "ftp://" << (ipv6 ? "[" : "") << cfg_.host << (ipv6 ? "]" : "") << ':' << cfg_.port << '/';
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (char* esc = curl_easy_escape(curl_, part.c_str(), static_cast<int>(part.size()))) {
            u << esc;
            curl_free(esc);
        }
        if (slash < path.size()) u << '/';
        start = slash + 1;
    }
    return u.str();
}

void FtpConnection::resetRequest() {
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl_, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(curl_, CURLOPT_FILETIME, 0L);
    curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 0L);
    curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
    expectedBytes_ = 0;
    noBody_ = false;
    // Requests without a body still deliver curl's pseudo headers (size, time): dropped.
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &discardData);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
    lastPercent_ = -1;
    errorBuffer_[0] = '\0';
}

void FtpConnection::setNoBody() {
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    noBody_ = true;
}

FtpStatus FtpConnection::perform() {
    if (cfg_.host.empty()) return {FtpError::NoHost, "no update server is configured"};
    if (!curl_ || !multi_) return {FtpError::Other, "cannot create a curl handle"};
    if (cancelled()) return {FtpError::Aborted, "cancelled"};
    const FtpStatus late{FtpError::Deadline, "the update took longer than its time limit"};
    if (deadlinePassed()) return late;
    // The request's own limit, but never beyond the update's; curl's clock may end it a
    // moment before ours says the deadline has passed.
    bool deadlineBinds = false;
    if (deadline_ != std::chrono::steady_clock::time_point{}) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        deadlineBinds = left.count() < cfg_.fileTimeout * 1000LL;
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(deadlineBinds ? left.count() + 1 : cfg_.fileTimeout * 1000LL));
    }
    hookAborted_ = false;
    if (curl_multi_add_handle(multi_, curl_) != CURLM_OK) return {FtpError::Other, "cannot start the request"};
    // In steps, so that the hook comes every tick even while the server sends nothing.
    CURLcode result = CURLE_FAILED_INIT;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
        if (running && curl_multi_poll(multi_, nullptr, 0, kTickMs, nullptr) != CURLM_OK) break;
        tick();
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl_) result = msg->data.result;
    curl_multi_remove_handle(multi_, curl_);
    // A timeout that comes well before the deadline is the low-speed limit or the server's
    // silence, not the update's time running out.
    const bool atDeadline =
        deadlineBinds && std::chrono::steady_clock::now() + std::chrono::milliseconds(kTickMs) >= deadline_;
    if (result != CURLE_OK && !cancelled() && (deadlinePassed() || (atDeadline && result == CURLE_OPERATION_TIMEDOUT)))
        return late;
    return mapCurlResult(result, errorBuffer_);
}

bool FtpConnection::callHook(int percent) {
    lastHookCall_ = std::chrono::steady_clock::now();
    if (percentFn_(percentUser_, percent)) hookAborted_ = true;
    return hookAborted_;
}

void FtpConnection::tick() {
    if (percentFn_ && !hookAborted_ &&
        std::chrono::steady_clock::now() - lastHookCall_ >= std::chrono::milliseconds(kTickMs))
        callHook(shownPercent_);
}

int FtpConnection::onProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* c = static_cast<FtpConnection*>(self);
    if (c->cancelled() || c->hookAborted_ || c->deadlinePassed()) return 1;
    const curl_off_t total = dltotal > 0 ? dltotal : c->expectedBytes_;
    if (c->percentFn_ && !c->noBody_ && total > 0) {
        const int pct = static_cast<int>(std::min(dlnow, total) * 100 / total);
        if (pct != c->lastPercent_) {
            c->lastPercent_ = c->shownPercent_ = pct;
            if (c->callHook(pct)) return 1;
        }
    }
    return c->cancelled() ? 1 : 0;
}

}  // namespace kelvo
