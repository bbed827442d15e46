// SPDX-License-Identifier: MIT
#pragma once
// Scanners through SANE. libsane is not linked: it is loaded when the user
// asks for a scanner, so a system without it still runs MOSK and only the
// scanner command reports that it is missing.
//
// SaneApi holds the loaded library and its entry points; SaneSession is one
// sane_init .. sane_exit; ScanDevice is one opened device (sane_open ..
// sane_close). The owner keeps the session alive longer than its devices.

#include "common/platform/dynamic_library.h"
#include "common/result.h"

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mosk {

inline constexpr const char* kDefaultSaneLibrary = "libsane.so.1";

class SaneApi {
public:
    // Loads the library and looks up every entry point used here; a missing
    // library or entry point is an error.
    static common::Result<std::shared_ptr<const SaneApi>> load(const std::string& library);

    decltype(&::sane_init) init = nullptr;
    decltype(&::sane_exit) exit = nullptr;
    decltype(&::sane_get_devices) getDevices = nullptr;
    decltype(&::sane_open) open = nullptr;
    decltype(&::sane_close) close = nullptr;
    decltype(&::sane_get_option_descriptor) getOptionDescriptor = nullptr;
    decltype(&::sane_control_option) controlOption = nullptr;
    decltype(&::sane_get_parameters) getParameters = nullptr;
    decltype(&::sane_start) start = nullptr;
    decltype(&::sane_read) read = nullptr;
    decltype(&::sane_cancel) cancel = nullptr;
    decltype(&::sane_strstatus) strstatus = nullptr;

    // "Device busy" and the like; the number for codes the library has no text for.
    std::string statusText(SANE_Status status) const;

private:
    common::DynamicLibrary m_library;
};

// One entry of the source list.
struct ScanSource {
    std::string name;  // what sane_open takes
    std::string vendor;
    std::string model;
    std::string type;
    // "vendor model (name)"
    std::string label() const;
};

// The scan modes offered to the user, by their standard SANE names.
inline constexpr const char* kScanModeColor = "Color";
inline constexpr const char* kScanModeGray = "Gray";
inline constexpr const char* kScanModeLineart = "Lineart";

// The resolution choices of a device, in dots per inch.
struct ResolutionChoice {
    int minimum = 0;
    int maximum = 0;
    int current = 0;
    std::vector<int> values;  // the allowed values when the device lists them
};

class ScanDevice {
public:
    ScanDevice(std::shared_ptr<const SaneApi> api, SANE_Handle handle);
    ~ScanDevice();
    ScanDevice(const ScanDevice&) = delete;
    ScanDevice& operator=(const ScanDevice&) = delete;

    // Color, Gray and Lineart in this order, as far as the device offers
    // them; empty when the device has no mode choice.
    std::vector<std::string> modes() const;
    std::string mode() const;
    // Also asks for 8 bits per sample in Color and Gray where the device
    // offers the choice.
    common::Result<void> setMode(const std::string& mode);

    // Nothing when the device has no settable resolution.
    std::optional<ResolutionChoice> resolution() const;
    common::Result<void> setResolution(int dpi);

    // The acquisition calls, for the thread that reads.
    SANE_Status start() const;
    SANE_Status parameters(SANE_Parameters& out) const;
    SANE_Status read(std::uint8_t* buffer, int capacity, int& length) const;
    // Stops a scan; callable from any thread while the device is open.
    void cancel() const;

    const SaneApi& api() const { return *m_api; }

private:
    // Option number and descriptor of a named option that is active, or 0.
    int findOption(const char* name, const SANE_Option_Descriptor** descriptor) const;
    common::Result<void> setOption(int option, void* value, const char* what);

    std::shared_ptr<const SaneApi> m_api;
    SANE_Handle m_handle = nullptr;
};

class SaneSession {
public:
    // sane_init on the loaded library.
    static common::Result<std::unique_ptr<SaneSession>> start(std::shared_ptr<const SaneApi> api);
    ~SaneSession();  // sane_exit
    SaneSession(const SaneSession&) = delete;
    SaneSession& operator=(const SaneSession&) = delete;

    common::Result<std::vector<ScanSource>> sources() const;
    common::Result<std::unique_ptr<ScanDevice>> open(const std::string& name) const;

private:
    explicit SaneSession(std::shared_ptr<const SaneApi> api) : m_api(std::move(api)) {}

    std::shared_ptr<const SaneApi> m_api;
};

} // namespace mosk
