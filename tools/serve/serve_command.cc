// `mvdb serve`: the catalogue in a browser, read-only, until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <thread>

#include "commands/commands.h"
#include "serve/web_app.h"

namespace mvdb::cli {

namespace {

// These are the values used when the flags are absent; adminLevel stays empty unless --admin-level
// is given.
struct ServeCommandOptions {
    std::string listen = "127.0.0.1:8790";
    bool noLogin = false;
    std::optional<int32_t> adminLevel;
};

// "ADDR:PORT", the address an IPv4 address, a host name or an IPv6 address in brackets.
std::pair<std::string, int> ParseListen(const std::string& text) {
    // The last colon splits host from port, so an IPv6 host keeps its own colons: "[::1]:8790"
    // gives host "::1" and port 8790.
    const size_t colon = text.rfind(':');
    const auto fail = [&]() -> std::pair<std::string, int> {
        throw ToolError("--listen: \"" + text + "\" is not ADDR:PORT (for instance 127.0.0.1:8790)",
                        kExitUnusable);
    };
    // A colon at the start or the end is rejected, and more than five characters after it fail at
    // once, so the digit loop cannot overflow: "1:123456" fails here, while "1:99999" fails at the
    // range check below.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() - colon > 6)
        return fail();
    std::string host = text.substr(0, colon);
    if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = 0;
    for (char c : text.substr(colon + 1)) {
        if (c < '0' || c > '9') return fail();
        port = port * 10 + (c - '0');
    }
    if (port > 65535 || host.empty()) return fail();
    return {host, port};
}

int RunServe(CommandContext& context, const ServeCommandOptions& command) {
    ServeOptions options;
    std::tie(options.host, options.port) = ParseListen(command.listen);
    options.noLogin = command.noLogin;
    options.adminLevel = command.adminLevel;
    if (options.noLogin && options.host != "127.0.0.1") {
        throw ToolError(
            "--no-login is allowed only with --listen 127.0.0.1:PORT: without a login, anyone who "
            "reaches the address would see the catalogue",
            kExitUnusable);
    }

    // The signals are taken by one thread of ours, which stops the server;
    // every thread started below inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask is set before any thread is created, so the server's threads inherit it and only
    // the stopper's sigwait takes SIGINT or SIGTERM.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CatalogueView view(MakeCopyingReader(context), context.codec());
    WebApp app(view, options);
    httplib::Server server;
    app.Install(server);
    // With port 0, the system picks a free port and that number is printed; a negative result
    // means binding failed.
    const int port = options.port == 0 ? server.bind_to_any_port(options.host) : options.port;
    if (port < 0 || (options.port != 0 && !server.bind_to_port(options.host, port))) {
        throw ToolError("cannot listen on " + command.listen + " (is another program using the port?)");
    }
    // An IPv6 host is printed in brackets so the printed URL can be opened as it stands.
    const std::string shown =
        options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    std::cout << "mvdb: serving the catalogue at http://" << shown << ":" << port << "/ (Ctrl+C stops)"
              << std::endl;

    std::thread stopper([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    });
    const bool served = server.listen_after_bind();
    // listen_after_bind only returns once stop was called, or on a failure;
    // a failure still needs the stopper to end.
    if (!served && server.is_running()) server.stop();
    // When the server ended on its own, the stopper is still waiting in sigwait; SIGTERM is
    // blocked, so it is taken by that sigwait and lets join return.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::cout << "mvdb: stopped" << std::endl;
    return 0;
}

}  // namespace

Command AddServeCommand(CLI::App& app) {
    // The options live in a shared_ptr because CLI11 writes into them through the bindings, and
    // the run lambda reads them after this function has returned.
    auto options = std::make_shared<ServeCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "serve", "Show the catalogue in a web browser, read-only, with the catalogue's own user accounts");
    command
        ->add_option(
            "--listen", options->listen,
            "Address and port to serve at (default 127.0.0.1:8790, this machine only; 0.0.0.0:8790 for "
            "the home network)")
        ->type_name("ADDR:PORT");
    command->add_flag(
        "--no-login", options->noLogin,
        "Serve without asking for a login (only at 127.0.0.1; every visitor is an administrator)");
    command
        ->add_option("--admin-level", options->adminLevel,
                     "Users of this level or higher see the clients, the users and the health of the files "
                     "(default: the highest level any user has)")
        ->type_name("N");
    return {command, [options](CommandContext& context) { return RunServe(context, *options); }};
}

}  // namespace mvdb::cli
