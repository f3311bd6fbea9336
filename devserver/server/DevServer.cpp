/*
 * Builds the HTTP or HTTPS server from the serve options, runs it and shuts it down on a signal.
 * run() works in a fixed order: block the stop signals, open the data folder, create the server,
 * set its limits, install the routes, bind the port, then listen. Each step relies on objects made
 * by the earlier ones, and a failure before listening prints a message and ends with exit code 1.
 * While the calling thread listens, a second thread waits for the signal and stops the server; the
 * two share the atomic flag "finished".
 */
#include "devserver/server/DevServer.h"

#include "devserver/api/AccountApi.h"
#include "devserver/api/AccountPages.h"
#include "devserver/api/ChangeListApi.h"
#include "devserver/api/DeviceApi.h"
#include "devserver/api/FileOperationsApi.h"
#include "devserver/api/JobsApi.h"
#include "devserver/api/MailApi.h"
#include "devserver/api/ShareApi.h"
#include "devserver/api/TransferApi.h"
#include "devserver/server/ApiRouter.h"
#include "devserver/server/Reply.h"
#include "devserver/server/ServerContext.h"
#include "devserver/server/TestHooks.h"
#include "devserver/tls/TestCertificateAuthority.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace devserver {

namespace {

// Each open connection holds a worker while it is kept alive, so there are
// enough for many clients that each keep several connections.
constexpr std::size_t kWorkerThreads = 128;
// 256 shifted left by 20 bits is 268435456 bytes, or 256 MiB, the largest request body accepted.
constexpr std::size_t kMaxPayloadBytes = std::size_t(256) << 20;
constexpr int kStatusNotFound = 404;
// A client's connection serves request after request (TLS set-up costs more
// than a small upload), and waits this long for the next one.
constexpr time_t kKeepAliveSeconds = 5;
constexpr std::size_t kKeepAliveRequests = 1000000;
// Stopping waits for workers that sit on idle kept-alive connections; past
// this the process ends anyway (every change is committed or rolled back).
constexpr auto kStopGrace = std::chrono::seconds(1);

std::string urlHost(const std::string& address)
{
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// Compares the text only and resolves no names, so another host name that maps to loopback is
// refused.
bool isLoopbackAddress(const std::string& address)
{
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

// Blocks the stop signals in every thread started from here on, so that one
// thread can wait for them.
sigset_t blockStopSignals()
{
    sigset_t stopSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGINT);
    sigaddset(&stopSet, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    // Writing to a connection that the client has closed then fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return stopSet;
}

} // namespace

DevServer::DevServer(ServeOptions options) : m_options(std::move(options)) { }

// Defined here because the header only forward-declares the classes behind the unique_ptr members,
// and deleting them needs the full types.
DevServer::~DevServer() = default;

bool DevServer::makeServer(std::string& error)
{
    if (m_options.plainHttp) {
        if (!isLoopbackAddress(m_options.bind)) {
            error = "plain HTTP is served on loopback only";
            return false;
        }
        m_server = std::make_unique<httplib::Server>();
        return true;
    }
    std::string certificate = m_options.tlsCertificate;
    std::string key = m_options.tlsKey;
    // The test authority supplies both files; ensure() has to succeed before their paths are used.
    if (!m_options.testCaFolder.empty()) {
        TestCertificateAuthority authority(m_options.testCaFolder);
        if (!authority.ensure(error))
            return false;
        certificate = authority.serverCertificateFile();
        key = authority.serverKeyFile();
    }
    // The constructor does not throw on a bad certificate or key; is_valid() is what reports it.
    m_server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
    if (!m_server->is_valid()) {
        error = "cannot load the TLS certificate or key";
        return false;
    }
    return true;
}

void DevServer::installRoutes()
{
    // The router keeps references to the server and the context, so both must exist by now and
    // must not be replaced later.
    m_router = std::make_unique<ApiRouter>(*m_server, *m_context);
    TransferApi::install(*m_router);
    FileOperationsApi::install(*m_router);
    JobsApi::install(*m_router);
    ChangeListApi::install(*m_router);
    AccountApi::install(*m_router);
    DeviceApi::install(*m_router);
    ShareApi::install(*m_router);
    MailApi::install(*m_router);
    AccountPages::install(*m_router);
    // Without the option m_hooks stays null, which the stopping thread in run() checks for.
    if (m_options.testHooks) {
        m_hooks = std::make_unique<TestHooks>(*m_context);
        m_hooks->install(*m_server, *m_router);
    }
    m_server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // A 404 that a handler made itself already has a body and is left alone; an empty one
        // means that no route matched.
        if (response.status == kStatusNotFound && response.body.empty())
            reply::failure(response, kStatusNotFound, "No such service path");
    });
    if (m_options.logRequests) {
        // The path only: queries and bodies carry credentials.
        m_server->set_logger([](const httplib::Request& request, const httplib::Response& response) {
            std::cerr << request.method << ' ' << request.path << ' ' << response.status << std::endl;
        });
    }
}

// Takes the first line of the file without its line end. A missing file, an empty file and an
// empty first line all count as failure. The key goes straight into the context, which must exist
// already.
bool DevServer::readMailKey()
{
    std::ifstream file(m_options.mailKeyFile);
    if (!std::getline(file, m_context->mailKey) || m_context->mailKey.empty()) {
        std::cerr << "devserver: cannot read a mail key from " << m_options.mailKeyFile << std::endl;
        return false;
    }
    return true;
}

// Returns the port actually bound, or -1 on failure. With port 0 the system picks a free one, and
// only this result tells which.
int DevServer::bindPort()
{
    if (m_options.port == 0)
        return m_server->bind_to_any_port(m_options.bind);
    return m_server->bind_to_port(m_options.bind, m_options.port) ? m_options.port : -1;
}

int DevServer::run()
{
    // Comes before any thread is started, because threads inherit the mask. A thread that left
    // these signals unblocked could receive one, and the process would end without the orderly
    // stop.
    const sigset_t stopSignals = blockStopSignals();
    std::string error;
    try {
        // Opening the store, tidying it and resuming uploads all happen before the port is bound,
        // so no request can arrive in between.
        m_context = std::make_unique<ServerContext>(m_options.dataFolder, m_options.nextRequestDelay);
        m_context->store.removeOrphanFiles();
        m_context->uploads.resumeStored();
        if (m_options.maintenanceStatus != 0)
            m_context->setMaintenance(Maintenance {m_options.maintenanceStatus, false});
        if (!m_options.mailKeyFile.empty() && !readMailKey())
            return 1;
    } catch (const std::exception& failure) {
        std::cerr << "devserver: cannot open the data folder: " << failure.what() << std::endl;
        return 1;
    }
    if (!makeServer(error)) {
        std::cerr << "devserver: " << error << std::endl;
        return 1;
    }
    // The server calls this when it starts listening and owns the pool it gets.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    m_server->set_payload_max_length(kMaxPayloadBytes);
    // Replies go out in several writes; without this each waits for the
    // client's delayed acknowledgement.
    m_server->set_tcp_nodelay(true);
    m_server->set_keep_alive_timeout(kKeepAliveSeconds);
    m_server->set_keep_alive_max_count(kKeepAliveRequests);
    installRoutes();
    const int port = bindPort();
    if (port < 0) {
        std::cerr << "devserver: cannot listen on " << m_options.bind << ':' << m_options.port << std::endl;
        return 1;
    }
    const std::string origin = std::string(m_options.plainHttp ? "http" : "https") + "://" + urlHost(m_options.bind)
        + ':' + std::to_string(port);
    m_context->publicUrl = m_options.publicUrl.empty() ? origin + "/" : m_options.publicUrl;
    std::atomic<bool> finished = false;
    std::thread stopper([this, stopSignals, &finished] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // Calls held by the test hooks occupy workers, and the server waits for its workers when
        // stopping, so they are let go first.
        if (m_hooks)
            m_hooks->releaseHeldCalls();
        m_server->stop();
        const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
        while (!finished && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Ends the process without running destructors, since workers may still be using the
        // server and the context.
        if (!finished)
            std::_Exit(0);
    });
    std::cout << "listening on " << origin << std::endl;
    const bool ok = m_server->listen_after_bind();
    // Set before the wake-up below, so that the stopping thread sees it and leaves quietly.
    // Otherwise it could end the process with code 0 although listening had failed and run()
    // should return 1.
    finished = true;
    // Wakes the waiting thread when the server ended on its own.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // The thread refers to the local flag and to this object, so it has to end before run()
    // returns.
    stopper.join();
    return ok ? 0 : 1;
}

} // namespace devserver
