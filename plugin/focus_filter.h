// The filter object: one per filter event of the host's queue. It holds the event's settings
// and its render machinery and answers the host through the slots of ImageFilter.
#pragma once

#include "host/image_filter.h"
#include "render/filter_render.h"
#include "settings/filter_settings.h"

namespace glimmerlens {

class NodeLinkCallback;

constexpr const char* authorText = "Mara Quillon";
constexpr const char* copyrightText = "Copyright (c) 2026 Glimmerlens developers";
constexpr UINT filterVersion = 100;
constexpr DWORD capabilityFlags = 7;
constexpr DWORD requiredChannels = 5;  // Z (1) and the object channel (4)

class FocusFilter : public ImageFilter {
public:
    FocusFilter();

    void DestroyThis(DWORD flags) override;
    const char* FilterTitle() override;
    const char* AuthorText() override;
    const char* CopyrightText() override;
    UINT VersionNumber() override;
    DWORD CapabilityFlags() override;
    int ShowAboutBox(HWND parent) override;
    int ShowSettingsDialog(HWND parent) override;
    BOOL RenderFrame(HWND progressWindow) override;
    DWORD ConfigBlockSize() override;
    BOOL LoadConfigBlock(void* source) override;
    DWORD SaveConfigBlock(void* target) override;
    DWORD RequiredChannels() override;

    NodeLinkCallback* linkCallback = nullptr;  // valid only while the node dialog is open
    FilterSettings settings;
    uintptr_t autoUpdateTimer = 0;
    BOOL suppressAutoUpdate = 0;
    FilterRender render;

private:
    ~FocusFilter();
};

}  // namespace glimmerlens
