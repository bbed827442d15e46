// SPDX-License-Identifier: MIT
#include "mosk/scanner/sane_api.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mosk {

namespace {

using common::ErrorCode;
using common::makeError;

// Looks up the symbol as the function-pointer type F and stores it, null when missing. The bool
// lets load chain the lookups with && so the chain stops at the first missing name.
template <class F>
bool bindEntry(const common::DynamicLibrary& library, F& entry, const char* name)
{
    entry = library.function<F>(name);
    return entry != nullptr;
}

// Fixed-point words are unfixed and rounded to the nearest whole dpi, so 300.4 becomes 300 and
// 300.6 becomes 301; integer words pass unchanged.
int toDpi(SANE_Value_Type type, SANE_Word word)
{
    return type == SANE_TYPE_FIXED ? int(SANE_UNFIX(word) + 0.5) : int(word);
}

// The inverse of toDpi for values sent to the device: 300 dpi becomes SANE_FIX(300) for a fixed
// option, or the plain word 300 for an integer one.
SANE_Word fromDpi(SANE_Value_Type type, int dpi)
{
    return type == SANE_TYPE_FIXED ? SANE_FIX(dpi) : SANE_Word(dpi);
}

// Only a single numeric word qualifies, because the resolution is read and written through one
// SANE_Word; array options are refused.
bool isResolutionType(const SANE_Option_Descriptor* d)
{
    return (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) && d->size == sizeof(SANE_Word);
}

// The values of a word-list constraint (its first word is their number).
std::vector<SANE_Word> wordList(const SANE_Option_Descriptor* d)
{
    std::vector<SANE_Word> out;
    // Other constraint types give an empty list. For example, {3, 75, 150, 300} yields 75, 150,
    // 300.
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr)
        out.assign(d->constraint.word_list + 1, d->constraint.word_list + 1 + d->constraint.word_list[0]);
    return out;
}

} // namespace

// ---------------------------------------------------------------- library

common::Result<std::shared_ptr<const SaneApi>> SaneApi::load(const std::string& library)
{
    // A library that cannot be opened returns its own error unchanged.
    auto loaded = common::DynamicLibrary::open(library);
    if (!loaded)
        return loaded.error();
    auto api = std::make_shared<SaneApi>();
    // The library lives inside the SaneApi, and sessions and devices hold it by shared_ptr, so the
    // entry points stay valid while any of them exists.
    api->m_library = std::move(loaded).value();
    const common::DynamicLibrary& lib = api->m_library;
    const bool complete = bindEntry(lib, api->init, "sane_init") && bindEntry(lib, api->exit, "sane_exit") &&
                          bindEntry(lib, api->getDevices, "sane_get_devices") &&
                          bindEntry(lib, api->open, "sane_open") && bindEntry(lib, api->close, "sane_close") &&
                          bindEntry(lib, api->getOptionDescriptor, "sane_get_option_descriptor") &&
                          bindEntry(lib, api->controlOption, "sane_control_option") &&
                          bindEntry(lib, api->getParameters, "sane_get_parameters") &&
                          bindEntry(lib, api->start, "sane_start") && bindEntry(lib, api->read, "sane_read") &&
                          bindEntry(lib, api->cancel, "sane_cancel") &&
                          bindEntry(lib, api->strstatus, "sane_strstatus");
    // Any missing entry point rejects the whole library, naming the path that was given.
    if (!complete)
        return makeError(ErrorCode::Unsupported, "sane: " + library + " is not a SANE library");
    // Returned as a pointer to const, so the bound entries cannot be changed after loading.
    return std::shared_ptr<const SaneApi>(std::move(api));
}

std::string SaneApi::statusText(SANE_Status status) const
{
    // A null or empty text falls back to the number, so code 42 gives "status 42".
    const char* text = strstatus != nullptr ? strstatus(status) : nullptr;
    if (text != nullptr && *text != '\0')
        return text;
    return "status " + std::to_string(int(status));
}

std::string ScanSource::label() const
{
    // Vendor and model are joined by one space only when both are present. With vendor "V", model
    // "M" and name "dev" the label is "V M (dev)"; with neither, it is just "dev".
    std::string out = vendor;
    if (!model.empty())
        out += (out.empty() ? "" : " ") + model;
    if (out.empty())
        return name;
    return out + " (" + name + ")";
}

// ---------------------------------------------------------------- session

common::Result<std::unique_ptr<SaneSession>> SaneSession::start(std::shared_ptr<const SaneApi> api)
{
    SANE_Int version = 0;
    // No authorization callback is passed, and the returned version is not looked at.
    const SANE_Status status = api->init(&version, nullptr);
    if (status != SANE_STATUS_GOOD)
        return makeError(ErrorCode::IoError, "sane_init: " + api->statusText(status));
    // The constructor is private, so a session exists only after a successful sane_init, which the
    // destructor's sane_exit balances.
    return std::unique_ptr<SaneSession>(new SaneSession(std::move(api)));
}

SaneSession::~SaneSession()
{
    m_api->exit();
}

common::Result<std::vector<ScanSource>> SaneSession::sources() const
{
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for remote devices as well as local ones.
    const SANE_Status status = m_api->getDevices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD)
        return makeError(ErrorCode::IoError, "sane_get_devices: " + m_api->statusText(status));
    std::vector<ScanSource> out;
    // The list ends at a null entry; a null list gives an empty result.
    for (int i = 0; list != nullptr && list[i] != nullptr; ++i) {
        // Null strings become empty ones, so label() can fall back on the name.
        auto text = [](SANE_String_Const s) { return std::string(s != nullptr ? s : ""); };
        out.push_back({text(list[i]->name), text(list[i]->vendor), text(list[i]->model), text(list[i]->type)});
    }
    return out;
}

common::Result<std::unique_ptr<ScanDevice>> SaneSession::open(const std::string& name) const
{
    SANE_Handle handle = nullptr;
    const SANE_Status status = m_api->open(name.c_str(), &handle);
    if (status != SANE_STATUS_GOOD)
        return makeError(ErrorCode::IoError, m_api->statusText(status));
    // The device shares the api, so the library outlives the handle.
    return std::make_unique<ScanDevice>(m_api, handle);
}

// ---------------------------------------------------------------- device

ScanDevice::ScanDevice(std::shared_ptr<const SaneApi> api, SANE_Handle handle)
    : m_api(std::move(api)), m_handle(handle)
{
}

ScanDevice::~ScanDevice()
{
    // Copying is deleted, so each handle is closed by exactly one object.
    m_api->close(m_handle);
}

int ScanDevice::findOption(const char* name, const SANE_Option_Descriptor** descriptor) const
{
    // Option 0 is SANE's option count, so the search starts at 1 and ends when the descriptor
    // lookup returns null past the last option. Because 0 never matches, it can mean "not found".
    for (int option = 1;; ++option) {
        const SANE_Option_Descriptor* d = m_api->getOptionDescriptor(m_handle, option);
        if (d == nullptr)
            return 0;
        if (d->name != nullptr && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) {
            *descriptor = d;
            return option;
        }
    }
}

common::Result<void> ScanDevice::setOption(int option, void* value, const char* what)
{
    SANE_Int info = 0;
    const SANE_Status status = m_api->controlOption(m_handle, option, SANE_ACTION_SET_VALUE, value, &info);
    if (status != SANE_STATUS_GOOD)
        return makeError(ErrorCode::InvalidArgument, std::string(what) + ": " + m_api->statusText(status));
    return {};
}

std::vector<std::string> ScanDevice::modes() const
{
    const SANE_Option_Descriptor* d = nullptr;
    std::vector<std::string> out;
    if (findOption(SANE_NAME_SCAN_MODE, &d) == 0 || d->type != SANE_TYPE_STRING ||
        d->constraint_type != SANE_CONSTRAINT_STRING_LIST || !SANE_OPTION_IS_SETTABLE(d->cap))
        return out;
    // The result follows this fixed order, not the device's list, and the break adds each mode at
    // most once. A device listing {"Lineart", "Color", "Halftone"} gives {"Color", "Lineart"}.
    for (const char* wanted : {kScanModeColor, kScanModeGray, kScanModeLineart})
        for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s)
            if (std::strcmp(*s, wanted) == 0) {
                out.emplace_back(wanted);
                break;
            }
    return out;
}

std::string ScanDevice::mode() const
{
    const SANE_Option_Descriptor* d = nullptr;
    const int option = findOption(SANE_NAME_SCAN_MODE, &d);
    if (option == 0 || d->type != SANE_TYPE_STRING || d->size <= 0)
        return {};
    // One byte more than the option size keeps the text terminated even when the device fills all
    // size bytes.
    std::vector<char> value(std::size_t(d->size) + 1, '\0');
    if (m_api->controlOption(m_handle, option, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return {};
    return value.data();
}

common::Result<void> ScanDevice::setMode(const std::string& mode)
{
    const SANE_Option_Descriptor* d = nullptr;
    const int option = findOption(SANE_NAME_SCAN_MODE, &d);
    // A SANE string's size counts its terminating zero, so the mode must be strictly shorter. With
    // size 8, "Lineart" (7 characters) fits.
    if (option == 0 || d->type != SANE_TYPE_STRING || mode.size() >= std::size_t(d->size))
        return makeError(ErrorCode::Unsupported, "scan mode " + mode + " is not offered");
    // The buffer is zero-filled, so the copied text ends in a terminator.
    std::vector<char> value(std::size_t(d->size), '\0');
    std::copy(mode.begin(), mode.end(), value.begin());
    if (auto set = setOption(option, value.data(), "scan mode"); !set)
        return set;
    // For line art the bit depth is left alone.
    if (mode == kScanModeLineart)
        return {};
    // Devices that offer 16 bits may default to them; 8 is what the image keeps.
    const int depth = findOption(SANE_NAME_BIT_DEPTH, &d);
    if (depth == 0 || d->type != SANE_TYPE_INT || !SANE_OPTION_IS_SETTABLE(d->cap))
        return {};
    const std::vector<SANE_Word> depths = wordList(d);
    // Only a word list that contains 8 is acted on. A range-constrained depth gives an empty list
    // here and stays as the device had it.
    if (std::find(depths.begin(), depths.end(), 8) == depths.end())
        return {};
    SANE_Word eight = 8;
    return setOption(depth, &eight, "bit depth");
}

std::optional<ResolutionChoice> ScanDevice::resolution() const
{
    const SANE_Option_Descriptor* d = nullptr;
    const int option = findOption(SANE_NAME_SCAN_RESOLUTION, &d);
    if (option == 0 || !isResolutionType(d) || !SANE_OPTION_IS_SETTABLE(d->cap))
        return std::nullopt;
    SANE_Word current = 0;
    if (m_api->controlOption(m_handle, option, SANE_ACTION_GET_VALUE, &current, nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    ResolutionChoice out;
    out.current = toDpi(d->type, current);
    out.minimum = 1;
    // With no usable constraint the range is 1 up to at least 9600: current 300 gives 1..9600, and
    // current 12000 gives 1..12000.
    out.maximum = std::max(out.current, 9600);
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
        out.minimum = std::max(1, toDpi(d->type, d->constraint.range->min));
        // The maximum is kept at or above the minimum, and the minimum at or above 1.
        out.maximum = std::max(out.minimum, toDpi(d->type, d->constraint.range->max));
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        for (SANE_Word w : wordList(d))
            out.values.push_back(toDpi(d->type, w));
        // An empty list keeps the defaults set above.
        if (!out.values.empty()) {
            out.minimum = *std::min_element(out.values.begin(), out.values.end());
            out.maximum = *std::max_element(out.values.begin(), out.values.end());
        }
    }
    return out;
}

common::Result<void> ScanDevice::setResolution(int dpi)
{
    const SANE_Option_Descriptor* d = nullptr;
    const int option = findOption(SANE_NAME_SCAN_RESOLUTION, &d);
    if (option == 0 || !isResolutionType(d))
        return makeError(ErrorCode::Unsupported, "the resolution cannot be chosen");
    // A listed resolution: the nearest one.
    const std::vector<SANE_Word> listed = wordList(d);
    SANE_Word value = fromDpi(d->type, dpi);
    // For a listed device, the listed word nearest in dpi is sent; other devices get the converted
    // dpi as is. With {75, 150, 300, 600} and a request for 400, 300 is chosen. On a tie the
    // earlier listed value wins, because min_element keeps the first of equal elements.
    if (!listed.empty())
        value = *std::min_element(listed.begin(), listed.end(), [&](SANE_Word a, SANE_Word b) {
            return std::abs(toDpi(d->type, a) - dpi) < std::abs(toDpi(d->type, b) - dpi);
        });
    return setOption(option, &value, "resolution");
}

SANE_Status ScanDevice::start() const
{
    return m_api->start(m_handle);
}

SANE_Status ScanDevice::parameters(SANE_Parameters& out) const
{
    return m_api->getParameters(m_handle, &out);
}

SANE_Status ScanDevice::read(std::uint8_t* buffer, int capacity, int& length) const
{
    SANE_Int got = 0;
    const SANE_Status status = m_api->read(m_handle, buffer, capacity, &got);
    // got starts at 0, so length is 0 unless the library stored a count.
    length = got;
    return status;
}

void ScanDevice::cancel() const
{
    m_api->cancel(m_handle);
}

} // namespace mosk
