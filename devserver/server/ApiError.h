#pragma once

#include <stdexcept>
#include <string>

namespace devserver {

// A request the server refuses: carries the HTTP status and the text that goes
// into the reply's "error". Thrown inside request handling only and turned into
// a reply by the route wrapper, so no handler has to thread failures by hand.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string& message)
        : std::runtime_error(message), m_status(status) { }

    int status() const { return m_status; }

    static ApiError badRequest(const std::string& message) { return {400, message}; }
    static ApiError notFound(const std::string& message) { return {404, message}; }
    static ApiError conflict(const std::string& message) { return {409, message}; }

private:
    int m_status;
};

} // namespace devserver
