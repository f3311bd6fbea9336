/*
 * Turns a path and parameters into one blocking libcurl transfer and returns the reply as a value.
 * The get and post calls prepare only the address, body and content type, then pass them to
 * perform, which runs the transfer. One handle serves the calls in turn; its options are wiped
 * before each request, while headers added by the caller are sent again. Transfer failures come
 * back as error text, not as exceptions.
 */
#include "devserver/testsupport/HttpClient.h"

#include <QJsonDocument>

#include <curl/curl.h>

#include <memory>

namespace devserver::testing {

namespace {

constexpr long kTimeoutSeconds = 60;

// libcurl may deliver a reply in several pieces, without a terminating zero, so each is appended
// by length. Returning a different count would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string escape(const std::string& text)
{
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string result = escaped ? escaped : "";
    curl_free(escaped);
    return result;
}

} // namespace

QJsonObject HttpResponse::json() const
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

QJsonObject HttpResponse::envelopeBody() const
{
    return json().value("body").toObject();
}

HttpClient::HttpClient(std::string baseUrl, std::string caFile)
    : m_baseUrl(std::move(baseUrl)), m_caFile(std::move(caFile)), m_handle(curl_easy_init(), curl_easy_cleanup)
{
    if (!m_baseUrl.empty() && m_baseUrl.back() == '/')
        m_baseUrl.pop_back();
}

std::string HttpClient::encode(const HttpParams& params)
{
    std::string text;
    for (const auto& [key, value] : params) {
        if (!text.empty())
            text += '&';
        text += escape(key) + '=' + escape(value);
    }
    return text;
}

std::string HttpClient::url(const std::string& path, const HttpParams& query) const
{
    // The path goes in as given; only the query is escaped, so the caller must escape special
    // characters in the path.
    std::string result = m_baseUrl + (path.rfind('/', 0) == 0 ? path : "/" + path);
    if (!query.empty())
        result += '?' + encode(query);
    return result;
}

HttpResponse HttpClient::get(const std::string& path, const HttpParams& query) const
{
    return perform("GET", url(path, query), nullptr, {});
}

HttpResponse HttpClient::postForm(const std::string& path, const HttpParams& form) const
{
    const std::string body = encode(form);
    return perform("POST", url(path, {}), &body, "application/x-www-form-urlencoded ; charset=UTF-8");
}

HttpResponse HttpClient::postJson(const std::string& path, const QJsonObject& object) const
{
    const std::string body = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    return perform("POST", url(path, {}), &body, "application/json ; charset=UTF-8");
}

HttpResponse HttpClient::postBytes(const std::string& path, const HttpParams& query, const std::string& bytes) const
{
    return perform("POST", url(path, query), &bytes, "application/octet-stream ; charset=UTF-8");
}

HttpResponse HttpClient::perform(const std::string& method, const std::string& address, const std::string* body,
    const std::string& contentType) const
{
    HttpResponse response;
    CURL* curl = m_handle.get();
    // Without the reset, a GET after a POST would still carry the old body options. Open
    // connections survive it.
    curl_easy_reset(curl);
    std::unique_ptr<curl_slist, ListFree> headers;
    auto addHeader = [&headers](const std::string& header) {
        // Append returns the head of the list; releasing first keeps reset from freeing nodes that
        // the new head still owns.
        headers.reset(curl_slist_append(headers.release(), header.c_str()));
    };
    for (const std::string& header : m_headers)
        addHeader(header);
    if (!contentType.empty())
        addHeader("Content-Type: " + contentType);
    // The empty value stops libcurl from adding its own Expect header and waiting for a 100
    // Continue before a larger body.
    addHeader("Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.c_str());
    if (body) {
        // libcurl keeps only this pointer, so the body must live until the transfer ends; the
        // explicit size lets it hold zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    const CURLcode result = curl_easy_perform(curl);
    // An HTTP status such as 404 is not a failure here and continues below. After a cut transfer,
    // the body may hold a partial reply.
    if (result != CURLE_OK) {
        response.error = curl_easy_strerror(result);
        return response;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    response.contentType = type ? type : "";
    return response;
}

} // namespace devserver::testing
