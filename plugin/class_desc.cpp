/*
 * Answers the host's questions about the plug-in class with fixed values, and creates a new filter
 * object on each NewInstance call.
 */
#include "plugin/class_desc.h"

#include <new>

#include "plugin/focus_filter.h"

namespace glimmerlens {

void FocusFilterClassDesc::DestroyThis(DWORD flags) {
    this->~FocusFilterClassDesc();
    // Bit 0 also frees the memory, so it must stay clear for the static focusFilterClassDesc,
    // which never came from operator new.
    if (flags & 1) ::operator delete(static_cast<void*>(this));
}

int FocusFilterClassDesc::IsUserVisible() { return 1; }

void* FocusFilterClassDesc::NewInstance(BOOL) {
    // A failed allocation answers null; a failed construction releases the memory first.
    return static_cast<ImageFilter*>(new (std::nothrow) FocusFilter());
}

const char* FocusFilterClassDesc::DisplayName() { return "Glimmerlens"; }
SClass_ID FocusFilterClassDesc::SuperClassCode() { return FLT_CLASS_ID; }

Class_ID* FocusFilterClassDesc::ClassCode(Class_ID* id) {
    *id = focusFilterClassId;
    return id;
}

const char* FocusFilterClassDesc::CategoryName() { return categoryName; }

}  // namespace glimmerlens
