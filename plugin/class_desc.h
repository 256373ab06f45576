// The module's one class descriptor: it only answers what the host asks of the class.
#pragma once

#include "host/class_desc.h"

namespace glimmerlens {

constexpr const char* categoryName = "Image Filter";
constexpr Class_ID focusFilterClassId{0x6b102275, 0x17392848};

class FocusFilterClassDesc : public ClassDesc {
public:
    FocusFilterClassDesc() = default;
    ~FocusFilterClassDesc() = default;

    void DestroyThis(DWORD flags) override;
    int IsUserVisible() override;
    void* NewInstance(BOOL loading) override;
    const char* DisplayName() override;
    SClass_ID SuperClassCode() override;
    Class_ID* ClassCode(Class_ID* id) override;
    const char* CategoryName() override;
};

// The static descriptor that LibClassDesc hands out; it lives from load to unload.
extern FocusFilterClassDesc focusFilterClassDesc;

}  // namespace glimmerlens
