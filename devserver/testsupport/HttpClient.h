#pragma once

#include <QJsonObject>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace devserver::testing {

// One reply as a test sees it. `error` is set when the transfer itself failed
// (TLS refused, connection cut); `status` is 0 then.
struct HttpResponse {
    long status = 0;
    std::string body;
    std::string contentType;
    std::string error;

    bool transferred() const { return error.empty(); }
    // The body as a JSON object (empty when it is none).
    QJsonObject json() const;
    // The reply's "body" object.
    QJsonObject envelopeBody() const;
};

using HttpParams = std::vector<std::pair<std::string, std::string>>;

// A small blocking HTTP(S) client on libcurl for tests: plain requests at the
// level of the wire, independent of the client program's own request layer.
// Peers and host names are always verified; `caFile` is the CA it trusts
// (empty: the system's). Copies share one connection, so a client and its
// copies belong to one thread.
class HttpClient {
public:
    explicit HttpClient(std::string baseUrl, std::string caFile = {});

    HttpResponse get(const std::string& path, const HttpParams& query = {}) const;
    HttpResponse postForm(const std::string& path, const HttpParams& form) const;
    HttpResponse postJson(const std::string& path, const QJsonObject& object) const;
    HttpResponse postBytes(const std::string& path, const HttpParams& query, const std::string& bytes) const;
    // Adds a request header to every later request ("Authorization: Bearer ...").
    void addHeader(std::string header) { m_headers.push_back(std::move(header)); }

    static std::string encode(const HttpParams& params);

private:
    HttpResponse perform(const std::string& method, const std::string& url, const std::string* body,
        const std::string& contentType) const;
    std::string url(const std::string& path, const HttpParams& query) const;

    std::string m_baseUrl;
    std::string m_caFile;
    std::shared_ptr<void> m_handle; // the CURL easy handle, kept for its open connection
    std::vector<std::string> m_headers;
};

} // namespace devserver::testing
