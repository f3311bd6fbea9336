#pragma once

#include "devserver/testsupport/DevServerProcess.h"

#include <QJsonObject>

#include <map>
#include <string>
#include <vector>

namespace devserver::testing {

// One account's conversation with the server, with the parameters placed the
// way the client places them: form and JSON calls carry the credentials in the
// body, octet-stream uploads and GETs in the query.
class ApiSession {
public:
    ApiSession(HttpClient client, std::string userName, std::string password);

    // A fresh account on the server, named after the running test.
    static ApiSession newAccount(DevServerProcess& server, qint64 quota = -1);
    // The same account on another computer (its "uuid").
    ApiSession onDevice(std::string device) const;

    HttpResponse form(const std::string& path, HttpParams params) const;
    HttpResponse json(const std::string& path, QJsonObject object) const;
    HttpResponse get(const std::string& path, HttpParams query) const;
    HttpResponse chunk(HttpParams query, const std::string& bytes) const;

    struct UploadOptions {
        std::size_t chunkBytes = 4;
        bool gzipped = false;
        double mtime = 1700000000.25;
    };
    // Sends the file in chunks (gzip-compressed as one stream when asked);
    // answers the reply to the last chunk.
    HttpResponse upload(const std::string& path, const std::string& content, UploadOptions options) const;
    HttpResponse upload(const std::string& path, const std::string& content) const
    {
        return upload(path, content, UploadOptions());
    }
    HttpResponse download(const std::string& path, bool isVersion = false) const;
    HttpResponse mkdir(const std::string& path) const;
    QJsonObject exists(const std::string& path) const;

    const std::string& userName() const { return m_userName; }
    const std::string& password() const { return m_password; }
    HttpClient& client() { return m_client; }

private:
    HttpParams withCredentials(HttpParams params) const;

    HttpClient m_client;
    std::string m_userName;
    std::string m_password;
    std::string m_device = "5B0E9A36-0D7C-4A2E-9C1B-7A6F4A1D2E3C";
};

// The text snapshot's records, as a path -> "size|type|mtime" map in file order.
struct ParsedSnapshot {
    std::vector<std::string> order;
    std::map<std::string, std::string> records;
};
ParsedSnapshot parseTextSnapshot(const std::string& text);
// Base64 -> gunzip -> text.
std::string decodeJobResult(const std::string& base64);
std::string gzip(const std::string& data);

} // namespace devserver::testing
