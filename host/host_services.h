// How the running host reaches the kit: the host installs one HostServices object, through
// which the kit answers GetCOREInterface and ImageFilter's own slots (Max, CreatePreview,
// FilterUpdate). Without an installed host these answer null, 0 and nothing.
#pragma once

#include "host/max_types.h"

class Bitmap;
class ImageFilter;
class Interface;

class GLM_HOST_API HostServices {
public:
    virtual ~HostServices() = default;
    virtual Interface* CoreInterface() = 0;
    // Renders the host's queue (up to filter) into *map, creating it when *map is null.
    // Non-zero on success.
    virtual int CreatePreview(ImageFilter* filter, HWND window, Bitmap** map, int frame,
                              int width, int height, float aspect, Bitmap** foreground,
                              DWORD flags);
    virtual void FilterUpdate(ImageFilter* filter);
};

// Installs the host (null removes it). Returns the previous one.
GLM_HOST_API HostServices* InstallHostServices(HostServices* host);
GLM_HOST_API HostServices* InstalledHostServices();
