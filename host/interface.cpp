// The installed host and what the kit answers through it.
#include <atomic>

#include "host/host_services.h"
#include "host/interface.h"

namespace {
// Keeps the installed host in one atomic pointer, which queries read afresh; nothing here deletes
// it, so the installer must keep it alive.
std::atomic<HostServices*> installedHost{nullptr};
}  // namespace

int HostServices::CreatePreview(ImageFilter*, HWND, Bitmap**, int, int, int, float, Bitmap**,
                                DWORD) {
    return 0;
}

void HostServices::FilterUpdate(ImageFilter*) {}

HostServices* InstallHostServices(HostServices* host) { return installedHost.exchange(host); }

HostServices* InstalledHostServices() { return installedHost.load(); }

Interface* GetCOREInterface() {
    // One load, so the null test and the call see the same pointer.
    HostServices* host = installedHost.load();
    return host ? host->CoreInterface() : nullptr;
}
