#pragma once

#include "devserver/store/RemotePath.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace httplib {
struct Request;
}

namespace devserver {

// The parameters of one request, wherever the client put them: the URL query
// (octet-stream POSTs and GETs), a form body, or a JSON body. Form and query
// values are texts; JSON values keep their types. Readers accept both forms
// ("true", "1" or true for a flag) and refuse what they cannot read with 400.
class RequestParams {
public:
    static RequestParams fromRequest(const httplib::Request& request);
    static RequestParams fromForm(std::string_view encoded);

    bool has(const std::string& key) const;
    std::optional<std::string> text(const std::string& key) const;
    std::string requireText(const std::string& key) const;
    bool flag(const std::string& key, bool fallback = false) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::int64_t requireInteger(const std::string& key) const;
    // A JSON array of texts, or one text; empty when absent.
    std::vector<std::string> textList(const std::string& key) const;
    RemotePath path(const std::string& key) const;
    // Every parameter but the credentials ("auth_token", "username",
    // "password", "secret"), as JSON: what a recorded report keeps.
    QJsonObject withoutCredentials() const;

    void set(const std::string& key, std::string value) { m_values[key] = std::move(value); }

private:
    using Value = std::variant<std::string, QJsonValue>;
    void mergeJson(const std::string& body);

    std::map<std::string, Value> m_values;
};

// Percent-decoding of one form or query component ("+" is a blank).
std::string formDecode(std::string_view text);

} // namespace devserver
