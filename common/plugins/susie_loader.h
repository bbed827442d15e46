// SPDX-License-Identifier: MIT
#pragma once
// Loads import plug-ins (".spi" shared objects, see susie_interface.h) from a
// folder and reads pictures through them; BMP files are read directly.
//
// Loads happen on one thread at a time (the callers serialise them), so the
// loader holds no lock; the plug-ins themselves need not be thread-safe.
// A plug-in is trusted code once loaded: it runs inside this process.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <memory>
#include <string>
#include <vector>

namespace common {

struct SusieFormat {
    std::string pattern;   // "*.qoi", several joined by ';'
    std::string typeName;  // "QOI image"

    friend bool operator==(const SusieFormat&, const SusieFormat&) = default;
};

class SusieLoader {
public:
    // refuseCatchAll: see setRefuseCatchAll.
    explicit SusieLoader(bool refuseCatchAll = false);
    ~SusieLoader();
    SusieLoader(const SusieLoader&) = delete;
    SusieLoader& operator=(const SusieLoader&) = delete;

    // Loads every "*.spi" file (any case) in the folder, in file-name order,
    // and keeps the accepted ones loaded until the loader is destroyed. A
    // file that does not load, lacks GetPluginInfo, IsSupported or
    // GetPicture, or is not an import plug-in ("00IN") is skipped, as is one
    // already loaded. A missing folder loads nothing. Returns how many
    // plug-ins this call added.
    int loadFolder(const std::string& folder);

    // When set, patterns "*" and "*.*" are not registered for the plug-ins
    // loaded afterwards (a format left without patterns is dropped); the
    // plug-ins still load and are still offered every file.
    void setRefuseCatchAll(bool refuse) { m_refuseCatchAll = refuse; }
    bool refuseCatchAll() const { return m_refuseCatchAll; }

    // In preview mode a plug-in is asked for GetPreview first and for
    // GetPicture only when it has no preview (not exported, or it fails).
    void setPreviewMode(bool on) { m_previewMode = on; }
    bool previewMode() const { return m_previewMode; }

    int pluginCount() const;
    // Why each skipped file was skipped ("spi: broken.spi: ..."), in order.
    const std::vector<std::string>& skipped() const { return m_skipped; }

    // Formats in plug-in order and, within a plug-in, in the order it
    // reports them.
    const std::vector<SusieFormat>& formats() const { return m_formats; }
    // "|type(pattern)|pattern" for every format, for the open dialog.
    std::string dialogFilterEntries() const;

    // A ".bmp" file (any case) is read with readBmpFile. Any other file is
    // offered to the plug-ins in order (IsSupported with its first 2048
    // bytes) and decoded by the first that accepts it, given the file name.
    // The plug-in's header must describe its pixel handle exactly: the
    // loader copies rowBytes * height bytes from it, after checking the
    // header against the TNkDIB size limits. A plain 32-bit picture
    // (BI_RGB) gives the fourth byte of each pixel as alpha into *alpha
    // (one value a pixel, rows top first) when it is used; *alpha is left
    // empty otherwise.
    Result<TNkDIB> loadPicture(const std::string& path, std::vector<std::uint8_t>* alpha = nullptr) const;

private:
    struct Plugin;

    std::vector<std::unique_ptr<Plugin>> m_plugins;
    std::vector<SusieFormat> m_formats;
    std::vector<std::string> m_skipped;
    bool m_refuseCatchAll = false;
    bool m_previewMode = false;
};

} // namespace common
