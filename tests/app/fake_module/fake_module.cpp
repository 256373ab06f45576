// A module that looks like a filter module but differs in one thing the host checks (chosen by
// the definition it is built with), so that the host's refusal can be tested.
#include "host/class_desc.h"

namespace {

class FakeDesc : public ClassDesc {
public:
    void DestroyThis(DWORD) override {}
    int IsUserVisible() override { return 1; }
    void* NewInstance(BOOL) override { return nullptr; }
    const char* DisplayName() override { return "Fake"; }
    SClass_ID SuperClassCode() override {
#ifdef FAKE_FAMILY
        return 0xC20;
#else
        return FLT_CLASS_ID;
#endif
    }
    Class_ID* ClassCode(Class_ID* id) override {
#ifdef FAKE_CLASS_CODE
        *id = {0x12345678, 0x17392848};
#else
        *id = {0x6b102275, 0x17392848};
#endif
        return id;
    }
    const char* CategoryName() override { return "Image Filter"; }
};

FakeDesc fakeDesc;

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* LibDescription() { return "Fake"; }

extern "C" __attribute__((visibility("default"))) int LibNumberClasses() {
#ifdef FAKE_CLASSES
    return 2;
#else
    return 1;
#endif
}

extern "C" __attribute__((visibility("default"))) ClassDesc* LibClassDesc(int index) {
    return index == 0 ? &fakeDesc : nullptr;
}

extern "C" __attribute__((visibility("default"))) ULONG LibVersion() {
#ifdef FAKE_VERSION
    return 0x0BB80600u;
#else
    return 0x0BB80700u;
#endif
}
