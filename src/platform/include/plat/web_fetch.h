// The web view's fetcher: http and https through libcurl (certificates verified, at most 5
// redirects, every address asked of the net policy before a socket connects, the [Proxy]
// values of platform.ini as the proxy), file:// URLs and DOS paths. Peers are bounded: a
// body above 16 MB, a header line above 8 KB or a sixth redirect ends the fetch with an
// error and nothing more is kept.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plat::web {

constexpr size_t kMaxBody = size_t{16} * 1024 * 1024;
constexpr size_t kMaxHeaderLine = 8 * 1024;
constexpr int kMaxRedirects = 5;

struct FetchRequest {
    std::string url;
    std::string method = "GET";       // GET or POST
    std::string body;                 // POST body, sent byte for byte
    std::vector<std::string> headers; // "Name: value" lines
};

struct FetchResult {
    bool ok = false;
    int status = 0;            // HTTP status; 200 for files
    std::string url;           // after redirects
    std::string contentType;   // the header's value, "" for files
    std::string charset;       // from the header, then a meta line, else "GBK"
    std::string body;
    std::string error;         // why ok is false (shown on the error page)
    int redirects = 0;
    bool refused = false;      // the net policy refused the host: nothing was sent
};

FetchResult Fetch(const FetchRequest& request);

// The absolute URL of ref on the page at base: http(s) and file URLs, absolute DOS paths,
// backslashes as slashes, "." and ".." resolved.
std::string ResolveUrl(const std::string& base, const std::string& ref);
// Whether a page may load a resource: a file page only files under its own folder, a web
// page only http and https.
bool ResourceAllowed(const std::string& pageUrl, const std::string& resourceUrl);
// The charset a page declares: the Content-Type's charset, then a <meta> line's, else GBK.
std::string DetectCharset(const std::string& contentType, const std::string& body);

// Trusted certificate authorities: a PEM file for tests ("" = the system store).
void SetCaFile(const std::string& pemPath);

}  // namespace plat::web
