// The two holders of an ADB client: Adb (the bot's start) and ADBHelper
// ("Load Emulators").
#include "device/adb.h"

#include <exception>
#include <filesystem>

#include "core/clock.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/program.h"
#include "device/bluestacks_ports.h"

namespace device {
namespace {

std::string endpoint_of(const std::string& host, int port) { return host + ":" + std::to_string(port); }

bool is_local_host(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

}  // namespace

Adb::Adb(const std::string& host, int port) : client(std::make_shared<AdbClient>(host, port)) {}

std::vector<DevicePtr> Adb::get_client_devices() { return client->devices(); }

DevicePtr Adb::connect_to_device(const std::string& host, int port) {
    const std::string endpoint = endpoint_of(host, port);
    core::RunOptions options;
    options.timeout = 2;
    options.check = true;
    core::run_program(std::filesystem::current_path() / core::adb_program(), {"connect", endpoint}, options);
    return client->device(endpoint);
}

DevicePtr Adb::get_device(const std::string& host, int port) {
    const std::string endpoint = endpoint_of(host, port);
    if (auto d = client->device(endpoint)) return d;
    try {
        return connect_to_device(host, port);
    } catch (const std::exception& e) {
        core::say(e.what());
        return nullptr;
    }
}

Adb enable_adb(const std::string& host, int port) {
    Adb adb(host, port);
    const std::string where = endpoint_of(host, port);
    bool answered = false;
    try {
        adb.client->version();
        answered = true;
    } catch (const core::RuntimeError& e) {
        if (!is_local_host(host))
            std::throw_with_nested(core::RuntimeError("Cannot reach remote ADB server " + where + ": " + e.what()));
    } catch (const core::OsError& e) {
        if (!is_local_host(host))
            std::throw_with_nested(core::RuntimeError("Cannot reach remote ADB server " + where + ": " + e.what()));
    }

    if (!answered) {
        start_adb_server(port);
        for (int attempt = 1; !answered; ++attempt) {
            try {
                adb.client->version();
                answered = true;
            } catch (const core::Error& e) {
                const bool kind = dynamic_cast<const core::RuntimeError*>(&e) || dynamic_cast<const core::OsError*>(&e);
                if (!kind) throw;
                if (attempt == 3)
                    std::throw_with_nested(
                        core::RuntimeError("ADB started but the bot cannot connect to " + where + ": " + e.what()));
                core::clock()->sleep(0.5);
            }
        }
    }

    if ((host == "127.0.0.1" || host == "localhost") && port == default_server_port()) connect_bluestacks(*adb.client);
    return adb;
}

ADBHelper::ADBHelper() : port_(default_server_port()) {}

void ADBHelper::connect() {
    try {
        start_adb_server();
        client_ = std::make_shared<AdbClient>(host_, port_);
        connect_bluestacks(*client_);
    } catch (const std::exception& e) {
        core::say(std::string("[ADB] Connect error: ") + e.what());
        client_.reset();
    } catch (...) {
        core::say("[ADB] Connect error: unknown error");
        client_.reset();
    }
}

std::vector<std::string> ADBHelper::list_serials() {
    if (!client_) connect();
    if (!client_) return {};
    try {
        std::vector<std::string> serials;
        for (const auto& d : client_->devices())
            if (!d->serial().empty()) serials.push_back(d->serial());
        return serials;
    } catch (const std::exception& e) {
        core::say(std::string("[ADB] devices() error: ") + e.what());
    } catch (...) {
        core::say("[ADB] devices() error: unknown error");
    }
    return {};
}

}  // namespace device
