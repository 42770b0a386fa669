// kpallex-orrery-service: a local Orrery service for tests and the demo.
//
//   kpallex-orrery-service --root DIR --provisioning FILE [--port N] [--log-file FILE]
//                          [--lifetime SECONDS]
//
// Prints {"port":N} as its first line once it listens on 127.0.0.1, and ends on SIGTERM or
// SIGINT, on POST /_quit, when its parent process goes away, or after its lifetime (1800 s
// unless given), so a forgotten service never outlives its test for long.

#include "Catalogue.h"
#include "FaultPlan.h"
#include "OrreryService.h"
#include "Provisioning.h"
#include "RequestLog.h"

#include <google/protobuf/stubs/common.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace {

struct Arguments
{
    std::string root;
    std::string provisioning;
    std::string logFile;
    int port = 0;
    long lifetime = 1800;
};

bool parse(int argc, char **argv, Arguments *arguments)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--root")
            arguments->root = value;
        else if (name == "--provisioning")
            arguments->provisioning = value;
        else if (name == "--log-file")
            arguments->logFile = value;
        else if (name == "--port")
            arguments->port = std::atoi(value.c_str());
        else if (name == "--lifetime")
            arguments->lifetime = std::atol(value.c_str());
        else
            return false;
    }
    return argc % 2 == 1 && !arguments->root.empty() && !arguments->provisioning.empty() &&
           arguments->port >= 0 && arguments->port < 65536 && arguments->lifetime > 0;
}

} // namespace

int main(int argc, char **argv)
{
    Arguments arguments;
    if (!parse(argc, argv, &arguments)) {
        std::cerr << "usage: " << argv[0]
                  << " --root DIR --provisioning FILE [--port N] [--log-file FILE]"
                     " [--lifetime SECONDS]\n";
        return 2;
    }
    std::string error;
    auto keys = orrery::readProvisioning(arguments.provisioning, &error);
    if (!keys) {
        std::cerr << error << '\n';
        return 2;
    }

    // The signals are taken by the watcher below, never by a server thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int exitCode = 0;
    {
        orrery::Catalogue catalogue(arguments.root);
        orrery::RequestLog log(arguments.logFile);
        orrery::FaultPlan faults;
        orrery::OrreryService service(catalogue, std::move(*keys), log, faults);
        const int port = service.bind(arguments.port);
        if (port < 0) {
            std::cerr << "cannot listen on 127.0.0.1:" << arguments.port << '\n';
            return 1;
        }
        std::cout << "{\"port\":" << port << "}" << std::endl;

        std::atomic<bool> finished{false};
        std::thread watcher([&] {
            const pid_t parent = getppid();
            const std::time_t end = std::time(nullptr) + arguments.lifetime;
            bool stopping = false;
            const timespec tick{0, 200 * 1000 * 1000};
            while (!finished) {
                if (sigtimedwait(&stopSignals, nullptr, &tick) > 0 || service.quitRequested() ||
                    getppid() != parent || std::time(nullptr) >= end)
                    stopping = true;
                // Asked again until the server loop has ended: a stop before it runs is lost.
                if (stopping)
                    service.stop();
            }
        });
        if (!service.run())
            exitCode = 1;
        finished = true;
        watcher.join();
    }
    google::protobuf::ShutdownProtobufLibrary();
    return exitCode;
}
