/*
 * Collects the parameters of one HTTP request into a single map and reads typed values out of it.
 * The URL query is decoded first and a form or JSON body is laid over it, so a name present in
 * both takes the body's value. Map entries are either plain texts or JSON values; text() brings
 * both to one textual form, and the flag, number, integer and path readers build on it. A value
 * that a reader cannot interpret raises ApiError::badRequest, while an absent one yields an empty
 * result, a fallback or, where it is required, the same error.
 */
#include "devserver/server/RequestParams.h"

#include "devserver/server/ApiError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <charconv>
#include <set>
#include <cmath>

namespace devserver {

namespace {

// Returns -1 for a character that is no hex digit, which formDecode uses to tell an escape from a
// literal percent sign.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// compare() clamps its length to a shorter text, so a text shorter than the prefix simply differs.
// Testing only the start accepts "application/json; charset=utf-8" as JSON.
bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string jsonText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toStdString();
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers are written without a fraction so that integer() can parse them: 5.0
        // becomes "5", while 2.5 becomes "2.500000", which number() accepts and integer() refuses.
        // The bound also keeps the cast within the range of int64.
        if (number == std::floor(number) && std::fabs(number) < 1e15)
            return std::to_string(static_cast<std::int64_t>(number));
        return QString::number(number, 'f', 6).toStdString();
    }
    return {};
}

} // namespace

// Malformed escapes are copied unchanged instead of being refused: "%41" becomes "A", but "%zz"
// and a trailing "%4" stay as they are.
std::string formDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop's own increment steps over the percent sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

RequestParams RequestParams::fromForm(std::string_view encoded)
{
    RequestParams params;
    std::size_t start = 0;
    while (start < encoded.size()) {
        std::size_t end = encoded.find('&', start);
        if (end == std::string_view::npos)
            end = encoded.size();
        const std::string_view pair = encoded.substr(start, end - start);
        // The split comes before the decoding and at the first equals sign only, so "a=b=c" gives
        // the value "b=c" and an escaped "%26" or "%3D" cannot break a pair apart.
        const auto equals = pair.find('=');
        if (!pair.empty()) {
            const std::string key = formDecode(pair.substr(0, equals));
            // A name without an equals sign is stored as an empty text, and a repeated name keeps
            // its last value.
            params.m_values[key] = equals == std::string_view::npos ? std::string() : formDecode(pair.substr(equals + 1));
        }
        start = end + 1;
    }
    return params;
}

RequestParams RequestParams::fromRequest(const httplib::Request& request)
{
    const auto question = request.target.find('?');
    RequestParams params = question == std::string::npos
        ? RequestParams()
        : fromForm(std::string_view(request.target).substr(question + 1));
    const std::string type = request.get_header_value("Content-Type");
    if (startsWith(type, "application/x-www-form-urlencoded")) {
        // The loop's range is a member of a temporary, which keeps the whole temporary alive until
        // the loop ends, so its values can be moved out.
        for (auto& [key, value] : fromForm(request.body).m_values)
            params.m_values[key] = std::move(value);
    } else if (startsWith(type, "application/json") && !request.body.empty()) {
        // An empty JSON body does not get here: it counts as no parameters, not as a parse error.
        params.mergeJson(request.body);
    }
    return params;
}

void RequestParams::mergeJson(const std::string& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ApiError::badRequest("The body is not a JSON object");
    const QJsonObject object = document.object();
    // A JSON null also replaces a query value of the same name, and the readers then treat the
    // parameter as absent.
    for (auto it = object.begin(); it != object.end(); ++it)
        m_values[it.key().toStdString()] = it.value();
}

bool RequestParams::has(const std::string& key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return false;
    const auto* json = std::get_if<QJsonValue>(&found->second);
    // A plain text counts as present even when it is empty.
    return !json || !(json->isNull() || json->isUndefined());
}

std::optional<std::string> RequestParams::text(const std::string& key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    if (const auto* plain = std::get_if<std::string>(&found->second))
        return *plain;
    const QJsonValue& json = std::get<QJsonValue>(found->second);
    // Lists and objects have no single text, so they look absent here; requireText() then reports
    // them as missing.
    if (json.isNull() || json.isUndefined() || json.isArray() || json.isObject())
        return std::nullopt;
    return jsonText(json);
}

std::string RequestParams::requireText(const std::string& key) const
{
    auto value = text(key);
    if (!value)
        throw ApiError::badRequest("Missing parameter " + key);
    return *value;
}

bool RequestParams::flag(const std::string& key, bool fallback) const
{
    const auto value = text(key);
    if (!value)
        return fallback;
    // JSON true and 1 reach this test as "true" and "1" through text().
    if (*value == "true" || *value == "1" || *value == "yes")
        return true;
    // A bare "?name" holds an empty text and therefore means false, not the fallback.
    if (*value == "false" || *value == "0" || *value == "no" || value->empty())
        return false;
    throw ApiError::badRequest("Parameter " + key + " is not a boolean");
}

std::optional<double> RequestParams::number(const std::string& key) const
{
    const auto value = text(key);
    if (!value)
        return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    // The whole text must be consumed, so "5x" and an empty text are refused. from_chars also
    // reads "inf" and "nan", which isfinite() turns away.
    if (error != std::errc() || end != value->data() + value->size() || !std::isfinite(number))
        throw ApiError::badRequest("Parameter " + key + " is not a number");
    return number;
}

std::optional<std::int64_t> RequestParams::integer(const std::string& key) const
{
    const auto value = text(key);
    if (!value)
        return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    // A value beyond the range of int64 sets the error code and is refused rather than wrapped.
    if (error != std::errc() || end != value->data() + value->size())
        throw ApiError::badRequest("Parameter " + key + " is not an integer");
    return number;
}

std::int64_t RequestParams::requireInteger(const std::string& key) const
{
    auto value = integer(key);
    if (!value)
        throw ApiError::badRequest("Missing parameter " + key);
    return *value;
}

std::vector<std::string> RequestParams::textList(const std::string& key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return {};
    if (const auto* plain = std::get_if<std::string>(&found->second))
        return {*plain};
    const QJsonValue& json = std::get<QJsonValue>(found->second);
    // A lone JSON string counts as a list of one; other values that are no array give an empty
    // list without an error.
    if (!json.isArray())
        return json.isString() ? std::vector<std::string> {json.toString().toStdString()} : std::vector<std::string> {};
    std::vector<std::string> list;
    for (const QJsonValue& element : json.toArray()) {
        if (!element.isString())
            throw ApiError::badRequest("Parameter " + key + " is not a list of texts");
        list.push_back(element.toString().toStdString());
    }
    return list;
}

QJsonObject RequestParams::withoutCredentials() const
{
    static const std::set<std::string> kCredentials {"auth_token", "username", "password", "secret"};
    QJsonObject object;
    for (const auto& [key, value] : m_values) {
        if (kCredentials.count(key))
            continue;
        const auto* plain = std::get_if<std::string>(&value);
        // Plain texts become JSON strings, while values from a JSON body keep their types.
        object.insert(QString::fromStdString(key),
            plain ? QJsonValue(QString::fromStdString(*plain)) : std::get<QJsonValue>(value));
    }
    return object;
}

// Both a missing parameter and a text that does not parse end in a 400, so the caller gets a
// parsed path or an exception.
RemotePath RequestParams::path(const std::string& key) const
{
    auto parsed = RemotePath::parse(requireText(key));
    if (!parsed)
        throw ApiError::badRequest("Bad path in " + key);
    return *parsed;
}

} // namespace devserver
