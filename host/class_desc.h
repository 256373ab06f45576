// The class-descriptor base: what the host asks of a plug-in class. Slot order matters: the
// host calls these through the table of virtual operations, slot 0 first.
#pragma once

#include "host/max_types.h"

class Interface;

class GLM_HOST_API ClassDesc {
public:
    // Slot 0: destroys the object; releases its memory when bit 0 of flags is set.
    virtual void DestroyThis(DWORD flags) = 0;
    // Slot 1
    virtual int IsUserVisible() = 0;
    // Slot 2: a new object of the class; the argument is not used by image filters.
    virtual void* NewInstance(BOOL loading) = 0;
    // Slots 3 and 4: asked before and after the host creates objects interactively.
    virtual int BeginCreate(Interface* host);
    virtual int EndCreate(Interface* host);
    // Slot 5
    virtual const char* DisplayName() = 0;
    // Slot 6
    virtual SClass_ID SuperClassCode() = 0;
    // Slot 7: fills *id and returns id.
    virtual Class_ID* ClassCode(Class_ID* id) = 0;
    // Slot 8
    virtual const char* CategoryName() = 0;
    // Slots 9 onward: the base's own answers.
    virtual int HasClassParams();
    virtual int NumActionTables();
    virtual BOOL IsManipulator();

protected:
    ClassDesc() = default;
    ~ClassDesc() = default;  // objects are destroyed through slot 0
};
