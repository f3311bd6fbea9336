#pragma once

#include "devserver/server/CommandLine.h"

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace devserver {

class ApiRouter;
struct ServerContext;
class TestHooks;

// The stand-in service: the HTTP(S) server with every service path installed,
// over the data folder. run() prints "listening on <scheme>://<address>:<port>"
// once it accepts connections and returns when SIGINT or SIGTERM arrives.
class DevServer {
public:
    explicit DevServer(ServeOptions options);
    ~DevServer();

    // The process's exit code.
    int run();

private:
    bool makeServer(std::string& error);
    void installRoutes();
    int bindPort();
    bool readMailKey();

    ServeOptions m_options;
    std::unique_ptr<ServerContext> m_context;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<ApiRouter> m_router;
    std::unique_ptr<TestHooks> m_hooks;
};

} // namespace devserver
